/*
 * Checks the escapes that keep video text from acting as Markdown or HTML in each place a note
 * uses it: headings, table cells, body text, link text, line starts, local image addresses and web
 * addresses. Ordinary text must pass through every text place unchanged. Each other test fixes
 * what one place escapes and what it leaves literal.
 */
#include "note/markdown_escape.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lorvane::note {
namespace {

// One input and its expected output; the name labels the failure.
struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

// Runs the given escape over every case and reports the place and case name on a mismatch.
void expect_cases(const char* place, const std::function<std::string(std::string_view)>& escape,
                  std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(escape(c.text), c.expected) << place << ": " << c.name;
}

// Ordinary titles, names and lines come out unchanged in every text place.
TEST(MarkdownEscape, OrdinaryTextIsUnchanged) {
  // Each sample holds characters that look like Markdown but do nothing where they stand, such as
  // a lone "<", "#" inside a word, a backslash before a letter, or emphasis marks.
  const std::string ordinary[] = {
      "深入理解 C++: 模板与\"概念\"",
      "C# 入门 第1课",
      "满分100%攻略",
      "a < b > c",
      "1 <2",
      "*强调* 与 _下划线_",
      "A&B (1)",
      "C:\\path\\to",
      "【合集】第二季！",
      "email@example.com",
      "~~删除~~ 和 ^上标^",
      "`code` 与 <",
      "",
  };
  for (const std::string& text : ordinary) {
    EXPECT_EQ(heading_text(text), text) << text;
    EXPECT_EQ(table_cell(text), text) << text;
    EXPECT_EQ(body_text(text), text) << text;
    // Backticks are always escaped in link text, so samples that contain one are checked only in
    // the other places.
    if (text.find('`') == std::string::npos) {
      EXPECT_EQ(link_text(text), text) << text;
    }
  }
}

TEST(MarkdownEscape, SharedRules) {
  // Only a "<" that starts something HTML-like is escaped: a tag, a closing tag, a comment, a
  // processing instruction or an autolink. A backslash is doubled only before punctuation or at a
  // line end. Code spans are kept as written when their opening and closing backtick runs have the
  // same length; a run with no partner is escaped backtick by backtick.
  expect_cases("body", body_text,
               {
                   {"tag", "<textarea>", "\\<textarea>"},
                   {"closing tag", "a </b> c", "a \\</b> c"},
                   {"comment", "<!-- x -->", "\\<!-- x -->"},
                   {"processing instruction", "<?php", "\\<?php"},
                   {"autolink", "<http://x.example>", "\\<http://x.example>"},
                   {"tag name beyond ASCII", "<未知>", "\\<未知>"},
                   {"lone angle bracket", "a < b <= c <3", "a < b <= c <3"},
                   {"backslash before punctuation", "a\\*b\\", "a\\\\*b\\\\"},
                   {"backslash before a tag", "\\<b>", "\\\\\\<b>"},
                   {"backslash before a letter", "C:\\notes", "C:\\notes"},
                   {"backslash at a line end", "a\\\nb", "a\\\\\nb"},
                   {"code span kept as is", "see `<b>\\*` and <i>", "see `<b>\\*` and \\<i>"},
                   {"double backticks", "``a ` <b>`` <c>", "``a ` <b>`` \\<c>"},
                   {"unclosed backtick", "`<b>", "\\`\\<b>"},
                   {"runs of other lengths", "`` <b> `", "\\`\\` \\<b> \\`"},
                   {"line breaks kept", "a\r\n<b>\rc", "a\r\n\\<b>\rc"},
               });
}

// Each line break, whether \n, \r\n or a lone \r, becomes one blank. A trailing run of "#" is
// escaped, but a "#" inside a word is not.
TEST(MarkdownEscape, Heading) {
  expect_cases("heading", heading_text,
               {
                   {"line breaks", "a\nb\r\nc\rd", "a b c d"},
                   {"closing run", "第1课 #", "第1课 \\#"},
                   {"closing run with blanks", "a ### ", "a \\### "},
                   {"hashes alone", "##", "\\##"},
                   {"hash inside a word", "C#", "C#"},
                   {"escaped by its own backslash", "a \\#", "a \\\\#"},
                   {"tag", "<style>", "\\<style>"},
                   {"metadata fence after a break", "a\n---", "a ---"},
               });
}

// In a cell a pipe is escaped even inside a code span, because table rows are split on pipes
// before code spans are read. A backtick that no span closes is escaped too.
TEST(MarkdownEscape, TableCell) {
  expect_cases("cell", table_cell,
               {
                   {"pipe", "合集 | 第二季", "合集 \\| 第二季"},
                   {"pipe in a code span", "`a|b`", "`a\\|b`"},
                   {"backtick that no span closes", "a`b", "a\\`b"},
                   {"backslash before a pipe", "a\\|b", "a\\\\\\|b"},
                   {"line breaks", "a\nb\r\nc\rd", "a b c d"},
                   {"tag", "<xmp>", "\\<xmp>"},
               });
}

// In link text, brackets, backticks and pipes are always escaped and code spans are not kept, so
// the text cannot end the link or start another address.
TEST(MarkdownEscape, LinkText) {
  expect_cases("link", link_text,
               {
                   {"closing bracket", "a]b", "a\\]b"},
                   {"another address", "](http://evil.example/)", "\\](http://evil.example/)"},
                   {"brackets", "[x]", "\\[x\\]"},
                   {"trailing backslash", "a\\", "a\\\\"},
                   {"backtick", "a`b", "a\\`b"},
                   {"code span is not kept", "`<b>`", "\\`\\<b>\\`"},
                   {"pipe", "A | B", "A \\| B"},
                   {"line breaks", "a\n\n---", "a  ---"},
               });
  // Only a marker at the very start of the text is escaped: a heading, quote, list bullet,
  // ordered-list number or link-reference bracket. A ten-digit number is left alone, because it is
  // too long to start an ordered list.
  expect_cases("line start", line_start_text,
               {
                   {"ordinary", "合集名", "合集名"},
                   {"heading", "# 合集", "\\# 合集"},
                   {"quote", "> x", "\\> x"},
                   {"list", "- x", "\\- x"},
                   {"ordered list", "12. x", "12\\. x"},
                   {"ordered list with a bracket", "3) x", "3\\) x"},
                   {"number alone", "2024", "2024"},
                   {"too many digits", "1234567890. x", "1234567890. x"},
                   {"bracket", "[a]: http://x", "\\[a\\]: http://x"},
               });
}

TEST(MarkdownEscape, Addresses) {
  // Local addresses are percent-encoded only for '#', '%', '?' and line breaks, so "100%25"
  // becomes "100%2525". Angle brackets and backslashes before punctuation are backslash-escaped
  // instead. An '&' that starts a character reference becomes "&amp;".
  expect_cases("local", local_link_address,
               {
                   {"ordinary", "2024-05-01_标题 一_BV1/01_00-51.jpg",
                    "2024-05-01_标题 一_BV1/01_00-51.jpg"},
                   {"number sign", "a_C#-入门_BV1_frames/01.jpg", "a_C%23-入门_BV1_frames/01.jpg"},
                   {"percent", "满分100%25攻略/f.jpg", "满分100%2525攻略/f.jpg"},
                   {"question mark", "why?/f.jpg", "why%3F/f.jpg"},
                   {"line breaks", "a\nb\r", "a%0Ab%0D"},
                   {"angle brackets", "<a>", "\\<a\\>"},
                   {"backslash before punctuation", "x\\*y\\z\\", "x\\\\*y\\z\\\\"},
                   {"character reference", "a&amp;b & c", "a&amp;amp;b & c"},
               });
  // Web addresses keep their query and fragment characters but percent-encode everything else that
  // matters: a blank becomes %20, parentheses become %28 and %29, and the '&' of a character
  // reference becomes %26.
  expect_cases("web", link_address,
               {
                   {"ordinary", "https://i0.hdslb.com/bfs/archive/c.jpg?x=1&y=2#f",
                    "https://i0.hdslb.com/bfs/archive/c.jpg?x=1&y=2#f"},
                   {"blank and brackets", "http://x/a b(c)", "http://x/a%20b%28c%29"},
                   {"angle brackets and pipe", "<x>|y", "%3Cx%3E%7Cy"},
                   {"line break", "a\nb", "a%0Ab"},
                   {"backslash and backtick", "a\\`b", "a%5C%60b"},
                   {"character reference", "?a=1&amp;b", "?a=1%26amp;b"},
               });
}

}  // namespace
}  // namespace lorvane::note
