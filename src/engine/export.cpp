// The library's one exported function.
#include "cdareader/cdareader.h"
#include "engine/cd_audio_reader.h"
#include "platform/platform.h"

extern "C" CDAR_EXPORT ICdAudioReader* CreateInstance(void) {
  cdareader::CdAudioReader* reader = cdareader::CdAudioReader::Create(cdareader::DefaultPlatform());
  return reader == nullptr ? nullptr : reader->Interface();
}
