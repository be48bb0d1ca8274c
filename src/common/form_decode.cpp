/*
 * Turns form-encoded text into pairs. form_decode splits the text at "&" and at the first "=",
 * then passes each name and value through decode_component, which maps "+" to a blank,
 * percent-decodes, and then applies utf8_lossy. utf8_lossy copies ASCII bytes directly and hands
 * each other byte to sequence_at, which checks it against the lead-byte table. form_decode_map and
 * query_value sit on top of the pair list.
 */
#include "common/form_decode.hpp"

#include <cstddef>

namespace lorvane::http {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Continuation bytes a lead byte asks for and the range of the first of
// them (the WHATWG decoder's "lower/upper boundary"); 0 needed: invalid lead.
struct LeadByte {
  int needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
};

// The narrowed first-continuation ranges reject overlong forms (after E0 and F0), surrogates
// (after ED) and code points above U+10FFFF (after F4); C0, C1 and F5 and above give needed 0.
LeadByte lead_byte(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1};
  if (b == 0xE0) return {2, 0xA0};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2};
  if (b == 0xF0) return {3, 0x90};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return {3};
  return {};
}

// Length of the valid sequence at `pos`, or the negated length of the
// maximal invalid subpart there (at least 1 byte).
std::ptrdiff_t sequence_at(std::string_view bytes, std::size_t pos) {
  const LeadByte lead = lead_byte(static_cast<unsigned char>(bytes[pos]));
  if (lead.needed == 0) return -1;
  std::size_t next = pos + 1;
  for (int k = 0; k < lead.needed; ++k, ++next) {
    // Input that ends mid-sequence makes the bytes read so far one invalid subpart.
    if (next >= bytes.size()) return -static_cast<std::ptrdiff_t>(next - pos);
    const auto b = static_cast<unsigned char>(bytes[next]);
    const unsigned char lower = k == 0 ? lead.lower : 0x80;
    const unsigned char upper = k == 0 ? lead.upper : 0xBF;
    // The subpart stops before the out-of-range byte, which is then read again as a new lead: "E2
    // 82 41" gives one U+FFFD for "E2 82", then "A".
    if (b < lower || b > upper) return -static_cast<std::ptrdiff_t>(next - pos);
  }
  return static_cast<std::ptrdiff_t>(next - pos);
}

// One name or value: "+" as a blank first, so that "%2B" stays a plus.
std::string decode_component(std::string_view text) {
  std::string spaced(text);
  for (char& ch : spaced) {
    if (ch == '+') ch = ' ';
  }
  return utf8_lossy(percent_decode(spaced));
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      out += bytes[pos++];
      continue;
    }
    const std::ptrdiff_t length = sequence_at(bytes, pos);
    if (length > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(length)));
      pos += static_cast<std::size_t>(length);
    } else {
      out += kReplacement;
      pos += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two hex digits after the "%": "%4" at the end and "%G1" stay as typed, while "%41"
    // becomes "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

QueryPairs form_decode(std::string_view text) {
  QueryPairs pairs;
  std::size_t start = 0;
  // The "<=" also visits the empty piece after a trailing "&", and that piece is then skipped.
  // "a=1&&b" yields ("a", "1") and ("b", ""), and empty text yields no pairs.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      const std::string_view name = pair.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      pairs.emplace_back(decode_component(name), decode_component(value));
    }
    start = end + 1;
  }
  return pairs;
}

QueryMap form_decode_map(std::string_view text) {
  QueryMap map;
  for (auto& [name, value] : form_decode(text))
    map.insert_or_assign(std::move(name), std::move(value));
  return map;
}

// A missing name and a name with an empty value give the same empty text.
std::string query_value(const QueryMap& query, std::string_view name) {
  const auto found = query.find(name);
  return found == query.end() ? std::string() : found->second;
}

}  // namespace lorvane::http
