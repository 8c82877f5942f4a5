// HttpGet in a build without an HTTP client (libcurl not found): every fetch says so.
#include "http_client.h"

namespace cdar {

HttpReply HttpGet(const std::string&, std::chrono::milliseconds, size_t) {
  HttpReply reply;
  reply.outcome = HttpReply::Outcome::NotInBuild;
  reply.error = "HTTP is not in this build (libcurl was not found)";
  return reply;
}

std::string HttpClientName() { return ""; }

}  // namespace cdar
