// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line
// breaks), used for data URLs and for audio sent inside a JSON body. Pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lorvane {

// The number of characters the Base64 text of `size` bytes takes.
constexpr std::size_t base64_encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

// The Base64 text of the bytes.
std::string base64_encode(std::string_view bytes);

// Writes the Base64 text of the bytes to `out`, which must have room for
// base64_encoded_size(bytes.size()) characters; returns the count written.
// Lets a caller encode straight into a larger buffer without a copy.
std::size_t base64_encode_into(std::string_view bytes, char* out);

// The bytes of a Base64 text in that alphabet; its length a multiple of four,
// "=" only as the padding at its end. Anything else is an error.
Result<std::string> base64_decode(std::string_view text);

}  // namespace lorvane
