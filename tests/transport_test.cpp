// The transports: buffered and direct pass-through and ASPI execution, with their sense.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_constants.h"
#include "sim/simulated_platform.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

using sim::AspiManagerKind;
using sim::SimulatedPlatform;

using sim::AspiCompletion;
using sim::CommandResult;
using sim::GeneratedDiscSpec;
using sim::VirtualDisc;

constexpr uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint8_t kSetSpeedMax[12] = {0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};

// READ CD of count sectors at lba.
std::vector<uint8_t> ReadCd(uint32_t lba, uint32_t count) {
  return {0xBE,
          0,
          uint8_t(lba >> 24),
          uint8_t(lba >> 16),
          uint8_t(lba >> 8),
          uint8_t(lba),
          uint8_t(count >> 16),
          uint8_t(count >> 8),
          uint8_t(count),
          0xF8,
          0,
          0};
}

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

// The buffered form carries at most 2048 bytes; the caller's bytes after them stay as they
// were.
TEST_F(TransportFixture, TheBufferedFormCopiesAtMost2048Bytes) {
  UsePassThrough();
  std::memset(buffer, 0xEE, sizeof buffer);
  const std::vector<uint8_t> cdb = ReadCd(10, 2);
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
  const std::vector<uint8_t> cdb = ReadCd(100000, 1);  // past the lead-out
  EXPECT_FALSE(drives.SendCommand('D', buffer, 512, cdb.data(), 12, TransferDirection::DataIn));
  ExpectSense(5, 0x21, 0);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[512], 0xEE);
}

TEST_F(TransportFixture, TheDirectFormTransfersIntoTheCallersBufferUncapped) {
  UsePassThrough();
  std::vector<uint8_t> data(27 * 2352, 0xEE);
  const std::vector<uint8_t> cdb = ReadCd(150, 27);
  EXPECT_TRUE(drives.SendDirect('D', data.data(), static_cast<uint32_t>(data.size()), cdb.data(),
                                12, TransferDirection::DataIn));
  std::vector<uint8_t> disc(data.size());
  platform.Drive('D')->disc->ReadBytes(150 * 2352, disc.data(), disc.size());
  EXPECT_EQ(data, disc);
  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0].length, 27u * 2352);
  EXPECT_EQ(platform.commands[0].inSize, 80u);
  EXPECT_EQ(platform.commands[0].outSize, 80u);
}

TEST_F(TransportFixture, ANoDataCommandOnPassThroughTravelsAsDataInOfLengthZero) {
  UsePassThrough();
  EXPECT_TRUE(drives.SendCommand('D', nullptr, 0, kSetSpeedMax, 12, TransferDirection::NoData));
  ASSERT_EQ(platform.commands.size(), 1u);
  const sim::CommandRecord& record = platform.commands[0];
  EXPECT_EQ(record.direction, SCSI_IOCTL_DATA_IN);
  EXPECT_EQ(record.length, 0u);
  EXPECT_EQ(record.inSize, 44u);
  EXPECT_EQ(record.outSize, 80u);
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
