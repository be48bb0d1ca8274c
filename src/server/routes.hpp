// The operations behind the API routes, each turning a request's query and
// body into its reply document (route_api, router.hpp, picks one and writes
// it). Replies are generic JSON objects; their keys go out in ascending byte
// order. Thread-safe: nothing here keeps state.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/form_decode.hpp"
#include "common/json.hpp"

namespace lorvane::server {

struct RouteInput {
  const http::QueryMap& query;  // decoded, the last value of a name winning
  std::string_view body;
};

// The status replies: GET /api/ping, /api/deps, /api/health and POST
// /api/deps/install. Fixed objects, except that `installed` (and the phase
// text) of the two engine replies say whether a local speech service is set.
Json ping_reply(const RouteInput& input);
Json deps_reply(const RouteInput& input);
Json deps_install_reply(const RouteInput& input);
Json health_reply(const RouteInput& input);

// POST /api/open-url: {"ok":true} or {"error": the launcher's message}.
Json open_url_route(const RouteInput& input);
// POST /api/pick-folder: {"path": folder} or {"cancelled":true}.
Json pick_folder_route(const RouteInput& input);

// GET /api/job: the JSON text of the record of query `id`, or of {"error": ...}.
std::string job_route_text(const RouteInput& input);
// POST /api/fetch: starts a job with the body (not JSON: {}): {"job": id}.
Json fetch_route(const RouteInput& input);

// GET /api/search: `q`, `limit` (else 8) and `type` ("author": uploaders, with
// "type":"author" in the reply; anything else: videos): {"results": [...]}
// or {"error": message}.
Json search_route(const RouteInput& input);

// GET /api/login/qr: the session, or {"error": message}.
Json login_qr_route(const RouteInput& input);
// GET /api/login/poll: the poll result of query `key`, or
// {"message": message, "status": "error"}.
Json login_poll_route(const RouteInput& input);
// GET /api/login/user: {"user": the user of query `cookie` ({} when none)}.
Json login_user_route(const RouteInput& input);

// The body as JSON; a body that is not one JSON document (empty included)
// reads as the empty object.
Json body_json_or_empty(std::string_view body);

// A `limit` query value: digits with an optional leading "+", nothing else,
// within 64 bits; anything else gives `fallback`.
std::uint64_t parse_limit(std::string_view text, std::uint64_t fallback);

}  // namespace lorvane::server
