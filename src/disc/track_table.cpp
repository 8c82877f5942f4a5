#include "engine/cd_audio_reader.h"

namespace cdareader {

int32_t CdAudioReader::GetTrackList(uint16_t*, TrackInfo**) { return E_FAIL; }
int32_t CdAudioReader::SelectTrack(uint32_t, uint32_t*) { return E_FAIL; }
int32_t CdAudioReader::SeekTrack(uint32_t, uint32_t) { return E_FAIL; }

}  // namespace cdareader
