/*
 * Writes the facts of a rip as plain text and seals them with a SHA-256. RipLogText appends to one
 * string from top to bottom and hashes it at the very end, so a new line must be added before the
 * seal to be covered by it. DriveFindings and QChannelFindings return whole lines with their line
 * breaks, the form RipLogText expects in driveFindings, which it appends as it stands.
 * LogSealDigest goes the other way and cuts the digest out of a finished log.
 */
#include "rip_log.h"

#include <cstdio>
#include <ctime>

#include "sha256.h"

namespace cdar {
namespace {

// std::to_string gives the minus sign but no plus: 6 becomes "+6", -6 stays "-6" and 0 has no
// sign.
std::string Signed(int32_t n) { return (n > 0 ? "+" : "") + std::to_string(n); }

void AddTexts(std::string& text, const TextFields& fields, const char* indent) {
  for (const auto& [name, value] : NamedFields(fields))
    text += std::string(indent) + name + ": " + *value + "\n";
}

// Counts 1024 * 1024 bytes to the MB. If kSectorBytes is 2352, 580 sectors are 1364160 bytes, or
// "1.3 MB". The cast to double keeps the fraction.
std::string Megabytes(uint64_t sectors) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", double(sectors) * kSectorBytes / (1024.0 * 1024.0));
  return text;
}

// Every entry's confidence and checksum of the track, beside ours.
void AddAccurateRipEntries(std::string& text, const TrackAccuracy& accuracy) {
  for (size_t i = 0; i < accuracy.seen.size(); ++i) {
    const TrackAccuracy::Seen& e = accuracy.seen[i];
    text += "  AccurateRip entry " + std::to_string(i + 1) + ": ";
    // A checksum of 0 means the entry lacks this track, so there is nothing to compare; it keeps
    // its number, and later entries are not renumbered.
    if (e.checksum == 0) {
      text += "does not hold the track\n";
      continue;
    }
    text += "confidence " + std::to_string(e.confidence) + ", checksum " + FormatCrc(e.checksum);
    // v2 takes precedence where an entry matches both of our checksums.
    text += e.matchesV2 ? " = our v2\n" : e.matchesV1 ? " = our v1\n" : " (not ours)\n";
  }
}

}  // namespace

std::string QChannelFindings(const DiscToc& disc) {
  std::string form;
  switch (disc.qForm) {
    case CDAR_Q_FORMATTED:
      form = "READ CD with formatted Q";
      break;
    case CDAR_Q_RAW_PW:
      form = "READ CD with raw P-W";
      break;
    case CDAR_Q_CURRENT_POSITION:
      form = "READ SUB-CHANNEL after a read of each sector";
      break;
    default:
      // Reached when no known form of Q was used. The reason is indexFailure, or "no audio track"
      // when that is empty, and the line ends here without a count of damaged frames.
      return "Q sub-channel: none (" +
             (disc.indexFailure.empty() ? std::string("no audio track") : disc.indexFailure) +
             ")\n";
  }
  return "Q sub-channel: " + form + " (" + std::to_string(disc.damagedQFrames) +
         (disc.damagedQFrames == 1 ? " damaged frame" : " damaged frames") + " read again)\n";
}

// Builds three lines, on the cache, the start of reads and the C2 pointers. Each has a fallback
// wording for values it does not name, so no line is ever missing.
std::string DriveFindings(const CdarReadReport& report) {
  std::string text = "drive cache: ";
  switch (report.cacheKind) {
    case CDAR_CACHE_NONE:
      text += "none found (a sector read again comes from the disc)";
      break;
    case CDAR_CACHE_RECENT:
      text += "the last " + Megabytes(report.cacheSectors) +
              " read, wherever they lie (emptied before every read that checks another)";
      break;
    case CDAR_CACHE_SEGMENT:
      text +=
          "one run of sectors (emptied by a read elsewhere before every read that checks "
          "another)";
      break;
    default:
      text += "not known (the drive answers faster than a disc turns; its times tell nothing)";
      break;
  }
  // Still part of the cache line, so it has to come before the line break that opens the next
  // text.
  if (report.readAheadSectors > 0)
    text += "; reads ahead at least " + std::to_string(report.readAheadSectors) + " sectors";
  // Each new line begins by ending the one before it; the last is ended by the return.
  text += "\ndrive reads begin: ";
  text += report.jitter == CDAR_JITTER_ACCURATE ? "where asked (a vote of reads agreed)"
          : report.jitter == CDAR_JITTER_SEEN
              ? "off at times (jitter seen; every start is voted on)"
              : "not found out";
  text += "\nC2 error pointers: ";
  text += report.c2 == CDAR_C2_TRUSTED      ? "trusted (they agreed with compared reads)"
          : report.c2 == CDAR_C2_UNTRUSTED  ? "read and compared with reads, not yet trusted"
          : report.c2 == CDAR_C2_DISTRUSTED ? "not trusted (they missed an error)"
                                            : "not used";
  return text + "\n";
}

std::optional<double> ExtractionTime::Speed() const {
  // A time of 0 means not measured, and dividing by it would give no usable figure. 60 s of audio
  // in 5 s gives 12.
  if (seconds <= 0) return std::nullopt;
  return audioSeconds / seconds;
}

std::string PeakText(uint32_t peak) {
  char text[24];
  // 100.0 comes first so that the sum is done in floating point; a peak equal to kFullScale gives
  // "100.0 %".
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * peak / kFullScale);
  return text;
}

std::string SpeedText(const ExtractionTime& time) {
  const std::optional<double> speed = time.Speed();
  // Speed() is empty when the time is 0 or less, and must be tested before it is dereferenced
  // below.
  if (!speed) return "not measured (no time passed on the clock)";
  char text[160];
  std::snprintf(text, sizeof text, "%.1fx (%.2f s for %.1f s of audio, by the %s)", *speed,
                time.seconds, time.audioSeconds,
                time.driveClock ? "simulated drive's clock" : "wall clock");
  return text;
}

std::string LogSealDigest(const std::string& logText) {
  // Searches from the end, because the same words could also stand earlier in the log, in a title
  // for example; the seal is the last line.
  const size_t at = logText.rfind(kLogSealPrefix);
  if (at == std::string::npos) return "";
  // sizeof counts the terminating zero of the array, hence the 1 taken off: the prefix has 13
  // characters and sizeof gives 14.
  const size_t from = at + sizeof kLogSealPrefix - 1;
  // If no line break follows, find gives npos and the length is still larger than what remains, so
  // substr takes everything to the end. No hash is computed or compared here.
  return logText.substr(from, logText.find('\n', from) - from);
}

std::string LogDate() {
  const std::time_t now = std::time(nullptr);
  char text[40] = "unknown";
  // gmtime may return null, and then the text stays "unknown". Its result lies in storage shared
  // with other calls, so it is formatted at once.
  if (const std::tm* utc = std::gmtime(&now))
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  return text;
}

std::string RipLogText(const RipLog& log) {
  std::string text = log.generator + " rip log\n\n";
  text += "date: " + log.date + "\n";
  text += "drive: " + log.drive + "\n";
  text += "read offset: " + Signed(log.readOffset) + " samples" +
          (log.readOffsetNote.empty() ? "" : " (" + log.readOffsetNote + ")") + "\n";
  text += "read size: " + std::to_string(log.readSize) + " sectors a command\n";
  text += "overlap: " + std::to_string(log.overlap) + (log.overlap == 1 ? " sector" : " sectors") +
          " at each end\n";
  text += std::string("read mode: ") +
          (log.secure ? "secure (every sector confirmed by two reads, or trusted C2 pointers)"
                      : "burst (each sector read once)") +
          "\n";
  text += std::string("test and copy: ") +
          (!log.verify      ? "no"
           : log.verifyAuto ? "auto (a second pass for the tracks not accurately ripped)"
                            : "yes") +
          "\n";
  text += "retries: " + std::to_string(log.retries) + "\n";
  text += "format: " + log.format + "\n";
  // Added without a line break of its own, so the findings must end with one or the AccurateRip
  // line would run on from them.
  text += log.driveFindings;
  text += "AccurateRip: " + log.accurateRipSource + "\n";
  text += "AccurateRip response: " + log.accurateRipLookup + "\n";
  text += "\ntable of contents\n" + log.toc;
  for (const TrackLogEntry& t : log.tracks) {
    char number[8];
    // At least two digits: track 1 is "01".
    std::snprintf(number, sizeof number, "%02u", t.number);
    text += std::string("\ntrack ") + number + "\n";
    if (log.text != nullptr) AddTexts(text, log.text->Track(t.number), "  ");
    text += "  file: " + (t.file.empty() ? std::string("none") : t.file) + "\n";
    text += "  range: LBA " + std::to_string(t.startLba) + " to " +
            std::to_string(t.startLba + t.sectors - 1) + ", " + std::to_string(t.sectors) +
            " sectors (" + FormatMsf(t.sectors) + ")\n";
    // Optional facts are left out of the text log when absent, where the JSON writes null for
    // them.
    if (t.testCrc) text += "  test CRC32: " + FormatCrc(*t.testCrc) + "\n";
    if (t.copyCrc) text += "  copy CRC32: " + FormatCrc(*t.copyCrc) + "\n";
    if (t.accurateRip) {
      text += "  AccurateRip v1: " + FormatCrc(t.arv1) + "\n";
      text += "  AccurateRip v2: " + FormatCrc(t.arv2) + "\n";
    }
    const ReadTally& r = t.tally;
    text += "  passes: " + std::to_string(t.passes) + "\n";
    text += "  read commands: " + std::to_string(r.readCommands) + ", re-reads " +
            std::to_string(r.reReads) + ", failed " + std::to_string(r.failedCommands) + "\n";
    text += "  retried reads: " + std::to_string(r.retriedReads) + ", stretches read again " +
            std::to_string(r.retriedStretches) + "\n";
    text += "  unverified joins: " + std::to_string(r.unverifiedJoins);
    // firstUnverifiedLba is read only when the count says there is one.
    if (r.unverifiedJoins > 0)
      text += ", the first at " + FormatPlace(r.firstUnverifiedLba, t.startLba);
    text += "\n";
    if (r.unanchoredLba != CDAR_NO_LBA)
      text += "  stream not anchored: from LBA " + std::to_string(r.unanchoredLba) + "\n";
    text += "  joins in silence: " + std::to_string(r.silentJoins) + "\n";
    // A "+" after the count says that more places were lost than the list holds: two listed and
    // others unlisted read as "2+", followed by the two places.
    text += "  places lost: " + std::to_string(r.restarts.size()) + (r.restartsUnlisted ? "+" : "");
    for (size_t i = 0; i < r.restarts.size(); ++i)
      text += (i == 0 ? ", at " : "; ") + FormatPlace(r.restarts[i], t.startLba);
    text += "\n";
    if (log.secure) {
      text += "  confirmed sectors: " + std::to_string(r.confirmedSectors) + " by two reads, " +
              std::to_string(r.c2ConfirmedSectors) + " by C2 pointers; " +
              std::to_string(r.reReadSectors) + " read again, " + std::to_string(r.c2ErrorSectors) +
              " with C2 errors\n";
      text += "  suspicious: ";
      // "none" needs both an empty list and nothing left unlisted; an empty list alone does not
      // prove that no sector is suspicious.
      text += r.suspicious.empty() && !r.suspiciousUnlisted ? std::string("none")
                                                            : SuspiciousText(r, t.startLba);
      text += "\n";
    }
    if (r.cacheNotEmptied > 0)
      text += "  cache not emptied before a check: " + std::to_string(r.cacheNotEmptied) + "\n";
    text += "  zero-filled bytes: " + std::to_string(r.zeroFilledBytes) + "\n";
    // A sample here is 4 bytes, 16 bits for each of two channels, so 2352 zero-filled bytes are
    // 588 samples.
    if (r.zeroFilledBytes > 0)
      text += "  beyond the drive's reach: " + std::to_string(r.zeroFilledBytes / 4) +
              " samples, given as silence (the read offset places them outside the disc's "
              "audio; AccurateRip leaves them out)\n";
    if (t.peak) text += "  peak level: " + PeakText(*t.peak) + "\n";
    if (t.time.audioSeconds > 0) text += "  extraction speed: " + SpeedText(t.time) + "\n";
    text += "  result: " + t.result + "\n";
    // Entries are compared only when our own checksums are known; the accuracy line after them is
    // written for every track and says how it stands.
    if (t.accurateRip) AddAccurateRipEntries(text, t.accuracy);
    text += "  accuracy: " + AccuracyText(t.accuracy) + "\n";
  }
  text += "\n" + log.summary + "\n";
  text += log.accurateRipSummary + "\n";
  // operator+ builds a new string and leaves text as it was, so the hash covers exactly what
  // stands before the seal, including the line break after the summary. Appending the prefix to
  // text first would change the digest.
  return text + kLogSealPrefix + Sha256Hex(text) + "\n";
}

}  // namespace cdar
