/*
 * Checks note_file_name and file_name_part. A note name joins the date, the cleaned title and the
 * cleaned bvid with underscores and ends in ".md". A "_pN" suffix is added when a later part of a
 * multi-part video is chosen. file_name_part cleans a title, cuts it to a count of Unicode
 * scalars, and falls back to "untitled".
 */
#include "note/file_name.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"

namespace lorvane::note {
namespace {

// Builds a VideoInfo with only the title and bvid set, so every other field keeps its default.
bilibili::VideoInfo video_with(std::string title, std::string bvid) {
  bilibili::VideoInfo video;
  video.title = std::move(title);
  video.bvid = std::move(bvid);
  return video;
}

TEST(NoteFileName, DateTitleAndBvid) {
  struct Case {
    const char* name;
    std::string title;
    std::string bvid;
    std::string expected;
  };
  const CalendarDate may_first{2024, 5, 1};
  // The title and the bvid are cleaned differently. Characters that are illegal in file names
  // become hyphens in the title. In the bvid, slashes, backslashes and NUL become a single blank
  // for each run, so "a/\\b" gives "a b" and "..\\..\\evil" gives ".. .. evil".
  const Case cases[] = {
      {"illegal characters become hyphens", "a/b:c", "BV1Ab4y1Cd2E",
       "2024-05-01_a-b-c_BV1Ab4y1Cd2E.md"},
      {"a slash in the bvid becomes a blank", "t", "BV1/../x", "2024-05-01_t_BV1 .. x.md"},
      {"a backslash in the bvid becomes a blank", "t", "..\\..\\evil",
       "2024-05-01_t_.. .. evil.md"},
      {"a run of separators is one blank", "t", "a/\\b", "2024-05-01_t_a b.md"},
      {"NUL cannot cut the name short", std::string("ti\0tle", 6), std::string("BV\0x", 4),
       "2024-05-01_ti-tle_BV x.md"},
      {"nothing usable in the title", "/ : /", "BV1", "2024-05-01_untitled_BV1.md"},
  };
  // Besides the exact name, each result is checked for '/' and NUL, the two bytes that would split
  // a path or end a C string early.
  for (const Case& c : cases) {
    const std::string name = note_file_name(may_first, video_with(c.title, c.bvid));
    EXPECT_EQ(name, c.expected) << c.name;
    EXPECT_EQ(name.find('/'), std::string::npos) << c.name;
    EXPECT_EQ(name.find('\0'), std::string::npos) << c.name;
  }
}

TEST(NoteFileName, LaterPartsCarryTheirNumber) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> pages;  // the parts' own numbers, in list order
    std::uint64_t page;                // the selected position
    std::string expected;
  };
  // The suffix uses the chosen part's own number, not its position: parts {5, 6} with page 1 end
  // in "_p5". Page 0 counts as 1, and a page past the end picks the last part. Part 1 of several
  // has no suffix. A video with one part or none never gets a suffix, even when that lone part is
  // numbered 7.
  const Case cases[] = {
      {"one part", {1}, 1, "2024-05-01_t_BV1.md"},
      {"one part, a later page asked for", {1}, 3, "2024-05-01_t_BV1.md"},
      {"no part listed", {}, 2, "2024-05-01_t_BV1.md"},
      {"part 1 of three", {1, 2, 3}, 1, "2024-05-01_t_BV1.md"},
      {"page 0 is part 1", {1, 2, 3}, 0, "2024-05-01_t_BV1.md"},
      {"part 2 of three", {1, 2, 3}, 2, "2024-05-01_t_BV1_p2.md"},
      {"part 3 of three", {1, 2, 3}, 3, "2024-05-01_t_BV1_p3.md"},
      {"beyond the last part: the last", {1, 2, 3}, 9, "2024-05-01_t_BV1_p3.md"},
      {"the part's own number, not its position", {5, 6}, 1, "2024-05-01_t_BV1_p5.md"},
      {"a lone part numbered 7 has no number", {7}, 1, "2024-05-01_t_BV1.md"},
  };
  for (const Case& c : cases) {
    bilibili::VideoInfo video = video_with("t", "BV1");
    // Both leading fields of each part get the part's number; the title "p" and the duration 1 do
    // not affect the name.
    for (const std::uint64_t number : c.pages) video.pages.push_back({number, number, "p", 1});
    EXPECT_EQ(note_file_name(CalendarDate{2024, 5, 1}, video, c.page), c.expected) << c.name;
  }
}

// Passing std::nullopt for the date makes the name start with format_date(local_today()).
TEST(NoteFileName, NoDateMeansTodayLocal) {
  const std::string name = note_file_name(std::nullopt, video_with("t", "BV1"));
  EXPECT_EQ(name, format_date(local_today()) + "_t_BV1.md");
}

TEST(FileNamePart, Cleaning) {
  struct Case {
    const char* name;
    std::string title;
    std::size_t max_chars;
    std::string expected;
  };
  // Builds a string of 50 copies of a three-byte UTF-8 character, 150 bytes in all.
  const std::string forty_nine_cjk = [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "字";
    return s;
  }();
  const std::string forty_cjk = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "字";
    return s;
  }();
  // Leading white space is trimmed first. Blanks, Unicode white space and illegal characters then
  // merge into single hyphens. The text is cut to max_chars scalars, and only after that are outer
  // hyphens stripped. So "ab-cd" cut to 3 is "ab-", which ends as "ab".
  const Case cases[] = {
      {"only slashes, colons and blanks", "/ : // :", 40, "untitled"},
      {"empty", "", 40, "untitled"},
      {"outer hyphens go, inner blanks become hyphens", "-- word  two --", 40, "word-two"},
      {"Unicode white space is a separator", "a\u3000b\u00A0c\td", 40, "a-b-c-d"},
      {"illegal characters and white space merge", "a * ? b", 40, "a-b"},
      {"50 CJK characters keep 40 characters, not bytes", forty_nine_cjk, 40, forty_cjk},
      {"a cut ending in a hyphen loses it", std::string(39, 'x') + " tail", 40,
       std::string(39, 'x')},
      {"cut happens before hyphens are stripped", "ab-cd", 3, "ab"},
      {"leading white space is trimmed before cutting", "   abc", 2, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name_part(c.title, c.max_chars), c.expected) << c.name;
  }
  // Counts scalars, not bytes: the 40 kept characters take 120 bytes.
  EXPECT_EQ(count_scalars(file_name_part(forty_nine_cjk, 40)), 40u);
}

}  // namespace
}  // namespace lorvane::note
