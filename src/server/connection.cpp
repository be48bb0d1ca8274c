#include "server/connection.hpp"

#include <sys/socket.h>

#include "common/form_decode.hpp"
#include "common/json.hpp"
#include "server/http_reply.hpp"
#include "server/server_log.hpp"
#include "server/token.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kConnectionFailed = "连接处理异常";
constexpr std::string_view kNothingSent = "connection closed before a request";
constexpr std::string_view kBodyCut = "connection closed inside the body";
constexpr std::size_t kMaxDrainBytes = 65536;

// The bytes received so far, in one fixed buffer of kMaxRequestBytes.
struct Received {
  std::string bytes = std::string(kMaxRequestBytes, '\0');
  std::size_t size = 0;
  std::string_view view() const { return std::string_view(bytes).substr(0, size); }
};

struct Exchange {
  int fd;
  const ConnectionContext& context;
  SteadyClock::time_point request_deadline;
  // Everything the peer means to send has been read (so closing cannot
  // reset the connection while the peer still writes).
  bool whole = false;
  const StopSignal& stop() const { return *context.stop; }

  // Reads at most up to `limit` bytes in all; 0 bytes: the peer ended.
  Result<std::size_t> read_more(Received& received, std::size_t limit) const {
    auto got = read_some(fd, received.bytes.data() + received.size, limit - received.size,
                         request_deadline, stop());
    if (got) received.size += *got;
    return got;
  }

  Result<void> reply(std::string_view bytes) const {
    const auto deadline = SteadyClock::now() + context.reply_deadline;
    if (auto written = write_all(fd, bytes, deadline, stop()); !written) return written;
    finish();
    return {};
  }

  Result<void> reply_error(std::string_view status, std::string_view message) const {
    return reply(
        whole_reply(status, kJsonContentType, dump_json(Json{{"error", std::string(message)}})));
  }

  // Ends our side. When the peer may still be sending (a request refused
  // before its end, bytes left unread), reads what it sends until it ends
  // too, so that closing does not reset the connection before the reply is
  // read.
  void finish() const {
    ::shutdown(fd, SHUT_WR);
    char probe = 0;
    if (whole && ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
    const auto deadline = SteadyClock::now() + context.drain_time;
    char sink[4096];
    for (std::size_t drained = 0; drained < kMaxDrainBytes;) {
      const auto got = read_some(fd, sink, sizeof sink, deadline, stop());
      if (!got || *got == 0) return;
      drained += *got;
    }
  }
};

// Reads until the head's empty line, the buffer is full or the peer ends.
Result<std::optional<std::size_t>> read_head(Exchange& exchange, Received& received) {
  for (;;) {
    if (auto end = find_head_end(received.view())) return end;
    if (received.size == kMaxRequestBytes) return std::optional<std::size_t>();
    auto got = exchange.read_more(received, kMaxRequestBytes);
    if (!got) return fail(got.error());
    if (*got == 0) return std::optional<std::size_t>();
  }
}

// Reads the rest of a body of `length` bytes after a head of `head_size`.
Result<bool> read_body(Exchange& exchange, Received& received, std::size_t head_size,
                       const BodyFraming& framing) {
  const std::size_t total = head_size + framing.content_length;
  if (received.size < total && framing.expect_continue) {
    if (auto sent =
            write_all(exchange.fd, kContinueReply, exchange.request_deadline, exchange.stop());
        !sent) {
      return fail(sent.error());
    }
  }
  while (received.size < total) {
    auto got = exchange.read_more(received, total);
    if (!got) return fail(got.error());
    if (*got == 0) return false;
  }
  return true;
}

Result<void> exchange_once(Exchange& exchange, Received& received) {
  auto head_end = read_head(exchange, received);
  if (!head_end) return fail(head_end.error());
  if (received.size == 0) return fail(std::string(kNothingSent));
  if (!*head_end && received.size == kMaxRequestBytes) {
    return exchange.reply_error(kStatusTooLarge, kTooLargeMessage);
  }
  // A peer that ended before the empty line sent its whole head.
  const std::size_t head_size = head_end->value_or(received.size);
  HttpRequest request = parse_request(received.view().substr(0, head_size), {});
  BodyFraming framing;
  auto framed = body_framing(request, head_size);
  exchange.whole = !*head_end || (framed && received.size >= head_size + framed->content_length);
  if (request.method == "OPTIONS") return exchange.reply(kCorsPreflightReply);
  if (*head_end) {
    if (!framed) {
      return framed.error() == FramingError::TooLarge
                 ? exchange.reply_error(kStatusTooLarge, kTooLargeMessage)
                 : exchange.reply_error(kStatusBadRequest, kBadRequestMessage);
    }
    framing = *framed;
  }
  if (!request_admitted(request, exchange.context.token)) {
    return exchange.reply(whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody));
  }
  auto complete = read_body(exchange, received, head_size, framing);
  if (!complete) return fail(complete.error());
  exchange.whole = true;
  if (!*complete) return exchange.reply_error(kStatusBadRequest, kBadRequestMessage);
  request.body = http::utf8_lossy(received.view().substr(head_size, framing.content_length));
  return exchange.reply(answer_request(request, exchange.context));
}

}  // namespace

std::string answer_request(const HttpRequest& request, const ConnectionContext& context) {
  if (request.path == kFramePath) {
    const http::QueryMap query = http::form_decode_map(request.query);
    std::optional<FrameImage> image;
    if (context.frames) {
      image = context.frames(http::query_value(query, "note"), http::query_value(query, "src"));
    }
    if (!image) return whole_reply(kStatusNotFound, kJsonContentType, kFrameNotFoundBody);
    return whole_reply(kStatusOk, image->content_type, image->bytes);
  }
  return whole_reply(kStatusOk, kApiContentType,
                     context.router(request.method, request.target, request.body));
}

Result<void> handle_connection(Socket socket, const ConnectionContext& context) {
  Exchange exchange{socket.get(), context, SteadyClock::now() + context.request_deadline};
  Received received;
  return exchange_once(exchange, received);
}

void serve_connection(Socket socket, const ConnectionContext& context) noexcept {
  try {
    [[maybe_unused]] const auto done = handle_connection(std::move(socket), context);
  } catch (...) {
    log_failure(kConnectionFailed, current_exception_text());
  }
}

}  // namespace lorvane::server
