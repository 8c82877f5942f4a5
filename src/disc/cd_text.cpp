// CD-Text decoding: packs checked, texts joined over packs, the tab shorthand resolved,
// character codes converted to UTF-8.
#include "disc/cd_text.h"

#include <bitset>
#include <set>
#include <utility>

#include "base/bytes.h"
#include "disc/shift_jis.h"

namespace cdareader {

namespace {

constexpr uint16_t kCrcPolynomial = 0x1021;  // x^16 + x^12 + x^5 + 1
constexpr int kNoTrack = -1;

struct Pack {
  uint8_t type = 0;
  uint8_t track = 0;
  uint8_t sequence = 0;
  uint8_t flags = 0;  // byte 3: double-byte bit, block, character position
  uint8_t text[kCdTextTextBytes] = {};

  int block() const { return flags >> kCdTextBlockShift & 7; }
  bool doubleByte() const { return (flags & kCdTextDoubleByteBit) != 0; }
  uint8_t characterPosition() const { return flags & kCdTextCharacterPositionMask; }
};

bool IsTextType(uint8_t type) {
  return (type >= kCdTextTitle && type <= kCdTextGenre) || type == kCdTextUpcIsrc;
}

bool IsDiscOnly(uint8_t type) { return type == kCdTextDiscId || type == kCdTextGenre; }

bool IsTab(const std::string& raw) { return raw == "\t" || raw == "\t\t"; }

bool IsPlainAscii(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<uint8_t>(c) > 0x7F) return false;
  return true;
}

}  // namespace

uint16_t CdTextPackCrc(const uint8_t* pack) {
  uint16_t crc = 0;
  for (size_t i = 0; i < kCdTextCrcOffset; ++i) {
    crc = static_cast<uint16_t>(crc ^ pack[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ kCrcPolynomial : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

// The work of one decode: the packs that passed their CRC, and for each block and type the
// state of its texts as the packs are read in order.
class CdTextDecoder {
 public:
  explicit CdTextDecoder(CdText& out) : out_(out) {}

  void Run(const ByteReader& reader, size_t offset, size_t bytes);

 private:
  // The texts of one type in one block, read pack by pack. A pack continues the previous one
  // of its stream only when its sequence number follows and its track number agrees; anything
  // else starts afresh from the pack's own track number and character position, and the text
  // in progress is lost.
  struct Stream {
    uint8_t type = 0;
    bool seen = false;
    bool joined = false;  // the next pack may continue the text in progress
    uint8_t lastSequence = 0;
    bool doubleByte = false;
    // Anchored: track is the track number of the text in progress. Not anchored (the first
    // track is not known yet): track counts the texts since the disc's.
    bool anchored = true;
    int track = 0;
    int previous = kNoTrack;  // the track of the text that ended last (anchored)
    bool skipping = false;    // the text in progress began in a pack that was lost
    bool pendingNul = false;  // a double-byte terminator's second NUL may come next
    int codeBytes = 0;        // genre code bytes still to take
    bool done = false;        // nothing more of this stream can be a text
    bool broken = false;      // some text of this stream was lost
    std::string text;
    // (texts since the disc's, bytes) of texts whose track is not known yet: of the packs
    // since the last restart, and of those before it.
    std::vector<std::pair<int, std::string>> unanchored;
    std::vector<std::pair<int, std::string>> orphans;
    std::bitset<256> sequences;
    std::map<int, std::string> strings;  // track -> bytes, the first copy read
  };

  void ReadSizeInfo();
  void Feed(Stream& s, const Pack& pack);
  bool Continues(Stream& s, const Pack& pack);
  bool Restart(Stream& s, const Pack& pack);
  void EndText(Stream& s);
  void Commit(Stream& s, int track, std::string bytes);
  void Anchor(Stream& s, int first);
  void Finish(int block, Stream& s);
  bool StreamIncomplete(int block, const Stream& s) const;
  void Convert(int block, uint8_t type, int track, const std::string& raw);

  CdText& out_;
  std::vector<Pack> packs_;
  std::array<Stream, kCdTextBlocks * kCdTextTypes> streams_{};
  std::set<int> anchors_;  // first track numbers the track numbers of packs imply
  std::optional<int> first_;
  std::optional<int> last_;
};

void CdTextDecoder::Run(const ByteReader& reader, size_t offset, size_t bytes) {
  const size_t count = bytes / kCdTextPackBytes;
  out_.packCount_ = static_cast<uint32_t>(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t at = offset + k * kCdTextPackBytes;
    uint8_t raw[kCdTextPackBytes];
    for (size_t i = 0; i < kCdTextPackBytes; ++i) raw[i] = reader.U8(at + i);
    if (!CdTextPackCrcGood(raw)) {
      ++out_.droppedPacks_;
      continue;
    }
    Pack pack;
    pack.type = raw[0];
    pack.track = raw[1];
    pack.sequence = raw[2];
    pack.flags = raw[3];
    for (size_t i = 0; i < kCdTextTextBytes; ++i) pack.text[i] = raw[kCdTextTextOffset + i];
    out_.blocks_[pack.block()].present = true;
    packs_.push_back(pack);
  }
  ReadSizeInfo();
  if (first_) anchors_.insert(*first_);

  for (const Pack& pack : packs_) {
    if (!IsTextType(pack.type) || (pack.track & kCdTextExtensionBit) != 0) continue;
    Stream& s = streams_[pack.block() * kCdTextTypes + (pack.type - kCdTextFirstType)];
    s.type = pack.type;
    Feed(s, pack);
  }
  // Texts numbered from the disc's text alone take the first track that the size
  // information or the packs' track numbers give, when they agree on one.
  if (!first_ && anchors_.size() == 1) first_ = *anchors_.begin();
  for (int block = 0; block < kCdTextBlocks; ++block)
    for (int t = 0; t < kCdTextTypes; ++t) {
      Stream& s = streams_[block * kCdTextTypes + t];
      s.type = static_cast<uint8_t>(kCdTextFirstType + t);
      Finish(block, s);
    }
}

// Collects each block's three size-information packs (the first copy of each) and what they
// say of all blocks: which exist and their languages, the disc's first and last track.
void CdTextDecoder::ReadSizeInfo() {
  for (const Pack& pack : packs_) {
    if (pack.type != kCdTextSizeInfo || pack.track >= kSizeInfoPacks) continue;
    CdTextSizeInfo& info = out_.blocks_[pack.block()].sizeInfo;
    if (info.packsRead >> pack.track & 1) continue;
    info.packsRead = static_cast<uint8_t>(info.packsRead | 1u << pack.track);
    for (size_t i = 0; i < kCdTextTextBytes; ++i)
      info.bytes[pack.track * kCdTextTextBytes + i] = pack.text[i];
  }
  for (int block = 0; block < kCdTextBlocks; ++block) {
    CdTextBlockInfo& b = out_.blocks_[block];
    b.characterCode = b.sizeInfo.CharacterCode();
    for (const CdTextBlockInfo& other : out_.blocks_) {
      const CdTextSizeInfo& info = other.sizeInfo;
      if (!b.language && info.Language(block)) b.language = info.Language(block);
      if (block > 0 && info.LastSequence(block).value_or(0) != 0) b.present = true;
    }
    if (!out_.firstTrack_ && b.sizeInfo.FirstTrack() && b.sizeInfo.LastTrack()) {
      const uint8_t first = *b.sizeInfo.FirstTrack();
      const uint8_t last = *b.sizeInfo.LastTrack();
      if (first >= 1 && first <= last && last <= kCdTextMaxTrack) {
        out_.firstTrack_ = first;
        out_.lastTrack_ = last;
      }
    }
  }
  if (out_.firstTrack_) {
    first_ = *out_.firstTrack_;
    last_ = *out_.lastTrack_;
  }
}

// Reads one pack of a stream: joins it to the text in progress or starts afresh, then takes
// its 12 text bytes.
void CdTextDecoder::Feed(Stream& s, const Pack& pack) {
  s.sequences.set(pack.sequence);
  const bool follows = s.joined && pack.sequence == static_cast<uint8_t>(s.lastSequence + 1) &&
                       pack.doubleByte() == s.doubleByte && !s.done;
  if (!(follows && Continues(s, pack))) {
    const bool usable = Restart(s, pack);
    s.seen = true;
    if (!usable) return;
  }
  s.seen = true;
  for (uint8_t b : pack.text) {
    if (s.done) break;
    if (s.codeBytes > 0) {
      s.text += static_cast<char>(b);
      --s.codeBytes;
    } else if (s.pendingNul && b == 0) {
      s.pendingNul = false;
    } else if (b == 0) {
      EndText(s);
    } else {
      s.pendingNul = false;
      if (!s.skipping) s.text += static_cast<char>(b);
    }
  }
  s.joined = !s.done;
  s.lastSequence = pack.sequence;
}

// Whether a pack's track number agrees with the text in progress. Not anchored yet, the
// first pack that names a track fixes the first track of the stream. A pack that opens with
// the NUL ending the text in progress may name that text's track or the next one: discs are
// read either way.
bool CdTextDecoder::Continues(Stream& s, const Pack& pack) {
  const int named = pack.track;
  const bool opensWithEnd = pack.text[0] == 0 && !s.pendingNul && s.codeBytes == 0;
  if (s.anchored) {
    if (named == s.track) return true;
    // The second NUL of a double-byte terminator, under the track of the text it ends.
    if (s.pendingNul && named == s.previous) return true;
    if (!opensWithEnd) return false;
    if (s.track == 0) return first_ ? named == *first_ : named >= 1;
    return named == s.track + 1;
  }
  if (named == 0) return false;
  // The pack's first byte may belong to either of two texts: no anchor yet.
  if (s.pendingNul || opensWithEnd) return true;
  const int first = named - s.track;
  if (first < 1 || first > kCdTextMaxTrack) return false;
  if (first_ && first != *first_) return false;
  Anchor(s, first);
  return true;
}

// Starts a stream afresh at a pack that does not continue it: the text in progress is lost,
// and the pack's own track number and character position say where its first byte belongs.
// A pack that begins inside a text skips to that text's end. Returns false for a pack that
// gives nothing (a track number beyond 99, a disc-only type for a track, a pack whose first
// byte is a NUL of uncertain text).
bool CdTextDecoder::Restart(Stream& s, const Pack& pack) {
  // A stream begins with the disc's text; one that starts elsewhere lost its first packs.
  if (s.seen || pack.track != 0 || pack.characterPosition() != 0) s.broken = true;
  s.joined = false;
  s.text.clear();
  s.pendingNul = false;
  s.codeBytes = 0;
  s.done = false;
  s.doubleByte = pack.doubleByte();
  const int named = pack.track;
  if (named > kCdTextMaxTrack || (IsDiscOnly(s.type) && named != 0)) {
    s.done = true;
    return false;
  }
  if (s.type == kCdTextGenre) {
    // The genre code opens the text: a pack inside it cannot be read from its middle.
    if (pack.characterPosition() != 0) {
      s.done = true;
      s.broken = true;
      return false;
    }
    s.codeBytes = 2;
  }
  // Texts counted from the disc's text wait for the first track to be known.
  for (auto& entry : s.unanchored) s.orphans.push_back(std::move(entry));
  s.unanchored.clear();
  s.anchored = true;
  s.track = named;
  s.previous = kNoTrack;
  s.skipping = pack.characterPosition() != 0;
  if (s.skipping) s.broken = true;
  if (!s.skipping && named != 0 && pack.text[0] == 0 && s.codeBytes == 0) {
    // Either an empty text of the named track or the end of the previous track's text, as
    // discs differ: neither this pack's texts nor their tracks are certain. (The disc's text
    // comes first: a NUL opening it is its end.)
    s.done = true;
    s.broken = true;
    return false;
  }
  return true;
}

// A NUL: the text in progress ends and the next track's begins.
void CdTextDecoder::EndText(Stream& s) {
  if (!s.skipping) Commit(s, s.track, std::move(s.text));
  s.text.clear();
  s.skipping = false;
  s.pendingNul = s.doubleByte;
  if (IsDiscOnly(s.type)) {
    s.done = true;
    return;
  }
  if (s.anchored) {
    s.previous = s.track;
    if (s.track == 0) {
      if (first_) {
        s.track = *first_;
      } else {
        s.anchored = false;
        s.track = 0;
      }
    } else {
      ++s.track;
    }
    if (s.anchored && s.track > kCdTextMaxTrack) s.done = true;
  } else {
    ++s.track;
    if (s.track >= kCdTextMaxTrack) s.done = true;
  }
}

void CdTextDecoder::Commit(Stream& s, int track, std::string bytes) {
  if (!s.anchored) {
    s.unanchored.emplace_back(track, std::move(bytes));
    return;
  }
  if (track < 0 || track > kCdTextMaxTrack) return;
  if (track != 0 && first_ && (track < *first_ || track > *last_)) return;  // padding
  s.strings.emplace(track, std::move(bytes));
}

// The pack in hand names the track of the text in progress, so every text counted from the
// disc's text gets its number.
void CdTextDecoder::Anchor(Stream& s, int first) {
  anchors_.insert(first);
  s.anchored = true;
  for (auto& [since, bytes] : s.unanchored) Commit(s, first + since, std::move(bytes));
  s.unanchored.clear();
  s.previous = s.track == 0 ? 0 : first + s.track - 1;
  s.track = first + s.track;
}

// Ends a stream: numbers the texts still counted from the disc's, drops the padding after the
// last text where the last track is not known, resolves the tab shorthand and converts.
void CdTextDecoder::Finish(int block, Stream& s) {
  for (auto& entry : s.unanchored) s.orphans.push_back(std::move(entry));
  s.unanchored.clear();
  for (auto& [since, bytes] : s.orphans) {
    if (first_ && *first_ + since <= kCdTextMaxTrack)
      s.strings.emplace(*first_ + since, std::move(bytes));
    else
      s.broken = true;
  }
  s.orphans.clear();
  if (!last_) {
    // The padding of the last pack reads as empty texts of the tracks after the last; real
    // empty texts there cannot be told from it.
    int lastText = 0;
    for (const auto& [track, bytes] : s.strings)
      if (!bytes.empty()) lastText = track;
    for (auto it = s.strings.begin(); it != s.strings.end();) {
      if (it->first <= lastText) {
        ++it;
        continue;
      }
      it = s.strings.erase(it);
      s.broken = true;
    }
  }
  for (auto it = s.strings.begin(); it != s.strings.end();) {
    auto& [track, raw] = *it;
    if (s.type != kCdTextGenre && IsTab(raw)) {
      int previous = kNoTrack;
      if (track > 0) previous = first_ && track == *first_ ? 0 : track - 1;
      auto found = previous == kNoTrack ? s.strings.end() : s.strings.find(previous);
      if (found == s.strings.end() || (previous == 0 && !first_)) {
        s.broken = true;
        it = s.strings.erase(it);
        continue;
      }
      raw = found->second;
    }
    ++it;
  }
  for (const auto& [track, raw] : s.strings) Convert(block, s.type, track, raw);
  out_.streams_[block * kCdTextTypes + (s.type - kCdTextFirstType)] =
      StreamIncomplete(block, s) ? CdText::StreamEnd::kIncomplete : CdText::StreamEnd::kComplete;
}

// Whether a text this stream does not hold might have been in packs that were lost. The
// block's size information counts the packs of each type; without it, any damage counts.
bool CdTextDecoder::StreamIncomplete(int block, const Stream& s) const {
  if (s.broken) return true;
  const std::optional<uint8_t> expected = out_.blocks_[block].sizeInfo.PackCount(s.type);
  if (expected) return s.sequences.count() < *expected;
  return out_.droppedPacks_ > 0 || out_.truncated_;
}

// Converts a text to UTF-8 by its block's character code, or records why it cannot be.
void CdTextDecoder::Convert(int block, uint8_t type, int track, const std::string& raw) {
  CdText::Entry entry;
  entry.raw = raw;
  const std::string body = type == kCdTextGenre ? raw.substr(raw.size() < 2 ? raw.size() : 2) : raw;
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  const std::optional<uint8_t> code = out_.blocks_[block].characterCode;
  if (code == kCdTextIso8859_1) {
    for (uint8_t b : body) AppendUtf8(b, entry.text);
  } else if (code == kCdTextAscii) {
    for (uint8_t b : body) AppendUtf8(b <= 0x7F ? b : kReplacementCharacter, entry.text);
  } else if (code == kCdTextMsJis) {
    AppendShiftJisAsUtf8(bytes, body.size(), entry.text);
  } else if (IsPlainAscii(body)) {
    entry.text = body;  // the same in every character code
  } else {
    entry.status = code ? CdTextStatus::kUnsupported : CdTextStatus::kLost;
  }
  out_.entries_.emplace(CdText::Key(block, track, type), std::move(entry));
}

CdText CdText::Decode(const uint8_t* reply, size_t size) {
  CdText out;
  const ByteReader reader(reply, size);
  const size_t length = reader.Be16(0);  // counts the bytes after the length field
  const size_t declared = length >= 2 ? length - 2 : 0;
  const size_t held = size > kCdTextHeaderBytes ? size - kCdTextHeaderBytes : 0;
  const size_t bytes = declared < held ? declared : held;
  out.truncated_ = size < kCdTextHeaderBytes || declared > held || bytes % kCdTextPackBytes != 0;
  CdTextDecoder(out).Run(reader, kCdTextHeaderBytes, bytes);
  return out;
}

CdText CdText::DecodePacks(const uint8_t* packs, size_t size) {
  CdText out;
  out.truncated_ = size % kCdTextPackBytes != 0;
  CdTextDecoder(out).Run(ByteReader(packs, size), 0, size);
  return out;
}

const CdText::Entry* CdText::Lookup(int block, int track, uint8_t type) const {
  if (block < 0 || block >= kCdTextBlocks || track < 0 || track > kCdTextMaxTrack) return nullptr;
  auto it = entries_.find(Key(block, track, type));
  return it == entries_.end() ? nullptr : &it->second;
}

CdTextStatus CdText::Text(int block, int track, uint8_t type, std::string& text) const {
  text.clear();
  if (const Entry* e = Lookup(block, track, type)) {
    if (e->status == CdTextStatus::kFound) text = e->text;
    return e->status;
  }
  if (block < 0 || block >= kCdTextBlocks || track < 0 || track > kCdTextMaxTrack ||
      !IsTextType(type))
    return CdTextStatus::kAbsent;
  if (IsDiscOnly(type) && track != 0) return CdTextStatus::kAbsent;
  if (track != 0 && firstTrack_ && (track < *firstTrack_ || track > *lastTrack_))
    return CdTextStatus::kAbsent;
  return streams_[block * kCdTextTypes + (type - kCdTextFirstType)] == StreamEnd::kIncomplete
             ? CdTextStatus::kLost
             : CdTextStatus::kAbsent;
}

const std::string* CdText::Find(int block, int track, uint8_t type) const {
  const Entry* e = Lookup(block, track, type);
  return e != nullptr && e->status == CdTextStatus::kFound ? &e->text : nullptr;
}

const std::string* CdText::Raw(int block, int track, uint8_t type) const {
  const Entry* e = Lookup(block, track, type);
  return e != nullptr ? &e->raw : nullptr;
}

std::optional<uint16_t> CdText::GenreCode(int block) const {
  const std::string* raw = Raw(block, 0, kCdTextGenre);
  if (raw == nullptr || raw->size() < 2) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint8_t>((*raw)[0]) << 8 |
                               static_cast<uint8_t>((*raw)[1]));
}

std::vector<int> CdText::Blocks() const {
  std::vector<int> present;
  for (int block = 0; block < kCdTextBlocks; ++block)
    if (blocks_[block].present) present.push_back(block);
  return present;
}

}  // namespace cdareader
