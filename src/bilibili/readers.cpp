/*
 * Lenient conversions of JSON members into text, integers, floats and flags, plus HTML entity
 * decoding and URL normalising. Each json_* reader switches on the member's JSON type and returns
 * a default for null or any unhandled type. For strings it trims and then parses through
 * parse_signed, parse_float or parse_ascii_u64. json_text decodes entities through
 * unescape_html_entities, which applies kEntities in order with replace_every. No state is shared.
 */
#include "bilibili/readers.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

#include "common/text.hpp"
#include "common/time.hpp"

namespace lorvane::bilibili {
namespace {

using value_t = Json::value_t;

// Entities in the order they are decoded; "&amp;" must stay last so that a
// doubly escaped entity is decoded only once.
constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
    {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""},     {"&#39;", "'"}, {"&#x27;", "'"},
    {"&#x2F;", "/"}, {"&apos;", "'"}, {"&nbsp;", "\u00A0"}, {"&amp;", "&"},
};

// Scans left to right and resumes after each hit, so replaced text is never rescanned: replacing
// "&amp;" in "&amp;lt;" gives "&lt;", not "<".
std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos;
       hit = text.find(from, pos)) {
    // Copies the unmatched gap text[pos, hit) before the replacement.
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// "[+-]digits" within the signed 64-bit range.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The sign is already stripped, and parse_ascii_u64 needs at least one digit, so "+" or "-"
  // alone fails.
  const auto magnitude = parse_ascii_u64(text);
  if (!magnitude) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  if (!negative) {
    if (*magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
  }
  // A negative value may reach one past the positive maximum: "-9223372036854775808" has magnitude
  // 2^63 and is accepted.
  if (*magnitude > kMaxPositive + 1) return std::nullopt;
  // Unsigned negation wraps to 2^64 - m, which the cast turns into -m.
  return static_cast<std::int64_t>(0 - *magnitude);  // two's complement of the magnitude
}

// The standard text-to-float conversion: an optional sign, digits with an
// optional fraction and exponent, or inf / infinity / nan; the whole text.
std::optional<double> parse_float(std::string_view text) {
  // A lone leading "+" is removed; "++1" and "+-1" keep it and then fail in from_chars, and "+"
  // alone is left to fail.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);  // from_chars takes no "+"
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // Only a full parse counts: "1.5x" stops at "x" and gives nothing.
  if (ptr != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large gives an infinity, too small zero, as strtod rounds them.
    const std::string copy(text);
    // The copy supplies the terminating NUL that strtod needs and a string_view does not
    // guarantee.
    return std::strtod(copy.c_str(), nullptr);
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_ascii_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, since value*10+digit fits exactly when value <= (max-digit)/10;
    // "18446744073709551616" fails on its last digit.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string json_text(const Json* member) {
  if (member == nullptr) return {};
  switch (member->type()) {
    case value_t::string:
      // Entities are decoded first and the result is then trimmed.
      return trim(unescape_html_entities(member->get_ref<const std::string&>()));
    case value_t::boolean:
      return member->get<bool>() ? "true" : "false";
    case value_t::number_integer:
      return std::to_string(member->get<std::int64_t>());
    case value_t::number_unsigned:
      return std::to_string(member->get<std::uint64_t>());
    case value_t::number_float:
      return format_f64(member->get<double>());
    default:
      return {};
  }
}

std::int64_t json_i64(const Json* member) {
  if (member == nullptr) return 0;
  switch (member->type()) {
    case value_t::number_integer:
      return member->get<std::int64_t>();
    case value_t::number_unsigned:
      // A value above the signed maximum keeps its bit pattern: 2^64-1 becomes -1.
      return static_cast<std::int64_t>(member->get<std::uint64_t>());
    case value_t::number_float:
      return saturating_i64(member->get<double>());
    case value_t::string:
      // Unparsable or overflowing text, e.g. "12a" or "99999999999999999999", gives 0.
      return parse_signed(trim(member->get_ref<const std::string&>())).value_or(0);
    default:
      return 0;
  }
}

std::uint64_t json_u64_or(const Json* member, std::uint64_t fallback) {
  if (member == nullptr) return fallback;
  switch (member->type()) {
    case value_t::number_unsigned:
      return member->get<std::uint64_t>();
    case value_t::number_integer: {
      const std::int64_t value = member->get<std::int64_t>();
      // Negative integers become 0 rather than the fallback.
      return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    }
    case value_t::number_float:
      return saturating_u64(member->get<double>());
    case value_t::string: {
      std::string_view text = member->get_ref<const std::string&>();
      const std::string trimmed = trim(text);
      text = trimmed;
      // Only "+" is stripped, so " +7 " gives 7 while "-7" fails and gives the fallback.
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      return parse_ascii_u64(text).value_or(fallback);
    }
    default:
      return fallback;
  }
}

double json_f64(const Json* member) {
  if (member == nullptr) return 0;
  switch (member->type()) {
    case value_t::number_integer:
    case value_t::number_unsigned:
    case value_t::number_float:
      // Integers above 2^53 may lose precision in the conversion to double.
      return member->get<double>();
    case value_t::string:
      return parse_float(trim(member->get_ref<const std::string&>())).value_or(0);
    default:
      return 0;
  }
}

bool json_bool(const Json* member) {
  if (member == nullptr) return false;
  switch (member->type()) {
    case value_t::boolean:
      return member->get<bool>();
    case value_t::number_integer:
      return member->get<std::int64_t>() != 0;
    case value_t::number_unsigned: {
      const std::uint64_t value = member->get<std::uint64_t>();
      return value != 0 &&
             value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    case value_t::string: {
      const std::string text = trim(member->get_ref<const std::string&>());
      // Decided by length in scalars: an empty text is false, a single scalar is false only for
      // "0", five only for "false" in any ASCII case; "no" is true.
      switch (count_scalars(text)) {
        case 0:
          return false;
        case 1:
          return text != "0";
        case 5:
          return !iequals_ascii(text, "false");
        default:
          return true;
      }
    }
    default:
      return false;
  }
}

std::string unescape_html_entities(std::string_view text) {
  // Text without "&" holds no entity and is returned as it is.
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out(text);
  for (const auto& [entity, replacement] : kEntities) {
    // Each entity is replaced throughout before the next, and "&amp;" comes last, so "&amp;lt;"
    // ends as "&lt;".
    if (out.find(entity) != std::string::npos) out = replace_every(out, entity, replacement);
  }
  return out;
}

std::string normalize_url(std::string_view text) {
  const std::string trimmed = trim(text);
  std::string_view view = trimmed;
  if (view.starts_with("//")) return "https:" + trimmed;
  if (view.starts_with("http://")) return "https://" + std::string(view.substr(7));
  return trimmed;
}

}  // namespace lorvane::bilibili
