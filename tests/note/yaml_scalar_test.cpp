#include "note/yaml_scalar.hpp"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace lorvane::note {
namespace {

TEST(YamlScalar, PlainOrQuoted) {
  struct Case {
    const char* name;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", "''"},
      {"none is not a reserved word", "none", "none"},
      {"subtitle state available", "available", "available"},
      {"subtitle state locked", "locked", "locked"},
      {"subtitle state listed", "listed", "listed"},
      {"plain word", "bilibili", "bilibili"},
      {"Chinese title", "中文标题：第一集", "中文标题：第一集"},
      {"y is not a reserved word", "y", "y"},
      {"no", "no", "\"no\""},
      {"On", "On", "\"On\""},
      {"True", "True", "\"True\""},
      {"NULL", "NULL", "\"NULL\""},
      {"Off", "Off", "\"Off\""},
      {"tilde", "~", "\"~\""},
      {"value key", "=", "\"=\""},
      {"merge key", "<<", "\"<<\""},
      {"equals inside stays plain", "a=b", "a=b"},
      {"longer run stays plain", "<<<", "<<<"},
      {"clock", "07:30", "\"07:30\""},
      {"date", "2024-05-01", "\"2024-05-01\""},
      {"decimal", "3.5", "\"3.5\""},
      {"negative", "-1", "\"-1\""},
      {"lone plus", "+", "\"+\""},
      {"exponent stays plain", "1e5", "1e5"},
      {"hex stays plain", "0x1F", "0x1F"},
      {"RFC 3339 stamp stays plain", "2024-05-01T20:00:00+08:00", "2024-05-01T20:00:00+08:00"},
      {"address stays plain", "https://www.bilibili.com/video/BV1",
       "https://www.bilibili.com/video/BV1"},
      {"leading hyphen", "-a", "\"-a\""},
      {"leading number sign", "#tag", "\"#tag\""},
      {"leading blank", " a", "\" a\""},
      {"leading bracket", "[a]", "\"[a]\""},
      {"leading backtick", "`x`", "\"`x`\""},
      {"leading at sign", "@me", "\"@me\""},
      {"leading percent", "%x", "\"%x\""},
      {"trailing blank", "a ", "\"a \""},
      {"trailing colon", "a:", "\"a:\""},
      {"colon without blank", "a:b", "a:b"},
      {"colon and blank", "a: b", "\"a: b\""},
      {"blank and number sign", "a #b", "\"a #b\""},
      {"number sign without blank", "a#b", "a#b"},
      {"Windows path", "C:\\Users\\me", "\"C:\\\\Users\\\\me\""},
      {"line break", "a\nb", "\"a\\nb\""},
      {"carriage return and tab", "a\r\tb", "\"a\\r\\tb\""},
      {"double quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"single quote stays unescaped", "it's", "\"it's\""},
      {"U+0001",
       "a\x01"
       "b",
       "\"a\\u0001b\""},
      {"U+001F", "a\x1f", "\"a\\u001f\""},
      {"U+007F", "a\x7f", "\"a\\u007f\""},
      {"U+0085", "a\u0085b", "\"a\\u0085b\""},
      {"U+009F", "a\u009f", "\"a\\u009f\""},
      {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"line separator", "a\u2028b", "\"a\\u2028b\""},
      {"paragraph separator", "a\u2029", "\"a\\u2029\""},
      {"non-character U+FFFE", "a\ufffe", "\"a\\ufffe\""},
      {"non-character U+FFFF", "\uffff", "\"\\uffff\""},
      {"byte order mark stays plain", "a\ufeffb", "a\ufeffb"},
      {"non-control characters inside quotes stay", "中: 文\u00a0", "\"中: 文\u00a0\""},
  };
  for (const Case& c : cases) EXPECT_EQ(yaml_scalar(c.value), c.expected) << c.name;
}

TEST(YamlScalar, PushYamlFieldKeepsKey) {
  std::vector<std::string> lines;
  push_yaml_field(lines, "title", "a: b");
  push_yaml_field(lines, "owner", "");
  EXPECT_EQ(lines, (std::vector<std::string>{"title: \"a: b\"", "owner: ''"}));
}

// Every value a note may hold must read back as the same text in a real
// YAML reader, plain or quoted.
TEST(YamlScalar, ReadsBackWithYamlCpp) {
  // clang-format off
  const std::string values[] = {
      "", "a: b", "x #y", "#x", "\"q\"", "'s'", "back\\slash", "C:\\dir\\", "two\nlines",
      "cr\r\nlf", "tab\there", "a\x01" "b", "a\u0085b", "\u0085", "a\x7f", "-", "- item",
      "yes", "On", "07:30", "~", "null", "中文标题", "a\u2028b", "\u2029", "x\uffff",
      "a\ufeffb", "\u00a0lead", "trail\u3000", "? q", ": c", "[x", "{x", "x}", "*ref",
      "&anchor", "!tag", "|", ">", "a,b", "... x", "---", "%YAML", "@x", "`x", "1e5", "0x1F",
      "=", "<<", std::string("nul\0inside", 10)};
  // clang-format on
  for (const std::string& value : values) {
    const std::string line = "k: " + yaml_scalar(value);
    YAML::Node node;
    ASSERT_NO_THROW(node = YAML::Load(line)) << line;
    ASSERT_TRUE(node["k"].IsScalar()) << line;
    EXPECT_EQ(node["k"].Scalar(), value) << line;
  }
}

}  // namespace
}  // namespace lorvane::note
