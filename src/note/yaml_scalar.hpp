// YAML scalars and front-matter lines. A value is written plain when a YAML
// reader would take it back as the same text, otherwise in double quotes
// with escapes. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvane::note {

// The value as written after "key: ": '' for an empty value; in double quotes
// when it could read as a null, a truth value (y and n included) or a
// number-like text, when a YAML 1.1 reader (PyYAML) or a YAML 1.2 core-schema
// reader would take it for a number, an infinity, a NaN or a time stamp
// (0x1F, 1_000, 1e5, .inf, 2024-05-01 20:05:09), when it starts or ends with
// an indicator or white space, holds ": " or " #", a line break, a tab, a
// quote, a backslash, a control character or a "<" that a Markdown reader
// showing the front matter as text could take for the start of raw HTML
// (before an ASCII letter, "/", "!", "?" or a character beyond ASCII); plain
// otherwise. Inside the quotes \t \n \r \" \\ are escaped, such a "<" is
// written \u003c, and other control characters
// become \u followed by four lower-case hexadecimal digits. The line and
// paragraph separators U+2028 and U+2029 and the non-characters U+FFFE and
// U+FFFF are treated like control characters: common YAML readers take the
// first two as line breaks and reject the last two.
std::string yaml_scalar(std::string_view value);

// Appends the line "{key}: {yaml_scalar(value)}"; the key is written as given.
void push_yaml_field(std::vector<std::string>& lines, std::string_view key, std::string_view value);

}  // namespace lorvane::note
