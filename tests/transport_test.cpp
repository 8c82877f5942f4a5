// The drive table and the command interface: ASPI loading, dispatch and teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_constants.h"
#include "sim/simulated_platform.h"
#include "transport/discovery.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

using sim::AspiManagerKind;
using sim::SimulatedPlatform;
using sim::SimTransport;

TEST(DriveAccessDefaults, AFreshTableHoldsItsDefaults) {
  SimulatedPlatform platform;
  DriveAccess drives(platform);
  EXPECT_EQ(drives.transport, TransportKind::Aspi);
  EXPECT_EQ(drives.modeSense10Native, 0u);
  EXPECT_EQ(drives.osMajorVersion, 0u);
  EXPECT_EQ(drives.cdDriveCount, 0u);
  for (int i = 0; i < kDriveLetters; ++i) {
    EXPECT_EQ(drives.cdDriveLetters[i], 0);
    EXPECT_EQ(drives.slots[i].letter, 0);
    EXPECT_EQ(drives.slots[i].lun, 0u);
    EXPECT_EQ(drives.savedSpeed[i], 0u);
  }
  EXPECT_EQ(drives.sense.senseKey, 0);
  EXPECT_EQ(drives.sense.asc, 0);
  EXPECT_EQ(drives.sense.ascq, 0);
  EXPECT_EQ(drives.sendAspiCommand, nullptr);
  EXPECT_EQ(drives.getAspiSupportInfo, nullptr);
  EXPECT_EQ(drives.aspiLibrary, nullptr);
  EXPECT_EQ(drives.speedRaised, 0u);
  EXPECT_EQ(drives.readKind, ReadCommandKind::Undetermined);
}

struct LoadCase {
  const char* name;
  AspiManagerKind manager;
  bool result;
  bool loaded;
};

TEST(LoadAspi, LoadsTheManagerAndResolvesBothEntryPoints) {
  const LoadCase cases[] = {
      {"absent", AspiManagerKind::Absent, false, false},
      {"send only", AspiManagerKind::SendOnly, false, true},
      {"support only", AspiManagerKind::SupportOnly, false, true},
      {"complete", AspiManagerKind::Complete, true, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedPlatform platform;
    platform.aspiManager = c.manager;
    DriveAccess drives(platform);
    EXPECT_EQ(drives.LoadAspi(), c.result);
    // A library missing an entry point stays loaded until Teardown.
    EXPECT_EQ(platform.AspiLoaded(), c.loaded);
    EXPECT_EQ(drives.aspiLibrary != nullptr, c.loaded);
    drives.Teardown();
    EXPECT_FALSE(platform.AspiLoaded());
    EXPECT_EQ(drives.aspiLibrary, nullptr);
    EXPECT_EQ(drives.sendAspiCommand, nullptr);
    EXPECT_EQ(drives.getAspiSupportInfo, nullptr);
  }
}

TEST(LoadAspi, PassThroughLoadsNothing) {
  SimulatedPlatform platform;
  platform.aspiManager = AspiManagerKind::Complete;
  DriveAccess drives(platform);
  drives.transport = TransportKind::PassThrough;
  EXPECT_TRUE(drives.LoadAspi());
  EXPECT_EQ(platform.libraryLoads, 0u);
  EXPECT_EQ(drives.aspiLibrary, nullptr);
}

// SendCommand runs the buffered pass-through, SendDirect the direct one; both run ASPI on the
// Aspi transport.
TEST(Dispatch, EachOperationRunsTheTransportOfItsKind) {
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t reply[36];
  {
    SimulatedPlatform platform;
    platform.AddDrive('D');
    DriveAccess drives(platform);
    drives.transport = TransportKind::PassThrough;
    EXPECT_TRUE(drives.SendCommand('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    EXPECT_TRUE(drives.SendDirect('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    ASSERT_EQ(platform.commands.size(), 2u);
    EXPECT_EQ(platform.commands[0].transport, SimTransport::PassThrough);
    EXPECT_EQ(platform.commands[1].transport, SimTransport::PassThroughDirect);
  }
  {
    SimulatedPlatform platform;
    platform.AddDrive('D');
    platform.PlaceOnBus('D', 0, 1);
    platform.aspiManager = AspiManagerKind::Complete;
    DriveAccess drives(platform);
    ASSERT_TRUE(drives.LoadAspi());
    drives.SlotOf('D').target = 1;
    EXPECT_TRUE(drives.SendCommand('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    EXPECT_TRUE(drives.SendDirect('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    ASSERT_EQ(platform.commands.size(), 2u);
    EXPECT_EQ(platform.commands[0].transport, SimTransport::Aspi);
    EXPECT_EQ(platform.commands[1].transport, SimTransport::Aspi);
    drives.Teardown();
  }
}

}  // namespace
}  // namespace cdareader

namespace cdareader {
namespace {

using sim::AspiCompletion;
using sim::CommandResult;
using sim::GeneratedDiscSpec;
using sim::VirtualDisc;

constexpr uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint8_t kSetSpeedMax[12] = {0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};

// READ CD of count sectors at lba.
std::vector<uint8_t> ReadCd(uint32_t lba, uint32_t count) {
  return {0xBE, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba),
          uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count), 0xF8, 0, 0};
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
  ~TransportRig() { drives.Teardown(); }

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
    if (transport == 2) UseAspi(); else UsePassThrough();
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

// A request still pending when the wait ends fails; its block and event stay alive for the
// manager, which may still complete it, and are released once the manager is unloaded.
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
    EXPECT_FALSE(f.drives.SendCommand('D', f.buffer, 36, kInquiry, 6, TransferDirection::DataIn));
    f.ExpectSense(255, 255, 255);
    EXPECT_EQ(f.platform.now, std::chrono::milliseconds(30000));
    EXPECT_EQ(f.platform.OpenHandles(), 1u);  // the event is kept
    EXPECT_GE(f.platform.LiveAllocations(), 1u);
    // The manager completes it later, writing the block it was given.
    f.platform.AdvanceClock(std::chrono::milliseconds(20000));
    f.drives.Teardown();
    EXPECT_FALSE(f.platform.AspiLoaded());
    EXPECT_EQ(f.platform.OpenHandles(), 0u);
    EXPECT_EQ(f.platform.LiveAllocations(), 0u);
  }
}

}  // namespace
}  // namespace cdareader

// --- Drive discovery ---

namespace cdareader {
namespace {

const char kEnumRoot[] = "Config Manager\\Enum";

struct DiscoveryRig {
  DiscoveryRig() : drives(platform) {}
  void UseAspi(uint8_t adapters = 1) {
    platform.aspiManager = AspiManagerKind::Complete;
    platform.adapters.resize(adapters);
    drives.transport = TransportKind::Aspi;
    ASSERT_TRUE(drives.LoadAspi());
  }
  // A configuration-manager entry (numbered by creation) naming an Enum key.
  void ConfigEntry(const std::string& name, const std::string& hardwareKey) {
    platform.SetRegistryValue(HKEY_DYN_DATA, std::string(kEnumRoot) + "\\" + name, "HardWareKey",
                              hardwareKey);
  }
  void EnumValue(const std::string& hardwareKey, const std::string& name, const std::string& value) {
    platform.SetRegistryValue(HKEY_LOCAL_MACHINE, "Enum\\" + hardwareKey, name, value);
  }
  // A full registry placement of a drive at target and LUN.
  void Registered(const std::string& name, const std::string& letters, const std::string& target,
                  const std::string& lun) {
    const std::string key = "SCSI\\" + name;
    ConfigEntry(name, key);
    EnumValue(key, "ProductId", "CD-ROM");
    EnumValue(key, "CurrentDriveLetterAssignment", letters);
    if (!target.empty()) EnumValue(key, "SCSITargetID", target);
    if (!lun.empty()) EnumValue(key, "SCSILUN", lun);
  }
  size_t Requests(uint8_t command) const {
    size_t n = 0;
    for (const sim::AspiRequest& r : platform.aspiRequests) n += r.command == command;
    return n;
  }
  ~DiscoveryRig() { drives.Teardown(); }

  SimulatedPlatform platform;
  DriveAccess drives;
};

struct DiscoveryFixture : ::testing::Test, DiscoveryRig {};

TEST_F(DiscoveryFixture, NoCdDriveOnPassThroughOpensNothing) {
  drives.transport = TransportKind::PassThrough;
  platform.SetDriveType('C', DRIVE_FIXED);
  EXPECT_EQ(DiscoverDrives(drives), 0u);
  EXPECT_TRUE(platform.deviceOpens.empty());
  EXPECT_EQ(drives.SlotOf('C').driveType, DRIVE_FIXED);
  EXPECT_EQ(drives.SlotOf('C').letter, 0);
}

// With no CD letter the registry walk still runs, and stops after its first visited entry.
TEST_F(DiscoveryFixture, NoCdDriveOnAspiStopsTheWalkAfterOneEntry) {
  UseAspi();
  for (int i = 0; i < 5; ++i) ConfigEntry("E" + std::to_string(i), "SCSI\\X" + std::to_string(i));
  EXPECT_EQ(DiscoverDrives(drives), 0u);
  EXPECT_EQ(platform.registryEnumerations, std::vector<uint32_t>{4});
  EXPECT_EQ(platform.OpenRegistryKeys(), 0u);
}

TEST_F(DiscoveryFixture, DrivesOnAOrBAreNeverExamined) {
  drives.transport = TransportKind::PassThrough;
  platform.AddDrive('A');
  platform.AddDrive('B');
  EXPECT_EQ(DiscoverDrives(drives), 0u);
  EXPECT_EQ(platform.driveTypeQueries.front(), 'C');
  EXPECT_EQ(platform.driveTypeQueries.size(), 24u);
  EXPECT_EQ(drives.SlotOf('A').driveType, 0u);
  EXPECT_EQ(drives.SlotOf('A').letter, 0);
}

TEST_F(DiscoveryFixture, PassThroughNeedsEveryDevicePathToOpen) {
  drives.transport = TransportKind::PassThrough;
  for (char letter : {'D', 'F', 'H'}) platform.AddDrive(letter);
  EXPECT_EQ(DiscoverDrives(drives), 3u);
  EXPECT_EQ(std::string(drives.cdDriveLetters, 3), "DFH");
  for (const sim::DeviceOpen& open : platform.deviceOpens) {
    EXPECT_EQ(open.access, GENERIC_READ);
    EXPECT_EQ(open.share, FILE_SHARE_READ);
  }
  EXPECT_EQ(drives.SlotOf('F').lun, kLunUnplaced);
  EXPECT_EQ(platform.OpenHandles(), 0u);

  platform.failDeviceOpen.insert('F');
  EXPECT_EQ(DiscoverDrives(drives), 0u);
  EXPECT_EQ(drives.cdDriveCount, 3u);  // still filled
  EXPECT_EQ(std::string(drives.cdDriveLetters, 3), "DFH");
}

TEST_F(DiscoveryFixture, AManagerThatIsNotReadyStopsDiscoveryAtOnce) {
  UseAspi();
  platform.AddDrive('D');
  platform.aspiStatus = 0xE8;
  EXPECT_EQ(DiscoverDrives(drives), 0u);
  EXPECT_TRUE(platform.driveTypeQueries.empty());
}

// The registry places the drive; only the adapters are searched at its target and LUN. The
// hardware key's prefix is compared without regard to case, and the LUN and target are
// decimal text.
TEST_F(DiscoveryFixture, TheRegistryPlacesADriveAndTheAdaptersAreSearched) {
  UseAspi(3);
  platform.AddDrive('E');
  platform.PlaceOnBus('E', 2, 4, 1);
  ConfigEntry("Other", "PCI\\VEN_1234");
  ConfigEntry("Cd", "scsi\\SIM_CD");
  EnumValue("scsi\\SIM_CD", "ProductId", "CD-ROM");
  EnumValue("scsi\\SIM_CD", "CurrentDriveLetterAssignment", "e");
  EnumValue("scsi\\SIM_CD", "SCSITargetID", " +4");
  EnumValue("scsi\\SIM_CD", "SCSILUN", "257xyz");  // low 8 bits: 1
  EXPECT_EQ(DiscoverDrives(drives), 1u);
  const DriveSlot& slot = drives.SlotOf('E');
  EXPECT_EQ(slot.hostAdapter, 2u);
  EXPECT_EQ(slot.target, 4u);
  EXPECT_EQ(slot.lun, 1u);
  // Adapters 0, 1 and 2 at 4:1; no adapter inquiry, no other target.
  EXPECT_EQ(Requests(SC_HA_INQUIRY), 0u);
  for (const sim::AspiRequest& r : platform.aspiRequests) {
    EXPECT_EQ(r.target, 4);
    EXPECT_EQ(r.lun, 1);
  }
  EXPECT_EQ(Requests(SC_GET_DEV_TYPE), 3u);
  EXPECT_EQ(platform.OpenRegistryKeys(), 0u);
}

TEST_F(DiscoveryFixture, AnEntryWithoutProductIdIsIgnored) {
  UseAspi(2);
  platform.AddDrive('D');
  platform.PlaceOnBus('D', 1, 3, 0);
  const std::string key = "SCSI\\NOPRODUCT";
  ConfigEntry("Cd", key);
  EnumValue(key, "CurrentDriveLetterAssignment", "D");
  EnumValue(key, "SCSITargetID", "6");
  EXPECT_EQ(DiscoverDrives(drives), 1u);
  // Searched over all adapters and targets at LUN 0, and found at 1:3.
  EXPECT_EQ(drives.SlotOf('D').hostAdapter, 1u);
  EXPECT_EQ(drives.SlotOf('D').target, 3u);
  EXPECT_EQ(drives.SlotOf('D').lun, 0u);
  EXPECT_EQ(Requests(SC_HA_INQUIRY), 2u);
}

// Two letters in one assignment get the same target and LUN; the entry counts once.
TEST_F(DiscoveryFixture, TwoLettersInOneAssignmentShareTheirPlace) {
  UseAspi();
  platform.AddDrive('D');
  platform.AddDrive('E');
  platform.PlaceOnBus('D', 0, 2, 0);
  platform.PlaceOnBus('E', 0, 2, 0);
  Registered("Pair", "D,e", "2", "0");
  ConfigEntry("Another", "SCSI\\UNUSED");
  EXPECT_EQ(DiscoverDrives(drives), 2u);
  EXPECT_EQ(drives.SlotOf('D').target, 2u);
  EXPECT_EQ(drives.SlotOf('E').target, 2u);
  // One match for two drives: the walk visits the second entry too.
  EXPECT_EQ(platform.registryEnumerations, (std::vector<uint32_t>{1, 0}));
}

TEST_F(DiscoveryFixture, AnEntryWithoutTargetAndLunPlacesTheDriveAtZero) {
  UseAspi(2);
  platform.AddDrive('D');
  platform.PlaceOnBus('D', 1, 0, 0);
  Registered("Cd", "D", "", "");
  EXPECT_EQ(DiscoverDrives(drives), 1u);
  EXPECT_EQ(drives.SlotOf('D').hostAdapter, 1u);
  EXPECT_EQ(drives.SlotOf('D').target, 0u);
  EXPECT_EQ(Requests(SC_HA_INQUIRY), 0u);
}

// With one CD drive and 40 entries of which the tenth visited (index 30) places it, the walk
// ends after index 30.
TEST_F(DiscoveryFixture, TheWalkStopsOnceEveryDriveIsMatched) {
  UseAspi();
  platform.AddDrive('D');
  platform.PlaceOnBus('D', 0, 1, 0);
  for (int i = 0; i < 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", i);
    if (i == 30) Registered(name, "D", "1", "0");
    else ConfigEntry(name, "ESDI\\DISK" + std::to_string(i));
  }
  EXPECT_EQ(DiscoverDrives(drives), 1u);
  ASSERT_EQ(platform.registryEnumerations.size(), 10u);
  EXPECT_EQ(platform.registryEnumerations.back(), 30u);
}

TEST_F(DiscoveryFixture, AValueLongerThanItsBufferCountsAsMissing) {
  UseAspi();
  platform.AddDrive('D');
  platform.PlaceOnBus('D', 0, 5, 0);
  Registered("Cd", "D", "5", "0");
  EnumValue("SCSI\\Cd", "ProductId", std::string(300, 'P'));
  EXPECT_EQ(DiscoverDrives(drives), 1u);
  // Not placed by the registry: found by the full search.
  EXPECT_EQ(Requests(SC_HA_INQUIRY), 1u);
  EXPECT_EQ(drives.SlotOf('D').target, 5u);
}

// An adapter reporting 0 targets, and one whose inquiry fails before any succeeded, are both
// searched over targets 0 to 7; a device of type 5 whose drive number is another letter's is
// passed over.
TEST_F(DiscoveryFixture, TheBusSearchCoversEveryAdapterAndTarget) {
  UseAspi(3);
  platform.adapters[0].inquiryFails = true;
  platform.adapters[1].maxTargets = 0;
  platform.adapters[2].maxTargets = 16;
  platform.AddDrive('D');
  platform.AddDrive('G');
  sim::AspiDevice& impostor = platform.PlaceOnBus('G', 1, 7, 0);
  impostor.diskInfoDrive = 'E' - 'A';
  platform.PlaceOnBus('D', 2, 12, 0);
  EXPECT_EQ(DiscoverDrives(drives), 2u);
  EXPECT_EQ(drives.SlotOf('D').hostAdapter, 2u);
  EXPECT_EQ(drives.SlotOf('D').target, 12u);
  // G is never found (its device reports drive E): adapter 0, target 0.
  EXPECT_EQ(drives.SlotOf('G').hostAdapter, 0u);
  EXPECT_EQ(drives.SlotOf('G').target, 0u);
  // D: 8 targets on adapter 0, 8 on adapter 1, 13 on adapter 2 until found at 12; then G's
  // search in vain over 8, 8 and 16.
  EXPECT_EQ(Requests(SC_HA_INQUIRY), 6u);
  EXPECT_EQ(Requests(SC_GET_DEV_TYPE), (8u + 8 + 13) + (8 + 8 + 16));
}

// A direct-access device is taken for the drive when its INQUIRY reports a CD-ROM device.
TEST_F(DiscoveryFixture, ADirectAccessDeviceIsConfirmedByInquiry) {
  UseAspi();
  platform.AddDrive('D');
  sim::AspiDevice& device = platform.PlaceOnBus('D', 0, 3, 0);
  device.deviceType = 0;
  EXPECT_EQ(DiscoverDrives(drives), 1u);
  EXPECT_EQ(drives.SlotOf('D').target, 3u);
  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0].cdb[0], 0x12);
  EXPECT_EQ(platform.commands[0].target, 3);
}

// Two drives: the registry-placed one is searched over adapters at its target and LUN, the
// other over all adapters and targets at LUN 0.
TEST_F(DiscoveryFixture, PlacedAndUnplacedDrivesAreSearchedEachTheirWay) {
  UseAspi(2);
  platform.AddDrive('D');
  platform.AddDrive('E');
  platform.PlaceOnBus('D', 1, 2, 1);
  platform.PlaceOnBus('E', 0, 5, 0);
  Registered("Cd", "D", "2", "1");
  EXPECT_EQ(DiscoverDrives(drives), 2u);
  EXPECT_EQ(drives.SlotOf('D').hostAdapter, 1u);
  EXPECT_EQ(drives.SlotOf('D').lun, 1u);
  EXPECT_EQ(drives.SlotOf('E').hostAdapter, 0u);
  EXPECT_EQ(drives.SlotOf('E').target, 5u);
  EXPECT_EQ(drives.SlotOf('E').lun, 0u);
  std::vector<std::pair<int, int>> dProbes;
  for (const sim::AspiRequest& r : platform.aspiRequests)
    if (r.command == SC_GET_DEV_TYPE && r.lun == 1) dProbes.emplace_back(r.adapter, r.target);
  EXPECT_EQ(dProbes, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
}

// A registry-placed drive that no adapter confirms gets the adapter of the last successful
// device-type query: here adapter 1, where another device answered.
TEST_F(DiscoveryFixture, AnUnconfirmedDriveTakesTheFallbackAdapter) {
  UseAspi(3);
  platform.AddDrive('D');
  platform.AddDrive('E');
  sim::AspiDevice& other = platform.PlaceOnBus('E', 1, 4, 0);
  other.diskInfoDrive = 20;  // never D
  Registered("Cd", "D", "4", "0");
  EXPECT_EQ(DiscoverDrives(drives), 2u);
  EXPECT_EQ(drives.SlotOf('D').hostAdapter, 1u);
  EXPECT_EQ(drives.SlotOf('D').target, 4u);
}

TEST_F(DiscoveryFixture, AFailedAdapterInquiryForLackOfMemoryKeepsThePreviousCount) {
  UseAspi(2);
  platform.adapters[0].maxTargets = 2;
  platform.adapters[1].maxTargets = 2;
  platform.AddDrive('D');
  platform.PlaceOnBus('D', 1, 1, 0);
  // The second adapter inquiry finds no memory for its block.
  int inquiries = 0;
  platform.allocationFails = [&](size_t bytes, uint64_t) { return bytes == 60 && ++inquiries == 2; };
  EXPECT_EQ(DiscoverDrives(drives), 1u);
  EXPECT_EQ(drives.SlotOf('D').hostAdapter, 1u);
  EXPECT_EQ(drives.SlotOf('D').target, 1u);
}

}  // namespace
}  // namespace cdareader
