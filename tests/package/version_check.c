/* Reads the version resource of a cdareader.dll, as Windows shows it in a file's properties,
 * and holds it against the version macros of the header it was built with: the fixed file
 * and product versions, the FileVersion and ProductVersion strings and the original file name.
 * Usage: version_check PATH-OF-THE-DLL */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdareader/cdareader.h"

/* Loads a DLL's version resource into one heap block, looks values up inside it and compares them
   with the header's macros. Failed comparisons add to a shared count that decides the last line
   printed and the exit status, while a wrong argument count or an unreadable resource ends the run
   at once. */
static int failures = 0;

/* Reports and counts a failure but does not stop, so one run can show several mismatches. */
static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "version_check: %s\n", what);
    ++failures;
  }
}

/* The string value of the U.S. English, Unicode block; "" when missing. */
static const char* StringValue(void* info, const char* name) {
  char path[96];
  char* value = NULL;
  UINT length = 0;
  snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
  if (!VerQueryValueA(info, path, (void**)&value, &length) || value == NULL) return "";
  /* Points into the caller's info block, so it must not be used after that block is freed. */
  return value;
}

int main(int argc, char** argv) {
  DWORD handle = 0;
  DWORD size;
  void* info;
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT fixedLength = 0;
  char expected[32];
  if (argc != 2) {
    fprintf(stderr, "usage: version_check PATH-OF-THE-DLL\n");
    return 2;
  }
  size = GetFileVersionInfoSizeA(argv[1], &handle);
  if (size == 0) {
    fprintf(stderr, "version_check: %s has no version resource (error %lu)\n", argv[1],
            GetLastError());
    return 1;
  }
  info = calloc(1, size);
  if (info == NULL || !GetFileVersionInfoA(argv[1], 0, size, info)) {
    fprintf(stderr, "version_check: the version resource of %s does not read\n", argv[1]);
    return 1;
  }
  /* The root block "\\" holds the binary version numbers. If the query fails, fixed stays NULL and
     the field checks below are skipped, with the failure already counted. */
  Check(VerQueryValueA(info, "\\", (void**)&fixed, &fixedLength) && fixed != NULL &&
            fixedLength >= sizeof *fixed,
        "no fixed file information");
  if (fixed != NULL) {
    Check(fixed->dwSignature == 0xFEEF04BD, "fixed file information: signature");
    /* Each DWORD packs two 16-bit numbers, the first in the high half: 1.2.3 gives 0x00010002 and
       0x00030000. The low half of the second, the fourth number, must therefore be 0. */
    Check(fixed->dwFileVersionMS ==
                  (DWORD)(CDAREADER_VERSION_MAJOR << 16 | CDAREADER_VERSION_MINOR) &&
              fixed->dwFileVersionLS == (DWORD)(CDAREADER_VERSION_PATCH << 16),
          "the file version differs from the header's");
    /* Compared with the file version, not the macros, so a wrong file version is not reported a
       second time here. */
    Check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
              fixed->dwProductVersionLS == fixed->dwFileVersionLS,
          "the product version differs from the file version");
    Check(fixed->dwFileType == VFT_DLL, "the file type is not a DLL");
    printf("file version %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
           fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
           fixed->dwFileVersionLS & 0xFFFF);
  }
  snprintf(expected, sizeof expected, "%d.%d.%d", CDAREADER_VERSION_MAJOR, CDAREADER_VERSION_MINOR,
           CDAREADER_VERSION_PATCH);
  Check(strcmp(StringValue(info, "FileVersion"), expected) == 0,
        "the FileVersion string differs from the header's version");
  Check(strcmp(StringValue(info, "ProductVersion"), expected) == 0,
        "the ProductVersion string differs from the header's version");
  Check(strcmp(StringValue(info, "OriginalFilename"), "cdareader.dll") == 0,
        "the original file name is not cdareader.dll");
  printf("FileVersion \"%s\", FileDescription \"%s\"\n", StringValue(info, "FileVersion"),
         StringValue(info, "FileDescription"));
  /* Freed only after the last StringValue call, whose results lie in this block. */
  free(info);
  printf("version_check: %s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
