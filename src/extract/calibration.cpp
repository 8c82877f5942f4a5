#include "engine/cd_audio_reader.h"

namespace cdareader {

int32_t CdAudioReader::OpenDisc(char letter) { return letter == 0 ? STATUS_BAD_ARGUMENT : E_FAIL; }
int32_t CdAudioReader::SetReadSize(uint32_t, uint32_t) { return S_OK; }

}  // namespace cdareader
