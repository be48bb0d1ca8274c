// The fetch job with the real speech recognition.
#include "cloud_asr/transcribe.hpp"
#include "server/fetch_job.hpp"

namespace lorvane::server {

Result<FetchResult> run_fetch_job(const Json& request, const cloud_asr::PhaseCallback& on_phase,
                                  const cloud_asr::ProgressCallback& on_progress) {
  return run_fetch_job(request, on_phase, on_progress, &cloud_asr::transcribe_audio);
}

}  // namespace lorvane::server
