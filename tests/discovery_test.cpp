// Drive discovery: the drive letters, the registry walk and the search of the ASPI buses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/drive_commands.h"
#include "drives/discovery.h"
#include "platform/system_constants.h"
#include "sim/simulated_platform.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

using sim::AspiManagerKind;
using sim::SimulatedPlatform;

const char kEnumRoot[] = "Config Manager\\Enum";

struct DiscoveryRig {
  DiscoveryRig() : drives(platform), commands(drives) {}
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
  void EnumValue(const std::string& hardwareKey, const std::string& name,
                 const std::string& value) {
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
  ~DiscoveryRig() { drives.UnloadAspi(); }

  SimulatedPlatform platform;
  DriveAccess drives;
  DriveCommands commands;
};

struct DiscoveryFixture : ::testing::Test, DiscoveryRig {};

TEST_F(DiscoveryFixture, NoCdDriveOnPassThroughOpensNothing) {
  drives.transport = TransportKind::PassThrough;
  platform.SetDriveType('C', DRIVE_FIXED);
  EXPECT_EQ(DiscoverDrives(commands), 0u);
  EXPECT_TRUE(platform.deviceOpens.empty());
  EXPECT_EQ(drives.SlotOf('C').driveType, DRIVE_FIXED);
  EXPECT_EQ(drives.SlotOf('C').letter, 0);
}

// With no CD letter the registry walk still runs, and stops after its first visited entry.
TEST_F(DiscoveryFixture, NoCdDriveOnAspiStopsTheWalkAfterOneEntry) {
  UseAspi();
  for (int i = 0; i < 5; ++i) {
    const std::string number = std::to_string(i);
    ConfigEntry(std::string("E").append(number), std::string("SCSI\\X").append(number));
  }
  EXPECT_EQ(DiscoverDrives(commands), 0u);
  EXPECT_EQ(platform.registryEnumerations, std::vector<uint32_t>{4});
  EXPECT_EQ(platform.OpenRegistryKeys(), 0u);
}

TEST_F(DiscoveryFixture, DrivesOnAOrBAreNeverExamined) {
  drives.transport = TransportKind::PassThrough;
  platform.AddDrive('A');
  platform.AddDrive('B');
  EXPECT_EQ(DiscoverDrives(commands), 0u);
  EXPECT_EQ(platform.driveTypeQueries.front(), 'C');
  EXPECT_EQ(platform.driveTypeQueries.size(), 24u);
  EXPECT_EQ(drives.SlotOf('A').driveType, 0u);
  EXPECT_EQ(drives.SlotOf('A').letter, 0);
}

TEST_F(DiscoveryFixture, PassThroughNeedsEveryDevicePathToOpen) {
  drives.transport = TransportKind::PassThrough;
  for (char letter : {'D', 'F', 'H'}) platform.AddDrive(letter);
  EXPECT_EQ(DiscoverDrives(commands), 3u);
  EXPECT_EQ(std::string(drives.cdDriveLetters, 3), "DFH");
  for (const sim::DeviceOpen& open : platform.deviceOpens) {
    EXPECT_EQ(open.access, GENERIC_READ);
    EXPECT_EQ(open.share, FILE_SHARE_READ);
  }
  EXPECT_EQ(drives.SlotOf('F').lun, kLunUnplaced);
  EXPECT_EQ(platform.OpenHandles(), 0u);

  platform.failDeviceOpen.insert('F');
  EXPECT_EQ(DiscoverDrives(commands), 0u);
  EXPECT_EQ(drives.cdDriveCount, 3u);  // still filled
  EXPECT_EQ(std::string(drives.cdDriveLetters, 3), "DFH");
}

TEST_F(DiscoveryFixture, AManagerThatIsNotReadyStopsDiscoveryAtOnce) {
  UseAspi();
  platform.AddDrive('D');
  platform.aspiStatus = 0xE8;
  EXPECT_EQ(DiscoverDrives(commands), 0u);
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
  EXPECT_EQ(DiscoverDrives(commands), 1u);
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
  EXPECT_EQ(DiscoverDrives(commands), 1u);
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
  EXPECT_EQ(DiscoverDrives(commands), 2u);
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
  EXPECT_EQ(DiscoverDrives(commands), 1u);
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
    if (i == 30)
      Registered(name, "D", "1", "0");
    else
      ConfigEntry(name, "ESDI\\DISK" + std::to_string(i));
  }
  EXPECT_EQ(DiscoverDrives(commands), 1u);
  ASSERT_EQ(platform.registryEnumerations.size(), 10u);
  EXPECT_EQ(platform.registryEnumerations.back(), 30u);
}

TEST_F(DiscoveryFixture, AValueLongerThanItsBufferCountsAsMissing) {
  UseAspi();
  platform.AddDrive('D');
  platform.PlaceOnBus('D', 0, 5, 0);
  Registered("Cd", "D", "5", "0");
  EnumValue("SCSI\\Cd", "ProductId", std::string(300, 'P'));
  EXPECT_EQ(DiscoverDrives(commands), 1u);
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
  EXPECT_EQ(DiscoverDrives(commands), 2u);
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
  EXPECT_EQ(DiscoverDrives(commands), 1u);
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
  EXPECT_EQ(DiscoverDrives(commands), 2u);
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
  EXPECT_EQ(DiscoverDrives(commands), 2u);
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
  platform.allocationFails = [&](size_t bytes, uint64_t) {
    return bytes == 60 && ++inquiries == 2;
  };
  EXPECT_EQ(DiscoverDrives(commands), 1u);
  EXPECT_EQ(drives.SlotOf('D').hostAdapter, 1u);
  EXPECT_EQ(drives.SlotOf('D').target, 1u);
}

}  // namespace
}  // namespace cdareader
