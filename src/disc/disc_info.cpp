// The exact table of contents of the second interface, and the Q sub-channel's media
// catalogue number and ISRCs, read from the drive when first asked for.
#include <cstring>
#include <new>
#include <string>

#include "disc/disc.h"

namespace cdareader {
namespace {

constexpr uint8_t kCatalogueFormat = 2;  // READ SUB-CHANNEL: media catalogue number
constexpr uint8_t kIsrcFormat = 3;       // READ SUB-CHANNEL: ISRC of a track
constexpr uint16_t kSubChannelReplyBytes = 24;
constexpr size_t kCodeField = 9;  // the number's first character, after its valid bit (byte 8)
constexpr uint8_t kValidBit = 0x80;
constexpr uint16_t kCdTextHeaderLength = 4;  // the reply's data length and 2 reserved bytes

// Copies a code of the Q sub-channel when the drive marks it valid and every character is
// of its kind (digits for the catalogue number; digits and capitals for an ISRC); leaves the
// text empty otherwise. An all-zero catalogue number means none.
void ReadCode(const ByteReader& reply, size_t length, bool digitsOnly, char* out) {
  out[0] = '\0';
  if ((reply.U8(kCodeField - 1) & kValidBit) == 0) return;
  bool allZero = true;
  for (size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(reply.U8(kCodeField + i));
    const bool digit = c >= '0' && c <= '9';
    if (!digit && (digitsOnly || c < 'A' || c > 'Z')) return;
    allZero = allZero && c == '0';
  }
  if (digitsOnly && allZero) return;
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(reply.U8(kCodeField + i));
  out[length] = '\0';
}

}  // namespace

int32_t Disc::GetDiscToc(CdarDiscToc* out) {
  if (out == nullptr || out->size < sizeof(CdarDiscToc)) return E_INVALIDARG;
  if (!IsOpen()) return E_FAIL;
  if (!catalogueRead_) {
    uint8_t reply[kSubChannelReplyBytes] = {};
    if (commands_.ReadSubChannel(driveLetter_, kCatalogueFormat, 0, reply, sizeof reply))
      ReadCode(ByteReader(reply, sizeof reply), kCatalogueDigits, true, catalogue_);
    catalogueRead_ = true;
  }
  const uint32_t size = out->size;
  std::memset(out, 0, sizeof(CdarDiscToc));
  out->size = size;
  out->firstTrack = toc_->FirstTrack();
  out->lastTrack = toc_->LastTrack();
  out->trackCount = out->lastTrack >= out->firstTrack ? out->lastTrack - out->firstTrack + 1 : 0;
  out->sessionCount = sessionCount_;
  out->audioEnd = AudioEnd();
  out->leadOut = LeadOut();
  std::memcpy(out->mediaCatalogNumber, catalogue_, sizeof catalogue_);
  for (uint32_t i = 0; i < out->trackCount; ++i) {
    const uint32_t track = out->firstTrack + i;
    CdarTocTrack& record = out->tracks[i];
    record.number = track;
    record.control = toc_->Control(static_cast<int>(i));
    record.session = TrackSession(track);
    record.startLba = TrackStart(track);
    record.lengthSectors = TrackLength(track);
  }
  return S_OK;
}

int32_t Disc::GetTrackIsrc(uint32_t track, char* isrc) {
  if (isrc == nullptr) return E_INVALIDARG;
  if (!IsOpen()) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  if (!IsTrack(t)) return STATUS_BAD_ARGUMENT;
  if (!IsAudioTrack(t)) return E_FAIL;
  const int d = DescriptorOf(t);
  if (!isrcRead_[d]) {
    uint8_t reply[kSubChannelReplyBytes] = {};
    if (commands_.ReadSubChannel(driveLetter_, kIsrcFormat, static_cast<uint8_t>(t), reply,
                                 sizeof reply))
      ReadCode(ByteReader(reply, sizeof reply), kIsrcChars, false, isrcs_[d]);
    isrcRead_[d] = true;
  }
  std::memcpy(isrc, isrcs_[d], kIsrcChars + 1);
  return S_OK;
}

bool Disc::HasCdText() {
  if (!IsOpen()) return false;
  try {
    if (!cdTextRead_) ReadCdText();
  } catch (const std::bad_alloc&) {
    cdTextRead_ = false;
    return false;
  }
  return cdText_.has_value();
}

void Disc::ReadCdText() {
  cdTextRead_ = true;
  uint8_t header[kCdTextHeaderLength] = {};
  if (!commands_.ReadCdText(driveLetter_, header, sizeof header)) return;
  const uint32_t total = uint32_t{ByteReader(header, sizeof header).Be16(0)} + 2;
  if (total <= kCdTextHeaderLength || total > 0xFFFF) return;  // no packs
  auto* reply = static_cast<uint8_t*>(platform_.Allocate(total));
  if (reply == nullptr) throw std::bad_alloc();
  if (commands_.ReadCdText(driveLetter_, reply, static_cast<uint16_t>(total))) {
    try {
      cdText_ = CdText::Decode(reply, total);
    } catch (...) {
      platform_.Free(reply);
      throw;
    }
  }
  platform_.Free(reply);
}

// The text of the disc's first language block. A field the disc lacks is an empty text, as
// is every field of a disc without CD-Text; a text lost with damaged packs, or in a
// character code that is not converted, is an error of its own.
int32_t Disc::GetCdText(uint32_t track, uint32_t field, char* buffer, uint32_t* length) {
  if (length == nullptr) return E_INVALIDARG;
  if (!IsOpen()) return E_FAIL;
  const uint32_t t = track & 0xFFFF;
  const bool textField =
      (field >= kCdTextTitle && field <= kCdTextGenre) || field == kCdTextUpcIsrc;
  if ((t != 0 && !IsTrack(t)) || !textField) return STATUS_BAD_ARGUMENT;
  std::string text;
  try {
    if (!cdTextRead_) ReadCdText();
    const CdTextStatus status =
        cdText_ ? cdText_->Text(0, static_cast<int>(t), static_cast<uint8_t>(field), text)
                : CdTextStatus::kAbsent;
    if (status == CdTextStatus::kLost) return CDAR_E_CRC;
    if (status == CdTextStatus::kUnsupported) return CDAR_E_NO_TRANSLATION;
    if (status == CdTextStatus::kAbsent) text.clear();
  } catch (const std::bad_alloc&) {
    cdTextRead_ = false;  // asked again next time
    return E_OUTOFMEMORY;
  }
  const auto needed = static_cast<uint32_t>(text.size() + 1);
  const uint32_t room = *length;
  *length = needed;
  if (buffer == nullptr || room < needed) return CDAR_E_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, text.c_str(), needed);
  return S_OK;
}

}  // namespace cdareader
