// The engine object: identity, reference counting, the slot table and teardown.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"
#include "test_support.h"

namespace cdareader {
namespace {

using sim::SimulatedPlatform;
using sim::TraceEntry;

// The view a C host has of the object: a pointer to the table of ten entry points.
struct CObjectView {
  // Must stay the first and only member: the slot tests cast the interface pointer to this view
  // and take the table address from its start.
  const ICdAudioReaderVtbl* lpVtbl;
};

// Both identifiers must lead to the same address. COM hosts decide whether two pointers mean one
// object by comparing their IUnknown pointers.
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
  // Reset so that the second query is judged by what it writes, not by the pointer left over from
  // the first.
  out = nullptr;
  EXPECT_EQ(created->QueryInterface(&IID_ICdAudioReader, &out), S_OK);
  EXPECT_EQ(out, created);
  EXPECT_EQ(reader->refCount, 3);

  EXPECT_EQ(created->Release(), 2u);
  EXPECT_EQ(created->Release(), 1u);
  // The third Release balances Create's own reference; the other two balance the queries. The
  // object is gone after this, so the last check goes to the platform.
  EXPECT_EQ(created->Release(), 0u);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

// Covers each byte position of both identifiers, with one bit changed per try. The inner copy
// starts afresh from the known value, so changes never add up.
TEST(Identity, AnIdentifierOneByteOffIsRefused) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader* created = reader->Interface();
  for (const Guid* known : {&IID_IUnknown, &IID_ICdAudioReader}) {
    for (size_t byte = 0; byte < sizeof(Guid); ++byte) {
      Guid other = *known;
      reinterpret_cast<uint8_t*>(&other)[byte] ^= 0x01;
      // Preset to a non-null pointer; otherwise the null check below would pass even if
      // QueryInterface left the output untouched.
      void* out = created;
      EXPECT_EQ(created->QueryInterface(&other, &out), E_NOINTERFACE) << "byte " << byte;
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(reader->refCount, 1);
}

TEST(Identity, TheInterfaceIdentifierHasItsPublishedBytes) {
  const uint8_t expected[16] = {0x60, 0xB4, 0x5F, 0xCB, 0x00, 0x5C, 0xD5, 0x11,
                                0x9E, 0x47, 0x00, 0x90, 0x27, 0x1D, 0x61, 0xD2};
  EXPECT_EQ(std::memcmp(&IID_ICdAudioReader, expected, 16), 0);
}

// No place for the answer: E_POINTER, and the count stays.
TEST(Identity, QueryWithoutAnOutPointerGivesEPointer) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  EXPECT_EQ(reader->Interface()->QueryInterface(&IID_ICdAudioReader, nullptr), E_POINTER);
  // The count is still 1 because a reference handed out with nowhere to store the pointer could
  // never be released.
  EXPECT_EQ(reader->refCount, 1);
}

TEST(Lifetime, CreateThenReleaseDestroysTheObject) {
  SimulatedPlatform platform;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ASSERT_NE(reader, nullptr);
  // The object's memory comes from the platform, not from the global heap, which is why the
  // platform's count sees it appear here and vanish after Release.
  EXPECT_EQ(platform.LiveAllocations(), 1u);
  EXPECT_EQ(reader->Interface()->Release(), 0u);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
  EXPECT_EQ(platform.badFrees, 0u);
}

TEST(Lifetime, CreateReturnsNullWhenMemoryIsExhausted) {
  SimulatedPlatform platform;
  // Makes each allocation fail, so Create has to return null instead of using memory it did not
  // get.
  platform.allocationFails = [](size_t, uint64_t) { return true; };
  EXPECT_EQ(CdAudioReader::Create(platform), nullptr);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

TEST(Lifetime, AFreshObjectHoldsItsInitialState) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  // With nobody else owning it, the object's owner is its own UnknownBase part, hence the cast
  // before the addresses are compared.
  EXPECT_EQ(reader->owner, static_cast<UnknownBase*>(reader.get()));
  EXPECT_EQ(reader->trackTable, nullptr);
  EXPECT_EQ(reader->clientContext, 0u);
  EXPECT_EQ(reader->driveLetter, 0);
  EXPECT_EQ(reader->currentTrack, 1u);
  // Start, end and position are all 0: an empty range, so there is nothing to read until a track
  // has been chosen on an open disc.
  EXPECT_EQ(reader->rangeStart, 0u);
  EXPECT_EQ(reader->rangeEnd, 0u);
  EXPECT_EQ(reader->rangePosition, 0u);
  EXPECT_EQ(reader->toc, nullptr);
  EXPECT_EQ(reader->firstTrack, 0);
  EXPECT_EQ(reader->lastAudioTrack, 0);
  EXPECT_EQ(reader->lastAudioTrackLength.value, 0u);
  EXPECT_EQ(reader->busy, 0u);
  EXPECT_EQ(reader->overlap.overlapBuffer, nullptr);
  EXPECT_EQ(reader->overlap.shiftBuffer, nullptr);
  EXPECT_EQ(reader->overlap.matchLength, 12);
  EXPECT_EQ(reader->overlap.overlapSectors, 0u);
  EXPECT_EQ(reader->overlap.retainedSectors, 0u);
  EXPECT_EQ(reader->firstReadPending, 1u);
  // 0x1B is 27, the sectors of one read: 27 * 2352 = 63,504 bytes.
  EXPECT_EQ(reader->sectorsPerRead.value, 0x00001Bu);
  EXPECT_EQ(reader->drives.transport, TransportKind::Aspi);
  // How to read is still open at this point, while the transport above already has a default.
  EXPECT_EQ(reader->drives.readKind, ReadCommandKind::Undetermined);
}

TEST(FreshObject, NavigationAndReadSlotsFailWithoutADisc) {
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader* r = reader->Interface();
  uint32_t length = 77;
  EXPECT_EQ(r->SelectTrack(1, &length), E_FAIL);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(r->SeekTrack(1, 0), E_FAIL);
  uint8_t buffer[2352];
  // 99 is a marker, like the 77 above. Both must survive, since a failing call here does not write
  // its output.
  uint32_t bytesRead = 99;
  EXPECT_EQ(r->ReadAudio(buffer, sizeof buffer, &bytesRead), E_FAIL);
  EXPECT_EQ(bytesRead, 99u);  // not written when no disc is open
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  EXPECT_EQ(r->GetTrackList(&count, &table), E_FAIL);
  EXPECT_EQ(table, nullptr);
  // An empty command list shows that the calls failed before anything was sent to a drive.
  EXPECT_TRUE(platform.commands.empty());
}

// C hosts reach the methods through the table of ten pointers: each slot must be the method
// of its position.
TEST(SlotTable, CHostsReachEachMethodThroughItsSlot) {
  // Fixes the table at ten pointers with nothing between or after them; a mismatch stops the
  // build.
  static_assert(sizeof(ICdAudioReaderVtbl) == 10 * sizeof(void*));
  SimulatedPlatform platform;
  testing::ReaderPtr reader = testing::MakeReader(platform);
  ICdAudioReader* self = reader->Interface();
  // Takes the same route as a C host: the table pointer is read from the object's start and each
  // function is called with self passed by hand.
  const ICdAudioReaderVtbl* table = reinterpret_cast<CObjectView*>(self)->lpVtbl;

  void* out = nullptr;
  EXPECT_EQ(table->QueryInterface(self, &IID_ICdAudioReader, &out), S_OK);
  EXPECT_EQ(out, self);
  // Returns 3 because the query above already raised the count from 1 to 2. The two Release calls
  // undo the query and this AddRef.
  EXPECT_EQ(table->AddRef(self), 3u);
  EXPECT_EQ(table->Release(self), 2u);
  EXPECT_EQ(table->Release(self), 1u);
  uint32_t length = 0;
  EXPECT_EQ(table->SelectTrack(self, 1, &length), E_FAIL);
  EXPECT_EQ(table->SeekTrack(self, 1, 0), E_FAIL);
  uint32_t bytesRead = 0;
  // No buffer and no bytes wanted still gives E_FAIL while no disc is open, not success for an
  // empty read.
  EXPECT_EQ(table->ReadAudio(self, nullptr, 0, &bytesRead), E_FAIL);
  EXPECT_EQ(table->OpenDisc(self, 0), STATUS_BAD_ARGUMENT);
  uint16_t count = 0;
  TrackInfo* tracks = nullptr;
  EXPECT_EQ(table->GetTrackList(self, &count, &tracks), E_FAIL);
  EXPECT_EQ(table->SetReadSize(self, 27, 1), S_OK);
  // Back at the starting count, so none of the calls through the table kept a reference.
  EXPECT_EQ(reader->refCount, 1);
}

// Teardown order: the ASPI manager is unloaded before the object's buffers go, and they go
// in the order trackTable, toc, overlapBuffer, shiftBuffer, then the object itself.
TEST(Teardown, UnloadsTheManagerThenFreesTheBuffersInOrder) {
  SimulatedPlatform platform;
  platform.aspiManager = sim::AspiManagerKind::Complete;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->drives.LoadAspi());
  // The test puts the buffers in place by hand instead of reading a disc. They come from the
  // platform because the object frees them there, and from here on the object owns them: the test
  // must not free them itself.
  reader->trackTable = static_cast<TrackInfo*>(platform.Allocate(2 * sizeof(TrackInfo)));
  reader->toc = static_cast<TocBuffer*>(platform.Allocate(sizeof(TocBuffer)));
  reader->overlap.overlapBuffer = static_cast<uint8_t*>(platform.Allocate(2352));
  reader->overlap.shiftBuffer = static_cast<uint8_t*>(platform.Allocate(2352));
  // Saved while the object still exists, in the expected order of freeing, with the object last
  // because the buffer pointers live inside it.
  const std::vector<const void*> expected = {reader->trackTable, reader->toc,
                                             reader->overlap.overlapBuffer,
                                             reader->overlap.shiftBuffer, reader};
  // Loading the manager and allocating came before this; clearing makes the first entry below the
  // first act of teardown.
  platform.trace.clear();
  EXPECT_EQ(reader->Interface()->Release(), 0u);

  ASSERT_FALSE(platform.trace.empty());
  // If a buffer were freed before the manager was unloaded, a Free entry would stand here.
  EXPECT_EQ(platform.trace.front().kind, TraceEntry::Kind::FreeLibrary);
  std::vector<const void*> freed;
  for (const TraceEntry& entry : platform.trace)
    if (entry.kind == TraceEntry::Kind::Free) freed.push_back(entry.pointer);
  // Only Free entries were gathered, so other events may lie between them, but the five addresses
  // must match one for one.
  EXPECT_EQ(freed, expected);
  EXPECT_EQ(platform.LiveAllocations(), 0u);
}

TEST(Teardown, AnObjectWithoutADiscSendsNoCommand) {
  SimulatedPlatform platform;
  platform.AddDrive('D');
  platform.aspiManager = sim::AspiManagerKind::Complete;
  CdAudioReader* reader = CdAudioReader::Create(platform);
  ASSERT_NE(reader, nullptr);
  // Loads the manager without opening a disc, so teardown has a library to unload but no disc to
  // deal with.
  reader->drives.LoadAspi();
  EXPECT_EQ(reader->Interface()->Release(), 0u);
  EXPECT_TRUE(platform.commands.empty());
  // Sending no command must not mean skipping the unload: the manager has to be gone once the
  // object is.
  EXPECT_FALSE(platform.AspiLoaded());
}

}  // namespace
}  // namespace cdareader
