/*
 * Chooses which tiles of a storyboard sheet become keyframes, using only per-tile detail and
 * change scores. choose_tiles cuts both score lists to their common length and ranks the changed
 * tiles by score. It takes them greedily with a minimum spacing, then tops up from the detailed
 * tiles and finally from an even spread. All three steps append to one shared taken list, so each
 * later step skips what an earlier one took. tile_times and keyframe_file_name give the caller the
 * tile times and the output file names.
 */
#include "storyboard/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "common/time.hpp"

namespace lorvane::storyboard {
namespace {

// Membership of the taken tiles, sized to cover every tile of interest.
std::vector<bool> taken_mask(const std::vector<std::size_t>& taken, std::size_t size) {
  // Entries at or beyond size are ignored, so the mask answers only for tiles below size.
  std::vector<bool> mask(size, false);
  for (std::size_t x : taken) {
    if (x < size) mask[x] = true;
  }
  return mask;
}

}  // namespace

std::string keyframe_file_name(std::uint64_t ordinal, std::uint64_t minutes,
                               std::uint64_t seconds) {
  return fmt::format("{:02}_{:02}-{:02}.jpg", ordinal, minutes, seconds);
}

std::vector<double> tile_times(std::span<const std::int64_t> index, std::uint64_t tiles,
                               std::optional<double> duration) {
  std::vector<double> times;
  if (!index.empty()) {
    const std::size_t count = std::min<std::uint64_t>(index.size(), tiles);
    times.reserve(count);
    for (std::size_t i = 0; i < count; ++i) times.push_back(static_cast<double>(index[i]));
    return times;
  }
  times.assign(tiles, 0.0);
  // Example: duration 100 and tiles 4 give the times 0, 25, 50 and 75.
  if (duration && *duration > 0) {
    for (std::uint64_t i = 0; i < tiles; ++i) {
      times[i] = (static_cast<double>(i) * *duration) / static_cast<double>(tiles);
    }
  }
  return times;
}

std::vector<std::size_t> detailed_tiles(std::span<const double> detail) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < detail.size(); ++i) {
    if (detail[i] >= BLANK_DETAIL_THRESHOLD) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> changed_tiles(std::span<const double> change) {
  std::vector<std::size_t> out;
  for (std::size_t i = 1; i < change.size(); ++i) {
    if (change[i] > 0.0) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> rank_by_change(std::vector<std::size_t> changed,
                                        std::span<const double> change) {
  std::stable_sort(changed.begin(), changed.end(),
                   [&](std::size_t a, std::size_t b) { return change[a] > change[b]; });
  return changed;
}

std::uint64_t minimum_gap(std::uint64_t tile_count, std::uint64_t n) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // A huge n makes 3 × n saturate to the maximum, so the division yields 0 and the result is 1.
  // Example: 100 tiles and n 5 give 100 div 15 = 6.
  const std::uint64_t divisor = n > kMax / 3 ? kMax : 3 * n;
  return std::max<std::uint64_t>(1, divisor == 0 ? tile_count : tile_count / divisor);
}

void select_spaced(std::span<const std::size_t> ranked, std::uint64_t gap, std::uint64_t n,
                   std::vector<std::size_t>& taken) {
  // A sorted copy of taken, used for the nearness lookups. Each new tile is inserted into both, so
  // the two stay in step.
  std::set<std::size_t> placed(taken.begin(), taken.end());
  for (std::size_t x : ranked) {
    if (taken.size() >= n) break;
    // The first taken tile at or above x − gap + 1 decides: it is too near
    // when it lies below x + gap.
    const std::size_t low = x + 1 >= gap ? x + 1 - gap : 0;
    // Example with gap 3 and x 10: low is 8. A taken 12 rejects x because 12 − 10 = 2, and a taken
    // 8 rejects it because 8 < 10. Taken tiles 7 and 13 both let x in. With a gap of at least 1,
    // an x equal to a taken tile is always rejected.
    const auto near = placed.lower_bound(low);
    if (near != placed.end() && (*near < x || *near - x < gap)) continue;
    taken.push_back(x);
    placed.insert(x);
  }
}

void fill_from_detailed(std::span<const std::size_t> detailed, std::uint64_t n,
                        std::vector<std::size_t>& taken) {
  if (taken.size() >= n || detailed.empty()) return;
  // The mask is sized to the largest detailed tile, so every mask[x] lookup below is in range.
  const std::size_t limit = *std::max_element(detailed.begin(), detailed.end()) + 1;
  const std::vector<bool> mask = taken_mask(taken, limit);
  std::vector<std::size_t> rest;
  for (std::size_t x : detailed) {
    if (!mask[x]) rest.push_back(x);
  }
  if (rest.empty()) return;
  // The guard at entry makes n − taken.size() positive. Example: 10 tiles left and 3 still wanted
  // give step 3, which takes rest[0], rest[3] and rest[6].
  const std::uint64_t step = std::max<std::uint64_t>(1, rest.size() / (n - taken.size()));
  for (std::uint64_t i = 0; i < rest.size() && taken.size() < n; i += step) {
    taken.push_back(rest[i]);  // rest holds only tiles not taken, each once
  }
}

void fill_evenly(std::uint64_t tile_count, std::uint64_t n, std::vector<std::size_t>& taken) {
  if (taken.size() >= n || tile_count == 0) return;
  std::vector<bool> mask = taken_mask(taken, tile_count);
  if (n > tile_count) {
    // With more wanted than there are tiles, j × tile_count / n steps by less
    // than 1 and so meets every tile in ascending order, while n can never be
    // reached: the same result as walking all n values of j, without the walk
    // (n comes from the request and may be huge).
    for (std::size_t x = 0; x < tile_count; ++x) {
      if (!mask[x]) taken.push_back(x);
    }
    return;
  }
  // Example: 10 tiles and n 4 give ratio 2.5 and products 0, 2.5, 5 and 7.5, which saturating_u64
  // turns into tile numbers. A result that is already taken or out of range is skipped with no
  // replacement, so this step can end with fewer than n.
  const double ratio = static_cast<double>(tile_count) / static_cast<double>(n);
  for (std::uint64_t j = 0; j < n && taken.size() < n; ++j) {
    const std::uint64_t x = saturating_u64(static_cast<double>(j) * ratio);
    if (x >= tile_count || mask[x]) continue;
    taken.push_back(x);
    mask[x] = true;
  }
}

std::vector<std::size_t> choose_tiles(std::span<const double> detail,
                                      std::span<const double> change, std::uint64_t n) {
  std::vector<std::size_t> taken;
  if (n == 0) return taken;
  // Both lists are cut to the shorter length, so every tile index used later is valid for both.
  const std::uint64_t tile_count = std::min(detail.size(), change.size());
  detail = detail.first(tile_count);
  change = change.first(tile_count);
  const std::vector<std::size_t> ranked = rank_by_change(changed_tiles(change), change);
  select_spaced(ranked, minimum_gap(tile_count, n), n, taken);
  fill_from_detailed(detailed_tiles(detail), n, taken);
  fill_evenly(tile_count, n, taken);
  // Caps the result at n before sorting it into ascending order.
  if (taken.size() > n) taken.resize(n);
  std::sort(taken.begin(), taken.end());
  return taken;
}

}  // namespace lorvane::storyboard
