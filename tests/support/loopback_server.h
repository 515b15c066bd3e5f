#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for tests of network code: it
// serves one connection at a time on its own thread, records every request,
// and answers each with the bytes its handler gives, after an optional delay.
// Also a loopback port that nothing listens on, and one that tells whether
// anything connected to it.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace korvex::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header with this name (ignoring case), or nothing.
  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return &value;
      }
    }
    return nullptr;
  }
};

struct ScriptedResponse {
  std::string bytes;  // status line, headers, blank line and body, exactly as sent
  std::chrono::milliseconds delay{0};
};

// A complete response with a Content-Length and "Connection: close".
inline std::string http_response(int status, std::string_view reason, std::string_view body,
                                 std::string_view extra_headers = "") {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  text += extra_headers;
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

// A port on 127.0.0.1 that nothing listens on.
inline int closed_port() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  return ntohs(address.sin_port);
}

// A close-on-exec socket listening on a free port of 127.0.0.1, stored in
// `port`, with room for `backlog` waiting connections.
inline int listen_on_loopback(int backlog, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return listener;
}

// A port on 127.0.0.1 that takes connections into its queue and never
// answers them, so a test can tell whether a client tried to reach it.
class SilentListener {
 public:
  SilentListener() { listener_ = listen_on_loopback(8, port_); }
  ~SilentListener() { ::close(listener_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

  // Whether a connection is waiting: a client reached the port.
  bool contacted() const {
    pollfd waiting{listener_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

class LoopbackServer {
 public:
  using Handler = std::function<ScriptedResponse(const ReceivedRequest&)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = listen_on_loopback(16, port_);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    {
      const std::lock_guard guard(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::close(listener_);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }

  std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const {
    return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }

  std::vector<ReceivedRequest> requests() const {
    const std::lock_guard guard(mutex_);
    return requests_;
  }

 private:
  bool stopping() const {
    const std::lock_guard guard(mutex_);
    return stopping_;
  }

  void serve() {
    while (!stopping()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      handle(connection);
      ::close(connection);
    }
  }

  // Reads until the head is complete and the body's Content-Length is in;
  // false when the peer goes away first.
  bool read_request(int connection, ReceivedRequest& request) {
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    while (true) {
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          parse_head(std::string_view(data).substr(0, head_end), request);
          if (const auto* length = request.header("Content-Length")) {
            body_length = std::strtoull(length->c_str(), nullptr, 10);
          }
        }
      }
      if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) {
        request.body = data.substr(head_end + 4, body_length);
        return true;
      }
      pollfd waiting{connection, POLLIN, 0};
      if (::poll(&waiting, 1, 5000) <= 0) return false;
      char buffer[65536];
      const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(count));
    }
  }

  static void parse_head(std::string_view head, ReceivedRequest& request) {
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    while (line_end != std::string_view::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string_view line = head.substr(start, line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
  }

  void handle(int connection) {
    ReceivedRequest request;
    if (!read_request(connection, request)) return;
    {
      const std::lock_guard guard(mutex_);
      requests_.push_back(request);
    }
    const ScriptedResponse response = handler_(request);
    if (response.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, response.delay, [this] { return stopping_; })) return;
    }
    std::string_view rest = response.bytes;
    while (!rest.empty()) {
      const ssize_t count = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return;  // the client gave up
      rest.remove_prefix(static_cast<std::size_t>(count));
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read everything before the socket is closed under it.
    char buffer[4096];
    pollfd waiting{connection, POLLIN, 0};
    while (::poll(&waiting, 1, 1000) > 0 && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace korvex::testing
