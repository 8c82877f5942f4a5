// The engine object's platform: the one it was created on, or a drive of a disc image put
// behind the object (OpenImage). Every service goes to the platform in force but memory,
// which stays with the platform the object was created on: blocks allocated before the image
// was opened are freed after it.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace cdareader {

class RoutedPlatform final : public Platform {
 public:
  explicit RoutedPlatform(Platform& base) : base_(base), current_(&base) {}

  // Routes every service but memory to platform (the object's own from now on), or back to
  // the base platform for null.
  void Route(std::unique_ptr<Platform> platform) {
    owned_ = std::move(platform);
    current_ = owned_ != nullptr ? owned_.get() : &base_;
  }
  bool Routed() const { return owned_ != nullptr; }
  Platform& current() { return *current_; }

  bool GetVersionExA(uint8_t* record) override { return current_->GetVersionExA(record); }
  uint32_t GetDriveTypeA(const char* rootPath) override {
    return current_->GetDriveTypeA(rootPath);
  }
  Handle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                     uint32_t flags) override {
    return current_->CreateFileA(path, access, share, creation, flags);
  }
  bool CloseHandle(Handle handle) override { return current_->CloseHandle(handle); }
  bool DeviceIoControl(Handle device, uint32_t code, void* in, uint32_t inSize, void* out,
                       uint32_t outSize, uint32_t* bytesReturned, void* directData) override {
    return current_->DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned,
                                     directData);
  }
  LibraryHandle LoadLibraryA(const char* name) override { return current_->LoadLibraryA(name); }
  ProcAddress GetProcAddress(LibraryHandle library, const char* name) override {
    return current_->GetProcAddress(library, name);
  }
  bool FreeLibrary(LibraryHandle library) override { return current_->FreeLibrary(library); }
  uint32_t CallAspiSupportInfo(ProcAddress getAspi32SupportInfo) override {
    return current_->CallAspiSupportInfo(getAspi32SupportInfo);
  }
  uint32_t CallAspiCommand(ProcAddress sendAspi32Command, void* requestBlock, void* data) override {
    return current_->CallAspiCommand(sendAspi32Command, requestBlock, data);
  }
  Handle CreateEventA(bool manualReset, bool initialState) override {
    return current_->CreateEventA(manualReset, initialState);
  }
  uint32_t WaitForSingleObject(Handle handle, std::chrono::milliseconds timeout) override {
    return current_->WaitForSingleObject(handle, timeout);
  }
  void Sleep(std::chrono::milliseconds duration) override { current_->Sleep(duration); }
  uint32_t SetErrorMode(uint32_t mode) override { return current_->SetErrorMode(mode); }
  uint64_t MonotonicMicroseconds() override { return current_->MonotonicMicroseconds(); }
  int32_t RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t rights,
                        RegistryKey* result) override {
    return current_->RegOpenKeyExA(root, subKey, rights, result);
  }
  int32_t RegQueryInfoKeyA(RegistryKey key, uint32_t* subKeyCount) override {
    return current_->RegQueryInfoKeyA(key, subKeyCount);
  }
  int32_t RegEnumKeyA(RegistryKey key, uint32_t index, char* name, uint32_t size) override {
    return current_->RegEnumKeyA(key, index, name, size);
  }
  int32_t RegQueryValueExA(RegistryKey key, const char* valueName, uint8_t* data,
                           uint32_t* size) override {
    return current_->RegQueryValueExA(key, valueName, data, size);
  }
  int32_t RegCloseKey(RegistryKey key) override { return current_->RegCloseKey(key); }
  uint32_t MciSendCommandA(uint32_t deviceId, uint32_t message, uint32_t flags,
                           void* params) override {
    return current_->MciSendCommandA(deviceId, message, flags, params);
  }
  void* Allocate(size_t bytes) override { return base_.Allocate(bytes); }
  void Free(void* block) override { base_.Free(block); }

 private:
  Platform& base_;
  Platform* current_;
  std::unique_ptr<Platform> owned_;
};

// Makes the platform of an image's drive (the simulation's, which the shipped library links
// in); null with a message when the sheet or the settings are wrong. Set once by the code
// that links the simulation; without it OpenImage is not available.
using ImagePlatformMaker = std::unique_ptr<Platform> (*)(const char* cuePath, const char* settings,
                                                         std::string& error);
void SetImagePlatformMaker(ImagePlatformMaker maker);
ImagePlatformMaker GetImagePlatformMaker();

}  // namespace cdareader
