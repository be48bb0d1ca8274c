/*
 * Turns the audio size cap into the too-large message, written in whole MiB when the cap divides
 * evenly.
 */
#include "cloud_asr/limits.hpp"

#include <fmt/format.h>

namespace lorvane::cloud_asr {

std::string audio_too_large_message(std::uint64_t max_bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // For example, 2<<30 bytes gives "2048 MiB ", while 1000 gives "1000 字节".
  const std::string cap = max_bytes % kMiB == 0 ? fmt::format("{} MiB ", max_bytes / kMiB)
                                                : fmt::format("{} 字节", max_bytes);
  return fmt::format(fmt::runtime(AUDIO_TOO_LARGE_MESSAGE), cap);
}

}  // namespace lorvane::cloud_asr
