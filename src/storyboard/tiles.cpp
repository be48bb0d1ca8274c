#include "storyboard/tiles.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "storyboard/selection.hpp"

namespace lorvane::storyboard {
namespace {

// Largest image whose detail is taken from exact integer sums: n Σv² stays
// below 2^53 (n² × 255² < 2^53 for n up to about 370 000).
constexpr std::uint64_t kExactDetailPixels = 1u << 18;

}  // namespace

Result<TileGrid> tile_grid(std::uint32_t per_row, std::uint32_t per_column,
                           std::uint32_t tile_width, std::uint32_t tile_height,
                           std::uint32_t sheet_width, std::uint32_t sheet_height) {
  TileGrid grid;
  grid.tile_width = std::max<std::uint32_t>(1, tile_width);
  grid.tile_height = std::max<std::uint32_t>(1, tile_height);
  grid.cols = std::max<std::uint32_t>(1, sheet_width / grid.tile_width);
  grid.rows = std::max<std::uint32_t>(1, sheet_height / grid.tile_height);
  const std::uint64_t listed = std::uint64_t{per_row} * per_column;
  if (listed == 0) return fail(std::string(kEmptySheet));
  const std::uint64_t held = std::uint64_t{grid.cols} * grid.rows;
  grid.tiles = std::clamp<std::uint64_t>(std::min(listed, held), 1, kMaxSheetTiles);
  return grid;
}

bool tile_inside(const TileGrid& grid, std::uint64_t i, std::uint32_t sheet_width,
                 std::uint32_t sheet_height) {
  return grid.left(i) + grid.tile_width <= sheet_width &&
         grid.top(i) + grid.tile_height <= sheet_height;
}

double thumbnail_detail(const Image& thumbnail) {
  const std::uint64_t n = thumbnail.pixels.size();
  if (n == 0) return 0.0;
  if (n <= kExactDetailPixels) {
    // From exact integer sums: n² × variance = n Σv² − (Σv)² is an integer
    // below 2^53 here, so only the last division and the square root round.
    std::uint64_t sum = 0, squares = 0;
    for (std::uint8_t v : thumbnail.pixels) {
      sum += v;
      squares += std::uint64_t{v} * v;
    }
    const double spread = static_cast<double>(n * squares - sum * sum);
    return std::sqrt(spread / (static_cast<double>(n) * static_cast<double>(n)));
  }
  double sum = 0.0;
  for (std::uint8_t v : thumbnail.pixels) sum += v;
  const double mean = sum / static_cast<double>(n);
  double squares = 0.0;
  for (std::uint8_t v : thumbnail.pixels) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(n));
}

double change_score(const Image& previous, double previous_detail, const Image& current,
                    double current_detail) {
  if (current_detail < BLANK_DETAIL_THRESHOLD || previous_detail < BLANK_DETAIL_THRESHOLD) {
    return 0.0;
  }
  const std::size_t count = std::min(previous.pixels.size(), current.pixels.size());
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += static_cast<std::uint64_t>(std::abs(int{previous.pixels[i]} - int{current.pixels[i]}));
  }
  return static_cast<double>(sum) / CHANGE_SCORE_DIVISOR;
}

TileScores score_tiles(const Image& sheet, const TileGrid& grid, std::uint64_t count) {
  TileScores scores;
  count = std::min(count, grid.tiles);
  scores.detail.reserve(count);
  scores.change.reserve(count);
  // Every full tile has the same size, so the weights are built once; only a
  // tile clipped by the sheet's edge needs another set.
  std::optional<TriangleResizer> resizer;
  Image previous, current;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t x = std::min<std::uint64_t>(grid.left(i), sheet.width);
    const std::uint64_t y = std::min<std::uint64_t>(grid.top(i), sheet.height);
    const auto w =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(grid.tile_width, sheet.width - x));
    const auto h =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(grid.tile_height, sheet.height - y));
    if (!resizer || resizer->src_width() != w || resizer->src_height() != h) {
      resizer.emplace(w, h, STORYBOARD_THUMB_WIDTH, STORYBOARD_THUMB_HEIGHT);
    }
    resizer->grey_thumbnail(sheet, x, y, current);
    const double detail = thumbnail_detail(current);
    scores.change.push_back(i == 0 ? 0.0
                                   : change_score(previous, scores.detail.back(), current, detail));
    scores.detail.push_back(detail);
    std::swap(previous, current);
  }
  return scores;
}

}  // namespace lorvane::storyboard
