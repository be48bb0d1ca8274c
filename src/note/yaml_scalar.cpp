#include "note/yaml_scalar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "note/patterns.hpp"

namespace lorvane::note {
namespace {

// Plain values a YAML 1.1 reader resolves to something other than a text
// (a lone y or n is a truth value there, as in pandoc's metadata).
// "=" (the value key) and "<<" (the merge key) make PyYAML refuse the whole
// document when they stand as a plain value.
constexpr std::array<std::string_view, 12> kReservedWords = {
    "~", "null", "true", "false", "yes", "no", "on", "off", "y", "n", "=", "<<"};
constexpr std::u32string_view kIndicatorStarts = U"\t !\"#%&'*,-:>?@[]`{|}";
constexpr std::u32string_view kBadEnds = U"\t :";
constexpr std::u32string_view kNeedsEscape = U"\n\r\t\"'\\";

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Characters that YAML 1.1 readers take as line breaks (U+2028, U+2029) or
// refuse anywhere in a document (U+FFFE, U+FFFF): written plain or raw they
// make such readers fail on the whole front matter, so they are escaped like
// control characters.
bool is_unsafe_for_readers(char32_t c) {
  return c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF;
}

bool must_escape(char32_t c) { return is_control(c) || is_unsafe_for_readers(c); }

bool contains(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

bool is_reserved_word(std::string_view value) {
  const std::string lowered = ascii_lower(value);
  return std::find(kReservedWords.begin(), kReservedWords.end(), lowered) != kReservedWords.end();
}

// Digits, plus signs, hyphens, full stops and colons only: reads as a number,
// a date or a time.
bool is_number_like(std::u32string_view chars) {
  return std::all_of(chars.begin(), chars.end(), [](char32_t c) {
    return (c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || c == U'.' || c == U':';
  });
}

// A value that a YAML 1.1 or 1.2 core reader takes for a number, an infinity,
// a NaN or a time stamp (0x1F, 1_000, 6.02e23, .inf). Every such value begins
// with a sign, a full stop or a digit, so other values skip the expression.
bool resolves_to_non_text(std::string_view value) {
  const char first = value.front();
  if (first != '+' && first != '-' && first != '.' && (first < '0' || first > '9')) return false;
  return patterns::yaml_non_text().matches(value);
}

// A "<" that a Markdown reader could take for the start of raw HTML (a tag,
// comment, declaration or processing instruction): a reader that shows the
// front matter as text would otherwise open an HTML block or tag there
// ("- <pre>" in a list runs to the end of the note).
bool opens_html_at(std::u32string_view chars, std::size_t i) {
  if (chars[i] != U'<' || i + 1 == chars.size()) return false;
  const char32_t next = chars[i + 1];
  return (next >= U'a' && next <= U'z') || (next >= U'A' && next <= U'Z') || next == U'/' ||
         next == U'!' || next == U'?' || next >= 0x80;
}

bool opens_html(std::u32string_view chars) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (opens_html_at(chars, i)) return true;
  }
  return false;
}

bool needs_quotes(std::string_view value, std::u32string_view chars) {
  if (is_reserved_word(value) || is_number_like(chars)) return true;
  if (resolves_to_non_text(value)) return true;
  if (contains(kIndicatorStarts, chars.front()) || contains(kBadEnds, chars.back())) return true;
  if (chars.find(U": ") != std::u32string_view::npos) return true;
  if (chars.find(U" #") != std::u32string_view::npos) return true;
  if (opens_html(chars)) return true;
  return std::any_of(chars.begin(), chars.end(),
                     [](char32_t c) { return contains(kNeedsEscape, c) || must_escape(c); });
}

void append_quoted_char(std::string& out, char32_t c) {
  switch (c) {
    case U'\t':
      out += "\\t";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (must_escape(c)) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
  } else {
    append_utf8(out, c);
  }
}

}  // namespace

std::string yaml_scalar(std::string_view value) {
  if (value.empty()) return "''";
  const std::u32string chars = decode_utf8(value);
  if (!needs_quotes(value, chars)) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (opens_html_at(chars, i)) {
      out += "\\u003c";
    } else {
      append_quoted_char(out, chars[i]);
    }
  }
  out += '"';
  return out;
}

void push_yaml_field(std::vector<std::string>& lines, std::string_view key,
                     std::string_view value) {
  lines.push_back(fmt::format("{}: {}", key, yaml_scalar(value)));
}

}  // namespace lorvane::note
