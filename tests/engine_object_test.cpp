// The engine object: identity, reference counting, the slot table and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"
#include "test_support.h"

namespace cdareader {
namespace {

using sim::SimulatedPlatform;
using sim::TraceEntry;

// The view a C host has of the object: a pointer to the table of ten entry points.
struct CObjectView {
  // Reading the table this way relies on the table pointer being the first thing in the interface
  // object: a cast of the ICdAudioReader pointer to this view must land on it.
  const ICdAudioReaderVtbl* lpVtbl;
};

// Walks the count up and down: Create gives 1, each successful query adds one (2, then 3), and
// three Release calls bring it back to 0. Whoever receives a pointer from QueryInterface therefore
// owes one Release for it.
TEST(Identity, BothIdentifiersGiveTheCreatedPointerAndRaiseTheCount) {
  SimulatedPlatform platform;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ASSERT_NE(reader, nullptr);
  ICdAudioReader* created = reader->Interface();
  EXPECT_EQ(reader->refCount, 1);

  void* out = nullptr;
  EXPECT_EQ(created->QueryInterface(&IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, created);
  EXPECT_EQ(reader->refCount, 2);
  out = nullptr;
  EXPECT_EQ(created->QueryInterface(&IID_ICdAudioReader, &out), S_OK);
  EXPECT_EQ(out, created);
  EXPECT_EQ(reader->refCount, 3);

  // Release returns the count that remains, so 3 references give 2, 1, 0. The last call destroys
  // the object, and after it neither reader nor created may be touched; only the platform is
  // asked.
  EXPECT_EQ(created->Release(), 2u);
  EXPECT_EQ(created->Release(), 1u);
  EXPECT_EQ(created->Release(), 0u);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

// Flips the lowest bit of one byte at a time in both known identifiers, so a comparison that skips
// any byte of the Guid would accept one of the variants and fail here.
TEST(Identity, AnIdentifierOneByteOffIsRefused) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader* created = reader->Interface();
  for (const Guid* known : {&IID_IUnknown, &IID_ICdAudioReader}) {
    for (size_t byte = 0; byte < sizeof(Guid); ++byte) {
      Guid other = *known;
      reinterpret_cast<uint8_t*>(&other)[byte] ^= 0x01;
      // Starts as a valid pointer, so the null found afterwards must have been written by
      // QueryInterface: a refusal clears the caller's pointer.
      void* out = created;
      EXPECT_EQ(created->QueryInterface(&other, &out), E_NOINTERFACE) << "byte " << byte;
      EXPECT_EQ(out, nullptr);
    }
  }
  // A refused query must not take a reference, or the object would outlive its last owner.
  EXPECT_EQ(reader->refCount, 1);
}

TEST(Identity, TheInterfaceIdentifierHasItsPublishedBytes) {
  const uint8_t expected[16] = {0x60, 0xB4, 0x5F, 0xCB, 0x00, 0x5C, 0xD5, 0x11,
                                0x9E, 0x47, 0x00, 0x90, 0x27, 0x1D, 0x61, 0xD2};
  // Compares the identifier as it lies in memory, so the byte order of its wider fields counts as
  // well as their values.
  EXPECT_EQ(std::memcmp(&IID_ICdAudioReader, expected, 16), 0);
}

// No place for the answer: E_POINTER, and the count stays.
TEST(Identity, QueryWithoutAnOutPointerGivesEPointer) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  EXPECT_EQ(reader->Interface()->QueryInterface(&IID_ICdAudioReader, nullptr), E_POINTER);
  EXPECT_EQ(reader->refCount, 1);
}

// The raw pointer is deliberate: the test gives up the only reference itself and then checks the
// platform's memory counts.
TEST(Lifetime, CreateThenReleaseDestroysTheObject) {
  SimulatedPlatform platform;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ASSERT_NE(reader, nullptr);
  // A new object is a single allocation; its buffers are not allocated until later work needs
  // them.
  EXPECT_EQ(platform.LiveAllocations(), 1u);
  EXPECT_EQ(reader->Interface()->Release(), 0u);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
  EXPECT_EQ(platform.badFrees, 0u);
}

TEST(Lifetime, CreateReturnsNullWhenMemoryIsExhausted) {
  SimulatedPlatform platform;
  // Refuses every request whatever its arguments, so Create fails at its first allocation and must
  // report that as null, leaving nothing allocated.
  platform.allocationFails = [](size_t, uint64_t) { return true; };
  EXPECT_EQ(CdAudioReader::Create(platform), nullptr);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

TEST(Lifetime, AFreshObjectHoldsItsInitialState) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  // A fresh object is its own owner. The cast turns the pointer into one to the UnknownBase part,
  // which is what owner holds, so the two addresses can be compared.
  EXPECT_EQ(reader->owner, static_cast<UnknownBase*>(reader.get()));
  EXPECT_EQ(reader->disc().trackTable(), nullptr);
  EXPECT_EQ(reader->clientContext(), 0u);
  EXPECT_EQ(reader->disc().driveLetter(), 0);
  // Track numbers count from 1, so the current track is 1 even before a disc is open, while
  // firstTrack and lastAudioTrack stay 0 and the range is empty.
  EXPECT_EQ(reader->disc().currentTrack(), 1u);
  EXPECT_EQ(reader->disc().rangeStart(), 0u);
  EXPECT_EQ(reader->disc().rangeEnd(), 0u);
  EXPECT_EQ(reader->disc().rangePosition(), 0u);
  EXPECT_EQ(reader->disc().toc(), nullptr);
  EXPECT_EQ(reader->disc().firstTrack(), 0);
  EXPECT_EQ(reader->disc().lastAudioTrack(), 0);
  EXPECT_EQ(reader->disc().lastAudioTrackLength(), 0u);
  EXPECT_FALSE(reader->readPath().busy);
  EXPECT_EQ(reader->readPath().overlap().overlapBuffer, nullptr);
  EXPECT_EQ(reader->readPath().overlap().shiftBuffer, nullptr);
  EXPECT_EQ(reader->readPath().overlap().matchLength, 12);
  EXPECT_EQ(reader->readPath().overlap().overlapSectors, 0u);
  EXPECT_EQ(reader->readPath().overlap().retainedSectors, 0u);
  EXPECT_TRUE(reader->readPath().firstReadPending());
  // At 2352 bytes a sector, 27 sectors make 63,504 bytes, just under 64 KiB (65,536).
  EXPECT_EQ(reader->readPath().sectorsPerRead(), 27u);
  EXPECT_EQ(reader->drives().transport, TransportKind::Aspi);
  EXPECT_EQ(reader->commands().readKind, ReadCommandKind::Undetermined);
}

TEST(FreshObject, NavigationAndReadSlotsFailWithoutADisc) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader* r = reader->Interface();
  // An arbitrary marker: finding 77 again after the call shows that a failed SelectTrack leaves
  // the caller's length alone.
  uint32_t length = 77;
  EXPECT_EQ(r->SelectTrack(1, &length), E_FAIL);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(r->SeekTrack(1, 0), E_FAIL);
  uint8_t buffer[2352];
  uint32_t bytesRead = 99;
  EXPECT_EQ(r->ReadAudio(buffer, sizeof buffer, &bytesRead), E_FAIL);
  EXPECT_EQ(bytesRead, 99u);  // not written when no disc is open
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  EXPECT_EQ(r->GetTrackList(&count, &table), E_FAIL);
  EXPECT_EQ(table, nullptr);
  // The failures are decided inside the object; none of the four calls may reach a drive.
  EXPECT_TRUE(platform.commands.empty());
}

// C hosts reach the methods through the table of ten pointers: each slot must be the method
// of its position.
TEST(SlotTable, CHostsReachEachMethodThroughItsSlot) {
  // Checked at compile time: an added or dropped slot would shift the positions that C hosts were
  // built against.
  static_assert(sizeof(ICdAudioReaderVtbl) == 10 * sizeof(void*));
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader* self = reader->Interface();
  const ICdAudioReaderVtbl* table = reinterpret_cast<CObjectView*>(self)->lpVtbl;

  void* out = nullptr;
  // Slots take the object as an explicit first argument, as C callers must pass it. The query
  // raises the count from 1 to 2, which is why AddRef returns 3 next and two Release calls are
  // needed to get back to 1.
  EXPECT_EQ(table->QueryInterface(self, &IID_ICdAudioReader, &out), S_OK);
  EXPECT_EQ(out, self);
  EXPECT_EQ(table->AddRef(self), 3u);
  EXPECT_EQ(table->Release(self), 2u);
  EXPECT_EQ(table->Release(self), 1u);
  uint32_t length = 0;
  EXPECT_EQ(table->SelectTrack(self, 1, &length), E_FAIL);
  EXPECT_EQ(table->SeekTrack(self, 1, 0), E_FAIL);
  uint32_t bytesRead = 0;
  EXPECT_EQ(table->ReadAudio(self, nullptr, 0, &bytesRead), E_FAIL);
  // A drive letter of 0 is turned down as a bad argument, a different answer from the E_FAIL of
  // the slots that lack a disc.
  EXPECT_EQ(table->OpenDisc(self, 0), STATUS_BAD_ARGUMENT);
  uint16_t count = 0;
  TrackInfo* tracks = nullptr;
  EXPECT_EQ(table->GetTrackList(self, &count, &tracks), E_FAIL);
  // The read size can be set before any disc is open. Nine slots are called in this test;
  // Initialize, the tenth, is called in the next one.
  EXPECT_EQ(table->SetReadSize(self, 27, 1), S_OK);
  EXPECT_EQ(reader->refCount, 1);
}

// Initialize through the table, then the slots that need a disc: a C host's whole use.
TEST(SlotTable, ACHostInitializesAndReadsThroughTheTable) {
  testing::SimRig rig(testing::GenerateDisc({900, 1200}));
  testing::ReaderPtr reader = testing::MakeReader(rig.platform);
  ICdAudioReader* self = reader->Interface();
  const ICdAudioReaderVtbl* table = reinterpret_cast<CObjectView*>(self)->lpVtbl;
  // The second argument is kept as the client context, and the lower-case drive letter is stored
  // in upper case: 'd' becomes 'D'.
  EXPECT_EQ(table->Initialize(self, 0x55, 'd'), S_OK);
  EXPECT_EQ(reader->clientContext(), 0x55u);
  EXPECT_EQ(reader->disc().driveLetter(), 'D');
  uint32_t length = 0;
  EXPECT_EQ(table->SelectTrack(self, 2, &length), S_OK);
  EXPECT_EQ(length, 1200u);
  // Goes back to track 1 after track 2 was selected, so the ten sectors read next (23,520 bytes)
  // must equal the disc's bytes from offset 0.
  EXPECT_EQ(table->SeekTrack(self, 1, 0), S_OK);
  std::vector<uint8_t> buffer(10 * 2352);
  uint32_t bytesRead = 0;
  const auto size = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(table->ReadAudio(self, buffer.data(), size, &bytesRead), S_OK);
  EXPECT_EQ(bytesRead, size);
  EXPECT_EQ(buffer, testing::DiscBytes(*rig.disc, 0, size));
}

// Teardown order: the ASPI manager is unloaded before the object's buffers go, and they go
// in the order trackTable, toc, overlapBuffer, shiftBuffer, then the object itself.
TEST(Teardown, UnloadsTheManagerThenFreesTheBuffersInOrder) {
  testing::SimRig rig(testing::GenerateDisc({3000, 3000}));
  rig.UseAspi();
  rig.drive().faults.setSpeedRefused = true;  // no speed to restore before the unload
  SimulatedPlatform& platform = rig.platform;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ASSERT_NE(reader, nullptr);
  ICdAudioReader* r = reader->Interface();
  ASSERT_EQ(r->Initialize(0, 'D'), S_OK);
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  ASSERT_EQ(r->GetTrackList(&count, &table), S_OK);
  // Reads with overlap, the last for no whole sector from a drive that starts later than
  // before (its tail begins in the tail retained before): both overlap buffers and the work
  // buffer.
  ASSERT_EQ(r->SetReadSize(27, 1), S_OK);
  ASSERT_EQ(r->SeekTrack(1, 0), S_OK);
  // Room for 25 sectors, 58,800 bytes. The third read asks for only 1000 bytes, less than one
  // sector of 2352.
  std::vector<uint8_t> buffer(25 * 2352);
  uint32_t bytesRead = 0;
  ASSERT_EQ(r->ReadAudio(buffer.data(), 25 * 2352, &bytesRead), S_OK);
  ASSERT_EQ(r->ReadAudio(buffer.data(), 25 * 2352, &bytesRead), S_OK);
  rig.drive().faults.constantOffset = -50;
  ASSERT_EQ(r->ReadAudio(buffer.data(), 1000, &bytesRead), S_OK);
  // The addresses are collected before Release, since the reader cannot be asked once it is gone.
  // The work buffer and the scratch buffer come after the shift buffer and before the object.
  const std::vector<const void*> expected = {reader->disc().trackTable(),
                                             reader->disc().toc(),
                                             reader->readPath().overlap().overlapBuffer,
                                             reader->readPath().overlap().shiftBuffer,
                                             reader->readPath().workBuffer(),
                                             reader->readPath().scratchBuffer(),
                                             reader};
  // Every buffer must exist by now; a null entry would mean the reads above did not create it, and
  // its place in the order would go untested.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), nullptr), 0);
  // Drops what setup and reading recorded, so the trace holds only what Release does.
  platform.trace.clear();
  EXPECT_EQ(reader->Interface()->Release(), 0u);

  ASSERT_FALSE(platform.trace.empty());
  // The unload must be the very first event, before any memory is freed.
  EXPECT_EQ(platform.trace.front().kind, TraceEntry::Kind::FreeLibrary);
  std::vector<const void*> freed;
  for (const TraceEntry& entry : platform.trace)
    if (entry.kind == TraceEntry::Kind::Free) freed.push_back(entry.pointer);
  // Comparing whole lists checks the order and also that no block is missed, freed twice or freed
  // in addition.
  EXPECT_EQ(freed, expected);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

// The manager is loaded directly, without Initialize, so the object has a transport but no disc. A
// drive is present, so a command sent during teardown would have somewhere to go; Release must
// send none and still unload the manager.
TEST(Teardown, AnObjectWithoutADiscSendsNoCommand) {
  SimulatedPlatform platform;
  platform.AddDrive('D');
  platform.aspiManager = sim::AspiManagerKind::Complete;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ASSERT_NE(reader, nullptr);
  reader->drives().LoadAspi();
  EXPECT_EQ(reader->Interface()->Release(), 0u);
  EXPECT_TRUE(platform.commands.empty());
  EXPECT_FALSE(platform.AspiLoaded());
}

}  // namespace
}  // namespace cdareader
