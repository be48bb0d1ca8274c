#include "storyboard/tiles.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "storyboard/selection.hpp"

namespace lorvane::storyboard {
namespace {

// Largest image whose detail is taken from exact integer sums: n Σv² stays
// below 2^53 (n² × 255² < 2^53 for n up to about 370 000).
constexpr std::uint64_t kExactDetailPixels = 1u << 18;

// Tiles of one sheet row are made into thumbnails together, in passes over
// at most this many pixels of width (at least one tile), which bounds the
// resizer's working rows to about 1 MiB whatever the sheet claims.
constexpr std::uint64_t kRowPassPixels = 8192;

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

namespace {

// Population standard deviation of `count` grey values, of which `values`
// holds all that are not 0 (and possibly zeros besides). From exact integer
// sums: count² × variance = count Σv² − (Σv)² is an integer below 2^53 here,
// so only the last division and the square root round. The sums run in 32
// bits over blocks small enough not to overflow, so that they vectorise.
double exact_detail(std::span<const std::uint8_t> values, std::uint64_t count) {
  constexpr std::size_t kBlock = 1 << 16;  // 2^16 × 255² < 2^32
  std::uint64_t sum = 0, squares = 0;
  for (std::size_t start = 0; start < values.size(); start += kBlock) {
    const std::size_t end = std::min(values.size(), start + kBlock);
    std::uint32_t block_sum = 0, block_squares = 0;
    for (std::size_t i = start; i < end; ++i) {
      block_sum += values[i];
      block_squares += std::uint32_t{values[i]} * values[i];
    }
    sum += block_sum;
    squares += block_squares;
  }
  const double spread = static_cast<double>(count * squares - sum * sum);
  return std::sqrt(spread / (static_cast<double>(count) * static_cast<double>(count)));
}

// Σ |a − b| over the first `count` values of both, in 32-bit blocks.
std::uint64_t summed_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  constexpr std::size_t kBlock = 1 << 24;  // 2^24 × 255 < 2^32
  std::uint64_t sum = 0;
  for (std::size_t start = 0; start < count; start += kBlock) {
    const std::size_t end = std::min(count, start + kBlock);
    std::uint32_t block = 0;
    for (std::size_t i = start; i < end; ++i) {
      block += static_cast<std::uint32_t>(std::abs(int{a[i]} - int{b[i]}));
    }
    sum += block;
  }
  return sum;
}

}  // namespace

double thumbnail_detail(const Image& thumbnail) {
  const std::uint64_t n = thumbnail.pixels.size();
  if (n == 0) return 0.0;
  if (n <= kExactDetailPixels) return exact_detail(thumbnail.pixels, n);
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
  return static_cast<double>(
             summed_difference(previous.pixels.data(), current.pixels.data(), count)) /
         CHANGE_SCORE_DIVISOR;
}

TileScores score_tiles(const Image& sheet, const TileGrid& grid, std::uint64_t count) {
  TileScores scores;
  count = std::min(count, grid.tiles);
  scores.detail.reserve(count);
  scores.change.reserve(count);
  // Every full tile has the same size, so the weights are built once; only a
  // tile clipped by the sheet's edge needs another set. The thumbnails are
  // compared as the resizer leaves them, column by column with zero padding:
  // the padding adds nothing to the sums, and every thumbnail of a sheet has
  // the same size and layout, so detail and change are those of the images.
  std::optional<TriangleResizer> resizer;
  std::vector<std::uint8_t> previous, current;
  std::span<const std::uint8_t> row_thumbnails;
  std::uint64_t row_first = 0, row_count = 0;  // the tiles in row_thumbnails
  const std::uint64_t thumb_pixels =
      std::uint64_t{STORYBOARD_THUMB_WIDTH} * STORYBOARD_THUMB_HEIGHT;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t x = std::min<std::uint64_t>(grid.left(i), sheet.width);
    const std::uint64_t y = std::min<std::uint64_t>(grid.top(i), sheet.height);
    const auto w =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(grid.tile_width, sheet.width - x));
    const auto h =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(grid.tile_height, sheet.height - y));
    if (!resizer || resizer->src_width() != w || resizer->src_height() != h) {
      resizer.emplace(w, h, STORYBOARD_THUMB_WIDTH, STORYBOARD_THUMB_HEIGHT);
      row_thumbnails = {};
    }
    const std::size_t size = STORYBOARD_THUMB_WIDTH * resizer->thumbnail_lines();
    if (i % grid.cols == 0 || i - row_first >= row_count || row_thumbnails.empty()) {
      // The next tiles of this row of the sheet, in one pass (every tile of
      // a sheet has the same size: a tile is clipped only when the sheet is
      // smaller than one tile, and then it is alone in its row).
      const std::uint64_t row_end = std::min<std::uint64_t>(count, (i / grid.cols + 1) * grid.cols);
      row_count =
          std::min<std::uint64_t>(row_end - i, std::max<std::uint64_t>(1, kRowPassPixels / w));
      row_thumbnails = resizer->grey_thumbnail_row(sheet, x, y, row_count);
      row_first = i;
    }
    if (row_thumbnails.empty()) {
      current.clear();
    } else {
      const auto thumbnail = row_thumbnails.subspan((i - row_first) * size, size);
      current.assign(thumbnail.begin(), thumbnail.end());
    }
    const double detail = current.empty() ? 0.0 : exact_detail(current, thumb_pixels);
    double change = 0.0;
    if (i > 0 && detail >= BLANK_DETAIL_THRESHOLD &&
        scores.detail.back() >= BLANK_DETAIL_THRESHOLD) {
      const std::size_t common = std::min(previous.size(), current.size());
      change = static_cast<double>(summed_difference(previous.data(), current.data(), common)) /
               CHANGE_SCORE_DIVISOR;
    }
    scores.change.push_back(change);
    scores.detail.push_back(detail);
    std::swap(previous, current);
  }
  return scores;
}

}  // namespace lorvane::storyboard
