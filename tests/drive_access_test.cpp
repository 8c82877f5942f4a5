// The drive table and the command interface: its defaults, ASPI loading and dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/drive_commands.h"
#include "platform/system_constants.h"
#include "sim/simulated_platform.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

using sim::AspiManagerKind;
using sim::SimulatedPlatform;

TEST(DriveAccessDefaults, AFreshTableHoldsItsDefaults) {
  SimulatedPlatform platform;
  DriveAccess drives(platform);
  EXPECT_EQ(drives.transport, TransportKind::Aspi);
  EXPECT_EQ(drives.osMajorVersion, 0u);
  EXPECT_EQ(drives.cdDriveCount, 0u);
  for (int i = 0; i < kDriveLetters; ++i) {
    EXPECT_EQ(drives.cdDriveLetters[i], 0);
    EXPECT_EQ(drives.slots[i].letter, 0);
    EXPECT_EQ(drives.slots[i].lun, 0u);
  }
  EXPECT_EQ(drives.sense.senseKey, 0);
  EXPECT_EQ(drives.sense.asc, 0);
  EXPECT_EQ(drives.sense.ascq, 0);
  EXPECT_EQ(drives.sendAspiCommand, nullptr);
  EXPECT_EQ(drives.getAspiSupportInfo, nullptr);
  EXPECT_EQ(drives.aspiLibrary, nullptr);
}

// The command set's state starts empty: no read form chosen, no speed saved.
TEST(DriveAccessDefaults, AFreshCommandSetHoldsItsDefaults) {
  SimulatedPlatform platform;
  DriveAccess drives(platform);
  DriveCommands commands(drives);
  EXPECT_FALSE(commands.modeSense10Native);
  for (int i = 0; i < kDriveLetters; ++i) EXPECT_EQ(commands.savedSpeed[i], 0u);
  EXPECT_FALSE(commands.speedRaised);
  EXPECT_EQ(commands.readKind, ReadCommandKind::Undetermined);
}

// result is what LoadAspi returns and loaded is whether the library stays in the process. They
// differ for the two partial managers, which load but leave one entry point unresolved.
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
    // A library missing an entry point stays loaded until it is unloaded.
    EXPECT_EQ(platform.AspiLoaded(), c.loaded);
    // The table's handle has to agree with the platform even when LoadAspi returned false, since
    // UnloadAspi needs it to release a partly resolved library.
    EXPECT_EQ(drives.aspiLibrary != nullptr, c.loaded);
    // Also runs in the absent case, so UnloadAspi must accept a table that holds no library.
    // Afterwards the handle and both entry points must be null, leaving no pointer into an
    // unloaded module.
    drives.UnloadAspi();
    EXPECT_FALSE(platform.AspiLoaded());
    EXPECT_EQ(drives.aspiLibrary, nullptr);
    EXPECT_EQ(drives.sendAspiCommand, nullptr);
    EXPECT_EQ(drives.getAspiSupportInfo, nullptr);
  }
}

// A complete manager is on offer, yet LoadAspi returns true without trying to load it. A true
// result therefore does not imply that aspiLibrary is set; it depends on the transport.
TEST(LoadAspi, PassThroughLoadsNothing) {
  SimulatedPlatform platform;
  platform.aspiManager = AspiManagerKind::Complete;
  DriveAccess drives(platform);
  // Has to come before LoadAspi, as a fresh table starts on the Aspi transport and would load the
  // manager.
  drives.transport = TransportKind::PassThrough;
  EXPECT_TRUE(drives.LoadAspi());
  EXPECT_EQ(platform.libraryLoads, 0u);
  EXPECT_EQ(drives.aspiLibrary, nullptr);
}

// SendCommand runs the buffered pass-through, SendDirect the direct one; both run ASPI on the
// Aspi transport.
TEST(Dispatch, EachOperationRunsTheTransportOfItsKind) {
  // A six-byte INQUIRY whose byte 4 asks for 36 bytes, the same as the reply buffer and the length
  // passed with each call.
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t reply[36];
  {
    SimulatedPlatform platform;
    platform.AddDrive('D');
    DriveAccess drives(platform);
    drives.transport = TransportKind::PassThrough;
    EXPECT_TRUE(drives.SendCommand('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    EXPECT_TRUE(drives.SendDirect('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    // Two records must exist before they are indexed below, so this check ends the test instead of
    // recording a failure and going on.
    ASSERT_EQ(platform.commands.size(), 2u);
    EXPECT_EQ(platform.commands[0].transport, TransportKind::PassThrough);
    EXPECT_FALSE(platform.commands[0].direct);
    EXPECT_EQ(platform.commands[1].transport, TransportKind::PassThrough);
    EXPECT_TRUE(platform.commands[1].direct);
  }
  {
    SimulatedPlatform platform;
    platform.AddDrive('D');
    platform.PlaceOnBus('D', 0, 1);
    platform.aspiManager = AspiManagerKind::Complete;
    DriveAccess drives(platform);
    ASSERT_TRUE(drives.LoadAspi());
    // The slot must name the target the drive was given on the bus, here 1, for the ASPI command
    // to reach it. A fresh slot would not match.
    drives.SlotOf('D').target = 1;
    EXPECT_TRUE(drives.SendCommand('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    EXPECT_TRUE(drives.SendDirect('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
    ASSERT_EQ(platform.commands.size(), 2u);
    // Just the transport is compared here: buffered and direct calls both end in an ASPI command,
    // so the distinction made in the pass-through half does not apply.
    EXPECT_EQ(platform.commands[0].transport, TransportKind::Aspi);
    EXPECT_EQ(platform.commands[1].transport, TransportKind::Aspi);
    drives.UnloadAspi();
  }
}

}  // namespace
}  // namespace cdareader
