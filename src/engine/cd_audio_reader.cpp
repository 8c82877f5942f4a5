#include "engine/cd_audio_reader.h"

#include <new>

namespace cdareader {

CdAudioReader::CdAudioReader(Platform& platform)
    : UnknownBase(this),
      platform_(platform),
      drives_(platform),
      commands_(drives_),
      disc_(commands_, platform),
      readPath_(commands_, disc_, platform) {}

CdAudioReader* CdAudioReader::Create(Platform& platform) {
  void* memory = platform.Allocate(sizeof(CdAudioReader));
  if (memory == nullptr) return nullptr;
  auto* reader = new (memory) CdAudioReader(platform);
  reader->Interface()->AddRef();
  return reader;
}

// Teardown: drive speeds first, then the ASPI manager (the restores go through it), then the
// object's buffers: the track table, the TOC and the two overlap buffers, in that order.
CdAudioReader::~CdAudioReader() {
  commands_.RestoreSpeeds();
  drives_.UnloadAspi();
  disc_.Release();
  readPath_.ReleaseBuffers();
}

void CdAudioReader::DeleteThis() {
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

// Both identifiers give the ICdAudioReader sub-object, the pointer CreateInstance returned.
// A null out pointer has nowhere to take the answer: E_POINTER.
int32_t CdAudioReader::NonDelegatingQueryInterface(const Guid* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == nullptr || !(SameGuid(*iid, IID_IUnknown) || SameGuid(*iid, IID_ICdAudioReader))) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ICdAudioReader* self = Interface();
  *out = self;
  self->AddRef();
  return S_OK;
}

int32_t CdAudioReader::SelectTrack(uint32_t track, uint32_t* lengthSectors) {
  return disc_.SelectTrack(track, lengthSectors);
}

// Sets the range and arms a fresh overlap, so that the next read primes it afresh.
int32_t CdAudioReader::SeekTrack(uint32_t track, uint32_t offsetPackedMsf) {
  const int32_t status = disc_.SeekTrack(track, PackedMsf(offsetPackedMsf));
  if (status == S_OK) readPath_.ArmFirstRead();
  return status;
}

int32_t CdAudioReader::ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) {
  return readPath_.ReadAudio(buffer, byteCount, bytesRead);
}

int32_t CdAudioReader::GetTrackList(uint16_t* count, TrackInfo** table) {
  return disc_.GetTrackList(count, table);
}

int32_t CdAudioReader::SetReadSize(uint32_t total, uint32_t overlap) {
  return readPath_.SetReadSize(total, overlap);
}

int32_t CdAudioReader::OpenDisc(char letter) {
  if (letter == 0) return STATUS_BAD_ARGUMENT;
  const int32_t status =
      OpenDiscAndCalibrate(letter, readPath_.sectorsPerRead() + 2 * readPath_.overlapSectors());
  return status == S_OK ? S_OK : E_FAIL;
}

int32_t CdAudioReader::OpenDiscAndCalibrate(char letter, uint32_t total) {
  const char c = UpperCaseLetter(letter);
  if (!IsDriveLetter(c) || !drives_.IsCdDrive(c)) return STATUS_BAD_ARGUMENT;
  if (!commands_.SelectReadCommand(c)) return E_FAIL;
  if (disc_.Open(c) != S_OK || disc_.toc() == nullptr) return STATUS_DISC_NOT_READY;
  const TocBuffer& toc = *disc_.toc();
  if (toc.FirstTrack() == toc.LastTrack() && !toc.IsAudio(0)) return STATUS_DISC_NOT_READY;
  return readPath_.Calibrate(*Interface(), total);
}

}  // namespace cdareader
