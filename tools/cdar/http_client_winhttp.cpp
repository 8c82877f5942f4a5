// HttpGet through the system's WinHTTP (cdar.exe): no library beyond Windows' own.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>

#include "arguments.h"
#include "http_client.h"

namespace cdar {
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, asks for the length, and the
// second fills a string of that size. Empty text returns early, because MultiByteToWideChar treats
// a length of 0 as an error; a failed conversion also gives an empty string.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// WinHTTP's words for its errors; Windows keeps them in winhttp.dll, Wine often has none.
std::string WinHttpErrorText(DWORD error) {
  const char* known = nullptr;
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      known = "the operation timed out";
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      known = "the server name could not be resolved";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      known = "could not connect to the server";
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      known = "the connection was reset or ended";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      known = "the server's answer could not be read";
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
      known = "the server's certificate is not valid";
      break;
    case ERROR_WINHTTP_REDIRECT_FAILED:
      known = "a redirect could not be followed";
      break;
    default:
      break;
  }
  std::string text;
  if (known != nullptr) {
    text = known;
  } else {
    char buffer[256] = "";
    // The module's own message table is searched first, then the system's. Inserts are ignored
    // because no arguments are passed for them. A failure returns 0, which leaves text empty for
    // the fallback below.
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleA("winhttp.dll"), error, 0, buffer, sizeof buffer, nullptr);
    text.assign(buffer, n);
    // System messages end in a full stop and a line break; both go, so that the error number can
    // follow on the same line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
      text.pop_back();
    if (text.empty()) text = "WinHTTP failed";
  }
  return text + " (WinHTTP error " + std::to_string(error) + ")";
}

// Closes a WinHTTP handle at the end of its scope.
struct Handle {
  // Each handle belongs to one Handle: a copy would close it twice. Locals are destroyed in
  // reverse order, so in HttpGet the request closes before its connection, and the connection
  // before the session.
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

}  // namespace

HttpReply HttpGet(const std::string& url, std::chrono::milliseconds timeout, size_t maxBytes) {
  HttpReply reply;
  // Ends the fetch with a Windows error. The body is cleared, so that a transfer broken halfway
  // hands on no partial data. Callers pass GetLastError() as the argument, so it is read before
  // any Handle destructor can change it.
  auto failed = [&reply](DWORD error) {
    reply.outcome = HttpReply::Outcome::Failed;
    reply.body.clear();
    reply.error = WinHttpErrorText(error);
    return reply;
  };
  const std::wstring wideUrl = Wide(url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl to point into the URL instead of
  // copying the part. The parts therefore have no terminator of their own, and wideUrl must
  // outlive them.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) return failed(GetLastError());
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    reply.error = "only http and https URLs are fetched";
    return reply;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  // Taken before the session opens, so that name lookup and connection use up the same time as the
  // body.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  const int wait = static_cast<int>(timeout.count());
  Handle session{WinHttpOpen(Wide(VersionText()).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.h == nullptr) return failed(GetLastError());
  // Name lookup, connection, sending and each wait for data; the deadline bounds the whole.
  WinHttpSetTimeouts(session.h, wait, wait, wait, wait);
  Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
  if (connection.h == nullptr) return failed(GetLastError());
  // The port alone does not turn on TLS; the secure flag does, so it follows the scheme.
  Handle request{WinHttpOpenRequest(
      connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
  if (request.h == nullptr) return failed(GetLastError());
  // The response can be received only after the request is sent; the || stops at the first
  // failure, so GetLastError belongs to that call.
  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr))
    return failed(GetLastError());
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failed(GetLastError());
  reply.status = static_cast<long>(status);
  // Only 200 leads to the body. Any other status, 404 or 204 alike, is reported by its number with
  // the body unread.
  if (status != 200) {
    reply.outcome = HttpReply::Outcome::Status;
    return reply;
  }
  uint8_t buffer[16384];
  for (;;) {
    // Checked before each read, so a server that sends a little at a time, each piece within the
    // wait, still ends in a timeout.
    if (GetTickCount64() > deadline) return failed(ERROR_WINHTTP_TIMEOUT);
    DWORD got = 0;
    if (!WinHttpReadData(request.h, buffer, sizeof buffer, &got)) return failed(GetLastError());
    // A successful read of 0 bytes marks the end of the body.
    if (got == 0) break;
    // Tested before the bytes are added, so body never grows past maxBytes; a body of exactly
    // maxBytes passes. With a limit of 20000, 16384 bytes fit and 4000 more would make 20384: too
    // large.
    if (reply.body.size() + got > maxBytes) {
      reply.outcome = HttpReply::Outcome::TooLarge;
      reply.body.clear();
      return reply;
    }
    reply.body.insert(reply.body.end(), buffer, buffer + got);
  }
  reply.outcome = HttpReply::Outcome::Body;
  return reply;
}

std::string HttpClientName() { return "WinHTTP"; }

}  // namespace cdar
