// Does the drive cache audio, how much, and how to read past it. Drives keep the sectors they
// read lately, some the last megabytes wherever they lie, some one run that a seek elsewhere
// empties, and many read on ahead of a request; a read that is to verify another (anchoring,
// re-reading a join, a secure re-read, Test & Copy) must come from the disc, not from there.
// The probe finds out once per disc with a few reads, timed (the cache answers in a fraction
// of the time the disc takes) and compared; what it finds decides which sectors may still be
// held (from the history of reads) and what empties the cache of them.
#pragma once

#include <cstdint>

#include "extract/drive_reads.h"

namespace cdareader {

enum class CacheKind : uint8_t {
  Unknown = 0,  // not probed yet
  None = 1,     // re-reads come from the disc
  Recent = 2,   // the last sectors read, wherever they lie
  Segment = 3,  // one run of sectors, emptied by a read elsewhere
};

// Sectors of read-ahead a drive is taken to do at most when the probe cannot bound it.
constexpr uint32_t kMostReadAheadSectors = 1024;

struct CacheModel {
  CacheKind kind = CacheKind::Unknown;
  uint32_t sectors = 0;    // what it holds at most, as measured (an upper bound)
  uint32_t readAhead = 0;  // sectors the drive reads on past a request, at least
  // And at most, as far as the probe tells: what may still be held past a read is counted
  // with this (a drive reading on further than the probe saw keeps more than it measured).
  uint32_t readAheadMost = kMostReadAheadSectors;
  // False for a drive that answers a read of sectors never read before faster than any disc
  // turns: no CD drive at all (an image behind a device, a drive that is itself emulated),
  // whose times tell nothing. Its reads are taken as they come (kind None).
  bool timed = true;
};

// Room for the probe's and the defeat's reads: sectors of scratch, and the sectors of each
// read (at least kProbeSectors).
struct Scratch {
  uint8_t* bytes;
  uint32_t sectors;
};
constexpr uint32_t kProbeSectors = 27;

// Runs the probe in run (the audio a range lies in, where reads may go), through reads that
// are counted as probe commands. A run too short to probe, or a drive that fails the probe's
// reads, is taken to hold as much as the largest cache measured.
CacheModel ProbeCache(DriveReads& reads, const AudioRun& run, Scratch scratch);

// Whether the drive may still hold one of the sectors [lba, lba + count) from a read the
// history remembers.
bool MayBeCached(const CacheModel& model, const ReadHistory& history, int64_t lba, uint32_t count);

// Reads what empties the drive's cache of [lba, lba + count): nothing when it holds nothing,
// one sector far away for a single run, for a cache of recent sectors as many sectors as it
// holds, away from them. False when a read failed or the run has not room enough (a short
// disc in a drive of a large cache); then the sectors may still be held, and a read of them
// proves nothing.
bool DefeatCache(DriveReads& reads, const CacheModel& model, const AudioRun& run, int64_t lba,
                 uint32_t count, Scratch scratch);

// The sectors DefeatCache reads elsewhere in the run to empty the cache of others.
uint32_t SectorsToDefeat(const CacheModel& model);

// Sectors of a cache that holds more than the probe measures: it is taken to hold this much.
constexpr uint32_t kLargestCacheSectors = 8192;

}  // namespace cdareader
