#include "note/block_openers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::note {
namespace {

TEST(BlockOpeners, NamesFencesAndUnclosedHtmlBlocks) {
  struct Case {
    std::string line;
    bool opens;
  };
  const Case cases[] = {
      {"```", true},        {"````python", true},    {"~~~", true},
      {"~~~ `x`", true},    {"   ```", true},        {"    ```", false},  // indented code
      {"``", false},        {"```a`b", false},       {"~~", false},
      {"<pre>", true},      {"<PRE class=x>", true}, {"<pre", true},
      {"<prefix>", false},  {"<script>", true},      {"<Style\tx", true},
      {"<textarea>", true}, {"<!--", true},          {"<!-- done -->", true},
      {"<?", true},         {"<?php", true},         {"<![CDATA[", true},
      {"<!DOCTYPE", false}, {"<div>", false},        {"<a href=x>", false},
      {"a ```", false},     {"> ```", false},        {"", false},
      {"\t```", false},     {"`code`", false},       {"<", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opens_unclosed_block(c.line), c.opens) << c.line;
}

TEST(BlockOpeners, EscapesOnlyTheOpeningLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing to do", "plain\n- list\n# head", "plain\n- list\n# head"},
      {"fence line", "a\n```\nb", "a\n\\```\nb"},
      {"first line", "~~~ x", "\\~~~ x"},
      {"indented", "   <pre>", "   \\<pre>"},
      {"after a carriage return", "a\r<!--\r\n<?x", "a\r\\<!--\r\n\\<?x"},
      {"empty lines kept", "\n\n```\n\n", "\n\n\\```\n\n"},
      {"inside a line untouched", "see ``` and <!-- here", "see ``` and <!-- here"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_block_openers(c.text), c.expected) << c.name;
  // Lines before `from` are left alone.
  EXPECT_EQ(escape_block_openers("```\n```", 4), "```\n\\```");
  EXPECT_EQ(escape_block_openers("```\n```", 2), "```\n\\```");
}

}  // namespace
}  // namespace lorvane::note
