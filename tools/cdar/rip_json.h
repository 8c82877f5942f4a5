// rip.json, the rip log's twin for programs: the same facts as rip.log (rip_log.h) as one JSON
// object, UTF-8. Members: generator, date, settings, drive, toc, discIds, cdText, accurateRip,
// tracks (one object each), summary, accuracySummary and logSha256, the SHA-256 that ends
// rip.log. Checksums are 8 upper-case hexadecimal digits as the log writes them; addresses
// are LBAs; a fact that does not apply is null.
#pragma once

#include <string>

#include "rip_log.h"

namespace cdar {

// logSha256: the digest on rip.log's last line.
std::string RipJsonText(const RipLog& log, const std::string& logSha256);

}  // namespace cdar
