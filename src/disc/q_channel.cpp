/*
 * Gets the Q of one sector from a drive and turns the reply into a QFrame. Read settles the form
 * and counts the attempts, while ReadOnce sends the commands and hands the bytes to the matching
 * decoder: DecodeQFrame for twelve raw bytes, which QFromRawPw first gathers when the form is raw
 * P-W, or DecodeCurrentPosition for fields the drive has already parsed. The form, its proof and
 * the place in the list last from call to call, so Reset has to come before the first read of
 * another disc.
 */
#include "disc/q_channel.h"

#include <cstring>
#include <iterator>

#include "base/bytes.h"
#include "base/sector.h"

namespace cdareader {
namespace {

constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint16_t kCurrentPositionBytes = 16;

bool FromBcd(uint8_t byte, uint32_t& value) {
  const uint32_t high = byte >> 4, low = byte & 0x0F;
  if (high > 9 || low > 9) return false;
  value = high * 10 + low;
  return true;
}

// Writes frames only when all three bytes hold: 0x12 0x34 0x56 gives 12 x 4500 + 34 x 75 + 56 =
// 56606, while a seconds byte of 0x60 is refused though its digits are valid.
bool MsfFromBcd(const uint8_t* p, uint32_t& frames) {
  uint32_t m = 0, s = 0, f = 0;
  if (!FromBcd(p[0], m) || !FromBcd(p[1], s) || !FromBcd(p[2], f)) return false;
  if (s >= 60 || f >= kFramesPerSecond) return false;
  frames = m * kFramesPerMinute + s * kFramesPerSecond + f;
  return true;
}

}  // namespace

uint16_t QCrc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>(crc ^ bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

QFrame DecodeQFrame(const uint8_t* q) {
  QFrame frame;
  frame.control = q[0] >> 4;
  frame.adr = q[0] & 0x0F;
  frame.crcOk = QCrc(q, 10) == (uint16_t{q[10]} << 8 | q[11]);
  // A catalogue number or ISRC frame leaves here with crcOk true and no position, so Read accepts
  // it without a retry.
  if (!frame.crcOk || frame.adr != 1) return frame;
  uint32_t track = 0, index = 0;
  if (!FromBcd(q[1], track) || !FromBcd(q[2], index) || !MsfFromBcd(q + 3, frame.relative) ||
      !MsfFromBcd(q + 7, frame.absolute)) {
    frame.crcOk = false;
    return frame;
  }
  frame.track = static_cast<uint8_t>(track);
  frame.index = static_cast<uint8_t>(index);
  return frame;
}

void QFromRawPw(const uint8_t* pw, uint8_t* q) {
  std::memset(q, 0, kQFrameBytes);
  // Bits are only ever set, hence the clearing first. Byte 10 of the P-W, for example, lands in
  // q[1] as 0x80 >> 2 = 0x20.
  for (size_t i = 0; i < kQFrameBytes * 8; ++i)
    if ((pw[i] & 0x40) != 0) q[i / 8] = static_cast<uint8_t>(q[i / 8] | 0x80 >> (i % 8));
}

bool DecodeCurrentPosition(const uint8_t* reply, size_t length, QFrame& frame) {
  const ByteReader r(reply, length);
  if (r.U8(4) != 1) return false;
  frame = QFrame{};
  frame.crcOk = true;
  // ADR is the high nibble here and CONTROL the low one, the reverse of a raw frame, and the
  // numbers are plain binary, not BCD.
  frame.adr = r.U8(5) >> 4;
  frame.control = r.U8(5) & 0x0F;
  frame.track = r.U8(6);
  frame.index = r.U8(7);
  frame.absolute = r.U8(9) * kFramesPerMinute + r.U8(10) * kFramesPerSecond + r.U8(11);
  frame.relative = r.U8(13) * kFramesPerMinute + r.U8(14) * kFramesPerSecond + r.U8(15);
  return frame.adr == 1;
}

void QReader::Reset() {
  form_ = QForm::Unknown;
  formProven_ = false;
  nextForm_ = 0;
  commands_sent_ = 0;
  damaged_ = 0;
}

bool QReader::ReadOnce(char letter, uint32_t lba, QForm form, QFrame& frame, bool& refused) {
  uint8_t buffer[kSectorBytes + kRawPwBytes] = {};
  ++commands_sent_;
  bool ok = false;
  if (form == QForm::Formatted || form == QForm::RawPw) {
    const bool raw = form == QForm::RawPw;
    ok = commands_.ReadSectorWithSubChannel(letter, buffer, lba,
                                            raw ? kReadCdRawPw : kReadCdFormattedQ);
    if (ok) {
      uint8_t q[kQFrameBytes];
      if (raw)
        QFromRawPw(buffer + kSectorBytes, q);
      else
        std::memcpy(q, buffer + kSectorBytes, kQFrameBytes);
      frame = DecodeQFrame(q);
    }
  } else {
    // The drive's current position after a read of the sector alone.
    ok = commands_.ReadSectors(letter, buffer, lba, 1);
    uint8_t reply[kCurrentPositionBytes] = {};
    // The sector read must come first, since the reply tells where the drive last read.
    ok = ok && commands_.ReadCurrentPosition(letter, reply, sizeof reply) &&
         DecodeCurrentPosition(reply, sizeof reply, frame);
  }
  refused = !ok && commands_.drives().sense.senseKey == kIllegalRequest;
  return ok;
}

bool QReader::Read(char letter, uint32_t lba, QFrame& frame) {
  static constexpr QForm kForms[] = {QForm::Formatted, QForm::RawPw, QForm::CurrentPosition};
  frame = QFrame{};
  while (form_ != QForm::None) {
    int attempts = kQRetries + 1;
    if (form_ == QForm::Unknown) {
      // Each form the drive refuses is left for the next; one that fails at the sector is
      // the drive's form all the same.
      bool ok = false;
      while (form_ == QForm::Unknown && nextForm_ < std::size(kForms)) {
        // The index moves on before the attempt, so a refused form is not asked again until Reset.
        const QForm form = kForms[nextForm_++];
        bool refused = false;
        ok = ReadOnce(letter, lba, form, frame, refused);
        if (ok || !refused) form_ = form;
      }
      if (form_ == QForm::Unknown) {
        form_ = QForm::None;
        return false;
      }
      if (!ok) return false;
      if (frame.crcOk) {
        formProven_ = true;
        return true;
      }
      ++damaged_;
      // The read that settled the form counts as the first of the nine attempts, leaving eight.
      --attempts;
    }
    while (attempts-- > 0) {
      bool refused = false;
      if (!ReadOnce(letter, lba, form_, frame, refused)) return false;
      if (frame.crcOk) {
        formProven_ = true;
        return true;
      }
      ++damaged_;
    }
    // A form that never gave a good frame is dropped for the next.
    if (formProven_) return false;
    // Going back to Unknown makes the outer loop try the next form on this same sector. Only the
    // first two forms can give damaged frames, so a sector costs at most 18 of them.
    form_ = nextForm_ < std::size(kForms) ? QForm::Unknown : QForm::None;
  }
  return false;
}

}  // namespace cdareader
