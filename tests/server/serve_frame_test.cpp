/*
 * Tests frame serving in three steps. clean_frame_link trims a link's outer blanks, its end angle
 * brackets and its leading slashes or backslashes. image_content_type maps the last extension,
 * case-blind, to a PNG, JPEG or WebP type or to nothing. serve_frame resolves a link against a
 * note file or folder and returns bytes and type only for a regular image file inside the note's
 * folder and within kMaxFrameBytes. The fixture builds a temporary notes folder with one note, its
 * frames folder and one frame. It also adds a look-alike sibling folder and a file one level up,
 * so every escape case has a real file to reach.
 */
#include "server/serve_frame.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "fakes/test_support.hpp"

namespace lorvane::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The link as a note carries it: relative to the note's folder, into the folder named after the
// note with a _frames suffix.
constexpr const char* kFrame = "2024-05-01_标题_BV1xx411c7mD_frames/01_00-05.jpg";

// A folder "notes" with a note, its frames folder and a few other files; a
// sibling folder "notes-x" whose name starts like it.
class ServeFrame : public ::testing::Test {
 protected:
  // Only "notes-x/a.jpg" and "secret.jpg" lie outside notes; a case that served either would
  // return "sibling" or "secret" instead of nothing.
  void SetUp() override {
    fs::create_directories(frames());
    fakes::write_file(note(), "# note\n");
    fakes::write_file(notes() / kFrame, "jpeg bytes");
    fs::create_directories(dir_.path() / "notes-x");
    fakes::write_file(dir_.path() / "notes-x" / "a.jpg", "sibling");
    fakes::write_file(dir_.path() / "secret.jpg", "secret");
  }
  fs::path notes() const { return dir_.path() / "notes"; }
  fs::path note() const { return notes() / "2024-05-01_标题_BV1xx411c7mD.md"; }
  fs::path frames() const { return notes() / "2024-05-01_标题_BV1xx411c7mD_frames"; }
  // A file put here is reached from the note by its bare name, since links resolve against the
  // note's folder.
  void put(const std::string& relative, const std::string& bytes) {
    fakes::write_file(notes() / relative, bytes);
  }

  // Every path in the fixture hangs off this temporary root.
  fakes::TempDir dir_;
};

// The order the cases pin: outer blanks go first, including U+3000, then a leading '<' and a
// trailing '>' repeatedly, then blanks again, then any mix of leading '/' and '\'. A bracket
// counts only at an end, so "a.jpg>x" and "x</a.jpg" come back unchanged, while "<\\a.jpg" loses
// both the '<' and the backslash. "<>" cleans to the empty string.
TEST(CleanFrameLink, TrimsBracketsAndLeadingSeparators) {
  const struct {
    const char* src;
    const char* cleaned;
  } cases[] = {
      {"a/b.jpg", "a/b.jpg"},
      {"<a/b.jpg>", "a/b.jpg"},
      {"  <<a/b.jpg>>\n", "a/b.jpg"},
      {"< a b.jpg >", "a b.jpg"},
      {"/a.jpg", "a.jpg"},
      {"\\/\\a.jpg", "a.jpg"},
      {"</a.jpg>", "a.jpg"},
      {"\u3000<a.jpg>\u3000", "a.jpg"},
      {"<>", ""},
      {"a.jpg>x", "a.jpg>x"},
      {"x</a.jpg", "x</a.jpg"},
      {"<\\a.jpg", "a.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_frame_link(c.src), c.cleaned) << c.src;
}

// Only the final extension counts: "a.md.jpg" is JPEG, "a.jpg.md" is not. A missing or empty
// extension, gif, or a non-ASCII byte gives no type.
TEST(ImageContentType, FollowsTheExtension) {
  const struct {
    const char* name;
    const char* type;  // nullptr: not served
  } cases[] = {
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.webp", "image/webp"},
      {"a.WebP", "image/webp"},
      {"a.gif", nullptr},
      {"a.md", nullptr},
      {"a.txt", nullptr},
      {"a", nullptr},
      {"a.", nullptr},
      {"a.jpg.md", nullptr},
      {"a.md.jpg", "image/jpeg"},
      {"a.\xff", nullptr},
  };
  for (const auto& c : cases) {
    const auto type = image_content_type(c.name);
    if (c.type == nullptr) {
      EXPECT_FALSE(type) << c.name;
    } else {
      // value_or("none") turns an unexpected empty optional into a readable mismatch instead of
      // dereferencing it.
      EXPECT_EQ(type.value_or("none"), c.type) << c.name;
    }
  }
}

// A note may be named as its .md file, its folder, or the folder with a trailing slash. The file
// need not exist ("deleted.md"), so only its folder matters. Brackets, a leading slash or
// backslash and a "./" step all reach the same frame.
TEST_F(ServeFrame, ServesTheFrameOfANoteFileOrFolder) {
  const std::string note_file = note().string();
  const std::string note_folder = notes().string();
  const std::string deleted_note = (notes() / "deleted.md").string();
  const struct {
    const char* name;
    std::string note;
    std::string src;
  } cases[] = {
      {"note file", note_file, kFrame},
      {"angle brackets", note_file, std::string("<") + kFrame + ">"},
      {"note folder", note_folder, kFrame},
      {"note folder with a slash", note_folder + "/", kFrame},
      {"deleted note", deleted_note, kFrame},
      {"leading slash", note_file, std::string("/") + kFrame},
      {"leading backslash", note_file, std::string("\\") + kFrame},
      {"dot steps inside", note_file, std::string("./") + kFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = serve_frame(c.note, c.src);
    // ASSERT stops at the first case that served nothing, before image is dereferenced.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes, "jpeg bytes");
    EXPECT_EQ(image->content_type, "image/jpeg");
  }
}

// Upper- and mixed-case extensions must be typed and read like lower-case ones.
TEST_F(ServeFrame, ServesEachImageKind) {
  put("a.png", "png");
  put("b.WEBP", "webp");
  put("c.JPEG", "jpeg");
  EXPECT_EQ(serve_frame(note().string(), "a.png")->content_type, "image/png");
  EXPECT_EQ(serve_frame(note().string(), "b.WEBP")->content_type, "image/webp");
  EXPECT_EQ(serve_frame(note().string(), "c.JPEG")->bytes, "jpeg");
}

// Escape targets: a file link in frames to secret.jpg, a folder link in notes to notes-x, and a
// file whose name holds a literal backslash. The sibling case would pass a containment check done
// by string prefix, since "notes-x" starts with "notes". Both links and the backslash file must be
// refused too. So must empty or blank links, an empty note, a bare or missing-folder note, and a
// NUL byte in either argument, which a C-string reading would cut short.
TEST_F(ServeFrame, ServesNothingOutsideTheNotesFolder) {
  fs::create_symlink(dir_.path() / "secret.jpg", frames() / "link.jpg");
  fs::create_directory_symlink(dir_.path() / "notes-x", notes() / "sibling");
  put("frames\\01.jpg", "backslash");
  const std::string note_file = note().string();
  const std::string absolute = (dir_.path() / "secret.jpg").string();
  const struct {
    const char* name;
    std::string note;
    std::string src;
  } cases[] = {
      {"climbing", note_file, "../secret.jpg"},
      {"climbing in brackets", note_file, "<../secret.jpg>"},
      {"climbing after a step in", note_file,
       "2024-05-01_标题_BV1xx411c7mD_frames/../../secret.jpg"},
      {"encoded climbing", note_file, "%2e%2e/secret.jpg"},
      {"sibling folder", note_file, "../notes-x/a.jpg"},
      {"link to a sibling folder", note_file, "sibling/a.jpg"},
      {"absolute path", note_file, absolute},
      {"backslash climbing", note_file, "..\\secret.jpg"},
      {"backslash inside", note_file, "frames\\01.jpg"},
      {"link out of the folder", note_file, "2024-05-01_标题_BV1xx411c7mD_frames/link.jpg"},
      {"empty src", note_file, ""},
      {"blank src", note_file, "  "},
      {"brackets only", note_file, "<>"},
      {"empty note", "", kFrame},
      {"note in a missing folder", (dir_.path() / "gone" / "x.md").string(), kFrame},
      {"bare note name", "x.md", kFrame},
      {"NUL in src", note_file, std::string(kFrame) + std::string("\0.md", 4)},
      {"NUL in note", note_file + std::string("\0", 1), kFrame},
  };
  for (const auto& c : cases) {
    // Every case must serve nothing; the name tags any that did.
    EXPECT_FALSE(serve_frame(c.note, c.src)) << c.name;
  }
}

// Non-image types, a folder and a FIFO named .jpg, a file one byte over kMaxFrameBytes, the frames
// folder itself and a missing file all yield nothing. A file of exactly kMaxFrameBytes is served
// whole, so the bound is inclusive.
TEST_F(ServeFrame, ServesOnlyRegularImageFilesWithinTheBound) {
  put("a.gif", "gif");
  put("a.md", "md");
  put("a.txt", "txt");
  fs::create_directories(notes() / "folder.jpg");
  // Opening a named pipe for reading blocks while no writer exists, which is why each case runs on
  // its own thread under a time-out.
  ASSERT_EQ(::mkfifo((notes() / "pipe.jpg").c_str(), 0600), 0);
  put("big.jpg", std::string(kMaxFrameBytes + 1, 'x'));
  put("limit.jpg", std::string(kMaxFrameBytes, 'x'));
  const std::string note_file = note().string();
  for (const char* src : {"a.gif", "a.md", "a.txt", "folder.jpg", "pipe.jpg", "big.jpg",
                          "2024-05-01_标题_BV1xx411c7mD_frames", "missing.jpg"}) {
    // A pipe must not block the reader: bound the wait.
    auto served = std::async(std::launch::async, [&] { return serve_frame(note_file, src); });
    // Any status other than ready means the call blocked, most likely on the pipe.
    ASSERT_EQ(served.wait_for(5s), std::future_status::ready) << src;
    EXPECT_FALSE(served.get()) << src;
  }
  const auto limit = serve_frame(note_file, "limit.jpg");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->bytes.size(), kMaxFrameBytes);
}

}  // namespace
}  // namespace lorvane::server
