// Building CD-Text packs as mastering tools write them.
#include "sim/cd_text_packs.h"

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "base/bytes.h"
#include "disc/shift_jis.h"

namespace cdareader::sim {

namespace {

constexpr size_t kMaxPacks = 256;  // sequence numbers 0-255 in each block

// Full-width katakana and punctuation for the half-width forms U+FF61-U+FF9F, as NFKC has
// them (the two sound marks as their spacing forms).
constexpr char16_t kFullWidthKatakana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
// One entry for each of the 63 half-width forms, so that Append can index the table with c -
// 0xFF61. A missing entry would shift the ones after it and let the last index run off the end.
static_assert(sizeof kFullWidthKatakana / sizeof kFullWidthKatakana[0] == 0xFF9F - 0xFF61 + 1);

// Double-byte Shift-JIS codes of Unicode characters, from the decoding table: the lowest code
// of each character, which is the one code page 932 encodes it as.
class ShiftJisEncoder {
 public:
  ShiftJisEncoder() {
    for (int lead = 0x81; lead <= 0xFC; ++lead)
      for (int trail = kShiftJisFirstTrail; trail <= kShiftJisLastTrail; ++trail) {
        const char32_t c = ShiftJisPair(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
        if (c != 0) codes_.emplace_back(c, static_cast<uint16_t>(lead << 8 | trail));
      }
    // Several codes may decode to one character. The loops added them lowest first, and a stable
    // sort keeps them so among equals; a plain sort could put a higher code in front, which Append
    // would then write.
    std::stable_sort(codes_.begin(), codes_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // Appends the double-byte code of c; false when Shift-JIS has none. The packs of an MS-JIS
  // block hold double-byte characters only, as readers that take them two bytes at a time
  // need: ASCII and half-width katakana are written as their full-width forms.
  bool Append(char32_t c, std::string& out) const {
    // Works out the full-width form before the search: 'A' (0x41) becomes 0x41 - 0x21 + 0xFF01 =
    // U+FF21, and half-width U+FF71 takes entry 16 of the table, U+30A2. The space is a case of
    // its own because U+3000 lies outside the run that starts at U+FF01.
    if (c == 0x20) {
      c = 0x3000;  // ideographic space
    } else if (c > 0x20 && c < 0x7F) {
      c = c - 0x21 + 0xFF01;
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      c = kFullWidthKatakana[c - 0xFF61];
    }
    // lower_bound stops at the first entry of c, which is its lowest code. When c has none, out
    // stays as it was, so BuildBlock can also call this as a mere test.
    auto it = std::lower_bound(codes_.begin(), codes_.end(), c,
                               [](const auto& entry, char32_t v) { return entry.first < v; });
    if (it == codes_.end() || it->first != c) return false;
    out += static_cast<char>(it->second >> 8);
    out += static_cast<char>(it->second & 0xFF);
    return true;
  }

 private:
  std::vector<std::pair<char32_t, uint16_t>> codes_;
};

// Strict UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    int extra = 0;
    char32_t c = 0;
    // The lead byte gives the number of bytes to follow and the top bits of the character. 0xC0
    // and 0xC1 are left out because they could begin only overlong forms, and 0xF5 and up because
    // they lie past U+10FFFF.
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07;
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    // Overlong two-byte forms fell at the lead byte; longer ones show only in the value. E0 80 AF,
    // for one, yields 0x2F, below the 0x800 where three-byte characters begin.
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
      return false;
    out += c;
    i += 1 + static_cast<size_t>(extra);
  }
  return true;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string Hex(uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = digits - 1; i >= 0; --i) s += kDigits[v >> (4 * i) & 0xF];
  return s;
}

// "block 0, disc title", "block 1, track 3 ISRC".
std::string FieldName(size_t block, int track, uint8_t type) {
  static const char* const kNames[] = {"title",    "performer", "songwriter",          "composer",
                                       "arranger", "message",   "disc identification", "genre"};
  std::string name = "block " + std::to_string(block) + ", ";
  name += track == 0 ? "disc " : "track " + std::to_string(track) + " ";
  if (type == kCdTextUpcIsrc)
    name += track == 0 ? "UPC/EAN" : "ISRC";
  else if (type >= kCdTextTitle && type <= kCdTextGenre)
    name += kNames[type - kCdTextTitle];
  else
    name.append("pack type 0x").append(Hex(type, 2));
  return name;
}

bool IsValidIsrc(const std::string& s) {
  if (s.size() != 12) return false;
  for (size_t i = 0; i < 12; ++i) {
    const char c = s[i];
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'Z';
    if (i < 2 ? !upper : i < 5 ? !(digit || upper) : !digit) return false;
  }
  return true;
}

bool IsDigits(const std::string& s, size_t count) {
  return s.size() == count &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A byte of a type's run of texts, and where it stands: the track whose text it belongs to
// and how many characters of that text began before it.
struct StreamByte {
  uint8_t value = 0;
  uint8_t track = 0;
  uint32_t charactersBefore = 0;
};

// The packs of one block before sequence numbers and CRCs are set.
struct BlockPacks {
  uint8_t characterCode = kCdTextIso8859_1;
  uint8_t language = kCdTextEnglish;
  uint8_t copyrightFlags = 0;
  // Packs of each type, indexed by type - kCdTextFirstType. A count could wrap past 255, but
  // BuildCdTextPacks refuses a block with more than 256 packs before it writes the counts out.
  std::array<uint8_t, kCdTextTypes> counts{};
  std::vector<std::array<uint8_t, kCdTextPackBytes>> packs;
};

// A text in the block's character code, one character at a time (a double-byte character
// as its two bytes).
using EncodedText = std::vector<std::string>;

// Appends the run of texts of one type to a block's packs, 12 bytes a pack.
void AppendStream(BlockPacks& block, size_t blockIndex, uint8_t type, bool doubleByte,
                  const std::vector<std::pair<int, EncodedText>>& texts) {
  // Lays the texts end to end, each with its terminator, then cuts the run every 12 bytes without
  // regard to where texts end. The header of a pack describes its first byte. Disc title "Hello"
  // and track 1 "Breathe" give 6 + 8 bytes: the first pack is track 0, position 0; the second
  // begins with the last "e", so it is track 1, position 6.
  std::vector<StreamByte> stream;
  for (const auto& [track, characters] : texts) {
    uint32_t before = 0;
    for (const std::string& character : characters) {
      for (size_t i = 0; i < character.size(); ++i)
        stream.push_back({static_cast<uint8_t>(character[i]), static_cast<uint8_t>(track),
                          before + (i > 0 ? 1u : 0u)});
      ++before;
    }
    // The terminator, one zero for each byte of a character. An empty text still gets it, so a
    // track without text keeps its place in the run and the texts after it stay with their own
    // tracks.
    for (int i = 0; i < (doubleByte ? 2 : 1); ++i)
      stream.push_back({0, static_cast<uint8_t>(track), before});
  }
  for (size_t at = 0; at < stream.size(); at += kCdTextTextBytes) {
    std::array<uint8_t, kCdTextPackBytes> pack{};
    pack[0] = type;
    pack[1] = stream[at].track;
    // Capped, so that the position in a long text cannot run into the block number's bits above it
    // in the same byte.
    const uint32_t position =
        std::min<uint32_t>(stream[at].charactersBefore, kCdTextMaxCharacterPosition);
    pack[3] = static_cast<uint8_t>((doubleByte ? kCdTextDoubleByteBit : 0) |
                                   blockIndex << kCdTextBlockShift | position);
    for (size_t i = 0; i < kCdTextTextBytes && at + i < stream.size(); ++i)
      pack[kCdTextTextOffset + i] = stream[at + i].value;
    block.packs.push_back(pack);
    ++block.counts[type - kCdTextFirstType];
  }
}

// Validates and encodes one block's texts and lays out its text packs.
bool BuildBlock(const CdTextSpec& spec, size_t index, const ShiftJisEncoder& shiftJis,
                BlockPacks& out, std::string& error, std::vector<std::string>* notes) {
  const CdTextBlockSpec& block = spec.blocks[index];
  std::map<uint8_t, std::map<int, std::u32string>> decoded;
  for (const auto& [type, tracks] : block.texts) {
    const bool known = (type >= kCdTextTitle && type <= kCdTextDiscId) || type == kCdTextUpcIsrc;
    for (const auto& [track, text] : tracks) {
      const std::string field = FieldName(index, track, type);
      if (!known) {
        error = "CD-Text " + field + ": not a text type (0x80-0x86, 0x8E)";
        return false;
      }
      if (track != 0 && (track < spec.firstTrack || track > spec.lastTrack)) {
        error = "CD-Text " + field + ": the disc has tracks " + std::to_string(spec.firstTrack) +
                "-" + std::to_string(spec.lastTrack);
        return false;
      }
      if (type == kCdTextDiscId && track != 0) {
        error = "CD-Text " + field + ": the disc identification belongs to the disc only";
        return false;
      }
      std::u32string& chars = decoded[type][track];
      if (!DecodeUtf8(text, chars)) {
        error = "CD-Text " + field + ": not valid UTF-8";
        return false;
      }
      for (char32_t c : chars)
        if (IsControl(c)) {
          error = "CD-Text " + field + ": control character U+" + Hex(c, 4);
          return false;
        }
      const bool ascii =
          std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x7F; });
      if ((type == kCdTextDiscId || type == kCdTextUpcIsrc) && !ascii) {
        error = "CD-Text " + field + ": only printable ASCII";
        return false;
      }
      // An empty code is let through and means none for that track. The text is ASCII by now, so
      // its bytes and characters match one to one.
      if (type == kCdTextUpcIsrc && !text.empty() &&
          (track == 0 ? !IsDigits(text, 13) : !IsValidIsrc(text))) {
        error = "CD-Text " + field + ": \"" + text + "\" is not " +
                (track == 0 ? "13 digits" : "an ISRC (CCXXXYYNNNNN)");
        return false;
      }
    }
  }
  std::u32string genre;
  if (!DecodeUtf8(block.genreText, genre) ||
      !std::all_of(genre.begin(), genre.end(), [](char32_t c) { return c >= 0x20 && c < 0x7F; })) {
    error = "CD-Text " + FieldName(index, 0, kCdTextGenre) + ": only printable ASCII";
    return false;
  }
  // The code leads the genre's stream, and without one the genre is skipped further down, which
  // would lose the text silently. A code without a text is accepted.
  if (!block.genreText.empty() && !block.genreCode) {
    error = "CD-Text " + FieldName(index, 0, kCdTextGenre) + ": a genre text needs a genre code";
    return false;
  }

  // The character code: ISO 8859-1 when every character fits, else MS-JIS when every one
  // fits that, else ISO 8859-1 with '?' for what it cannot hold, each such text noted.
  bool latin1 = true;
  for (uint8_t type = kCdTextTitle; type <= kCdTextMessage; ++type)
    for (const auto& [track, chars] : decoded[type])
      for (char32_t c : chars) latin1 = latin1 && c <= 0xFF;
  // Append serves as a test here and its output is thrown away. One character without a
  // double-byte code rules MS-JIS out for the whole block, as the size information has a single
  // character code for it.
  bool msJis = !latin1;
  for (uint8_t type = kCdTextTitle; msJis && type <= kCdTextMessage; ++type)
    for (const auto& [track, chars] : decoded[type])
      for (char32_t c : chars) {
        std::string unused;
        msJis = msJis && shiftJis.Append(c, unused);
      }
  if (!latin1 && !msJis && notes != nullptr) {
    for (uint8_t type = kCdTextTitle; type <= kCdTextMessage; ++type)
      for (const auto& [track, chars] : decoded[type]) {
        const auto replaced =
            std::count_if(chars.begin(), chars.end(), [](char32_t c) { return c > 0xFF; });
        if (replaced == 0) continue;
        notes->push_back(
            "CD-Text " + FieldName(index, track, type) + ": \"" + block.texts.at(type).at(track) +
            "\" cannot be written in ISO 8859-1 or MS-JIS; " + std::to_string(replaced) +
            (replaced == 1 ? " character" : " characters") + " replaced with ?");
      }
  }
  out.characterCode = msJis ? kCdTextMsJis : kCdTextIso8859_1;
  out.language = block.language.value_or(msJis ? kCdTextJapanese : kCdTextEnglish);
  out.copyrightFlags = block.copyrightFlags;

  // Gives one element for each character, since AppendStream counts elements for the character
  // position. Append's result needs no look: MS-JIS was chosen after each character of the block's
  // texts had passed it.
  auto encode = [&](const std::u32string& chars, bool shiftJisText) {
    EncodedText characters;
    for (char32_t c : chars) {
      std::string bytes;
      if (shiftJisText)
        shiftJis.Append(c, bytes);
      else
        bytes += c <= 0xFF ? static_cast<char>(c) : '?';
      characters.push_back(bytes);
    }
    return characters;
  };
  // The order of this loop is the order of the packs in the block, rising by type. The types
  // skipped between the genre and the UPC/ISRC hold no texts; BuildCdTextPacks adds the size
  // information last.
  for (uint8_t type = kCdTextTitle; type <= kCdTextUpcIsrc; ++type) {
    if (type > kCdTextGenre && type < kCdTextUpcIsrc) continue;
    std::vector<std::pair<int, EncodedText>> texts;
    if (type == kCdTextGenre) {
      if (!block.genreCode) continue;
      EncodedText characters = encode(genre, false);
      // The genre code goes in front of its text, high byte first, as two characters of one byte
      // each, so both count in the character position. Code 0x0102 gives 01 02. This run is
      // single-byte even in an MS-JIS block.
      characters.insert(characters.begin(),
                        {std::string(1, static_cast<char>(*block.genreCode >> 8)),
                         std::string(1, static_cast<char>(*block.genreCode & 0xFF))});
      texts.emplace_back(0, characters);
      AppendStream(out, index, type, false, texts);
      continue;
    }
    auto it = decoded.find(type);
    if (it == decoded.end()) continue;
    const std::map<int, std::u32string>& byTrack = it->second;
    // A type without any text gets no packs. That includes text types that were not given: the
    // loops over decoded[type] above have left empty maps for them, for which all_of is true.
    if (std::all_of(byTrack.begin(), byTrack.end(), [](const auto& e) { return e.second.empty(); }))
      continue;
    const bool isText = type <= kCdTextMessage;
    const bool doubleByte = isText && out.characterCode == kCdTextMsJis;
    // Once a type has one text, the disc and every track get an entry, empty where nothing was
    // given, so that the run has no gaps. The disc identification has the disc's entry alone.
    std::vector<int> tracks{0};
    if (type != kCdTextDiscId)
      for (int t = spec.firstTrack; t <= spec.lastTrack; ++t) tracks.push_back(t);
    const std::u32string none;
    // The text of the entry before, itself and not its TAB, so three equal titles give the text,
    // TAB, TAB. An empty text in between breaks the chain, and the next one is written in full.
    // The first track is not compared, since the entry before it is the disc's. A TAB cannot be
    // mistaken for input, as control characters were refused.
    const std::u32string* previous = nullptr;
    for (int track : tracks) {
      auto found = byTrack.find(track);
      const std::u32string& chars = found == byTrack.end() ? none : found->second;
      // A track's text equal to the previous track's is written as a TAB (two when
      // double-byte), as mastering tools do.
      if (isText && track > spec.firstTrack && !chars.empty() && previous != nullptr &&
          chars == *previous)
        texts.emplace_back(track, EncodedText{std::string(doubleByte ? 2 : 1, '\t')});
      else
        texts.emplace_back(track, encode(chars, doubleByte));
      previous = &chars;
    }
    AppendStream(out, index, type, doubleByte, texts);
  }
  return true;
}

}  // namespace

bool BuildCdTextPacks(const CdTextSpec& spec, CdTextPacks& packs, std::string& error,
                      std::vector<std::string>* notes) {
  // Cleared before the checks and filled in the last loop, after the last of them, so a failed
  // call leaves no packs.
  packs.bytes.clear();
  if (spec.blocks.empty()) return true;
  if (spec.blocks.size() > static_cast<size_t>(kCdTextBlocks)) {
    error = "CD-Text: " + std::to_string(spec.blocks.size()) + " blocks, at most 8";
    return false;
  }
  if (spec.firstTrack < 1 || spec.firstTrack > spec.lastTrack || spec.lastTrack > kCdTextMaxTrack) {
    error = "CD-Text: tracks " + std::to_string(spec.firstTrack) + "-" +
            std::to_string(spec.lastTrack) + " are not a range within 1-99";
    return false;
  }
  const ShiftJisEncoder shiftJis;
  std::vector<BlockPacks> blocks(spec.blocks.size());
  std::array<uint8_t, kCdTextBlocks> lastSequence{};
  std::array<uint8_t, kCdTextBlocks> languages{};
  size_t empty = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (!BuildBlock(spec, b, shiftJis, blocks[b], error, notes)) return false;
    if (blocks[b].packs.empty()) ++empty;
  }
  if (empty == blocks.size()) return true;  // no text at all: a disc without CD-Text
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (blocks[b].packs.empty()) {
      error = std::string("CD-Text block ") + std::to_string(b) + ": no text";
      return false;
    }
    // The size-information packs count themselves, in their type's count as in the total. A full
    // block of 256 packs has 255 as its last sequence number, which just fits the byte.
    blocks[b].counts[kCdTextSizeInfo - kCdTextFirstType] = kSizeInfoPacks;
    const size_t count = blocks[b].packs.size() + kSizeInfoPacks;
    if (count > kMaxPacks) {
      error = std::string("CD-Text block ") + std::to_string(b) + ": " + std::to_string(count) +
              " packs, more than the " + std::to_string(kMaxPacks) + " a block holds";
      return false;
    }
    lastSequence[b] = static_cast<uint8_t>(count - 1);
    languages[b] = blocks[b].language;
  }
  // Each block numbers its packs from 0, as readers of multi-language discs expect.
  for (size_t b = 0; b < blocks.size(); ++b) {
    // This loop has to wait for the one above: each block's size information lists the last
    // sequence number and language of every block. Entries of blocks the disc lacks stay 0.
    size_t sequence = 0;
    BlockPacks& block = blocks[b];
    std::array<uint8_t, kSizeInfoBytes> info{};
    info[kSizeInfoCharacterCode] = block.characterCode;
    info[kSizeInfoFirstTrack] = spec.firstTrack;
    info[kSizeInfoLastTrack] = spec.lastTrack;
    info[kSizeInfoCopyright] = block.copyrightFlags;
    for (int t = 0; t < kCdTextTypes; ++t) info[kSizeInfoPackCounts + t] = block.counts[t];
    for (int k = 0; k < kCdTextBlocks; ++k) {
      info[kSizeInfoLastSequence + k] = lastSequence[k];
      info[kSizeInfoLanguages + k] = languages[k];
    }
    for (int part = 0; part < kSizeInfoPacks; ++part) {
      std::array<uint8_t, kCdTextPackBytes> pack{};
      pack[0] = kCdTextSizeInfo;
      pack[1] = static_cast<uint8_t>(part);
      pack[3] = static_cast<uint8_t>(b << kCdTextBlockShift);
      std::copy_n(info.begin() + part * kCdTextTextBytes, kCdTextTextBytes,
                  pack.begin() + kCdTextTextOffset);
      block.packs.push_back(pack);
    }
    for (auto& pack : block.packs) {
      // The sequence number must be in place before the CRC, which is taken over it too.
      pack[2] = static_cast<uint8_t>(sequence++);
      PutBe16(pack.data(), kCdTextCrcOffset, CdTextPackCrc(pack.data()));
      packs.bytes.insert(packs.bytes.end(), pack.begin(), pack.end());
    }
  }
  return true;
}

std::vector<uint8_t> CdTextReply(const CdTextPacks& packs) {
  std::vector<uint8_t> reply(kCdTextHeaderBytes + packs.bytes.size());
  // The length leaves out its own two bytes but takes in the two reserved ones: 4 packs are 72
  // bytes, so the length is 74. Eight full blocks come to 8 * 256 * 18 = 36864 bytes, within 16
  // bits.
  PutBe16(reply.data(), 0, static_cast<uint16_t>(packs.bytes.size() + 2));
  std::copy(packs.bytes.begin(), packs.bytes.end(), reply.begin() + kCdTextHeaderBytes);
  return reply;
}

std::vector<size_t> DamageCdTextPacks(CdTextPacks& packs, double share, uint64_t seed) {
  // The same seed over the same packs picks the same ones again. Three numbers are drawn for each
  // pack, whether it is damaged or not, so a larger share keeps the damage of a smaller one and
  // adds to it.
  std::mt19937_64 random(seed);
  std::vector<size_t> damaged;
  for (size_t k = 0; k < packs.count(); ++k) {
    // The top 53 bits scaled to a value from 0 to just under 1, so share 0 damages no pack and
    // share 1 damages each.
    const double draw = static_cast<double>(random() >> 11) * 0x1.0p-53;
    const size_t at = static_cast<size_t>(random() % kCdTextPackBytes);
    // From 1 to 255, as flipping with 0 would leave the byte unchanged.
    const uint8_t flip = static_cast<uint8_t>(1 + random() % 255);
    if (draw >= share) continue;
    // One changed byte is a burst of at most 8 bits, which the CRC always catches.
    packs.bytes[k * kCdTextPackBytes + at] ^= flip;
    damaged.push_back(k);
  }
  return damaged;
}

}  // namespace cdareader::sim
