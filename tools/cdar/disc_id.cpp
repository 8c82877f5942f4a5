#include "disc_id.h"

#include <algorithm>
#include <cstdio>

#include "sha1.h"

namespace cdar {
namespace {

constexpr uint32_t kLeadInSectors = 150;  // 00:02:00, which LBA 0 leaves out
constexpr uint32_t kSectorsPerSecond = 75;
constexpr uint32_t kMaxTracks = 99;
constexpr uint32_t kSessionGapSectors = 11400;  // from a session's lead-out to the next's start

uint32_t DigitSum(uint32_t n) {
  uint32_t sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

uint32_t Seconds(uint32_t lba) { return (lba + kLeadInSectors) / kSectorsPerSecond; }

// Base64 with the three characters that URLs and file names take without escaping: '.',
// '_' and '-' in place of '+', '/' and '='.
std::string MusicBrainzBase64(const Sha1::Digest& digest) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
  std::string text;
  for (size_t i = 0; i < digest.size(); i += 3) {
    const size_t n = std::min<size_t>(3, digest.size() - i);
    uint32_t group = uint32_t{digest[i]} << 16;
    if (n > 1) group |= uint32_t{digest[i + 1]} << 8;
    if (n > 2) group |= digest[i + 2];
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '-';
  }
  return text;
}

}  // namespace

bool CheckDiscLayout(const DiscLayout& disc, std::string& error) {
  const std::vector<DiscTrackEntry>& t = disc.tracks;
  if (t.empty() || t.size() > kMaxTracks) {
    error = "a disc has 1 to 99 tracks, not " + std::to_string(t.size());
    return false;
  }
  bool anyAudio = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string name = "track " + std::to_string(t[i].number);
    if (t[i].number < 1 || t[i].number > kMaxTracks ||
        (i > 0 && t[i].number != t[i - 1].number + 1)) {
      error = name + " out of order: tracks are numbered one after the other from 1 to 99";
      return false;
    }
    if (i > 0 && t[i].startLba <= t[i - 1].startLba) {
      error = name + " starts at " + std::to_string(t[i].startLba) + ", not after track " +
              std::to_string(t[i - 1].number);
      return false;
    }
    if (i > 0 && t[i].session < t[i - 1].session) {
      error = name + " is in an earlier session than the track before it";
      return false;
    }
    if (t[i].startLba >= disc.leadOutLba) {
      error = name + " starts at or after the lead-out " + std::to_string(disc.leadOutLba);
      return false;
    }
    if (t[i].audio) {
      anyAudio = true;
      if (t[i].startLba >= disc.audioEndLba) {
        error = "audio " + name + " starts at or after the end of the audio " +
                std::to_string(disc.audioEndLba);
        return false;
      }
    }
  }
  if (!anyAudio) {
    error = "the disc has no audio track";
    return false;
  }
  if (disc.audioEndLba > disc.leadOutLba) {
    error = "the end of the audio " + std::to_string(disc.audioEndLba) +
            " lies after the lead-out " + std::to_string(disc.leadOutLba);
    return false;
  }
  if (disc.leadOutLba > 0xFFFFFFFFu - kLeadInSectors) {
    error = "the lead-out " + std::to_string(disc.leadOutLba) + " is beyond any disc";
    return false;
  }
  return true;
}

// The published FreeDB algorithm: the digit sums of the tracks' starts in whole seconds
// (lead-in included), modulo 255; the seconds from the first track's start to the
// lead-out; the number of tracks. Data tracks count as tracks, and the lead-out is the
// disc's true one: the AccurateRip ID of an enhanced CD whose CDDB part is known
// (9e11600b: 11 tracks, 4448 seconds) bears this out.
uint32_t CddbDiscId(const DiscLayout& disc) {
  uint32_t digits = 0;
  for (const DiscTrackEntry& t : disc.tracks) digits += DigitSum(Seconds(t.startLba));
  const uint32_t seconds = Seconds(disc.leadOutLba) - Seconds(disc.tracks.front().startLba);
  return (digits % 255) << 24 | (seconds & 0xFFFF) << 8 | static_cast<uint32_t>(disc.tracks.size());
}

std::string FormatCddbDiscId(uint32_t id) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return text;
}

// The tracks and lead-out the MusicBrainz ID takes. A last track that is data is left out and
// its start less 11,400 taken as the lead-out, whether it lies in a second session (an
// enhanced CD: the published ID of the disc of the tests, 9AQWqQ0eCCwktwPPrIUIYkUw2Uo-, needs
// it) or in the same one, as libdiscid reads every disc that ends in a data track; a data
// track ahead of the audio stays. Where that would put the lead-out at or before the last
// track kept (a disc too short for the rule, on which libdiscid gives no usable ID), the
// audio's end stands in.
MusicBrainzToc MusicBrainzTocOf(const DiscLayout& disc) {
  size_t kept = disc.tracks.size();
  uint32_t leadOut = disc.leadOutLba;
  if (!disc.tracks.back().audio && kept > 1) {
    --kept;
    const uint32_t dataStart = disc.tracks.back().startLba;
    leadOut = dataStart > disc.tracks[kept - 1].startLba + kSessionGapSectors
                  ? dataStart - kSessionGapSectors
                  : disc.audioEndLba;
  }
  MusicBrainzToc toc;
  toc.first = disc.tracks.front().number;
  toc.last = disc.tracks[kept - 1].number;
  toc.leadOut = leadOut + kLeadInSectors;
  for (size_t i = 0; i < kept; ++i) toc.offsets.push_back(disc.tracks[i].startLba + kLeadInSectors);
  return toc;
}

// SHA-1 over the upper-case hexadecimal text of the first and last track numbers (2 digits
// each), the lead-out and the offsets of tracks 1 to 99 (8 digits each, 0 for a track the
// disc does not have), all offsets with the lead-in; then MusicBrainz's base64.
std::string MusicBrainzDiscId(const DiscLayout& disc) {
  const MusicBrainzToc toc = MusicBrainzTocOf(disc);
  uint32_t offsets[kMaxTracks + 1] = {};
  offsets[0] = toc.leadOut;
  for (size_t i = 0; i < toc.offsets.size(); ++i) offsets[toc.first + i] = toc.offsets[i];
  char text[2 + 2 + 8 * (kMaxTracks + 1) + 1];
  int at = std::snprintf(text, sizeof text, "%02X%02X", toc.first, toc.last);
  for (uint32_t offset : offsets)
    at += std::snprintf(text + at, sizeof text - at, "%08X", static_cast<unsigned>(offset));
  Sha1 sha1;
  sha1.Update(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(at));
  return MusicBrainzBase64(sha1.Final());
}

// The track count is the last track's number, as libdiscid gives it.
std::string MusicBrainzLookupUrl(const DiscLayout& disc) {
  const MusicBrainzToc toc = MusicBrainzTocOf(disc);
  // Appended piece by piece: a chain of + trips g++ 12's -Wrestrict on 32-bit builds.
  std::string url = "https://musicbrainz.org/cdtoc/attach?id=";
  url.append(MusicBrainzDiscId(disc));
  url.append("&tracks=").append(std::to_string(toc.last));
  url.append("&toc=").append(std::to_string(toc.first));
  url.append("+").append(std::to_string(toc.last));
  url.append("+").append(std::to_string(toc.leadOut));
  for (uint32_t offset : toc.offsets) url.append("+").append(std::to_string(offset));
  return url;
}

std::string AccurateRipDiscId::Text() const {
  char text[40];
  std::snprintf(text, sizeof text, "%03u-%08x-%08x-%08x", static_cast<unsigned>(audioTracks),
                static_cast<unsigned>(id1), static_cast<unsigned>(id2),
                static_cast<unsigned>(cddb));
  return text;
}

// Offsets without the lead-in, audio tracks only, each offset times its place among the audio
// tracks (1 for the first audio track, whatever its number: on a mixed-mode disc whose track
// 1 is data, track 2 counts once; the published ID of the disc of the tests,
// 028-00517a54-05a845d2-af0da31d, bears this out) and at least 1, so that a track at LBA 0
// still counts; the lead-out counts once in the sum and (audio tracks + 1) times in the
// second. The lead-out is the disc's
// true one, also on an enhanced CD: the published ID of the disc of the tests,
// 010-00164419-00b9f6e2-9e11600b, comes out with it and not with the audio's end.
AccurateRipDiscId ComputeAccurateRipDiscId(const DiscLayout& disc) {
  AccurateRipDiscId id;
  for (const DiscTrackEntry& t : disc.tracks) {
    if (!t.audio) continue;
    ++id.audioTracks;
    id.id1 += t.startLba;
    id.id2 += (t.startLba > 0 ? t.startLba : 1) * id.audioTracks;
  }
  id.id1 += disc.leadOutLba;
  id.id2 += disc.leadOutLba * (id.audioTracks + 1);
  id.cddb = CddbDiscId(disc);
  return id;
}

}  // namespace cdar
