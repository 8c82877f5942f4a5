// A Windows host of the real cdareader.dll: loads it, creates the object through its export
// and runs the whole sequence on drive D:, checking every track's audio against the test disc.
//
// sequence_host aspi  the 95/98 family with the test ASPI manager: every track must read as
//                     one continuous stream of the disc's audio.
// sequence_host nt    the NT family on a drive that cannot run SCSI commands: Initialize must
//                     fail with a status, and nothing may crash.
// sequence_host pass-through  the NT family on a drive that runs them through Wine's SCSI
//                     pass-through (the preloaded shim's simulated drive holding the test
//                     disc): every track must read as one continuous stream.
// sequence_host no-aspi  a 64-bit process on the 95/98 family, where an ASPI manager (Wine's
//                     own) loads but cannot take the library's 32-bit request blocks:
//                     Initialize must fail with E_FAIL without loading it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdareader/cdareader.h"
#include "test_disc.h"

namespace {

using CreateInstanceFn = ICdAudioReader* (*)();
using CountersFn = void (*)(long*);

int failures = 0;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// The configuration manager's entry that places the drive: it lives only while the
// wineserver runs, so the host makes it itself. false when the registry refuses it.
bool RegisterDrive() {
  HKEY entry = nullptr;
  if (RegCreateKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A1F40", 0, nullptr,
                      REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &entry,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const char hardwareKey[] = "SCSI\\CDAR____VIRTUAL_CD-ROM\\PCI_0000";
  RegSetValueExA(entry, "HardWareKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(hardwareKey),
                 sizeof hardwareKey);
  RegCloseKey(entry);
  HKEY device = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Enum\\SCSI\\CDAR____VIRTUAL_CD-ROM\\PCI_0000", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &device, nullptr) != ERROR_SUCCESS)
    return false;
  auto set = [&](const char* name, const char* value) {
    RegSetValueExA(device, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(std::strlen(value) + 1));
  };
  set("ProductId", "VIRTUAL CD-ROM");
  set("CurrentDriveLetterAssignment", "D");
  set("SCSITargetID", "2");
  set("SCSILUN", "0");
  RegCloseKey(device);
  return true;
}

// The second interface through its C table, as a C host calls it: the exact table of
// contents, the whole disc as one range read as one stream, and what reading it took.
void CheckSecondInterface(ICdAudioReader* reader, const cdareader::sim::VirtualDisc& disc) {
  ICdAudioReader2* second = nullptr;
  Check(reader->QueryInterface(&IID_ICdAudioReader2, reinterpret_cast<void**>(&second)) == S_OK,
        "QueryInterface for the second interface");
  if (second == nullptr) return;
  Check(static_cast<void*>(second) == static_cast<void*>(reader), "the same object");
  const ICdAudioReader2Vtbl* table = *reinterpret_cast<const ICdAudioReader2Vtbl* const*>(second);
  CdarDiscToc toc = {};
  toc.size = sizeof toc;
  Check(table->GetDiscToc(second, &toc) == S_OK, "GetDiscToc");
  Check(toc.trackCount == disc.tracks().size(), "toc: track count");
  Check(toc.leadOut == disc.leadOut() && toc.audioEnd == disc.leadOut(), "toc: lead-out");
  for (size_t i = 0; i < disc.tracks().size() && i < CDAR_MAX_TRACKS; ++i)
    Check(toc.tracks[i].startLba == disc.tracks()[i].start &&
              toc.tracks[i].lengthSectors == disc.TrackSpan(i),
          "toc: a track's start and length");
  char isrc[13] = "x";
  Check(table->GetTrackIsrc(second, 1, isrc) == S_OK && isrc[0] == '\0', "no ISRC");
  Check(table->SetReadOffset(second, 0) == S_OK, "SetReadOffset");
  Check(table->SelectRange(second, 0, disc.leadOut()) == S_OK, "SelectRange of the whole disc");
  std::vector<uint8_t> audio;
  std::vector<uint8_t> buffer(40 * 2352);
  for (;;) {
    uint32_t got = 0;
    if (table->ReadAudio(second, buffer.data(), static_cast<uint32_t>(buffer.size()), &got) !=
        S_OK) {
      Check(false, "ReadAudio of the range");
      break;
    }
    if (got == 0) break;
    audio.insert(audio.end(), buffer.begin(), buffer.begin() + got);
  }
  Check(audio.size() == size_t{disc.leadOut()} * 2352, "the range's length");
  CdarReadReport report = {};
  report.size = sizeof report;
  Check(table->GetReadReport(second, &report) == S_OK, "GetReadReport");
  std::printf(
      "whole disc as one range: %zu bytes, %u read commands, %u re-reads, %u unverified "
      "joins, anchored %u\n",
      audio.size(), report.readCommands, report.reReads, report.unverifiedJoins, report.anchored);
  Check(report.unverifiedJoins == 0 && report.zeroFilledBytes == 0, "a clean report");
  // One stream at one offset: found at the first sound (a stream that starts early begins
  // with the silence before LBA 0), within a sector.
  const size_t at = static_cast<size_t>(
      std::find_if(audio.begin(), audio.end(), [](uint8_t b) { return b != 0; }) - audio.begin());
  std::vector<uint8_t> window(2 * 2352);
  disc.ReadBytes(int64_t(at) - 2352, window.data(), window.size());
  const auto found =
      at + 64 <= audio.size()
          ? std::search(window.begin(), window.end(), audio.begin() + at, audio.begin() + at + 64)
          : window.end();
  Check(found != window.end(), "the range's stream starts near LBA 0");
  if (found != window.end()) {
    const int64_t shift = (found - window.begin()) - 2352;  // stream byte k is disc byte k + shift
    std::vector<uint8_t> expected(audio.size());
    disc.ReadBytes(shift, expected.data(), expected.size());
    const auto mismatch = std::mismatch(audio.begin(), audio.end(), expected.begin());
    std::printf("the range's stream is the disc's bytes shifted by %lld: %s\n",
                static_cast<long long>(shift), mismatch.first == audio.end() ? "exact" : "DIFFERS");
    Check(mismatch.first == audio.end(), "the whole disc is one stream");
  }
  Check(table->Release(second) >= 1, "Release of the second interface");
}

int RunAspi(CreateInstanceFn create, bool expectRegistry, bool overAspi) {
  const bool registered = overAspi && RegisterDrive();
  if (overAspi)
    std::printf("configuration-manager entry under HKEY_DYN_DATA: %s\n",
                registered ? "created" : "refused");
  if (expectRegistry) Check(registered, "HKEY_DYN_DATA entry created");

  ICdAudioReader* reader = create();
  Check(reader != nullptr, "CreateInstance");
  if (reader == nullptr) return 1;
  const int32_t status = reader->Initialize(0x5EED, 'd');
  std::printf("Initialize: 0x%08lX\n", static_cast<unsigned long>(status));
  Check(status == S_OK, "Initialize");
  if (status != S_OK) {
    reader->Release();
    return 1;
  }
  // The registry placed the drive: only the adapter was searched, with no adapter inquiry.
  HMODULE aspi = GetModuleHandleA("Wnaspi32.dll");
  Check((aspi != nullptr) == overAspi,
        overAspi ? "the test ASPI manager is loaded" : "no ASPI manager is loaded");
  long counters[5] = {};
  if (aspi != nullptr) {
    auto counted = reinterpret_cast<CountersFn>(
        reinterpret_cast<void*>(GetProcAddress(aspi, "CdarTestAspiCounters")));
    if (counted != nullptr) counted(counters);
  }
  if (overAspi)
    std::printf(
        "ASPI requests: %ld adapter inquiries, %ld device-type queries, %ld disk-info "
        "queries, %ld SCSI commands, %ld completed later\n",
        counters[0], counters[1], counters[2], counters[3], counters[4]);
  if (registered) Check(counters[0] == 0, "no bus scan once the registry placed the drive");

  const auto disc = cdareader::wine::TestDisc();
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  Check(reader->GetTrackList(&count, &table) == S_OK, "GetTrackList");
  Check(count == disc->tracks().size(), "track count");
  Check(reader->SetReadSize(27, 2) == S_OK, "SetReadSize");
  std::vector<uint8_t> buffer(23 * 2352 + 700);
  for (uint32_t t = 1; t <= count && table != nullptr; ++t) {
    Check(reader->SeekTrack(t, 0) == S_OK, "SeekTrack");
    std::vector<uint8_t> audio;
    for (;;) {
      uint32_t got = 0;
      const int32_t read =
          reader->ReadAudio(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      if (read != S_OK) {
        Check(false, "ReadAudio");
        break;
      }
      if (got == 0) break;
      audio.insert(audio.end(), buffer.begin(), buffer.begin() + got);
    }
    const size_t expectedBytes = size_t{table[t].lengthSectors} * 2352;
    Check(audio.size() == expectedBytes, "track length");
    // One continuous stream from the offset of the first read, up to a zero tail in the
    // last sector: find the offset from the first bytes.
    std::vector<uint8_t> window(4 * 2352);
    const int64_t start = int64_t{disc->tracks()[t - 1].start} * 2352;
    disc->ReadBytes(start - 2 * 2352, window.data(), window.size());
    const auto found = std::search(window.begin(), window.end(), audio.begin(), audio.begin() + 64);
    Check(found != window.end(), "stream start found near the track start");
    if (found == window.end() || audio.size() != expectedBytes) continue;
    const int64_t offset = (start - 2 * 2352) + (found - window.begin());
    std::vector<uint8_t> expected(audio.size());
    disc->ReadBytes(offset, expected.data(), expected.size());
    const auto mismatch = std::mismatch(audio.begin(), audio.end(), expected.begin());
    const bool tail = static_cast<size_t>(audio.end() - mismatch.first) <= 2352 &&
                      std::all_of(mismatch.first, audio.end(), [](uint8_t b) { return b == 0; });
    std::printf(
        "track %u: %zu bytes, stream offset %lld bytes, %s\n", t, audio.size(),
        static_cast<long long>(start - offset),
        mismatch.first == audio.end() ? "exact" : (tail ? "exact up to a zero tail" : "DIFFERS"));
    Check(tail, "track audio is one continuous stream");
  }
  CheckSecondInterface(reader, *disc);
  Check(reader->Release() == 0, "Release");
  return failures == 0 ? 0 : 1;
}

int RunNt(CreateInstanceFn create) {
  ICdAudioReader* reader = create();
  Check(reader != nullptr, "CreateInstance");
  if (reader == nullptr) return 1;
  const int32_t status = reader->Initialize(1, 'D');
  std::printf("Initialize on a drive without SCSI commands: 0x%08lX\n",
              static_cast<unsigned long>(status));
  Check(status != S_OK, "Initialize fails");
  uint8_t buffer[2352];
  uint32_t got = 0;
  Check(reader->ReadAudio(buffer, sizeof buffer, &got) == E_FAIL, "no read without a disc");
  Check(reader->Release() == 0, "Release");
  return failures == 0 ? 0 : 1;
}

int RunNoAspi(CreateInstanceFn create) {
  HMODULE manager = LoadLibraryA("Wnaspi32.dll");
  std::printf("an ASPI manager loads in this process: %s\n", manager != nullptr ? "yes" : "no");
  Check(manager != nullptr, "Wine's ASPI manager loads in the process");
  if (manager != nullptr) FreeLibrary(manager);
  ICdAudioReader* reader = create();
  Check(reader != nullptr, "CreateInstance");
  if (reader == nullptr) return 1;
  const int32_t status = reader->Initialize(1, 'D');
  std::printf("Initialize on the 95/98 family: 0x%08lX\n", static_cast<unsigned long>(status));
  Check(status == E_FAIL, "Initialize fails with E_FAIL");
  Check(GetModuleHandleA("Wnaspi32.dll") == nullptr, "the library loaded no ASPI manager");
  uint16_t count = 0;
  TrackInfo* table = nullptr;
  Check(reader->GetTrackList(&count, &table) == E_FAIL, "no track list");
  Check(reader->Release() == 0, "Release");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "aspi";
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  std::printf("system: platform %lu, version %lu.%lu, \"%s\"; D: drive type %u\n",
              version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion,
              version.szCSDVersion, GetDriveTypeA("D:\\"));
  Check(GetDriveTypeA("D:\\") == DRIVE_CDROM, "D: is a CD drive");
  HMODULE library = LoadLibraryA("cdareader.dll");
  if (library == nullptr) {
    std::fprintf(stderr, "cdareader.dll did not load\n");
    return 1;
  }
  auto create = reinterpret_cast<CreateInstanceFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "CreateInstance")));
  if (create == nullptr) {
    std::fprintf(stderr, "no CreateInstance export\n");
    return 1;
  }
  const int result = mode == "nt"        ? RunNt(create)
                     : mode == "no-aspi" ? RunNoAspi(create)
                                         : RunAspi(create, mode == "aspi", mode != "pass-through");
  FreeLibrary(library);
  std::printf("%s\n", result == 0 ? "all checks passed" : "FAILED");
  return result;
}
