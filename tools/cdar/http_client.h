// One HTTP GET, as cdar fetches the AccurateRip database's response for a disc: libcurl on
// Linux (http_client_curl.cpp), the system's WinHTTP in cdar.exe (http_client_winhttp.cpp),
// and a build without either says so (http_client_none.cpp). The build picks one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cdar {

struct HttpReply {
  enum class Outcome {
    Body,       // the server answered 200: body holds the whole of it
    Status,     // the server answered with another status (status)
    TooLarge,   // the body would exceed the bound: nothing kept
    Failed,     // no answer: the name not resolved, no connection, the timeout, ...
    NotInBuild  // this build has no HTTP client
  };
  Outcome outcome = Outcome::Failed;
  long status = 0;
  std::vector<uint8_t> body;
  std::string error;  // Failed, NotInBuild: the cause in words
};

// Fetches url (http:// or https:// only; redirects followed, at most 5, to http or https),
// waiting at most timeout for the connection and at most timeout in all for the answer, and
// keeping at most maxBytes of body.
HttpReply HttpGet(const std::string& url, std::chrono::milliseconds timeout, size_t maxBytes);

// The client of this build, like "libcurl 7.88.1" or "WinHTTP"; empty when there is none.
std::string HttpClientName();

}  // namespace cdar
