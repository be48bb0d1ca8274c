// The fake video's sprite sheet as a JPEG file, encoded once per process (the
// test build encodes slowly). Header-only, so only the tests and benchmarks
// that serve a sheet need the storyboard library.
#pragma once

#include <stdexcept>
#include <string>

#include "fakes/fake_video.hpp"
#include "storyboard/image.hpp"

namespace lorvane::fakes {

inline const std::string& fake_sheet_jpeg() {
  static const std::string bytes = [] {
    storyboard::Image sheet{kFakeSheetColumns * kFakeTileWidth, kFakeSheetRows * kFakeTileHeight, 3,
                            fake_sheet_rgb()};
    auto jpeg = storyboard::encode_jpeg(sheet, 90);
    if (!jpeg) throw std::runtime_error(jpeg.error());
    return *jpeg;
  }();
  return bytes;
}

}  // namespace lorvane::fakes
