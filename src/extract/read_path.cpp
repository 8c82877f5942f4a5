#include "engine/cd_audio_reader.h"

namespace cdareader {

int32_t CdAudioReader::ReadAudio(uint8_t*, uint32_t, uint32_t*) { return E_FAIL; }

}  // namespace cdareader
