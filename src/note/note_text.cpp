#include "note/note_text.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/time.hpp"
#include "note/patterns.hpp"

namespace lorvane::note {
namespace {

constexpr std::uint64_t kTenThousand = 10'000;
constexpr std::uint64_t kHundredMillion = 100'000'000;

// Digits with a comma between groups of three, counted from the right.
std::string grouped_digits(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// count / unit as a 64-bit float with one decimal: the nearest tenth of the
// stored binary value, an exact tie going to the even digit (so 12,500 gives
// 1.2 while 10,500, whose quotient 1.05 is stored a little above, gives 1.1).
std::string one_decimal(std::uint64_t count, std::uint64_t unit) {
  return fmt::format("{:.1f}", static_cast<double>(count) / static_cast<double>(unit));
}

}  // namespace

std::string clean_text(std::string_view text) {
  std::string out = patterns::url().replace_all(text, "");
  out = patterns::multi_space().replace_all(out, " ");
  out = patterns::trailing_space().replace_all(out, "\n");
  out = patterns::multi_newline().replace_all(out, "\n\n");
  return trim(out);
}

std::string clock_text(std::uint64_t seconds) {
  const std::uint64_t h = seconds / 3600;
  const std::uint64_t m = seconds % 3600 / 60;
  const std::uint64_t s = seconds % 60;
  if (seconds < 3600) return fmt::format("{:02}:{:02}", m, s);
  return fmt::format("{}:{:02}:{:02}", h, m, s);
}

std::string timestamp_link(std::string_view url, double time, std::optional<std::uint64_t> part) {
  if (part) {
    return fmt::format("[{}]({}?p={}&t={})", clock_text(whole_seconds(time)), url, *part,
                       saturating_i64(time));
  }
  return fmt::format("[{}]({}?t={})", clock_text(whole_seconds(time)), url, saturating_i64(time));
}

std::string compact_count(std::uint64_t count) {
  if (count < kTenThousand) return grouped_digits(count);
  if (count < kHundredMillion) return one_decimal(count, kTenThousand) + " 万";
  return one_decimal(count, kHundredMillion) + " 亿";
}

std::vector<std::string> staff_labels(const std::vector<bilibili::StaffMember>& staff) {
  std::vector<std::string> labels;
  labels.reserve(staff.size());
  for (const bilibili::StaffMember& member : staff) {
    labels.push_back(member.title.empty() ? member.name
                                          : fmt::format("{}（{}）", member.name, member.title));
  }
  return labels;
}

}  // namespace lorvane::note
