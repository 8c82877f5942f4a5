// CD-Text decoding over arbitrary READ TOC format 5 replies, or bare packs; with the CRCs
// set right first, so that the fuzzer reaches past the CRC check into the texts. Every text
// given out must be UTF-8, and the statuses must agree with each other.
#include <cassert>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "disc/cd_text.h"
#include "fuzz_support.h"

namespace {

bool IsUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
    if (b >= 0x80 && (b < 0xC2 || b > 0xF4)) return false;
    if (s.size() - i <= extra && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += 1 + extra;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cdareader;
  fuzz::Input input(data, size);
  const uint8_t flags = input.Byte();
  std::vector<uint8_t> bytes = input.Rest();
  const bool bare = flags & 1;
  const size_t first = bare ? 0 : kCdTextHeaderBytes;
  if (flags & 2) {
    for (size_t at = first; at + kCdTextPackBytes <= bytes.size(); at += kCdTextPackBytes)
      PutBe16(bytes.data() + at, kCdTextCrcOffset, CdTextPackCrc(bytes.data() + at));
  }
  const CdText cd = bare ? CdText::DecodePacks(bytes.data(), bytes.size())
                         : CdText::Decode(bytes.data(), bytes.size());
  assert(cd.droppedPacks() <= cd.packCount());
  assert(cd.packCount() * kCdTextPackBytes <= bytes.size());
  if (flags & 2) assert(cd.droppedPacks() == 0);

  const uint8_t types[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8E, 0x8F, 0x88};
  // The blocks present and the tracks near the disc's range, with values out of range.
  std::vector<int> blocks = cd.Blocks();
  blocks.insert(blocks.end(), {-1, 0, kCdTextBlocks});
  std::vector<int> tracks = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 98, 99, 100};
  if (cd.firstTrack())
    for (int t = *cd.firstTrack() - 1; t <= *cd.lastTrack() + 1; ++t) tracks.push_back(t);
  for (int block : blocks)
    for (int track : tracks)
      for (uint8_t type : types) {
        std::string text;
        const CdTextStatus status = cd.Text(block, track, type, text);
        const std::string* found = cd.Find(block, track, type);
        assert((status == CdTextStatus::kFound) == (found != nullptr));
        if (found != nullptr) {
          assert(*found == text);
          assert(IsUtf8(text));
          assert(cd.Raw(block, track, type) != nullptr);
        } else {
          assert(text.empty());
        }
        if (status == CdTextStatus::kUnsupported) assert(cd.Raw(block, track, type) != nullptr);
      }
  for (int block : cd.Blocks()) {
    assert(block >= 0 && block < kCdTextBlocks);
    assert(cd.Block(block).present);
    if (cd.GenreCode(block)) assert(cd.Raw(block, 0, kCdTextGenre)->size() >= 2);
  }
  if (cd.firstTrack()) {
    assert(*cd.firstTrack() >= 1 && *cd.firstTrack() <= *cd.lastTrack());
    assert(*cd.lastTrack() <= kCdTextMaxTrack);
  }
  return 0;
}
