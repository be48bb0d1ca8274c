/*
 * Tests the Regex wrapper by its results. \s, \d and (?i) cover non-ASCII characters, and a group
 * that took no part is an empty optional. Offsets stay those of the caller's bytes even when
 * invalid bytes are matched as U+FFFD. Replacement text is literal and empty matches are handled,
 * compile failures come back as messages, and multi-megabyte subjects still match.
 */
#include "common/regex.hpp"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

// On a compile error this records a non-fatal expectation with the error text, so each case
// reports its own pattern.
Regex must_compile(std::string_view pattern) {
  auto re = Regex::compile(pattern);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error());
  return std::move(*re);
}

TEST(Regex, UnicodeClassesAndCase) {
  struct Case {
    const char* name;
    const char* pattern;
    std::string subject;
    std::optional<std::string> group1;
  };
  // A group1 of nullopt marks a case that must not match. The last case checks that the 0xFF byte
  // does not stop "bb" from being found after it.
  const Case cases[] = {
      {"\\s matches ideographic space", R"(a(\s)b)", "a\u3000b", "\u3000"},
      {"\\s matches no-break space", R"(a(\s)b)", "a\u00A0b", "\u00A0"},
      {"\\d matches full-width digits", R"((\d+))", "p=１２", "１２"},
      {"(?i) folds non-ASCII letters", R"((?i)(straße))", "STRAßE", "STRAßE"},
      {"no match", R"((x))", "abc", std::nullopt},
      {"invalid UTF-8 subject still matches", R"((b+))",
       "a\xff"
       "bb",
       "bb"},
  };
  for (const Case& c : cases) {
    const Regex re = must_compile(c.pattern);
    const auto m = re.first_match(c.subject);
    if (!c.group1) {
      EXPECT_FALSE(m.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(m.has_value()) << c.name;
    // groups[0] is the whole match and groups[1] the first capture.
    EXPECT_EQ(m->groups.at(1), c.group1) << c.name;
  }
}

TEST(Regex, UnsetGroupsAndOffsets) {
  const Regex re = must_compile("(a)|(b)");
  const auto m = re.first_match("xxb");
  ASSERT_TRUE(m);
  // Only the (b) branch matched, so group 1 is nullopt rather than an empty string. Start 2 and
  // end 3 are the byte offsets of "b" in "xxb".
  EXPECT_FALSE(m->groups[1].has_value());
  EXPECT_EQ(m->groups[2], "b");
  EXPECT_EQ(m->start, 2u);
  EXPECT_EQ(m->end, 3u);
}

// Offsets are the caller's bytes, also when the subject holds bytes that are
// matched as U+FFFD (three bytes in the copy PCRE2 sees).
TEST(Regex, OffsetsAreThoseOfTheCallersSubject) {
  struct Case {
    const char* name;
    const char* pattern;
    std::string subject;
    std::size_t from;
    std::optional<std::pair<std::size_t, std::size_t>> span;
    std::string whole;
  };
  // Traced example: in "\xc3\x28中c", 中 occupies bytes 2 to 4, so "c" is reported at 5..6 of the
  // caller's subject, whatever the length of the repaired copy. A `from` inside 中 (byte 1) moves
  // to the next character boundary at 3. A `from` equal to the size still allows an empty match,
  // and a `from` past the end finds nothing.
  const Case cases[] = {
      {"after a bad byte", "b",
       "\xff"
       "b",
       0, std::pair<std::size_t, std::size_t>{1, 2}, "b"},
      {"the bad byte itself", "\\x{FFFD}",
       "a\xff"
       "b",
       0, std::pair<std::size_t, std::size_t>{1, 2}, "\uFFFD"},
      {"after two bad bytes and a valid character", "c", "\xc3\x28中c", 0,
       std::pair<std::size_t, std::size_t>{5, 6}, "c"},
      {"from after the bad byte", "b",
       "b\xff"
       "b",
       1, std::pair<std::size_t, std::size_t>{2, 3}, "b"},
      {"from inside a character: the next one", "中|b", "中b", 1,
       std::pair<std::size_t, std::size_t>{3, 4}, "b"},
      {"from inside a character of a subject with a bad byte", ".", "中\xff", 2,
       std::pair<std::size_t, std::size_t>{3, 4}, "\uFFFD"},
      {"from at the end", "$", "a\xff", 2, std::pair<std::size_t, std::size_t>{2, 2}, ""},
      {"from beyond the end", "a", "a", 2, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto m = must_compile(c.pattern).first_match(c.subject, c.from);
    ASSERT_EQ(m.has_value(), c.span.has_value()) << c.name;
    if (!m) continue;
    EXPECT_EQ(std::pair(m->start, m->end), *c.span) << c.name;
    EXPECT_EQ(m->groups[0], c.whole) << c.name;
  }
}

TEST(Regex, ReplaceAllIsLiteralAndHandlesEmptyMatches) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* expected;
  };
  // "$1\\1" is inserted as written. x* matches empty at every character boundary: at 0, 1 and 2 in
  // "ab", giving "-a-b-". In "中" it matches only at 0 and 3, never between its bytes.
  const Case cases[] = {
      {R"(\s+)", "a  b\u3000\tc", "-", "a-b-c"},
      {R"([ \t]+\n)", "x \t\ny\n", "\n", "x\ny\n"},
      {"(b)", "abc", "$1\\1", "a$1\\1c"},  // no group references
      {"x*", "ab", "-", "-a-b-"},          // empty matches between characters
      {"x*", "中", "-", "-中-"},           // never splits a character
      {"z", "", "-", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(must_compile(c.pattern).replace_all(c.subject, c.replacement), c.expected)
        << c.pattern << " on " << c.subject;
  }
}

// An unbalanced parenthesis must come back as an error message, not a crash.
TEST(Regex, CompileErrorIsAMessage) {
  const auto re = Regex::compile("(unclosed");
  ASSERT_FALSE(re.has_value());
  EXPECT_FALSE(re.error().empty());
}

TEST(Regex, LongSubjectsDoNotFail) {
  const Regex re = must_compile(R"((?i)https?://[^\s<>"']+)");
  const std::string subject = "see https://" + std::string(4 << 20, 'a') + " end";
  const auto m = re.first_match(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->groups[0]->size(), (4u << 20) + 8);
}

}  // namespace
}  // namespace lorvane
