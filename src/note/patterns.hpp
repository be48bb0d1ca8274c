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
// A whole plain value that a YAML 1.1 reader (PyYAML's safe loader) or a
// YAML 1.2 core-schema reader resolves to a number, an infinity, a NaN or a
// time stamp: 0x1F, 0o17, 0b101, 1_000, 1e5, 6.02e23, .inf, .NaN, 1:30,
// 2024-05-01 20:05:09 and the like. Matches nothing that such readers keep
// as text (1e, 0x, v1.0).
const Regex& yaml_non_text();

}  // namespace lorvane::note::patterns
