// Regular expressions over PCRE2 with Unicode classes (UTF + UCP): `\s` is
// Unicode white space, `\d` any Unicode decimal digit, `(?i)` Unicode case
// folding. A compiled Regex is immutable and may be shared between threads;
// every match call uses its own match data. Subjects that are not valid UTF-8
// are matched as if each bad sequence were U+FFFD.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lorvane {

struct RegexMatch {
  // groups[0] is the whole match; an unset optional is a group that did not
  // take part in the match. The texts are valid UTF-8 (a bad byte of the
  // subject shows as U+FFFD).
  std::vector<std::optional<std::string>> groups;
  std::size_t start = 0;  // byte offsets of the whole match in the caller's subject
  std::size_t end = 0;
};

class Regex {
 public:
  // Compiles the pattern; the message names PCRE2's reason and offset.
  static Result<Regex> compile(std::string_view pattern);

  // The first match at or after byte offset `from` of the caller's subject
  // (an offset inside a character counts from the next character), or nothing.
  std::optional<RegexMatch> first_match(std::string_view subject, std::size_t from = 0) const;
  bool matches(std::string_view subject) const { return first_match(subject).has_value(); }

  // Replaces every non-overlapping match, scanning from the start, with the
  // replacement text taken literally (no group references).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace lorvane
