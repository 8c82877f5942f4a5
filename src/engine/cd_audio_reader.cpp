#include "engine/cd_audio_reader.h"

#include <new>

namespace cdareader {

CdAudioReader::CdAudioReader(Platform& platform)
    : UnknownBase(this), drives(platform), platform(platform) {}

CdAudioReader* CdAudioReader::Create(Platform& platform) {
  void* memory = platform.Allocate(sizeof(CdAudioReader));
  if (memory == nullptr) return nullptr;
  auto* reader = new (memory) CdAudioReader(platform);
  reader->Interface()->AddRef();
  return reader;
}

// Teardown: drive speeds and the ASPI manager first (the restores need the manager), then
// the object's buffers.
CdAudioReader::~CdAudioReader() {
  drives.Teardown();
  platform.Free(trackTable);
  trackTable = nullptr;
  platform.Free(toc);
  platform.Free(overlap.overlapBuffer);
  platform.Free(overlap.shiftBuffer);
}

void CdAudioReader::DeleteThis() {
  Platform& memoryOwner = platform;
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

}  // namespace cdareader
