// The drive command set: every builder's bytes, the MODE SENSE(10) reply fix-ups, drive speed,
// the choice of the READ CD-DA form and the read blocks of each form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/drive_commands.h"
#include "platform/system_constants.h"
#include "sim/simulated_platform.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

using sim::CommandRecord;
using sim::CommandResult;
using sim::SimulatedPlatform;

// Takes ints so that callers can list plain literals; each is cut to its low 8 bits.
std::vector<uint8_t> Block(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// A pass-through platform with one CD drive at D: holding a small disc.
struct CommandRig {
  CommandRig() : drives(platform), commands(drives) {
    sim::GeneratedDiscSpec spec;
    spec.trackSectors = {600, 600};
    platform.AddDrive('D', sim::VirtualDisc::Generate(spec));
    platform.PlaceOnBus('D', 0, 0, 0);
    drives.transport = TransportKind::PassThrough;
    drives.osMajorVersion = 5;
    // Keeps pass-through MODE SENSE(10) replies as the drive sent them. Tests of the four-byte
    // header conversion have to switch this off.
    commands.modeSense10Native = true;
    drives.SlotOf('D').letter = 'D';
  }
  sim::SimulatedDrive& drive() { return *platform.Drive('D'); }
  // Answers every command whose opcode is given with these reply bytes.
  void Answer(uint8_t opcode, std::vector<uint8_t> reply) {
    // The reply is captured by value because the hook outlives this call. Returning nullopt leaves
    // other opcodes to the simulated drive. There is one hook per drive, so a second Answer
    // replaces the first.
    drive().onCommand = [opcode, reply](const uint8_t* cdb, size_t, uint8_t* data,
                                        uint32_t length) -> std::optional<CommandResult> {
      if (cdb[0] != opcode) return std::nullopt;
      CommandResult result;
      // Delivers no more than the host asked for: a 32-byte reply to a 24-byte request is cut to
      // 24, and transferred reports 24.
      const size_t n = std::min<size_t>(reply.size(), length);
      std::memcpy(data, reply.data(), n);
      result.transferred = static_cast<uint32_t>(n);
      return result;
    };
  }
  size_t CountOf(uint8_t opcode) const {
    size_t n = 0;
    for (const CommandRecord& r : platform.commands)
      if (!r.cdb.empty() && r.cdb[0] == opcode) ++n;
    return n;
  }

  // Members are built in this order: drives takes platform and commands takes drives, so
  // reordering them would pass references to objects not yet constructed.
  SimulatedPlatform platform;
  DriveAccess drives;
  DriveCommands commands;
};

// Inheriting the rig lets a TEST_F body use its members directly. Tests that need fresh state for
// each table row build their own CommandRig inside the loop instead.
struct CommandFixture : ::testing::Test, CommandRig {};

struct BuilderCase {
  const char* name;
  std::function<bool(DriveCommands&)> run;
  std::vector<uint8_t> cdb;
  uint32_t length;
  uint8_t direction;  // the pass-through DataIn field
  bool usesSharedBlock;
};

// Every builder, byte by byte: the block it sends, its data length and direction, and
// whether it builds in the shared command block.
TEST(CommandBuilders, EachBuilderSendsItsBlock) {
  // Static so that the captureless lambdas below can name it; its 1024 bytes hold the largest
  // request, 804.
  static uint8_t buffer[1024];
  // Lengths and speeds go into the blocks high byte first: 804 is 0x0324 and appears as 03 24 in
  // READ TOC, 706 is 0x02C2 and appears as 02 C2 in SET CD SPEED.
  const BuilderCase cases[] = {
      {"READ TOC", [](DriveCommands& commands) { return commands.ReadToc('D', 0, buffer, 804); },
       Block({0x43, 0x02, 0, 0, 0, 0, 0x01, 0x03, 0x24, 0x00}), 804, SCSI_IOCTL_DATA_IN, false},
      {"INQUIRY", [](DriveCommands& commands) { return commands.Inquiry('D', buffer, 36); },
       Block({0x12, 0, 0, 0, 0x24, 0}), 36, SCSI_IOCTL_DATA_IN, false},
      {"MODE SENSE(10), SCSI-2 drive",
       [](DriveCommands& commands) {
         // A compliant drive gets bit 0x08 in byte 1 and 8 bytes of extra room, so the 16 bytes
         // asked for go out as 24, or 0x18. Without this flag the same call sends 16.
         commands.drives().SlotOf('D').scsiCompliant = true;
         return commands.ModeSense10('D', 0x2A, buffer, 16);
       },
       Block({0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0x18, 0}), 24, SCSI_IOCTL_DATA_IN, true},
      {"MODE SENSE(10), ATAPI drive",
       [](DriveCommands& commands) { return commands.ModeSense10('D', 0x2A, buffer, 16); },
       Block({0x5A, 0x00, 0x2A, 0, 0, 0, 0, 0, 0x10, 0}), 16, SCSI_IOCTL_DATA_IN, true},
      {"SET CD SPEED, restore",
       [](DriveCommands& commands) {
         commands.savedSpeed['D' - 'A'] = 706;
         return commands.RestoreSpeed('D');
       },
       Block({0xBB, 0, 0x02, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0}), 0, SCSI_IOCTL_DATA_IN, true},
  };
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    // The 0xAA fill makes the two outcomes distinguishable: an untouched shared block keeps it in
    // all 12 bytes, while a cleared one shows zeros wherever the command wrote nothing.
    std::memset(rig.drives.cdb, 0xAA, sizeof rig.drives.cdb);
    EXPECT_TRUE(c.run(rig.commands));
    ASSERT_EQ(rig.platform.commands.size(), 1u);
    const CommandRecord& record = rig.platform.commands[0];
    EXPECT_EQ(record.transport, TransportKind::PassThrough);
    EXPECT_FALSE(record.direct);
    EXPECT_EQ(record.cdb, c.cdb);
    EXPECT_EQ(record.length, c.length);
    EXPECT_EQ(record.direction, c.direction);
    // Builders with storage of their own leave the shared block as it was; the others clear
    // all 12 bytes of it first.
    const std::vector<uint8_t> shared(rig.drives.cdb, rig.drives.cdb + 12);
    std::vector<uint8_t> expected(12, 0xAA);
    if (c.usesSharedBlock) {
      // A ten-byte MODE SENSE block leaves bytes 10 and 11 at zero, which shows that the clearing
      // covers more than the command's own length.
      expected.assign(12, 0);
      std::copy(c.cdb.begin(), c.cdb.end(), expected.begin());
    }
    EXPECT_EQ(shared, expected);
  }
}

TEST_F(CommandFixture, RaiseSpeedReadsTheCurrentSpeedOnceAndAsksForTheMaximum) {
  drive().currentReadSpeed = 0x0B0B;
  EXPECT_TRUE(commands.RaiseSpeed('D'));
  EXPECT_EQ(commands.savedSpeed['D' - 'A'], 0x0B0B);
  EXPECT_TRUE(commands.speedRaised);
  ASSERT_EQ(platform.commands.size(), 2u);
  EXPECT_EQ(platform.commands[0].cdb[0], 0x5A);
  // The maximum is requested as 0xFFFF in bytes 2 and 3, whatever speed the drive reported.
  EXPECT_EQ(platform.commands[1].cdb, Block({0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(platform.commands[1].length, 0u);
  // A second disc open only raises again; the saved speed stays.
  platform.commands.clear();
  // The drive now reports a different speed, so a second query would overwrite the saved value and
  // lose the speed that teardown has to restore.
  drive().currentReadSpeed = 0x1111;
  EXPECT_TRUE(commands.RaiseSpeed('D'));
  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0].cdb[0], 0xBB);
  EXPECT_EQ(commands.savedSpeed['D' - 'A'], 0x0B0B);
}

// The speed read before a refused SET CD SPEED must not be kept. With savedSpeed at 0 and
// speedRaised false, the next raise starts over with its own MODE SENSE.
TEST_F(CommandFixture, ARefusedRaiseSavesNothingAndTheNextRaiseAsksAgain) {
  drive().faults.setSpeedRefused = true;
  EXPECT_FALSE(commands.RaiseSpeed('D'));
  EXPECT_EQ(commands.savedSpeed['D' - 'A'], 0u);
  EXPECT_FALSE(commands.speedRaised);
  drive().faults.setSpeedRefused = false;
  platform.commands.clear();
  EXPECT_TRUE(commands.RaiseSpeed('D'));
  EXPECT_EQ(CountOf(0x5A), 1u);
  // 706 is what this drive reports when the test sets no current speed.
  EXPECT_EQ(commands.savedSpeed['D' - 'A'], 706u);
}

// A drive whose speed cannot be read keeps 0 saved, yet its raise counts as one.
TEST_F(CommandFixture, ASpeedThatCannotBeReadIsAskedForTenTimes) {
  // Every MODE SENSE fails, so RaiseSpeed gives up after ten tries and still sends its SET CD
  // SPEED. The saved 0 means teardown has nothing to restore for this letter.
  drive().faults.modeSenseFails = true;
  EXPECT_TRUE(commands.RaiseSpeed('D'));
  EXPECT_EQ(CountOf(0x5A), 10u);
  EXPECT_EQ(commands.savedSpeed['D' - 'A'], 0u);
  EXPECT_TRUE(commands.speedRaised);
}

// Speeds are restored in letter order, and before the manager is unloaded.
TEST(Teardown, RestoresSavedSpeedsInLetterOrderThenUnloads) {
  SimulatedPlatform platform;
  platform.aspiManager = sim::AspiManagerKind::Complete;
  // Added out of letter order, so that the D-before-F sequence checked below cannot come from the
  // order in which the drives were created.
  for (char letter : {'F', 'D', 'E'}) {
    platform.AddDrive(letter);
    platform.PlaceOnBus(letter, 0, static_cast<uint8_t>(letter - 'A'));
  }
  DriveAccess drives(platform);
  DriveCommands commands(drives);
  ASSERT_TRUE(drives.LoadAspi());
  // Each slot gets the target its drive was placed on, 3 for D, 4 for E and 5 for F, so that the
  // ASPI commands reach the right drives.
  for (char letter : {'D', 'E', 'F'})
    drives.SlotOf(letter).target = static_cast<uint16_t>(letter - 'A');
  // E keeps a saved speed of 0 and must get no command, which is why three events are expected:
  // two restores and the unload.
  commands.savedSpeed['F' - 'A'] = 0x0300;
  commands.savedSpeed['D' - 'A'] = 0x0200;
  commands.speedRaised = true;
  platform.trace.clear();
  // The engine object's teardown: the speeds, then the manager.
  commands.RestoreSpeeds();
  drives.UnloadAspi();
  std::vector<sim::TraceEntry> events;
  // Other kinds of trace entry are dropped so that the indexes below count just commands and
  // library unloads.
  for (const sim::TraceEntry& e : platform.trace)
    if (e.kind == sim::TraceEntry::Kind::Command || e.kind == sim::TraceEntry::Kind::FreeLibrary)
      events.push_back(e);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].text, "D: BB 00 02 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(events[1].text, "F: BB 00 03 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(events[2].kind, sim::TraceEntry::Kind::FreeLibrary);
  EXPECT_EQ(commands.savedSpeed['D' - 'A'], 0x0200);  // kept
}

// speedRaised is the gate: it stays false here, so RestoreSpeeds sends nothing even though a
// nonzero speed is saved for D.
TEST(Teardown, NothingIsRestoredWhenNoSpeedWasRaised) {
  SimulatedPlatform platform;
  platform.AddDrive('D');
  DriveAccess drives(platform);
  DriveCommands commands(drives);
  drives.transport = TransportKind::PassThrough;
  commands.savedSpeed['D' - 'A'] = 0x0200;
  commands.RestoreSpeeds();
  EXPECT_TRUE(platform.commands.empty());
}

// cdRom expects the low five bits of byte 0 to equal 5, ansi expects the low three bits of byte 2
// to be nonzero. For example 0x25 & 0x1F is 5 and counts as a CD drive, while 0x08 & 0x07 is 0 and
// counts as no version.
struct InquiryCase {
  uint8_t byte0;
  uint8_t byte2;
  bool cdRom;
  bool ansi;
};

TEST_F(CommandFixture, InquiryTestsReadTheDeviceTypeAndTheAnsiVersion) {
  const InquiryCase cases[] = {
      {0x05, 0x02, true, true},
      {0x25, 0x00, true, false},   // the qualifier bits do not count
      {0x00, 0x08, false, false},  // ANSI version is the low three bits
      {0x05, 0x07, true, true},
  };
  for (const InquiryCase& c : cases) {
    // Packs both bytes into one label: 0x25 with 0x00 is traced as 9472.
    SCOPED_TRACE(int(c.byte0) * 256 + c.byte2);
    std::vector<uint8_t> reply(36, 0);
    reply[0] = c.byte0;
    reply[2] = c.byte2;
    Answer(0x12, reply);
    EXPECT_EQ(commands.IsCdRomByInquiry('D'), c.cdRom);
    EXPECT_EQ(commands.HasAnsiVersion('D'), c.ansi);
  }
  // The scripted reply has to go first, so that the drive handles INQUIRY itself and the fault can
  // take effect. Both tests then answer false.
  drive().onCommand = nullptr;
  drive().faults.inquiryFails = true;
  EXPECT_FALSE(commands.IsCdRomByInquiry('D'));
  EXPECT_FALSE(commands.HasAnsiVersion('D'));
}

// A reply of header, page code and the page bytes P0 P1 ... after the page code.
std::vector<uint8_t> PageReply(std::vector<uint8_t> header, size_t pageBytes) {
  // Page bytes count up from 0xB0, so a byte that has moved still shows which position it came
  // from.
  for (size_t k = 0; k < pageBytes; ++k) header.push_back(static_cast<uint8_t>(0xB0 + k));
  return header;
}

// A SCSI-2 drive that sends an 8-byte block descriptor although DBD is set, into the 8 bytes
// of extra room: the bytes from reply byte 16 on move down to byte 8.
TEST_F(CommandFixture, AScsiDriveWithABlockDescriptorHasItRemoved) {
  drives.SlotOf('D').scsiCompliant = true;
  // Byte 7 of the header gives the descriptor length, 8. Header, descriptor and the 8 page bytes
  // added next make 24 bytes, exactly the 16 asked for plus the extra room.
  std::vector<uint8_t> sent = {0, 38, 0, 0, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  sent = PageReply(sent, 8);
  Answer(0x5A, sent);
  // The buffer must be larger than the 16 bytes passed below: for a compliant drive up to 24 bytes
  // arrive in it before the descriptor is removed.
  uint8_t reply[256] = {};
  ASSERT_TRUE(commands.ModeSense10('D', 0x2A, reply, 16));
  ASSERT_EQ(platform.commands.back().length, 24u);
  // The header is left alone, so its byte 7 still says 8 after the descriptor has gone. Code that
  // reads the page must use offset 8 and not add that length again.
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 8),
            std::vector<uint8_t>(sent.begin(), sent.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(reply + 8, reply + 16),
            std::vector<uint8_t>(sent.begin() + 16, sent.end()));
}

// A SCSI-2 drive that ignores DBD and cuts its reply to the allocation length: asked for the
// 24 bytes of room, it still delivers page byte 5 behind its 8-byte block descriptor, so its
// CD-DA bit chooses READ CD though its vendor is in no table.
TEST_F(CommandFixture, AScsiDriveThatIgnoresDbdStillShowsItsCdDaBit) {
  drives.SlotOf('D').scsiCompliant = true;
  drive().identity.ansiVersion = 2;
  drive().identity.vendor = "UNLISTED";
  // With the descriptor in place page byte 5 sits at 8 + 8 + 5 = 21, beyond a 16-byte reply but
  // within 24. Removing the descriptor brings it down to offset 13.
  drive().blockDescriptorBytes = 8;
  drive().ignoresDbd = true;
  EXPECT_TRUE(commands.SelectReadCommand('D'));
  EXPECT_EQ(commands.readKind, ReadCommandKind::MmcReadCd);
  EXPECT_EQ(CountOf(0x12), 0u);
}

TEST_F(CommandFixture, ADescriptorLengthOutsideOneToEightMovesNothing) {
  drives.SlotOf('D').scsiCompliant = true;
  // 0 means there is no descriptor to remove, while 9 is the first length that exceeds the 8 bytes
  // of extra room and 200 lies far beyond it.
  for (uint8_t length : {0, 9, 200}) {
    SCOPED_TRACE(int(length));
    const std::vector<uint8_t> sent = PageReply({0, 30, 0, 0, 0, 0, 0, length}, 24);
    Answer(0x5A, sent);
    uint8_t reply[256] = {};
    ASSERT_TRUE(commands.ModeSense10('D', 0x2A, reply, 16));
    // Compares all 24 delivered bytes, including the 8 beyond the requested 16, so a move anywhere
    // in the reply would show. The drive's 32 bytes were already cut to 24 by the allocation
    // length.
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 24),
              std::vector<uint8_t>(sent.begin(), sent.begin() + 24));
  }
}

TEST_F(CommandFixture, AFourByteHeaderReplyIsConvertedOnlyWhereTheSystemDeliversOne) {
  // 12 70 00 00 followed by P0 P1 ... becomes 00 12 70 00 12 70 00 00 P0 ... P7.
  const std::vector<uint8_t> sent = PageReply({0x12, 0x70, 0x00, 0x00}, 12);
  // The header grows from 4 to 8 bytes while the reply stays at 16, so P0 to P7 fit behind it and
  // P8 to P11 fall off the end.
  std::vector<uint8_t> converted = Block({0x00, 0x12, 0x70, 0x00, 0x12, 0x70, 0x00, 0x00});
  for (int k = 0; k < 8; ++k) converted.push_back(static_cast<uint8_t>(0xB0 + k));
  struct Case {
    const char* name;
    TransportKind transport;
    bool native;
    bool converted;
  };
  const Case cases[] = {{"pass-through, not native", TransportKind::PassThrough, false, true},
                        {"pass-through, native", TransportKind::PassThrough, true, false},
                        {"ASPI", TransportKind::Aspi, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    // LoadAspi does nothing on the pass-through transport, so the rig switches to Aspi to load the
    // manager and then to the transport of the case. Every row thus runs with the manager loaded
    // and differs just in transport and native flag.
    rig.drives.transport = TransportKind::Aspi;
    rig.platform.aspiManager = sim::AspiManagerKind::Complete;
    ASSERT_TRUE(rig.drives.LoadAspi());
    rig.drives.transport = c.transport;
    rig.commands.modeSense10Native = c.native;
    rig.Answer(0x5A, sent);
    uint8_t reply[256] = {};
    ASSERT_TRUE(rig.commands.ModeSense10('D', 0x2A, reply, 16));
    const std::vector<uint8_t> got(reply, reply + 16);
    EXPECT_EQ(got, c.converted ? converted : sent);
    rig.drives.UnloadAspi();
  }
}

// The buffered transport copies the data area of a failed command; it stays as it came.
TEST_F(CommandFixture, AFailedModeSenseIsNotAdjusted) {
  // Turns on the condition under which a successful reply would be converted, so the unchanged
  // bytes below can be put down to the failure alone.
  commands.modeSense10Native = false;
  const std::vector<uint8_t> sent = PageReply({0x12, 0x70, 0x00, 0x00}, 12);
  drive().onCommand = [sent](const uint8_t*, size_t, uint8_t* data,
                             uint32_t length) -> std::optional<CommandResult> {
    std::memcpy(data, sent.data(), std::min<size_t>(length, sent.size()));
    return sim::CheckCondition(5, 0x24);
  };
  uint8_t reply[256] = {};
  EXPECT_FALSE(commands.ModeSense10('D', 0x2A, reply, 16));
  // The data reaches the caller's buffer although the call returned false, so a filled buffer is
  // no sign of success; the return value decides.
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 16), sent);
}

// --- Read command selection ---

TEST_F(CommandFixture, TheCapabilitiesBitChoosesReadCdWithoutAnInquiry) {
  // NEC is in the vendor table and would give VendorD4Short, so ending up with MmcReadCd proves
  // that the capabilities bit is tried first and wins.
  drive().identity.vendor = "NEC";
  EXPECT_TRUE(commands.SelectReadCommand('D'));
  EXPECT_EQ(commands.readKind, ReadCommandKind::MmcReadCd);
  EXPECT_EQ(CountOf(0x5A), 1u);
  EXPECT_EQ(CountOf(0x12), 0u);
}

TEST_F(CommandFixture, WithoutTheBitTenModeSensesThenOneInquiry) {
  // The MODE SENSE commands succeed here, but without the CD-DA bit. A reply lacking it is asked
  // for again, up to ten times, before the vendor table is consulted.
  drive().cdDaSupported = false;
  drive().identity.vendor = "NEC";
  EXPECT_TRUE(commands.SelectReadCommand('D'));
  EXPECT_EQ(commands.readKind, ReadCommandKind::VendorD4Short);
  ASSERT_EQ(platform.commands.size(), 11u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(platform.commands[i].cdb[0], 0x5A);
  EXPECT_EQ(platform.commands[10].cdb[0], 0x12);
}

// kind alone does not tell whether the drive was recognised: Read10 is both the form of some
// listed drives, with result true, and the fallback for unlisted ones, with result false.
struct VendorCase {
  const char* vendor;
  const char* product;
  ReadCommandKind kind;
  bool result;
};

TEST_F(CommandFixture, TheVendorTableChoosesTheForm) {
  using K = ReadCommandKind;
  // Some vendors match by name alone, others need a product as well: GRUNDIG passes with CDR100IPW
  // and fails with CDR200. SONY drives get VendorD8 unless the product selects MmcReadCd, so the
  // narrower match has to override the general one.
  const VendorCase cases[] = {
      {"PLEXTOR", "CD-ROM PX-40TS", K::VendorD8, true},
      {"MERIDOXA", "QXR7340", K::VendorD4Long, true},
      {"MERIDOXA", "QXR7341", K::Read10, false},
      {"IBM", "CD-ROM XM-3701TA", K::Read10, true},
      {"TOSHIBA", "CD-ROM XM-5701TA", K::Read10, true},
      {"DEC", "RRD45", K::Read10, true},
      {"IMS", "CDD2000", K::Read10, true},
      {"KODAK", "PCD-225", K::Read10, true},
      {"RICOH", "MP6200S", K::Read10, true},
      {"HP", "C4324/C4325", K::Read10, true},
      {"HPQ", "anything", K::Read10, true},  // shorter rows match any vendor they begin
      {"PHILIPS", "CDD2600", K::Read10, true},
      {"PLASMON", "RF4100", K::Read10, true},
      {"GRUNDIG", "CDR100IPW", K::Read10, true},
      {"GRUNDIG", "CDR200", K::Read10, false},
      {"MITSUMI", "CD-R   4801TE", K::Read10, true},
      {"MITSUMI", "CD-RW", K::Read10, false},
      {"SONY", "CD-ROM CDU55E", K::MmcReadCd, true},
      {"SONY", "CD-ROM CDU55X", K::VendorD8, true},  // the refinement's 13th byte differs
      {"SONY", "CD-ROM CDU76S", K::VendorD8, true},
      {"NEC", "CD-ROM DRIVE:464", K::VendorD4Short, true},
      {"NECTAR", "X", K::VendorD4Short, true},
      {"MATSHITA", "CD-ROM CR-588", K::VendorD4Long, true},
      {"NRC", "MBR-7", K::VendorD8, true},
      {"YAMAHA", "CRW4416S", K::VendorD8, true},
      {"plextor", "CD-ROM PX-40TS", K::Read10, false},  // lower case matches nothing
      {"Sony", "CD-ROM CDU55E", K::Read10, false},
      {"ACME", "CD-ROM 1X", K::Read10, false},
  };
  for (const VendorCase& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " / " + c.product);
    // A new rig for each row, because readKind persists between selections and one row's form
    // could otherwise hide a missing assignment in the next.
    CommandRig rig;
    rig.drive().cdDaSupported = false;
    rig.drive().identity.vendor = c.vendor;
    rig.drive().identity.product = c.product;
    EXPECT_EQ(rig.commands.SelectReadCommand('D'), c.result);
    EXPECT_EQ(rig.commands.readKind, c.kind);
  }
}

TEST_F(CommandFixture, AFailedInquiryKeepsTheEarlierForm) {
  drive().cdDaSupported = false;
  drive().identity.vendor = "PLEXTOR";
  ASSERT_TRUE(commands.SelectReadCommand('D'));
  ASSERT_EQ(commands.readKind, ReadCommandKind::VendorD8);
  // The two kinds of false differ: an unlisted vendor sets Read10, whereas a failed INQUIRY leaves
  // readKind untouched, so later reads go on with the form chosen before.
  drive().faults.inquiryFails = true;
  EXPECT_FALSE(commands.SelectReadCommand('D'));
  EXPECT_EQ(commands.readKind, ReadCommandKind::VendorD8);
}

// kind is the form the command set is told to use and form is the matching flag for what the
// simulated drive accepts.
struct ReadBlockCase {
  ReadCommandKind kind;
  uint32_t form;
  std::vector<uint8_t> cdb;
};

TEST_F(CommandFixture, EachFormReadsWithItsBlock) {
  using K = ReadCommandKind;
  // Sector 150 is 0x96 in byte 5 of every block and the count 27 is 0x1B. The count ends in byte 8
  // for READ CD, READ(10) and the short D4 form, but in byte 9 for the long D4 and D8 forms, so
  // the layouts cannot share one count position.
  const ReadBlockCase cases[] = {
      {K::MmcReadCd, sim::kReadCd, Block({0xBE, 0, 0, 0, 0, 0x96, 0, 0, 0x1B, 0xF8, 0, 0})},
      {K::Read10, sim::kRead10, Block({0x28, 0, 0, 0, 0, 0x96, 0, 0, 0x1B, 0})},
      {K::VendorD4Short, sim::kVendorD4Short, Block({0xD4, 0, 0, 0, 0, 0x96, 0, 0, 0x1B, 0})},
      {K::VendorD4Long, sim::kVendorD4Long, Block({0xD4, 0, 0, 0, 0, 0x96, 0, 0, 0, 0x1B, 0, 0})},
      {K::VendorD8, sim::kVendorD8, Block({0xD8, 0, 0, 0, 0, 0x96, 0, 0, 0, 0x1B, 0, 0})},
  };
  std::vector<uint8_t> expected(27 * 2352);
  // Byte offset 150 * 2352 = 352,800 is where sector 150 starts on the disc; 27 sectors make
  // 63,504 bytes.
  drive().disc->ReadBytes(150 * 2352, expected.data(), expected.size());
  for (const ReadBlockCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    platform.commands.clear();
    // Narrowed to the single form under test, so the read cannot succeed by way of another form.
    drive().acceptedReads = c.form;
    commands.readKind = c.kind;
    // The 0xEE fill makes any sector the read leaves unwritten show up in the comparison with the
    // disc's data.
    std::vector<uint8_t> buffer(27 * 2352, 0xEE);
    EXPECT_TRUE(commands.ReadSectors('D', buffer.data(), 150, 27));
    ASSERT_EQ(platform.commands.size(), 1u);
    EXPECT_EQ(platform.commands[0].transport, TransportKind::PassThrough);
    // Sector reads take the direct path, unlike the builders tested above, which use the buffered
    // one.
    EXPECT_TRUE(platform.commands[0].direct);
    EXPECT_EQ(platform.commands[0].cdb, c.cdb);
    EXPECT_EQ(platform.commands[0].length, 27u * 2352);
    EXPECT_EQ(platform.commands[0].direction, SCSI_IOCTL_DATA_IN);
    EXPECT_EQ(buffer, expected);
  }
}

TEST_F(CommandFixture, AReadWhileUndeterminedSelectsTheFormFirst) {
  ASSERT_EQ(commands.readKind, ReadCommandKind::Undetermined);
  std::vector<uint8_t> buffer(2352);
  EXPECT_TRUE(commands.ReadSectors('D', buffer.data(), 150, 1));
  // This drive reports the CD-DA bit, so selection costs one MODE SENSE and no INQUIRY before the
  // READ CD goes out.
  ASSERT_EQ(platform.commands.size(), 2u);
  EXPECT_EQ(platform.commands[0].cdb[0], 0x5A);
  EXPECT_EQ(platform.commands[1].cdb, Block({0xBE, 0, 0, 0, 0, 0x96, 0, 0, 1, 0xF8, 0, 0}));
}

TEST_F(CommandFixture, AReadOfZeroSectorsIsSentAsItIs) {
  // Setting the form beforehand keeps the selection commands out of the record, leaving just the
  // read.
  commands.readKind = ReadCommandKind::MmcReadCd;
  // ReadSectors has no early return for a count of 0: the block still goes to the drive with
  // length 0, and a null buffer is accepted because no data moves.
  EXPECT_TRUE(commands.ReadSectors('D', nullptr, 150, 0));
  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0].cdb, Block({0xBE, 0, 0, 0, 0, 0x96, 0, 0, 0, 0xF8, 0, 0}));
  EXPECT_EQ(platform.commands[0].length, 0u);
}

}  // namespace
}  // namespace cdareader
