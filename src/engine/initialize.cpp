#include "engine/cd_audio_reader.h"

namespace cdareader {

int32_t CdAudioReader::Initialize(uint32_t, char) { return E_FAIL; }

}  // namespace cdareader
