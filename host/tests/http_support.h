#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::test {

// One request as a loopback server received it.
struct ReceivedRequest {
  std::string method;
  std::string target;  // as on the request line: a path, or an absolute URL when sent to a proxy
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Values of every header with this name, compared without regard to case, in arrival order.
  std::vector<std::string> all(const std::string& name) const;
  std::string header(const std::string& name) const;  // the first value, or ""
};

// The raw bytes to send back, or nothing to hold the connection open without answering.
using Responder = std::function<std::optional<std::string>(const ReceivedRequest&)>;

// Writes a reply piece by piece: `send` gives false once the peer has gone.
using Streamer = std::function<void(const ReceivedRequest&,
                                    const std::function<bool(const std::string&)>& send)>;

// A plain HTTP/1.1 server on 127.0.0.1 with a thread per connection; each connection carries
// one request and is closed after the answer.
class LoopbackServer {
 public:
  explicit LoopbackServer(Responder responder);
  explicit LoopbackServer(Streamer streamer);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::vector<ReceivedRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  void listen();

  Responder responder_;
  Streamer streamer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::set<int> open_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// "HTTP/1.1 {status} X", a Content-Length and the body; `extra` holds more header lines, each
// ending in "\r\n".
std::string http_response(int status, const std::string& body, const std::string& extra = "");

// A TCP port on 127.0.0.1 that nothing listens on (bound once, then released).
int unused_port();

// `openssl s_server` on 127.0.0.1 with a freshly generated self-signed certificate for
// 127.0.0.1, answering every request with a status page.
class TlsServer {
 public:
  explicit TlsServer(const std::string& work_dir);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::string& certificate() const { return certificate_; }

 private:
  int port_ = 0;
  int child_ = -1;
  std::string certificate_;
};

// Sets or clears environment variables for one scope and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quarn::test
