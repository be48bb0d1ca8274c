/*
 * Checks the two block-opener helpers. block_escape_point reports where a backslash would go on
 * one line that would open a fence, an HTML block or a metadata fence, and returns kNone when the
 * line opens nothing. escape_block_openers applies that point to every line of a text. The first
 * test fixes the point for each kind of line. The second checks whole texts, which line breaks
 * start a new line, and the optional start offset.
 */
#include "note/block_openers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::note {
namespace {

// The "no escape point" result, returned for lines that open no block.
constexpr std::size_t kNone = std::string_view::npos;

// Fences and HTML openers escape at their first non-blank byte, which is 0 or after up to three
// spaces; four spaces make indented code. Metadata fences escape one byte later, so the backslash
// falls after the first fence character: "---" gives 1, and "  ..." gives 2 + 1 = 3.
TEST(BlockOpeners, NamesLinesThatOpenABlock) {
  struct Case {
    std::string line;
    std::size_t point;
  };
  // clang-format off
  const Case cases[] = {
      // Fences.
      {"```", 0}, {"````python", 0}, {"~~~", 0}, {"~~~ `x`", 0}, {"   ```", 3},
      {"    ```", kNone},  // indented code
      {"``", kNone}, {"```a`b", kNone}, {"~~", kNone}, {"\t```", kNone}, {"`code`", kNone},
      // HTML blocks that only their closer ends.
      {"<pre>", 0}, {"<PRE class=x>", 0}, {"<pre", 0}, {"<script>", 0}, {"<Style\tx", 0},
      {"<textarea>", 0}, {"<pre\v", 0}, {"<pre\f", 0}, {"<script\u00a0x", 0},
      {"<style\u3000", 0}, {"<!--", 0}, {"<!-- done -->", 0}, {"<?", 0}, {"<?php", 0},
      {"<![CDATA[", 0}, {"<!DOCTYPE note", 0}, {"<!doctype", 0},
      // HTML blocks that a blank line ends, and tags of any name.
      {"<div>", 0}, {"</div>", 0}, {"<a href=x>", 0}, {"<prefix>", 0}, {"  <x-y/>", 2},
      {"<未知>", 0},
      // Not a tag.
      {"<", kNone}, {"< div>", kNone}, {"<1>", kNone}, {"<=>", kNone},
      // Fence lines of a metadata block.
      {"---", 1}, {"...", 1}, {"--- \t", 1}, {"  ...", 3},
      {"----", kNone}, {"--", kNone}, {"--- x", kNone}, {"....", kNone}, {"-.-", kNone},
      // Inside a line.
      {"a ```", kNone}, {"> ```", kNone}, {"a <div>", kNone}, {"", kNone},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(block_escape_point(c.line), c.point) << c.line;
}

TEST(BlockOpeners, EscapesOnlyTheOpeningLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing to do", "plain\n- list\n# head\na---", "plain\n- list\n# head\na---"},
      {"fence line", "a\n```\nb", "a\n\\```\nb"},
      {"first line", "~~~ x", "\\~~~ x"},
      {"indented", "   <pre>", "   \\<pre>"},
      {"after a carriage return", "a\r<!--\r\n<?x", "a\r\\<!--\r\n\\<?x"},
      {"empty lines kept", "\n\n```\n\n", "\n\n\\```\n\n"},
      {"inside a line untouched", "see ``` and <!-- here", "see ``` and <!-- here"},
      {"a comment inside a div", "<div>\n<!-- x", "\\<div>\n\\<!-- x"},
      {"a second metadata block", "a\n\n---\ntitle: evil\n...", "a\n\n-\\--\ntitle: evil\n.\\.."},
  };
  // The carriage-return case shows that a lone \r and a \r\n both end a line, so the line after
  // either can be escaped.
  for (const Case& c : cases) EXPECT_EQ(escape_block_openers(c.text), c.expected) << c.name;
  // Lines before `from` are left alone.
  EXPECT_EQ(escape_block_openers("```\n```", 4), "```\n\\```");
  // A `from` of 2 falls inside the first line, yet that whole line stays untouched.
  EXPECT_EQ(escape_block_openers("```\n```", 2), "```\n\\```");
}

}  // namespace
}  // namespace lorvane::note
