/*
 * Counts references to the object and destroys it through DeleteThis when a release brings the
 * count to exactly 0.
 */
#include "engine/unknown_base.h"

#include <cstring>

namespace cdareader {

bool SameGuid(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }

int32_t UnknownBase::NonDelegatingQueryInterface(const Guid* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == nullptr || !SameGuid(*iid, IID_IUnknown)) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  *out = this;
  NonDelegatingAddRef();
  return S_OK;
}

uint32_t UnknownBase::NonDelegatingAddRef() { return static_cast<uint32_t>(++refCount); }

uint32_t UnknownBase::NonDelegatingRelease() {
  // Kept locally: another thread may change refCount before the test, or free the object.
  const int32_t count = --refCount;
  if (count == 0) {
    DeleteThis();
    return 0;
  }
  return static_cast<uint32_t>(count);
}

}  // namespace cdareader
