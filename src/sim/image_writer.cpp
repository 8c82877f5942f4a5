// VirtualDisc::WriteImage: a disc as a CUE sheet (its damaged stretches as REM DAMAGE
// comments), one BINARY file and, when it has one, a CDTEXTFILE, written so that
// VirtualDisc::FromCue reads them back as the same disc.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

namespace fs = std::filesystem;

// The last time a sheet can write, 99:59:74.
constexpr uint32_t kLastMsf = 100 * kFramesPerMinute - 1;

// Null means a sheet has no keyword for the pack type, which WriteTexts reports as an error naming
// that type. The code type lands in the default too, so WriteTexts has to skip it before it asks.
const char* TextKeyword(uint8_t packType) {
  switch (packType) {
    case kCdTextTitle:
      return "TITLE";
    case kCdTextPerformer:
      return "PERFORMER";
    case kCdTextSongwriter:
      return "SONGWRITER";
    case kCdTextComposer:
      return "COMPOSER";
    case kCdTextArranger:
      return "ARRANGER";
    case kCdTextMessage:
      return "MESSAGE";
    default:
      return nullptr;
  }
}

// Text a sheet can hold between double quotes and read back as it is.
bool Quotable(const std::string& text) {
  if (text.empty() || !IsUtf8(text)) return false;
  for (char c : text) {
    // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 could compare as
    // negative and be refused as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || (byte < 0x20 && c != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// Writes the CD-Text fields of the disc or a track other than the code (0x8E), which
// CATALOG, UPC_EAN and ISRC carry; false for a field a sheet cannot hold.
bool WriteTexts(const CdTextFields& fields, const std::string& indent, const std::string& owner,
                std::string& sheet, std::string& error) {
  for (const auto& [packType, text] : fields) {
    if (packType == kCdTextCode) continue;
    const char* keyword = TextKeyword(packType);
    char type[8];
    std::snprintf(type, sizeof type, "0x%02X", packType);
    if (keyword == nullptr) {
      error = owner + " has CD-Text of pack type " + type + ", which a CUE sheet cannot hold";
      return false;
    }
    if (!Quotable(text)) {
      error = owner + "'s " + keyword + " \"" + Printable(text) +
              "\" cannot be written in a CUE sheet (empty, not UTF-8, or holding a double "
              "quote or a control character)";
      return false;
    }
    sheet += indent + keyword + " \"" + text + "\"\n";
  }
  return true;
}

// Formats a count of frames as a sheet time, or sets an error with what as its subject and leaves
// text alone. The minutes have two digits, so 449999 frames still fit as 99:59:74 while 450000
// would need minute 100.
bool Msf(uint32_t frames, const std::string& what, std::string& text, std::string& error) {
  if (frames > kLastMsf) {
    error = what + " lies past 99:59:74, beyond what a CUE sheet can write";
    return false;
  }
  text = FormatMsf(frames);
  return true;
}

}  // namespace

// Builds the whole sheet in memory, then writes the BINARY file, the CD-Text file if there is one,
// and the sheet. A refusal while the sheet is being built touches no file; a failure after that
// leaves in place whatever was already written.
bool VirtualDisc::WriteImage(const std::string& cuePath, const std::string& binPath,
                             std::string& error) const {
  // The sheet first, so that nothing is written for a disc a sheet cannot describe.
  const std::string binName = PathText(Utf8Path(binPath).filename());
  if (!Quotable(binName)) {
    error = Printable(binPath) + ": a name a CUE sheet cannot hold";
    return false;
  }
  // A negative qControl passes, as does one equal to control: FLAGS states a single set of flags
  // for a track, so there is nowhere to put a second.
  for (const VirtualTrack& track : tracks_)
    if (track.qControl >= 0 && track.qControl != track.control) {
      error = "track " + std::to_string(track.number) +
              "'s Q sub-channel carries other flags than its table of contents entry, which a "
              "CUE sheet cannot hold";
      return false;
    }
  std::string sheet;
  if (!mcn_.empty()) {
    if (!IsCatalogNumber(mcn_)) {
      error = "the catalogue number \"" + Printable(mcn_) + "\" is not 13 digits";
      return false;
    }
    sheet += "CATALOG " + mcn_ + "\n";
  }
  // CATALOG stands for both the catalogue number and the CD-Text code, so a code equal to mcn_
  // adds no line and a different one gets its own UPC_EAN. A catalogue number without any code is
  // refused, because reading the sheet back would add one.
  const auto code = cdText_.find(kCdTextCode);
  if (code != cdText_.end() && code->second != mcn_) {
    if (!IsCatalogNumber(code->second)) {
      error = "the disc's CD-Text UPC/EAN \"" + Printable(code->second) + "\" is not 13 digits";
      return false;
    }
    sheet += "UPC_EAN " + code->second + "\n";
  } else if (code == cdText_.end() && !mcn_.empty()) {
    error = "the disc has a catalogue number but no CD-Text UPC/EAN; a sheet gives it both";
    return false;
  }
  fs::path cdtPath;
  if (!cdTextFile_.empty()) {
    cdtPath = Utf8Path(binPath).replace_extension(".cdt");
    // With a binPath of disc.cdt the extension change alters nothing, and the CD-Text would
    // overwrite the sectors; with a cuePath of that name the sheet would overwrite the CD-Text.
    if (cdtPath == Utf8Path(binPath) || cdtPath == Utf8Path(cuePath)) {
      error = Printable(binPath) + ": its CD-Text file would be " + Printable(PathText(cdtPath));
      return false;
    }
    sheet += "CDTEXTFILE \"" + PathText(cdtPath.filename()) + "\"\n";
  }
  if (!WriteTexts(cdText_, "", "the disc", sheet, error)) return false;
  for (const DiscDamage& damage : damage_) {
    const std::string stretch =
        std::to_string(damage.firstLba) + "-" + std::to_string(damage.lastLba);
    if (damage.lastLba < damage.firstLba) {
      error = "the damaged stretch " + stretch + " runs backwards";
      return false;
    }
    // lastLba is itself a damaged sector, so it must lie below the lead-out: with leadOut_ at
    // 1000, 999 is the highest accepted.
    if (damage.lastLba >= leadOut_) {
      error = "the damaged stretch " + stretch + " lies past the disc's last sector, LBA " +
              std::to_string(leadOut_ - 1);
      return false;
    }
    // Negating the range test refuses NaN as well, since NaN fails both comparisons; testing for
    // below 0 or above 1 would let it through.
    if (!(damage.rate >= 0.0 && damage.rate <= 1.0)) {
      error = "the damaged stretch " + stretch + " has a rate of " + std::to_string(damage.rate) +
              ", not from 0 to 1";
      return false;
    }
    sheet += "REM DAMAGE " + stretch + " " + FormatRate(damage.rate) + "\n";
  }
  sheet += "FILE \"" + binName + "\" BINARY\n";

  // An address in the BINARY file: the disc's less the gaps before it, which it does not hold.
  auto fileTime = [&](uint32_t lba, const std::string& what, std::string& text) {
    // With 150 gap sectors before LBA 1000, the address in the file is 850, written 00:11:25.
    return Msf(lba - GapSectors(0, lba, Extent::Gap::None), what, text, error);
  };
  // Starting from the first track's session means that REM SESSION appears only where the number
  // changes, and a disc of one session gets none.
  uint8_t session = tracks_.empty() ? 1 : tracks_.front().session;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const VirtualTrack& track = tracks_[t];
    const std::string name = "track " + std::to_string(track.number);
    if (track.session != session) {
      session = track.session;
      sheet +=
          "REM SESSION " + std::string(session < 10 ? "0" : "") + std::to_string(session) + "\n";
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02u", track.number);
    sheet += std::string("  TRACK ") + number + (track.audio ? " AUDIO\n" : " MODE1/2352\n");
    std::string flags;
    if (track.control & kControlCopyPermitted) flags += " DCP";
    // The four-channel and pre-emphasis bits describe audio, so for a data track they are left out
    // and DCP is the one flag that can appear.
    if (track.audio && (track.control & kControlFourChannels)) flags += " 4CH";
    if (track.audio && (track.control & kControlPreEmphasis)) flags += " PRE";
    if (!flags.empty()) sheet += "    FLAGS" + flags + "\n";
    const auto isrcText = track.cdText.find(kCdTextCode);
    if (!track.isrc.empty()) {
      if (!IsIsrc(track.isrc)) {
        error = name + "'s ISRC \"" + Printable(track.isrc) + "\" is not of the ISRC form";
        return false;
      }
      sheet += "    ISRC " + track.isrc + "\n";
    }
    // A CD-Text code must equal the ISRC, even an empty one; without a code the ISRC must be
    // empty. The single ISRC line is read back into both places, so any other pairing would change
    // on the way.
    if (isrcText != track.cdText.end() ? isrcText->second != track.isrc : !track.isrc.empty()) {
      error = name + "'s CD-Text ISRC differs from its ISRC; a sheet gives the two as one";
      return false;
    }
    if (!WriteTexts(track.cdText, "    ", name, sheet, error)) return false;
    // The first track's pregap counts from LBA 0 whatever its pregapStart says, so all that
    // precedes its INDEX 01 is accounted for.
    const uint32_t pregapStart = t == 0 ? 0 : track.pregapStart;
    const uint32_t silence = GapSectors(pregapStart, track.start, Extent::Gap::Pregap);
    // What precedes INDEX 01 falls into silence (PREGAP), a session gap (no line of its own) and
    // the stored rest (INDEX 00). A pregap of 150 silent sectors gives PREGAP 00:02:00 and no
    // INDEX 00; 150 stored ones give only an INDEX 00.
    const uint32_t stored = track.start - pregapStart - silence -
                            GapSectors(pregapStart, track.start, Extent::Gap::SessionPregap);
    std::string time;
    if (silence > 0) {
      if (!Msf(silence, name + "'s pregap", time, error)) return false;
      sheet += "    PREGAP " + time + "\n";
    }
    if (stored > 0) {
      // The stored part is taken to run right up to INDEX 01, after any gap, hence the count back
      // from track.start.
      if (!fileTime(track.start - stored, name + "'s INDEX 00", time)) return false;
      sheet += "    INDEX 00 " + time + "\n";
    }
    if (!fileTime(track.start, name + "'s INDEX 01", time)) return false;
    sheet += "    INDEX 01 " + time + "\n";
    for (size_t i = 0; i < track.indexes.size(); ++i) {
      char index[8];
      // The list begins after INDEX 01, so its element 0 is INDEX 02.
      std::snprintf(index, sizeof index, "%02zu", i + 2);
      if (!fileTime(track.indexes[i], name + "'s INDEX " + index, time)) return false;
      sheet += std::string("    INDEX ") + index + " " + time + "\n";
    }
    // A track ends where the next one's pregap begins, and the last one at the lead-out.
    const uint32_t end = t + 1 < tracks_.size() ? tracks_[t + 1].pregapStart : leadOut_;
    const uint32_t postgap = GapSectors(track.start, end, Extent::Gap::Postgap);
    if (postgap > 0) {
      if (!Msf(postgap, name + "'s postgap", time, error)) return false;
      sheet += "    POSTGAP " + time + "\n";
    }
  }

  std::ofstream bin(Utf8Path(binPath), std::ios::binary | std::ios::trunc);
  if (!bin) {
    error = Printable(binPath) + ": cannot write";
    return false;
  }
  // The gaps are not stored in the file; everything else is.
  std::vector<uint8_t> chunk(kSimSectorBytes * 64);
  for (const Extent& extent : extents_) {
    if (extent.gap != Extent::Gap::None) continue;
    for (uint32_t done = 0; done < extent.sectors;) {
      // Working in pieces keeps the buffer small however long the extent is: 150 sectors go as 64,
      // 64 and 22.
      const uint32_t n = std::min<uint32_t>(64, extent.sectors - done);
      // Reading goes by disc address, gaps counted, while the file just grows by what is written.
      // That difference is what fileTime subtracts, so the extents skipped here and the gaps it
      // counts must stay the same.
      if (!ReadBytes(int64_t{extent.firstLba + done} * kSimSectorBytes, chunk.data(),
                     n * kSimSectorBytes)) {
        error = Printable(binPath) + ": the disc's sectors from " +
                std::to_string(extent.firstLba + done) + " on cannot be read";
        return false;
      }
      bin.write(reinterpret_cast<const char*>(chunk.data()), n * kSimSectorBytes);
      done += n;
    }
  }
  // A failed write leaves the stream in a failed state, so this one check also covers all the
  // writes in the loop.
  if (!bin.flush()) {
    error = Printable(binPath) + ": write failed";
    return false;
  }
  if (!cdTextFile_.empty()) {
    std::ofstream cdt(cdtPath, std::ios::binary | std::ios::trunc);
    cdt.write(reinterpret_cast<const char*>(cdTextFile_.data()),
              static_cast<std::streamsize>(cdTextFile_.size()));
    // A failed open shows up here too, as the stream then stays in a failed state through the
    // write.
    if (!cdt.flush()) {
      error = Printable(PathText(cdtPath)) + ": write failed";
      return false;
    }
  }
  // Opened only after the files it names have been flushed, so a failure in either of them leaves
  // an existing sheet at cuePath untouched.
  std::ofstream cue(Utf8Path(cuePath), std::ios::trunc);
  if (!cue) {
    error = Printable(cuePath) + ": cannot write";
    return false;
  }
  cue << sheet;
  if (!cue.flush()) {
    error = Printable(cuePath) + ": write failed";
    return false;
  }
  return true;
}

}  // namespace cdareader::sim
