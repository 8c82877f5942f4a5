// Helpers shared by the test programs: engine objects on a simulated platform, generated
// discs, and ripping a track through the interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"
#include "sim/virtual_disc.h"

namespace cdareader::testing {

// Releases an engine object at the end of a test, however it ends.
struct ReaderDeleter {
  void operator()(CdAudioReader* reader) const {
    if (reader != nullptr) reader->Interface()->Release();
  }
};
using ReaderPtr = std::unique_ptr<CdAudioReader, ReaderDeleter>;

inline ReaderPtr MakeReader(sim::SimulatedPlatform& platform) {
  return ReaderPtr(CdAudioReader::Create(platform));
}

inline std::shared_ptr<sim::VirtualDisc> GenerateDisc(std::vector<uint32_t> trackSectors,
                                                      uint64_t seed = 1,
                                                      std::vector<bool> dataTracks = {}) {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = std::move(trackSectors);
  spec.dataTracks = std::move(dataTracks);
  spec.seed = seed;
  return sim::VirtualDisc::Generate(spec);
}

inline std::vector<uint8_t> DiscBytes(const sim::VirtualDisc& disc, int64_t offset, size_t count) {
  std::vector<uint8_t> out(count);
  disc.ReadBytes(offset, out.data(), count);
  return out;
}

// A READ TOC reply (format 0, MSF) of the given header and descriptors {control, number, lba}.
struct TocDescriptor {
  uint8_t control;
  uint8_t number;
  uint32_t lba;
};
inline std::vector<uint8_t> TocReply(uint8_t first, uint8_t last,
                                     std::vector<TocDescriptor> descriptors) {
  std::vector<uint8_t> reply(4, 0);
  reply[2] = first;
  reply[3] = last;
  for (const TocDescriptor& d : descriptors) {
    const uint32_t f = d.lba + 150;
    const uint8_t bytes[8] = {0,
                              uint8_t(0x10 | d.control),
                              d.number,
                              0,
                              0,
                              uint8_t(f / 4500),
                              uint8_t(f / 75 % 60),
                              uint8_t(f % 75)};
    reply.insert(reply.end(), bytes, bytes + 8);
  }
  const size_t length = reply.size() - 2;
  reply[0] = uint8_t(length >> 8);
  reply[1] = uint8_t(length);
  return reply;
}

// A simulated system with one CD drive at D:. NT family, major version 5, by default; or the
// 95/98 family with an ASPI manager and the drive at adapter 0, target 0.
struct SimRig {
  explicit SimRig(std::shared_ptr<sim::VirtualDisc> disc) : disc(disc) {
    platform.AddDrive('D', disc);
    platform.version.platformId = 2;
    platform.version.major = 5;
  }
  void UseAspi() {
    platform.version.platformId = 1;
    platform.version.major = 4;
    platform.version.servicePack = " A ";
    platform.aspiManager = sim::AspiManagerKind::Complete;
    platform.PlaceOnBus('D', 0, 0, 0);
  }
  sim::SimulatedDrive& drive() { return *platform.Drive('D'); }
  ReaderPtr Initialized(char letter = 'D') {
    ReaderPtr reader = MakeReader(platform);
    const int32_t status = reader->Interface()->Initialize(0x1234, letter);
    EXPECT_EQ(status, S_OK);
    return reader;
  }
  size_t ReadCommands() const {
    size_t n = 0;
    for (const sim::CommandRecord& r : platform.commands)
      if (!r.cdb.empty() &&
          (r.cdb[0] == 0xBE || r.cdb[0] == 0x28 || r.cdb[0] == 0xD4 || r.cdb[0] == 0xD8))
        ++n;
    return n;
  }
  // The sector counts of the read commands sent, in order.
  std::vector<uint32_t> ReadCounts() const {
    std::vector<uint32_t> counts;
    for (const sim::CommandRecord& r : platform.commands)
      if (!r.cdb.empty() && r.cdb[0] == 0xBE)
        counts.push_back(uint32_t{r.cdb[6]} << 16 | uint32_t{r.cdb[7]} << 8 | r.cdb[8]);
    return counts;
  }

  sim::SimulatedPlatform platform;
  std::shared_ptr<sim::VirtualDisc> disc;
};

// The read report of the current range.
inline CdarReadReport ReportOf(CdAudioReader& reader) {
  CdarReadReport report = {};
  report.size = sizeof report;
  EXPECT_EQ(reader.Interface2()->GetReadReport(&report), S_OK);
  return report;
}

// Reads the range positioned last to its end with buffers of bufferBytes.
inline std::vector<uint8_t> ReadRange(ICdAudioReader* reader, uint32_t bufferBytes,
                                      int32_t* failure = nullptr) {
  std::vector<uint8_t> audio;
  std::vector<uint8_t> buffer(bufferBytes);
  for (;;) {
    uint32_t bytesRead = 0;
    const int32_t status = reader->ReadAudio(buffer.data(), bufferBytes, &bytesRead);
    if (status != S_OK) {
      if (failure) *failure = status;
      return audio;
    }
    if (bytesRead == 0) return audio;
    audio.insert(audio.end(), buffer.begin(), buffer.begin() + bytesRead);
  }
}

// Positions at a track and reads it to its end with buffers of bufferBytes.
inline std::vector<uint8_t> RipTrack(ICdAudioReader* reader, uint32_t track, uint32_t bufferBytes,
                                     int32_t* failure = nullptr) {
  if (reader->SeekTrack(track, 0) != S_OK) return {};
  return ReadRange(reader, bufferBytes, failure);
}

}  // namespace cdareader::testing
