/* The README's host of a disc image: opens IMAGE.cue as the drive (a drive 667 samples early,
 * jittering on a third of its reads), reads track 1 at the matching read offset and writes its
 * audio to OUT. */
#include <stdio.h>

#include <cdareader/cdareader.h>

int main(int argc, char** argv) {
  ICdAudioReader2* r = NULL;
  ICdAudioReader* reader = CreateInstance();
  static uint8_t buffer[25 * 2352];
  char message[256];
  uint32_t got = 0;
  FILE* out = argc == 3 ? fopen(argv[2], "wb") : NULL;
  if (reader == NULL || out == NULL ||
      reader->lpVtbl->QueryInterface(reader, &IID_ICdAudioReader2, (void**)&r) != S_OK)
    return 2;
  if (r->lpVtbl->OpenImage(r, argv[1], "offset=2668;jitter=300;jitter-rate=0.3", message,
                           sizeof message) != S_OK) {
    fprintf(stderr, "image_host: %s\n", message);
    return 1;
  }
  r->lpVtbl->SetReadOffset(r, 667);
  r->lpVtbl->SetReadSize(r, 27, 1);
  r->lpVtbl->SeekTrack(r, 1, 0);
  while (r->lpVtbl->ReadAudio(r, buffer, sizeof buffer, &got) == S_OK && got > 0)
    fwrite(buffer, 1, got, out);
  fclose(out);
  r->lpVtbl->Release(r);
  reader->lpVtbl->Release(reader);
  return 0;
}
