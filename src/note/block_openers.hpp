// Lines of platform and transcript text that a CommonMark reader would take
// as the start of a fenced code block or of an HTML block that only a
// matching closer ends (<pre>, <script>, <style>, <textarea>, <!--, <?,
// <![CDATA[): such a block would run to the end of the note and swallow every
// keyframe image and time link after it. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane::note {

// True when the line (without its line end) opens a fence of three or more
// backticks or tildes, or an HTML block of the kinds above, after at most
// three blanks of indentation.
bool opens_unclosed_block(std::string_view line);

// The text with a backslash put before the first non-blank character of
// every line that opens_unclosed_block() names, so that the line reads as
// the same characters in a paragraph; other lines are unchanged. Lines end at
// a line feed, a carriage return or both, as a CommonMark reader splits them;
// only lines that start at or after `from` are looked at.
std::string escape_block_openers(std::string text, std::size_t from = 0);

}  // namespace lorvane::note
