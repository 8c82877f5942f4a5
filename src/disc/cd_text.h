// CD-Text as READ TOC/PMA/ATIP format 5 returns it: a 4-byte header (a big-endian data length
// that counts the bytes after itself, then 2 reserved bytes) followed by the 18-byte packs of
// the lead-in. A pack holds its type, a track number, a sequence number, a block and
// character-position byte, 12 bytes of text and a CRC. The texts of one type run through the
// packs of that type in track order (the disc first, as track 0), each ended by a NUL (two in
// double-byte packs). Up to eight blocks carry the same fields in different languages; the
// three size-information packs (type 0x8F) of each block give its character code, its tracks
// and its pack counts.
//
// CdText::Decode drops every pack whose CRC fails, joins texts over the packs that remain, and
// tells a text that was lost with a damaged pack apart from one the disc does not have: what it
// returns as found is what the disc holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cdareader {

// Pack types.
constexpr uint8_t kCdTextTitle = 0x80;
constexpr uint8_t kCdTextPerformer = 0x81;
constexpr uint8_t kCdTextSongwriter = 0x82;
constexpr uint8_t kCdTextComposer = 0x83;
constexpr uint8_t kCdTextArranger = 0x84;
constexpr uint8_t kCdTextMessage = 0x85;
constexpr uint8_t kCdTextDiscId = 0x86;   // the disc only
constexpr uint8_t kCdTextGenre = 0x87;    // the disc only: a 2-byte genre code, then text
constexpr uint8_t kCdTextUpcIsrc = 0x8E;  // UPC/EAN for the disc, ISRC for each track
constexpr uint8_t kCdTextSizeInfo = 0x8F;
constexpr uint8_t kCdTextFirstType = 0x80;
constexpr int kCdTextTypes = 16;  // 0x80-0x8F

constexpr size_t kCdTextPackBytes = 18;
constexpr size_t kCdTextTextBytes = 12;  // bytes 4-15 of a pack
constexpr size_t kCdTextTextOffset = 4;
constexpr size_t kCdTextCrcOffset = 16;   // big-endian, bytes 16-17
constexpr size_t kCdTextHeaderBytes = 4;  // of the READ TOC reply
constexpr int kCdTextBlocks = 8;
constexpr int kCdTextMaxTrack = 99;
constexpr uint8_t kCdTextTab = 0x09;  // a text of one TAB (two when double-byte): as before
constexpr uint8_t kCdTextMaxCharacterPosition = 15;  // "15 or more"

// Byte 3 of a pack.
constexpr uint8_t kCdTextDoubleByteBit = 0x80;
constexpr int kCdTextBlockShift = 4;  // bits 4-6
constexpr uint8_t kCdTextCharacterPositionMask = 0x0F;
// Byte 1 of a pack: set for packs of an extension, which this decoder does not read.
constexpr uint8_t kCdTextExtensionBit = 0x80;

// Character codes of a block (the first byte of its size information).
constexpr uint8_t kCdTextIso8859_1 = 0x00;
constexpr uint8_t kCdTextAscii = 0x01;  // 7-bit
constexpr uint8_t kCdTextMsJis = 0x80;  // Shift-JIS, double-byte
constexpr uint8_t kCdTextKorean = 0x81;
constexpr uint8_t kCdTextMandarin = 0x82;

// Language codes of the blocks, two of them.
constexpr uint8_t kCdTextEnglish = 0x09;
constexpr uint8_t kCdTextJapanese = 0x69;

// The 36 bytes of a block's size information (the text bytes of its three 0x8F packs, whose
// track-number byte is 0, 1 and 2).
constexpr size_t kSizeInfoBytes = 36;
constexpr int kSizeInfoPacks = 3;
constexpr size_t kSizeInfoCharacterCode = 0;
constexpr size_t kSizeInfoFirstTrack = 1;
constexpr size_t kSizeInfoLastTrack = 2;
constexpr size_t kSizeInfoCopyright = 3;
constexpr size_t kSizeInfoPackCounts = 4;     // 16 bytes: packs of types 0x80-0x8F
constexpr size_t kSizeInfoLastSequence = 20;  // 8 bytes: last sequence number of each block
constexpr size_t kSizeInfoLanguages = 28;     // 8 bytes: language code of each block

// The CRC a pack carries in bytes 16-17: CRC-16 of bytes 0-15 with the polynomial
// x^16 + x^12 + x^5 + 1, starting from 0, inverted.
uint16_t CdTextPackCrc(const uint8_t* pack);
inline bool CdTextPackCrcGood(const uint8_t* pack) {
  return (uint16_t{pack[kCdTextCrcOffset]} << 8 | pack[kCdTextCrcOffset + 1]) ==
         CdTextPackCrc(pack);
}

// A block's size information as far as its packs were read. Fields of an unread pack are 0.
struct CdTextSizeInfo {
  std::array<uint8_t, kSizeInfoBytes> bytes{};
  uint8_t packsRead = 0;  // bit n: the pack with track-number byte n was read

  bool Has(size_t offset) const { return packsRead >> (offset / kCdTextTextBytes) & 1; }
  std::optional<uint8_t> Byte(size_t offset) const {
    if (offset >= kSizeInfoBytes || !Has(offset)) return std::nullopt;
    return bytes[offset];
  }
  std::optional<uint8_t> CharacterCode() const { return Byte(kSizeInfoCharacterCode); }
  std::optional<uint8_t> FirstTrack() const { return Byte(kSizeInfoFirstTrack); }
  std::optional<uint8_t> LastTrack() const { return Byte(kSizeInfoLastTrack); }
  std::optional<uint8_t> CopyrightFlags() const { return Byte(kSizeInfoCopyright); }
  std::optional<uint8_t> PackCount(uint8_t type) const {
    return Byte(kSizeInfoPackCounts + (type - kCdTextFirstType));
  }
  std::optional<uint8_t> LastSequence(int block) const {
    return Byte(kSizeInfoLastSequence + static_cast<size_t>(block));
  }
  std::optional<uint8_t> Language(int block) const {
    return Byte(kSizeInfoLanguages + static_cast<size_t>(block));
  }
};

struct CdTextBlockInfo {
  bool present = false;     // packs of this block were read, or a size information names it
  CdTextSizeInfo sizeInfo;  // the block's own three packs
  std::optional<uint8_t> characterCode;  // from its own size information
  std::optional<uint8_t> language;       // from any block's size information
};

enum class CdTextStatus {
  kFound,        // the text is given (it may be empty: the disc holds an empty text)
  kAbsent,       // the disc has no such text
  kLost,         // packs that held or may have held it were damaged or missing, or the block's
                 // character code was lost and the text is not plain ASCII
  kUnsupported,  // in a character code not converted here (Korean, Mandarin, any other);
                 // Raw gives its bytes
};

class CdText {
 public:
  // Decodes a READ TOC format 5 reply, header and packs. Never fails: a short or damaged
  // reply gives what its whole, undamaged packs hold.
  static CdText Decode(const uint8_t* reply, size_t size);
  // The same for packs without the reply header (the body of a .cdt file).
  static CdText DecodePacks(const uint8_t* packs, size_t size);

  // The UTF-8 text of pack type 0x80-0x87 or 0x8E for a track (0: the disc) in a block. For
  // the genre, the text after its code. ISO 8859-1 and Shift-JIS are converted; in an ASCII
  // block a byte above 0x7F, and in Shift-JIS a code without a character, become U+FFFD. In
  // a block of any other character code (Korean, Mandarin) a text of plain ASCII is given as
  // it stands and any other is kUnsupported, its bytes left to Raw.
  CdTextStatus Text(int block, int track, uint8_t type, std::string& text) const;
  // The same, null unless found.
  const std::string* Find(int block, int track, uint8_t type) const;
  // The bytes the disc holds for that text, in the block's character code, the tab shorthand
  // resolved and the terminator left out (for the genre, its code first). Null when none.
  const std::string* Raw(int block, int track, uint8_t type) const;
  // The genre code of a block (the first two bytes of its 0x87 text).
  std::optional<uint16_t> GenreCode(int block = 0) const;

  const CdTextBlockInfo& Block(int block) const { return blocks_[ClampBlock(block)]; }
  // The blocks present, in order.
  std::vector<int> Blocks() const;
  // The disc's first and last track, from any block's size information.
  std::optional<uint8_t> firstTrack() const { return firstTrack_; }
  std::optional<uint8_t> lastTrack() const { return lastTrack_; }

  uint32_t packCount() const { return packCount_; }        // whole packs in the reply
  uint32_t droppedPacks() const { return droppedPacks_; }  // of them, those whose CRC failed
  bool truncated() const { return truncated_; }  // the reply held less than its header said
  bool empty() const { return packCount_ == droppedPacks_; }  // no pack was read

 private:
  struct Entry {
    std::string raw;
    std::string text;
    CdTextStatus status = CdTextStatus::kFound;
  };
  // How the packs of one type of one block came through.
  enum class StreamEnd : uint8_t { kAbsent, kComplete, kIncomplete };

  static int ClampBlock(int block) { return block < 0 || block >= kCdTextBlocks ? 0 : block; }
  static uint32_t Key(int block, int track, uint8_t type) {
    return static_cast<uint32_t>(block) << 16 | static_cast<uint32_t>(type) << 8 |
           static_cast<uint32_t>(track);
  }
  const Entry* Lookup(int block, int track, uint8_t type) const;

  friend class CdTextDecoder;

  std::map<uint32_t, Entry> entries_;
  std::array<CdTextBlockInfo, kCdTextBlocks> blocks_{};
  std::array<StreamEnd, kCdTextBlocks * kCdTextTypes> streams_{};
  std::optional<uint8_t> firstTrack_;
  std::optional<uint8_t> lastTrack_;
  uint32_t packCount_ = 0;
  uint32_t droppedPacks_ = 0;
  bool truncated_ = false;
};

}  // namespace cdareader
