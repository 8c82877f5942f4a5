// Initialize: the system version chooses the transport and the MODE SENSE(10) layout; then
// discovery, the SCSI-2 test of every CD drive, and the first disc open.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/cd_audio_reader.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::GenerateDisc;
using testing::ReaderPtr;
using testing::SimRig;

// One system version and what Initialize must derive from it. native is the expected
// modeSense10Native, 1 where replies come in the MODE SENSE(10) layout and 0 where they do not.
struct VersionCase {
  uint32_t platformId;
  uint32_t major;
  const char* servicePack;
  TransportKind transport;
  uint32_t native;
};

// The version alone decides how MODE SENSE(10) replies arrive; the platform id decides the
// transport.
TEST(Initialize, TheVersionChoosesTheTransportAndTheModeSenseLayout) {
  // The major 4 rows of platform 2 differ only in the service pack text: "Service Pack 3" gives 0,
  // "Service Pack 4" and the lower-case "service pack 5" give 1, and text without a number gives
  // 0. "Service Pack 1 build 99" expects 1, so reading just the first number would fail that row.
  // On other majors the text does not matter: 5 gives 1 with none, 3 gives 0 even with pack 6.
  const VersionCase cases[] = {
      {1, 4, " A ", TransportKind::Aspi, 0},
      {1, 4, "", TransportKind::Aspi, 0},
      {2, 4, "Service Pack 3", TransportKind::PassThrough, 0},
      {2, 4, "Service Pack 6a", TransportKind::PassThrough, 1},
      {2, 4, "", TransportKind::PassThrough, 0},
      {2, 4, "Service Pack", TransportKind::PassThrough, 0},
      {2, 4, "Service Pack 4", TransportKind::PassThrough, 1},
      {2, 4, "service pack 5", TransportKind::PassThrough, 1},
      {2, 4, "Service Pack 1 build 99", TransportKind::PassThrough, 1},
      {2, 4, "serv", TransportKind::PassThrough, 0},
      {2, 4, " A ", TransportKind::PassThrough, 0},
      {2, 5, "", TransportKind::PassThrough, 1},
      {2, 3, "Service Pack 6", TransportKind::PassThrough, 0},
      {1, 5, "", TransportKind::Aspi, 1},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.platformId) + " " + std::to_string(c.major) + " \"" +
                 c.servicePack + "\"");
    SimRig rig(GenerateDisc({3000, 3000}));
    // Every row has an ASPI manager at hand, so AspiLoaded() being false on a pass-through row
    // shows that it was not chosen, not that it was absent.
    rig.UseAspi();
    rig.platform.version.platformId = c.platformId;
    rig.platform.version.major = c.major;
    rig.platform.version.servicePack = c.servicePack;
    // Those systems deliver the drive's replies behind the 4-byte header of MODE SENSE(6).
    rig.drive().fourByteHeader = c.transport == TransportKind::PassThrough && c.native == 0;
    ReaderPtr reader = testing::MakeReader(rig.platform);
    EXPECT_EQ(reader->Interface()->Initialize(7, 'D'), S_OK);
    EXPECT_EQ(reader->drives().transport, c.transport);
    EXPECT_EQ(reader->commands().modeSense10Native, c.native);
    EXPECT_EQ(reader->drives().osMajorVersion, c.major);
    EXPECT_EQ(rig.platform.AspiLoaded(), c.transport == TransportKind::Aspi);
  }
}

TEST(Initialize, ASuccessfulInitializeOpensTheDiscAndStoresTheContext) {
  SimRig rig(GenerateDisc({3000, 3000}));
  ReaderPtr reader = testing::MakeReader(rig.platform);
  // The lower-case letter must select the same drive: driveLetter() is expected to be 'D'.
  EXPECT_EQ(reader->Interface()->Initialize(0xC0FFEE, 'd'), S_OK);
  EXPECT_EQ(reader->clientContext(), 0xC0FFEEu);
  EXPECT_EQ(reader->disc().driveLetter(), 'D');
  EXPECT_EQ(reader->readPath().overlap().overlapSectors, 0u);
  EXPECT_EQ(reader->readPath().sectorsPerRead(), 27u);
  EXPECT_EQ(reader->drives().SlotOf('D').scsiCompliant, 0u);
  EXPECT_EQ(reader->commands().readKind, ReadCommandKind::MmcReadCd);
}

TEST(Initialize, ASecondInitializeKeepsOneReferenceToTheManager) {
  SimRig rig(GenerateDisc({3000, 3000}));
  rig.UseAspi();
  ReaderPtr reader = testing::MakeReader(rig.platform);
  ASSERT_EQ(reader->Interface()->Initialize(1, 'D'), S_OK);
  ASSERT_EQ(reader->Interface()->Initialize(2, 'D'), S_OK);
  // Loading the manager again would raise this count to 2, and a single release at destruction
  // could then leave it loaded.
  EXPECT_EQ(rig.platform.libraryLoads, 1u);
  EXPECT_EQ(reader->clientContext(), 2u);
  reader.reset();
  EXPECT_FALSE(rig.platform.AspiLoaded());
}

// A change made to a working rig, and the status that the next Initialize must then return.
struct FailureCase {
  const char* name;
  std::function<void(SimRig&)> arrange;
  char letter;
  int32_t status;
  bool inquiries;  // whether every CD drive got its INQUIRY
};

TEST(Initialize, FailuresLeaveTheContextAndReportTheirStatus) {
  // The rows follow the order of the steps inside Initialize. The first five stop before any drive
  // is addressed; the last three fail on the letter or the disc, after the INQUIRY round.
  const FailureCase cases[] = {
      {"version record",
       [](SimRig& r) { r.platform.allocationFails = [](size_t b, uint64_t) { return b == 148; }; },
       'D', E_FAIL, false},
      {"version query", [](SimRig& r) { r.platform.version.fails = true; }, 'D', E_FAIL, false},
      {"no ASPI manager",
       [](SimRig& r) {
         // Applied after the first Initialize has succeeded, so only the second one meets the ASPI
         // setup with its manager missing.
         r.UseAspi();
         r.platform.aspiManager = sim::AspiManagerKind::Absent;
       },
       'D', E_FAIL, false},
      {"manager without an entry point",
       [](SimRig& r) {
         r.UseAspi();
         r.platform.aspiManager = sim::AspiManagerKind::SendOnly;
       },
       'D', E_FAIL, false},
      {"no CD drive", [](SimRig& r) { r.platform.SetDriveType('D', 3); }, 'D', STATUS_NO_CD_DRIVE,
       false},
      {"letter not a CD drive", [](SimRig& r) { r.platform.AddDrive('F', r.disc); }, 'E',
       STATUS_BAD_ARGUMENT, true},
      {"letter 0", [](SimRig&) {}, 0, STATUS_BAD_ARGUMENT, true},
      {"no disc", [](SimRig& r) { r.drive().disc = nullptr; }, 'D', STATUS_DISC_NOT_READY, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(GenerateDisc({3000, 3000}));
    ReaderPtr reader = testing::MakeReader(rig.platform);
    // Stores 55 as the context, so that a failing call which wrote its own 99 too early would
    // show.
    ASSERT_EQ(reader->Interface()->Initialize(55, 'D'), S_OK);
    // Drops the commands of the first Initialize; the count below covers the second one alone.
    rig.platform.commands.clear();
    c.arrange(rig);
    EXPECT_EQ(reader->Interface()->Initialize(99, c.letter), c.status);
    EXPECT_EQ(reader->clientContext(), 55u);
    size_t inquiries = 0;
    for (const sim::CommandRecord& record : rig.platform.commands)
      inquiries += record.cdb[0] == 0x12;
    // With inquiries expected there is one per drive found, so the row that adds drive F checks
    // that F was asked as well as D.
    EXPECT_EQ(inquiries, c.inquiries ? size_t{reader->drives().cdDriveCount} : 0u);
  }
}

TEST(Initialize, AScsi2DriveIsMarkedCompliant) {
  SimRig rig(GenerateDisc({3000, 3000}));
  rig.drive().identity.ansiVersion = 2;
  ReaderPtr reader = rig.Initialized();
  EXPECT_TRUE(reader->drives().SlotOf('D').scsiCompliant);
  // Its capabilities page was then asked for with block descriptors disabled.
  bool dbd = false;
  // 0x5A is MODE SENSE(10), and 0x08 in its second byte is the DBD bit. The assignment lets the
  // last such command decide, and dbd stays false if none was sent.
  for (const sim::CommandRecord& record : rig.platform.commands)
    if (record.cdb[0] == 0x5A) dbd = record.cdb[1] == 0x08;
  EXPECT_TRUE(dbd);
}

}  // namespace
}  // namespace cdareader
