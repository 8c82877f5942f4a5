// A small HTTP server of the tests' own, on 127.0.0.1 at a free port the system picks: it
// serves the files below a folder (200 with the file, 404 for anything else), answers every
// request with one status when told to, or takes connections and never answers. Requests are
// answered one at a time on a thread of its own, until the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace cdar::testing {

class TestHttpServer {
 public:
  enum class Mode {
    Files,   // the files below the root
    Status,  // every request answered with status() and no body
    Silent   // connections are taken and never answered
  };

  explicit TestHttpServer(std::filesystem::path root, Mode mode = Mode::Files, int status = 200)
      : root_(std::move(root)), mode_(mode), status_(status) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    if (pipe(stop_) != 0) return;
    thread_ = std::thread([this] { Serve(); });
  }

  ~TestHttpServer() {
    if (thread_.joinable()) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = write(stop_[1], &byte, 1);
      thread_.join();
    }
    for (int fd : {listener_, stop_[0], stop_[1]})
      if (fd >= 0) close(fd);
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // "http://127.0.0.1:PORT/"; port 0 when the server could not start.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  uint16_t port() const { return port_; }
  // The requests answered (or, when silent, taken) so far.
  int requests() const { return requests_.load(); }
  std::string lastPath() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lastPath_;
  }

 private:
  void Serve() {
    std::vector<int> held;  // the silent mode's connections, open until the end
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) break;
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      if (mode_ == Mode::Silent) {
        held.push_back(connection);
        ++requests_;
        continue;
      }
      Answer(connection);
      close(connection);
    }
    for (int fd : held) close(fd);
  }

  void Answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    // "GET /a/b/c/name HTTP/1.1"
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      lastPath_ = path;
    }
    // Counted before the answer goes out: a client that has its answer sees its request
    // counted.
    ++requests_;
    int status = status_;
    std::string body;
    if (mode_ == Mode::Files) {
      const std::filesystem::path file = root_ / path.substr(1);
      std::ifstream in(file, std::ios::binary);
      status = path.find("..") == std::string::npos && std::filesystem::is_regular_file(file) && in
                   ? 200
                   : 404;
      if (status == 200) body.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string head = "HTTP/1.1 " + std::to_string(status) +
                             (status == 200 ? " OK" : " Other") +
                             "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string reply = head + body;
    for (size_t sent = 0; sent < reply.size();) {
      // A client that gave up (a body too large for it) must not end the test with SIGPIPE.
      const ssize_t n = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }

  std::filesystem::path root_;
  Mode mode_;
  int status_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::string lastPath_;
  std::thread thread_;
};

}  // namespace cdar::testing
