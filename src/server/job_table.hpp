// The process-wide table of fetch jobs. A fetch takes from seconds to many
// minutes, so each one runs on its own detached thread while the page polls
// its record by id.
//
// Locks: the table has one mutex around its map and each record has its own;
// the table's lock is held only to insert, look up or evict, and is always
// released before a record's lock is taken, so no thread ever holds two. A
// record's lock is held for one field update or one copy of its small fields:
// the finished result is an immutable shared value, so a status read never
// copies a note under a lock, and the pair done/total is always read as it
// was written together.
//
// Every running job stays in the table; of the finished ones only the most
// recent are kept (kKeptFinishedJobs), so a tray program that runs for weeks
// does not keep every note it ever made. An evicted id reads as unknown.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud_asr/transcript.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::server {

inline constexpr std::string_view JOB_RUNNING = "running";
inline constexpr std::string_view JOB_DONE = "done";
inline constexpr std::string_view JOB_ERROR = "error";

inline constexpr std::string_view PHASE_PREPARING = "准备中…";
inline constexpr std::string_view PHASE_DONE = "完成";
inline constexpr std::string_view PHASE_FAILED = "失败";

inline constexpr std::string_view JOB_NOT_FOUND = "任务不存在或已结束";
inline constexpr std::string_view JOB_LOCK_FAILED = "任务锁异常";
inline constexpr std::string_view JOB_STATUS_FAILED = "状态读取失败";
// A job whose body threw, or whose thread could not be started.
inline constexpr std::string_view JOB_ABORTED = "任务异常终止：{}";

// Finished jobs kept for polling; older finished ones are forgotten.
inline constexpr std::size_t kKeptFinishedJobs = 64;

// One job's state. A new state is running, "准备中…", 0 of 0, no result and
// no error.
struct JobState {
  std::string status = std::string(JOB_RUNNING);
  std::string phase = std::string(PHASE_PREPARING);
  double done = 0;
  double total = 0;                    // 0 when unknown
  std::shared_ptr<const Json> result;  // null while running
  std::optional<std::string> error;    // set only when the job failed
};

// The wire object: done, error, phase, result, status, total (keys sorted),
// the counters as floats, a missing result or error as null.
Json job_state_to_json(const JobState& state);
// dump_json(job_state_to_json(state)), written straight from the shared result.
std::string job_state_text(const JobState& state);

// A job's state behind its own lock, shared by the table, the job's thread
// and any reader. An exception escaping an update marks the record poisoned
// for good: later updates are skipped and reads fail.
class JobRecord {
 public:
  // Applies `change` under the lock; false (nothing done) when poisoned.
  bool update(const std::function<void(JobState&)>& change);
  // A copy of the state (small texts and a shared result), or nothing when
  // poisoned.
  std::optional<JobState> read() const;

 private:
  mutable std::mutex mutex_;
  JobState state_;
  bool poisoned_ = false;
};

// The bodies of the two progress callbacks of a job: a new phase text, a new
// pair of counters (neither checked nor clamped). Skipped when poisoned.
void set_phase(JobRecord& job, std::string_view text);
void set_progress(JobRecord& job, double done, double total);

// What a job does with its request: the result object, or the message.
using JobBody = std::function<Result<Json>(const Json& request, const cloud_asr::PhaseCallback&,
                                           const cloud_asr::ProgressCallback&)>;

// Runs the body with callbacks bound to the record and writes the outcome:
// done ("完成", the result) or error ("失败", the message as `error` and as
// {"error": message}); the counters keep their last values. Any exception
// from the body fails the job with "任务异常终止：{}". Never throws.
void run_job(const JobBody& body, const Json& request, const std::shared_ptr<JobRecord>& job);

class JobTable {
 public:
  // A table whose jobs run `body`, keeping `kept_finished` finished jobs.
  explicit JobTable(JobBody body, std::size_t kept_finished = kKeptFinishedJobs);
  ~JobTable();
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  // Stores a new running record under a fresh id, then starts its thread
  // (detached) and returns the id at once. A thread that cannot be started
  // fails its record with "任务异常终止：{}"; the id is returned all the same.
  std::string start(Json request);

  // The record's wire object, or {"error": message}: unknown id (looked up
  // exactly as given), "任务锁异常" for a poisoned record.
  Json status(std::string_view id) const;

  // dump_json(status(id)), written without copying the finished result into
  // a new document: what a reply should be made from.
  std::string status_text(std::string_view id) const;

  // Ids currently held (running and kept finished ones).
  std::size_t size() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;  // also held by every job thread
};

// A job id: a random version-4 UUID from the system's random source, as 32
// lower-case hexadecimal digits without hyphens.
std::string make_job_id();

// The process-wide table, created on first use, whose jobs run the fetch
// pipeline (run_fetch_job).
JobTable& jobs();

// start and status on the process-wide table; what the router calls for
// POST /api/fetch and GET /api/job.
std::string start_job(Json request);
Json job_status(std::string_view id);
// The same as its compact JSON text (dump_json(job_status(id))), made without
// copying a finished job's note: the reply text of GET /api/job.
std::string job_status_text(std::string_view id);

}  // namespace lorvane::server
