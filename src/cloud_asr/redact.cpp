// The secret is matched one character at a time, each character in any of
// the forms a reply may write it in, so that a writer that escapes only some
// characters (a JSON writer escaping "/" alone) is caught as well as one that
// escapes all. Several forms may fit at one place (a "\" of the secret, raw
// or escaped), so the match carries the set of places it may have reached
// rather than backtracking. Where matches overlap, the longest from the
// leftmost start is removed.
#include "cloud_asr/redact.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

// One character of the secret: its code point (none for a byte that is no
// part of valid UTF-8) and its bytes.
struct Unit {
  std::optional<char32_t> code_point;
  std::string_view bytes;
};

// A character read from the text in some form, and how many bytes it took.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

constexpr char32_t kLargestCodePoint = 0x10FFFF;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<Unit> units_of(std::string_view secret) {
  std::vector<Unit> units;
  for (std::size_t at = 0; at < secret.size();) {
    const std::size_t from = at;
    bool valid = true;
    const char32_t code_point = decode_one(secret, at, valid);
    units.push_back(
        {valid ? std::optional(code_point) : std::nullopt, secret.substr(from, at - from)});
  }
  return units;
}

// Four hex digits at `at`, else nothing.
std::optional<char32_t> hex4(std::string_view text, std::size_t at) {
  if (text.size() < at + 4) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

// JSON text quoted inside JSON strings doubles its backslashes; this many
// in a row are looked at, no more (a long run costs no more than this).
constexpr std::size_t kMostBackslashes = 8;

// The backslashes that `text` starts with, counted up to one past the most.
std::size_t backslash_run(std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && run <= kMostBackslashes && text[run] == '\\') ++run;
  return run;
}

// Every length of a JSON string escape at the start of `text` that writes
// `code_point`: "\/", "\n", ..., "\u00e9", a surrogate pair "\ud83d\ude00";
// also behind more backslashes (JSON text quoted inside a JSON string:
// "\\\/"), and a backslash as two or four.
void json_escape_ends(std::string_view text, char32_t code_point, std::size_t offset,
                      std::vector<std::size_t>& ends) {
  const std::size_t run = backslash_run(text);
  if (run == 0 || run > kMostBackslashes) return;
  if (code_point == '\\') {
    for (const std::size_t doubled : {2, 4}) {
      if (run >= doubled) ends.push_back(offset + doubled);
    }
  }
  if (run == text.size()) return;
  static constexpr std::string_view kShort = "\"\\/bfnrt";
  static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
  if (const std::size_t which = kShort.find(text[run]); which != std::string_view::npos) {
    if (static_cast<unsigned char>(kMeaning[which]) == code_point) ends.push_back(offset + run + 1);
    return;
  }
  if (text[run] != 'u') return;
  const auto unit = hex4(text, run + 1);
  if (!unit) return;
  const std::size_t end = run + 5;
  if (*unit == code_point) ends.push_back(offset + end);
  if (*unit < 0xD800 || *unit > 0xDBFF) return;
  const std::string_view rest = text.substr(end);
  const std::size_t slashes = backslash_run(rest);
  if (slashes == 0 || slashes > kMostBackslashes || slashes == rest.size() ||
      rest[slashes] != 'u') {
    return;
  }
  const auto low = hex4(rest, slashes + 1);
  if (low && *low >= 0xDC00 && *low <= 0xDFFF &&
      0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00) == code_point) {
    ends.push_back(offset + end + slashes + 5);
  }
}

// An HTML character reference at the start of `text`: "&#47;", "&#x2F;"
// (the ";" may be left out, as browsers allow) or one of the five names.
std::optional<Decoded> decode_html_reference(std::string_view text) {
  struct Named {
    std::string_view name;
    char32_t code_point;
  };
  static constexpr Named kNames[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const Named& named : kNames) {
    if (text.starts_with(named.name)) return Decoded{named.code_point, named.name.size()};
  }
  if (!text.starts_with("&#")) return std::nullopt;
  std::size_t at = 2;
  const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
  if (hex) ++at;
  const std::size_t digits = at;
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = hex_value(text[at]);
    if (digit < 0 || (!hex && digit > 9)) break;
    value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<unsigned>(digit),
                                    kLargestCodePoint + 1);
  }
  if (at == digits || value > kLargestCodePoint) return std::nullopt;
  if (at < text.size() && text[at] == ';') ++at;
  return Decoded{static_cast<char32_t>(value), at};
}

// The bytes of the unit at the start of `text`, each raw or percent-encoded
// ("%2F"); their length, else nothing.
std::optional<std::size_t> match_bytes(std::string_view text, std::string_view bytes) {
  std::size_t at = 0;
  for (const char byte : bytes) {
    if (at < text.size() && text[at] == byte) {
      ++at;
    } else if (text.size() >= at + 3 && text[at] == '%' && hex_value(text[at + 1]) >= 0 &&
               hex_value(text[at + 2]) >= 0 &&
               static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2])) == byte) {
      at += 3;
    } else {
      return std::nullopt;
    }
  }
  return at;
}

// Every length of text at `at` that writes the unit, in any form.
void unit_ends(std::string_view text, std::size_t at, const Unit& unit,
               std::vector<std::size_t>& ends) {
  const std::string_view rest = text.substr(at);
  if (const auto length = match_bytes(rest, unit.bytes)) ends.push_back(at + *length);
  if (!unit.code_point || rest.empty()) return;
  if (rest[0] == '\\') json_escape_ends(rest, *unit.code_point, at, ends);
  if (rest[0] != '&') return;
  const auto decoded = decode_html_reference(rest);
  if (decoded && decoded->code_point == *unit.code_point) ends.push_back(at + decoded->length);
}

// The places a match may have reached, kept from one start to the next.
struct Scratch {
  std::vector<std::size_t> reached;
  std::vector<std::size_t> next;
};

// The end of the longest writing of the secret that starts at `start`.
std::optional<std::size_t> match_at(std::string_view text, std::size_t start,
                                    const std::vector<Unit>& units, Scratch& scratch) {
  auto& [reached, next] = scratch;
  reached.assign(1, start);
  for (const Unit& unit : units) {
    next.clear();
    for (const std::size_t at : reached) unit_ends(text, at, unit, next);
    if (next.empty()) return std::nullopt;
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    reached.swap(next);
  }
  return reached.back();
}

}  // namespace

std::string without_secret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  const std::vector<Unit> units = units_of(secret);
  Scratch scratch;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (const auto end = match_at(text, at, units, scratch)) {
      out.append(text, copied, at - copied).append(REDACTED);
      at = copied = *end;
    } else {
      ++at;
    }
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace lorvane::cloud_asr
