#include "http_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

namespace quarn::test {

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter because std::tolower is undefined for negative char values.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket is
// bound but not yet listening, and the caller must close it.
int bind_loopback(int port, int* bound_port) {
  // Close-on-exec keeps this socket out of the openssl programs that TlsServer starts, which could
  // otherwise hold the port open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "bind failed: " << std::strerror(errno);
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *bound_port = ntohs(address.sin_port);
  return fd;
}

bool can_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Reads one request: the header block, then as many body bytes as Content-Length announces.
std::optional<ReceivedRequest> read_request(int fd) {
  std::string data;
  char buffer[16384];
  size_t header_end;
  // Searches all the data so far, so an end marker split between two reads is still found.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<size_t>(n));
  }
  ReceivedRequest request;
  std::istringstream head(data.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::istringstream request_line(line);
  request_line >> request.method >> request.target;
  while (std::getline(head, line)) {
    // Lines before the last keep the "\r" that getline leaves; the last has none, because the text
    // was cut just before the "\r\n\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a blank value the search gives npos, and erasing that many characters leaves "".
    value.erase(0, value.find_first_not_of(" \t"));
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  std::string length_text = request.header("Content-Length");
  size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  // The 4 skips "\r\n\r\n". Body bytes that came in the same read as the headers are kept, and the
  // loop below fetches only the rest.
  request.body = data.substr(header_end + 4);
  while (request.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  return request;
}

void send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::vector<std::string> ReceivedRequest::all(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) values.push_back(value);
  }
  return values;
}

std::string ReceivedRequest::header(const std::string& name) const {
  std::vector<std::string> values = all(name);
  return values.empty() ? "" : values.front();
}

LoopbackServer::LoopbackServer(Responder responder) : responder_(std::move(responder)) { listen(); }

LoopbackServer::LoopbackServer(Streamer streamer) : streamer_(std::move(streamer)) { listen(); }

void LoopbackServer::listen() {
  listener_ = bind_loopback(0, &port_);
  ::listen(listener_, 64);
  // Started last because the thread reads listener_. Clients may connect before it runs, as the
  // kernel queues them once the socket listens.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Shutting down wakes a worker blocked on its socket but leaves the descriptor open, because
    // serve closes it.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // The acceptor is joined first: after that nothing adds to workers_, so the loop can walk it
  // without the lock.
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  ::close(listener_);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackServer::accept_loop() {
  while (true) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection can be accepted just as the destructor runs. The destructor has then already
    // gone through open_, so nothing would wake a worker started now, and joining it could hang.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_;
    open_.insert(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackServer::serve(int fd) {
  std::optional<ReceivedRequest> request = read_request(fd);
  std::optional<std::string> response;
  if (request) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before any answer is sent, so a test that has its reply also finds the request in
      // requests().
      requests_.push_back(*request);
    }
    if (streamer_) {
      streamer_(*request, [fd](const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
          ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) return false;
          sent += static_cast<size_t>(n);
        }
        return true;
      });
      // The streamer has already written everything. An empty string, unlike no value, skips the
      // wait meant for unanswered requests.
      response = "";
    } else {
      response = responder_(*request);
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (response) {
    send_all(fd, *response);
  } else if (request) {
    // The wait releases the mutex while it sleeps, so other connections carry on.
    stopped_.wait(lock, [this] { return stopping_; });  // never answer
  }
  // Removal and close happen under one lock, so the destructor cannot shut down a descriptor
  // number that has since been reused.
  open_.erase(fd);
  ::close(fd);
}

std::string http_response(int status, const std::string& body, const std::string& extra) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extra + "\r\n" + body;
}

int unused_port() {
  int port = 0;
  int fd = bind_loopback(0, &port);
  ::close(fd);
  return port;
}

TlsServer::TlsServer(const std::string& work_dir) {
  certificate_ = work_dir + "/cert.pem";
  std::string key = work_dir + "/key.pem";
  // The subjectAltName is needed because clients connect by IP address, and -nodes leaves the key
  // without a passphrase that the server would have to ask for.
  std::string generate =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + certificate_ + " >/dev/null 2>&1";
  if (std::system(generate.c_str()) != 0) ADD_FAILURE() << "openssl req failed";
  port_ = unused_port();
  std::string accept = "127.0.0.1:" + std::to_string(port_);
  child_ = ::fork();
  // The _exit is reached only if execlp fails; it ends the child without running the exit handlers
  // copied from the test process.
  if (child_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
             certificate_.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!can_connect(port_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "openssl s_server did not start";
      // child_ stays set, so the destructor still ends and reaps the process.
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TlsServer::~TlsServer() {
  // After a failed fork child_ is -1, and kill(-1) would signal every process this user may
  // signal.
  if (child_ > 0) {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  const char* previous = std::getenv(name.c_str());
  // Copied at once, since the setenv below may invalidate the pointer from getenv. No value means
  // the variable was unset, which differs from empty.
  saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  // Newest first, so repeated changes unwind. With A=1 set to 2 and then 3, the saved values are 1
  // and 2; going backwards ends at 1, going forwards would end at 2.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

}  // namespace quarn::test
