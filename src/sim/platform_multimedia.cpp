// The simulated platform's multimedia service: the CD audio device opened by drive letter,
// its time format set, and the length of a track.
#include "sim/simulated_platform.h"

#include <cstring>

#include "base/drive_letter.h"
#include "platform/system_constants.h"

namespace cdareader::sim {
namespace {

constexpr uint32_t kMciErrorDeviceNotReady = 264;
constexpr uint32_t kMciErrorInvalidDevice = 257;
constexpr uint32_t kMciErrorUnsupported = 274;
constexpr uint32_t kMciErrorOutOfRange = 282;

}  // namespace

// Cases leave by break, not by return, so failed commands reach mciCommands as well. For open, set
// and status, params must point to the structure of that message; close does not read it.
uint32_t SimulatedPlatform::MciSendCommandA(uint32_t deviceId, uint32_t message, uint32_t flags,
                                            void* params) {
  MciRecord record{deviceId, message, flags, "", 0, 0, 0, 0};
  uint32_t result = 0;
  switch (message) {
    case MCI_OPEN: {
      auto* open = static_cast<MciOpenParms*>(params);
      record.deviceType = static_cast<uint32_t>(open->deviceType);
      const char* element = reinterpret_cast<const char*>(open->elementName);
      record.element = element ? element : "";
      // MCI_OPEN_TYPE_ID says that deviceType holds a numeric id and not a pointer to a name, so
      // the comparison below has meaning only with both flags set.
      const bool byTypeId = (flags & MCI_OPEN_TYPE) && (flags & MCI_OPEN_TYPE_ID);
      const std::string& e = record.element;
      // Just a letter and a colon will do: "D:" gives D, while "D:\" has three characters, leaves
      // 0 and fails as an invalid device.
      const char letter = e.size() == 2 && e[1] == ':' && DriveIndex(e[0]) >= 0
                              ? static_cast<char>('A' + DriveIndex(e[0]))
                              : 0;
      if (mciMode == MciMode::FailsOpen || !byTypeId || open->deviceType != MCI_DEVTYPE_CD_AUDIO ||
          letter == 0 || Drive(letter) == nullptr) {
        result = kMciErrorInvalidDevice;
      } else if (!Drive(letter)->disc) {
        result = kMciErrorDeviceNotReady;
      } else {
        open->deviceId = nextMciDevice_++;
        // The time format starts at 0, which is not MCI_FORMAT_MSF, so a length query fails until
        // MCI_SET has chosen that format.
        mciDevices_[open->deviceId] = MciDevice{letter, 0};
      }
      break;
    }
    case MCI_SET: {
      auto* set = static_cast<MciSetParms*>(params);
      record.timeFormat = set->timeFormat;
      auto it = mciDevices_.find(deviceId);
      if (it == mciDevices_.end())
        result = kMciErrorInvalidDevice;
      else if (mciMode == MciMode::FailsSet)
        result = kMciErrorUnsupported;
      else if (flags & MCI_SET_TIME_FORMAT)
        it->second.timeFormat = set->timeFormat;
      break;
    }
    case MCI_STATUS: {
      auto* status = static_cast<MciStatusParms*>(params);
      record.item = status->item;
      record.track = status->track;
      auto it = mciDevices_.find(deviceId);
      if (it == mciDevices_.end()) {
        result = kMciErrorInvalidDevice;
        break;
      }
      // The disc is looked up at each query because it may have gone since the open; the track is
      // then null, and an otherwise valid query ends as out of range.
      const VirtualDisc* disc = Drive(it->second.letter)->disc.get();
      const VirtualTrack* track = disc ? disc->Track(status->track) : nullptr;
      if (mciMode == MciMode::FailsStatus || it->second.timeFormat != MCI_FORMAT_MSF ||
          !(flags & MCI_STATUS_ITEM) || !(flags & MCI_TRACK) || status->item != MCI_STATUS_LENGTH) {
        result = kMciErrorUnsupported;
        break;
      }
      if (track == nullptr) {
        result = kMciErrorOutOfRange;
        break;
      }
      // A preset length replaces the computed one exactly as it is, but only after the query has
      // passed the checks above.
      if (mciLength) {
        status->returnValue = *mciLength;
        break;
      }
      // As the system's CD audio service answers: the distance to the next
      // track's start, so a session gap counts into the track before it, and
      // one frame less for the disc's last track.
      const size_t index = static_cast<size_t>(track - disc->tracks().data());
      uint32_t sectors = disc->TrackSpan(index);
      if (index + 1 == disc->tracks().size()) sectors -= 1;
      // Minutes take the lowest byte, seconds the next and frames the third. A span of 15000
      // sectors is 3:20:00, or 0x001403; for the last track it becomes 14999, which is 3:19:74, or
      // 0x4A1303.
      status->returnValue = sectors / 4500 | (sectors / 75 % 60) << 8 | (sectors % 75) << 16;
      break;
    }
    case MCI_CLOSE:
      if (mciDevices_.erase(deviceId) == 0) result = kMciErrorInvalidDevice;
      break;
    default:
      result = kMciErrorUnsupported;
      break;
  }
  mciCommands.push_back(record);
  return result;
}

}  // namespace cdareader::sim
