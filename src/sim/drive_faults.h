// How a simulated drive misbehaves: the start error of its reads, its caches, sectors that
// come back wrong (transient corruption, damaged stretches of the disc), its C2 error
// pointers, failing commands and odd replies. Every fault is a seeded setting of the drive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace cdareader::sim {

// What the drive keeps of the sectors it read from the disc.
enum class CacheKind {
  None,     // nothing but the read-ahead of the last read from the disc
  Recent,   // the last `sectors` sector slots read from the disc, wherever they lie (LRU)
  Segment,  // one run of slots: the last read from the disc and its read-ahead
};

// A drive's cache. A read whose first sector is held is served from there for the held
// sectors that follow it, each with the bytes (and C2 bits) delivered when it was read, and
// goes on from the disc where they end, continuing the stream of the last one served (no new
// start error). A read whose first sector is not held reads all its sectors from the disc with
// a new start error. Every read from the disc is followed by readAhead sectors read on into
// the cache (not delivered), at the same start error; their time is spent then.
// - Recent: sector slots are dropped least recently filled or served first.
// - Segment: a read that starts outside the run empties it; the run keeps the last `sectors`
//   slots of its read from the disc and the read-ahead.
// - None: only the read-ahead of the last read from the disc is held.
struct DriveCache {
  CacheKind kind = CacheKind::None;
  uint32_t sectors = 0;    // slots held by Recent and Segment
  uint32_t readAhead = 0;  // sectors read on after each read from the disc
};

// A stretch of the disc that reads badly. Each read of one of its sectors from the disc
// comes back wrong with probability `rate` (a burst of 1 to 64 bytes changed at a random
// place, fresh each read); a seeded share rate / 4 of its sectors is never read right; and
// each read of one of its sectors fails the whole command with MEDIUM ERROR with probability
// rate / 10, the sense's information field naming the sector.
struct DamageStretch {
  uint32_t firstLba = 0;
  uint32_t lastLba = 0;  // inclusive
  double rate = 0.0;     // 0 to 1
};

// What the drive's C2 error pointers (READ CD with an error field) report.
enum class C2Mode {
  Absent,   // no C2 pointers: the capabilities page says so and READ CD refuses the field
  Honest,   // exactly the bytes that came back wrong are flagged
  Partial,  // as Honest, but a share (c2MissShare) of the wrong sectors is left unflagged
};

struct DriveFaults {
  // Where each read from the disc really starts: bytes before the requested sector
  // (positive, early) or after it (negative, late): constantOffset plus a seeded random error
  // within +-jitterBytes.
  int32_t constantOffset = 0;
  uint32_t jitterBytes = 0;
  uint64_t jitterSeed = 1;
  // The fraction of reads from the disc that jitter; the others start at the constant offset.
  double jitterRate = 1.0;
  // jitterBytes counts 4-byte stereo samples: every error is a whole number of samples.
  bool jitterInSamples = false;
  // The errors (in bytes, added to constantOffset) of the next reads from the disc, one each
  // in order, before any random one: a drive whose reads start exactly where a test says.
  std::vector<int32_t> scriptedStartErrors;
  // The error (in bytes, added to constantOffset) of a read from the disc that begins at lba,
  // where this says one, before any other: a drive that begins one read far off where a test
  // says. Null, or none returned: the errors above.
  std::function<std::optional<int32_t>(int64_t lba, uint32_t count)> startErrorAt;

  DriveCache cache;
  // The probability, per sector a read delivers from the disc, that it comes back silently
  // wrong: 1 to 4 bytes changed at random places, no error reported. Each read draws afresh.
  double corruptionRate = 0.0;
  uint64_t corruptionSeed = 1;
  std::vector<DamageStretch> damage;  // where stretches overlap, the first one holds
  uint64_t damageSeed = 1;
  C2Mode c2 = C2Mode::Honest;
  // Partial: the probability, per wrong sector read from the disc, that its C2 bits are all
  // left clear (1: C2 pointers that report nothing).
  double c2MissShare = 0.0;
  uint64_t c2Seed = 1;

  // Read commands that fail with a medium error.
  bool failAllReads = false;
  uint32_t failFirstReads = 0;
  double readFailureRate = 0.0;  // fraction of read commands, seeded
  uint64_t failureSeed = 1;
  uint32_t failReadsAboveSectors = 0;  // 0: no limit; above it ILLEGAL REQUEST
  // Sectors of the lead-out the drive reads (as silence) after the disc's last sector, as
  // drives that can overread do; reads beyond are out of range.
  uint32_t leadOutReadable = 100;
  // Sectors before LBA 0 (track 1's first pregap, which holds silence) the drive reads; most
  // drives read none.
  uint32_t leadInReadable = 0;

  // READ TOC answers NOT READY to the next this many commands, or is refused as an invalid
  // operation code.
  uint32_t tocNotReadyTimes = 0;
  bool tocInvalidOpcode = false;
  // READ TOC format 1 (session information) is refused as an invalid field, as by drives
  // that know only the table of contents.
  bool sessionInfoRefused = false;
  // The share (0 to 1) of the CD-Text packs READ TOC format 5 delivers damaged, their CRC
  // failing, as drives deliver them, seeded.
  double cdTextDamage = 0.0;
  uint64_t cdTextDamageSeed = 1;
  // Replaces the READ TOC reply with these bytes (for malformed tables of contents).
  std::optional<std::vector<uint8_t>> tocReply;
  // Replaces the MODE SENSE(10) reply with these bytes.
  std::optional<std::vector<uint8_t>> modeSenseReply;

  bool setSpeedRefused = false;
  // READ SUB-CHANNEL is refused as an invalid operation code.
  bool subChannelRefused = false;
  // The Q sub-channel beside the audio: the probability, per Q frame a command delivers, that
  // it comes back damaged (one bit changed, so that its CRC fails), drawn afresh each time,
  // seeded; READ CD refusing the formatted Q (sub-channel selection 010b) and the raw P-W
  // (001b), as drives that know only the one or neither.
  double qDamageRate = 0.0;
  uint64_t qDamageSeed = 1;
  bool formattedQRefused = false;
  bool rawPwRefused = false;
  // The formatted Q comes with its CRC bytes zero, as some drives give it.
  bool formattedQWithoutCrc = false;
  bool inquiryFails = false;
  bool modeSenseFails = false;
};

// Every random fault's seed from one: each draws from a sequence of its own (the jitter's is
// the seed itself; the Q damage shares the sector damage's).
inline void SeedFaults(DriveFaults& faults, uint64_t seed) {
  faults.jitterSeed = seed;
  faults.failureSeed = seed ^ 0x9E3779B97F4A7C15ull;
  faults.corruptionSeed = seed ^ 0xC2B2AE3D27D4EB4Full;
  faults.damageSeed = seed ^ 0x27D4EB2F165667C5ull;
  faults.c2Seed = seed ^ 0x85EBCA77C2B2AE63ull;
  faults.cdTextDamageSeed = seed ^ 0x165667B19E3779F9ull;
  faults.qDamageSeed = seed ^ 0x27D4EB2F165667C5ull;
}

}  // namespace cdareader::sim
