#include "server/connection.hpp"

#include <sys/socket.h>

#include "common/form_decode.hpp"
#include "server/http_reply.hpp"
#include "server/server_log.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kConnectionFailed = "连接处理异常";
constexpr std::size_t kMaxDrainBytes = 65536;

// Ends our side. When the peer may still be sending (a request refused
// before its end, bytes left unread), reads what it sends until it ends too,
// so that closing does not reset the connection before the reply is read.
void finish(int fd, bool whole, const ConnectionContext& context) {
  ::shutdown(fd, SHUT_WR);
  char probe = 0;
  if (whole && ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
  const auto deadline = SteadyClock::now() + context.drain_time;
  char sink[4096];
  for (std::size_t drained = 0; drained < kMaxDrainBytes;) {
    const auto got = read_some(fd, sink, sizeof sink, deadline, *context.stop);
    if (!got || *got == 0) return;
    drained += *got;
  }
}

// Sends what the socket takes at once of head and body. What is left of
// them, or a peer still sending once all went out, comes back (as a fixed
// reply) for a worker to finish; a failed send drops the connection.
std::optional<ReadyConnection> send_at_once(ReadyConnection connection, std::string_view head,
                                            std::string_view body) {
  const int fd = connection.socket.get();
  auto sent = send_now(fd, {head, body});
  if (!sent) return std::nullopt;
  ReadVerdict& verdict = connection.verdict;
  verdict.step = NextStep::Reply;
  verdict.request = HttpRequest();
  verdict.reply.clear();
  if (*sent < head.size() + body.size()) {
    if (*sent < head.size()) verdict.reply.assign(head.substr(*sent));
    verdict.reply.append(body.substr(*sent > head.size() ? *sent - head.size() : 0));
    return connection;
  }
  ::shutdown(fd, SHUT_WR);
  char probe = 0;
  if (verdict.whole && ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return std::nullopt;
  return connection;  // the peer is still sending: a worker reads it off
}

}  // namespace

Answer answer_request(const HttpRequest& request, const ConnectionContext& context) {
  if (request.path == kFramePath) {
    const http::QueryMap query = http::form_decode_map(request.query);
    std::optional<FrameImage> image;
    if (context.frames) {
      image = context.frames(http::query_value(query, "note"), http::query_value(query, "src"));
    }
    if (!image) {
      return {kStatusNotFound, std::string(kJsonContentType), std::string(kFrameNotFoundBody)};
    }
    return {kStatusOk, std::move(image->content_type), std::move(image->bytes)};
  }
  return {kStatusOk, std::string(kApiContentType),
          context.router(request.method, request.target, request.body)};
}

Result<void> write_response(int fd, std::string_view status, std::string_view content_type,
                            std::string_view body, SteadyClock::time_point deadline,
                            const StopSignal& stop) {
  const std::string head = reply_head(status, content_type, body.size());
  return write_all(fd, {head, body}, deadline, stop);
}

Result<void> handle_connection(ReadyConnection connection, const ConnectionContext& context) {
  const int fd = connection.socket.get();
  const auto deadline = SteadyClock::now() + context.reply_deadline;
  Result<void> written;
  if (connection.verdict.step == NextStep::Route) {
    const Answer answer = answer_request(connection.verdict.request, context);
    written = write_response(fd, answer.status, answer.content_type, answer.body, deadline,
                             *context.stop);
  } else if (connection.verdict.step == NextStep::Reply) {
    written = write_all(fd, {connection.verdict.reply}, deadline, *context.stop);
  }
  if (!written) return written;
  finish(fd, connection.verdict.whole, context);
  return {};
}

std::optional<ReadyConnection> answer_at_once(ReadyConnection connection,
                                              const ConnectionContext& context) noexcept {
  try {
    ReadVerdict& verdict = connection.verdict;
    if (verdict.step != NextStep::Route) {
      const std::string reply = std::move(verdict.reply);
      return send_at_once(std::move(connection), reply, {});
    }
    const Answer answer = answer_request(verdict.request, context);
    const std::string head = reply_head(answer.status, answer.content_type, answer.body.size());
    return send_at_once(std::move(connection), head, answer.body);
  } catch (...) {
    log_failure(kConnectionFailed, current_exception_text());
    return std::nullopt;
  }
}

void serve_connection(ReadyConnection connection, const ConnectionContext& context) noexcept {
  try {
    [[maybe_unused]] const auto done = handle_connection(std::move(connection), context);
  } catch (...) {
    log_failure(kConnectionFailed, current_exception_text());
  }
}

}  // namespace lorvane::server
