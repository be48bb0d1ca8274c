#include "shell/window_fit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::shell {
namespace {

TEST(WindowFit, TheFirstSizeNeverExceedsTheWorkArea) {
  const WindowSize wanted{1220, 820};
  const WindowSize minimum{940, 620};
  struct Case {
    std::string name;
    WindowSize area;
    FittedWindow fitted;
  };
  const Case cases[] = {
      {"a large screen", {1920, 1052}, {{1220, 820}, {940, 620}}},
      {"exactly the size", {1220, 820}, {{1220, 820}, {940, 620}}},
      {"1280x800 under a 32 px bar", {1280, 768}, {{1220, 768}, {940, 620}}},
      {"1366x768 under a 27 px bar", {1366, 741}, {{1220, 741}, {940, 620}}},
      {"a narrow work area", {1024, 1000}, {{1024, 820}, {940, 620}}},
      // Smaller than the minimum: the window and its minimum fit the area,
      // so no part of it is kept off the screen.
      {"1024x600 under a bar", {1024, 570}, {{1024, 570}, {940, 570}}},
      {"800x600", {800, 600}, {{800, 600}, {800, 600}}},
      {"no monitor known", {0, 0}, {{1220, 820}, {940, 620}}},
      {"a broken work area", {-5, 700}, {{1220, 820}, {940, 620}}},
  };
  for (const Case& c : cases) {
    FittedWindow got = fit_to_work_area(wanted, minimum, c.area);
    EXPECT_EQ(got, c.fitted) << c.name << ": " << got.size.width << "x" << got.size.height
                             << " min " << got.minimum.width << "x" << got.minimum.height;
  }
}

}  // namespace
}  // namespace lorvane::shell
