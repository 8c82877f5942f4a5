// The per-drive choice of the READ CD-DA form, and the reading of audio sectors with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/drive_access.h"

namespace cdareader {

// A row of the vendor table: INQUIRY bytes [start, start + length) equal to text, compared
// byte for byte and case-sensitively, choose kind. A row with a product refinement chooses
// productKind instead when the 13 product bytes from byte 16 equal product.
struct VendorRow {
  size_t start;
  size_t length;
  const char* text;
  ReadCommandKind kind;
  const char* product = nullptr;
  ReadCommandKind productKind = ReadCommandKind::Read10;
};

extern const VendorRow kVendorTable[];
extern const size_t kVendorTableRows;

// Chooses readKind from the capabilities page (READ CD when the drive reports CD-DA command
// support) or else from the vendor table. 1 when a form was chosen; 0 for a failed INQUIRY
// (readKind keeps its value) or a drive the table does not list (readKind is Read10).
bool SelectReadCommand(DriveAccess& drives, char letter);

// Reads count audio sectors from lba into buffer (count x 2352 bytes) with the chosen form,
// straight into the buffer through SendDirect.
bool ReadSectors(DriveAccess& drives, char letter, uint8_t* buffer, uint32_t lba,
                 uint32_t count);

}  // namespace cdareader
