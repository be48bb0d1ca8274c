/*
 * Tests the note text helpers: clean_text strips links and tidies blanks and empty lines,
 * clock_text and timestamp_link turn seconds into clock labels and query links, compact_count
 * shortens large counts, and staff_labels joins names with roles. Each test is a table of cases
 * checked in a loop, with the case name or input streamed into the failure message. The
 * concurrency test must stay first so that it makes the first use of the expressions.
 */
#include "note/note_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace lorvane::note {
namespace {

// Defined first so that it runs before any other use of the expressions.
// The expressions are compiled on first use; a first use from several threads
// at once must give every thread the same, working expressions.
TEST(NoteExpressions, ConcurrentFirstUse) {
  // Eight threads each write only their own slot, so the vector needs no lock; join comes before
  // any result is read.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The input carries both a link between blanks and a run of three empty lines, so one call
    // uses both the link and the empty-line expressions.
    threads.emplace_back(
        [&results, i] { results[i] = clean_text("a  https://x.example  b\n\n\n\nc"); });
  }
  for (std::thread& t : threads) t.join();
  // Worked: the link and its surrounding blanks collapse to one blank ("a b"), and the four line
  // breaks keep a single empty line ("\n\n").
  for (const std::string& r : results) EXPECT_EQ(r, "a b\n\nc");
}

TEST(CleanText, LinksSpacesAndEmptyLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Each row names one rule; as the rows show, only lowercase schemes count as links, carriage
  // returns are left alone, and text made only of links ends up empty.
  const Case cases[] = {
      {"link in ASCII brackets with inner white space", "see ( https://a.example/x ) now",
       "see now"},
      {"link in full-width brackets", "看（https://a.example/x）这里", "看这里"},
      {"mixed bracket kinds", "a(https://x.example）b", "ab"},
      {"ideographic space inside brackets", "a（\u3000https://x.example\u3000）b", "ab"},
      {"bare link between blanks leaves one blank", "a https://x.example/p?q=1 b", "a b"},
      {"link ends before a bracket", "https://x.example/a(b)", "(b)"},
      {"opening bracket without closing keeps the bracket", "a (https://x.example b", "a ( b"},
      {"capitalised scheme is not a link", "HTTPS://X.EXAMPLE stays", "HTTPS://X.EXAMPLE stays"},
      {"five empty lines keep one", "a\n\n\n\n\n\nb", "a\n\nb"},
      {"lines of blanks count as empty", "a\n  \n\t\n \nb", "a\n\nb"},
      {"trailing blanks of a line go", "a  \t\nb", "a\nb"},
      {"blank runs become one blank", "a  \t b", "a b"},
      {"outer white space goes", "\u3000\n a \n\n", "a"},
      {"carriage returns are not touched", "a \r\n\r\n\r\n\r\nb", "a \r\n\r\n\r\n\r\nb"},
      {"only links", "https://a.example (https://b.example)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_text(c.text), c.expected) << c.name;
}

TEST(ClockText, Boundaries) {
  struct Case {
    std::uint64_t seconds;
    const char* expected;
  };
  // Below one hour the form is MM:SS; from 3600 on, hours appear unpadded and can pass 99.
  const Case cases[] = {{0, "00:00"},
                        {754, "12:34"},
                        {3599, "59:59"},
                        {3600, "1:00:00"},
                        {3661, "1:01:01"},
                        {360000, "100:00:00"},
                        {std::numeric_limits<std::uint64_t>::max(), "5124095576030431:00:15"}};
  for (const Case& c : cases) EXPECT_EQ(clock_text(c.seconds), c.expected) << c.seconds;
}

TEST(TimestampLink, ClockClampsQueryTruncates) {
  struct Case {
    double time;
    const char* expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The label and the query treat the time differently: the label clamps negatives and NaN to
  // 00:00 and saturates infinity at the largest clock, while the query truncates toward zero, so
  // -3.7 gives t=-3 and ±infinity give the int64 limits.
  const Case cases[] = {
      {0.9, "[00:00](U?t=0)"},
      {61.5, "[01:01](U?t=61)"},
      {-3.7, "[00:00](U?t=-3)"},
      {std::nan(""), "[00:00](U?t=0)"},
      {3600.0, "[1:00:00](U?t=3600)"},
      {inf, "[5124095576030431:00:15](U?t=9223372036854775807)"},
      {-inf, "[00:00](U?t=-9223372036854775808)"},
  };
  for (const Case& c : cases) EXPECT_EQ(timestamp_link("U", c.time), c.expected) << c.time;
}

TEST(TimestampLink, PartNumberGoesBeforeTheTime) {
  struct Case {
    double time;
    std::optional<std::uint64_t> part;
    const char* expected;
  };
  // With a part, p= comes before t=, and the label and the query are built just as they are
  // without it.
  const Case cases[] = {
      {42.9, 2, "[00:42](U?p=2&t=42)"},
      {-3.7, 3, "[00:00](U?p=3&t=-3)"},
      {3600, 12, "[1:00:00](U?p=12&t=3600)"},
      {42, std::nullopt, "[00:42](U?t=42)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timestamp_link("U", c.time, c.part), c.expected) << c.expected;
  }
}

TEST(CompactCount, FormsAndRounding) {
  struct Case {
    std::uint64_t count;
    const char* expected;
  };
  // Below 10000 counts get thousands separators; from 10000 they are divided by 10000 (or by
  // 100000000 for the second unit) and shown with one decimal. The rounding rows depend on how the
  // decimal quotient is stored in binary, not on the printed digits alone.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1234, "1,234"},
      {9999, "9,999"},
      {10000, "1.0 万"},
      {12345, "1.2 万"},
      {12500, "1.2 万"},  // exact tie, even digit kept
      {10500, "1.1 万"},  // 1.05 is stored a little above the tie
      {11500, "1.1 万"},  // 1.15 is stored a little below the tie
      {10501, "1.1 万"},
      {10499, "1.0 万"},
      {99949999, "9995.0 万"},
      {99999999, "10000.0 万"},  // the form is chosen on the integer
      {100000000, "1.0 亿"},
      {105000000, "1.1 亿"},
      {115000000, "1.1 亿"},
      {125000000, "1.2 亿"},  // an exact tie keeps the even digit
      {1234567890, "12.3 亿"},
      {std::numeric_limits<std::uint64_t>::max(), "184467440737.1 亿"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_count(c.count), c.expected) << c.count;
}

TEST(StaffLabels, NameAndRole) {
  // An empty role gives the bare name; a non-empty one is appended in full-width brackets.
  const std::vector<bilibili::StaffMember> staff = {
      {"甲", "UP主", "", 1}, {"乙", "", "", 2}, {"C", "剪辑", "", 3}};
  EXPECT_EQ(staff_labels(staff), (std::vector<std::string>{"甲（UP主）", "乙", "C（剪辑）"}));
  EXPECT_TRUE(staff_labels({}).empty());
}

}  // namespace
}  // namespace lorvane::note
