#include "common/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <vector>

#include "common/text.hpp"

namespace lorvane {

struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

std::string pcre2_error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// Runs one match at `from`; fills `match` and returns true on success.
bool match_at(const pcre2_code* code, MatchData& md, std::string_view subject, std::size_t from,
              RegexMatch& match) {
  if (md.data == nullptr) return false;
  const auto run = [&](uint32_t options) {
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       PCRE2_NO_UTF_CHECK | options, md.data, nullptr);
  };
  int rc = run(0);
  // The JIT's small stack can run out on long subjects; the interpreter can't.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT);
  if (rc < 0) return false;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md.data);
  const uint32_t pairs = pcre2_get_ovector_count(md.data);
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  match.groups.assign(groups + 1, std::nullopt);
  for (uint32_t i = 0; i <= groups && i < pairs; ++i) {
    const PCRE2_SIZE start = ovector[2 * i];
    const PCRE2_SIZE end = ovector[2 * i + 1];
    if (start == PCRE2_UNSET || end < start) continue;
    match.groups[i] = std::string(subject.substr(start, end - start));
  }
  match.start = ovector[0];
  match.end = ovector[1];
  return true;
}

// The subject as PCRE2 sees it: valid UTF-8, each bad byte replaced by
// U+FFFD (three bytes), with the way back to the caller's byte offsets.
class MatchSubject {
 public:
  explicit MatchSubject(std::string_view subject) {
    if (is_valid_utf8(subject)) {
      text_ = subject;
      return;
    }
    to_original_.reserve(subject.size() + subject.size() / 2 + 1);
    for (std::size_t pos = 0; pos < subject.size();) {
      const std::size_t start = pos;
      bool valid = false;
      const char32_t c = decode_one(subject, pos, valid);
      const std::size_t before = clean_.size();
      append_utf8(clean_, c);
      for (std::size_t i = before; i < clean_.size(); ++i) {
        to_original_.push_back(valid ? start + (i - before) : start);
      }
    }
    to_original_.push_back(subject.size());
    text_ = clean_;
  }

  MatchSubject(const MatchSubject&) = delete;
  MatchSubject& operator=(const MatchSubject&) = delete;

  std::string_view text() const { return text_; }

  std::size_t to_original(std::size_t offset) const {
    return to_original_.empty() ? offset : to_original_[offset];
  }

  // The clean offset of the first character that begins at or after the
  // caller's offset `from` (at most the text's end).
  std::size_t from_original(std::size_t from) const {
    if (to_original_.empty()) {
      while (from < text_.size() && is_continuation(text_[from])) ++from;
      return from;
    }
    // Offsets grow together: the first clean character at or after `from`.
    std::size_t clean = 0;
    while (clean < text_.size() && (is_continuation(text_[clean]) || to_original_[clean] < from)) {
      ++clean;
    }
    return clean;
  }

 private:
  static bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  std::string clean_;                     // only for a subject that is not valid UTF-8
  std::string_view text_;                 // the subject itself, or clean_
  std::vector<std::size_t> to_original_;  // empty: the offsets are the same
};

// Length in bytes of the UTF-8 character that begins at `pos`.
std::size_t char_length(std::string_view text, std::size_t pos) {
  std::size_t next = pos + 1;
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
  return next - pos;
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (code == nullptr) {
    return fail(fmt::format("正则表达式无效（位置 {}）：{}", offset, pcre2_error_text(error)));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // optional speed-up; failure is harmless
  auto holder = std::make_shared<Code>();
  holder->code = code;
  return Regex(std::move(holder));
}

std::optional<RegexMatch> Regex::first_match(std::string_view subject, std::size_t from) const {
  if (from > subject.size()) return std::nullopt;
  const MatchSubject clean(subject);
  MatchData md(code_->code);
  RegexMatch match;
  if (!match_at(code_->code, md, clean.text(), clean.from_original(from), match)) {
    return std::nullopt;
  }
  match.start = clean.to_original(match.start);
  match.end = clean.to_original(match.end);
  return match;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  const std::string clean = sanitize_utf8(subject);
  std::string out;
  out.reserve(clean.size());
  std::size_t pos = 0;     // where the next search starts
  std::size_t copied = 0;  // subject bytes already copied to `out`
  MatchData md(code_->code);
  RegexMatch match;
  while (pos <= clean.size() && match_at(code_->code, md, clean, pos, match)) {
    out.append(clean, copied, match.start - copied);
    out.append(replacement);
    copied = match.end;
    if (match.end == match.start) {
      // An empty match: copy one character and search on after it.
      if (match.end >= clean.size()) break;
      const std::size_t len = char_length(clean, match.end);
      out.append(clean, match.end, len);
      copied = match.end + len;
      pos = copied;
    } else {
      pos = match.end;
    }
  }
  if (copied < clean.size()) out.append(clean, copied, std::string::npos);
  return out;
}

}  // namespace lorvane
