// The process-wide job table, whose jobs run the fetch pipeline.
#include "server/fetch_job.hpp"
#include "server/job_table.hpp"

namespace lorvane::server {

JobTable& jobs() {
  // Job threads hold the table's state themselves, so they may outlive this
  // object at exit.
  static JobTable table([](const Json& request, const cloud_asr::PhaseCallback& on_phase,
                           const cloud_asr::ProgressCallback& on_progress) -> Result<Json> {
    auto result = run_fetch_job(request, on_phase, on_progress);
    if (!result) return fail(std::move(result.error()));
    return fetch_result_to_json(*result);
  });
  return table;
}

std::string start_job(Json request) { return jobs().start(std::move(request)); }

Json job_status(std::string_view id) { return jobs().status(id); }

std::string job_status_text(std::string_view id) { return jobs().status_text(id); }

}  // namespace lorvane::server
