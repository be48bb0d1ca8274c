// Platform text in the note, escaped by the place it goes, as a Markdown
// renderer escapes its own output: each function makes the text read back as
// the same characters in that place in every CommonMark reader (and in
// pandoc's own Markdown), so that no title, name, tag or subtitle line can
// open raw HTML, cut a table cell, end a heading or a link early, or point a
// link of the note elsewhere. Ordinary text comes out unchanged. Pure
// functions; safe on any thread.
//
// Rules shared by the text places (all but the two addresses):
// - a backslash before ASCII punctuation, a line break or the end of the text
//   is doubled, so it stays a backslash whatever follows it in the note;
// - a "<" before an ASCII letter, "/", "!", "?" or a character beyond ASCII
//   (the start of a tag, comment, declaration or processing instruction in
//   some reader) is written "\<";
// - inside a code span of the text (a run of backticks closed by a run of the
//   same length) nothing of the above is escaped: a reader shows it as is;
// - a backtick outside such a span is written "\`", so that it cannot pair
//   with a backtick after the text (in the next table row, or in the note's
//   own words on the next line of the same paragraph).
#pragma once

#include <string>
#include <string_view>

namespace lorvane::note {

// Text of an ATX heading ("# {}"): the shared rules, every line break
// (LF, CR, CRLF) as one blank, and a closing run of "#" (alone or after a
// blank) written with a backslash before its first "#".
std::string heading_text(std::string_view text);

// Text of a cell of a pipe table: the shared rules, every "|" as "\|" (in
// code spans too, as the table readers want it), every line break as a blank.
std::string table_cell(std::string_view text);

// Text of a link ("[{}](address)"): the shared rules, "[", "]", "`" and "|"
// backslash-escaped (so code spans never form and the label may also stand
// in a table cell), every line break as a blank.
std::string link_text(std::string_view text);

// A text that begins a line of its own inside the note's own paragraph (a
// collection's title without a link): link_text(), and a first character
// that could open a heading, quote, list, rule or table written escaped.
std::string line_start_text(std::string_view text);

// Text that the note gives paragraphs of its own (the description, a
// subtitle line): the shared rules; line breaks are kept. Lines that would
// open a block are handled for the whole body by escape_block_openers().
std::string body_text(std::string_view text);

// A path relative to the note's folder, as the destination of a link
// between angle brackets: the path written as a URL, so a reader resolves it
// to that very file. "%" "#" "?" and line breaks are percent-escaped, "<" and
// ">" backslash-escaped, a backslash before punctuation or at the end
// doubled, and an "&" that begins a character reference written "&amp;";
// every other character (blanks and non-ASCII ones included) is kept.
std::string local_link_address(std::string_view path);

// A web address from the platform as a link destination without angle
// brackets: white space, control characters, "<", ">", "(", ")", "\", "|"
// and "`" percent-escaped (upper-case hexadecimal), and an "&" that begins a
// character reference written "%26"; a well-formed address is unchanged.
std::string link_address(std::string_view url);

}  // namespace lorvane::note
