#include "note/patterns.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace lorvane::note::patterns {
namespace {

// The patterns are fixed texts of this file; one that does not compile is a
// programming error, not a condition the caller could handle.
Regex compile_fixed(std::string_view pattern) {
  Result<Regex> compiled = Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "note: bad built-in pattern: %s\n", compiled.error().c_str());
    std::abort();
  }
  return std::move(*compiled);
}

}  // namespace

const Regex& file_name_illegal() {
  static const Regex re = compile_fixed(std::string_view(R"re([\\/:*?"<>|\n\r\t\x00]+)re"));
  return re;
}

const Regex& whitespace() {
  static const Regex re = compile_fixed(R"re(\s+)re");
  return re;
}

const Regex& multi_space() {
  static const Regex re = compile_fixed(R"re([ \t]{2,})re");
  return re;
}

const Regex& url() {
  static const Regex re =
      compile_fixed(R"re([（(]\s*https?://[^\s()（）]+?\s*[)）]|https?://[^\s()（）]+)re");
  return re;
}

const Regex& multi_newline() {
  static const Regex re = compile_fixed(R"re(\n{3,})re");
  return re;
}

const Regex& trailing_space() {
  static const Regex re = compile_fixed(R"re([ \t]+\n)re");
  return re;
}

}  // namespace lorvane::note::patterns
