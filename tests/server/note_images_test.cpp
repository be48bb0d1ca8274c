// The keyframe images of a written note, as a Markdown reader resolves them:
// rendered by cmark, each image address names one of the frame files the job
// wrote beside the note, whatever the title put into the file names.
#include <cmark.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"
#include "common/form_decode.hpp"
#include "fakes/fake_sheet_jpeg.hpp"
#include "fakes/fake_video.hpp"
#include "fakes/platform_fixture.hpp"
#include "server/fetch_job.hpp"

namespace lorvane::server {
namespace {

namespace fs = std::filesystem;

// The src values of the img elements of cmark's HTML, with the entities
// cmark writes there decoded.
std::vector<std::string> image_sources(const std::string& markdown) {
  std::unique_ptr<char, decltype(&free)> html(
      cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), &free);
  const std::string text(html.get());
  std::vector<std::string> sources;
  constexpr std::string_view kSrc = "<img src=\"";
  for (std::size_t at = text.find(kSrc); at != std::string::npos; at = text.find(kSrc, at)) {
    at += kSrc.size();
    std::string source = text.substr(at, text.find('"', at) - at);
    for (std::size_t amp = source.find("&amp;"); amp != std::string::npos;
         amp = source.find("&amp;", amp + 1)) {
      source.replace(amp, 5, "&");
    }
    sources.push_back(source);
  }
  return sources;
}

class NoteImages : public fakes::PlatformFixture {
 protected:
  fakes::ScopedEnv env_ = fakes::clear_env({"LORVANE_COOKIE", "PELTHORN_COOKIE", "SUNDARO_COOKIE"});
  fakes::TempDir temp_;
  fakes::ScopedEnv asr_env_ = cloud_asr::test_env::asr_env_with_cache(temp_.path() / "cache");
};

TEST_F(NoteImages, ResolveToTheWrittenFramesWhateverTheTitle) {
  const std::string titles[] = {"C# 入门 第1课", "满分100%25攻略", "#1 问答?（上） & 100% 真&amp;"};
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    fakes::FakeVideo video;
    video.sheet = fakes::fake_sheet_jpeg();
    video.title = title;
    video.serve(*server_);
    const fs::path out = temp_.path() / "notes";
    const Json request = {{"target", video.bvid}, {"outdir", out.string()}, {"frames", 4}};
    auto result = run_fetch_job(
        request, [](const std::string&) {}, [](double, double) {}, Transcriber());
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->frames.size(), 4u);

    std::set<fs::path> written;
    for (const note::NoteFrame& frame : result->frames) {
      ASSERT_TRUE(fs::is_regular_file(result->folder / frame.path)) << frame.path;
      written.insert(fs::weakly_canonical(result->folder / frame.path));
    }
    std::set<fs::path> shown;
    const std::vector<std::string> sources = image_sources(result->note);
    for (const std::string& source : sources) {
      // A browser ends the file's path at a fragment or a query.
      EXPECT_EQ(source.find_first_of("#?"), std::string::npos) << source;
      const fs::path file = result->path.parent_path() / http::percent_decode(source);
      EXPECT_TRUE(fs::is_regular_file(file)) << source;
      shown.insert(fs::weakly_canonical(file));
    }
    EXPECT_EQ(sources.size(), 4u) << result->note;
    EXPECT_EQ(shown, written) << result->note;
    fs::remove_all(out);
  }
}

}  // namespace
}  // namespace lorvane::server
