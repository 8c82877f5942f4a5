// Where a rip gets the AccurateRip database's response for its disc: nowhere (--accuraterip
// off), a file or a folder of the user's (responses other rippers kept), or the database
// itself at a URL, fetched over HTTP and kept in a cache folder. Whatever the source, the
// bytes are parsed and checked against the disc's IDs before anything uses them; what went
// wrong is one line, and the rip goes on without the comparison.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "accuraterip_response.h"
#include "disc_id.h"

namespace cdar {

// The database's root: the disc's file lies below it at AccurateRipPath.
inline constexpr char kAccurateRipDatabase[] = "http://www.accuraterip.com/accuraterip/";
// A disc's response is a few KB an entry; more than this is no response of the database.
constexpr size_t kMostAccurateRipBytes = 1 << 20;
constexpr std::chrono::seconds kDefaultAccurateRipTimeout{10};
// A cached response is used without asking the database for this long after it was fetched;
// an older one only when the database cannot be reached.
constexpr std::chrono::hours kAccurateRipCacheFresh{24 * 7};

struct AccurateRipSettings {
  std::string source = kAccurateRipDatabase;  // "off", an http(s) URL, a file or a folder
  std::string cacheDir;                       // for a URL's responses; empty: no cache
  std::chrono::milliseconds timeout = kDefaultAccurateRipTimeout;
};

enum class AccurateRipOutcome {
  Off,            // --accuraterip off: nothing asked
  Found,          // response holds the disc's entries
  NotInDatabase,  // the database answered 404, or the folder has no file of the disc
  Offline,        // the database could not be reached
  BadResponse     // the bytes are no response for this disc, or could not be read
};

struct AccurateRipLookup {
  AccurateRipOutcome outcome = AccurateRipOutcome::Off;
  AccurateRipResponse response;
  // One line of what happened: Found: where the entries came from ("3 entries from URL");
  // else why there are none ("not in the database: ...", "offline: <cause>", "bad response:
  // <cause>").
  std::string note;
  // One line when the cache could not be read or written (the lookup's outcome stands).
  std::string cacheNote;
};

// The checks of an --accuraterip value that need no file or network: "off", a URL of http or
// https (other schemes refused), or a path. A URL gets a final '/'. False with a message.
bool NormalizeAccurateRipSource(std::string& source, std::string& error);

// The response of the disc id from settings.source. A URL: the cached file when it is fresh,
// else the database (a 404 is not cached: a disc may be added any day), falling back to an
// older cached file when the database cannot be reached or gives a bad response. A folder:
// DIR/dBAR-....bin, else DIR/a/b/c/dBAR-....bin as the database lays it out. A file: that file.
AccurateRipLookup LookUpAccurateRip(const AccurateRipSettings& settings,
                                    const AccurateRipDiscId& id);

// The cache folder of fetched responses: $CDAR_ACCURATERIP_CACHE when set (off: no cache); on Linux
// $XDG_CACHE_HOME/cdareader/accuraterip, else ~/.cache/cdareader/accuraterip; on Windows
// %LOCALAPPDATA%\cdareader\accuraterip. Empty when none of those is known.
std::string DefaultAccurateRipCacheDir();

// Bytes read as a response for the disc id: checked and parsed, or BadResponse with the cause;
// origin names where they came from in the note.
AccurateRipLookup AccurateRipFromBytes(const std::vector<uint8_t>& bytes,
                                       const AccurateRipDiscId& id, const std::string& origin);

}  // namespace cdar
