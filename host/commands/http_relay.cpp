/*
 * Sends HTTP requests through libcurl on one network thread and hands each result to a callback.
 * `submit` queues a Transfer under the mutex and wakes the thread; `run` moves it to `waiting`,
 * and `start` checks it, sets it up and makes it active when a slot is free. `on_header` and
 * `on_body` collect the reply during `curl_multi_perform`, then `collect_finished` turns it into
 * an outcome. Callbacks run on the network thread, except for requests still in `incoming` at
 * destruction, which are answered on the destroying thread.
 */
#include "commands/http_relay.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "commands/utf8.h"

namespace quarn {

namespace {

constexpr const char* kUserAgent = "quarn-code-viewer/0.1";
constexpr long kMaxRedirects = 10;
// libcurl has no "never" for connecting; a year is as good.
constexpr long kConnectTimeoutSeconds = 365L * 24 * 3600;

// RFC 9110 token characters, used for methods and header names alike.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view text) {
  // A CR or LF in a value would begin a new header line, so control characters are refused, tab
  // excepted. Bytes from 0x80 up pass.
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

// Headers that define how the message is framed or routed; libcurl writes them itself.
constexpr std::string_view kFramingHeaders[] = {
    "Content-Length", "Transfer-Encoding", "Host", "Connection", "Upgrade", "Expect", "TE",
    "Trailer"};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Owns a header list for as long as libcurl may read it: CURLOPT_HTTPHEADER keeps the pointer and
// copies nothing. The text of each line is copied when it is added.
struct Slist {
  curl_slist* list = nullptr;
  ~Slist() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct ParsedUrl {
  bool parsed = false;
  std::string scheme;
  std::string normalized;
};

// Parses an absolute URL of any scheme and gives its normalised form (lower-case scheme and
// host, "/" as the path of a bare host).
ParsedUrl parse_url(const std::string& url) {
  ParsedUrl result;
  CURLU* handle = curl_url();
  if (handle == nullptr) return result;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      std::string host = part;
      curl_free(part);
      std::transform(host.begin(), host.end(), host.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      curl_url_set(handle, CURLUPART_HOST, host.c_str(), 0);
    }
    if (curl_url_get(handle, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
      result.scheme = part;
      curl_free(part);
    }
    if (curl_url_get(handle, CURLUPART_URL, &part, 0) == CURLUE_OK) {
      result.normalized = part;
      curl_free(part);
      // Counts as parsed only when both the scheme and the whole URL could be read back.
      result.parsed = !result.scheme.empty();
    }
  }
  curl_url_cleanup(handle);
  return result;
}

// One exchange in flight: everything libcurl points into lives here until it ends.
struct Transfer {
  HttpRequest request;
  std::function<void(HttpOutcome)> done;
  // The normalised form of `request.url`, set by `prepare`. A request answered before it was
  // prepared is named by `request.url` instead.
  std::string url;
  std::string method;
  Slist headers;
  std::string response;
  ResponseHeaders response_headers;
  bool headers_complete = false;  // the latest response's header block has fully arrived
  std::size_t header_bytes = 0;   // of the latest response's header block
  std::size_t max_body = 0;
  long timeout_ms = 0;
  bool body_too_large = false;
  bool headers_too_large = false;
  CURL* easy = nullptr;

  // A destructor's body runs before the members are destroyed, so the handle is gone before the
  // header list it points to is freed.
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

// libcurl hands over the body after decoding any content encoding, so the cap holds for a
// compressed bomb too; returning less than given ends the exchange at once.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The response never grows past `max_body`, so the subtraction cannot wrap, and comparing with
  // the room left avoids adding two sizes. With a cap of 100 and 90 bytes held, 10 more are taken
  // and 11 end the exchange.
  if (n > transfer->max_body - transfer->response.size()) {
    transfer->body_too_large = true;
    return 0;
  }
  transfer->response.append(data, n);
  return n;
}

// A declared length beyond the cap ends the exchange before any of the body is taken.
bool declares_too_long_a_body(std::string_view line, std::size_t max_body) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size() || !equals_ignoring_case(line.substr(0, kName.size()), kName)) {
    return false;
  }
  std::size_t value = 0;
  bool digits = false;
  for (char c : line.substr(kName.size())) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // A value that is not a plain number decides nothing here; `on_body` still holds the body to
    // the cap.
    if (c < '0' || c > '9') return false;
    digits = true;
    // Stops before the multiplication could overflow. With a cap of 100 the bound is 10: once
    // `value` is 11, another digit makes at least 110, which is too long. A `value` of 10 may
    // still become 100, so the last test decides.
    if (value > (max_body + 9) / 10) return true;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return digits && value > max_body;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // A status line opens a new header block. Redirects and interim replies arrive through this same
  // callback, so the size limit and the completion flag start afresh for each response.
  if (line.rfind("HTTP/", 0) == 0) {
    transfer->headers_complete = false;
    transfer->header_bytes = 0;
  }
  transfer->header_bytes += line.size();
  if (transfer->header_bytes > HttpRelay::kMaxHeaderBytes) {
    // The flag keeps the reason, since libcurl itself will report no more than a write error for
    // the 0 returned here.
    transfer->headers_too_large = true;
    return 0;
  }
  if (declares_too_long_a_body(line, transfer->max_body)) {
    transfer->body_too_large = true;
    return 0;
  }
  if (line == "\r\n" || line == "\n") transfer->headers_complete = true;
  transfer->response_headers.add_line(line);
  return size * count;
}

// Called without the mutex held, so a callback may call `submit` on the same relay without
// deadlock.
void answer(Transfer& transfer, HttpOutcome outcome) {
  try {
    transfer.done(std::move(outcome));
  } catch (...) {
    // The callback's failure must not end the network thread.
  }
}

HttpOutcome failure(std::string message) { return HttpOutcome{std::nullopt, std::move(message)}; }

// A browser's text decoding drops a UTF-8 byte-order mark at the start; so does the relay, so
// that a JSON reply parses the same in both settings.
std::string without_byte_order_mark(std::string body) {
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  return body;
}

}  // namespace

struct HttpRelay::Impl {
  Options options;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;  // guarded by mutex
  bool stopping = false;                           // guarded by mutex
  CURLM* multi = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // network thread only
  std::deque<std::unique_ptr<Transfer>> waiting;                // network thread only
  std::thread thread;

  explicit Impl(Options chosen) : options(std::move(chosen)) {
    options.max_reply_bytes = std::min(options.max_reply_bytes, kMaxReplyCeiling);
    // With a cap of 0 no request would ever leave `waiting`.
    options.max_running = std::max<std::size_t>(options.max_running, 1);
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    // Started last, because `run` uses `options` and `multi` straight away.
    thread = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    // Cuts short a poll that could otherwise last up to a second; `stopping` is set first so that
    // the woken thread sees it.
    curl_multi_wakeup(multi);
    // The thread must have ended before `multi` is cleaned up, and afterwards `incoming` can be
    // read without the lock.
    thread.join();
    curl_multi_cleanup(multi);
    for (auto& transfer : incoming) {  // submitted while the relay was shutting down
      answer(*transfer, failure("error sending request for url (" + transfer->request.url + ")"));
    }
  }

  void run() {
    while (true) {
      std::deque<std::unique_ptr<Transfer>> arrived;
      bool stop;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping takes the whole queue in one short step, so submitters do not wait while
        // requests are prepared or callbacks run.
        arrived.swap(incoming);
        stop = stopping;
      }
      for (auto& transfer : arrived) waiting.push_back(std::move(transfer));
      // Tested after the new arrivals have joined `waiting`, so that they too are answered below.
      if (stop) break;
      start_waiting();
      int running = 0;
      curl_multi_perform(multi, &running);
      collect_finished();
      // Finished exchanges have freed slots that waiting requests can take, so the loop starts
      // them now instead of sleeping first.
      if (!waiting.empty() && active.size() < options.max_running) continue;
      // Returns on socket activity, a libcurl timer or a wake-up, and after 1000 ms at the latest.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, transfer] : active) {
      // An easy handle has to leave the multi handle before it is cleaned up, which happens when
      // `active` is cleared.
      curl_multi_remove_handle(multi, easy);
      answer(*transfer, failure("error sending request for url (" + transfer->url + ")"));
    }
    active.clear();
    for (auto& transfer : waiting) {
      answer(*transfer, failure("error sending request for url (" + transfer->request.url + ")"));
    }
    waiting.clear();
  }

  // Starts waiting exchanges, oldest first, while fewer than the cap are running.
  void start_waiting() {
    while (!waiting.empty() && active.size() < options.max_running) {
      std::unique_ptr<Transfer> transfer = std::move(waiting.front());
      waiting.pop_front();
      start(std::move(transfer));
    }
  }

  void start(std::unique_ptr<Transfer> transfer) {
    std::optional<std::string> refusal = prepare(*transfer);
    if (refusal) {
      // A refused request is answered at once and takes up no running slot.
      answer(*transfer, failure(*refusal));
      return;
    }
    curl_multi_add_handle(multi, transfer->easy);
    CURL* easy = transfer->easy;
    // The handle is the key by which `collect_finished` finds the exchange again. Moving the
    // pointer leaves the Transfer at its address, which libcurl already holds for the callbacks.
    active.emplace(easy, std::move(transfer));
  }

  // Checks the request in the order the messages are defined and sets up its handle; answers
  // the refusal text when the request cannot be sent.
  std::optional<std::string> prepare(Transfer& transfer) {
    const HttpRequest& request = transfer.request;
    transfer.method = upper(request.method);
    if (!is_token(transfer.method)) return "bad method " + request.method;

    ParsedUrl url = parse_url(request.url);
    if (!url.parsed) return "builder error";
    for (const auto& [name, value] : request.headers) {
      if (!is_token(name) || !is_header_value(value)) return "builder error";
    }
    // A second pass, so that a malformed name or value anywhere in the list is reported ahead of a
    // forbidden header, whatever their order.
    for (const auto& [name, value] : request.headers) {
      for (std::string_view framing : kFramingHeaders) {
        if (equals_ignoring_case(name, framing)) return "header " + name + " cannot be set";
      }
    }
    transfer.url = url.normalized;
    if (url.scheme != "http" && url.scheme != "https") {
      return "builder error for url (" + url.normalized + ")";
    }

    // The list must be complete before `set_options` hands its head to libcurl, as the head is
    // null until the first line is added.
    set_headers(transfer);
    transfer.easy = curl_easy_init();
    if (transfer.easy == nullptr) return "error sending request for url (" + transfer.url + ")";
    set_options(transfer, url.scheme);
    return std::nullopt;
  }

  static void set_headers(Transfer& transfer) {
    bool has_content_type = false, has_user_agent = false, has_accept = false;
    for (const auto& [name, value] : transfer.request.headers) {
      has_content_type |= name == "Content-Type" || name == "content-type";
      has_user_agent |= equals_ignoring_case(name, "User-Agent");
      has_accept |= equals_ignoring_case(name, "Accept");
    }
    if (!has_content_type) transfer.headers.add("Content-Type: application/json");
    for (const auto& [name, value] : transfer.request.headers) {
      // "Name;" is libcurl's spelling of a header sent with an empty value.
      transfer.headers.add(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!has_user_agent) transfer.headers.add(std::string("User-Agent: ") + kUserAgent);
    if (!has_accept) transfer.headers.add("Accept: */*");
    // libcurl would otherwise ask larger uploads to wait for "100 Continue".
    transfer.headers.add("Expect:");
  }

  void set_options(Transfer& transfer, const std::string& scheme) {
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.list);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Together with the next option, gives each exchange new connections that are closed
    // afterwards, so none is shared between requests.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect to another scheme fails as an unsupported protocol, which `outcome_of` reports as
    // a redirect error.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    transfer.max_body = options.max_reply_bytes;
    transfer.timeout_ms = options.timeout_ms;
    // A request can shorten the relay's limit but not extend it. With a relay limit of 60000, a
    // request for 5000 gets 5000 and one for 90000 gets 60000. The floor of 1 matters because
    // libcurl takes 0 to mean no limit.
    if (transfer.request.timeout_ms && *transfer.request.timeout_ms < transfer.timeout_ms) {
      transfer.timeout_ms = std::max(1L, *transfer.request.timeout_ms);
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, transfer.timeout_ms);
    // "" offers every content coding this libcurl can decode (gzip, deflate, br, ...). The body cap
    // counts decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (!options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
    set_proxy(easy, scheme);
    set_method_and_body(transfer);
  }

  // libcurl reads the proxy variables itself, except upper-case HTTP_PROXY, which it ignores
  // (a CGI program's request headers can set it); this program is no CGI program.
  static void set_proxy(CURL* easy, const std::string& scheme) {
    std::string upper_http = env("HTTP_PROXY");
    // Applies to plain http when the lower-case variable is unset or empty; other cases are left
    // to libcurl's own lookup.
    if (scheme == "http" && env("http_proxy").empty() && !upper_http.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXY, upper_http.c_str());
    }
    // The lower-case spelling wins when both are set.
    std::string no_proxy = env("no_proxy").empty() ? env("NO_PROXY") : env("no_proxy");
    if (!no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
  }

  static void set_method_and_body(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const std::optional<std::string>& body = transfer.request.body;
    // A GET with a body goes on below, where it is sent as an upload with its method word set back
    // to "GET".
    if (transfer.method == "GET" && !body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      return;
    }
    // NOBODY tells libcurl to expect no reply body; a body given with the request is not sent.
    if (transfer.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      return;
    }
    // Changes only the method word; whether a body goes out depends on the post fields set below.
    if (transfer.method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
    }
    // A POST without a body still sends an empty one, of length 0.
    if (body || transfer.method == "POST") {
      const std::string& text = body ? *body : std::string();
      // The size must be set before the copy is made; without it libcurl would measure the text as
      // a C string and stop at the first zero byte. The copy lets `text` go out of scope here.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, text.c_str());
    }
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Both fields are read before the handle is removed, because removal invalidates the
      // message.
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, easy);
      auto found = active.find(easy);
      if (found == active.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      // Erasing frees the slot, while the local pointer keeps the handle alive for `outcome_of` to
      // query.
      active.erase(found);
      answer(*transfer, outcome_of(*transfer, code));
    }
  }

  static HttpOutcome outcome_of(Transfer& transfer, CURLcode code) {
    CURL* easy = transfer.easy;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    // After redirects this is the last address tried, so messages name the place that failed.
    std::string url = effective != nullptr ? effective : transfer.url;
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    char* next_hop = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next_hop);

    // The relay's own limits are tested before libcurl's code, which for an exchange stopped by a
    // callback would say only that writing failed.
    if (transfer.body_too_large) {
      return failure("reply larger than " + std::to_string(transfer.max_body) + " bytes from " +
                     url);
    }
    if (transfer.headers_too_large) {
      return failure("reply headers larger than " + std::to_string(HttpRelay::kMaxHeaderBytes) +
                     " bytes from " + url);
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return failure("no complete reply within " + std::to_string(transfer.timeout_ms) +
                     " ms from " + url);
    }
    // Statuses such as 404 or 500 arrive here too and count as replies, not failures.
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      // libcurl reads any run of digits as the status; HTTP has three.
      if (status > 999) {
        return failure("reply status " + std::to_string(status) + " from " + url +
                       " is not a three-digit code");
      }
      return HttpOutcome{
          HttpReply{static_cast<int>(status),
                    to_valid_utf8(without_byte_order_mark(std::move(transfer.response))),
                    transfer.response_headers.fields()},
          ""};
    }
    if (code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0)) {
      return failure("error following redirect for url (" + url + ")");
    }
    // The same code means different things by timing: a connection lost after the final headers is
    // a body failure, while one lost earlier, or with another hop still due, is reported as a
    // failure to send.
    bool final_headers_in = transfer.headers_complete && next_hop == nullptr;
    bool body_failed = code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                       code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR;
    if (final_headers_in && body_failed) return failure("error decoding response body");
    return failure("error sending request for url (" + url + ")");
  }
};

std::size_t HttpRelay::default_max_reply_bytes() {
  constexpr std::size_t kDefault = 64u * 1024 * 1024;
  const std::string text = env("QUARN_HTTP_MAX_BYTES");
  // Digits only, so "64M" and "-1" both give the default of 67108864 bytes.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kDefault;
  // Decided by length alone, which keeps `stoull` from overflowing: 12 digits reach at most
  // 999999999999.
  if (text.size() > 12) return kMaxReplyCeiling;
  const std::size_t value = std::stoull(text);
  return value == 0 ? kDefault : std::min(value, kMaxReplyCeiling);
}

HttpRelay::HttpRelay() : HttpRelay(Options{}) {}
HttpRelay::HttpRelay(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here, where Impl is complete, as destroying the `unique_ptr` requires.
HttpRelay::~HttpRelay() = default;

void HttpRelay::submit(HttpRequest request, std::function<void(HttpOutcome)> done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->incoming.push_back(std::move(transfer));
  }
  // This call may be made from any thread. A wake-up sent while the network thread is not polling
  // makes its next poll return at once, so a request queued just after the swap is not left
  // waiting.
  curl_multi_wakeup(impl_->multi);
}

}  // namespace quarn
