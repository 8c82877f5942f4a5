/*
 * Builds and destroys the engine object and passes its interface calls to the disc, the read path
 * and the drive commands. A typical slot enters the guard, returns STATUS_BUSY if it cannot, and
 * hands back the subsystem's own status. Some slots join subsystems: a successful positioning on
 * the disc is announced to the read path, and opening a disc runs from letter check through read
 * command and table of contents to calibration. Reference counting goes through the owner, while
 * the object's memory comes from the platform it was created on and returns there.
 */
#include "engine/cd_audio_reader.h"

#include <cstring>
#include <new>

namespace cdareader {

// Members are built in the order the class declares them, and each is handed ones built before it.
// Reordering the declarations would pass on objects that do not exist yet.
CdAudioReader::CdAudioReader(Platform& platform)
    : UnknownBase(this),
      platform_(platform),
      routed_(platform),
      drives_(routed_),
      commands_(drives_),
      disc_(commands_, routed_),
      readPath_(commands_, disc_, routed_) {}

CdAudioReader* CdAudioReader::Create(Platform& platform) {
  // The block comes from the platform, not from operator new, so the object must end through
  // DeleteThis and not through delete.
  void* memory = platform.Allocate(sizeof(CdAudioReader));
  if (memory == nullptr) return nullptr;
  auto* reader = new (memory) CdAudioReader(platform);
  // The caller owns this first reference and gives it up with Release.
  reader->Interface()->AddRef();
  return reader;
}

// Teardown: drive speeds first, then the ASPI manager (the restores go through it), then the
// object's buffers: the track table, the TOC, the two overlap buffers and the work buffer, in
// that order.
CdAudioReader::~CdAudioReader() {
  commands_.RestoreSpeeds();
  drives_.UnloadAspi();
  disc_.Release();
  readPath_.ReleaseBuffers();
}

void CdAudioReader::DeleteThis() {
  // Taken before the destructor runs, since members may not be read afterwards. The block goes
  // back to the same platform that Create allocated it from, even if an image is routed in by
  // then.
  Platform& memoryOwner = platform_;
  void* memory = this;
  this->~CdAudioReader();
  memoryOwner.Free(memory);
}

int32_t CdAudioReader::QueryInterface(const Guid* iid, void** out) {
  return owner->NonDelegatingQueryInterface(iid, out);
}

uint32_t CdAudioReader::AddRef() { return owner->NonDelegatingAddRef(); }

uint32_t CdAudioReader::Release() { return owner->NonDelegatingRelease(); }

// Every identifier gives the ICdAudioReader sub-object, the pointer CreateInstance returned,
// which is the second interface's too. A null out pointer has nowhere to take the answer:
// E_POINTER.
int32_t CdAudioReader::NonDelegatingQueryInterface(const Guid* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // A null identifier is answered like an unknown one, with a null pointer and E_NOINTERFACE.
  if (iid == nullptr || !(SameGuid(*iid, IID_IUnknown) || SameGuid(*iid, IID_ICdAudioReader) ||
                          SameGuid(*iid, IID_ICdAudioReader2))) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ICdAudioReader* self = Interface();
  *out = self;
  // The pointer handed out carries its own reference, which the caller must release.
  self->AddRef();
  return S_OK;
}

// Each slot that reads or changes the object's state runs inside the guard; another thread
// inside turns it away.

int32_t CdAudioReader::SelectTrack(uint32_t track, uint32_t* lengthSectors) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return disc_.SelectTrack(track, lengthSectors);
}

// Sets the range; the read path then goes on with the stream or starts a fresh one.
int32_t CdAudioReader::SeekTrack(uint32_t track, uint32_t offsetPackedMsf) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  const int32_t status = disc_.SeekTrack(track, PackedMsf(offsetPackedMsf));
  // Only a range that was accepted is announced; after a failed seek the read path is not told
  // anything.
  if (status == S_OK) readPath_.Positioned();
  return status;
}

int32_t CdAudioReader::ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) {
  const SlotEntry entry(guard_);
  if (!entry) {
    // A caller that looks only at the count sees that nothing was delivered, not a value left from
    // an earlier read.
    if (bytesRead != nullptr) *bytesRead = 0;
    return STATUS_BUSY;
  }
  return readPath_.ReadAudio(buffer, byteCount, bytesRead);
}

int32_t CdAudioReader::GetTrackList(uint16_t* count, TrackInfo** table) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return disc_.GetTrackList(count, table);
}

int32_t CdAudioReader::SetReadSize(uint32_t total, uint32_t overlap) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return readPath_.SetReadSize(total, overlap);
}

int32_t CdAudioReader::OpenDisc(char letter) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  if (letter == 0) return STATUS_BAD_ARGUMENT;
  // The total counts the overlap on both sides: 20 sectors per read with an overlap of 3 gives 26.
  const int32_t status =
      OpenDiscAndCalibrate(letter, readPath_.sectorsPerRead() + 2 * readPath_.overlapSectors());
  // The particular reason is folded into E_FAIL here, whereas Initialize returns the status of the
  // same steps unchanged. Only a busy object and a zero letter keep their own codes.
  return status == S_OK ? S_OK : E_FAIL;
}

// Does not enter the guard itself: OpenDisc, Initialize and OpenImage are already inside it when
// they get here.
int32_t CdAudioReader::OpenDiscAndCalibrate(char letter, uint32_t total) {
  const char c = UpperCaseLetter(letter);
  // Checked first, so a wrong letter returns before the stream or the open disc is touched.
  // IsCdDrive relies on discovery having filled the drive table.
  if (!IsDriveLetter(c) || !drives_.IsCdDrive(c)) return STATUS_BAD_ARGUMENT;
  if (!commands_.SelectReadCommand(c)) return E_FAIL;
  // Comes before the open, so that the stream of the previous disc is not carried over to the new
  // one.
  readPath_.ResetStream();
  if (disc_.Open(c) != S_OK || disc_.toc() == nullptr) return STATUS_DISC_NOT_READY;
  const TocBuffer& toc = *disc_.toc();
  // Refuses a disc whose single track is data. With first track 1 and last track 2 the test
  // passes, even if track 1 is data.
  if (toc.FirstTrack() == toc.LastTrack() && !toc.IsAudio(0)) return STATUS_DISC_NOT_READY;
  return readPath_.Calibrate(*Interface(), total);
}

int32_t CdAudioReader::GetDiscToc(CdarDiscToc* toc) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return disc_.GetDiscToc(toc);
}

int32_t CdAudioReader::GetTrackIsrc(uint32_t track, char isrc[13]) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return disc_.GetTrackIsrc(track, isrc);
}

int32_t CdAudioReader::SelectRange(uint32_t startLba, uint32_t sectorCount) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  const int32_t status = disc_.SelectRange(startLba, sectorCount);
  // As in SeekTrack, the read path learns of the new range only once the disc has accepted it.
  if (status == S_OK) readPath_.Positioned();
  return status;
}

int32_t CdAudioReader::SetReadOffset(int32_t samples) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return readPath_.SetReadOffset(samples);
}

int32_t CdAudioReader::GetReadReport(CdarReadReport* report) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return readPath_.GetReadReport(report);
}

int32_t CdAudioReader::GetCdText(uint32_t track, uint32_t field, char* buffer, uint32_t* length) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return disc_.GetCdText(track, field, buffer, length);
}

int32_t CdAudioReader::SetTransferSize(uint32_t sectors, uint32_t* granted) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return readPath_.SetTransferSize(sectors, granted);
}

}  // namespace cdareader

namespace cdareader {

int32_t CdAudioReader::SetReadMode(uint32_t mode, uint32_t retries) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return readPath_.SetReadMode(mode, retries);
}

int32_t CdAudioReader::GetC2Map(uint8_t* map, uint32_t bytes, uint32_t* sectors) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return readPath_.GetC2Map(map, bytes, sectors);
}

namespace {

// An INQUIRY field as text: its bytes, printable ASCII kept and the rest as '?', trailing
// spaces removed.
void InquiryText(const uint8_t* field, size_t bytes, char* text) {
  // The text buffer needs room for bytes + 1 characters, because a field without padding is copied
  // whole and then terminated. Zero bytes at the end are trimmed like spaces: "AB", 0x07, "C", two
  // spaces and two zeros become "AB?C".
  size_t end = bytes;
  while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == 0)) --end;
  for (size_t i = 0; i < end; ++i)
    text[i] = field[i] >= 0x20 && field[i] < 0x7F ? static_cast<char>(field[i]) : '?';
  text[end] = 0;
}

// Offsets in the standard INQUIRY data. A field ends where the next begins, so the vendor has 8
// bytes and the product 16; the revision takes what is left of the reply.
constexpr size_t kVendorAt = 8;
constexpr size_t kProductAt = 16;
constexpr size_t kRevisionAt = 32;

}  // namespace

int32_t CdAudioReader::GetDriveInfo(CdarDriveInfo* info) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  // The caller sets size before the call; a structure smaller than this one is refused, as writing
  // to it would run past its end.
  if (info == nullptr || info->size < sizeof(CdarDriveInfo)) return E_INVALIDARG;
  if (!disc_.IsOpen()) return E_FAIL;
  const char letter = disc_.driveLetter();
  uint8_t inquiry[kInquiryBytes] = {};
  // The drive is asked before info is changed, so a failed INQUIRY leaves the caller's structure
  // as it was.
  if (!commands_.Inquiry(letter, inquiry, kInquiryBytes)) return STATUS_NO_CD_DRIVE;
  // Saved across the clearing below. Only the known part is cleared, so a caller's larger
  // structure keeps its tail.
  const uint32_t size = info->size;
  std::memset(info, 0, sizeof(CdarDriveInfo));
  info->size = size;
  info->letter = letter;
  InquiryText(inquiry + kVendorAt, kProductAt - kVendorAt, info->vendor);
  InquiryText(inquiry + kProductAt, kRevisionAt - kProductAt, info->product);
  InquiryText(inquiry + kRevisionAt, kInquiryBytes - kRevisionAt, info->revision);
  info->readCommand = static_cast<uint32_t>(commands_.readKind);
  // Page byte 5: bit 0 CD-DA, 1 accurate stream, 2 R-W, 4 C2 pointers, 5 ISRC, 6 catalogue.
  const int bits = commands_.CapabilityBits(letter);
  // A negative value means there are no capability bits to translate. Otherwise 0x13 sets CD-DA,
  // accurate stream and C2, added to the zero left by the memset.
  if (bits < 0) {
    info->capabilities = CDAR_DRIVE_NO_CAPABILITIES;
  } else {
    if (bits & 0x01) info->capabilities |= CDAR_DRIVE_CD_DA;
    if (bits & 0x02) info->capabilities |= CDAR_DRIVE_ACCURATE;
    if (bits & 0x10) info->capabilities |= CDAR_DRIVE_C2;
    if (bits & 0x20) info->capabilities |= CDAR_DRIVE_ISRC;
    if (bits & 0x40) info->capabilities |= CDAR_DRIVE_CATALOGUE;
    if (bits & 0x04) info->capabilities |= CDAR_DRIVE_SUBCHANNEL;
  }
  // Depends on the disc now open and not on the drive's page, so it is added even when the page
  // gave no bits.
  if (disc_.HasCdText()) info->capabilities |= CDAR_DRIVE_CD_TEXT;
  // Comes after the memset, which would wipe out what the read path enters.
  readPath_.DescribeDrive(*info);
  return S_OK;
}

int32_t CdAudioReader::GetTrackIndexes(uint32_t track, CdarTrackIndexes* indexes) {
  const SlotEntry entry(guard_);
  if (!entry) return STATUS_BUSY;
  return disc_.GetTrackIndexes(track, indexes);
}

}  // namespace cdareader
