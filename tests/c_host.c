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
  CdarTrackIndexes indexes;
  ICdAudioReader* reader = CreateInstance();
  void* out = NULL;
  Guid other = IID_ICdAudioReader;
  uint32_t length = 0;
  uint16_t count = 0;
  TrackInfo* table = NULL;
  ICdAudioReader2* second = NULL;
  CdarDiscToc toc;
  CdarReadReport report;
  CdarDriveInfo info;
  char message[200];
  char isrc[13];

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

  /* The second interface: the same object, its table the ten slots and ten more. */
  CHECK(reader->lpVtbl->QueryInterface(reader, &IID_ICdAudioReader2, (void**)&second) == S_OK);
  CHECK((void*)second == (void*)reader);
  memset(&toc, 0, sizeof toc);
  toc.size = sizeof toc;
  CHECK(second->lpVtbl->GetDiscToc(second, &toc) == E_FAIL);
  toc.size = 4;
  CHECK(second->lpVtbl->GetDiscToc(second, &toc) == E_INVALIDARG);
  CHECK(second->lpVtbl->GetTrackIsrc(second, 1, isrc) == E_FAIL);
  CHECK(second->lpVtbl->SelectRange(second, 0, 75) == E_FAIL);
  CHECK(second->lpVtbl->SetReadOffset(second, 667) == S_OK);
  CHECK(second->lpVtbl->SetReadOffset(second, 5881) == E_INVALIDARG);
  memset(&report, 0xAB, sizeof report);
  report.size = sizeof report;
  CHECK(second->lpVtbl->GetReadReport(second, &report) == S_OK);
  CHECK(report.size == sizeof report);
  CHECK(report.readCommands == 0 && report.unverifiedJoins == 0 && report.zeroFilledBytes == 0);
  CHECK(report.firstUnverifiedLba == CDAR_NO_LBA);
  CHECK(second->lpVtbl->SelectTrack(second, 1, &length) == E_FAIL);
  length = sizeof isrc;
  CHECK(second->lpVtbl->GetCdText(second, 0, CDAR_CDTEXT_TITLE, isrc, &length) == E_FAIL);
  /* Before Initialize the transport is not chosen: at most the 27 sectors every one carries. */
  CHECK(second->lpVtbl->SetTransferSize(second, 100, &length) == S_OK && length == 27);
  CHECK(second->lpVtbl->SetTransferSize(second, 100, NULL) == E_INVALIDARG);
  /* The read mode is kept for the next range; no read took C2 bits yet. */
  CHECK(second->lpVtbl->SetReadMode(second, CDAR_READ_SECURE, CDAR_DEFAULT_RETRIES) == S_OK);
  CHECK(second->lpVtbl->SetReadMode(second, 4, 0) == E_INVALIDARG);
  CHECK(second->lpVtbl->GetC2Map(second, NULL, 0, NULL) == E_INVALIDARG);
  length = 99;
  CHECK(second->lpVtbl->GetC2Map(second, NULL, 0, &length) == S_OK && length == 0);
  /* The drive's record has one layout on every build; without a disc there is no drive. */
  CHECK(sizeof(CdarDriveInfo) == 64);
  memset(&info, 0, sizeof info);
  info.size = sizeof info;
  CHECK(second->lpVtbl->GetDriveInfo(second, &info) == E_FAIL);
  info.size = 32;
  CHECK(second->lpVtbl->GetDriveInfo(second, &info) == E_INVALIDARG);
  /* An image that is not there is refused with why; a status in words. */
  CHECK(second->lpVtbl->OpenImage(second, "no/such.cue", "", message, sizeof message) ==
        STATUS_BAD_ARGUMENT);
  CHECK(strstr(message, "such.cue") != NULL);
  CHECK(second->lpVtbl->OpenImage(second, "no/such.cue", "jitter=", message, sizeof message) ==
        STATUS_BAD_ARGUMENT);
  CHECK(strcmp(message, "bad drive setting \"jitter=\"") == 0);
  length = sizeof message;
  CHECK(second->lpVtbl->GetStatusText(second, STATUS_BUSY, message, &length) == S_OK);
  CHECK(strcmp(message, "a read is already running (STATUS_BUSY, 6)") == 0);
  /* A track's indexes: the structure is checked before the disc. */
  indexes.size = sizeof indexes;
  CHECK(second->lpVtbl->GetTrackIndexes(second, 1, &indexes) == E_FAIL);
  indexes.size = sizeof indexes - 4;
  CHECK(second->lpVtbl->GetTrackIndexes(second, 1, &indexes) == E_INVALIDARG);
  CHECK(second->lpVtbl->GetTrackIndexes(second, 1, NULL) == E_INVALIDARG);
  CHECK(second->lpVtbl->Release(second) == 2);
  CHECK(reader->lpVtbl->Release(reader) == 1);
  CHECK(reader->lpVtbl->Release(reader) == 0);
  if (failures == 0) printf("c_host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
