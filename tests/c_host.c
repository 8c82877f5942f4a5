/* A C host of the library: creates the object through the export and uses it through its
 * table. Exits 0 when every check passes. */
#include <stdio.h>
#include <string.h>

#include "cdareader/cdareader.h"

static int failures = 0;

#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

int main(void) {
  ICdAudioReader* reader = CreateInstance();
  void* out = NULL;
  Guid other = IID_ICdAudioReader;
  uint32_t length = 0;
  uint16_t count = 0;
  TrackInfo* table = NULL;

  CHECK(reader != NULL);
  if (reader == NULL) return 1;
  CHECK(reader->lpVtbl->QueryInterface(reader, &IID_IUnknown, &out) == S_OK);
  CHECK(out == (void*)reader);
  CHECK(reader->lpVtbl->Release(reader) == 1);
  other.data4[7] ^= 1;
  CHECK(reader->lpVtbl->QueryInterface(reader, &other, &out) == E_NOINTERFACE);
  CHECK(out == NULL);
  CHECK(reader->lpVtbl->AddRef(reader) == 2);
  CHECK(reader->lpVtbl->SelectTrack(reader, 1, &length) == E_FAIL);
  CHECK(reader->lpVtbl->SeekTrack(reader, 1, 0) == E_FAIL);
  CHECK(reader->lpVtbl->GetTrackList(reader, &count, &table) == E_FAIL);
  CHECK(reader->lpVtbl->SetReadSize(reader, 27, 1) == S_OK);
  CHECK(reader->lpVtbl->Release(reader) == 1);
  CHECK(reader->lpVtbl->Release(reader) == 0);
  if (failures == 0) printf("c_host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
