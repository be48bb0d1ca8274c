// Unicode text helpers over UTF-8 std::string: the one trim used everywhere
// (the Unicode White_Space property), UTF-8 validity, counting and cutting by
// Unicode scalar values, and full Unicode case mapping (ICU). All functions
// are pure and thread-safe. Invalid UTF-8 never crashes: decoding turns each
// bad sequence into U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane {

// True for the characters of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes White_Space characters from both ends (inner ones stay).
std::string trim(std::string_view text);
// Removes White_Space characters from the end only.
std::string trim_end(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Decodes the scalar value at `pos` (which must be inside the text) and
// advances `pos` past it; an invalid sequence consumes one byte, yields
// U+FFFD and sets `valid` to false. sanitize_utf8 and decode_utf8 follow it.
char32_t decode_one(std::string_view text, std::size_t& pos, bool& valid);

// Replaces every invalid UTF-8 sequence with U+FFFD; valid text is unchanged.
std::string sanitize_utf8(std::string_view text);

// Decodes UTF-8 into scalar values (invalid sequences become U+FFFD).
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// Number of Unicode scalar values (each invalid byte counts as one).
std::size_t count_scalars(std::string_view text);
// The first `count` scalar values of the text (the whole text when shorter).
std::string take_scalars(std::string_view text, std::size_t count);

// Full Unicode case mapping (one character may map to several).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// ASCII-only helpers for protocol texts (header names, schemes, hosts).
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace lorvane
