// The main window on KWin, Plasma's compositor, on Wayland (run-kwin.sh: a
// virtual 1280 × 800 output), read through KWin's scripting: the page's
// title bar is the window's only one, KWin's frame being the window itself,
// restored and maximised, with the page's maximise icon following.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "driven_program.hpp"
#include "fakes/test_support.hpp"
#include "kwin_session.hpp"
#include "process.hpp"

namespace lorvane::gui_test {
namespace {

using namespace std::chrono_literals;

std::string describe(const std::optional<KwinWindow>& w) {
  if (!w) return "no window";
  return std::to_string(w->width) + "x" + std::to_string(w->height) + "+" + std::to_string(w->x) +
         "+" + std::to_string(w->y) + (w->fills_work_area ? " filling the work area" : "");
}

struct Program : DrivenProgram {
  Program() : DrivenProgram("lorvane-kwin-window-") {}

  // The web view's size in logical pixels: the window's own size.
  std::pair<int, int> page_size() {
    Json size = js("return [window.innerWidth, window.innerHeight];");
    if (!size.is_array() || size.size() != 2) return {-1, -1};
    return {size[0].get<int>(), size[1].get<int>()};
  }
  Json restore_icon() {
    return js("return document.getElementById('max-icon').innerHTML.includes('path');");
  }
};

// KWin's frame is the program's window: no title bar or border of KWin's own.
bool frame_is_the_page(Program& program) {
  auto w = kwin_program_window();
  return w && std::make_pair(w->width, w->height) == program.page_size();
}

TEST(KwinWindow, ThePageTitleBarIsTheOnlyOneRestoredAndMaximised) {
  ASSERT_TRUE(on_kwin()) << "run under run-kwin.sh";
  Program program;
  ASSERT_TRUE(program.attach());
  ASSERT_TRUE(program.page_ready());
  ASSERT_TRUE(wait_until([] { return kwin_program_window().has_value(); }, 60s))
      << "KWin never managed the window";
  EXPECT_TRUE(wait_until([&] { return frame_is_the_page(program); }, 10s))
      << "KWin's frame " << describe(kwin_program_window()) << ", the page "
      << program.page_size().first << "x" << program.page_size().second;

  EXPECT_EQ(program.ok("toggle_maximize_window"), true);
  EXPECT_TRUE(wait_until([] { return kwin_program_window()->fills_work_area; }, 10s))
      << describe(kwin_program_window());
  EXPECT_TRUE(wait_until([&] { return frame_is_the_page(program); }, 10s))
      << "maximised: KWin's frame " << describe(kwin_program_window()) << ", the page "
      << program.page_size().first << "x" << program.page_size().second;
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == true; }, 10s));

  EXPECT_EQ(program.ok("toggle_maximize_window"), false);
  EXPECT_TRUE(wait_until([] { return !kwin_program_window()->fills_work_area; }, 10s))
      << describe(kwin_program_window());
  EXPECT_TRUE(wait_until([&] { return frame_is_the_page(program); }, 10s))
      << describe(kwin_program_window());
  EXPECT_TRUE(wait_until([&] { return program.restore_icon() == false; }, 10s));
}

}  // namespace
}  // namespace lorvane::gui_test
