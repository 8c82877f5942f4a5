/* Loads cdareader.dll at run time as a Windows host does and creates the object through the
 * undecorated export. */
#include <windows.h>

#include <stdio.h>

#include "cdareader/cdareader.h"

typedef ICdAudioReader* (*CreateInstanceFn)(void);

int main(void) {
  HMODULE library = LoadLibraryA("cdareader.dll");
  CreateInstanceFn create;
  ICdAudioReader* reader;
  void* out = NULL;
  int ok = 1;
  if (library == NULL) {
    fprintf(stderr, "cdareader.dll did not load: error %lu\n", GetLastError());
    return 1;
  }
  /* GetProcAddress finds the export by its undecorated name; a decorated one would give null here
     and end the run. */
  create = (CreateInstanceFn)(void*)GetProcAddress(library, "CreateInstance");
  if (create == NULL) {
    fprintf(stderr, "no CreateInstance export\n");
    return 1;
  }
  reader = create();
  if (reader == NULL) return 1;
  /* A successful QueryInterface adds a second reference, so the first Release below returns 1 and
     the object still answers SeekTrack before the last returns 0. */
  ok &= reader->lpVtbl->QueryInterface(reader, &IID_ICdAudioReader, &out) == S_OK;
  ok &= out == (void*)reader;
  ok &= reader->lpVtbl->Release(reader) == 1;
  ok &= reader->lpVtbl->SeekTrack(reader, 1, 0) == E_FAIL;
  ok &= reader->lpVtbl->Release(reader) == 0;
  /* Freed after the last Release, because the vtable and its functions live in the DLL. */
  FreeLibrary(library);
  printf("dll_load_host: %s\n", ok ? "all checks passed" : "FAILED");
  return ok ? 0 : 1;
}
