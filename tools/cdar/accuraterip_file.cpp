/*
 * Turns a path, either a response file or a folder of them, into a parsed response for one disc. A
 * folder is first resolved to a file, that file is checked for kind and size, and its bytes then
 * go to ParseAccurateRipResponse, which holds them against the disc's ID. Each failure returns
 * false with one message that names the path.
 */
#include "accuraterip_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "system.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

// A response holds 13 + 9 * tracks bytes an entry; no disc has nearly this much.
constexpr uintmax_t kMostResponseBytes = 4u << 20;

}  // namespace

bool LoadAccurateRipResponse(const std::string& where, const AccurateRipDiscId& id,
                             AccurateRipResponse& response, std::string& error) {
  std::error_code ec;
  fs::path file = where;
  if (fs::is_directory(file, ec)) {
    const fs::path nested = file / AccurateRipPath(id);
    const fs::path flat = file / AccurateRipFileName(id);
    // The database's layout wins over the bare name when a folder holds both.
    if (fs::exists(nested, ec))
      file = nested;
    else if (fs::exists(flat, ec))
      file = flat;
    else {
      error = "no AccurateRip response for disc " + id.Text() + " in " + where + " (neither " +
              nested.string() + " nor " + flat.string() + ")";
      return false;
    }
  }
  if (!fs::is_regular_file(file, ec)) {
    error = "cannot read the AccurateRip response " + file.string() + ": " +
            (fs::exists(file, ec) ? "not a regular file" : "no such file");
    return false;
  }
  if (fs::file_size(file, ec) > kMostResponseBytes) {
    error = file.string() + " is too large to be an AccurateRip response";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    error = "cannot read " + file.string() + ": " + ErrorText(errno);
    return false;
  }
  // The parser's message knows nothing of files, so the path goes in front.
  if (!ParseAccurateRipResponse(bytes.data(), bytes.size(), id, response, error)) {
    error = file.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace cdar
