// The simulated platform's registry: keys created along their path, names compared without
// regard to case, values read as text.
#include "sim/simulated_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/system_constants.h"
#include "sim/text.h"

namespace cdareader::sim {

// Resolves a handle for the calls below: the two roots map to member keys, other handles go
// through openKeys_, and an unknown or closed one gives null. The pointer is borrowed from the
// tree, so the caller must not free it.
SimulatedPlatform::RegKey* SimulatedPlatform::KeyOf(RegistryKey key) {
  if (key == HKEY_LOCAL_MACHINE) return &localMachine_;
  if (key == HKEY_DYN_DATA) return &dynData_;
  auto it = openKeys_.find(key);
  return it == openKeys_.end() ? nullptr : it->second;
}

// Descends one path part at a time from the given key. A missing part is appended when create is
// true and otherwise ends the walk with null; a null starting key also comes back as null.
SimulatedPlatform::RegKey* SimulatedPlatform::Walk(RegKey* from, const std::string& path,
                                                   bool create) {
  RegKey* key = from;
  size_t start = 0;
  while (key != nullptr && start <= path.size()) {
    // The last part has no backslash after it, so npos is cut to the path's length. For "A\B" the
    // parts are [0,1) and [2,3); start then becomes 4, past the size of 3, and the loop ends.
    const size_t end = std::min(path.find('\\', start), path.size());
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    // Leading, doubled and trailing backslashes add no level, and an empty path yields the
    // starting key itself.
    if (part.empty()) continue;
    RegKey* next = nullptr;
    for (auto& sub : key->subKeys)
      if (SameText(sub->name, part)) next = sub.get();
    if (next == nullptr && create) {
      // Keys sit behind unique_ptr because openKeys_ keeps raw pointers to them, which must
      // survive this vector growing.
      key->subKeys.push_back(std::make_unique<RegKey>());
      key->subKeys.back()->name = part;
      next = key->subKeys.back().get();
    }
    key = next;
  }
  return key;
}

void SimulatedPlatform::AddRegistryKey(RegistryKey root, const std::string& path) {
  Walk(KeyOf(root), path, true);
}

void SimulatedPlatform::SetRegistryValue(RegistryKey root, const std::string& path,
                                         const std::string& name, const std::string& value) {
  RegKey* key = Walk(KeyOf(root), path, true);
  // A value set again under another letter case is replaced in place and keeps its first spelling.
  for (auto& [n, v] : key->values) {
    if (SameText(n, name)) {
      v = value;
      return;
    }
  }
  key->values.emplace_back(name, value);
}

int32_t SimulatedPlatform::RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t,
                                         RegistryKey* result) {
  *result = 0;
  RegKey* from = KeyOf(root);
  if (from == nullptr) return ERROR_INVALID_HANDLE;
  // Only existing keys open: a root that was never populated does not exist.
  if ((from == &localMachine_ || from == &dynData_) && from->subKeys.empty() &&
      from->values.empty())
    return ERROR_FILE_NOT_FOUND;
  RegKey* key = Walk(from, subKey ? subKey : "", false);
  if (key == nullptr) return ERROR_FILE_NOT_FOUND;
  const RegistryKey handle = NewHandle();
  openKeys_[handle] = key;
  *result = handle;
  return ERROR_SUCCESS;
}

int32_t SimulatedPlatform::RegQueryInfoKeyA(RegistryKey key, uint32_t* subKeyCount) {
  RegKey* k = KeyOf(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  *subKeyCount = static_cast<uint32_t>(k->subKeys.size());
  return ERROR_SUCCESS;
}

int32_t SimulatedPlatform::RegEnumKeyA(RegistryKey key, uint32_t index, char* name, uint32_t size) {
  RegKey* k = KeyOf(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  // Noted before the range check, so the call that ends an enumeration is recorded too.
  registryEnumerations.push_back(index);
  if (index >= k->subKeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& text = k->subKeys[index]->name;
  // The terminator counts: an 8-character name needs a size of 9.
  if (text.size() + 1 > size) return ERROR_MORE_DATA;
  std::memcpy(name, text.c_str(), text.size() + 1);
  return ERROR_SUCCESS;
}

int32_t SimulatedPlatform::RegQueryValueExA(RegistryKey key, const char* valueName, uint8_t* data,
                                            uint32_t* size) {
  RegKey* k = KeyOf(key);
  if (k == nullptr) return ERROR_INVALID_HANDLE;
  // A null valueName matches the value with the empty name. The size reported includes the
  // terminator, so "abc" needs 4 bytes.
  for (const auto& [n, v] : k->values) {
    if (!SameText(n, valueName ? valueName : "")) continue;
    const uint32_t needed = static_cast<uint32_t>(v.size() + 1);
    if (data == nullptr) {
      *size = needed;
      return ERROR_SUCCESS;
    }
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

int32_t SimulatedPlatform::RegCloseKey(RegistryKey key) {
  // Drops the handle alone; the key stays in the tree, and a second close of the handle fails.
  return openKeys_.erase(key) > 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace cdareader::sim
