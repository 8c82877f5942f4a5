// Reference counting and a non-delegating IUnknown, the first base of the engine object.
#pragma once

#include <atomic>
#include <cstdint>

#include "cdareader/cdareader.h"

namespace cdareader {

bool SameGuid(const Guid& a, const Guid& b);

class UnknownBase {
 public:
  virtual int32_t CDAR_CALL QueryInterface(const Guid* iid, void** out) = 0;
  virtual uint32_t CDAR_CALL AddRef() = 0;
  virtual uint32_t CDAR_CALL Release() = 0;
  // The deleting destructor: tears the object down and frees its memory.
  virtual void DeleteThis() = 0;
  // Answers IID_IUnknown alone, with this UnknownBase part.
  virtual int32_t NonDelegatingQueryInterface(const Guid* iid, void** out);
  virtual uint32_t NonDelegatingAddRef();
  // Destroys the object when the count reaches 0.
  virtual uint32_t NonDelegatingRelease();

  UnknownBase* owner;  // the controlling unknown: the object itself, never aggregated
  std::atomic<int32_t> refCount{0};

 protected:
  explicit UnknownBase(UnknownBase* controlling) : owner(controlling) {}
  ~UnknownBase() = default;
};

}  // namespace cdareader
