/*
 * UTF-8 helpers built on one decoder, decode_one, which trim, trim_end, is_valid_utf8,
 * decode_utf8, count_scalars and take_scalars all step through, so every one of them treats a bad
 * byte the same way: one byte consumed, U+FFFD seen. The encoding side (append_utf8, encode_utf8)
 * writes scalars back out, and sanitize_utf8 joins the two for invalid input only. Case mapping
 * hands already sanitized text to ICU. No function keeps state between calls.
 */
#include "common/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace lorvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Requires pos < text.size(). Lead bytes 0x80–0xC1 and 0xF5–0xFF leave length at 0 and are
// rejected, as is a sequence cut off by the end of the text. Worked example: "€" is E2 82 AC, so
// value starts as 0x2, becomes (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
char32_t decode_one(std::string_view text, std::size_t& pos, bool& valid) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  valid = true;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  }
  // Only one byte is consumed on failure, so the bytes after a bad lead are decoded again on their
  // own; a truncated E2 82 at the end gives two U+FFFD.
  if (length == 0 || pos + length > text.size()) {
    valid = false;
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      valid = false;
      ++pos;
      return kReplacement;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF (F4 90 ...)
  // and UTF-16 surrogates (ED A0 80 is U+D800).
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    valid = false;
    ++pos;
    return kReplacement;
  }
  pos += length;
  return value;
}

namespace {

// The text is sanitized first so ICU receives valid UTF-8. The root locale keeps the mapping
// independent of the computer's locale.
std::string map_case(std::string_view text, bool lower) {
  const std::string clean = sanitize_utf8(text);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
  if (lower) {
    s.toLower(icu::Locale::getRoot());
  } else {
    s.toUpper(icu::Locale::getRoot());
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

// The fourteen listed code points plus the eleven in U+2000..U+200A make up the 25 characters
// checked.
bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Leading scan stops at the first invalid or non-white character; the end is then cut by trim_end
// on the remainder.
std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    bool valid = false;
    const char32_t c = decode_one(text, pos, valid);
    if (!valid || !is_unicode_white_space(c)) break;
    begin = pos;
  }
  return trim_end(text.substr(begin));
}

// A forward walk is used because a backward one cannot tell where an invalid sequence begins; end
// is the byte just past the last non-white or invalid character, 0 when there is none.
std::string trim_end(std::string_view text) {
  // Walk forward, remembering where the last non-white character ended.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool valid = false;
    const char32_t c = decode_one(text, pos, valid);
    if (!valid || !is_unicode_white_space(c)) end = pos;
  }
  return std::string(text.substr(0, end));
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool valid = false;
    decode_one(text, pos, valid);
    if (!valid) return false;
  }
  return true;
}

// Valid input is copied unchanged; only invalid input pays for the decode and re-encode round
// trip.
std::string sanitize_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return encode_utf8(decode_utf8(text));
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound on the number of scalars, so the reserve avoids any
  // reallocation.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool valid = false;
    out.push_back(decode_one(text, pos, valid));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Out-of-range values and surrogates are written as U+FFFD, so the output is always valid UTF-8.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool valid = false;
    decode_one(text, pos, valid);
    ++count;
  }
  return count;
}

// The cut is at the byte offset reached after count decode steps, so it never splits a valid
// sequence; an invalid byte counts as one step.
std::string take_scalars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    bool valid = false;
    decode_one(text, pos, valid);
  }
  return std::string(text.substr(0, pos));
}

std::string to_lower(std::string_view text) { return map_case(text, true); }
std::string to_upper(std::string_view text) { return map_case(text, false); }

// Only A–Z change; bytes of multi-byte UTF-8 sequences are all at least 0x80 and pass through
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The size check short-circuits before any lowered copies are made.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace lorvane
