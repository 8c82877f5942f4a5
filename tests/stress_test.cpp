// Load and faults: many threads on one object, drives whose reads fail at random, and the
// audio staying right through all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/cd_audio_reader.h"
#include "test_support.h"

namespace cdareader {
namespace {

using testing::DiscBytes;
using testing::ReaderPtr;
using testing::SimRig;

constexpr uint32_t kSector = 2352;

// Threads that take and drop references and read, all on one object: one read at a time
// reaches the drive, the others are turned away with STATUS_BUSY, the count ends where it
// began, and every read delivers the disc's audio at the next position.
TEST(Load, ManyThreadsShareOneObject) {
  constexpr uint32_t kChunk = 25;  // one request per call: 27-sector commands, overlap 1
  SimRig rig(testing::GenerateDisc({kChunk * 2000}, 51));
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader* r = reader->Interface();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SeekTrack(1, 0), S_OK);

  std::atomic<int> inFlight{0};
  std::atomic<int> overlapping{0};
  rig.drive().onCommand = [&](const uint8_t*, size_t, uint8_t*,
                              uint32_t) -> std::optional<sim::CommandResult> {
    if (inFlight.fetch_add(1) != 0) ++overlapping;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inFlight.fetch_sub(1);
    return std::nullopt;
  };

  std::mutex lock;
  std::vector<std::vector<uint8_t>> chunks;
  std::atomic<int> busy{0};
  std::atomic<int> otherFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint8_t> buffer(kChunk * kSector);
      for (int i = 0; i < 60; ++i) {
        r->AddRef();
        void* same = nullptr;
        if (r->QueryInterface(&IID_IUnknown, &same) == S_OK) r->Release();
        uint32_t got = 0;
        const int32_t status = r->ReadAudio(buffer.data(), kChunk * kSector, &got);
        if (status == S_OK && got > 0) {
          std::lock_guard<std::mutex> guard(lock);
          chunks.emplace_back(buffer.begin(), buffer.begin() + got);
        } else if (status == STATUS_BUSY) {
          ++busy;
          EXPECT_EQ(got, 0u);
        } else if (status != S_OK) {
          ++otherFailures;
        }
        r->Release();
        if ((i + t) % 7 == 0) std::this_thread::yield();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(reader->refCount, 1);
  EXPECT_EQ(overlapping, 0);
  EXPECT_EQ(otherFailures, 0);
  EXPECT_GT(busy, 0);
  // The chunks delivered are the positions 0, 25, 50, ... each once, with the disc's audio.
  const uint32_t delivered = reader->disc().rangePosition();
  ASSERT_EQ(delivered, chunks.size() * kChunk);
  // Each position is known by its first 16 bytes.
  using Opening = std::array<uint8_t, 16>;
  auto openingOf = [](const std::vector<uint8_t>& bytes) {
    Opening opening;
    std::copy_n(bytes.begin(), opening.size(), opening.begin());
    return opening;
  };
  std::map<Opening, uint32_t> positionOf;
  for (uint32_t p = 0; p < delivered; p += kChunk)
    positionOf[openingOf(DiscBytes(*rig.disc, int64_t{p} * kSector, 16))] = p;
  std::set<uint32_t> seen;
  for (const std::vector<uint8_t>& chunk : chunks) {
    ASSERT_EQ(chunk.size(), kChunk * kSector);
    auto it = positionOf.find(openingOf(chunk));
    ASSERT_NE(it, positionOf.end());
    EXPECT_TRUE(seen.insert(it->second).second);
    EXPECT_EQ(chunk, DiscBytes(*rig.disc, int64_t{it->second} * kSector, chunk.size()));
  }
}

// Sixteen threads call every slot of both interfaces on one object, in random order, while
// reads run: each call either does its work or is turned away with STATUS_BUSY while another
// thread is inside, never anything else, and nothing races (the ThreadSanitizer build runs
// this test too).
TEST(Load, SixteenThreadsHammerEverySlot) {
  SimRig rig(testing::GenerateDisc({900, 700, 800}, 61));
  rig.drive().faults.jitterBytes = 300;
  rig.drive().faults.jitterRate = 0.3;
  ReaderPtr reader = rig.Initialized();
  ICdAudioReader2* r = reader->Interface2();
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  std::atomic<int> unexpected{0};
  std::atomic<int> busy{0};
  std::atomic<int> done{0};
  auto expect = [&](int32_t status, int32_t allowed = S_OK) {
    if (status == STATUS_BUSY)
      ++busy;
    else if (status == S_OK || status == allowed)
      ++done;
    else
      ++unexpected;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<uint32_t>(t) * 7919u);
      std::vector<uint8_t> buffer(10 * kSector);
      for (int i = 0; i < 150; ++i) {
        const uint32_t track = 1 + random() % 3;
        uint32_t bytesRead = 0;
        uint32_t length = 0;
        uint16_t count = 0;
        TrackInfo* table = nullptr;
        char isrc[13];
        CdarDiscToc toc = {};
        toc.size = sizeof toc;
        CdarReadReport report = {};
        report.size = sizeof report;
        void* same = nullptr;
        switch (random() % 14) {
          case 0:
          case 1:
          case 2:
            expect(r->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytesRead));
            break;
          case 3:
            expect(r->SeekTrack(track, 0));
            break;
          case 4:
            expect(r->SelectTrack(track, &length));
            break;
          case 5:
            expect(r->GetTrackList(&count, &table));
            break;
          case 6:
            if (i % 2 == 0) {
              expect(r->SetReadSize(27, random() % 3));
            } else {
              uint32_t granted = 0;
              expect(r->SetTransferSize(27 + random() % 100, &granted));
            }
            break;
          case 7:
            expect(r->GetDiscToc(&toc));
            break;
          case 8:
            expect(r->GetTrackIsrc(track, isrc));
            break;
          case 9:
            expect(r->SelectRange(100 * track, 300));
            break;
          case 10:
            expect(r->SetReadOffset(static_cast<int32_t>(random() % 11) - 5));
            break;
          case 11:
            expect(r->GetReadReport(&report));
            break;
          case 12:
            if (i % 25 == 0) expect(r->OpenDisc('D'));
            break;
          case 13:
            if (r->QueryInterface(&IID_ICdAudioReader2, &same) == S_OK) r->Release();
            r->AddRef();
            r->Release();
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_GT(done, 0);
  EXPECT_EQ(reader->refCount, 1);
  EXPECT_FALSE(reader->readPath().busy);
  // The object works on after the hammering (with an overlap again: a thread may have left
  // none, and the jitter needs one).
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SetReadOffset(0), S_OK);
  EXPECT_EQ(testing::RipTrack(r, 2, 27 * kSector),
            DiscBytes(*rig.disc, 900 * kSector, 700 * kSector));
}

// Reads that fail at random: every ReadAudio either delivers the right audio or fails with
// nothing delivered past the failure, and calling again goes on from there.
TEST(Faults, ReadsThatFailAtRandomLoseNothing) {
  for (double rate : {0.01, 0.1, 0.3, 0.5}) {
    SCOPED_TRACE(rate);
    SimRig rig(testing::GenerateDisc({1500, 1500}, 61));
    rig.drive().faults.jitterBytes = 300;
    rig.drive().faults.jitterSeed = 3;
    ReaderPtr reader = rig.Initialized();
    ICdAudioReader* r = reader->Interface();
    ASSERT_EQ(r->SetReadSize(27, 2), S_OK);
    rig.drive().faults.readFailureRate = rate;
    rig.drive().faults.failureSeed = static_cast<uint64_t>(rate * 1000);

    ASSERT_EQ(r->SeekTrack(2, 0), S_OK);
    const size_t firstRead = rig.drive().startErrors.size();
    std::mt19937 sizes(7);
    std::vector<uint8_t> audio;
    int failures = 0;
    for (int calls = 0; calls < 10000; ++calls) {
      const uint32_t bytes = (1 + sizes() % 60) * kSector + sizes() % kSector;
      std::vector<uint8_t> buffer(bytes);
      uint32_t got = 0;
      const int32_t status = r->ReadAudio(buffer.data(), bytes, &got);
      ASSERT_TRUE(status == S_OK || status == E_FAIL) << status;
      ASSERT_EQ(got % kSector, 0u);
      audio.insert(audio.end(), buffer.begin(), buffer.begin() + got);
      if (status == E_FAIL) {
        ++failures;
        continue;
      }
      if (got == 0) break;
    }
    if (rate >= 0.3) {
      EXPECT_GT(failures, 0);
    }
    ASSERT_EQ(audio.size(), 1500u * kSector);
    ASSERT_GT(rig.drive().startErrors.size(), firstRead);
    const int32_t offset = rig.drive().startErrors[firstRead];
    const std::vector<uint8_t> expected =
        DiscBytes(*rig.disc, 1500 * kSector - offset, audio.size());
    const auto mismatch = std::mismatch(audio.begin(), audio.end(), expected.begin());
    EXPECT_GE(static_cast<size_t>(mismatch.first - audio.begin()), audio.size() - kSector);
    EXPECT_TRUE(std::all_of(mismatch.first, audio.end(), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
}  // namespace cdareader
