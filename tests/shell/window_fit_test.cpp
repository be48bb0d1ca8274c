#include "shell/window_fit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::shell {
namespace {

TEST(WindowFit, TheFirstSizeLeavesAMarginOfTheWorkArea) {
  const WindowSize wanted{1220, 820};
  const WindowSize minimum{940, 620};
  struct Case {
    std::string name;
    WindowSize area;
    FittedWindow fitted;
  };
  const Case cases[] = {
      {"a large screen", {1920, 1052}, {{1220, 820}, {940, 620}}},
      {"just room for the margin", {1260, 860}, {{1220, 820}, {940, 620}}},
      // A window as high as the work area passes for one maximised
      // vertically: a margin is kept on each side that had to be cut.
      {"exactly the size", {1220, 820}, {{1180, 780}, {940, 620}}},
      {"1280x800 under a 32 px bar", {1280, 768}, {{1220, 728}, {940, 620}}},
      {"1280x800 under Plasma's 44 px panel", {1280, 756}, {{1220, 716}, {940, 620}}},
      {"1366x768 under a 27 px bar", {1366, 741}, {{1220, 701}, {940, 620}}},
      {"a narrow work area", {1024, 1000}, {{984, 820}, {940, 620}}},
      // Smaller than the minimum: the minimum is lowered to the first size,
      // so no part of the window is kept off the screen.
      {"1024x600 under a bar", {1024, 570}, {{984, 530}, {940, 530}}},
      {"800x600", {800, 600}, {{760, 560}, {760, 560}}},
      {"an area hardly larger than the margin", {30, 30}, {{30, 30}, {30, 30}}},
      {"no monitor known", {0, 0}, {{1220, 820}, {940, 620}}},
      {"a broken work area", {-5, 700}, {{1220, 820}, {940, 620}}},
  };
  for (const Case& c : cases) {
    FittedWindow got = fit_to_work_area(wanted, minimum, c.area);
    EXPECT_EQ(got, c.fitted) << c.name << ": " << got.size.width << "x" << got.size.height
                             << " min " << got.minimum.width << "x" << got.minimum.height;
  }
}

TEST(WindowFit, PanelsTheProgramCannotSeeAreLeftRoom) {
  struct Case {
    std::string name;
    WindowSize monitor, work_area;
    bool panels_visible;
    WindowSize usable;
  };
  const Case cases[] = {
      {"X11 with a top bar", {1280, 800}, {1280, 768}, true, {1280, 768}},
      {"X11 without panels", {1280, 800}, {1280, 800}, true, {1280, 800}},
      {"Wayland: only the monitor is known", {1280, 800}, {1280, 800}, false, {1200, 736}},
      {"Wayland with a work area after all", {1280, 800}, {1280, 760}, false, {1280, 760}},
      {"a tiny monitor", {60, 40}, {60, 40}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usable_area(c.monitor, c.work_area, c.panels_visible), c.usable) << c.name;
  }
  // 0 × 0 leaves the configured sizes alone.
  EXPECT_EQ(fit_to_work_area({1220, 820}, {940, 620}, usable_area({60, 40}, {60, 40}, false)),
            (FittedWindow{{1220, 820}, {940, 620}}));
}

TEST(WindowFit, ADialogIsMovedAndCutIntoTheWorkArea) {
  struct Case {
    std::string name;
    WindowRect dialog, area, fitted;
  };
  const Case cases[] = {
      {"inside already", {100, 80, 800, 600}, {0, 32, 1280, 768}, {100, 80, 800, 600}},
      // The file chooser's own size on a 1280x800 screen under a bar.
      {"taller than the work area", {92, -11, 1096, 822}, {0, 32, 1280, 768}, {92, 32, 1096, 728}},
      {"standing out to the right and below",
       {900, 500, 600, 400},
       {0, 0, 1366, 741},
       {766, 341, 600, 400}},
      {"left of a second monitor's area",
       {1200, 100, 500, 400},
       {1280, 0, 1920, 1040},
       {1280, 100, 500, 400}},
      {"wider and taller", {0, 0, 2000, 1200}, {0, 27, 1366, 741}, {0, 27, 1326, 701}},
      {"no work area known", {5, 5, 1096, 822}, {0, 0, 0, 0}, {5, 5, 1096, 822}},
  };
  for (const Case& c : cases) {
    WindowRect got = fit_inside(c.dialog, c.area);
    EXPECT_EQ(got, c.fitted) << c.name << ": " << got.width << "x" << got.height << "+" << got.x
                             << "+" << got.y;
  }
}

}  // namespace
}  // namespace lorvane::shell
