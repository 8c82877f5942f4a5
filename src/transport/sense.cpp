/*
 * Turns the raw sense bytes of a command into a SenseInfo. The response code, with its top bit
 * masked off, picks the layout: descriptor format takes the key and codes from its header and then
 * walks the descriptors, and everything else is read as fixed format. The information field is
 * filled in only when it is marked valid and lies wholly inside the area.
 */
#include "transport/sense.h"

#include <algorithm>

#include "base/bytes.h"
#include "platform/request_layouts.h"

namespace cdareader {

SenseInfo DecodeSense(const uint8_t* area, size_t length) {
  const ByteReader sense(area, length);
  const uint8_t responseCode = sense.U8(sense_data::kResponseCode) & 0x7F;
  SenseInfo info;
  if (responseCode == sense_data::kCurrentDescriptor ||
      responseCode == sense_data::kDeferredDescriptor) {
    info.senseKey = static_cast<uint8_t>(sense.U8(sense_data::kDescriptorSenseKey) & 0x0F);
    info.asc = sense.U8(sense_data::kDescriptorAsc);
    info.ascq = sense.U8(sense_data::kDescriptorAscq);
    // The descriptors follow the header, as many bytes as its additional length says.
    const size_t end = std::min(
        length, sense_data::kDescriptorsAt + size_t{sense.U8(sense_data::kAdditionalLength)});
    // Each step passes two header bytes plus the length they give, so a descriptor of length 0
    // still advances.
    for (size_t at = sense_data::kDescriptorsAt; at + 2 <= end;
         at += 2 + size_t{sense.U8(at + 1)}) {
      if (sense.U8(at) != sense_data::kInformationDescriptor) continue;
      if ((sense.U8(at + 2) & sense_data::kValid) != 0 && at + 12 <= end) {
        info.informationValid = true;
        info.information = sense.Be32(at + 8);
      }
      break;
    }
    return info;
  }
  info.senseKey = static_cast<uint8_t>(sense.U8(sense_data::kSenseKey) & 0x0F);
  info.asc = sense.U8(sense_data::kAsc);
  info.ascq = sense.U8(sense_data::kAscq);
  if ((sense.U8(sense_data::kResponseCode) & sense_data::kValid) != 0 &&
      length >= sense_data::kInformation + 4) {
    info.informationValid = true;
    info.information = sense.Be32(sense_data::kInformation);
  }
  return info;
}

}  // namespace cdareader
