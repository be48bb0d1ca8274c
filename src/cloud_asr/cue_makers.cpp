#include "cloud_asr/cue_makers.hpp"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>

#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

using bilibili::Cue;

// Factor between the ":"-separated parts of a time text.
constexpr double kTimePartFactor = 60.0;

// --- Plain text -------------------------------------------------------------

// ! ; ? in ASCII and full width, and the ideographic full stop.
bool is_sentence_end(char32_t c) {
  switch (c) {
    case U'!':
    case U';':
    case U'?':
    case U'\uFF01':
    case U'\uFF1B':
    case U'\uFF1F':
    case U'\u3002':
      return true;
    default:
      return false;
  }
}

// The trimmed, non-empty pieces of the text: a line break ends a piece and is
// dropped; a sentence end character ends a piece and stays in it.
std::vector<std::string> cut_into_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::u32string buffer;
  const auto flush = [&] {
    std::string piece = trim(encode_utf8(buffer));
    buffer.clear();
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  for (char32_t c : decode_utf8(text)) {
    if (c == U'\n' || c == U'\r') {
      flush();
      continue;
    }
    buffer.push_back(c);
    if (is_sentence_end(c)) flush();
  }
  flush();
  return pieces;
}

// To 0.01 s, halves away from zero. A value too large to scale is already
// finer than its own precision and is kept.
double round_to_centiseconds(double seconds) {
  const double scaled = seconds * 100.0;
  if (!std::isfinite(scaled)) return seconds;
  return std::round(scaled) / 100.0;
}

// --- Time values ------------------------------------------------------------

// A "C" locale for the one strtod call below, so that a locale set by the
// desktop shell cannot change the decimal point.
class CLocale {
 public:
  CLocale() : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {}
  ~CLocale() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

// The value of a decimal text that from_chars found outside the double range:
// ±infinity on overflow, ±0 on underflow, as the IEEE rounding gives.
double out_of_range_value(std::string_view decimal) {
  static const CLocale c_locale;
  const std::string text(decimal);
  if (c_locale.get() == static_cast<locale_t>(nullptr)) return 0.0;  // out of memory only
  return strtod_l(text.c_str(), nullptr, c_locale.get());
}

double parse_time_text(std::string_view raw) {
  const std::string text = trim(raw);
  if (text.empty()) return 0;
  std::string_view rest(text);
  if (rest.find(':') == std::string_view::npos) return read_decimal(rest).value_or(0);
  double value = 0;
  while (true) {
    const std::size_t colon = rest.find(':');
    const auto part = read_decimal(trim(rest.substr(0, colon)));
    if (!part) return 0;
    value = value * kTimePartFactor + *part;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // inf:-inf folds to NaN; a NaN time counts as unreadable.
  return std::isnan(value) ? 0 : value;
}

// --- Segments ---------------------------------------------------------------

// Start candidates by array position; 0 for elements that are not objects.
std::vector<double> start_candidates(const Json& segments) {
  std::vector<double> starts;
  starts.reserve(segments.size());
  for (const Json& element : segments) {
    starts.push_back(element.is_object() ? parse_time_value(json_first_member(
                                               element, {"start", "start_time", "timestamp"}))
                                         : 0.0);
  }
  return starts;
}

// The cue of the element at `index`, or nothing when it has no usable text.
std::optional<Cue> segment_cue(const Json& element, std::size_t index,
                               const std::vector<double>& starts, double limit) {
  if (!element.is_object()) return std::nullopt;
  const Json* text = json_first_member(element, {"text", "content"});
  if (text == nullptr || !text->is_string()) return std::nullopt;
  std::string trimmed = trim(text->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;

  const double start = std::fmin(std::fmax(starts[index], 0.0), limit);
  double end_candidate = 0;
  const Json* end = json_first_member(element, {"end", "end_time"});
  if (end != nullptr && !end->is_null()) {
    end_candidate = parse_time_value(end);
  } else if (index + 1 < starts.size()) {
    end_candidate = std::fmin(starts[index + 1], limit);
  } else {
    end_candidate = start + kLastSegmentSeconds;
  }
  const double shortest_end = start + kMinSegmentSeconds;
  const double end_time =
      std::fmin(std::fmax(end_candidate, shortest_end), std::fmax(limit, shortest_end));
  return Cue{start, end_time, std::move(trimmed)};
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  const char* const end = text.data() + text.size();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = out_of_range_value(text);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (std::isnan(value)) return std::nullopt;
  return value;
}

std::vector<Cue> split_text_into_cues(std::string_view text, double start, double duration) {
  const std::vector<std::string> pieces = cut_into_pieces(trim(text));
  if (pieces.empty()) return {};
  std::vector<std::size_t> counts;
  std::size_t total = 0;
  for (const std::string& piece : pieces) {
    counts.push_back(count_scalars(piece));
    total += counts.back();
  }
  if (!(duration > 0)) duration = static_cast<double>(pieces.size()) * kUnknownPieceSeconds;

  const double end_of_all = start + duration;
  double cursor = start;
  std::vector<Cue> cues;
  cues.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    const double share = static_cast<double>(counts[i]) * duration / static_cast<double>(total);
    const double target = last ? end_of_all : cursor + std::fmax(share, kMinPieceSeconds);
    const double lower = cursor + kMinPieceSeconds;
    const double upper = std::fmax(end_of_all, lower);
    const double end = std::fmin(std::fmax(target, lower), upper);
    cues.push_back(Cue{round_to_centiseconds(cursor), round_to_centiseconds(end), pieces[i]});
    cursor = end;
  }
  return cues;
}

std::vector<Cue> parse_segments(const Json& value, double limit) {
  const double bound = limit > 0 ? limit : kNoTimeLimitSeconds;
  const Json* segments = json_member(value, "segments");
  if (segments == nullptr || !segments->is_array()) return {};
  const std::vector<double> starts = start_candidates(*segments);
  std::vector<Cue> cues;
  std::size_t index = 0;
  for (const Json& element : *segments) {
    if (auto cue = segment_cue(element, index, starts, bound)) cues.push_back(std::move(*cue));
    ++index;
  }
  std::stable_sort(cues.begin(), cues.end(),
                   [](const Cue& a, const Cue& b) { return a.start < b.start; });
  return cues;
}

double parse_time_value(const Json* value) {
  if (value == nullptr) return 0;
  if (value->is_number()) {
    const double seconds = value->get<double>();
    return std::isnan(seconds) ? 0 : seconds;
  }
  if (value->is_string()) return parse_time_text(value->get_ref<const std::string&>());
  return 0;
}

}  // namespace lorvane::cloud_asr
