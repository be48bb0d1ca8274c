#include "note/markdown_escape.hpp"

#include <fmt/format.h>

#include <cctype>
#include <utility>
#include <vector>

namespace lorvane::note {
namespace {

// What a text place escapes beyond the shared rules.
struct Rules {
  bool join_lines = false;  // line breaks become blanks
  bool pipes = false;       // "|" becomes "\|"
  bool link = false;        // "[", "]" and "`" are escaped (so no code spans)
};

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) of a code span

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when a "<" before `next` could begin raw HTML or an autolink in some
// reader: a tag or closing tag, a comment or declaration, a processing
// instruction; pandoc's own Markdown also takes letters beyond ASCII.
bool may_open_html(char next) {
  return is_ascii_letter(next) || next == '/' || next == '!' || next == '?' ||
         static_cast<unsigned char>(next) >= 0x80;
}

std::size_t run_end(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == '`') ++at;
  return at;
}

// The code spans as a CommonMark reader finds them: a run of backticks opens
// a span that the next run of the same length closes; a run without such a
// closer is literal. Backslashes do not matter: the text's own backslashes
// are doubled before punctuation, so none of them escapes a backtick.
std::vector<Span> code_spans(std::string_view text) {
  std::vector<Span> spans;
  std::size_t at = text.find('`');
  while (at != std::string_view::npos) {
    const std::size_t open_end = run_end(text, at);
    std::size_t next = text.find('`', open_end);
    while (next != std::string_view::npos) {
      const std::size_t close_end = run_end(text, next);
      if (close_end - next == open_end - at) break;
      next = text.find('`', close_end);
    }
    if (next == std::string_view::npos) {
      at = text.find('`', open_end);
      continue;
    }
    const std::size_t close_end = run_end(text, next);
    spans.emplace_back(at, close_end);
    at = text.find('`', close_end);
  }
  return spans;
}

// Appends one line break (CRLF counts as one) as a blank; returns the bytes used.
std::size_t append_break(std::string& out, std::string_view text, std::size_t at) {
  out += ' ';
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

// A code span: shown as is, but table pipes and line breaks still apply.
void append_code_span(std::string& out, std::string_view span, const Rules& rules) {
  for (std::size_t i = 0; i < span.size();) {
    const char c = span[i];
    if (rules.join_lines && is_line_break(c)) {
      i += append_break(out, span, i);
      continue;
    }
    if (rules.pipes && c == '|') out += '\\';
    out += c;
    ++i;
  }
}

// True when the character at `i`, outside code spans, gets a backslash before it.
bool needs_backslash(std::string_view text, std::size_t i, const Rules& rules) {
  const char c = text[i];
  const bool last = i + 1 == text.size();
  switch (c) {
    case '\\':
      return last || is_ascii_punctuation(text[i + 1]) || is_line_break(text[i + 1]);
    case '<':
      return !last && may_open_html(text[i + 1]);
    case '|':
      return rules.pipes;
    case '`':
      return true;  // a backtick outside a code span: one no span closes
    case '[':
    case ']':
      return rules.link;
    default:
      return false;
  }
}

std::string escape_text(std::string_view text, const Rules& rules) {
  const std::vector<Span> spans = rules.link ? std::vector<Span>{} : code_spans(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t next_span = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (next_span < spans.size() && spans[next_span].first == i) {
      const auto [begin, end] = spans[next_span++];
      append_code_span(out, text.substr(begin, end - begin), rules);
      i = end;
      continue;
    }
    if (rules.join_lines && is_line_break(text[i])) {
      i += append_break(out, text, i);
      continue;
    }
    if (needs_backslash(text, i, rules)) out += '\\';
    out += text[i];
    ++i;
  }
  return out;
}

// True when the "&" at `at` begins something a Markdown reader would decode
// as a character reference ("&amp;", "&#65;").
bool starts_reference(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '#')) {
    ++end;
  }
  return end > at + 1 && end < text.size() && text[end] == ';';
}

void append_percent(std::string& out, char c) {
  out += fmt::format("%{:02X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
}

// Digits (at most nine) and "." or ")": where an ordered list marker ends, or npos.
std::size_t ordered_marker_end(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 9 || digits == text.size()) return std::string_view::npos;
  return text[digits] == '.' || text[digits] == ')' ? digits : std::string_view::npos;
}

}  // namespace

std::string heading_text(std::string_view text) {
  std::string out = escape_text(text, Rules{.join_lines = true});
  // A run of "#" at the end (blanks after it allowed) that stands alone or
  // after a blank would be read as the heading's closing sequence.
  std::size_t end = out.size();
  while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\t')) --end;
  std::size_t run = end;
  while (run > 0 && out[run - 1] == '#') --run;
  if (run < end && (run == 0 || out[run - 1] == ' ' || out[run - 1] == '\t')) {
    out.insert(run, 1, '\\');
  }
  return out;
}

std::string table_cell(std::string_view text) {
  return escape_text(text, Rules{.join_lines = true, .pipes = true});
}

std::string link_text(std::string_view text) {
  return escape_text(text, Rules{.join_lines = true, .pipes = true, .link = true});
}

std::string line_start_text(std::string_view text) {
  std::string out = link_text(text);
  if (out.empty()) return out;
  if (out[0] == '#' || out[0] == '>' || out[0] == '-' || out[0] == '+' || out[0] == '*') {
    out.insert(0, 1, '\\');
  } else if (const std::size_t marker = ordered_marker_end(out); marker != std::string::npos) {
    out.insert(marker, 1, '\\');
  }
  return out;
}

std::string body_text(std::string_view text) { return escape_text(text, Rules{}); }

std::string local_link_address(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '<' || c == '>') {
      out += '\\';
      out += c;
    } else if (c == '\\' && (i + 1 == path.size() || is_ascii_punctuation(path[i + 1]))) {
      out += "\\\\";
    } else if (c == '&' && starts_reference(path, i)) {
      out += "&amp;";
    } else if (c == '%' || c == '#' || c == '?' || is_line_break(c)) {
      append_percent(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

std::string link_address(std::string_view url) {
  constexpr std::string_view kEscaped = "<>()\\|`";
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    const bool control = byte <= 0x20 || byte == 0x7F;
    if (control || kEscaped.find(url[i]) != std::string_view::npos ||
        (url[i] == '&' && starts_reference(url, i))) {
      append_percent(out, url[i]);
    } else {
      out += url[i];
    }
  }
  return out;
}

}  // namespace lorvane::note
