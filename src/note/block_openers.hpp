// Lines of platform and transcript text that a Markdown reader would take as
// the start of a block of its own: a fenced code block, an HTML block of any
// kind (one that only its closer ends would run to the end of the note and
// swallow every keyframe image and time link after it; inside one that a
// blank line ends, a later comment opener hides the rest of the note from a
// browser), or a "---" / "..." fence line, which pandoc's own Markdown reads
// as the edge of a second metadata block. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane::note {

// Where a backslash makes the line (without its line end) plain paragraph
// text, or npos when it needs none. After at most three blanks of
// indentation: a fence of three or more backticks or tildes and a "<" before
// an ASCII letter, "/", "!", "?" or a character beyond ASCII get it before
// their first character; a line of exactly "---" or "..." (blanks and tabs
// may follow) gets it after the first one, so that no reader joins the rest
// into a dash or an ellipsis.
std::size_t block_escape_point(std::string_view line);

// The text with a backslash put where block_escape_point() says, in every
// line; other lines are unchanged. Lines end at a line feed, a carriage
// return or both, as a CommonMark reader splits them; only lines that start
// at or after `from` are looked at.
std::string escape_block_openers(std::string text, std::size_t from = 0);

}  // namespace lorvane::note
