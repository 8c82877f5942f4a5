// Checks what cdar printed and wrote for a disc image against the image itself:
//
//   rip_check IMAGE.cue [--toc TOC.txt] [--rip DIR RIP.txt] [--search BYTES] [--offset BYTES]
//
// --toc: the output of `cdar toc` must be the image's table of contents, disc IDs and CD-Text,
//   line for line.
// --rip: DIR must hold one WAV file per audio track and nothing else, each of the track's
//   length, its audio the image's bytes from one start offset within +-BYTES of the track
//   (--offset: exactly that offset), RIP.txt must say every track was ripped and is ok, and
//   DIR must hold disc.cue and a rip.log that says so too.
// Lengths are the library's: every track's span to the next track's start, less the gap
// between sessions where the next track opens a later session.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_check.h"
#include "disc_text.h"
#include "disc_toc.h"
#include "sim/virtual_disc.h"
#include "toc_text.h"

namespace {

using cdareader::sim::VirtualDisc;
using cdareader::sim::VirtualTrack;

constexpr uint32_t kSectorBytes = cdareader::sim::kSimSectorBytes;
constexpr uint32_t kFramesPerSecond = 75;
constexpr size_t kWavHeaderBytes = 44;

int failures = 0;

void Fail(const std::string& message) {
  std::fprintf(stderr, "rip_check: %s\n", message.c_str());
  ++failures;
}

std::string Msf(uint64_t sectors) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u.%02u", unsigned(sectors / (60 * kFramesPerSecond)),
                unsigned(sectors / kFramesPerSecond % 60), unsigned(sectors % kFramesPerSecond));
  return text;
}

// The length the library reports for the track at index i.
uint32_t ExpectedSectors(const VirtualDisc& disc, size_t i) {
  const std::vector<VirtualTrack>& tracks = disc.tracks();
  const uint32_t span = disc.TrackSpan(i);
  const bool laterSession = i + 1 < tracks.size() && tracks[i + 1].session != tracks[i].session;
  return laterSession ? span - cdareader::sim::kSessionGapSectors : span;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  const std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The table of contents as the image has it, for `cdar toc`'s text.
cdar::DiscToc TocOf(const VirtualDisc& disc) {
  cdar::DiscToc toc;
  for (size_t i = 0; i < disc.tracks().size(); ++i) {
    const VirtualTrack& t = disc.tracks()[i];
    cdar::TocTrack entry;
    entry.number = t.number;
    entry.audio = t.audio;
    entry.control = t.control;
    entry.session = t.session;
    entry.startLba = t.start;
    entry.sectors = ExpectedSectors(disc, i);
    entry.isrc = t.audio ? t.isrc : "";
    if (t.audio) {
      // The indexes the Q sub-channel gives: a pregap after an audio track of the same
      // session, all before the start for the first track.
      const bool afterAudio =
          i > 0 && disc.tracks()[i - 1].audio && disc.tracks()[i - 1].session == t.session;
      entry.indexes = {i == 0 ? 0 : afterAudio ? t.pregapStart : t.start, t.start};
      entry.indexes.insert(entry.indexes.end(), t.indexes.begin(), t.indexes.end());
      entry.qControl = t.control;
    }
    if (t.audio) toc.audioEnd = entry.startLba + entry.sectors;
    toc.tracks.push_back(entry);
  }
  toc.sessionCount = disc.tracks().back().session;
  toc.leadOut = disc.leadOut();
  toc.mcn = disc.mcn();
  const VirtualTrack& first = disc.tracks().front();
  if (first.audio && first.start > 0) {
    std::vector<uint8_t> before(size_t{first.start} * kSectorBytes);
    disc.ReadBytes(0, before.data(), before.size());
    const bool sound = std::any_of(before.begin(), before.end(), [](uint8_t b) { return b != 0; });
    toc.leading = sound ? cdar::LeadingAudio::Hidden : cdar::LeadingAudio::Silence;
  }
  return toc;
}

// The disc's CD-Text as the image holds it.
cdar::DiscText TextOf(const VirtualDisc& disc) {
  auto fill = [&disc](uint32_t track, cdar::TextFields& fields) {
    fields.title = disc.CdText(track, cdareader::sim::kCdTextTitle);
    fields.performer = disc.CdText(track, cdareader::sim::kCdTextPerformer);
    fields.songwriter = disc.CdText(track, cdareader::sim::kCdTextSongwriter);
    fields.composer = disc.CdText(track, cdareader::sim::kCdTextComposer);
    fields.arranger = disc.CdText(track, cdareader::sim::kCdTextArranger);
    fields.message = disc.CdText(track, cdareader::sim::kCdTextMessage);
    fields.code = disc.CdText(track, cdareader::sim::kCdTextCode);
  };
  cdar::DiscText text;
  fill(0, text.album);
  text.discId = disc.CdText(0, CDAR_CDTEXT_DISC_ID);
  text.genre = disc.CdText(0, CDAR_CDTEXT_GENRE);
  for (const cdareader::sim::VirtualTrack& t : disc.tracks()) {
    cdar::TextFields fields;
    fill(t.number, fields);
    if (!fields.Empty()) text.tracks[t.number] = fields;
  }
  return text;
}

// The table and the CD-Text as `cdar toc` prints them.
std::string ExpectedToc(const VirtualDisc& disc) {
  const cdar::DiscToc toc = TocOf(disc);
  cdar::DiscIds ids;
  std::string error;
  const bool haveIds = cdar::ComputeDiscIds(toc, ids, error);
  return cdar::TocText(toc, haveIds ? &ids : nullptr, error) + cdar::DiscTextLines(TextOf(disc));
}

// Printed text with the line ends of Windows programs made plain.
std::string ReadPrinted(const std::string& path) {
  std::string text = ReadText(path);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The drive's line ends the listing; the drive is the shim's, named as its settings make it.
void CheckToc(const VirtualDisc& disc, const std::string& path) {
  const std::string expected = ExpectedToc(disc);
  std::string printed = ReadPrinted(path);
  const size_t drive = printed.rfind("drive: D: ");
  if (drive == std::string::npos || printed.back() != '\n' ||
      printed.find('\n', drive) != printed.size() - 1)
    Fail("no drive line at the end of the listing:\n" + printed);
  else
    printed.erase(drive);
  if (printed != expected)
    Fail("the track table differs from the image's:\n--- printed\n" + printed + "--- expected\n" +
         expected);
}

void CheckRip(const VirtualDisc& disc, const std::string& dir, const std::string& output,
              uint32_t search, std::optional<int32_t> offset) {
  const std::string printed = ReadPrinted(output);
  size_t audioTracks = 0;
  for (size_t i = 0; i < disc.tracks().size(); ++i) {
    const VirtualTrack& t = disc.tracks()[i];
    char name[32];
    std::snprintf(name, sizeof name, "track%02u.wav", t.number);
    const std::string path = dir + "/" + name;
    if (!t.audio) {
      if (std::ifstream(path)) Fail(std::string("the data track was ripped: ") + name);
      continue;
    }
    ++audioTracks;
    const uint32_t sectors = ExpectedSectors(disc, i);
    const std::vector<uint8_t> file = ReadFile(path);
    const size_t audioBytes = size_t{sectors} * kSectorBytes;
    if (file.size() != kWavHeaderBytes + audioBytes) {
      Fail(std::string(name) + ": " + std::to_string(file.size()) + " bytes, not " +
           std::to_string(kWavHeaderBytes + audioBytes));
      continue;
    }
    if (std::memcmp(file.data(), "RIFF", 4) != 0 || Le32(&file[4]) != file.size() - 8 ||
        std::memcmp(&file[8], "WAVEfmt ", 8) != 0 || std::memcmp(&file[36], "data", 4) != 0 ||
        Le32(&file[40]) != audioBytes)
      Fail(std::string(name) + ": not a WAV header for " + std::to_string(audioBytes) + " bytes");
    const cdar::AudioCheck check =
        cdar::CheckAgainstDisc(disc, t.start, file.data() + kWavHeaderBytes, audioBytes, search);
    if (!check.offsetFound) {
      Fail(std::string(name) + ": its audio is not the track's within +-" + std::to_string(search) +
           " bytes");
      continue;
    }
    if (!check.exact)
      Fail(std::string(name) + ": differs from the image at byte " +
           std::to_string(check.firstDifference) + " (start offset " +
           std::to_string(check.offset) + ")");
    if (offset && check.offset != *offset)
      Fail(std::string(name) + ": starts " + std::to_string(check.offset) + " bytes early, not " +
           std::to_string(*offset));
    char line[64];
    std::snprintf(line, sizeof line, "%5u  %-9s %7u  ", t.number, Msf(sectors).c_str(), sectors);
    const size_t at = printed.find(line);
    const size_t end = at == std::string::npos ? at : printed.find('\n', at);
    if (end == std::string::npos || printed.compare(end - 4, 4, "  ok") != 0)
      Fail(std::string("no line \"") + line + "... ok\" in " + output);
    std::printf("rip_check: %s: %u sectors, start offset %d bytes, %s\n", name, sectors,
                check.offset, check.exact ? "exact" : "DIFFERS");
  }
  const std::string summary = "ripped " + std::to_string(audioTracks) + " of " +
                              std::to_string(audioTracks) +
                              " tracks: " + std::to_string(audioTracks) + " ok";
  if (printed.find(summary) == std::string::npos) Fail("no \"" + summary + "\" in " + output);
  // Beside the tracks, the CUE sheet and the rip log, which says every track is ok.
  if (!std::ifstream(dir + "/disc.cue")) Fail("no disc.cue in " + dir);
  const std::string log = ReadText(dir + "/rip.log");
  size_t oks = 0;
  for (size_t at = log.find("  result: ok\n"); at != std::string::npos;
       at = log.find("  result: ok\n", at + 1))
    ++oks;
  if (oks != audioTracks)
    Fail(std::to_string(oks) + " tracks ok in " + dir + "/rip.log, not " +
         std::to_string(audioTracks));
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: rip_check IMAGE.cue [--toc TOC.txt] [--rip DIR RIP.txt] [--search BYTES] "
               "[--offset BYTES]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
  std::string error;
  const std::shared_ptr<VirtualDisc> disc = VirtualDisc::FromCue(argv[1], error);
  if (disc == nullptr) {
    std::fprintf(stderr, "rip_check: %s\n", error.c_str());
    return 2;
  }
  std::string toc, dir, output;
  uint32_t search = 0;
  std::optional<int32_t> offset;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--toc" && hasValue) {
      toc = argv[++i];
    } else if (a == "--rip" && i + 2 < argc) {
      dir = argv[++i];
      output = argv[++i];
    } else if (a == "--search" && hasValue) {
      search = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--offset" && hasValue) {
      offset = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
    } else {
      Usage();
    }
  }
  if (toc.empty() && dir.empty()) Usage();
  if (offset && search < static_cast<uint32_t>(std::abs(*offset)))
    search = static_cast<uint32_t>(std::abs(*offset));
  if (!toc.empty()) CheckToc(*disc, toc);
  if (!dir.empty()) CheckRip(*disc, dir, output, search, offset);
  if (failures == 0) std::printf("rip_check: ok\n");
  return failures == 0 ? 0 : 1;
}
