// The tile grid of a storyboard sheet and the scores of its tiles: each tile
// is reduced to a small grey thumbnail whose standard deviation is its detail,
// and the mean grey difference between a tile and the one before it is its
// change score. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "storyboard/image.hpp"

namespace lorvane::storyboard {

inline constexpr std::uint32_t STORYBOARD_THUMB_WIDTH = 48;
inline constexpr std::uint32_t STORYBOARD_THUMB_HEIGHT = 27;
// Divisor of the summed grey difference: the thumbnail's size (48 × 27), a
// constant, not the number of pixels compared.
inline constexpr double CHANGE_SCORE_DIVISOR = 1296.0;

// At most this many tiles of a sheet are looked at. The platform's sheets hold
// 100; the bound keeps a reply that claims tiny tiles on a big sheet (a
// million 1 × 1 tiles) from costing minutes and gigabytes.
inline constexpr std::uint64_t kMaxSheetTiles = 10'000;

inline constexpr std::string_view kEmptySheet = "雪碧图是空的。";

struct TileGrid {
  std::uint32_t tile_width = 1;
  std::uint32_t tile_height = 1;
  std::uint32_t cols = 1;
  std::uint32_t rows = 1;
  std::uint64_t tiles = 1;  // tiles to look at, 1 .. kMaxSheetTiles

  // Top-left corner of tile i (row by row).
  std::uint64_t left(std::uint64_t i) const { return (i % cols) * tile_width; }
  std::uint64_t top(std::uint64_t i) const { return (i / cols) * tile_height; }
};

// The grid of a sheet of sheet_width × sheet_height pixels whose reply lists
// per_row × per_column tiles of tile_width × tile_height (0 counts as 1 for
// the tile size). A sheet narrower or lower than one tile still has one column
// and one row. Fails with kEmptySheet when the reply lists no tile.
Result<TileGrid> tile_grid(std::uint32_t per_row, std::uint32_t per_column,
                           std::uint32_t tile_width, std::uint32_t tile_height,
                           std::uint32_t sheet_width, std::uint32_t sheet_height);

// True when tile i lies wholly inside the sheet (only such tiles are saved).
bool tile_inside(const TileGrid& grid, std::uint64_t i, std::uint32_t sheet_width,
                 std::uint32_t sheet_height);

// Population standard deviation of the grey values; 0 for an empty image.
double thumbnail_detail(const Image& thumbnail);

// 0 when either detail is below BLANK_DETAIL_THRESHOLD; otherwise the summed
// absolute grey difference over the shorter of the two thumbnails, divided by
// CHANGE_SCORE_DIVISOR.
double change_score(const Image& previous, double previous_detail, const Image& current,
                    double current_detail);

struct TileScores {
  std::vector<double> detail;
  std::vector<double> change;  // change[0] is 0
};

// Detail and change of tiles 0 .. count − 1 (count <= grid.tiles): each tile is
// cropped (clipped to the sheet), turned grey and resized to 48 × 27.
TileScores score_tiles(const Image& sheet, const TileGrid& grid, std::uint64_t count);

}  // namespace lorvane::storyboard
