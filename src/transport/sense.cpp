#include "transport/sense.h"

#include "base/bytes.h"
#include "platform/request_layouts.h"

namespace cdareader {

SenseInfo DecodeSense(const uint8_t* area, size_t length) {
  const ByteReader sense(area, length);
  const uint8_t responseCode = sense.U8(sense_data::kResponseCode) & 0x7F;
  if (responseCode == sense_data::kCurrentDescriptor ||
      responseCode == sense_data::kDeferredDescriptor)
    return SenseInfo{static_cast<uint8_t>(sense.U8(sense_data::kDescriptorSenseKey) & 0x0F),
                     sense.U8(sense_data::kDescriptorAsc), sense.U8(sense_data::kDescriptorAscq)};
  return SenseInfo{static_cast<uint8_t>(sense.U8(sense_data::kSenseKey) & 0x0F),
                   sense.U8(sense_data::kAsc), sense.U8(sense_data::kAscq)};
}

}  // namespace cdareader
