// Shared set-up of the note tests: real default addresses, sample videos and
// small readers that cut a note into its lines, keys, rows and sections.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/endpoints.hpp"
#include "fakes/test_support.hpp"
#include "note/note_markdown.hpp"

namespace lorvane::note::testing {

inline constexpr CalendarDate kFetched{2024, 6, 2};

// 2024-05-01 20:05:09 at +08:00.
inline OffsetDateTime may_first_evening() {
  return *at_offset(1714565109, bilibili::PLATFORM_UTC_OFFSET_SECONDS);
}

// A video with nothing optional: one part, no tags, staff, collection,
// tracks or counts.
inline bilibili::VideoInfo bare_video() {
  bilibili::VideoInfo v;
  v.bvid = "BV1xx411c7mD";
  v.aid = 170001;
  v.title = "Plain title";
  v.owner_name = "Owner";
  v.duration = 754;
  v.published = may_first_evening();
  v.pages = {bilibili::VideoPage{1, 111, "Plain title", 754}};
  return v;
}

inline NoteOptions fixed_options() {
  NoteOptions options;
  options.fetched = kFetched;
  return options;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The text between the first two "---" lines.
inline std::string front_matter_text(const std::string& note) {
  const std::size_t open = note.find("---\n");
  const std::size_t close = note.find("\n---\n", open + 4);
  if (open != 0 || close == std::string::npos) return "";
  return note.substr(4, close - 4);
}

// The top-level keys of the front matter, in order.
inline std::vector<std::string> front_keys(const std::string& note) {
  std::vector<std::string> keys;
  for (const std::string& line : split_lines(front_matter_text(note))) {
    if (line.empty() || line[0] == ' ' || line[0] == '-') continue;
    keys.push_back(line.substr(0, line.find(':')));
  }
  return keys;
}

// The rows of the information table after its header and rule.
inline std::vector<std::string> table_rows(const std::string& note) {
  const std::vector<std::string> lines = split_lines(note);
  auto it = std::find(lines.begin(), lines.end(), "| --- | --- |");
  std::vector<std::string> rows;
  if (it == lines.end()) return rows;
  for (++it; it != lines.end() && !it->empty(); ++it) rows.push_back(*it);
  return rows;
}

// The lines after the heading, up to the next heading of the same or a
// higher level (or the end).
inline std::vector<std::string> section(const std::string& note, const std::string& heading) {
  const std::vector<std::string> lines = split_lines(note);
  auto it = std::find(lines.begin(), lines.end(), heading);
  std::vector<std::string> out;
  if (it == lines.end()) return out;
  for (++it; it != lines.end() && it->rfind("## ", 0) != 0 && it->rfind("# ", 0) != 0; ++it) {
    out.push_back(*it);
  }
  return out;
}

inline bool has_line(const std::string& note, const std::string& line) {
  const std::vector<std::string> lines = split_lines(note);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Installs the real default addresses, so links are the real ones whatever
// the environment says.
class NoteTest : public ::testing::Test {
 protected:
  fakes::ScopedEndpoints endpoints_{default_endpoints()};
};

}  // namespace lorvane::note::testing
