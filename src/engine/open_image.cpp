// OpenImage: a disc image put behind the object as its drive, through the platform of the
// simulation that the shipped library links in.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/cd_audio_reader.h"

namespace cdareader {
namespace {

ImagePlatformMaker imageMaker = nullptr;

void PutMessage(const std::string& text, char* message, uint32_t bytes) {
  if (message == nullptr || bytes == 0) return;
  const size_t n = std::min<size_t>(text.size(), bytes - 1);
  std::memcpy(message, text.data(), n);
  message[n] = 0;
}

}  // namespace

void SetImagePlatformMaker(ImagePlatformMaker maker) { imageMaker = maker; }
ImagePlatformMaker GetImagePlatformMaker() { return imageMaker; }

// The drive and disc in use are let go as the object's teardown lets them go (speeds given
// back, the ASPI manager unloaded, the buffers freed); then the image's drive is D: and the
// object is initialized on it as Initialize does.
int32_t CdAudioReader::OpenImage(const char* cuePath, const char* settings, char* message,
                                 uint32_t messageBytes) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  PutMessage("", message, messageBytes);
  if (cuePath == nullptr) return E_INVALIDARG;
  if (imageMaker == nullptr) {
    PutMessage("this build of the library opens no images", message, messageBytes);
    return E_FAIL;
  }
  std::string error;
  std::unique_ptr<Platform> image = imageMaker(cuePath, settings, error);
  if (image == nullptr) {
    PutMessage(error, message, messageBytes);
    return STATUS_BAD_ARGUMENT;
  }
  commands_.RestoreSpeeds();
  drives_.UnloadAspi();
  disc_.Release();
  readPath_.ReleaseBuffers();
  routed_.Route(std::move(image));
  const int32_t status = InitializeInside(clientContext_, 'D');
  if (status != S_OK) {
    char text[64];
    uint32_t length = sizeof text;
    GetStatusText(status, text, &length);
    PutMessage(std::string("the image opened, but Initialize failed on it: ") + text, message,
               messageBytes);
  }
  return status;
}

}  // namespace cdareader
