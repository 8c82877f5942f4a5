/*
 * cdareader: digital audio extraction from audio CDs.
 *
 * One exported function, CreateInstance, hands out a reference-counted object implementing
 * ICdAudioReader. A host calls Initialize on a CD drive letter, lists the tracks with
 * GetTrackList, positions with SeekTrack and pulls raw CD-DA audio (2352-byte sectors of
 * 16-bit stereo samples at 44,100 Hz) with ReadAudio, then drops its reference with Release.
 *
 * Every method returns S_OK (0) on success. The positive STATUS_ codes are failures too:
 * test for S_OK, never for a non-negative value.
 *
 * Usable from C and C++. C hosts call through the table: r->lpVtbl->Release(r).
 * On Windows, include <windows.h> (if at all) before this header.
 */
#ifndef CDAREADER_CDAREADER_H
#define CDAREADER_CDAREADER_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define CDAR_CALL __stdcall
#else
#define CDAR_CALL
#endif

#if defined(_WIN32)
#if defined(CDAREADER_BUILD_DLL)
#define CDAR_EXPORT __declspec(dllexport)
#elif defined(CDAREADER_STATIC)
#define CDAR_EXPORT
#else
#define CDAR_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CDAR_EXPORT __attribute__((visibility("default")))
#else
#define CDAR_EXPORT
#endif

#if defined(__GNUC__)
#define CDAR_UNUSED __attribute__((unused))
#else
#define CDAR_UNUSED
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An interface identifier; compared as its 16 raw bytes. After the Windows headers it is
 * their GUID, so that their IID_IUnknown serves. */
#if defined(_WIN32) && defined(GUID_DEFINED)
typedef GUID Guid;
#else
typedef struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} Guid;
#endif

/* {00000000-0000-0000-C000-000000000046}; the Windows headers declare it themselves. */
#if !defined(__IUnknown_INTERFACE_DEFINED__)
static const Guid IID_IUnknown CDAR_UNUSED = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
#endif

/* {CB5FB460-5C00-11D5-9E47-0090271D61D2} */
static const Guid IID_ICdAudioReader CDAR_UNUSED = {
    0xCB5FB460, 0x5C00, 0x11D5, {0x9E, 0x47, 0x00, 0x90, 0x27, 0x1D, 0x61, 0xD2}};

/* Bytes of one CD-DA sector: 588 stereo samples of 16 bits, 1/75 second. */
#define CDAR_SECTOR_BYTES 2352u

/* TrackInfo.kind */
#define CDAR_TRACK_AUDIO 1u
#define CDAR_TRACK_DATA 2u

/* One record of the track table handed out by GetTrackList. */
typedef struct TrackInfo {
  uint32_t trackNumber;
  uint32_t kind; /* CDAR_TRACK_AUDIO or CDAR_TRACK_DATA */
  uint32_t lengthSectors;
  uint32_t lengthMs;
} TrackInfo;

/* Statuses. The standard values agree with those of the Windows headers. */
#ifndef S_OK
#define S_OK ((int32_t)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((int32_t)0x80004005)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((int32_t)0x80070057)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((int32_t)0x8007000E)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((int32_t)0x80070005)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((int32_t)0x80004002)
#endif
#ifndef E_POINTER
#define E_POINTER ((int32_t)0x80004003)
#endif
/* The engine's own codes: all of them failures. */
#define STATUS_NO_CD_DRIVE ((int32_t)5)
#define STATUS_BUSY ((int32_t)6)
#define STATUS_BAD_ARGUMENT ((int32_t)7)
#define STATUS_DISC_NOT_READY ((int32_t)9)
#define STATUS_CALIBRATION_FAILED ((int32_t)16)

#ifdef __cplusplus
} /* extern "C" */

/* The client interface: ten slots, in this order. Track numbers and the sizes of
 * SetReadSize are taken as their low 16 bits; drive letters in either case. */
struct ICdAudioReader {
  virtual int32_t CDAR_CALL QueryInterface(const Guid* iid, void** out) = 0;
  virtual uint32_t CDAR_CALL AddRef() = 0;
  virtual uint32_t CDAR_CALL Release() = 0;
  virtual int32_t CDAR_CALL Initialize(uint32_t clientContext, char letter) = 0;
  virtual int32_t CDAR_CALL SelectTrack(uint32_t track, uint32_t* lengthSectors) = 0;
  virtual int32_t CDAR_CALL SeekTrack(uint32_t track, uint32_t offsetPackedMsf) = 0;
  virtual int32_t CDAR_CALL ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) = 0;
  virtual int32_t CDAR_CALL OpenDisc(char letter) = 0;
  virtual int32_t CDAR_CALL GetTrackList(uint16_t* count, TrackInfo** table) = 0;
  virtual int32_t CDAR_CALL SetReadSize(uint32_t total, uint32_t overlap) = 0;

 protected:
  ~ICdAudioReader() = default;
};

extern "C" {
#else
typedef struct ICdAudioReader ICdAudioReader;
#endif

/* The same table as seen from C: the object's first member points at it. */
typedef struct ICdAudioReaderVtbl {
  int32_t(CDAR_CALL* QueryInterface)(ICdAudioReader* self, const Guid* iid, void** out);
  uint32_t(CDAR_CALL* AddRef)(ICdAudioReader* self);
  uint32_t(CDAR_CALL* Release)(ICdAudioReader* self);
  int32_t(CDAR_CALL* Initialize)(ICdAudioReader* self, uint32_t clientContext, char letter);
  int32_t(CDAR_CALL* SelectTrack)(ICdAudioReader* self, uint32_t track, uint32_t* lengthSectors);
  int32_t(CDAR_CALL* SeekTrack)(ICdAudioReader* self, uint32_t track, uint32_t offsetPackedMsf);
  int32_t(CDAR_CALL* ReadAudio)(ICdAudioReader* self, uint8_t* buffer, uint32_t byteCount,
                                uint32_t* bytesRead);
  int32_t(CDAR_CALL* OpenDisc)(ICdAudioReader* self, char letter);
  int32_t(CDAR_CALL* GetTrackList)(ICdAudioReader* self, uint16_t* count, TrackInfo** table);
  int32_t(CDAR_CALL* SetReadSize)(ICdAudioReader* self, uint32_t total, uint32_t overlap);
} ICdAudioReaderVtbl;

#ifndef __cplusplus
struct ICdAudioReader {
  const ICdAudioReaderVtbl* lpVtbl;
};
#endif

/* Creates an engine object with a reference count of 1; null when memory is exhausted. */
CDAR_EXPORT ICdAudioReader* CreateInstance(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CDAREADER_CDAREADER_H */
