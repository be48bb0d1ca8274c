#include "note/block_openers.hpp"

#include <vector>

namespace lorvane::note {
namespace {

constexpr std::size_t kMaxIndent = 3;

std::size_t indent_of(std::string_view line) {
  std::size_t blanks = 0;
  while (blanks < line.size() && blanks <= kMaxIndent && line[blanks] == ' ') ++blanks;
  return blanks;
}

// "```" (no backtick in the text after the run) or "~~~", at least three.
bool opens_fence(std::string_view rest) {
  if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return false;
  const char mark = rest[0];
  std::size_t run = 0;
  while (run < rest.size() && rest[run] == mark) ++run;
  if (run < 3) return false;
  return mark == '~' || rest.find('`', run) == std::string_view::npos;
}

// "<" and what begins a tag, a closing tag, a comment, a declaration, CDATA or
// a processing instruction in some reader: every kind of HTML block, whatever
// white space the reader counts after the tag name.
bool opens_html(std::string_view rest) {
  if (rest.size() < 2 || rest[0] != '<') return false;
  const char next = rest[1];
  return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
         next == '!' || next == '?' || static_cast<unsigned char>(next) >= 0x80;
}

// "---" or "...", then only blanks and tabs.
bool is_metadata_fence(std::string_view rest) {
  if (!rest.starts_with("---") && !rest.starts_with("...")) return false;
  return rest.find_first_not_of(" \t", 3) == std::string_view::npos;
}

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::size_t block_escape_point(std::string_view line) {
  const std::size_t indent = indent_of(line);
  if (indent > kMaxIndent) return std::string_view::npos;
  const std::string_view rest = line.substr(indent);
  if (opens_fence(rest) || opens_html(rest)) return indent;
  if (is_metadata_fence(rest)) return indent + 1;
  return std::string_view::npos;
}

std::string escape_block_openers(std::string text, std::size_t from) {
  // Collect first, so that a note without such a line is not copied.
  std::vector<std::size_t> points;
  const std::string_view view(text);
  for (std::size_t at = from; at < view.size(); ++at) {
    const bool line_start = at == 0 || is_line_end(view[at - 1]);
    if (!line_start || is_line_end(view[at])) continue;
    const std::size_t first = at + indent_of(view.substr(at));
    if (first == view.size()) continue;
    const char c = view[first];
    if (c != '`' && c != '~' && c != '<' && c != '-' && c != '.') continue;  // cheaply
    std::size_t end = at;
    while (end < view.size() && !is_line_end(view[end])) ++end;
    const std::size_t point = block_escape_point(view.substr(at, end - at));
    if (point != std::string_view::npos) points.push_back(at + point);
  }
  if (points.empty()) return text;
  std::string out;
  out.reserve(text.size() + points.size());
  std::size_t copied = 0;
  for (std::size_t point : points) {
    out.append(view.substr(copied, point - copied));
    out.push_back('\\');
    copied = point;
  }
  out.append(view.substr(copied));
  return out;
}

}  // namespace lorvane::note
