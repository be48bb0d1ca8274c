/*
 * Reads and writes JSON text. parse_json runs a cheap scan that rejects NUL bytes and over-deep
 * nesting, then hands the text to the nlohmann parser and turns its exceptions into failed
 * results. dump_json walks a value through write_value and write_container, which call each other,
 * writing floats with format_f64 and strings with json_quote. json_member and json_first_member
 * are lookups that accept null or non-object values and return nullptr.
 */
#include "common/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/text.hpp"

namespace lorvane {
namespace {

constexpr char kNulByte[] = "syntax error at byte {}: a NUL byte is not JSON";
constexpr char kTooDeep[] = "JSON nesting deeper than {} levels";

// Deepest nesting of arrays and objects outside strings, scanning stops as
// soon as the limit is passed.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    // Inside a string, brackets do not count. The escape flag stops a \" from ending the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With kMaxJsonDepth at 512, the 513th unclosed '[' or '{' ends the scan with false.
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      // On unbalanced text the depth can go negative; rejecting such text is left to the parser.
      --depth;
    }
  }
  return true;
}

// Forward declaration, needed because write_value and write_container call each other.
template <class J>
void write_value(std::string& out, const J& value);

template <class J>
void write_container(std::string& out, const J& value) {
  bool first = true;
  if (value.is_array()) {
    out.push_back('[');
    for (const auto& item : value) {
      if (!first) out.push_back(',');
      first = false;
      write_value(out, item);
    }
    out.push_back(']');
    return;
  }
  out.push_back('{');
  // Members come out in the container's own order: sorted keys for Json, insertion order for
  // OrderedJson.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out.push_back(',');
    first = false;
    out += json_quote(it.key());
    out.push_back(':');
    write_value(out, it.value());
  }
  out.push_back('}');
}

template <class J>
void write_value(std::string& out, const J& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float: {
      const double d = value.template get<double>();
      // JSON has no literal for NaN or infinity, so these become null.
      out += std::isfinite(d) ? format_f64(d) : "null";
      return;
    }
    case nlohmann::json::value_t::string:
      out += json_quote(value.template get_ref<const std::string&>());
      return;
    // Binary values have no JSON text form and are written as null.
    case nlohmann::json::value_t::binary:
      out += "null";
      return;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      write_container(out, value);
      return;
  }
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // The parser takes a NUL byte for the end of its input and would accept a
  // value followed by one (and anything after it). JSON allows no raw NUL
  // anywhere, not even inside a string, so any NUL makes the text unreadable.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    // The byte position is 1-based: "a\0" reports byte 2.
    return fail(fmt::format(kNulByte, nul + 1));
  }
  if (!nesting_within_limit(text)) return fail(fmt::format(kTooDeep, kMaxJsonDepth));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    // The parser quotes the bytes it last read, which may be a cut sequence.
    return fail(sanitize_utf8(e.what()));
  }
}

std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Scientific format with no precision gives the shortest digits that read back exactly.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // sci looks like "-1.2345e+07": split into sign, digits and exponent.
  std::string out = sci.front() == '-' ? "-" : "";
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  // Keeps only the significant digits, dropping the sign and the decimal point.
  for (char c : sci.substr(out.size(), e_pos - out.size())) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading '+', so it is removed first; "-07" reads as -7.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int n = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // value = 0.digits × 10^kk
  const int k = kk - n;         // value = digits × 10^k
  // 100.0 gives "1e+02", so digits is "1", kk = 3 and k = 2, and the result is "100.0". Whole
  // numbers up to 16 digits are written out this way.
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (n == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    // 1.5e-7 gives digits "15" and kk = -6, so the result is "1.5e-7".
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string dump_json(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string dump_json(const OrderedJson& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string json_quote(std::string_view raw) {
  // Sanitizing first means the output is always valid UTF-8.
  const std::string text = sanitize_utf8(raw);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

const Json* json_member(const Json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto it = value->find(key);
  // The pointer points into `value`; it stays valid only while `value` is neither changed nor
  // destroyed.
  return it == value->end() ? nullptr : &*it;
}

const Json* json_member(const Json& value, std::string_view key) {
  return json_member(&value, key);
}

const Json* json_first_member(const Json& value, std::initializer_list<std::string_view> keys) {
  // The first key present wins, even if its value is null.
  for (std::string_view key : keys) {
    if (const Json* member = json_member(value, key)) return member;
  }
  return nullptr;
}

}  // namespace lorvane
