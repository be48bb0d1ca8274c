/*
 * Picks a connection's next step from the bytes read so far. judge_request finds the head's end,
 * parses the head and computes the body framing, then applies the preflight, token, framing and
 * body checks in that order. A head with no empty line yet goes to judge_open_head instead. Each
 * verdict records whether the peer's bytes were read whole.
 */
#include "server/read_verdict.hpp"

#include "common/form_decode.hpp"
#include "common/json.hpp"
#include "server/http_reply.hpp"
#include "server/token.hpp"

namespace lorvane::server {
namespace {

ReadVerdict reply_with(std::string reply, bool whole) {
  ReadVerdict verdict;
  verdict.step = NextStep::Reply;
  verdict.reply = std::move(reply);
  verdict.whole = whole;
  return verdict;
}

ReadVerdict error_reply(std::string_view status, std::string_view message, bool whole) {
  return reply_with(
      whole_reply(status, kJsonContentType, dump_json(Json{{"error", std::string(message)}})),
      whole);
}

ReadVerdict step(NextStep next) {
  ReadVerdict verdict;
  verdict.step = next;
  return verdict;
}

// A head that did not end within the bound, or whose peer ended before its
// empty line.
ReadVerdict judge_open_head(const PendingRequest& pending, std::string_view token) {
  const std::string_view received = pending.bytes;
  // A buffer that has reached the bound without an empty line can never hold a complete head, so
  // reading more is pointless.
  const bool full = received.size() >= kMaxRequestBytes;
  if (!full && !pending.peer_ended) return step(NextStep::ReadMore);
  HttpRequest request = parse_request(received, {});
  if (request.method == "OPTIONS") {
    // The preflight is sent whole only when the peer has ended, since otherwise more bytes may
    // still be coming.
    return reply_with(std::string(kCorsPreflightReply), pending.peer_ended);
  }
  // Reached only with a full buffer and a live peer, so the 413 is not whole.
  if (!pending.peer_ended) return error_reply(kStatusTooLarge, kTooLargeMessage, false);
  // The peer ended before the empty line: what it sent is its whole head.
  if (!request_admitted(request, token)) {
    return reply_with(whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody), true);
  }
  ReadVerdict verdict = step(NextStep::Route);
  verdict.request = std::move(request);
  verdict.whole = true;
  return verdict;
}

}  // namespace

ReadVerdict judge_request(const PendingRequest& pending, std::string_view token) {
  const std::string_view received = pending.bytes;
  // With nothing received, the connection closes on end of stream and otherwise keeps waiting.
  if (received.empty()) return step(pending.peer_ended ? NextStep::Close : NextStep::ReadMore);
  const std::optional<std::size_t> head_end = find_head_end(received);
  if (!head_end) return judge_open_head(pending, token);

  const std::size_t head_size = *head_end;
  HttpRequest request = parse_request(received.substr(0, head_size), {});
  const auto framing = body_framing(request, head_size);
  // A framing error never counts as a present body. Example: a 100-byte head with Content-Length
  // 20 and 110 bytes received gives false.
  const bool body_here = framing && received.size() >= head_size + framing->content_length;
  const bool whole = pending.peer_ended || body_here;
  if (request.method == "OPTIONS") return reply_with(std::string(kCorsPreflightReply), whole);
  if (!request_admitted(request, token)) {
    return reply_with(whole_reply(kStatusUnauthorized, kJsonContentType, kUnauthorizedBody), whole);
  }
  if (!framing) {
    return framing.error() == FramingError::TooLarge
               ? error_reply(kStatusTooLarge, kTooLargeMessage, whole)
               : error_reply(kStatusBadRequest, kBadRequestMessage, whole);
  }
  if (!body_here) {
    // The peer ended before Content-Length bytes arrived, so the body is short.
    if (pending.peer_ended) return error_reply(kStatusBadRequest, kBadRequestMessage, true);
    // The 100 Continue goes out once; after that, continue_sent is set and reading simply
    // continues.
    if (framing->expect_continue && !pending.continue_sent) return step(NextStep::SendContinue);
    return step(NextStep::ReadMore);
  }
  // Bytes past Content-Length are dropped.
  request.body = http::utf8_lossy(received.substr(head_size, framing->content_length));
  ReadVerdict verdict = step(NextStep::Route);
  verdict.request = std::move(request);
  verdict.whole = true;
  return verdict;
}

}  // namespace lorvane::server
