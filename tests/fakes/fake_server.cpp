// The fake runs a cpp-httplib server on a background thread. httplib keeps
// request headers in a map sorted by name and swallows multipart bodies, so
// the fake reads each connection through its own stream that keeps a copy of
// every byte received; a request is recorded from those bytes (headers in
// arrival order, the body as sent) and httplib only frames the exchange.
// Routing is done here rather than by httplib, over one catch-all handler.
#include "fakes/fake_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/text.hpp"

namespace lorvane::fakes {
namespace {

// Body of the reply to a request that no route matches: JSON with a negative code.
constexpr char kNotFoundBody[] = R"({"code":-404,"message":"啥都木有"})";
// How long one readiness wait may take. After it, a read or write on the connection gives -1.
constexpr int kIoTimeoutMs = 5000;
// Idle connections check for a stop once per slice, so a stopped server drops them within about 50
// ms.
constexpr int kPollSliceMs = 50;
// Each open client connection holds a worker while it idles between requests,
// so the pool is sized for many live clients rather than for the CPU count.
constexpr size_t kWorkers = 32;

// Both a timeout and a poll error give false, so callers cannot tell them apart.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, timeout_ms) > 0;
}

std::string address_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                sizeof text);
  }
  return text;
}

// A socket stream that keeps a copy of what it reads since the last reset.
class RecordingStream final : public httplib::Stream {
 public:
  explicit RecordingStream(int fd) : fd_(fd) {}

  bool is_readable() const override { return wait_for(fd_, POLLIN, kIoTimeoutMs); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, kIoTimeoutMs); }

  // Every byte httplib parses passes through here and is appended to received_, so the exact
  // request text is kept alongside httplib's parse.
  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    const ssize_t n = ::recv(fd_, ptr, size, 0);
    if (n > 0) received_.append(ptr, static_cast<size_t>(n));
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE in
    // the test process.
    return ::send(fd_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    endpoint(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    endpoint(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

  const std::string& received() const { return received_; }
  // Called before each request on a kept-alive connection, so received_ holds only the current
  // request.
  void reset() { received_.clear(); }

  // Reads (and so records) `size` more bytes, as far as the peer sends them.
  void consume(size_t size) {
    // Stops early on a timeout, an error or a close, so a body shorter than its declared length
    // costs at most one wait of kIoTimeoutMs.
    char buffer[4096];
    while (size > 0) {
      const ssize_t n = read(buffer, std::min(size, sizeof buffer));
      if (n <= 0) return;
      size -= static_cast<size_t>(n);
    }
  }

 private:
  // Query is getpeername or getsockname. On failure ip and port are left as they were, and port is
  // set only for IPv4.
  template <class Query>
  void endpoint(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    ip = address_text(address);
    if (address.ss_family == AF_INET) {
      port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
  }

  int fd_;
  std::string received_;
};

// The bytes of the request being handled on this thread (httplib runs a
// connection's requests and their handler on one worker thread).
thread_local RecordingStream* t_current_stream = nullptr;

// httplib's server with its connection loop replaced by one over a
// RecordingStream; keep-alive works as in httplib, and an idle connection is
// dropped as soon as the server stops.
class RecordingServer final : public httplib::Server {
 private:
  // Each pass waits for the next request, clears the recording, and publishes the stream to the
  // handler through t_current_stream. `left == 1` tells httplib this is the last request allowed,
  // so it closes afterwards. The loop ends on close, on failure, on idle timeout or when the
  // server stops.
  bool process_and_close_socket(socket_t sock) override {
    RecordingStream stream(sock);
    bool ok = true;
    for (size_t left = keep_alive_max_count_; ok && left > 0; --left) {
      if (!wait_for_request(sock)) break;
      stream.reset();
      // Set and cleared around process_request, so the pointer never outlives this stack object.
      t_current_stream = &stream;
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      t_current_stream = nullptr;
      if (closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  // Polls in kPollSliceMs slices up to the keep-alive timeout; for example, 5 s allows 100 slices.
  // Between slices it checks whether the listening socket was invalidated, which is how a stop is
  // noticed.
  bool wait_for_request(int sock) const {
    for (time_t waited = 0; waited < keep_alive_timeout_sec_ * 1000; waited += kPollSliceMs) {
      if (svr_sock_ == INVALID_SOCKET) return false;
      if (wait_for(sock, POLLIN, kPollSliceMs)) return true;
    }
    return false;
  }
};

// --- Reading a request from its raw bytes ---------------------------------

int hex_value(char c) {
  // -1 marks a non-hex character; callers test for it before using the value.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, "%XX" a byte; malformed escapes stay as they are.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Reached only when two hex digits follow '%'. For example, "%2C" becomes ',', while "%2" or
      // "%zz" falls through and is copied literally.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Key and value are decoded separately after splitting at the first '=', so an encoded '=' stays
// inside the value. A piece without '=' gets an empty value, and "b=%20+%2C" yields ("b", "  ,").
http::QueryPairs parse_query(std::string_view query) {
  http::QueryPairs pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces from "&&" or a trailing "&" are skipped.
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    pairs.emplace_back(form_decode(piece.substr(0, eq)),
                       eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1)));
  }
  return pairs;
}

// Only spaces and tabs are removed; a value of blanks alone becomes empty.
std::string trim_ows(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The header lines after the request line, in order.
http::Headers parse_head(std::string_view head) {
  // The first line, the request line, is skipped. Each later line splits at its first colon and
  // lines without one are dropped. Order and duplicates are kept, unlike in httplib's sorted map.
  http::Headers headers;
  size_t start = head.find("\r\n");
  // The head arrives without its blank line, so the last header has no CRLF after it. `end` is
  // npos there, and substr takes the rest of the head.
  while (start != std::string_view::npos && start + 2 < head.size()) {
    start += 2;
    const size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      headers.push_back({std::string(line.substr(0, colon)), trim_ows(line.substr(colon + 1))});
    }
    start = end;
  }
  return headers;
}

// The payload of a chunked body (chunk extensions and trailers dropped).
std::string dechunk(std::string_view body) {
  // Example: "5\r\nhello\r\n0\r\n\r\n" yields "hello". The zero-size chunk ends the loop, so
  // trailers are never read.
  std::string out;
  while (true) {
    const size_t line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) break;
    size_t size = 0;
    // Parsing stops at the first non-hex character, which drops an extension such as ";x=y".
    for (char c : body.substr(0, line_end)) {
      if (hex_value(c) < 0) break;
      size = size * 16 + static_cast<size_t>(hex_value(c));
    }
    // A chunk that claims more bytes than are present is dropped, along with everything after it.
    if (size == 0 || line_end + 2 + size > body.size()) break;
    out.append(body.substr(line_end + 2, size));
    // min keeps remove_prefix within the view when the CRLF after the last chunk is missing.
    body.remove_prefix(std::min(body.size(), line_end + 2 + size + 2));
  }
  return out;
}

// httplib reads a body only for the methods that usually carry one; the body
// of any other request is read here, or it would be taken for the next request.
void consume_unread_body(const httplib::Request& req) {
  // The methods whose bodies httplib reads itself. For any other method, such as GET, a
  // Content-Length body is consumed here, so it lands in received_ and is not parsed as the next
  // request.
  static const std::string_view kRead[] = {"POST", "PUT", "PATCH", "DELETE", "PRI"};
  if (t_current_stream == nullptr ||
      std::find(std::begin(kRead), std::end(kRead), req.method) != std::end(kRead)) {
    return;
  }
  const std::string length = req.get_header_value("Content-Length");
  size_t size = 0;
  // A missing or non-numeric Content-Length leaves size at 0, so nothing is consumed.
  std::from_chars(length.data(), length.data() + length.size(), size);
  t_current_stream->consume(size);
}

// The body is consumed first so that the raw bytes include it. Headers and body come from those
// raw bytes, while method and target come from httplib. Without a current stream, headers and body
// stay empty.
RecordedRequest record(const httplib::Request& req) {
  consume_unread_body(req);
  RecordedRequest out;
  out.method = req.method;
  const size_t question = req.target.find('?');
  out.path = req.target.substr(0, question);
  if (question != std::string::npos) out.query = req.target.substr(question + 1);
  out.params = parse_query(out.query);
  std::string_view raw;
  if (t_current_stream != nullptr) raw = t_current_stream->received();
  // Without a blank line the whole recording is treated as head and the body is empty.
  const size_t head_end = raw.find("\r\n\r\n");
  out.headers = parse_head(raw.substr(0, head_end));
  const std::string_view body =
      head_end == std::string_view::npos ? std::string_view() : raw.substr(head_end + 4);
  const auto encoding = out.header("Transfer-Encoding");
  // Only a Transfer-Encoding of "chunked", in any letter case, is decoded; any other value keeps
  // the body as sent.
  out.body = encoding && iequals_ascii(*encoding, "chunked") ? dechunk(body) : std::string(body);
  out.received_at = std::chrono::steady_clock::now();
  return out;
}

// --- Routes -----------------------------------------------------------------

struct Route {
  std::string method;
  std::string path;
  http::QueryPairs must_have;
  Handler handler;
};

// A GET route also serves HEAD. The path must match exactly, with the query excluded.
bool route_matches(const Route& route, const RecordedRequest& request) {
  const bool method_ok =
      route.method == request.method || (request.method == "HEAD" && route.method == "GET");
  if (!method_ok || route.path != request.path) return false;
  // Each required pair must appear among the parameters with equal key and value; extra parameters
  // do not matter.
  return std::all_of(route.must_have.begin(), route.must_have.end(), [&](const auto& pair) {
    return std::find(request.params.begin(), request.params.end(), pair) != request.params.end();
  });
}

CannedReply not_found_reply() { return json_reply(kNotFoundBody, 404); }

// --- Replies written straight to the socket -------------------------------

bool send_all(RecordingStream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = stream.write(bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The status line uses the canonical reason phrase. A CutShort reply still announces the full body
// length, so the client sees a body that ends early. Every reply written this way ends with
// Connection: close.
std::string raw_head(const CannedReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     std::string(http::canonical_reason(reply.status)) + "\r\n";
  if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
  for (const http::Header& header : reply.headers) {
    head += header.name + ": " + header.value + "\r\n";
  }
  if (reply.shape == ReplyShape::Chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  return head + "Connection: close\r\n\r\n";
}

// Writes the body (or its first `cut_after` bytes) in pieces, each after the
// reply's chunk delay; false once the peer is gone or the server stops.
template <class Wait>
bool send_pieces(RecordingStream& stream, const CannedReply& reply, std::string_view body,
                 const Wait& wait) {
  // A chunk_size of 0 counts as 1 so the loop advances. Example: a 10-byte body with chunk_size 4
  // goes out as pieces of 4, 4 and 2.
  const size_t piece_size = std::max<size_t>(reply.chunk_size, 1);
  for (size_t offset = 0; offset < body.size(); offset += piece_size) {
    // The delay comes before every piece, the first included. The wait returns false once the
    // server is stopping, which ends the reply.
    if (reply.chunk_delay.count() > 0 && !wait(reply.chunk_delay)) return false;
    const std::string_view piece = body.substr(offset, piece_size);
    if (reply.shape == ReplyShape::Chunked) {
      char size_line[32];
      const int length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      if (!send_all(stream, std::string_view(size_line, static_cast<size_t>(length))) ||
          !send_all(stream, piece) || !send_all(stream, "\r\n")) {
        return false;
      }
    } else if (!send_all(stream, piece)) {
      return false;
    }
  }
  // Only the chunked shape gets the terminating zero-size chunk.
  return reply.shape != ReplyShape::Chunked || send_all(stream, "0\r\n\r\n");
}

// Sends a reply of a special shape itself and shuts the connection down, so
// that httplib's own reply afterwards goes nowhere.
template <class Wait>
void send_raw_reply(const CannedReply& reply, const Wait& wait) {
  // Outside a recorded connection there is nothing to write to.
  RecordingStream* stream = t_current_stream;
  if (stream == nullptr) return;
  // CloseWithoutReply skips writing, so the client sees the connection close with no bytes. The
  // result of send_pieces is not needed because the socket is shut down either way.
  if (reply.shape != ReplyShape::CloseWithoutReply && send_all(*stream, raw_head(reply))) {
    std::string_view body = reply.body;
    if (reply.shape == ReplyShape::CutShort) body = body.substr(0, reply.cut_after);
    send_pieces(*stream, reply, body, wait);
  }
  ::shutdown(stream->socket(), SHUT_RDWR);
}

void write_reply(const CannedReply& reply, httplib::Response& res) {
  res.status = reply.status;
  // When the reply's own headers carry a Content-Type, the body is set directly and set_content is
  // not called.
  const bool typed = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& h) {
    return iequals_ascii(h.name, "Content-Type");
  });
  if (!typed && !reply.content_type.empty()) {
    res.set_content(reply.body, reply.content_type);
  } else {
    res.body = reply.body;
  }
  for (const http::Header& header : reply.headers) res.headers.emplace(header.name, header.value);
}

}  // namespace

// --- RecordedRequest and replies -------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // The first header whose name matches in any letter case wins; later duplicates are not seen.
  for (const http::Header& h : headers) {
    if (iequals_ascii(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  // Keys compare exactly and case-sensitively, and the first pair wins.
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Fields other than status and body keep CannedReply's defaults.
CannedReply json_reply(std::string body, int status) {
  CannedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

CannedReply redirect_reply(std::string location, int status) {
  CannedReply reply;
  reply.status = status;
  // A redirect carries no Content-Type and an empty body, only Location.
  reply.content_type.clear();
  reply.headers.push_back({"Location", std::move(location)});
  return reply;
}

CannedReply chunked_reply(std::string body, std::size_t chunk_size,
                          std::chrono::milliseconds chunk_delay) {
  CannedReply reply = json_reply(std::move(body));
  reply.content_type = "application/octet-stream";
  reply.shape = ReplyShape::Chunked;
  reply.chunk_size = chunk_size;
  reply.chunk_delay = chunk_delay;
  return reply;
}

CannedReply cut_short_reply(std::string body, std::size_t sent) {
  CannedReply reply = json_reply(std::move(body));
  reply.content_type = "application/octet-stream";
  reply.shape = ReplyShape::CutShort;
  // Only the first `sent` bytes of the body are written before the connection is shut down.
  reply.cut_after = sent;
  return reply;
}

CannedReply closed_reply() {
  CannedReply reply;
  // Written nowhere: the connection closes before any byte of a reply.
  reply.shape = ReplyShape::CloseWithoutReply;
  return reply;
}

// --- FakeServer -------------------------------------------------------------

struct FakeServer::Impl {
  RecordingServer server;
  std::thread thread;
  std::uint16_t port = 0;
  // Set by the listening thread when listen_after_bind returns, so start() can tell an early exit
  // from a slow start.
  std::atomic<bool> listen_ended{false};

  // Guards routes, requests and stopping. It is mutable so that the const find_handler can lock
  // it.
  mutable std::mutex mutex;
  std::vector<Route> routes;  // later routes win among equals
  std::vector<RecordedRequest> requests;
  // Wakes delayed replies when the destructor sets stopping.
  std::condition_variable stop_signal;
  bool stopping = false;

  void handle(const httplib::Request& req, httplib::Response& res);
  Handler find_handler(const RecordedRequest& request) const;
  void add(Route route) {
    std::lock_guard lock(mutex);
    routes.push_back(std::move(route));
  }
};

void FakeServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  // Every request is recorded before routing, matched or not. The handler then runs outside the
  // lock, so it may block or call back into the server.
  RecordedRequest request = record(req);
  {
    std::lock_guard lock(mutex);
    requests.push_back(request);
  }
  const Handler handler = find_handler(request);
  const CannedReply reply = handler ? handler(request) : not_found_reply();
  // Returns true when the whole delay passed and false when stopping cut it short, so destruction
  // never waits out a delay.
  const auto wait = [this](std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    return !stop_signal.wait_for(lock, delay, [this] { return stopping; });
  };
  // The result of the wait is not used, so the reply is still written after an interrupted delay.
  if (reply.delay.count() > 0) wait(reply.delay);
  if (reply.shape != ReplyShape::Normal) {
    send_raw_reply(reply, wait);
    // A status only for httplib's own reply, which goes to a socket already shut down.
    res.status = 500;  // written to a closed connection
    return;
  }
  write_reply(reply, res);
}

Handler FakeServer::Impl::find_handler(const RecordedRequest& request) const {
  std::lock_guard lock(mutex);
  const Route* best = nullptr;
  for (const Route& route : routes) {
    if (!route_matches(route, request)) continue;
    // The match with the most required pairs wins. `>=` lets the later route win a tie, so
    // registering a path again overrides it.
    if (best == nullptr || route.must_have.size() >= best->must_have.size()) best = &route;
  }
  // The handler is copied out so it runs after the lock is released.
  return best ? best->handler : Handler();
}

Result<std::unique_ptr<FakeServer>> FakeServer::start() {
  auto impl = std::make_unique<Impl>();
  Impl* state = impl.get();
  // Captures the raw Impl pointer. The Impl stays at one heap address when its unique_ptr moves
  // into the FakeServer.
  const auto handler = [state](const httplib::Request& req, httplib::Response& res) {
    state->handle(req, res);
  };
  // Each worker stays busy while its connection idles, hence the fixed kWorkers pool.
  state->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  using Register =
      httplib::Server& (httplib::Server::*)(const std::string&, httplib::Server::Handler);
  for (const Register add :
       {Register(&httplib::Server::Get), Register(&httplib::Server::Post),
        Register(&httplib::Server::Put), Register(&httplib::Server::Patch),
        Register(&httplib::Server::Delete), Register(&httplib::Server::Options)}) {
    (state->server.*add)(".*", handler);
  }
  // Without TCP_NODELAY a second reply on a kept-alive connection waits for
  // the client's delayed acknowledgement (about 40 ms a request).
  state->server.set_tcp_nodelay(true);
  // Binding a free port on loopback before the thread starts makes port() valid as soon as start()
  // returns.
  const int port = state->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return fail("The fake server could not bind a port on 127.0.0.1");
  state->port = static_cast<std::uint16_t>(port);
  state->thread = std::thread([state] {
    state->server.listen_after_bind();
    state->listen_ended = true;
  });
  // Polls every 1 ms until the server runs or the listen call has already returned.
  while (!state->server.is_running() && !state->listen_ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The thread has finished, so it is joined before failing and the Impl is released with it.
  if (state->listen_ended) {
    state->thread.join();
    return fail("The fake server stopped before it could serve");
  }
  return std::unique_ptr<FakeServer>(new FakeServer(std::move(impl)));
}

FakeServer::FakeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// stopping is set and waiters are woken before stop(), so handlers sleeping in delays return and
// connections can wind down. join comes last, after stop() has ended listen_after_bind.
FakeServer::~FakeServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop_signal.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::uint16_t FakeServer::port() const { return impl_->port; }

std::string FakeServer::base_url(std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(impl_->port);
}

std::string FakeServer::url(std::string_view path, std::string_view host) const {
  return base_url(host) + std::string(path);
}

void FakeServer::on(std::string path, CannedReply reply, http::QueryPairs must_have,
                    std::string method) {
  // The reply is copied into the handler and returned unchanged for every matching request.
  impl_->add({std::move(method), std::move(path), std::move(must_have),
              [reply = std::move(reply)](const RecordedRequest&) { return reply; }});
}

void FakeServer::on_sequence(std::string path, std::vector<CannedReply> replies,
                             std::string method) {
  // Has its own mutex because workers can run the handler concurrently.
  struct Sequence {
    std::mutex mutex;
    std::vector<CannedReply> replies;
    size_t next = 0;
  };
  auto sequence = std::make_shared<Sequence>();
  sequence->replies = std::move(replies);
  impl_->add({std::move(method), std::move(path), {}, [sequence](const RecordedRequest&) {
                std::lock_guard lock(sequence->mutex);
                if (sequence->replies.empty()) return not_found_reply();
                // Replies are served in order and the last one repeats once they run out. With two
                // replies, calls return the first, then the second, then the second again.
                const size_t index = std::min(sequence->next++, sequence->replies.size() - 1);
                return sequence->replies[index];
              }});
}

void FakeServer::on_handler(std::string path, Handler handler, std::string method) {
  impl_->add({std::move(method), std::move(path), {}, std::move(handler)});
}

// Recorded requests are kept; only routing is reset.
void FakeServer::clear_routes() {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.clear();
}

// Returns a copy, so the caller can inspect it while other requests are still being recorded.
std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeServer::requests_to(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> matching;
  for (const RecordedRequest& request : impl_->requests) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

void FakeServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

// The platform bases all use the host "localhost", which own_domains also lists. The gemini and
// openai bases use base_url() with its default host.
Endpoints endpoints_for(const FakeServer& server) {
  Endpoints endpoints = default_endpoints();
  const std::string platform = server.base_url("localhost");
  endpoints.web_base = platform;
  endpoints.api_base = platform;
  endpoints.space_base = platform;
  endpoints.passport_base = platform;
  endpoints.own_domains = {"localhost"};
  endpoints.gemini_base = server.base_url();
  endpoints.openai_base = server.base_url();
  return endpoints;
}

}  // namespace lorvane::fakes
