/*
 * Resolves a source setting to one AccurateRipLookup: parsed entries, or an outcome with a line on
 * why there are none. LookUpAccurateRip picks the route by the form of the setting, and files,
 * folders and HTTP replies meet in AccurateRipFromBytes, so the same check against the disc
 * applies to all of them. For a URL the cache is asked first, then the network, and an older
 * cached response stands in when the network gives no usable answer. A URL must have passed
 * NormalizeAccurateRipSource beforehand, because the disc's path is appended to it directly.
 */
#include "accuraterip_source.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "http_client.h"
#include "system.h"

namespace cdar {
namespace {

namespace fs = std::filesystem;

// Any "://" makes a source a URL, whatever the scheme; NormalizeAccurateRipSource then refuses
// schemes other than http and https.
bool IsUrl(const std::string& source) { return source.find("://") != std::string::npos; }

std::string EntriesText(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// response stays empty, so code that walks the entries of a failed lookup finds none.
AccurateRipLookup Failure(AccurateRipOutcome outcome, const std::string& note) {
  AccurateRipLookup lookup;
  lookup.outcome = outcome;
  lookup.note = note;
  return lookup;
}

// A file's bytes, at most kMostAccurateRipBytes of them. False with the cause.
bool ReadFileBytes(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = "cannot read " + path.string() + ": " + ec.message();
    return false;
  }
  // Tested before the resize below, so a huge file costs no memory.
  if (size > kMostAccurateRipBytes) {
    error = path.string() + " holds " + std::to_string(size) + " bytes, more than the " +
            std::to_string(kMostAccurateRipBytes) + " a response can hold";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.resize(static_cast<size_t>(size));
  // An empty file passes here with no bytes and is refused by the parser as an empty response.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    error = "cannot read " + path.string() + ": " + ErrorText(errno);
    return false;
  }
  return true;
}

AccurateRipLookup FromFile(const fs::path& path, const AccurateRipDiscId& id) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path, bytes, error))
    return Failure(AccurateRipOutcome::BadResponse, "bad response: " + error);
  return AccurateRipFromBytes(bytes, id, path.string());
}

// A folder of responses: flat, or laid out as the database's.
AccurateRipLookup FromFolder(const fs::path& dir, const AccurateRipDiscId& id) {
  const fs::path flat = dir / AccurateRipFileName(id);
  const fs::path deep = dir / fs::path(AccurateRipPath(id));
  std::error_code ec;
  // The first file that exists decides: a flat file that does not parse gives BadResponse, and the
  // deep one is not tried.
  for (const fs::path& path : {flat, deep})
    if (fs::exists(path, ec)) return FromFile(path, id);
  return Failure(AccurateRipOutcome::NotInDatabase, "not in the database: no " +
                                                        AccurateRipFileName(id) + " in " +
                                                        dir.string() + " or below it");
}

// Writes a response that parsed into the cache, atomically: a temporary file renamed into
// place. Empty, or the one line of why not.
std::string StoreInCache(const fs::path& dir, const AccurateRipDiscId& id,
                         const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path target = dir / AccurateRipFileName(id);
  fs::path temporary;
  std::string error;
  if (ec) {
    error = "cannot make " + dir.string() + ": " + ec.message();
  } else if (CreateUniqueFile(target, temporary, error)) {
    std::FILE* file = OpenForWriting(temporary);
    bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written)
      error = "cannot write " + temporary.string() + ": " + ErrorText(writeError);
    else if (CommitFile(temporary, target, true, error))
      return "";
    // Reached when the write or CommitFile failed: the temporary file must not stay behind in the
    // cache folder.
    fs::remove(temporary, ec);
  }
  return "the AccurateRip cache is not written: " + error;
}

struct Cached {
  bool found = false;
  bool fresh = false;
  AccurateRipLookup lookup;
};

// The disc's response in the cache, when there is one that parses.
Cached FromCache(const fs::path& dir, const AccurateRipDiscId& id, std::string& cacheNote) {
  Cached cached;
  const fs::path path = dir / AccurateRipFileName(id);
  std::error_code ec;
  if (!fs::exists(path, ec)) return cached;
  cached.lookup = FromFile(path, id);
  // A cached file that is damaged or for another disc is no failure of the lookup: found stays
  // false, the caller asks the database, and a good reply is stored under the same name.
  if (cached.lookup.outcome != AccurateRipOutcome::Found) {
    cacheNote = "the cached response is not used: " + cached.lookup.note;
    return cached;
  }
  cached.found = true;
  const auto written = fs::last_write_time(path, ec);
  // Age is counted from the file's modification time; when that cannot be read the response counts
  // as old, still usable as a fallback.
  cached.fresh = !ec && fs::file_time_type::clock::now() - written < kAccurateRipCacheFresh;
  return cached;
}

AccurateRipLookup FromDatabase(const AccurateRipSettings& settings, const AccurateRipDiscId& id) {
  std::string cacheNote;
  Cached cached;
  if (!settings.cacheDir.empty()) cached = FromCache(settings.cacheDir, id, cacheNote);
  if (cached.found && cached.fresh) {
    cached.lookup.note += " (cached)";
    cached.lookup.cacheNote = cacheNote;
    return cached.lookup;
  }
  // Relies on the source ending in '/', which NormalizeAccurateRipSource adds.
  const std::string url = settings.source + AccurateRipPath(id);
  const HttpReply reply = HttpGet(url, settings.timeout, kMostAccurateRipBytes);
  AccurateRipLookup lookup;
  switch (reply.outcome) {
    case HttpReply::Outcome::Body:
      lookup = AccurateRipFromBytes(reply.body, id, url);
      // Only a reply that parsed is stored, and a failed store adds to the note without changing
      // the outcome.
      if (lookup.outcome == AccurateRipOutcome::Found && !settings.cacheDir.empty()) {
        const std::string stored = StoreInCache(settings.cacheDir, id, reply.body);
        if (!stored.empty()) cacheNote += (cacheNote.empty() ? "" : "; ") + stored;
      }
      break;
    case HttpReply::Outcome::Status:
      // A 404 is an answer about the disc, so it becomes NotInDatabase and also keeps an older
      // cached response from being used below; other statuses, such as 503, count as a bad
      // response and let it be used.
      lookup = reply.status == 404 ? Failure(AccurateRipOutcome::NotInDatabase,
                                             "not in the database (" + url + " answered 404)")
                                   : Failure(AccurateRipOutcome::BadResponse,
                                             "bad response: " + url + " answered HTTP status " +
                                                 std::to_string(reply.status));
      break;
    case HttpReply::Outcome::TooLarge:
      lookup = Failure(AccurateRipOutcome::BadResponse,
                       "bad response: " + url + " sent more than " +
                           std::to_string(kMostAccurateRipBytes) + " bytes");
      break;
    case HttpReply::Outcome::Failed:
    case HttpReply::Outcome::NotInBuild:
      lookup = Failure(AccurateRipOutcome::Offline, "offline: " + reply.error + " (" + url + ")");
      break;
  }
  // An older response beats none when the database could not give one.
  if (cached.found && lookup.outcome != AccurateRipOutcome::Found &&
      lookup.outcome != AccurateRipOutcome::NotInDatabase) {
    cached.lookup.note += " (cached; the database now: " + lookup.note + ")";
    lookup = cached.lookup;
  }
  lookup.cacheNote = cacheNote;
  return lookup;
}

}  // namespace

bool NormalizeAccurateRipSource(std::string& source, std::string& error) {
  if (source.empty()) {
    error = "--accuraterip needs off, a file, a folder or an http:// or https:// URL";
    return false;
  }
  // Whether a path exists is left to LookUpAccurateRip.
  if (source == "off" || !IsUrl(source)) return true;
  const std::string scheme = source.substr(0, source.find("://"));
  if (scheme != "http" && scheme != "https") {
    error = "--accuraterip takes http:// and https:// URLs only, not \"" + source + "\"";
    return false;
  }
  if (source.size() == scheme.size() + 3) {
    error = "--accuraterip: the URL \"" + source + "\" names no server";
    return false;
  }
  if (source.back() != '/') source += '/';
  return true;
}

AccurateRipLookup AccurateRipFromBytes(const std::vector<uint8_t>& bytes,
                                       const AccurateRipDiscId& id, const std::string& origin) {
  AccurateRipLookup lookup;
  std::string error;
  // Parsed straight into lookup; a failure returns a new lookup, which drops entries read before
  // the error.
  if (!ParseAccurateRipResponse(bytes.data(), bytes.size(), id, lookup.response, error))
    return Failure(AccurateRipOutcome::BadResponse, "bad response: " + error + " (" + origin + ")");
  lookup.outcome = AccurateRipOutcome::Found;
  lookup.note = EntriesText(lookup.response.entries.size()) + " from " + origin;
  return lookup;
}

AccurateRipLookup LookUpAccurateRip(const AccurateRipSettings& settings,
                                    const AccurateRipDiscId& id) {
  if (settings.source == "off") return Failure(AccurateRipOutcome::Off, "off");
  if (IsUrl(settings.source)) return FromDatabase(settings, id);
  std::error_code ec;
  // A path that does not exist is no directory either, so it goes to FromFile and ends as
  // BadResponse with the system's message.
  if (fs::is_directory(settings.source, ec)) return FromFolder(settings.source, id);
  return FromFile(settings.source, id);
}

std::string DefaultAccurateRipCacheDir() {
  // An unset variable and an empty one both come back empty and so count as not given.
  auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  const std::string own = variable("CDAR_ACCURATERIP_CACHE");
  // An empty path switches the cache off: FromDatabase then neither reads nor stores.
  if (own == "off") return "";
  if (!own.empty()) return own;
#if defined(_WIN32)
  const std::string local = variable("LOCALAPPDATA");
  if (!local.empty()) return (fs::path(local) / "cdareader" / "accuraterip").string();
#else
  const std::string xdg = variable("XDG_CACHE_HOME");
  // The XDG rules: a relative path is to be ignored.
  if (!xdg.empty() && xdg.front() == '/') return (fs::path(xdg) / "cdareader/accuraterip").string();
  const std::string home = variable("HOME");
  if (!home.empty()) return (fs::path(home) / ".cache/cdareader/accuraterip").string();
#endif
  return "";
}

}  // namespace cdar
