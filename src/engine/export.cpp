// The library's one exported function. The objects it makes can open disc images too
// (OpenImage): the simulation is part of the library.
#include "cdareader/cdareader.h"
#include "engine/cd_audio_reader.h"
#include "platform/platform.h"
#include "sim/image_platform.h"

namespace {

std::unique_ptr<cdareader::Platform> MakeImagePlatform(const char* cuePath, const char* settings,
                                                       std::string& error) {
  return cdareader::sim::MakeImagePlatform(cuePath, settings, error);
}

}  // namespace

extern "C" CDAR_EXPORT ICdAudioReader* CreateInstance(void) {
  cdareader::SetImagePlatformMaker(&MakeImagePlatform);
  cdareader::CdAudioReader* reader = cdareader::CdAudioReader::Create(cdareader::DefaultPlatform());
  return reader == nullptr ? nullptr : reader->Interface();
}
