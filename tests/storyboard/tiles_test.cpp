#include "storyboard/tiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_images.hpp"

namespace lorvane::storyboard {
namespace {

using testing::grey_image;
using testing::make_image;

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

TEST(TileGrid, BoundedByTheListAndTheSheet) {
  struct Case {
    std::string name;
    std::uint32_t per_row, per_column, tile_w, tile_h, sheet_w, sheet_h;
    std::uint32_t cols, rows, width, height;
    std::uint64_t tiles;
  };
  const std::vector<Case> cases = {
      {"the platform's sheet", 10, 10, 160, 90, 1600, 900, 10, 10, 160, 90, 100},
      {"fewer listed than held", 2, 3, 160, 90, 1600, 900, 10, 10, 160, 90, 6},
      {"fewer held than listed", 10, 10, 160, 90, 480, 100, 3, 1, 160, 90, 3},
      {"sheet smaller than a tile", 10, 10, 48, 27, 20, 10, 1, 1, 48, 27, 1},
      {"tile size 0 counts as 1", 2, 2, 0, 0, 3, 2, 3, 2, 1, 1, 4},
      {"absurd list and tiny tiles stop at the bound", kMax32, kMax32, 1, 1, 200, 100, 200, 100, 1,
       1, kMaxSheetTiles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto grid = tile_grid(c.per_row, c.per_column, c.tile_w, c.tile_h, c.sheet_w, c.sheet_h);
    ASSERT_TRUE(grid) << grid.error();
    EXPECT_EQ(grid->cols, c.cols);
    EXPECT_EQ(grid->rows, c.rows);
    EXPECT_EQ(grid->tile_width, c.width);
    EXPECT_EQ(grid->tile_height, c.height);
    EXPECT_EQ(grid->tiles, c.tiles);
  }
  for (auto [per_row, per_column] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
    auto empty = tile_grid(per_row, per_column, 160, 90, 1600, 900);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "雪碧图是空的。");
  }
}

TEST(TileGrid, TilesInsideTheSheet) {
  auto grid = tile_grid(3, 2, 48, 27, 100, 60);  // 2 × 2 held
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->left(3), 48u);
  EXPECT_EQ(grid->top(3), 27u);
  EXPECT_TRUE(tile_inside(*grid, 3, 100, 60));
  auto small = tile_grid(10, 10, 48, 27, 20, 10);
  ASSERT_TRUE(small);
  EXPECT_FALSE(tile_inside(*small, 0, 20, 10));
}

TEST(Scores, DetailIsThePopulationDeviation) {
  struct Case {
    std::string name;
    Image thumbnail;
    double detail;
  };
  const std::vector<Case> cases = {
      {"empty", Image{}, 0.0},
      {"uniform", grey_image(3, 1, {9, 9, 9}), 0.0},
      {"two values", grey_image(2, 1, {0, 200}), 100.0},
      {"one to four", grey_image(2, 2, {1, 2, 3, 4}), std::sqrt(1.25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(thumbnail_detail(c.thumbnail), c.detail);
  }
}

TEST(Scores, ChangeIsTheSummedDifferenceOverTheFixedDivisor) {
  const Image a = grey_image(2, 2, {0, 200, 0, 200});
  const Image b = grey_image(2, 2, {200, 0, 10, 190});
  const Image shorter = grey_image(2, 1, {200, 0});
  struct Case {
    std::string name;
    const Image& previous;
    double previous_detail;
    const Image& current;
    double current_detail;
    double change;
  };
  const std::vector<Case> cases = {
      {"both detailed", a, 100, b, 95, (200 + 200 + 10 + 10) / 1296.0},
      {"over the shorter thumbnail", a, 100, shorter, 100, 400 / 1296.0},
      {"previous blank", a, 5.99, b, 95, 0.0},
      {"current blank", a, 100, b, 5.99, 0.0},
      {"threshold itself is detailed", a, 6.0, b, 6.0, 420 / 1296.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(change_score(c.previous, c.previous_detail, c.current, c.current_detail),
                     c.change);
  }
}

TEST(Scores, TilesOfAHandMadeSheet) {
  // Three 96 × 54 tiles side by side in RGB with equal channels (grey = value):
  // black|200 halves, the mirror image, and a uniform blank tile. Halving
  // 96 → 48 weighs j = 2i − 1 .. 2i + 2 by 1, 3, 3, 1 (÷ 8), so each thumbnail
  // row is 23 × 0, 25, 175, 23 × 200 (and mirrored): mean 100, squared
  // deviations 471250 per row of 48.
  const Image sheet = make_image(288, 54, 3, [](std::uint32_t x, std::uint32_t, std::uint32_t) {
    if (x < 96) return x < 48 ? 0 : 200;
    if (x < 192) return x < 144 ? 200 : 0;
    return 77;
  });
  auto grid = tile_grid(3, 1, 96, 54, 288, 54);
  ASSERT_TRUE(grid);
  const TileScores scores = score_tiles(sheet, *grid, 3);
  ASSERT_EQ(scores.detail.size(), 3u);
  ASSERT_EQ(scores.change.size(), 3u);
  const double detail = std::sqrt(471250.0 / 48);
  EXPECT_NEAR(scores.detail[0], detail, 1e-9);
  EXPECT_NEAR(scores.detail[1], detail, 1e-9);
  EXPECT_EQ(scores.detail[2], 0.0);
  EXPECT_EQ(scores.change[0], 0.0);
  // Per row 23 × 200 + 150 + 150 + 23 × 200 = 9500, over 27 rows.
  EXPECT_DOUBLE_EQ(scores.change[1], 9500.0 * 27 / 1296);
  EXPECT_EQ(scores.change[2], 0.0);  // next to a blank tile

  // Only the tiles asked for are scored.
  EXPECT_EQ(score_tiles(sheet, *grid, 2).detail.size(), 2u);
}

TEST(Scores, NoisySheetsScoreAsTheirResizedGreyCrops) {
  // Sheets of noise in the layout colour JPEGs are decoded to. The platform's
  // 100 tiles give 129 600 thumbnail values, among which some lie close
  // enough to a rounding boundary that a kernel rounding one product or sum
  // differently would change a detail value; the wide tiles are made into
  // thumbnails a few at a time rather than a whole row at once.
  struct Case {
    std::string name;
    std::uint32_t per_row, per_column, tile_w, tile_h;
  };
  const std::vector<Case> cases = {
      {"the platform's sheet", 10, 10, 160, 90},
      {"tiles too wide for one pass per row", 5, 2, 3001, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t seed = 1;
    const Image sheet =
        make_image(c.per_row * c.tile_w, c.per_column * c.tile_h, 4, [&seed](auto, auto, auto) {
          seed = seed * 1103515245u + 12345u;
          return static_cast<std::uint8_t>(seed >> 24);
        });
    auto grid = tile_grid(c.per_row, c.per_column, c.tile_w, c.tile_h, sheet.width, sheet.height);
    ASSERT_TRUE(grid);
    const std::uint64_t tiles = grid->tiles;
    const TileScores scores = score_tiles(sheet, *grid, tiles);
    ASSERT_EQ(scores.detail.size(), tiles);
    TriangleResizer resizer(c.tile_w, c.tile_h, STORYBOARD_THUMB_WIDTH, STORYBOARD_THUMB_HEIGHT);
    Image previous;
    for (std::uint64_t i = 0; i < tiles; ++i) {
      const Image thumbnail =
          resizer.resize(to_grey(crop(sheet, grid->left(i), grid->top(i), c.tile_w, c.tile_h)));
      const double detail = thumbnail_detail(thumbnail);
      EXPECT_EQ(scores.detail[i], detail) << "tile " << i;
      if (i > 0) {
        EXPECT_EQ(scores.change[i], change_score(previous, scores.detail[i - 1], thumbnail, detail))
            << "tile " << i;
      }
      previous = thumbnail;
    }
  }
}

TEST(Scores, ASheetSmallerThanOneTileIsScoredClipped) {
  const Image sheet = make_image(20, 10, 1, [](auto x, auto, auto) { return x < 10 ? 0 : 255; });
  auto grid = tile_grid(10, 10, 48, 27, 20, 10);
  ASSERT_TRUE(grid);
  const TileScores scores = score_tiles(sheet, *grid, 1);
  ASSERT_EQ(scores.detail.size(), 1u);
  EXPECT_GT(scores.detail[0], 100.0);  // the clipped crop still shows both halves
}

}  // namespace
}  // namespace lorvane::storyboard
