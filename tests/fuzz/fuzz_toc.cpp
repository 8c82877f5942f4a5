// Disc open and the track table over arbitrary READ TOC replies: Initialize, the track list,
// every track selected and sought, and a little reading.
#include <cassert>
#include <memory>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "fuzz_support.h"
#include "sim/simulated_platform.h"

// Splits the input into one flag byte and a raw TOC reply, drives a reader on a simulated drive
// through it, and asserts only what must hold for any reply, since most calls may fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cdareader;
  fuzz::Input input(data, size);
  const uint8_t flags = input.Byte();
  sim::SimulatedPlatform platform;
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {300, 300};
  auto& drive = platform.AddDrive('D', sim::VirtualDisc::Generate(spec));
  if (flags & 1) platform.mciMode = sim::SimulatedPlatform::MciMode::FailsOpen;
  drive.faults.tocReply = input.Rest();

  CdAudioReader* reader = CdAudioReader::Create(platform);
  ICdAudioReader* r = reader->Interface();
  r->Initialize(0, 'D');
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  if (r->GetTrackList(&count, &table) == S_OK) {
    assert(table != nullptr);
    // Inclusive bound: a count of 2 reads entries 0 to 2, so the entry after the last track must
    // be readable too.
    for (uint32_t i = 0; i <= count; ++i) (void)table[i].lengthMs;
  }
  std::vector<uint8_t> buffer(27 * 2352);
  // CD tracks run from 1 to 99, so 0 and 100 try both sides of the range.
  for (uint32_t t = 0; t <= 100; ++t) {
    uint32_t length = 0;
    r->SelectTrack(t, &length);
    if (r->SeekTrack(t, 0) == S_OK) {
      uint32_t got = 0;
      r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      assert(got <= buffer.size() && got % 2352 == 0);
    }
  }
  r->Release();
  // Counted after Release, as nothing here frees the table itself.
  assert(platform.LiveAllocations() == 0);
  return 0;
}
