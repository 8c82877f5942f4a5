// The two ways a command block reaches a drive: the ASPI manager of the Windows 95/98 family,
// addressed by host adapter, target and LUN, or the SCSI pass-through controls of the drive's
// device path on the NT family (and on Linux, where the platform runs them through SG_IO).
#pragma once

#include <cstdint>

namespace cdareader {

enum class TransportKind : uint32_t { Aspi = 0, PassThrough = 1 };

}  // namespace cdareader
