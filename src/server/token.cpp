#include "server/token.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cstddef>

#include "common/form_decode.hpp"
#include "server/server_manager.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The largest multiple of 62 that fits a byte: bytes at or above it are
// drawn again, so every character keeps the same chance.
constexpr unsigned kAcceptBelow = 256 - 256 % kAlphabet.size();

// Fills the buffer from OpenSSL's generator, or straight from the kernel's
// when OpenSSL cannot deliver (it then has no seed either).
void random_bytes(unsigned char* buffer, std::size_t size) {
  if (RAND_bytes(buffer, static_cast<int>(size)) == 1) return;
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(buffer + filled, size - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string make_token() {
  std::string token;
  token.reserve(kTokenLength);
  std::array<unsigned char, 64> buffer{};
  while (token.size() < kTokenLength) {
    random_bytes(buffer.data(), buffer.size());
    for (const unsigned char byte : buffer) {
      if (byte >= kAcceptBelow || token.size() == kTokenLength) continue;
      token += kAlphabet[byte % kAlphabet.size()];
    }
  }
  return token;
}

bool token_equals(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

bool request_admitted(const HttpRequest& request, std::string_view token) {
  const std::vector<std::string_view> headers = request.header_values(kTokenHeader);
  if (!headers.empty()) {
    bool all_equal = true;
    for (const std::string_view value : headers) all_equal &= token_equals(trim_ows(value), token);
    return all_equal;
  }
  if (request.query.empty()) return false;
  const http::QueryMap query = http::form_decode_map(request.query);
  return token_equals(http::query_value(query, kTokenQueryName), token);
}

}  // namespace lorvane::server
