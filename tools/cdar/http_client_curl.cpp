// HttpGet through libcurl.
#include <curl/curl.h>

#include <mutex>

#include "arguments.h"
#include "http_client.h"

namespace cdar {
namespace {

// What Collect needs to know, passed through libcurl as a plain pointer; body points into the
// reply being built.
struct Sink {
  std::vector<uint8_t>* body;
  size_t maxBytes;
  bool tooLarge = false;
};

// Called by libcurl for each piece of the body as it arrives. Returning fewer bytes than were
// offered makes libcurl abort.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // Reaching the bound exactly is allowed: with 900 of 1,000 bytes held, a piece of 100 is kept
  // and one of 101 refused whole.
  if (sink.body->size() + bytes > sink.maxBytes) {
    sink.tooLarge = true;
    return 0;  // libcurl stops the transfer with CURLE_WRITE_ERROR
  }
  sink.body->insert(sink.body->end(), data, data + bytes);
  return bytes;
}

}  // namespace

HttpReply HttpGet(const std::string& url, std::chrono::milliseconds timeout, size_t maxBytes) {
  static std::once_flag once;
  // libcurl's global setup must run before the first handle is made, and once is enough for the
  // process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.error = "libcurl could not start a transfer";
    return reply;
  }
  Sink sink{&reply.body, maxBytes};
  char errorText[CURL_ERROR_SIZE] = "";
  const std::string agent = VersionText();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Signals would interrupt cdar's own handlers; name lookups then run in a thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  // Lets libcurl refuse early when the server announces a length; without one, the check in
  // Collect enforces the bound.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Has to be read before the cleanup frees the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Tested before the general failure, because a stop by Collect also arrives as an error code.
  // Partial bodies are dropped.
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    reply.outcome = HttpReply::Outcome::TooLarge;
    reply.body.clear();
    return reply;
  }
  if (code != CURLE_OK) {
    reply.outcome = HttpReply::Outcome::Failed;
    reply.body.clear();
    // The buffer holds the more specific text, but libcurl may leave it empty.
    reply.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    return reply;
  }
  reply.status = status;
  reply.outcome = status == 200 ? HttpReply::Outcome::Body : HttpReply::Outcome::Status;
  if (status != 200) reply.body.clear();
  return reply;
}

std::string HttpClientName() {
  // Asks the library loaded at run time, which may differ from the headers' LIBCURL_VERSION.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return std::string("libcurl ") + (info != nullptr ? info->version : LIBCURL_VERSION);
}

}  // namespace cdar
