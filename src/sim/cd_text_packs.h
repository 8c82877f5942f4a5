// CD-Text as a disc's lead-in holds it, built for the simulated drive from per-disc and
// per-track texts: the packs of every block, with sequence numbers, character positions, the
// tab shorthand for a text equal to the previous track's, the UPC/EAN and ISRCs, and the
// three size-information packs of each block; and the READ TOC format 5 reply around them.
// Each block numbers its packs from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disc/cd_text.h"

namespace cdareader::sim {

// One language block.
struct CdTextBlockSpec {
  // UTF-8 texts by pack type (0x80-0x86, 0x8E) and track (0: the disc). Types 0x80-0x85 may
  // hold any character (those of neither ISO 8859-1 nor Shift-JIS become '?'); the disc
  // identification (0x86), the genre text, the UPC/EAN (13 digits) and the ISRCs
  // (CCXXXYYNNNNN) printable ASCII.
  std::map<uint8_t, std::map<int, std::string>> texts;
  std::optional<uint16_t> genreCode;  // with genreText, the 0x87 packs
  std::string genreText;
  // Default: English for an ISO 8859-1 block, Japanese for an MS-JIS one.
  std::optional<uint8_t> language;
  uint8_t copyrightFlags = 0;
};

struct CdTextSpec {
  uint8_t firstTrack = 1;
  uint8_t lastTrack = 1;
  std::vector<CdTextBlockSpec> blocks;  // block 0 first; at most 8
};

struct CdTextPacks {
  std::vector<uint8_t> bytes;  // 18 bytes a pack
  size_t count() const { return bytes.size() / kCdTextPackBytes; }
  const uint8_t* pack(size_t k) const { return bytes.data() + k * kCdTextPackBytes; }
};

// Builds the packs of every block: each block in ISO 8859-1 when all of its texts fit, else in
// MS-JIS when they fit that, else in ISO 8859-1 with '?' in place of each character it cannot
// hold, one note for each text so changed added to notes (when given). MS-JIS texts are
// double-byte throughout: their ASCII characters and half-width katakana become full-width
// forms. Returns false and sets error (naming the block, field and track) when a text is not
// valid UTF-8, holds a control character, is malformed (UPC, ISRC) or belongs to no track of
// the disc, or when a block's packs would not fit its 256 sequence numbers, or when one block
// has texts and another none. No text at all: no packs.
bool BuildCdTextPacks(const CdTextSpec& spec, CdTextPacks& packs, std::string& error,
                      std::vector<std::string>* notes = nullptr);

// The READ TOC format 5 reply: the data length (the packs and the 2 reserved bytes after the
// length field), 2 reserved bytes, the packs.
std::vector<uint8_t> CdTextReply(const CdTextPacks& packs);

// Damages about share (0-1) of the packs, seeded: one byte of each chosen pack is changed, so
// that its CRC fails. Returns the indexes of the damaged packs, in order.
std::vector<size_t> DamageCdTextPacks(CdTextPacks& packs, double share, uint64_t seed);

}  // namespace cdareader::sim
