#include "transport/sense.h"

#include "base/bytes.h"
#include "platform/request_layouts.h"

namespace cdareader {

SenseInfo DecodeFixedSense(const uint8_t* area, size_t length) {
  const ByteReader sense(area, length);
  return SenseInfo{static_cast<uint8_t>(sense.U8(sense_data::kSenseKey) & 0x0F),
                   sense.U8(sense_data::kAsc), sense.U8(sense_data::kAscq)};
}

}  // namespace cdareader
