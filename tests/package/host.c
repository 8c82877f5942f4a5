/* A tiny C host of the installed library: creates the object, asks for its interface,
 * releases it, and prints the version of the header it was built with. */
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
  printf("%d.%d.%d\n", CDAREADER_VERSION_MAJOR, CDAREADER_VERSION_MINOR, CDAREADER_VERSION_PATCH);
  return 0;
}
