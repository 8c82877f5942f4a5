/* A C host reading a damaged stretch securely through the second interface's table: the mode
 * set, the read report in both its sizes, and the C2 map of the last read flagging exactly the
 * bytes that differ from the disc's. Exits 0 when every check passes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_binding/sim_rig.h"

static int failures = 0;

#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

enum { kSector = 2352, kFirst = 480, kSectors = 60 };

int main(void) {
  SimRig* rig = SimRigOpen(3000, 500, 520, 1.0);
  ICdAudioReader* reader = NULL;
  ICdAudioReader2* r = NULL;
  CdarReadReport report;
  CdarDriveInfo info;
  CdarTrackIndexes indexes;
  uint8_t* audio = malloc(kSectors * kSector);
  uint8_t* disc = malloc(kSectors * kSector);
  uint8_t* map = malloc(kSectors * CDAR_C2_BYTES);
  uint32_t got = 0, sectors = 0, granted = 0, b = 0, flagged = 0, wrongUnflagged = 0;

  CHECK(rig != NULL && audio != NULL && disc != NULL && map != NULL);
  if (rig == NULL || audio == NULL || disc == NULL || map == NULL) return 1;
  reader = SimRigReader(rig);
  CHECK(reader->lpVtbl->Initialize(reader, 7, 'D') == S_OK);
  CHECK(reader->lpVtbl->QueryInterface(reader, &IID_ICdAudioReader2, (void**)&r) == S_OK);
  CHECK(r->lpVtbl->SetTransferSize(r, 222, &granted) == S_OK);

  CHECK(r->lpVtbl->SetReadMode(r, CDAR_READ_NO_C2, 0) == E_INVALIDARG);
  CHECK(r->lpVtbl->SetReadMode(r, CDAR_READ_SECURE, CDAR_MAX_RETRIES + 1) == E_INVALIDARG);
  /* No re-reads: each sector of the damaged stretch is delivered as its first reading came,
   * with the bits the drive set for it. */
  CHECK(r->lpVtbl->SetReadMode(r, CDAR_READ_SECURE, 0) == S_OK);
  CHECK(r->lpVtbl->SelectRange(r, kFirst, 100) == S_OK);
  CHECK(r->lpVtbl->ReadAudio(r, audio, kSectors * kSector, &got) == S_OK);
  CHECK(got == kSectors * kSector);

  CHECK(r->lpVtbl->GetC2Map(r, map, 10, NULL) == E_INVALIDARG);
  CHECK(r->lpVtbl->GetC2Map(r, map, 10, &sectors) == CDAR_E_INSUFFICIENT_BUFFER);
  CHECK(sectors == kSectors);
  memset(map, 0xEE, kSectors * CDAR_C2_BYTES);
  CHECK(r->lpVtbl->GetC2Map(r, map, kSectors * CDAR_C2_BYTES, &sectors) == S_OK);
  CHECK(sectors == kSectors);
  SimRigDiscBytes(rig, (int64_t)kFirst * kSector, disc, kSectors * kSector);
  for (b = 0; b < kSectors * kSector; ++b) {
    const int bit = (map[b / 8] & (0x80 >> (b % 8))) != 0;
    const int wrong = audio[b] != disc[b];
    if (bit) ++flagged;
    if (bit != wrong) ++wrongUnflagged;
  }
  CHECK(flagged > 0);
  CHECK(wrongUnflagged == 0);

  /* The report as a host of this header sees it, and as one built for the first one does. */
  memset(&report, 0xAB, sizeof report);
  report.size = sizeof report;
  CHECK(r->lpVtbl->GetReadReport(r, &report) == S_OK);
  CHECK(report.secure == 1);
  CHECK(report.c2ErrorSectors > 0 && report.c2ErrorSectors <= 21);
  CHECK(report.suspiciousSectors > 0 && report.suspiciousStretches >= 1);
  CHECK(report.suspicious[0].startLba >= 500 && report.suspicious[0].startLba <= 520);
  memset(&report, 0xAB, sizeof report);
  report.size = CDAR_READ_REPORT_V1_SIZE;
  CHECK(r->lpVtbl->GetReadReport(r, &report) == S_OK);
  CHECK(report.readCommands > 0 && report.readCommands != 0xABABABABu);
  CHECK(report.silentJoins == 0xABABABABu); /* nothing written past the size asked for */
  report.size = CDAR_READ_REPORT_V1_SIZE - 4;
  CHECK(r->lpVtbl->GetReadReport(r, &report) == E_INVALIDARG);

  /* Burst mode takes no C2 bits: the map describes no sector. */
  CHECK(r->lpVtbl->SetReadMode(r, CDAR_READ_BURST, 0) == S_OK);
  CHECK(r->lpVtbl->SelectRange(r, 1000, 100) == S_OK);
  CHECK(r->lpVtbl->ReadAudio(r, audio, 10 * kSector, &got) == S_OK);
  CHECK(r->lpVtbl->GetC2Map(r, map, kSectors * CDAR_C2_BYTES, &sectors) == S_OK);
  CHECK(sectors == 0);

  /* The drive named through the C table, with what reading found of it. */
  memset(&info, 0, sizeof info);
  info.size = sizeof info;
  CHECK(r->lpVtbl->GetDriveInfo(r, &info) == S_OK);
  CHECK(info.letter == 'D' && strcmp(info.vendor, "CDAREADR") == 0);
  CHECK(strcmp(info.product, "VIRTUAL CD-ROM") == 0 && strcmp(info.revision, "1.00") == 0);
  CHECK(info.readCommand == CDAR_READ_FORM_READ_CD && (info.capabilities & CDAR_DRIVE_C2) != 0);
  CHECK(info.c2 != CDAR_C2_ABSENT);
  /* The track's indexes through the table: one track from LBA 0, no pregap, its Q read as
   * the formatted Q the drive gives. */
  memset(&indexes, 0, sizeof indexes);
  indexes.size = sizeof indexes;
  CHECK(r->lpVtbl->GetTrackIndexes(r, 1, &indexes) == S_OK);
  CHECK(indexes.track == 1 && indexes.indexCount == 2);
  CHECK(indexes.indexLba[0] == 0 && indexes.indexLba[1] == 0);
  CHECK(indexes.qForm == CDAR_Q_FORMATTED && indexes.qReads > 0);
  CHECK(r->lpVtbl->GetTrackIndexes(r, 2, &indexes) == STATUS_BAD_ARGUMENT);

  CHECK(r->lpVtbl->Release(r) == 1);
  SimRigClose(rig);
  free(audio);
  free(disc);
  free(map);
  if (failures == 0) printf("secure_host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
