// The index search's cost on a 74-minute disc of 12 tracks with gaps: pregaps of 0 to 4
// seconds before tracks 2 to 12, and INDEX 02 and on in four of them. For each form of Q the
// drive may give (and with damaged Q frames), the read commands GetTrackIndexes sends over
// all tracks and the simulated drive's time they take, against one pass over the disc's audio
// as cdar reads it (SelectRange of the whole disc, commands of 222 sectors) and against the
// ideal (the audio read once at the drive's top speed). Every index found is checked against
// the disc. Prints one Markdown table; the goals: at most 400 reads and 10 % of one pass.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"

namespace cdareader {
namespace {

constexpr uint32_t kTracks = 12;
constexpr uint32_t kDiscSectors = 74 * 60 * 75;

std::shared_ptr<sim::VirtualDisc> GappedDisc() {
  std::mt19937_64 random(74);
  sim::GeneratedDiscSpec spec;
  uint32_t left = kDiscSectors;
  for (uint32_t t = 0; t < kTracks; ++t) {
    const uint32_t pregap = t == 0 ? 0 : static_cast<uint32_t>(random() % 301);
    const uint32_t sectors = t + 1 == kTracks ? left - pregap : kDiscSectors / kTracks - pregap;
    spec.pregapSectors.push_back(pregap);
    spec.trackSectors.push_back(sectors);
    left -= sectors + pregap;
    std::vector<uint32_t> offsets;
    if (t % 3 == 1)
      for (uint32_t k = 1; k <= 1 + t % 4; ++k) offsets.push_back(k * sectors / 5);
    spec.indexOffsets.push_back(offsets);
  }
  spec.mcn = "0724384960650";
  spec.isrcs.assign(kTracks, "USRC17607839");
  spec.seed = 74;
  return sim::VirtualDisc::Generate(spec);
}

struct Form {
  const char* name;
  bool formattedRefused;
  bool rawRefused;
  double damage;
};

// One pass over the disc's audio, as cdar reads it: the drive's seconds.
double OnePass(const std::shared_ptr<sim::VirtualDisc>& disc) {
  sim::SimulatedPlatform platform;
  platform.SetRecordLimit(16);
  sim::SimulatedDrive& drive = platform.AddDrive('D', disc);
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ICdAudioReader2* r = reader->Interface2();
  uint32_t granted = 0;
  if (r->Initialize(0, 'D') != S_OK || r->SetTransferSize(222, &granted) != S_OK) std::exit(1);
  const uint64_t before = drive.simulatedMicroseconds();
  if (r->SelectRange(0, disc->leadOut()) != S_OK) std::exit(1);
  std::vector<uint8_t> buffer(size_t{granted} * 2352);
  for (uint32_t got = 1; got > 0;)
    if (r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &got) != S_OK)
      std::exit(1);
  const double seconds = double(drive.simulatedMicroseconds() - before) * 1e-6;
  r->Release();
  return seconds;
}

}  // namespace
}  // namespace cdareader

int main() {
  using namespace cdareader;
  const auto disc = GappedDisc();
  const double pass = OnePass(disc);
  const double ideal =
      double(sim::TransferNanoseconds(disc->leadOut(), sim::SimulatedDrive().maxReadSpeed)) * 1e-9;
  std::printf("one pass of the %u-track disc (%" PRIu32
              " sectors): %.1f s of drive time; ideal %.1f s\n\n",
              kTracks, disc->leadOut(), pass, ideal);
  std::printf(
      "| Q form | damaged Q | reads | damaged frames | drive time | of one pass | exact |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const Form forms[] = {{"formatted Q", false, false, 0.0},
                        {"raw P-W", true, false, 0.0},
                        {"READ SUB-CHANNEL", true, true, 0.0},
                        {"formatted Q", false, false, 0.1},
                        {"raw P-W", true, false, 0.1}};
  bool met = true;
  for (const Form& form : forms) {
    sim::SimulatedPlatform platform;
    platform.SetRecordLimit(16);
    sim::SimulatedDrive& drive = platform.AddDrive('D', disc);
    drive.faults.formattedQRefused = form.formattedRefused;
    drive.faults.rawPwRefused = form.rawRefused;
    drive.faults.qDamageRate = form.damage;
    drive.faults.qDamageSeed = 3;
    CdAudioReader* reader = CdAudioReader::Create(platform);
    ICdAudioReader2* r = reader->Interface2();
    if (r->Initialize(0, 'D') != S_OK) return 1;
    const uint64_t before = drive.simulatedMicroseconds();
    const uint32_t readsBefore = drive.readCommands;
    uint32_t damaged = 0;
    bool exact = true;
    for (const sim::VirtualTrack& track : disc->tracks()) {
      CdarTrackIndexes found = {};
      found.size = sizeof found;
      if (r->GetTrackIndexes(track.number, &found) != S_OK) return 1;
      damaged += found.damagedQFrames;
      std::vector<uint32_t> expected = {track.pregapStart, track.start};
      expected.insert(expected.end(), track.indexes.begin(), track.indexes.end());
      exact = exact &&
              std::vector<uint32_t>(found.indexLba, found.indexLba + found.indexCount) == expected;
    }
    const uint32_t reads = drive.readCommands - readsBefore;
    const double seconds = double(drive.simulatedMicroseconds() - before) * 1e-6;
    std::printf("| %s | %.0f %% | %u | %u | %.2f s | %.1f %% | %s |\n", form.name,
                form.damage * 100, reads, damaged, seconds, 100 * seconds / pass,
                exact ? "yes" : "NO");
    met = met && exact && reads <= 400 && seconds <= 0.1 * pass;
    r->Release();
  }
  std::printf("\ngoals (at most 400 reads, 10 %% of one pass, every index exact): %s\n",
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
