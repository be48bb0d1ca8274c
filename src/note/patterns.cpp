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

const Regex& yaml_non_text() {
  // Each alternative is one implicit type of one of the two readers, in the
  // readers' own terms; the whole value must match.
  static const Regex re = compile_fixed(
      R"re(\A(?:)re"
      // YAML 1.2 core: integers, octal, hexadecimal, floats, infinities, NaN.
      R"re([-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)re"
      R"re(|[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?)re"
      R"re(|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))re"
      // YAML 1.1 integers: binary, octal, decimal, hexadecimal (with "_"
      // separators) and base 60.
      R"re(|[-+]?0b[01_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+)re"
      R"re(|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+)re"
      // YAML 1.1 floats: a full stop is needed, an exponent carries a sign.
      R"re(|[-+]?[0-9][0-9_]*\.[0-9_]*(?:[eE][-+][0-9]+)?|\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?)re"
      R"re(|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]*)re"
      // YAML 1.1 time stamps: a date, or a date and a time with an optional
      // fraction and zone.
      R"re(|[0-9]{4}-[0-9]{2}-[0-9]{2})re"
      R"re(|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2})re"
      R"re((?:\.[0-9]*)?(?:[ \t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)re"
      R"re()\z)re");
  return re;
}

}  // namespace lorvane::note::patterns
