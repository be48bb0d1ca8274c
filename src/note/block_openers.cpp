#include "note/block_openers.hpp"

#include <array>
#include <vector>

#include "common/text.hpp"

namespace lorvane::note {
namespace {

constexpr std::size_t kMaxIndent = 3;
// HTML blocks that end only at their own closer (a blank line does not end
// them), by the opening text each begins with.
constexpr std::array<std::string_view, 3> kLiteralOpeners = {"<!--", "<?", "<![CDATA["};
constexpr std::array<std::string_view, 4> kRawTextTags = {"pre", "script", "style", "textarea"};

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

// "<pre", "<script", "<style" or "<textarea" in any case, then a blank, a
// tab, ">" or the end of the line.
bool opens_raw_text_tag(std::string_view rest) {
  if (rest.empty() || rest[0] != '<') return false;
  for (std::string_view tag : kRawTextTags) {
    if (rest.size() < tag.size() + 1 || !iequals_ascii(rest.substr(1, tag.size()), tag)) continue;
    const std::size_t after = tag.size() + 1;
    if (after == rest.size() || rest[after] == ' ' || rest[after] == '\t' || rest[after] == '>') {
      return true;
    }
  }
  return false;
}

bool opens_at(std::string_view rest) {
  if (opens_fence(rest) || opens_raw_text_tag(rest)) return true;
  for (std::string_view opener : kLiteralOpeners) {
    if (rest.starts_with(opener)) return true;
  }
  return false;
}

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Where the line that starts at `start` gets its backslash, or npos.
std::size_t escape_point(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size() && !is_line_end(text[end])) ++end;
  const std::string_view line = text.substr(start, end - start);
  if (!opens_unclosed_block(line)) return std::string_view::npos;
  return start + indent_of(line);
}

}  // namespace

bool opens_unclosed_block(std::string_view line) {
  const std::size_t indent = indent_of(line);
  if (indent > kMaxIndent) return false;
  return opens_at(line.substr(indent));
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
    if (c != '`' && c != '~' && c != '<') continue;  // the common case, cheaply
    if (const std::size_t point = escape_point(view, at); point != std::string_view::npos) {
      points.push_back(point);
    }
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
