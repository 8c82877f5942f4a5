/*
 * cdareader: digital audio extraction from audio CDs.
 *
 * One exported function, CreateInstance, hands out a reference-counted object implementing
 * ICdAudioReader. A host calls Initialize on a CD drive letter, lists the tracks with
 * GetTrackList, positions with SeekTrack and pulls raw CD-DA audio (2352-byte sectors of
 * 16-bit stereo samples at 44,100 Hz, little-endian, left channel first) with ReadAudio,
 * then drops its reference with Release. The second interface, ICdAudioReader2 (obtained
 * with QueryInterface), adds the exact table of contents, ISRCs and the catalogue number,
 * ranges by address, a read-offset correction, a report of every read, the CD-Text,
 * larger read commands, secure reading (every sector confirmed), the C2 error bits and each
 * track's indexes from the Q sub-channel.
 *
 * Where the audio comes from: a read's place on the disc is arithmetic (its address and the
 * read offset); what the drive returned only confirms it. A stream's first read is proven
 * where asked by a vote of reads from the disc that agree in a number that chance agreement
 * of a drive that starts its reads off by a sample or more cannot reach; each later read by
 * the overlap it shares with the one before, found at one place only. Audio that matches at
 * many places (digital silence, a tone) proves nothing: the place stays what the arithmetic
 * says, counted apart, and on a drive seen to start its reads elsewhere it is to be proven
 * again. The drive's cache is probed once per disc and emptied before every read that
 * checks another.
 *
 * Statuses: every method but AddRef and Release returns an int32_t status, S_OK (0) on
 * success. The positive STATUS_ codes are failures too: test for S_OK, never for a
 * non-negative value.
 *
 * Calling convention: CreateInstance is a plain C function (cdecl). The methods are
 * __stdcall on 32-bit Windows (CDAR_CALL) and use the platform's one convention elsewhere;
 * `this` is their first argument.
 *
 * Threads: AddRef, Release and QueryInterface may be called from any thread. The other
 * methods serve one thread at a time per object: while one thread is inside any of them (a
 * read, a disc open with its calibration), every call from another thread returns
 * STATUS_BUSY at once and changes nothing. Objects are independent of each other.
 *
 * Usable from C and C++. C hosts call through the table: r->lpVtbl->Release(r).
 * On Windows, include <windows.h> (if at all) before this header.
 */
#ifndef CDAREADER_CDAREADER_H
#define CDAREADER_CDAREADER_H

#include <stdint.h>

/* The version of this header and of the library it comes with. */
#define CDAREADER_VERSION_MAJOR 0
#define CDAREADER_VERSION_MINOR 3
#define CDAREADER_VERSION_PATCH 0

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

/* {7A0DA166-1EB4-48B3-B565-88E91BBE2ADF}: the second interface, ICdAudioReader2. */
static const Guid IID_ICdAudioReader2 CDAR_UNUSED = {
    0x7A0DA166, 0x1EB4, 0x48B3, {0xB5, 0x65, 0x88, 0xE9, 0x1B, 0xBE, 0x2A, 0xDF}};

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

/* The second interface describes the disc by logical block address (LBA): LBA 0 is the sector
 * at disc time 00:02:00, the first 150 sectors (two seconds) of the disc lie before it. */
#define CDAR_MAX_TRACKS 99u

/* Bits of a track's CONTROL nibble (CdarTocTrack.control). */
#define CDAR_CONTROL_PRE_EMPHASIS 0x1u   /* audio recorded with pre-emphasis */
#define CDAR_CONTROL_COPY_PERMITTED 0x2u /* digital copy permitted */
#define CDAR_CONTROL_DATA 0x4u           /* a data track; every other value is audio */
#define CDAR_CONTROL_FOUR_CHANNEL 0x8u   /* four-channel audio */

/* One track of the exact table of contents. */
typedef struct CdarTocTrack {
  uint32_t number;        /* 1 to 99 */
  uint32_t control;       /* its CONTROL nibble, CDAR_CONTROL_... */
  uint32_t session;       /* 1 on a disc of one session */
  uint32_t startLba;      /* where the track starts (its index 1) */
  uint32_t lengthSectors; /* to the next track's start, or its session's end, exactly */
} CdarTocTrack;

/* The exact table of contents (GetDiscToc). The caller sets size. */
typedef struct CdarDiscToc {
  uint32_t size;       /* in: sizeof(CdarDiscToc) */
  uint32_t firstTrack; /* the disc's first and last track numbers */
  uint32_t lastTrack;
  uint32_t trackCount;         /* lastTrack - firstTrack + 1: the records of tracks[] filled */
  uint32_t sessionCount;       /* 1, or the number of the disc's last session */
  uint32_t audioEnd;           /* LBA of the first sector after the last audio track */
  uint32_t leadOut;            /* LBA of the disc's true lead-out, after its last session */
  char mediaCatalogNumber[16]; /* the disc's 13 digits, NUL-terminated; empty when none */
  CdarTocTrack tracks[CDAR_MAX_TRACKS]; /* tracks[0] describes firstTrack */
} CdarDiscToc;

/* A stretch of sectors: where it starts and how many. */
typedef struct CdarLbaSpan {
  uint32_t startLba;
  uint32_t sectors;
} CdarLbaSpan;

/* The positions a read report lists of each kind; the counts go on beyond them. */
#define CDAR_REPORT_POSITIONS 16u

/* CdarReadReport.cacheKind: what the drive was found to keep of its reads. */
#define CDAR_CACHE_UNKNOWN                                                                     \
  0u                          /* not probed yet, or the drive answers faster than a disc turns \
                                 (no disc behind it, its times tell nothing) */
#define CDAR_CACHE_NONE 1u    /* a sector read again comes from the disc */
#define CDAR_CACHE_RECENT 2u  /* the last cacheSectors sectors read, wherever they lie */
#define CDAR_CACHE_SEGMENT 3u /* one run of sectors, emptied by a read elsewhere */

/* CdarReadReport.jitter: where the drive begins its reads, as seen on this disc. */
#define CDAR_JITTER_UNKNOWN 0u  /* nothing told yet */
#define CDAR_JITTER_ACCURATE 1u /* a whole group of reads began where asked */
#define CDAR_JITTER_SEEN 2u     /* reads were seen to begin elsewhere */

/* CdarReadReport.c2: the drive's C2 error pointers on this disc. */
#define CDAR_C2_ABSENT 0u     /* the drive reports none, or secure mode does not use them */
#define CDAR_C2_UNTRUSTED 1u  /* read and compared with reads that agree, not yet trusted */
#define CDAR_C2_TRUSTED 2u    /* they agreed: a sector without C2 errors needs no second read */
#define CDAR_C2_DISTRUSTED 3u /* they missed an error: never used to confirm on this disc */

/* What reading the current range took (GetReadReport). The caller sets size; a host built
 * against an older header, whose structure ends at anchored, gets that part filled. Counts
 * start at 0 at every SeekTrack and SelectRange; cacheKind, cacheSectors, readAheadSectors,
 * jitter and c2 describe the drive on this disc. */
typedef struct CdarReadReport {
  uint32_t size;               /* in: sizeof(CdarReadReport) */
  uint32_t readCommands;       /* audio read commands sent, every kind below included */
  uint32_t reReads;            /* reads repeated to anchor a read or to verify a join */
  uint32_t failedCommands;     /* read commands the drive failed */
  uint32_t unverifiedJoins;    /* reads whose overlap was not found: placed by arithmetic */
  uint32_t firstUnverifiedLba; /* where the first of them starts; 0xFFFFFFFF when none */
  uint32_t zeroFilledBytes;    /* bytes delivered as silence that were not read from the disc */
  uint32_t anchored;           /* 1 when the stream's start was proven: by a vote, or (a drive
                                  seen to begin its reads where asked) by the first join found
                                  at one place (see the header's opening) */
  /* Since version 0.3. */
  uint32_t silentJoins; /* joins in silence or in a periodic signal: their overlap is found at
                           more than one place, proves nothing and leaves the position as the
                           read offset and the addresses give it (harmless while it holds) */
  uint32_t restarts;    /* places where the stream's position was lost: a join not verified,
                           and a stream re-placed after it was lost on a drive that jitters */
  uint32_t restartLbas[CDAR_REPORT_POSITIONS]; /* the first of them, in order */
  uint32_t verifyCommands;      /* secure mode: read commands that checked sectors read before */
  uint32_t cacheDefeatCommands; /* read commands that emptied the drive's cache */
  uint32_t probeCommands;       /* read commands of the cache probe */
  uint32_t cacheKind;           /* CDAR_CACHE_... */
  uint32_t cacheSectors;        /* what the cache holds at most, as measured */
  uint32_t readAheadSectors;    /* what the drive reads on past a request, at least */
  uint32_t jitter;              /* CDAR_JITTER_... */
  uint32_t secure;              /* 1 when the range is read in secure mode */
  uint32_t confirmedSectors;    /* secure mode: sectors two reads agreed on */
  uint32_t c2ConfirmedSectors;  /* secure mode: sectors trusted C2 pointers confirmed alone */
  uint32_t reReadSectors;       /* secure mode: sectors read again because reads differed */
  uint32_t suspiciousSectors;   /* secure mode: sectors no two reads agreed on */
  uint32_t suspiciousStretches; /* the runs they form */
  CdarLbaSpan suspicious[CDAR_REPORT_POSITIONS]; /* the first runs */
  uint32_t c2;                                   /* CDAR_C2_... */
  uint32_t c2ErrorSectors;                       /* sectors a read delivered with C2 errors */
  uint32_t c2MissedSectors; /* sectors whose C2 bits were clear although the read differed */
  uint32_t cacheNotEmptied; /* times the drive's cache was to be emptied before a read that
                               checks others and could not be (it holds more than the audio
                               beside them, or a read failed): those checks proved nothing */
} CdarReadReport;

/* The size of the read report of version 0.2, which ends at anchored. */
#define CDAR_READ_REPORT_V1_SIZE 32u

/* SetReadMode. */
#define CDAR_READ_BURST 0u     /* every sector read once, as the overlap aligns it */
#define CDAR_READ_SECURE 1u    /* every sector confirmed: two reads agree, or trusted C2 */
#define CDAR_READ_NO_C2 0x100u /* with CDAR_READ_SECURE: do not use the C2 pointers */
#define CDAR_DEFAULT_RETRIES 16u
#define CDAR_MAX_RETRIES 255u

#define CDAR_NO_LBA 0xFFFFFFFFu

/* The most sectors SetTransferSize grants per read command on the pass-through transports:
 * 1 MB. */
#define CDAR_MAX_TRANSFER_SECTORS 445u

/* Bytes of C2 error bits per sector (GetC2Map). */
#define CDAR_C2_BYTES 294u

/* CdarDriveInfo.readCommand: the READ CD-DA form the engine reads audio with. */
#define CDAR_READ_FORM_READ10 0u       /* READ(10) after a block-size change */
#define CDAR_READ_FORM_D4_10 1u        /* vendor READ CD-DA 0xD4, 10 bytes */
#define CDAR_READ_FORM_D4_12 2u        /* vendor READ CD-DA 0xD4, 12 bytes */
#define CDAR_READ_FORM_D8 4u           /* vendor READ CD-DA 0xD8, 12 bytes */
#define CDAR_READ_FORM_READ_CD 6u      /* MMC READ CD */
#define CDAR_READ_FORM_UNDETERMINED 7u /* not chosen: the drive answered no INQUIRY */

/* CdarDriveInfo.capabilities: what the drive says of itself in its capabilities page, and
 * what it gave for the open disc. */
#define CDAR_DRIVE_CD_DA 0x01u      /* it reads audio with READ CD */
#define CDAR_DRIVE_ACCURATE 0x02u   /* it says its audio stream is accurate (starts where asked) */
#define CDAR_DRIVE_C2 0x04u         /* it reports C2 error pointers */
#define CDAR_DRIVE_ISRC 0x08u       /* it reads the ISRC of a track */
#define CDAR_DRIVE_CATALOGUE 0x10u  /* it reads the media catalogue number */
#define CDAR_DRIVE_SUBCHANNEL 0x20u /* it reads the R-W sub-channel */
#define CDAR_DRIVE_CD_TEXT 0x40u    /* it gave the open disc's CD-Text (READ TOC format 5) */
#define CDAR_DRIVE_NO_CAPABILITIES \
  0x80u /* it answered no capabilities page: bits 0x01-0x20 unknown */

/* The open drive (GetDriveInfo). The caller sets size. The identity is the drive's INQUIRY
 * data as it gives it, trailing spaces removed, bytes outside printable ASCII as '?'. The
 * cache, jitter and C2 fields are what reading on this disc has found so far, as in the read
 * report (CDAR_CACHE_UNKNOWN, CDAR_JITTER_UNKNOWN until a read has told). */
typedef struct CdarDriveInfo {
  uint32_t size;         /* in: sizeof(CdarDriveInfo) */
  char letter;           /* the drive's letter, as Initialize or OpenDisc named it */
  char vendor[9];        /* INQUIRY bytes 8-15 */
  char product[17];      /* bytes 16-31 */
  char revision[5];      /* bytes 32-35 */
  uint32_t readCommand;  /* CDAR_READ_FORM_... */
  uint32_t capabilities; /* CDAR_DRIVE_... */
  uint32_t cacheKind;    /* CDAR_CACHE_... */
  uint32_t cacheSectors; /* what the cache holds at most, as measured */
  uint32_t readAheadSectors;
  uint32_t jitter; /* CDAR_JITTER_... */
  uint32_t c2;     /* CDAR_C2_...: the C2 pointers as secure reading has found them */
} CdarDriveInfo;

/* GetTrackIndexes: how the drive gives the Q sub-channel (CdarTrackIndexes.qForm). */
#define CDAR_Q_FORMATTED 1u        /* READ CD with the formatted Q beside each sector */
#define CDAR_Q_RAW_PW 2u           /* READ CD with the raw P-W sub-channel, Q taken out */
#define CDAR_Q_CURRENT_POSITION 3u /* a read of the sector, then READ SUB-CHANNEL's position */

/* Index numbers 00 to 99 of a track. */
#define CDAR_MAX_INDEXES 100u

/* A track's indexes as the Q sub-channel of its sectors gives them (GetTrackIndexes). The
 * caller sets size. */
typedef struct CdarTrackIndexes {
  uint32_t size;           /* in: sizeof(CdarTrackIndexes) */
  uint32_t track;          /* the track described */
  uint32_t indexCount;     /* the entries of indexLba filled: 2 and more */
  uint32_t qControl;       /* the CONTROL nibble (CDAR_CONTROL_...) the track's Q frames carry:
                              pre-emphasis and copy permission as the sectors say them, which
                              may differ from the table of contents */
  uint32_t damagedQFrames; /* Q frames read for the track whose CRC failed (each read again) */
  uint32_t qReads;         /* read commands the search sent for it */
  uint32_t qForm;          /* CDAR_Q_...: what the drive answered, found once per disc */
  uint32_t indexLba[CDAR_MAX_INDEXES]; /* [0] INDEX 00, where the pregap starts (equal to [1]
                                          when the track has none), [1] INDEX 01 (the track's
                                          start), [n] INDEX n */
} CdarTrackIndexes;

/* CD-Text fields (GetCdText): the pack types of the lead-in. */
#define CDAR_CDTEXT_TITLE 0x80u
#define CDAR_CDTEXT_PERFORMER 0x81u
#define CDAR_CDTEXT_SONGWRITER 0x82u
#define CDAR_CDTEXT_COMPOSER 0x83u
#define CDAR_CDTEXT_ARRANGER 0x84u
#define CDAR_CDTEXT_MESSAGE 0x85u
#define CDAR_CDTEXT_DISC_ID 0x86u  /* the disc only */
#define CDAR_CDTEXT_GENRE 0x87u    /* the disc only: its text */
#define CDAR_CDTEXT_UPC_ISRC 0x8Eu /* the disc's UPC/EAN, a track's ISRC */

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
/* GetCdText: the buffer is too small for the text (*length says how large it must be); the
 * disc's packs that held the text were damaged (their CRC failed); the text is in a character
 * code that is not converted to UTF-8 (Korean, Mandarin). The values of the Windows errors
 * ERROR_INSUFFICIENT_BUFFER, ERROR_CRC and ERROR_NO_UNICODE_TRANSLATION as HRESULTs. */
#define CDAR_E_INSUFFICIENT_BUFFER ((int32_t)0x8007007A)
#define CDAR_E_CRC ((int32_t)0x80070017)
#define CDAR_E_NO_TRANSLATION ((int32_t)0x80070459)
/* The engine's own codes: all of them failures. */
#define STATUS_NO_CD_DRIVE ((int32_t)5)
#define STATUS_BUSY ((int32_t)6)
#define STATUS_BAD_ARGUMENT ((int32_t)7)
#define STATUS_DISC_NOT_READY ((int32_t)9)
#define STATUS_CALIBRATION_FAILED ((int32_t)16)

#ifdef __cplusplus
} /* extern "C" */

/* The client interface: ten slots, in this order. Track numbers and the sizes of
 * SetReadSize are taken as their low 16 bits; drive letters in either case ('d' is 'D').
 * Sector counts are plain numbers of 2352-byte sectors; only SeekTrack's offset is packed. */
struct ICdAudioReader {
  /* IID_IUnknown and IID_ICdAudioReader give this same pointer with a reference added:
   * S_OK. Any other identifier, or none: E_NOINTERFACE with *out set to null. out null:
   * E_POINTER. */
  virtual int32_t CDAR_CALL QueryInterface(const Guid* iid, void** out) = 0;
  /* Adds a reference; returns the new count. */
  virtual uint32_t CDAR_CALL AddRef() = 0;
  /* Drops a reference; returns the new count. At 0 the object gives raised drives their
   * read speed back, unloads the ASPI manager and frees everything it holds. */
  virtual uint32_t CDAR_CALL Release() = 0;
  /* Chooses the command transport from the system's version, finds the CD drives and opens
   * and calibrates the disc in the drive of the letter. clientContext is the host's own value:
   * stored on success, never read. Then call SeekTrack before reading: calibration moves the
   * position. Returns S_OK; E_FAIL when the version query fails, the ASPI manager (Windows
   * 95/98) is missing or incomplete, or the drive's read command cannot be chosen;
   * STATUS_NO_CD_DRIVE when there is no usable CD drive; STATUS_BAD_ARGUMENT for a letter of 0
   * or one that is no CD drive found; STATUS_DISC_NOT_READY when the disc cannot be opened
   * (no disc, its table of contents unreadable) or holds one data track only;
   * STATUS_CALIBRATION_FAILED when the calibration's trial reads do not succeed. May be
   * called again at any time. */
  virtual int32_t CDAR_CALL Initialize(uint32_t clientContext, char letter) = 0;
  /* Stores the length of an audio track in *lengthSectors and makes it the current track.
   * It does not position: the next ReadAudio starts again at the start of the range the last
   * SeekTrack set. Returns S_OK; E_FAIL when no disc is open or the track is a data track;
   * STATUS_BAD_ARGUMENT for a track outside the disc's first to last track, or lengthSectors
   * null. */
  virtual int32_t CDAR_CALL SelectTrack(uint32_t track, uint32_t* lengthSectors) = 0;
  /* Sets the range ReadAudio reads to a track, from an offset into it, and starts a fresh
   * overlap. offsetPackedMsf is a duration from the track's start packed as
   * minutes << 16 | seconds << 8 | frames, 75 frames (sectors) a second: 0x000200 is 2 s,
   * 150 sectors. An offset at or past the track's end gives an empty range. Data tracks
   * before the last audio track are accepted. Returns S_OK; E_FAIL when no disc is open;
   * STATUS_BAD_ARGUMENT for a track below the first track or above the last audio track. */
  virtual int32_t CDAR_CALL SeekTrack(uint32_t track, uint32_t offsetPackedMsf) = 0;
  /* Fills buffer with whole sectors of the range, jitter-corrected, and stores the bytes
   * written in *bytesRead: a multiple of 2352, fewer than asked at the end of the range and 0
   * once it is exhausted. A partial sector of room at the buffer's end stays untouched.
   * Jitter is corrected only with an overlap (SetReadSize): with none, S_OK says the commands
   * succeeded, not that the bytes are the disc's; the read report says what was verified.
   * Returns S_OK; E_INVALIDARG when bytesRead is null; E_FAIL when no disc is open
   * (*bytesRead not written), buffer is null, memory runs out, or a read command failed three
   * times (then *bytesRead counts what was delivered before it, and the next call retries the
   * failed sectors); STATUS_BUSY when another read runs on this object. */
  virtual int32_t CDAR_CALL ReadAudio(uint8_t* buffer, uint32_t byteCount, uint32_t* bytesRead) = 0;
  /* Opens the disc in a drive after a disc change and calibrates again, with the read sizes
   * in force; then call SeekTrack. Returns S_OK; STATUS_BAD_ARGUMENT for a letter of 0; E_FAIL
   * for every other failure (the disc stays closed when its table of contents could not be
   * read). */
  virtual int32_t CDAR_CALL OpenDisc(char letter) = 0;
  /* Hands out the track table: *count tracks and *table pointing at record 0, which is all
   * zero; records 1 to *count describe the tracks in disc order. The object owns the table;
   * it stays valid until the next GetTrackList, Initialize, OpenDisc or Release. Returns S_OK;
   * E_INVALIDARG when a pointer is null; E_FAIL when no disc is open, its table of contents
   * is inconsistent, or memory runs out. */
  virtual int32_t CDAR_CALL GetTrackList(uint16_t* count, TrackInfo** table) = 0;
  /* Sizes the read commands: total sectors per command, both overlaps included, and overlap
   * sectors re-read at each end to correct jitter. The overlap is cut so that at least one new
   * sector remains per command. Takes effect at the next read; the next OpenDisc calibrates
   * from it. Returns S_OK. After Initialize the overlap is 0: every join is then placed by its
   * address alone and unverified, so a drive whose reads start a few bytes off delivers wrong
   * bytes with S_OK; set an overlap of 1 or more, and see the read report (ICdAudioReader2
   * GetReadReport: unverifiedJoins, anchored, restarts) for what was proven. A buffer of
   * total - 2 x overlap sectors reads one command per ReadAudio. */
  virtual int32_t CDAR_CALL SetReadSize(uint32_t total, uint32_t overlap) = 0;

 protected:
  ~ICdAudioReader() = default;
};

/* The second interface: the ten slots of ICdAudioReader followed by these, on the same
 * object (QueryInterface with IID_ICdAudioReader2 gives the same pointer). Same calling
 * convention, statuses and threading rule. */
struct ICdAudioReader2 : ICdAudioReader {
  /* Fills the exact table of contents of the open disc: every track's start and length to
   * the sector, its CONTROL nibble and session, the end of the audio, the true lead-out and
   * the media catalogue number. Returns S_OK; E_INVALIDARG when toc is null or toc->size is
   * below sizeof(CdarDiscToc); E_FAIL when no disc is open. */
  virtual int32_t CDAR_CALL GetDiscToc(CdarDiscToc* toc) = 0;
  /* Stores the track's ISRC (12 characters, from the Q sub-channel) and a NUL in isrc, or an
   * empty string when it has none. Returns S_OK; E_INVALIDARG when isrc is null; E_FAIL when
   * no disc is open or the track is a data track; STATUS_BAD_ARGUMENT for a track outside the
   * disc's first to last track. */
  virtual int32_t CDAR_CALL GetTrackIsrc(uint32_t track, char isrc[13]) = 0;
  /* Sets the range ReadAudio reads to sectors by address: any span of audio of one session,
   * across tracks (a whole disc, a track with its pregap, audio before track 1's start).
   * ReadAudio then reads it as one stream. A range that starts where the stream read before
   * it ended continues that stream, with its offset. Returns S_OK; E_FAIL when no disc is
   * open; STATUS_BAD_ARGUMENT when the span leaves the audio of one session. */
  virtual int32_t CDAR_CALL SelectRange(uint32_t startLba, uint32_t sectorCount) = 0;
  /* A constant read-offset correction in samples, as drive-offset lists publish them: the
   * engine reads that many samples later than asked, so a drive whose reads start that many
   * samples early delivers the disc's samples exactly. Samples beyond the disc's audio are
   * delivered as silence and counted. Takes effect at the next SeekTrack or SelectRange.
   * Returns S_OK; E_INVALIDARG outside -5880 to +5880. */
  virtual int32_t CDAR_CALL SetReadOffset(int32_t samples) = 0;
  /* Fills what reading the current range took so far: commands, re-reads, failures, joins
   * delivered unverified with the first one's address, bytes of silence filled in, whether
   * the stream's first read was anchored, the places where the stream's position was lost,
   * what the drive was found to do (its cache, where its reads begin, its C2 pointers) and,
   * in secure mode, the sectors confirmed and those no two reads agreed on, with where they
   * lie. Fills report->size bytes at most: a host built against version 0.2's header passes
   * CDAR_READ_REPORT_V1_SIZE and gets that part. Returns S_OK; E_INVALIDARG when report is
   * null or report->size is below CDAR_READ_REPORT_V1_SIZE. */
  virtual int32_t CDAR_CALL GetReadReport(CdarReadReport* report) = 0;
  /* Copies a CD-Text field of the disc (track 0) or of a track, from the disc's first
   * language, as NUL-terminated UTF-8 into buffer; *length is the buffer's size on the way in
   * and the bytes the text needs (its NUL included) on the way out. field is a pack type,
   * CDAR_CDTEXT_TITLE to CDAR_CDTEXT_UPC_ISRC. A field the disc does not have, and a disc
   * without CD-Text, give an empty text. Returns S_OK; E_INVALIDARG when length is null;
   * CDAR_E_INSUFFICIENT_BUFFER when buffer is null or too small; E_FAIL when no disc is open;
   * STATUS_BAD_ARGUMENT for a track above the disc's last or a field that holds no text;
   * CDAR_E_CRC when the packs that held it were damaged; CDAR_E_NO_TRANSLATION for a text in
   * a character code that is not converted. */
  virtual int32_t CDAR_CALL GetCdText(uint32_t track, uint32_t field, char* buffer,
                                      uint32_t* length) = 0;
  /* Sizes the read commands for speed: sectors per command, both overlaps included, as many as
   * the transport carries (0 asks for the most), and at least twice the overlap and one. The
   * overlap stays; the new sectors per command are the rest. A drive re-reads the overlap of
   * every command, often after seeking back to it: fewer, larger commands lose less time.
   * With more than 27 sectors granted, each command reads all the new sectors it holds,
   * whatever the size of the host's buffer; those beyond one ReadAudio are delivered by the
   * next without a command (a stream's first read keeps to the usual size).
   * The most granted: CDAR_MAX_TRANSFER_SECTORS on the pass-through transports (NT's, and
   * Linux's), 27 on ASPI. A read whose commands of more than 27 sectors fail is done again
   * with commands half as large, down to 27 sectors, and the smaller size stays: a drive or
   * adapter that takes less than granted costs a few failed commands, no audio. The
   * calibration of OpenDisc reads commands of 27 sectors at most and keeps the size granted.
   * SetReadSize and Initialize return to 27 sectors per command. Takes effect at the next
   * read; call it after Initialize, which chooses the transport. Stores the size granted in
   * *granted. Returns S_OK; E_INVALIDARG when granted is null. */
  virtual int32_t CDAR_CALL SetTransferSize(uint32_t sectors, uint32_t* granted) = 0;
  /* Chooses how ReadAudio reads. CDAR_READ_BURST (the default after Initialize): each sector
   * once, as the overlap aligns it. CDAR_READ_SECURE: every sector is confirmed by two reads
   * from the disc that agree (the drive's cache emptied first where it could answer), or by
   * the drive's C2 error pointers alone once they have agreed with compared reads on this
   * disc (add CDAR_READ_NO_C2 never to use them); where reads differ, only those sectors are
   * read again, up to retries times each, until two agree, and the sectors no two reads agreed
   * on are reported as suspicious (GetReadReport). Secure reads take about twice a burst
   * read's drive time (a little more than one with trusted C2) and are delivered in blocks of
   * a few thousand sectors. Takes effect at the next SeekTrack or SelectRange. Returns S_OK;
   * E_INVALIDARG for another mode, or retries above CDAR_MAX_RETRIES. */
  virtual int32_t CDAR_CALL SetReadMode(uint32_t mode, uint32_t retries) = 0;
  /* Copies the C2 error bits of the sectors the last ReadAudio delivered, 294 bytes a sector
   * in the order delivered: bit 7 of a sector's byte 0 stands for its audio byte 0, a set bit
   * for a byte the drive could not correct. They are the bits of the read whose bytes were
   * delivered. *sectors gets the sectors described: 0 when the last ReadAudio took no C2 bits
   * (burst mode, a drive without them, CDAR_READ_NO_C2). Returns S_OK; E_INVALIDARG when
   * sectors is null; CDAR_E_INSUFFICIENT_BUFFER when map is null or bytes is below
   * *sectors x 294, with *sectors set. */
  virtual int32_t CDAR_CALL GetC2Map(uint8_t* map, uint32_t bytes, uint32_t* sectors) = 0;
  /* Fills info with the open drive's identity (its INQUIRY data), its READ CD-DA form, what
   * its capabilities page says it can do and what reading has found of its cache, jitter
   * and C2 pointers on this disc. Sends INQUIRY and MODE SENSE of the capabilities page (and
   * reads the disc's CD-Text once, if nothing read it before). Returns S_OK; E_INVALIDARG
   * when info is null or its size is below sizeof(CdarDriveInfo); E_FAIL when no disc is
   * open; STATUS_NO_CD_DRIVE when the drive answers no INQUIRY. */
  virtual int32_t CDAR_CALL GetDriveInfo(CdarDriveInfo* info) = 0;
  /* Fills a track's indexes from the Q sub-channel of its sectors: where its pregap
   * (INDEX 00) starts, its INDEX 01 (its start in the table of contents) and every INDEX 02 to
   * 99 inside it, each to the sector, with the CONTROL nibble its Q frames carry. The disc is
   * searched, not read through: a few dozen single-sector reads per track, between the
   * previous track's start and the next one's, the first time a track is asked for (the
   * answers are kept until the disc changes). Frames that carry the catalogue number or an
   * ISRC instead of a position are stepped over; a frame whose CRC fails is read again.
   * Returns S_OK; E_INVALIDARG when indexes is null or indexes->size is below
   * sizeof(CdarTrackIndexes); E_FAIL when no disc is open, the track is a data track, or the
   * drive gives no Q sub-channel in any form (or not for this track's sectors);
   * STATUS_BAD_ARGUMENT for a track outside the disc's first to last track. */
  virtual int32_t CDAR_CALL GetTrackIndexes(uint32_t track, CdarTrackIndexes* indexes) = 0;
  /* Puts a disc image behind the object as its drive, D:, and initializes the object on it as
   * Initialize does (the client context kept): hosts run on data without hardware. cuePath
   * names a CUE sheet (UTF-8) with its BINARY or WAVE files; settings (null or "" for a
   * perfect drive) describe the simulated drive as "key=value" pairs separated by ';':
   * offset=BYTES (each read starts that many bytes early; negative, late), jitter=N (up to N
   * more bytes, or samples with jitter-unit=samples, early or late), jitter-rate=R (the share
   * of reads that jitter), seed=N, read-errors=R (failed commands), corrupt=R (a wrong byte per
   * sector read), cache=none|recent:N|segment:N[,ahead:M] (N sectors, or NM megabytes),
   * damage=FIRST-LAST:R[,...], c2=honest|absent|partial:SHARE, no-overread,
   * transport=pass-through|aspi. The drive and disc in use before are let go as at Release.
   * message (may be null) receives, NUL-terminated within messageBytes, why it failed.
   * Returns S_OK; E_INVALIDARG when cuePath is null; STATUS_BAD_ARGUMENT when the sheet, its
   * files or the settings are wrong (message says which, with the sheet's line); E_FAIL in a
   * build without images; otherwise what Initialize returns on the image. */
  virtual int32_t CDAR_CALL OpenImage(const char* cuePath, const char* settings, char* message,
                                      uint32_t messageBytes) = 0;
  /* A status in English words with its name and code, like "disc not ready
   * (STATUS_DISC_NOT_READY, 9)" or "invalid argument (E_INVALIDARG, 0x80070057)", NUL-
   * terminated; "unknown status CODE" for another value. *length: in, the buffer's size; out,
   * the bytes needed. Needs no drive. Returns S_OK; E_INVALIDARG when length is null;
   * CDAR_E_INSUFFICIENT_BUFFER when buffer is null or too small. */
  virtual int32_t CDAR_CALL GetStatusText(int32_t status, char* buffer, uint32_t* length) = 0;

 protected:
  ~ICdAudioReader2() = default;
};

extern "C" {
#else
typedef struct ICdAudioReader ICdAudioReader;
typedef struct ICdAudioReader2 ICdAudioReader2;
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

/* The second interface's table as seen from C: the same ten slots, then its own. */
typedef struct ICdAudioReader2Vtbl {
  int32_t(CDAR_CALL* QueryInterface)(ICdAudioReader2* self, const Guid* iid, void** out);
  uint32_t(CDAR_CALL* AddRef)(ICdAudioReader2* self);
  uint32_t(CDAR_CALL* Release)(ICdAudioReader2* self);
  int32_t(CDAR_CALL* Initialize)(ICdAudioReader2* self, uint32_t clientContext, char letter);
  int32_t(CDAR_CALL* SelectTrack)(ICdAudioReader2* self, uint32_t track, uint32_t* lengthSectors);
  int32_t(CDAR_CALL* SeekTrack)(ICdAudioReader2* self, uint32_t track, uint32_t offsetPackedMsf);
  int32_t(CDAR_CALL* ReadAudio)(ICdAudioReader2* self, uint8_t* buffer, uint32_t byteCount,
                                uint32_t* bytesRead);
  int32_t(CDAR_CALL* OpenDisc)(ICdAudioReader2* self, char letter);
  int32_t(CDAR_CALL* GetTrackList)(ICdAudioReader2* self, uint16_t* count, TrackInfo** table);
  int32_t(CDAR_CALL* SetReadSize)(ICdAudioReader2* self, uint32_t total, uint32_t overlap);
  int32_t(CDAR_CALL* GetDiscToc)(ICdAudioReader2* self, CdarDiscToc* toc);
  int32_t(CDAR_CALL* GetTrackIsrc)(ICdAudioReader2* self, uint32_t track, char isrc[13]);
  int32_t(CDAR_CALL* SelectRange)(ICdAudioReader2* self, uint32_t startLba, uint32_t sectorCount);
  int32_t(CDAR_CALL* SetReadOffset)(ICdAudioReader2* self, int32_t samples);
  int32_t(CDAR_CALL* GetReadReport)(ICdAudioReader2* self, CdarReadReport* report);
  int32_t(CDAR_CALL* GetCdText)(ICdAudioReader2* self, uint32_t track, uint32_t field, char* buffer,
                                uint32_t* length);
  int32_t(CDAR_CALL* SetTransferSize)(ICdAudioReader2* self, uint32_t sectors, uint32_t* granted);
  int32_t(CDAR_CALL* SetReadMode)(ICdAudioReader2* self, uint32_t mode, uint32_t retries);
  int32_t(CDAR_CALL* GetC2Map)(ICdAudioReader2* self, uint8_t* map, uint32_t bytes,
                               uint32_t* sectors);
  int32_t(CDAR_CALL* GetDriveInfo)(ICdAudioReader2* self, CdarDriveInfo* info);
  int32_t(CDAR_CALL* GetTrackIndexes)(ICdAudioReader2* self, uint32_t track,
                                      CdarTrackIndexes* indexes);
  int32_t(CDAR_CALL* OpenImage)(ICdAudioReader2* self, const char* cuePath, const char* settings,
                                char* message, uint32_t messageBytes);
  int32_t(CDAR_CALL* GetStatusText)(ICdAudioReader2* self, int32_t status, char* buffer,
                                    uint32_t* length);
} ICdAudioReader2Vtbl;

#ifndef __cplusplus
struct ICdAudioReader {
  const ICdAudioReaderVtbl* lpVtbl;
};
struct ICdAudioReader2 {
  const ICdAudioReader2Vtbl* lpVtbl;
};
#endif

/* Creates an engine object with a reference count of 1; null when memory is exhausted. On
 * Linux the drive letters D:, E:, ... stand for the CD devices /dev/sr0, /dev/sr1, ... */
CDAR_EXPORT ICdAudioReader* CreateInstance(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CDAREADER_CDAREADER_H */
