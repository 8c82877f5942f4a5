/* A tiny C host of the installed library: creates the object, asks for its interface, and
 * releases it. */
#include <stdio.h>

#include <cdareader/cdareader.h>

int main(void) {
  ICdAudioReader* reader = CreateInstance();
  void* same = NULL;
  if (reader == NULL) return 1;
  if (reader->lpVtbl->QueryInterface(reader, &IID_ICdAudioReader, &same) != S_OK || same != reader)
    return 1;
  reader->lpVtbl->Release(reader);
  if (reader->lpVtbl->Release(reader) != 0) return 1;
  printf("package host: ok\n");
  return 0;
}
