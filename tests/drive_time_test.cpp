// The simulated drive's time model and its records: what each command costs on the drive's
// own clock at the default settings (a 48x drive), and the bounded records of the simulated
// platform and drive.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "command_blocks.h"
#include "sim/recent_log.h"
#include "sim/simulated_drive.h"
#include "sim/simulated_platform.h"
#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

using cdareader::testing::ReadCdBlock;

constexpr uint32_t kSector = 2352;
constexpr double kSectorMicrosecondsAt48x = 1e6 * kSector / 8467000.0;  // 277.8

std::vector<uint8_t> SetCdSpeedBlock(uint16_t speed) {
  return {0xBB, 0, uint8_t(speed >> 8), uint8_t(speed), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
}

// A drive holding an 80-minute disc, raised to its maximum speed as the engine raises it.
struct TimedDrive {
  TimedDrive() {
    GeneratedDiscSpec spec;
    spec.trackSectors = {180000, 180000};
    drive.disc = VirtualDisc::Generate(spec);
    EXPECT_EQ(Run(SetCdSpeedBlock(0xFFFF)), kStatusGood);
  }
  uint8_t Run(const std::vector<uint8_t>& cdb) {
    std::vector<uint8_t> data(size_t{256} * kSector);
    return drive.Execute(cdb.data(), cdb.size(), data.data(), static_cast<uint32_t>(data.size()))
        .status;
  }
  uint8_t Read(uint32_t lba, uint32_t count) { return Run(ReadCdBlock(lba, count)); }
  SimulatedDrive drive;
};

// Each case runs its steps on a fresh drive after a first read of 27 sectors at LBA 0, and
// gives the microseconds its last command costs, within 1 %.
TEST(DriveTime, EachStepCostsWhatTheModelSays) {
  struct Case {
    const char* name;
    std::function<void(TimedDrive&)> steps;
    double microseconds;  // the cost of the last command
  };
  const double command = 300;
  const Case cases[] = {
      {"a sequential read: the command and 27 sectors at 48x",
       [](TimedDrive& t) { t.Read(27, 27); }, command + 27 * kSectorMicrosecondsAt48x},
      {"re-reading an overlap of 2 at each end: a seek of 4 sectors back",
       [](TimedDrive& t) { t.Read(23, 27); },
       command + 3000 + 117000 * std::sqrt(4.0 / 360000) + 27 * kSectorMicrosecondsAt48x},
      {"a gap of 3 sectors ahead is read through", [](TimedDrive& t) { t.Read(30, 27); },
       command + 30 * kSectorMicrosecondsAt48x},
      {"a full stroke", [](TimedDrive& t) { t.Read(360000 - 1 + 27, 1); },
       command + 120000 + kSectorMicrosecondsAt48x},
      {"a seek of 10,000 sectors, the engine's cache-defeating read",
       [](TimedDrive& t) { t.Read(10027, 1); },
       command + 3000 + 117000 * std::sqrt(10000.0 / 360000) + kSectorMicrosecondsAt48x},
      {"a read from the cache costs the command alone",
       [](TimedDrive& t) {
         t.drive.faults.cache = {CacheKind::Recent, 27, 0};
         t.Read(1000, 27);
         t.Read(1005, 10);
       },
       command},
      {"the read-ahead's sectors are read after the read's, its time spent then",
       [](TimedDrive& t) {
         t.drive.faults.cache = {CacheKind::None, 0, 27};
         t.Read(27, 27);
       },
       command + 54 * kSectorMicrosecondsAt48x},
      {"a read of the read-ahead costs the command alone",
       [](TimedDrive& t) {
         t.drive.faults.cache = {CacheKind::Segment, 64, 27};
         t.Read(27, 27);
         t.Read(54, 27);
       },
       command},
      {"a read that starts in the cache reads the rest on from the disc",
       [](TimedDrive& t) {
         t.drive.faults.cache = {CacheKind::Recent, 27, 0};
         t.Read(1000, 27);
         t.Read(1020, 27);  // 7 from the cache, 20 from the disc where the head stands
       },
       command + 20 * kSectorMicrosecondsAt48x},
      {"a read past the disc is refused at the cost of the command",
       [](TimedDrive& t) { t.Read(400000, 27); }, command},
      {"a read that fails took its time on the disc",
       [](TimedDrive& t) {
         t.drive.faults.failAllReads = true;
         t.Read(27, 27);
       },
       command + 27 * kSectorMicrosecondsAt48x},
      {"SET CD SPEED to 10x: 75 sectors take 100 ms",
       [](TimedDrive& t) {
         t.Run(SetCdSpeedBlock(1764));
         t.Read(27, 75);
       },
       command + 100000},
      {"a speed above the drive's maximum reads at the maximum",
       [](TimedDrive& t) {
         t.Run(SetCdSpeedBlock(20000));
         t.Read(27, 75);
       },
       command + 75 * kSectorMicrosecondsAt48x},
      {"after 11 s of idle the motor spins up first",
       [](TimedDrive& t) {
         t.drive.Idle(std::chrono::seconds(11));
         t.Read(27, 27);
       },
       command + 1500000 + 27 * kSectorMicrosecondsAt48x},
      {"after 9 s of idle it still runs",
       [](TimedDrive& t) {
         t.drive.Idle(std::chrono::seconds(9));
         t.Read(27, 27);
       },
       command + 27 * kSectorMicrosecondsAt48x},
      {"other commands keep no motor running: 11 s of them, then a spin-up",
       [](TimedDrive& t) {
         t.drive.timing.commandMicroseconds = 1100000;
         for (int i = 0; i < 10; ++i) t.Run(SetCdSpeedBlock(0xFFFF));
         t.Read(27, 27);
       },
       1100000 + 1500000 + 27 * kSectorMicrosecondsAt48x},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedDrive t;
    ASSERT_EQ(t.Read(0, 27), kStatusGood);
    // The steps before the last command set the scene; only the last one's cost is compared.
    std::vector<uint64_t> after;
    SimulatedDrive& d = t.drive;
    const auto hook = [&](const uint8_t*, size_t, uint8_t*, uint32_t) {
      after.push_back(d.simulatedMicroseconds());
      return std::optional<CommandResult>();
    };
    d.onCommand = hook;
    c.steps(t);
    ASSERT_FALSE(after.empty());
    // The clock as the last command began: the hook sees it with the command's overhead added.
    const double start = double(after.back()) - d.timing.commandMicroseconds;
    const double cost = double(d.simulatedMicroseconds()) - start;
    EXPECT_NEAR(cost, c.microseconds, c.microseconds * 0.01);
  }
}

// Twenty minutes read in order at the maximum speed take their length divided by 48, plus the
// commands; every read after the first continues where the one before ended.
TEST(DriveTime, ASequentialReadTakesItsLengthAt48x) {
  TimedDrive t;
  const uint32_t sectors = 90000;
  for (uint32_t lba = 0; lba < sectors; lba += 250) ASSERT_EQ(t.Read(lba, 250), kStatusGood);
  const DriveTimeSpent& spent = t.drive.timeSpent();
  EXPECT_EQ(spent.seekCount, 0u);
  EXPECT_EQ(spent.spinUpCount, 0u);
  EXPECT_NEAR(double(spent.media) * 1e-9, sectors / (75.0 * 48), 0.001);
  EXPECT_NEAR(double(spent.commands) * 1e-9, (sectors / 250 + 1) * 300e-6, 1e-6);
  EXPECT_EQ(t.drive.simulatedMicroseconds(), spent.Total() / 1000);
}

// The simulated platform's sleeps pass on the drives' clocks, where a long one stops the
// motor; the ASPI clock is the platform's own and a drive's time does not move it.
TEST(DriveTime, ThePlatformsSleepsPassOnTheDrive) {
  SimulatedPlatform platform;
  GeneratedDiscSpec spec;
  spec.trackSectors = {3000};
  SimulatedDrive& drive = platform.AddDrive('D', VirtualDisc::Generate(spec));
  platform.Sleep(std::chrono::milliseconds(12000));
  EXPECT_EQ(drive.timeSpent().idle, 12000000000u);
  std::vector<uint8_t> cdb = ReadCdBlock(0, 1), data(kSector);
  drive.Execute(cdb.data(), cdb.size(), data.data(), kSector);
  EXPECT_EQ(drive.timeSpent().spinUpCount, 1u);
  EXPECT_EQ(platform.now, std::chrono::milliseconds(12000));
}

// --- Records ---

TEST(RecentLog, KeepsTheLastEntriesAndCountsThemAll) {
  RecentLog<int> log(3);
  EXPECT_TRUE(log.empty());
  for (int i = 1; i <= 5; ++i) log.push_back(i);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(log.total(), 5u);
  EXPECT_EQ(log.dropped(), 2u);
  EXPECT_EQ(log.front(), 3);
  EXPECT_EQ(log.back(), 5);
  EXPECT_EQ(log[1], 4);
  EXPECT_EQ(std::vector<int>(log.begin(), log.end()), (std::vector<int>{3, 4, 5}));
  EXPECT_FALSE(log == (std::vector<int>{3, 4, 5}));  // two were dropped
  log.SetLimit(2);
  EXPECT_EQ(std::vector<int>(log.begin(), log.end()), (std::vector<int>{4, 5}));
  log.clear();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(log.total(), 0u);
  log.push_back(7);
  EXPECT_TRUE(log == (std::vector<int>{7}));
  EXPECT_EQ(RecentLog<int>().limit(), kDefaultRecentEntries);
}

// Many commands leave the records at their window, counted in full; a window set on the
// platform reaches the drives, those added later too.
TEST(RecentLog, ThePlatformsRecordsStayWithinTheirWindow) {
  SimulatedPlatform platform;
  GeneratedDiscSpec spec;
  spec.trackSectors = {3000};
  platform.SetRecordLimit(100);
  SimulatedDrive& drive = platform.AddDrive('D', VirtualDisc::Generate(spec));
  const Handle device = platform.CreateFileA("\\\\.\\D:", 0xC0000000, 3, 3, 0);
  ASSERT_NE(device, kInvalidHandle);
  std::vector<uint8_t> data(kSector);
  for (uint32_t lba = 0; lba < 1000; ++lba) {
    std::vector<uint8_t> cdb = ReadCdBlock(lba, 1);
    drive.Execute(cdb.data(), cdb.size(), data.data(), kSector);
    platform.Sleep(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(drive.startErrors.size(), 100u);
  EXPECT_EQ(drive.startErrors.total(), 1000u);
  EXPECT_EQ(platform.sleeps.size(), 100u);
  EXPECT_EQ(platform.sleeps.total(), 1000u);
  EXPECT_EQ(platform.trace.size(), 100u);
  EXPECT_EQ(platform.trace.back().kind, TraceEntry::Kind::Sleep);
  platform.CloseHandle(device);
}

}  // namespace
}  // namespace cdareader::sim
