#include "rip_log.h"

#include <cstdio>
#include <ctime>

namespace cdar {
namespace {

std::string Signed(int32_t n) { return (n > 0 ? "+" : "") + std::to_string(n); }

void AddTexts(std::string& text, const TextFields& fields, const char* indent) {
  for (const auto& [name, value] : NamedFields(fields))
    text += std::string(indent) + name + ": " + *value + "\n";
}

}  // namespace

std::string LogDate() {
  const std::time_t now = std::time(nullptr);
  char text[40] = "unknown";
  if (const std::tm* utc = std::gmtime(&now))
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  return text;
}

std::string RipLogText(const RipLog& log) {
  std::string text = log.generator + " rip log\n\n";
  text += "date: " + log.date + "\n";
  text += "drive: " + log.drive + "\n";
  text += "read offset: " + Signed(log.readOffset) + " samples\n";
  text += "read size: " + std::to_string(log.readSize) + " sectors a command\n";
  text += "overlap: " + std::to_string(log.overlap) + (log.overlap == 1 ? " sector" : " sectors") +
          " at each end\n";
  text += std::string("test and copy: ") + (log.verify ? "yes" : "no") + "\n";
  text += "retries: " + std::to_string(log.retries) + "\n";
  text += "format: " + log.format + "\n";
  text += "\ntable of contents\n" + log.toc;
  for (const TrackLogEntry& t : log.tracks) {
    char number[8];
    std::snprintf(number, sizeof number, "%02u", t.number);
    text += std::string("\ntrack ") + number + "\n";
    if (log.text != nullptr) AddTexts(text, log.text->Track(t.number), "  ");
    text += "  file: " + (t.file.empty() ? std::string("none") : t.file) + "\n";
    text += "  range: LBA " + std::to_string(t.startLba) + " to " +
            std::to_string(t.startLba + t.sectors - 1) + ", " + std::to_string(t.sectors) +
            " sectors (" + FormatMsf(t.sectors) + ")\n";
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
    if (r.unverifiedJoins > 0)
      text += ", the first at " + FormatPlace(r.firstUnverifiedLba, t.startLba);
    text += "\n";
    if (r.unanchoredLba != CDAR_NO_LBA)
      text += "  stream not anchored: from LBA " + std::to_string(r.unanchoredLba) + "\n";
    text += "  zero-filled bytes: " + std::to_string(r.zeroFilledBytes) + "\n";
    text += "  result: " + t.result + "\n";
  }
  text += "\n" + log.summary + "\n";
  text +=
      "AccurateRip: the checksums above are not compared with the AccurateRip database; cdar "
      "works offline\n";
  return text;
}

}  // namespace cdar
