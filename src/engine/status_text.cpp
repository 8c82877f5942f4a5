// Every status a slot returns, in words: GetStatusText.
#include <cstdio>
#include <cstring>

#include "engine/cd_audio_reader.h"

namespace cdareader {
namespace {

struct StatusText {
  int32_t status;
  const char* name;
  const char* words;
};

// Searched from top to bottom by status; one without a row still gets a text, only without name
// and words.
const StatusText kStatusTexts[] = {
    {S_OK, "S_OK", "success"},
    {E_FAIL, "E_FAIL", "unspecified failure"},
    {E_INVALIDARG, "E_INVALIDARG", "invalid argument"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
    {E_NOINTERFACE, "E_NOINTERFACE", "interface not supported"},
    {E_POINTER, "E_POINTER", "invalid pointer"},
    {CDAR_E_INSUFFICIENT_BUFFER, "CDAR_E_INSUFFICIENT_BUFFER", "the buffer is too small"},
    {CDAR_E_CRC, "CDAR_E_CRC", "data lost to a failed CRC"},
    {CDAR_E_NO_TRANSLATION, "CDAR_E_NO_TRANSLATION",
     "the text is in a character code that is not converted"},
    {STATUS_NO_CD_DRIVE, "STATUS_NO_CD_DRIVE", "no CD drive found"},
    {STATUS_BUSY, "STATUS_BUSY", "a read is already running"},
    {STATUS_BAD_ARGUMENT, "STATUS_BAD_ARGUMENT", "bad argument: no such CD drive or track"},
    {STATUS_DISC_NOT_READY, "STATUS_DISC_NOT_READY", "disc not ready"},
    {STATUS_CALIBRATION_FAILED, "STATUS_CALIBRATION_FAILED", "overlap calibration failed"},
};

}  // namespace

// "words (NAME, code)": failures of the HRESULT kind in hexadecimal, the engine's own
// statuses in decimal; an unknown status by its code alone. Needs no disc and no drive.
int32_t CdAudioReader::GetStatusText(int32_t status, char* buffer, uint32_t* length) {
  if (length == nullptr) return E_INVALIDARG;
  // Fits both forms with the terminator: ten characters for 0x80004005, at most ten digits for
  // 2147483647.
  char code[16];
  if (status < 0)
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
  else
    std::snprintf(code, sizeof code, "%d", static_cast<int>(status));
  char text[160];
  // The fallback is written first and stays when no row matches; a matching row overwrites it
  // whole.
  std::snprintf(text, sizeof text, "unknown status %s", code);
  for (const StatusText& s : kStatusTexts)
    if (s.status == status) std::snprintf(text, sizeof text, "%s (%s, %s)", s.words, s.name, code);
  // Counts the terminator: S_OK gives "success (S_OK, 0)", 17 characters, so 18 bytes.
  const auto needed = static_cast<uint32_t>(std::strlen(text) + 1);
  // The capacity is saved before length is overwritten with the size needed, which the caller gets
  // on failure too: a null buffer asks for the size, and a second call with that much room
  // succeeds.
  const uint32_t room = *length;
  *length = needed;
  // A short buffer is left untouched, not filled in part.
  if (buffer == nullptr || room < needed) return CDAR_E_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, text, needed);
  return S_OK;
}

}  // namespace cdareader
