#include "common/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lorvane {

namespace {
// EVP_EncodeBlock takes an int length; feed it whole groups of three bytes
// in slices well below that limit.
constexpr std::size_t kSlice = std::size_t{3} << 24;

std::size_t encode_block(const char* src, std::size_t n, char* out) {
  return static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out),
                                                  reinterpret_cast<const unsigned char*>(src),
                                                  static_cast<int>(n)));
}
}  // namespace

std::size_t base64_encode_into(std::string_view bytes, char* out) {
  if (bytes.empty()) return 0;
  // EVP_EncodeBlock ends its text with a NUL. Every group but the last goes
  // straight into `out` (the NUL lands where the next group then goes); the
  // last group is encoded into a small buffer, so nothing is written past
  // base64_encoded_size(bytes.size()).
  const std::size_t tail = (bytes.size() - 1) % 3 + 1;
  const std::size_t head = bytes.size() - tail;
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < head;) {
    std::size_t n = std::min(kSlice, head - offset);
    written += encode_block(bytes.data() + offset, n, out + written);
    offset += n;
  }
  char last[5];
  std::size_t n = encode_block(bytes.data() + head, tail, last);
  std::memcpy(out + written, last, n);
  return written + n;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail("Base64 文本长度无效");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    const char c = text[i];
    int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
    if (value < 0) return fail("Base64 文本含有无效字符");
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      bytes.push_back(static_cast<char>(group >> 16 & 0xff));
      bytes.push_back(static_cast<char>(group >> 8 & 0xff));
      bytes.push_back(static_cast<char>(group & 0xff));
      group = 0;
      count = 0;
    }
  }
  // The padded last group: two or three digits for one or two bytes.
  if (count == 2) {
    bytes.push_back(static_cast<char>(group >> 4 & 0xff));
  } else if (count == 3) {
    bytes.push_back(static_cast<char>(group >> 10 & 0xff));
    bytes.push_back(static_cast<char>(group >> 2 & 0xff));
  }
  return bytes;
}

std::string base64_encode(std::string_view bytes) {
  std::string text(base64_encoded_size(bytes.size()), '\0');
  text.resize(base64_encode_into(bytes, text.data()));
  return text;
}

}  // namespace lorvane
