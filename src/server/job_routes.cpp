// The job routes: start a fetch job, read a job's record.
#include "server/job_table.hpp"
#include "server/routes.hpp"

namespace lorvane::server {

std::string job_route_text(const RouteInput& input) {
  return job_status_text(http::query_value(input.query, "id"));
}

Json fetch_route(const RouteInput& input) {
  return Json{{"job", start_job(body_json_or_empty(input.body))}};
}

}  // namespace lorvane::server
