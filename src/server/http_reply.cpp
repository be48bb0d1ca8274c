/*
 * Builds the reply bytes the service sends: a fixed head whose Content-Length the caller supplies,
 * and whole_reply, which sizes that head from the body and then appends the body.
 */
#include "server/http_reply.hpp"

#include <fmt/format.h>

namespace lorvane::server {

std::string reply_head(std::string_view status, std::string_view content_type,
                       std::size_t body_length) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
      "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n",
      status, content_type, body_length);
}

std::string whole_reply(std::string_view status, std::string_view content_type,
                        std::string_view body) {
  std::string reply = reply_head(status, content_type, body.size());
  reply += body;
  return reply;
}

}  // namespace lorvane::server
