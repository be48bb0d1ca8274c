// Notes built from hostile values, read back by real parsers: the front
// matter by yaml-cpp, the body by cmark.
#include <cmark.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <limits>
#include <memory>

#include "common/form_decode.hpp"
#include "note/note_markdown.hpp"
#include "note/note_text.hpp"
#include "note_fixture.hpp"

namespace lorvane::note {
namespace {

using bilibili::Cue;
using bilibili::VideoInfo;
using namespace testing;

// clang-format off
const std::string kHostile[] = {
    "Part: one", "C# is #1 and this # too", "say \"hi\"", "it's", "C:\\path\\to", "two\nlines",
    "cr\r\nlf", "a\x01" "b", "nel\u0085x", "- leading", "-", "yes", "On", "07:30", "~", "",
    "中文标题：第一集（上）", "tab\tin", " lead", "trail ", "[x] {y}", "`code`", "> quote",
    "| bar |", "a\u2028b", "x\uffff", "1e5", "*star", "&amp", "!bang", "%pct", "---", "# h",
    "=", "<<",
    // Lines that would open a block running to the end of the note.
    "```", "~~~", "<pre>", "<!--", "<?", "<![CDATA[", "<style>", "<textarea>", "<script>",
    "```js", "~~~~ x", "   ```", "<PRE class=\"a\">", "<script", "a\n```\nb", "a\r~~~",
    "x\r\n<!-- y",
    // Lines that open an HTML block of another kind, raw HTML inside a line.
    "<!DOCTYPE note", "<div>\n<!-- x", "<pre\v", "<script\f", "<style\u00a0", "<textarea\u3000x",
    "<textarea>", "a <xmp> b", "<title>", "<iframe>", "<noscript>", "<plaintext>", "</p>",
    "<!-- c -->", "<?x?>", "<未知>", "\\<b>",
    // Table cells, link texts and headings.
    "合集 | 第二季", "A | B", "a\nb", "a\rb", "a]b", "a\\", "](http://evil.example/)",
    "[a](http://evil.example/)", "a`b", "第1课 #", "#", "`<b>`",
    // A second metadata block for pandoc's own Markdown.
    "a\n\n---\ntitle: evil\n---", "b\n...", "C# 入门 %25 ?"};
// clang-format on

VideoInfo hostile_video(const std::string& text) {
  VideoInfo v = bare_video();
  v.title = text;
  v.owner_name = text;
  v.owner_mid = std::numeric_limits<std::uint64_t>::max();
  v.aid = std::numeric_limits<std::uint64_t>::max();
  v.tname = text;
  v.pic = text;
  v.dimension = text;
  v.copyright = 2;
  v.tags = std::vector<std::string>(14, text);
  v.tags[0] = "first";
  v.subtitles = {{"zh", text, true}, {"en", "English", false}};
  v.staff = {{text, text, "", 1}, {"乙", "", "", 0}};
  v.season = bilibili::SeasonInfo{.id = 77,
                                  .title = text,
                                  .intro = "",
                                  .mid = 0,
                                  .sections = {{"s1", {{"BVx", "e", "", 1, 1}}}, {"s2", {}}}};
  v.pages = {{1, 1, "one", 1}, {2, 2, text, 2}};
  v.view = 1;
  v.share = 99999999;
  return v;
}

std::vector<std::string> as_texts(const YAML::Node& list) {
  std::vector<std::string> out;
  for (const YAML::Node& item : list) out.push_back(item.Scalar());
  return out;
}

TEST(NoteFrontMatter, HostileValuesReadBackExactly) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  const std::vector<NoteFrame> frames = {{1, "a.jpg"}, {2, "b.jpg"}};
  for (const std::string& text : kHostile) {
    SCOPED_TRACE("value: " + text);
    NoteOptions options = fixed_options();
    options.page = 2;
    options.source_project = text.empty() ? std::nullopt : std::optional<std::string>(text);
    const std::string note =
        build_note_markdown(hostile_video(text), std::nullopt, options, text, frames);
    const std::string yaml = front_matter_text(note);
    ASSERT_FALSE(yaml.empty()) << note;
    YAML::Node doc;
    ASSERT_NO_THROW(doc = YAML::Load(yaml)) << yaml;
    ASSERT_TRUE(doc.IsMap()) << yaml;

    for (const char* key : {"title", "owner", "season_title", "language"}) {
      EXPECT_EQ(doc[key].Scalar(), text) << key;
    }
    // Keys written only for non-empty values.
    for (const char* key : {"category", "cover", "dimension", "source_project"}) {
      if (text.empty()) {
        EXPECT_FALSE(doc[key].IsDefined()) << key;
      } else {
        EXPECT_EQ(doc[key].Scalar(), text) << key;
      }
    }
    EXPECT_EQ(doc["page"].Scalar(), "P2 " + text);
    EXPECT_EQ(doc["platform"].Scalar(), "bilibili");
    EXPECT_EQ(doc["bvid"].Scalar(), "BV1xx411c7mD");
    EXPECT_EQ(doc["url"].Scalar(), "https://www.bilibili.com/video/BV1xx411c7mD");
    EXPECT_EQ(doc["duration"].Scalar(), "12:34");
    EXPECT_EQ(doc["published"].Scalar(), "2024-05-01");
    EXPECT_EQ(doc["published_at"].Scalar(), "2024-05-01T20:05:09+08:00");
    EXPECT_EQ(doc["fetched"].Scalar(), "2024-06-02");
    EXPECT_EQ(doc["subtitle"].Scalar(), "locked");
    EXPECT_EQ(doc["copyright"].Scalar(), "转载");
    EXPECT_EQ(as_texts(doc["tags"]), (std::vector<std::string>{"bilibili", "lorvane"}));
    std::vector<std::string> tags(12, text);
    tags[0] = "first";
    EXPECT_EQ(as_texts(doc["bili_tags"]), tags);
    EXPECT_EQ(as_texts(doc["subtitle_languages"]), (std::vector<std::string>{text, "English"}));

    ASSERT_TRUE(doc["staff"].IsSequence());
    ASSERT_EQ(doc["staff"].size(), 2u);
    EXPECT_EQ(doc["staff"][0]["mid"].as<std::uint64_t>(), 1u);
    EXPECT_EQ(doc["staff"][0]["name"].Scalar(), text);
    EXPECT_EQ(doc["staff"][0]["title"].Scalar(), text);
    EXPECT_EQ(doc["staff"][1]["name"].Scalar(), "乙");
    EXPECT_EQ(doc["staff"][1]["title"].Scalar(), "");

    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(doc["aid"].as<std::uint64_t>(), max);
    EXPECT_EQ(doc["owner_mid"].as<std::uint64_t>(), max);
    EXPECT_EQ(doc["duration_seconds"].as<std::uint64_t>(), 754u);
    EXPECT_EQ(doc["season_id"].as<std::uint64_t>(), 77u);
    EXPECT_EQ(doc["season_episodes"].as<std::uint64_t>(), 1u);
    EXPECT_EQ(doc["keyframes"].as<std::uint64_t>(), 2u);
    EXPECT_EQ(doc["stats"]["view"].as<std::uint64_t>(), 1u);
    EXPECT_EQ(doc["stats"]["share"].as<std::uint64_t>(), 99999999u);
    EXPECT_EQ(doc["stats"]["like"].as<std::uint64_t>(), 0u);
    EXPECT_EQ(doc.size(), text.empty() ? 25u : 29u);
  }
}

struct CmarkFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

struct Rendered {
  std::vector<std::string> image_urls;
  std::vector<std::string> image_alts;
  std::vector<std::string> link_urls;
  std::vector<std::string> link_texts;
  std::vector<std::pair<int, std::string>> headings;  // level and text
  std::size_t html_nodes = 0;                         // raw HTML, block or inline
  std::vector<std::string> codes;                     // code spans
};

// The text a reader shows for the node: its literals, a line break as a blank.
std::string plain_text(cmark_node* node) {
  std::string out;
  for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
    const cmark_node_type type = cmark_node_get_type(child);
    if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
      out += ' ';
    } else if (const char* literal = cmark_node_get_literal(child)) {
      out += literal;
    } else {
      out += plain_text(child);
    }
  }
  return out;
}

std::string text_of(cmark_node* node) {
  std::string out;
  for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
    if (const char* literal = cmark_node_get_literal(child)) out += literal;
  }
  return out;
}

Rendered render(const std::string& markdown) {
  Rendered out;
  std::unique_ptr<cmark_node, CmarkFree> doc(
      cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
  std::unique_ptr<cmark_iter, CmarkFree> iter(cmark_iter_new(doc.get()));
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_IMAGE) {
      out.image_urls.emplace_back(cmark_node_get_url(node));
      out.image_alts.push_back(text_of(node));
    } else if (type == CMARK_NODE_LINK) {
      out.link_urls.emplace_back(cmark_node_get_url(node));
      out.link_texts.push_back(plain_text(node));
    } else if (type == CMARK_NODE_HEADING) {
      out.headings.emplace_back(cmark_node_get_heading_level(node), plain_text(node));
    } else if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) {
      ++out.html_nodes;
    } else if (type == CMARK_NODE_CODE) {
      out.codes.emplace_back(cmark_node_get_literal(node));
    }
  }
  return out;
}

const std::vector<NoteFrame> kPathFrames = {
    {0, "frames/00 start.jpg"},   {5, "帧 (1) [a].jpg"},    {12.5, "a&amp;b&#65;.jpg"},
    {20, "x\\*y\\z.jpg"},         {30, "<odd> name.jpg"},   {40, "semi;colon#hash?q=1.jpg"},
    {50, "%20already.jpg"},       {60, "C:\\notes\\f.jpg"}, {70, "dir\\"},
    {80, "a\\&amp; & b&c;d.jpg"}, {90, "x\\<y.jpg"},
};

std::vector<std::string> paths_of(const std::vector<NoteFrame>& frames) {
  std::vector<std::string> out;
  for (const NoteFrame& f : frames) out.push_back(f.path);
  return out;
}

// The files the image addresses name, as a browser resolves them: a "#" or
// "?" would start a fragment or a query, every "%XX" is decoded.
std::vector<std::string> files_of(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  for (const std::string& url : urls) {
    out.push_back(http::percent_decode(url.substr(0, url.find_first_of("#?"))));
  }
  return out;
}

TEST(NoteBody, KeyframesStayImagesWithTranscript) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  for (const std::string& text : kHostile) {
    SCOPED_TRACE("value: " + text);
    VideoInfo v = hostile_video(text);
    v.desc = text;
    const std::vector<Cue> cues = {{3, 4, text.empty() ? "x" : text}, {25, 26, "第二句 " + text}};
    const std::string note = build_note_markdown(v, cues, fixed_options(), "zh", kPathFrames);
    const Rendered r = render(note);
    EXPECT_EQ(files_of(r.image_urls), paths_of(kPathFrames)) << note;
    if (r.image_alts.size() != kPathFrames.size()) continue;
    EXPECT_EQ(r.image_alts.front(), "关键帧 00:00");
    EXPECT_EQ(r.image_alts.at(2), "关键帧 00:12");
    const std::string page = "https://www.bilibili.com/video/BV1xx411c7mD";
    for (const char* url : {"?t=3", "?t=25", "?t=12", "?t=60"}) {
      EXPECT_NE(std::find(r.link_urls.begin(), r.link_urls.end(), page + url), r.link_urls.end())
          << url;
    }
  }
}

// A reader of the note follows a time link of part 2 to the whole address,
// part and time together; part 1 of the same video keeps the plain form.
TEST(NoteBody, TimeLinksOfALaterPartKeepTheirWholeAddress) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  VideoInfo v = bare_video();
  v.pages = {{1, 1, "一", 60}, {2, 2, "二", 60}, {3, 3, "三", 60}};
  const std::vector<Cue> cues = {{3, 4, "第一句"}, {25, 26, "第二句"}};
  const std::vector<NoteFrame> frames = {{12.5, "f/a.jpg"}};
  const std::string page = "https://www.bilibili.com/video/BV1xx411c7mD";
  struct Case {
    std::uint64_t page;
    std::vector<std::string> time_links;  // in note order: cue, frame, cue
  };
  const Case cases[] = {
      {2, {page + "?p=2&t=3", page + "?p=2&t=12", page + "?p=2&t=25"}},
      {3, {page + "?p=3&t=3", page + "?p=3&t=12", page + "?p=3&t=25"}},
      {1, {page + "?t=3", page + "?t=12", page + "?t=25"}},
  };
  for (const Case& c : cases) {
    NoteOptions options = fixed_options();
    options.page = c.page;
    const Rendered r = render(build_note_markdown(v, cues, options, "zh", frames));
    // The parts list comes first and keeps its own links.
    ASSERT_EQ(r.link_urls.size(), 3u + c.time_links.size()) << c.page;
    const std::vector<std::string> parts(r.link_urls.begin(), r.link_urls.begin() + 3);
    EXPECT_EQ(parts, (std::vector<std::string>{page + "?p=1", page + "?p=2", page + "?p=3"}));
    const std::vector<std::string> times(r.link_urls.begin() + 3, r.link_urls.end());
    EXPECT_EQ(times, c.time_links) << c.page;
  }
}

TEST(NoteBody, KeyframesStayImagesWithoutTranscript) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  std::vector<NoteFrame> reversed(kPathFrames.rbegin(), kPathFrames.rend());
  for (const std::string& text : kHostile) {
    SCOPED_TRACE("value: " + text);
    VideoInfo v = hostile_video(text);
    v.desc = text;
    const std::string note =
        build_note_markdown(v, std::nullopt, fixed_options(), "none", reversed);
    EXPECT_EQ(files_of(render(note).image_urls), paths_of(kPathFrames)) << note;
  }
}

TEST(NoteBody, LineBreakInPathKeepsTheImage) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  const std::vector<NoteFrame> frames = {{5, "a\nb\r.jpg"}};
  const std::string note =
      build_note_markdown(bare_video(), std::nullopt, fixed_options(), "none", frames);
  EXPECT_EQ(render(note).image_urls, (std::vector<std::string>{"a%0Ab%0D.jpg"})) << note;
}

TEST(NoteBody, OrdinaryPathIsWrittenUnchanged) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  const std::vector<NoteFrame> frames = {{5, "2024-05-01_标题 一_BV1/frame 0005.jpg"},
                                         {6, "C:\\notes\\A&B (1)\\f.jpg"}};
  const std::string note =
      build_note_markdown(bare_video(), std::nullopt, fixed_options(), "none", frames);
  EXPECT_TRUE(has_line(note, "![关键帧 00:05](<2024-05-01_标题 一_BV1/frame 0005.jpg>)")) << note;
  EXPECT_TRUE(has_line(note, "![关键帧 00:06](<C:\\notes\\A&B (1)\\f.jpg>)")) << note;
}

std::string trim_blanks(const std::string& text) {
  constexpr const char* kBlanks = " \t\v\f";
  const std::size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// The text as a reader shows it when it has no markup of its own: every
// line break a blank.
std::string shown(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return out;
}

// Emphasis, code, references and links of the text's own, which a reader
// may show as such.
bool has_markup(const std::string& text) {
  const bool link = text.find('[') != std::string::npos && text.find("](") != std::string::npos;
  return link || text.find_first_of("`*_&") != std::string::npos;
}

// The cells of a row of a pipe table as the table readers split it: at each
// "|" not taken by a backslash, and "\|" inside a cell read as "|".
std::vector<std::string> row_cells(const std::string& row) {
  std::vector<std::string> cells(1);
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size()) {
      if (row[i + 1] != '|') cells.back() += '\\';
      cells.back() += row[++i];
    } else if (row[i] == '|') {
      cells.emplace_back();
    } else {
      cells.back() += row[i];
    }
  }
  return cells;
}

// The text a reader shows for the Markdown of one cell: its inline content,
// trimmed (a cell holds no blocks, so it is read after a word of its own).
std::string cell_text(const std::string& cell) {
  const std::string markdown = "x " + trim_blanks(cell);
  std::unique_ptr<cmark_node, CmarkFree> doc(
      cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
  return plain_text(cmark_node_first_child(doc.get())).substr(2);
}

// Text from the platform stays text wherever it goes: no raw HTML, the
// note's own headings, table rows, part and episode links all whole, each
// link to its own address with the whole text.
TEST(NoteBody, PlatformTextStaysText) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  const std::string page = "https://www.bilibili.com/video/BV1xx411c7mD";
  const std::vector<std::string> own_sections = {"视频信息", "简介", "分P", "合集", "字幕"};
  const std::size_t rows = table_rows(build_note_markdown(hostile_video("x"), std::nullopt,
                                                          fixed_options(), "none", std::nullopt))
                               .size();
  for (const std::string& text : kHostile) {
    SCOPED_TRACE("value: " + text);
    VideoInfo v = hostile_video(text);
    v.desc = text;
    v.season->mid = 5;
    v.season->sections[0].episodes[0].title = text;
    const std::vector<Cue> cues = {{3, 4, text.empty() ? "x" : text}, {25, 26, "第二句 " + text}};
    NoteOptions options = fixed_options();
    options.page = 2;
    const std::string note = build_note_markdown(v, cues, options, "zh", kPathFrames);
    const Rendered r = render(note);
    EXPECT_EQ(r.html_nodes, 0u) << note;

    ASSERT_FALSE(r.headings.empty()) << note;
    EXPECT_EQ(r.headings.front().first, 1);
    if (!has_markup(text)) {
      EXPECT_EQ(r.headings.front().second, trim_blanks(shown(text))) << note;
    }
    std::vector<std::string> sections;
    for (const auto& [level, heading] : r.headings) {
      const bool own =
          std::find(own_sections.begin(), own_sections.end(), heading) != own_sections.end();
      if (level == 2 && own) sections.push_back(heading);
    }
    const bool described = !clean_text(text).empty();
    std::vector<std::string> wanted = own_sections;
    if (!described) wanted.erase(wanted.begin() + 1);
    EXPECT_EQ(sections, wanted) << note;

    // Links in note order: owner, collection (table), parts, collection, its episode.
    const std::string shown_text = has_markup(text) ? "" : shown(text);
    const auto link_to = [&](const std::string& url) {
      const auto at = std::find(r.link_urls.begin(), r.link_urls.end(), url);
      if (at == r.link_urls.end()) return std::string("<none>");
      return r.link_texts[static_cast<std::size_t>(at - r.link_urls.begin())];
    };
    EXPECT_EQ(link_to(page + "?p=1"), "P1 one");
    const std::string part2 = link_to(page + "?p=2");
    EXPECT_TRUE(has_markup(text) ? part2 != "<none>" : part2 == "P2 " + shown_text) << part2;
    const std::string episode = link_to("https://www.bilibili.com/video/BVx");
    EXPECT_TRUE(has_markup(text) ? episode != "<none>" : episode == shown_text) << episode;
    for (const char* time : {"?p=2&t=3", "?p=2&t=25"}) {
      EXPECT_NE(link_to(page + time), "<none>") << time;
    }
    // The cover's link is the platform's own address; all others are the
    // note's (unless the text holds a link of its own).
    for (std::size_t i = 0; i < r.link_urls.size() && !has_markup(text); ++i) {
      if (r.link_texts[i] == "原图") continue;
      EXPECT_TRUE(r.link_urls[i].starts_with("https://"))
          << "a link of the note points elsewhere: " << r.link_urls[i];
    }

    // Without a transcript, the notice names the locked track and keeps its
    // own code spans.
    const Rendered notice =
        render(build_note_markdown(v, std::nullopt, options, "none", std::nullopt));
    EXPECT_EQ(notice.html_nodes, 0u);
    for (const char* code : {"--cookie", "SUNDARO_COOKIE"}) {
      EXPECT_NE(std::find(notice.codes.begin(), notice.codes.end(), code), notice.codes.end())
          << code;
    }

    const std::vector<std::string> table = table_rows(note);
    if (!text.empty()) {
      EXPECT_EQ(table.size(), rows) << note;
    }
    for (const std::string& row : table) {
      const std::vector<std::string> cells = row_cells(row);
      ASSERT_EQ(cells.size(), 4u) << row;
      const std::string label = cell_text(cells[1]);
      if (has_markup(text)) continue;
      if (label == "分区" || label == "画质") {
        EXPECT_EQ(cell_text(cells[2]), trim_blanks(shown_text)) << row;
      } else if (label == "分P") {
        EXPECT_EQ(cell_text(cells[2]), trim_blanks("P2 " + shown_text)) << row;
      }
    }
  }
}

// The identifiers come from the platform's reply too: an odd one still
// gives every time link and episode link the video's own page.
TEST(NoteBody, OddIdentifiersKeepTheirLinks) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  VideoInfo v = bare_video();
  v.bvid = "BV1) [x](http://evil.example/";
  v.season = bilibili::SeasonInfo{.id = 1,
                                  .title = "s",
                                  .intro = "",
                                  .mid = 0,
                                  .sections = {{"", {{"BVy> <b", "e", "", 1, 1}}}}};
  const std::vector<Cue> cues = {{3, 4, "a"}, {25, 26, "b"}};
  const Rendered r = render(build_note_markdown(v, cues, fixed_options(), "zh", std::nullopt));
  const std::string web = "https://www.bilibili.com/video/";
  EXPECT_EQ(r.link_urls, (std::vector<std::string>{
                             web + "BVy%3E%20%3Cb", web + "BV1%29%20[x]%28http://evil.example/?t=3",
                             web + "BV1%29%20[x]%28http://evil.example/?t=25"}));
  EXPECT_EQ(r.html_nodes, 0u);
}

}  // namespace
}  // namespace lorvane::note
