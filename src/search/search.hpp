// Keyword search of the platform for videos and for uploaders, for the local
// API's search route. Each call builds its own anonymous client, blocks the
// calling thread for the whole exchange (pauses after a 412 included) and
// keeps nothing; any number of searches may run at once.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "search/hits.hpp"
#include "search/search_request.hpp"

namespace lorvane::search {

// Videos for the keyword (trimmed; blank: "搜索关键词不能为空。" without a
// request) from the combined search, at most `limit` of them: the first
// `limit` items of the first "video" group, those without a bvid skipped.
// Failure: the message of the request.
Result<std::vector<VideoHit>> search_videos(std::string_view keyword, std::size_t limit,
                                            const Pause& pause = sleep_pause);

// Uploaders for the keyword from the typed search; when the platform refused
// the last allowed attempt there (412), from the combined search's
// "bili_user" group instead, whose own failure message then wins. At most
// `limit` hits, items with mid 0 skipped.
Result<std::vector<AuthorHit>> search_authors(std::string_view keyword, std::size_t limit,
                                              const Pause& pause = sleep_pause);

}  // namespace lorvane::search
