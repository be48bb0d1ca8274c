// Which tiles of a storyboard sheet become keyframes, as pure functions of
// the per-tile numbers (times, detail, change scores), so that every step can
// be checked without images or network.
//
// Tile numbers are 0-based positions in the sheet, row by row. The steps, in
// the order choose_tiles runs them: rank the changed tiles by change score,
// take them greedily while they keep a minimum distance from each other, then
// fill up from the detailed (non-blank) tiles, then evenly over all tiles.
// Every function is pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lorvane::storyboard {

// A tile whose detail (grey standard deviation) is below this counts as blank.
inline constexpr double BLANK_DETAIL_THRESHOLD = 6.0;

// "{ordinal:02}_{minutes:02}-{seconds:02}.jpg"; minutes are not wrapped at 60
// (ordinal 3, 125 min, 25 s gives "03_125-25.jpg").
std::string keyframe_file_name(std::uint64_t ordinal, std::uint64_t minutes, std::uint64_t seconds);

// The time in seconds of each tile that will be looked at; the list's length
// is the number of tiles scored. `tiles` is the number of tiles the sheet
// holds (at least 1; the caller bounds it). An index of L values with
// 1 <= L < tiles gives those L times; a longer index gives its first `tiles`
// values; no index and a positive duration give i × duration / tiles; no
// index and no usable duration give `tiles` zeros.
std::vector<double> tile_times(std::span<const std::int64_t> index, std::uint64_t tiles,
                               std::optional<double> duration);

// Ascending tiles whose detail is at least BLANK_DETAIL_THRESHOLD.
std::vector<std::size_t> detailed_tiles(std::span<const double> detail);
// Ascending tiles from 1 on whose change score is above 0.
std::vector<std::size_t> changed_tiles(std::span<const double> change);
// The changed tiles by change score, highest first; equal scores keep their
// ascending order (a stable sort). Every tile must index `change`.
std::vector<std::size_t> rank_by_change(std::vector<std::size_t> changed,
                                        std::span<const double> change);

// The least distance between two tiles taken from the ranking:
// max(1, tile_count div (3 × n)), with 3 × n saturating.
std::uint64_t minimum_gap(std::uint64_t tile_count, std::uint64_t n);

// Walks the ranking while fewer than n are taken; a candidate is appended when
// it lies at least `gap` from every taken tile, else it is passed over for good.
void select_spaced(std::span<const std::size_t> ranked, std::uint64_t gap, std::uint64_t n,
                   std::vector<std::size_t>& taken);

// While fewer than n are taken: of the detailed tiles not yet taken (rest,
// ascending) takes rest[0], rest[step], rest[2 × step], ... with
// step = max(1, len(rest) div (n − taken)), until n are taken or rest ends.
void fill_from_detailed(std::span<const std::size_t> detailed, std::uint64_t n,
                        std::vector<std::size_t>& taken);

// While fewer than n are taken: for j = 0 .. n − 1 appends tile
// trunc(j × tile_count / n) unless it is taken already or beyond the last.
void fill_evenly(std::uint64_t tile_count, std::uint64_t n, std::vector<std::size_t>& taken);

// The whole choice for one sheet: at most n distinct tiles, ascending.
// `detail` and `change` hold one value per scored tile (same length).
std::vector<std::size_t> choose_tiles(std::span<const double> detail,
                                      std::span<const double> change, std::uint64_t n);

}  // namespace lorvane::storyboard
