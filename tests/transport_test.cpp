// The transports: buffered and direct pass-through and ASPI execution, with their sense.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_blocks.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"
#include "sim/simulated_platform.h"
#include "transport/drive_access.h"
#include "transport/sense.h"

namespace cdareader {
namespace {

using sim::AspiManagerKind;
using sim::SimulatedPlatform;
using testing::ReadCdBlock;

using sim::AspiCompletion;
using sim::CommandResult;
using sim::GeneratedDiscSpec;
using sim::VirtualDisc;

constexpr uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint8_t kSetSpeedMax[12] = {0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};

std::shared_ptr<VirtualDisc> SmallDisc() {
  GeneratedDiscSpec spec;
  spec.trackSectors = {300, 300};
  return VirtualDisc::Generate(spec);
}

// A platform with one CD drive at D:, reachable on both transports (ASPI at 0:1:0).
struct TransportRig {
  TransportRig() : drives(platform) {
    platform.AddDrive('D', SmallDisc());
    platform.PlaceOnBus('D', 0, 1, 0);
    platform.aspiManager = AspiManagerKind::Complete;
    drives.SlotOf('D').target = 1;
  }
  ~TransportRig() { drives.UnloadAspi(); }

  void UsePassThrough(uint32_t major = 5) {
    drives.transport = TransportKind::PassThrough;
    drives.osMajorVersion = major;
  }
  void UseAspi() {
    drives.transport = TransportKind::Aspi;
    ASSERT_TRUE(drives.LoadAspi());
  }
  // INQUIRY on transport 0 (buffered pass-through), 1 (direct pass-through) or 2 (ASPI).
  bool InquiryOn(int transport) {
    if (transport == 2)
      UseAspi();
    else
      UsePassThrough();
    return transport == 1
               ? drives.SendDirect('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn)
               : drives.SendCommand('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn);
  }
  void ExpectSense(uint8_t key, uint8_t asc, uint8_t ascq) {
    EXPECT_EQ(drives.sense.senseKey, key);
    EXPECT_EQ(drives.sense.asc, asc);
    EXPECT_EQ(drives.sense.ascq, ascq);
  }

  SimulatedPlatform platform;
  DriveAccess drives;
  uint8_t buffer[8192];
};

struct TransportFixture : ::testing::Test, TransportRig {};

TEST_F(TransportFixture, ADevicePathThatDoesNotOpenGives255_0_0) {
  UsePassThrough();
  platform.failDeviceOpen.insert('D');
  EXPECT_FALSE(drives.SendCommand('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn));
  ExpectSense(255, 0, 0);
  EXPECT_FALSE(drives.SendDirect('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn));
  ExpectSense(255, 0, 0);
  EXPECT_TRUE(platform.commands.empty());
}

// Failures before the command reaches the drive leave 255, 255, 255.
TEST_F(TransportFixture, FailuresBeforeTheDriveLeaveNoSense) {
  struct Case {
    const char* name;
    std::function<void(TransportRig&)> arrange;
  };
  const Case cases[] = {
      {"I/O control fails", [](TransportRig& f) { f.platform.ioControlsFail = true; }},
      {"no memory for the request",
       [](TransportRig& f) { f.platform.allocationFails = [](size_t, uint64_t) { return true; }; }},
  };
  for (const Case& c : cases) {
    for (bool direct : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (direct ? ", direct" : ", buffered"));
      TransportRig f;
      f.UsePassThrough();
      c.arrange(f);
      const bool result =
          direct ? f.drives.SendDirect('D', f.buffer, 36, kInquiry, 6, TransferDirection::DataIn)
                 : f.drives.SendCommand('D', f.buffer, 36, kInquiry, 6, TransferDirection::DataIn);
      EXPECT_FALSE(result);
      f.ExpectSense(255, 255, 255);
      EXPECT_TRUE(f.platform.commands.empty());
      EXPECT_EQ(f.platform.OpenHandles(), 0u);  // the device was closed again
    }
  }
}

TEST_F(TransportFixture, AspiFailuresBeforeTheDriveLeaveNoSense) {
  struct Case {
    const char* name;
    std::function<void(TransportRig&)> arrange;
    bool eventCreated;
  };
  const Case cases[] = {
      {"manager not ready", [](TransportRig& f) { f.platform.aspiStatus = 0xE8; }, false},
      {"no event", [](TransportRig& f) { f.platform.failEventCreation = true; }, false},
      {"no memory for the block",
       [](TransportRig& f) { f.platform.allocationFails = [](size_t, uint64_t) { return true; }; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportRig f;
    f.UseAspi();
    c.arrange(f);
    EXPECT_FALSE(f.drives.SendCommand('D', f.buffer, 36, kInquiry, 6, TransferDirection::DataIn));
    f.ExpectSense(255, 255, 255);
    EXPECT_TRUE(f.platform.commands.empty());
    EXPECT_EQ(f.platform.eventsCreated, c.eventCreated ? 1u : 0u);
    EXPECT_EQ(f.platform.OpenHandles(), 0u);
  }
}

// The drive's own sense, on every transport: sense byte 2 of 0x25 is key 5.
TEST_F(TransportFixture, TheDrivesSenseIsCapturedOnEveryTransport) {
  platform.Drive('D')->onCommand = [](const uint8_t*, size_t, uint8_t*,
                                      uint32_t) -> std::optional<CommandResult> {
    CommandResult answer = sim::CheckCondition(5, 0x24, 0x01);
    answer.sense[2] = 0x25;
    return answer;
  };
  for (int transport = 0; transport < 3; ++transport) {
    SCOPED_TRACE(transport);
    EXPECT_FALSE(InquiryOn(transport));
    ExpectSense(5, 0x24, 0x01);
  }
}

TEST_F(TransportFixture, AGoodCommandLeavesNoSense) {
  for (int transport = 0; transport < 3; ++transport) {
    SCOPED_TRACE(transport);
    EXPECT_TRUE(InquiryOn(transport));
    ExpectSense(0, 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 8), 8), "CDAREADR");
  }
}

// Sense in either format a drive sends, read alike on every transport: fixed (current or
// deferred, with or without the valid bit) and descriptor (current or deferred).
TEST_F(TransportFixture, SenseOfBothFormatsIsReadOnEveryTransport) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sense;
  };
  const Case cases[] = {
      {"fixed, current", {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x01}},
      {"fixed, deferred, valid bit", {0xF1, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x01}},
      {"fixed, with a key's high bits set",
       {0x70, 0, 0xE5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x01}},
      {"descriptor, current", {0x72, 0x05, 0x24, 0x01, 0, 0, 0, 0}},
      {"descriptor, deferred", {0x73, 0x05, 0x24, 0x01, 0, 0, 0, 0}},
      {"descriptor, bytes 12 and 13 set", {0x72, 0x05, 0x24, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}},
  };
  for (const Case& c : cases) {
    for (int transport = 0; transport < 3; ++transport) {
      SCOPED_TRACE(std::string(c.name) + ", transport " + std::to_string(transport));
      TransportRig f;
      f.platform.Drive('D')->onCommand = [&c](const uint8_t*, size_t, uint8_t*,
                                              uint32_t) -> std::optional<CommandResult> {
        CommandResult answer;
        answer.status = sim::kStatusCheckCondition;
        std::copy(c.sense.begin(), c.sense.end(), answer.sense);
        return answer;
      };
      EXPECT_FALSE(f.InquiryOn(transport));
      f.ExpectSense(5, 0x24, 0x01);
    }
  }
}

// Sense areas shorter than a format's fields read as zeros past their end.
TEST(Sense, AreasEndingBeforeTheFieldsReadAsZeros) {
  const uint8_t descriptor[] = {0x72, 0x03, 0x11, 0x05};
  const uint8_t fixed[] = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05};
  EXPECT_EQ(DecodeSense(descriptor, 4), (SenseInfo{3, 0x11, 0x05}));
  EXPECT_EQ(DecodeSense(descriptor, 3), (SenseInfo{3, 0x11, 0}));
  EXPECT_EQ(DecodeSense(fixed, 13), (SenseInfo{3, 0x11, 0}));
  EXPECT_EQ(DecodeSense(fixed, 8), (SenseInfo{3, 0, 0}));
  EXPECT_EQ(DecodeSense(fixed, 0), (SenseInfo{0, 0, 0}));
}

// The information field, where the drive marks it valid (a failed read names its sector
// there): fixed format's bytes 3 to 6 under byte 0's VALID bit, descriptor format's
// information descriptor; without the bit, or cut short, none.
TEST(Sense, TheInformationFieldNamesTheFailingSector) {
  const uint8_t fixed[] = {0xF0, 0, 0x03, 0x00, 0x01, 0x23, 0x45, 10, 0, 0, 0, 0, 0x11, 0x05};
  uint8_t notValid[sizeof fixed];
  std::copy(std::begin(fixed), std::end(fixed), notValid);
  notValid[0] = 0x70;
  const uint8_t descriptor[] = {
      0x72, 0x03, 0x11, 0x00, 0, 0, 0, 16, 0x01, 0x02, 0xAA, 0xBB,  // another descriptor
      0x00, 0x0A, 0x80, 0,    0, 0, 0, 0,  0,    0,    0x30, 0x39};
  SenseInfo info = DecodeSense(fixed, sizeof fixed);
  EXPECT_TRUE(info.informationValid);
  EXPECT_EQ(info.information, 0x12345u);
  EXPECT_EQ(info.senseKey, 3u);
  EXPECT_FALSE(DecodeSense(notValid, sizeof notValid).informationValid);
  EXPECT_FALSE(DecodeSense(fixed, 5).informationValid);
  info = DecodeSense(descriptor, sizeof descriptor);
  EXPECT_TRUE(info.informationValid);
  EXPECT_EQ(info.information, 12345u);
  EXPECT_EQ(info.asc, 0x11u);
  EXPECT_FALSE(DecodeSense(descriptor, sizeof descriptor - 1).informationValid);
}

// A direct data-in command that transferred less than it asked for fails as one that never
// reached the drive, whatever its status says: a command lost between host and drive (which
// Wine reports with good status) or a drive that stopped short. A buffered reply shorter than
// its buffer is normal and succeeds.
TEST_F(TransportFixture, ADirectReadThatTransferredLessThanAskedFails) {
  struct Case {
    const char* name;
    uint32_t delivered;  // bytes the drive transfers of the 27 sectors; all when lost
    bool lost;
  };
  const Case cases[] = {
      {"lost between host and drive", 0, true},
      {"nothing transferred", 0, false},
      {"one sector short", 26 * 2352, false},
      {"one byte short", 27 * 2352 - 1, false},
  };
  const std::vector<uint8_t> cdb = ReadCdBlock(150, 27);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportRig f;
    f.UsePassThrough();
    if (c.lost) {
      f.platform.lostCommands = 1;
    } else {
      f.platform.Drive('D')->onCommand = [&c](const uint8_t*, size_t, uint8_t* data,
                                              uint32_t) -> std::optional<CommandResult> {
        std::memset(data, 0x5A, c.delivered);
        CommandResult answer;
        answer.transferred = c.delivered;
        return answer;
      };
    }
    std::vector<uint8_t> data(27 * 2352);
    EXPECT_FALSE(f.drives.SendDirect('D', data.data(), static_cast<uint32_t>(data.size()),
                                     cdb.data(), 12, TransferDirection::DataIn));
    f.ExpectSense(255, 255, 255);
    EXPECT_EQ(f.platform.commands.size(), c.lost ? 0u : 1u);
    EXPECT_EQ(f.platform.OpenHandles(), 0u);
    // The next command, complete, succeeds.
    f.platform.Drive('D')->onCommand = nullptr;
    EXPECT_TRUE(f.drives.SendDirect('D', data.data(), static_cast<uint32_t>(data.size()),
                                    cdb.data(), 12, TransferDirection::DataIn));
  }
  // The buffered form: INQUIRY of 96 bytes, of which the drive sends its 36.
  UsePassThrough();
  EXPECT_TRUE(drives.SendCommand('D', buffer, 96, kInquiry, 6, TransferDirection::DataIn));
}

// The buffered form carries at most 2048 bytes; the caller's bytes after them stay as they
// were.
TEST_F(TransportFixture, TheBufferedFormCopiesAtMost2048Bytes) {
  UsePassThrough();
  std::memset(buffer, 0xEE, sizeof buffer);
  const std::vector<uint8_t> cdb = ReadCdBlock(10, 2);
  EXPECT_TRUE(drives.SendCommand('D', buffer, 4096, cdb.data(), 12, TransferDirection::DataIn));
  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0].length, 2048u);
  std::vector<uint8_t> disc(2048);
  platform.Drive('D')->disc->ReadBytes(10 * 2352, disc.data(), disc.size());
  EXPECT_EQ(std::memcmp(buffer, disc.data(), 2048), 0);
  for (size_t i = 2048; i < 4096; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

// A data-in command with bad status still copies its data area: zeros where the drive sent
// nothing.
TEST_F(TransportFixture, ABufferedCommandWithBadStatusStillCopiesItsDataArea) {
  UsePassThrough();
  std::memset(buffer, 0xEE, sizeof buffer);
  const std::vector<uint8_t> cdb = ReadCdBlock(100000, 1);  // past the lead-out
  EXPECT_FALSE(drives.SendCommand('D', buffer, 512, cdb.data(), 12, TransferDirection::DataIn));
  ExpectSense(5, 0x21, 0);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[512], 0xEE);
}

TEST_F(TransportFixture, TheDirectFormTransfersIntoTheCallersBufferUncapped) {
  UsePassThrough();
  std::vector<uint8_t> data(27 * 2352, 0xEE);
  const std::vector<uint8_t> cdb = ReadCdBlock(150, 27);
  EXPECT_TRUE(drives.SendDirect('D', data.data(), static_cast<uint32_t>(data.size()), cdb.data(),
                                12, TransferDirection::DataIn));
  std::vector<uint8_t> disc(data.size());
  platform.Drive('D')->disc->ReadBytes(150 * 2352, disc.data(), disc.size());
  EXPECT_EQ(data, disc);
  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0].length, 27u * 2352);
  EXPECT_EQ(platform.commands[0].inSize, pass_through::kDirectBytes);
  EXPECT_EQ(platform.commands[0].outSize, pass_through::kDirectBytes);
}

TEST_F(TransportFixture, ANoDataCommandOnPassThroughTravelsAsDataInOfLengthZero) {
  UsePassThrough();
  EXPECT_TRUE(drives.SendCommand('D', nullptr, 0, kSetSpeedMax, 12, TransferDirection::NoData));
  ASSERT_EQ(platform.commands.size(), 1u);
  const sim::CommandRecord& record = platform.commands[0];
  EXPECT_EQ(record.direction, SCSI_IOCTL_DATA_IN);
  EXPECT_EQ(record.length, 0u);
  EXPECT_EQ(record.inSize, pass_through::kHeaderBytes);
  EXPECT_EQ(record.outSize, pass_through::kDataArea);
  EXPECT_EQ(record.cdb, std::vector<uint8_t>(kSetSpeedMax, kSetSpeedMax + 12));
}

TEST_F(TransportFixture, TheDeviceIsOpenedByTheMajorVersion) {
  struct Case {
    uint32_t major;
    uint32_t access;
    uint32_t share;
  };
  const Case cases[] = {
      {4, GENERIC_READ, FILE_SHARE_READ},
      {3, GENERIC_READ, FILE_SHARE_READ},
      {5, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
      {10, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    platform.deviceOpens.clear();
    UsePassThrough(c.major);
    EXPECT_TRUE(drives.SendCommand('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn));
    ASSERT_EQ(platform.deviceOpens.size(), 1u);
    EXPECT_EQ(platform.deviceOpens[0].path, "\\\\.\\D:");
    EXPECT_EQ(platform.deviceOpens[0].access, c.access);
    EXPECT_EQ(platform.deviceOpens[0].share, c.share);
    EXPECT_EQ(platform.deviceOpens[0].creation, OPEN_EXISTING);
    EXPECT_EQ(platform.deviceOpens[0].flags, 0u);
    EXPECT_EQ(platform.OpenHandles(), 0u);
  }
}

TEST_F(TransportFixture, AspiAddressesTheSlotAndFlagsTheDirection) {
  UseAspi();
  struct Case {
    TransferDirection direction;
    uint8_t flags;
  };
  const Case cases[] = {{TransferDirection::DataIn, 0x48},
                        {TransferDirection::DataOut, 0x50},
                        {TransferDirection::NoData, 0x40}};
  for (const Case& c : cases) {
    platform.commands.clear();
    drives.SendCommand('D', c.direction == TransferDirection::NoData ? nullptr : buffer,
                       c.direction == TransferDirection::NoData ? 0 : 36,
                       c.direction == TransferDirection::NoData ? kSetSpeedMax : kInquiry,
                       c.direction == TransferDirection::NoData ? 12 : 6, c.direction);
    ASSERT_EQ(platform.commands.size(), 1u);
    EXPECT_EQ(platform.commands[0].flags, c.flags);
    EXPECT_EQ(platform.commands[0].adapter, 0);
    EXPECT_EQ(platform.commands[0].target, 1);
    EXPECT_EQ(platform.commands[0].lun, 0);
    EXPECT_EQ(platform.commands[0].letter, 'D');
  }
}

TEST_F(TransportFixture, ACommandToAnEmptyAddressFails) {
  UseAspi();
  drives.SlotOf('D').target = 5;
  EXPECT_FALSE(drives.SendCommand('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn));
  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0].letter, 0);
}

TEST_F(TransportFixture, ARequestCompletedWithinTheCallIsNotWaitedFor) {
  UseAspi();
  EXPECT_TRUE(drives.SendCommand('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn));
  EXPECT_TRUE(platform.waits.empty());
  EXPECT_EQ(platform.eventsCreated, 1u);
  EXPECT_EQ(platform.OpenHandles(), 0u);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

TEST_F(TransportFixture, APendingRequestIsWaitedForOnItsEvent) {
  UseAspi();
  platform.aspiCompletion = AspiCompletion::Later;
  platform.aspiDelay = std::chrono::milliseconds(250);
  EXPECT_TRUE(drives.SendCommand('D', buffer, 36, kInquiry, 6, TransferDirection::DataIn));
  ASSERT_EQ(platform.waits.size(), 1u);
  EXPECT_EQ(platform.waits[0], std::chrono::milliseconds(30000));
  EXPECT_EQ(platform.now, std::chrono::milliseconds(250));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 8), 8), "CDAREADR");
  EXPECT_EQ(platform.OpenHandles(), 0u);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

// A request still pending when the wait ends fails; its block, its data buffer and its event
// stay alive for the manager, which may still complete it, and are released once the manager
// is unloaded. The data buffer is the engine's: the caller's may be gone by then.
TEST_F(TransportFixture, ARequestStillPendingAfterTheWaitIsAbandonedSafely) {
  for (bool completesLate : {false, true}) {
    SCOPED_TRACE(completesLate ? "completes late" : "never completes");
    TransportRig f;
    f.UseAspi();
    if (completesLate) {
      f.platform.aspiCompletion = AspiCompletion::Later;
      f.platform.aspiDelay = std::chrono::milliseconds(45000);
    } else {
      f.platform.aspiCompletion = AspiCompletion::Never;
    }
    // The caller's reply buffer lives on the heap here, and goes as soon as the command has
    // failed, as a stack buffer would.
    auto* reply = new uint8_t[36];
    std::memset(reply, 0xEE, 36);
    EXPECT_FALSE(f.drives.SendCommand('D', reply, 36, kInquiry, 6, TransferDirection::DataIn));
    f.ExpectSense(255, 255, 255);
    EXPECT_EQ(f.platform.now, std::chrono::milliseconds(30000));
    EXPECT_EQ(f.platform.OpenHandles(), 1u);      // the event is kept
    EXPECT_GE(f.platform.LiveAllocations(), 2u);  // and the block and the data buffer
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 36), std::vector<uint8_t>(36, 0xEE));
    delete[] reply;
    // The manager completes it later, writing the block and the buffer it was given: the
    // engine's own, not the caller's (a write into freed memory would stop this test under
    // AddressSanitizer).
    f.platform.AdvanceClock(std::chrono::milliseconds(20000));
    f.drives.UnloadAspi();
    EXPECT_FALSE(f.platform.AspiLoaded());
    EXPECT_EQ(f.platform.OpenHandles(), 0u);
    EXPECT_EQ(f.platform.LiveAllocations(), 0u);
  }
}

}  // namespace
}  // namespace cdareader
