// The regular expressions behind the note helpers. Each is compiled once, on
// its first use (a function-local static, so a concurrent first use is safe),
// and then only read; a compiled Regex may be shared by any number of
// threads. Internal to the note module.
#pragma once

#include "common/regex.hpp"

namespace lorvane::note::patterns {

// One or more characters that may not stand in a file name: backslash,
// slash, colon, asterisk, question mark, double quote, angle brackets,
// vertical bar, line feed, carriage return, tab, and NUL (which would cut the
// name short when handed to the operating system).
const Regex& file_name_illegal();
// A run of Unicode white space.
const Regex& whitespace();
// Two or more blanks or tabs in a row.
const Regex& multi_space();
// A web link inside ASCII or full-width round brackets (with the brackets and
// any white space inside them), or a bare web link.
const Regex& url();
// Three or more line feeds in a row.
const Regex& multi_newline();
// Blanks and tabs at the end of a line, with the line feed.
const Regex& trailing_space();

}  // namespace lorvane::note::patterns
