// The simulated platform held against Wine's: the same SCSI pass-through requests and CD audio
// commands go to the real Windows platform, whose drive D: is the preloaded shim's simulated
// drive (Wine's CD-ROM code and CD audio service answer them), and to a simulated platform
// holding a copy of that drive, made from the same environment. Every answer must be the
// same: where they differ, the simulation is wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"
#include "platform/win32_platform.h"
#include "shim_drive.h"
#include "sim/simulated_platform.h"

namespace {

using namespace cdareader;
namespace pt = pass_through;

constexpr uint8_t kFill = 0xEE;  // bytes nobody wrote
constexpr uint32_t kMciErrorOutOfRange = 282;

// One pass-through request and the sizes it is handed over with.
struct Request {
  const char* name;
  bool direct;
  std::vector<uint8_t> cdb;
  uint8_t dataIn;
  uint32_t transfer;
  uint8_t senseLength;
  uint32_t inSize;  // 0: the form's usual size
  uint32_t outSize;
  uint16_t lengthField = pt::kHeaderBytes;
  uint8_t cdbLengthField = 0;  // 0: the block's length
  bool nullBuffer = false;
};

struct Outcome {
  bool ok = false;
  uint32_t returned = 0;
  std::vector<uint8_t> image;
  std::vector<uint8_t> data;  // the direct form's buffer
};

class WinePlatforms : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the shim's drive, in the state the shim's starts in.
    simulated.AddDrive('D') = cdar_shim::TheDrive().drive;
  }

  Outcome Run(Platform& platform, const Request& r) {
    Outcome outcome;
    outcome.image.assign(pt::kBufferedBytes, kFill);
    outcome.data.assign(4 * 2352, kFill);
    uint8_t* image = outcome.image.data();
    std::memset(image, 0, pt::kDataArea);
    PutLe16(image, pt::kLength, r.lengthField);
    image[pt::kCdbLength] =
        r.cdbLengthField ? r.cdbLengthField : static_cast<uint8_t>(r.cdb.size());
    image[pt::kSenseInfoLength] = r.senseLength;
    image[pt::kDataIn] = r.dataIn;
    PutLe32(image, pt::kDataTransferLength, r.transfer);
    PutLe32(image, pt::kTimeOutValue, 10);
    PutLe32(image, pt::kSenseInfoOffset, pt::kSenseArea);
    std::memcpy(image + pt::kCdb, r.cdb.data(), r.cdb.size());
    void* buffer = r.nullBuffer ? nullptr : outcome.data.data();
    if (r.direct)
      pt::PutAddress(image, pt::kDataBuffer, reinterpret_cast<uintptr_t>(buffer));
    else
      pt::PutAddress(image, pt::kDataBufferOffset, pt::kDataArea);
    const uint32_t inSize = r.inSize ? r.inSize : (r.direct ? pt::kDirectBytes : pt::kHeaderBytes);
    const uint32_t outSize =
        r.outSize ? r.outSize : (r.direct ? pt::kDirectBytes : pt::kDataArea + r.transfer);
    const Handle device =
        platform.CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    EXPECT_NE(device, kInvalidHandle);
    outcome.ok = platform.DeviceIoControl(
        device, r.direct ? IOCTL_SCSI_PASS_THROUGH_DIRECT : IOCTL_SCSI_PASS_THROUGH, image, inSize,
        image, outSize, &outcome.returned, buffer);
    platform.CloseHandle(device);
    // The buffer's address is each run's own.
    if (r.direct) pt::PutAddress(image, pt::kDataBuffer, 0);
    return outcome;
  }

  Win32Platform wine;
  sim::SimulatedPlatform simulated;
};

std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string text;
  char b[4];
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X ", bytes[i]);
    text += b;
  }
  return text;
}

// Every field of the request after the call, the sense and data areas and the direct form's
// buffer, and the call's result and returned size.
TEST_F(WinePlatforms, AnswerPassThroughRequestsAlike) {
  const std::vector<uint8_t> inquiry = {0x12, 0, 0, 0, 36, 0};
  const std::vector<uint8_t> badOpcode = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> readToc = {0x43, 0x02, 0, 0, 0, 0, 1, 0x03, 0x24, 0};
  const std::vector<uint8_t> modeSense = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0x20, 0};
  const std::vector<uint8_t> readCd = {0xBE, 0, 0, 0, 0, 10, 0, 0, 2, 0xF8, 0, 0};
  const std::vector<uint8_t> pastEnd = {0xBE, 0, 0, 0, 0x0D, 0xAB, 0, 0, 2, 0xF8, 0, 0};
  const std::vector<uint8_t> setSpeed = {0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  const Request requests[] = {
      {"INQUIRY", false, inquiry, SCSI_IOCTL_DATA_IN, 36, 24, 0, 0},
      {"INQUIRY with room for 96 bytes", false, inquiry, SCSI_IOCTL_DATA_IN, 96, 24, 0, 0},
      {"READ TOC", false, readToc, SCSI_IOCTL_DATA_IN, 804, 24, 0, 0},
      {"MODE SENSE(10) of the capabilities page", false, modeSense, SCSI_IOCTL_DATA_IN, 32, 24, 0,
       0},
      {"an invalid operation code, 24 bytes of sense", false, badOpcode, SCSI_IOCTL_DATA_IN, 16, 24,
       0, 0},
      {"an invalid operation code, 14 bytes of sense", false, badOpcode, SCSI_IOCTL_DATA_IN, 16, 14,
       0, 0},
      {"an invalid operation code, no sense", false, badOpcode, SCSI_IOCTL_DATA_IN, 16, 0, 0, 0},
      {"INQUIRY with no direction", false, inquiry, SCSI_IOCTL_DATA_UNSPECIFIED, 36, 24, 0, 0},
      {"SET CD SPEED", true, setSpeed, SCSI_IOCTL_DATA_IN, 0, 24, 0, 0},
      {"READ CD, direct", true, readCd, SCSI_IOCTL_DATA_IN, 2 * 2352, 24, 0, 0},
      {"READ CD past the lead-out, direct", true, pastEnd, SCSI_IOCTL_DATA_IN, 2 * 2352, 24, 0, 0},
      {"INQUIRY, direct", true, inquiry, SCSI_IOCTL_DATA_IN, 36, 24, 0, 0},
      {"a length field of 40", false, inquiry, SCSI_IOCTL_DATA_IN, 36, 24, 0, 0, 40},
      {"the header length of the other pointer width", false, inquiry, SCSI_IOCTL_DATA_IN, 36, 24,
       0, 0, sizeof(void*) == 8 ? 44 : 56},
      {"a length field one byte short", false, inquiry, SCSI_IOCTL_DATA_IN, 36, 24, 0, 0,
       pt::kHeaderBytes - 1},
      {"a length field of 200", false, inquiry, SCSI_IOCTL_DATA_IN, 36, 24, 0, 0, 200},
      {"a block length of 17", false, inquiry, SCSI_IOCTL_DATA_IN, 36, 24, 0, 0, pt::kHeaderBytes,
       17},
      {"a direction of 3", false, inquiry, 3, 36, 24, 0, 0},
      {"no buffer, direct", true, readCd, SCSI_IOCTL_DATA_IN, 2352, 24, 0, 0, pt::kHeaderBytes, 0,
       true},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.name);
    const Outcome real = Run(wine, r);
    const Outcome ours = Run(simulated, r);
    EXPECT_EQ(ours.ok, real.ok);
    EXPECT_EQ(ours.returned, real.returned);
    EXPECT_EQ(ours.image[pt::kScsiStatus], real.image[pt::kScsiStatus]);
    EXPECT_EQ(ours.image[pt::kSenseInfoLength], real.image[pt::kSenseInfoLength]);
    EXPECT_EQ(GetLe32(ours.image.data(), pt::kDataTransferLength),
              GetLe32(real.image.data(), pt::kDataTransferLength));
    EXPECT_EQ(Hex(ours.image, pt::kSenseArea, pt::kSenseAreaBytes),
              Hex(real.image, pt::kSenseArea, pt::kSenseAreaBytes));
    EXPECT_TRUE(ours.image == real.image) << "the request images differ";
    EXPECT_TRUE(ours.data == real.data) << "the direct buffers differ";
  }
}

struct MciAnswer {
  uint32_t result;
  uint32_t value;
};

// Open of "X:" as a CD audio device, MSF time format, the length of a track, close.
MciAnswer TrackLength(Platform& platform, const char* element, uint32_t track) {
  MciOpenParms open{};
  open.deviceType = MCI_DEVTYPE_CD_AUDIO;
  open.elementName = reinterpret_cast<uintptr_t>(element);
  const uint32_t opened = platform.MciSendCommandA(
      0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE, &open);
  if (opened != 0) return MciAnswer{opened, 0};
  MciSetParms set{};
  set.timeFormat = MCI_FORMAT_MSF;
  MciAnswer answer{platform.MciSendCommandA(open.deviceId, MCI_SET, MCI_SET_TIME_FORMAT, &set), 0};
  if (answer.result == 0) {
    MciStatusParms status{};
    status.item = MCI_STATUS_LENGTH;
    status.track = track;
    answer.result =
        platform.MciSendCommandA(open.deviceId, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, &status);
    answer.value = static_cast<uint32_t>(status.returnValue);
  }
  MciGenericParms close{};
  platform.MciSendCommandA(open.deviceId, MCI_CLOSE, MCI_WAIT, &close);
  return answer;
}

uint32_t PackedMsf(uint32_t frames) {
  return frames / 4500 | (frames / 75 % 60) << 8 | (frames % 75) << 16;
}

// Wine's CD audio service measures a track up to the next track's start, the gap between two
// sessions included, and one frame less for the disc's last track (as Windows does). The
// simulated service must measure alike, for every track and for one past the last (the
// tests run this on a disc of one session and on an enhanced CD of two).
TEST_F(WinePlatforms, MeasureTracksAlike) {
  const sim::VirtualDisc& disc = *cdar_shim::TheDrive().drive.disc;
  const std::vector<sim::VirtualTrack>& tracks = disc.tracks();
  for (uint32_t track = 0; track <= disc.lastTrackNumber() + 1u; ++track) {
    SCOPED_TRACE("track " + std::to_string(track));
    const MciAnswer real = TrackLength(wine, "D:", track);
    const MciAnswer ours = TrackLength(simulated, "D:", track);
    EXPECT_EQ(ours.result, real.result);
    const sim::VirtualTrack* t = disc.Track(track);
    if (t == nullptr) {
      EXPECT_EQ(real.result, kMciErrorOutOfRange);
      continue;
    }
    const size_t i = static_cast<size_t>(t - tracks.data());
    const bool discLast = i + 1 == tracks.size();
    const uint32_t span = disc.TrackSpan(i);
    EXPECT_EQ(real.value, PackedMsf(discLast ? span - 1 : span));
    EXPECT_EQ(ours.value, real.value);
  }
}

}  // namespace
