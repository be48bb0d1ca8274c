#include "common/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace lorvane {

namespace {
// EVP_EncodeBlock takes an int length; feed it whole groups of three bytes
// in slices well below that limit.
constexpr std::size_t kSlice = std::size_t{3} << 24;
}  // namespace

std::size_t base64_encode_into(std::string_view bytes, char* out) {
  std::size_t written = 0;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    std::size_t n = std::min(kSlice, bytes.size() - offset);
    auto* src = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + written), src, static_cast<int>(n)));
    offset += n;
  }
  return written;
}

std::string base64_encode(std::string_view bytes) {
  // One spare byte for the terminating NUL that EVP_EncodeBlock writes.
  std::string text(base64_encoded_size(bytes.size()) + 1, '\0');
  text.resize(base64_encode_into(bytes, text.data()));
  return text;
}

}  // namespace lorvane
