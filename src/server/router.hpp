// The JSON API under /api/: one entry, route_api, shared by the local HTTP
// service (every path but /api/frame) and the desktop shell's in-process
// bridge (which needs no token). The router keeps no state of its own and may
// run on many threads at once; each route runs to its end on the caller's
// thread (a search or login call blocks it for its network work, the folder
// picker until its dialog closes).
#pragma once

#include <string>
#include <string_view>

namespace lorvane::server {

// Answers one API request. `method` is upper-cased here (Unicode mapping, so
// "get" reaches the GET routes); `target` is the path with an optional query
// ("/api/job?id=..."), matched byte for byte without prefixes or trailing
// slashes; `body` is the request body (not JSON or empty reads as {} where a
// route takes JSON). Never fails: the result is always the compact text of
// one JSON object (keys in ascending byte order), errors included as an
// `error` member; an unknown method or path gives
// {"error":"未找到接口: METHOD /path"}.
std::string route_api(std::string_view method, std::string_view target, std::string_view body);

// True when route_api answers (method, target) without waiting on anything
// (a constant, a job's record, the not-found reply); false for the routes
// that reach the network, a dialog or another program, or start a job.
bool route_never_waits(std::string_view method, std::string_view target);

}  // namespace lorvane::server
