/*
 * Runs fetch jobs. start stores a new running JobRecord under a random id and hands it to a
 * detached thread. That thread calls run_job, which routes the body's phase and progress callbacks
 * into the record and writes the outcome through finish. The table and every thread share one
 * Shared block by shared_ptr, so a thread can still do its eviction bookkeeping after the table
 * object is gone. Readers find the record under the table's lock, release that lock, then copy the
 * state under the record's own lock. Finished ids queue oldest first and are evicted past
 * kept_finished.
 */
#include "server/job_table.hpp"

#include <fmt/format.h>

#include <deque>
#include <exception>
#include <thread>
#include <unordered_map>
#include <utility>

namespace lorvane::server {
namespace {

Json error_object(std::string_view message) { return Json{{"error", std::string(message)}}; }

// The exception is rethrown only to reach its message; an exception not derived from
// std::exception yields a fixed text, so the abort message is never empty of a cause.
std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The shared result is built before the record's lock is taken, so the lock covers only pointer
// and small-text writes. A failure stores its message twice: as error and, wrapped as {"error":
// message}, as result. done and total keep whatever the callbacks last set.
void finish(JobRecord& job, Result<Json> outcome) {
  if (outcome) {
    auto result = std::make_shared<const Json>(std::move(*outcome));
    job.update([&](JobState& state) {
      state.status = JOB_DONE;
      state.phase = PHASE_DONE;
      state.result = result;
    });
    return;
  }
  auto result = std::make_shared<const Json>(error_object(outcome.error()));
  job.update([&](JobState& state) {
    state.status = JOB_ERROR;
    state.phase = PHASE_FAILED;
    state.error = outcome.error();
    state.result = result;
  });
}

}  // namespace

Json job_state_to_json(const JobState& state) {
  Json object = Json::object();
  object["status"] = state.status;
  object["phase"] = state.phase;
  object["done"] = state.done;
  object["total"] = state.total;
  object["result"] = state.result ? *state.result : Json(nullptr);
  object["error"] = state.error ? Json(*state.error) : Json(nullptr);
  return object;
}

// The result's text is by far the largest piece; the small members go around
// it in place, so a poll makes no second copy of a note.
std::string job_state_text(const JobState& state) {
  // The result is dumped first and the head is inserted at position 0, so the result is never
  // copied into a second document; the keys stay in sorted order (done, error, phase, result,
  // status, total) to match job_state_to_json's dump.
  std::string text = state.result ? dump_json(*state.result) : std::string("null");
  std::string head = "{\"done\":" + dump_json(Json(state.done));
  head += ",\"error\":" + (state.error ? json_quote(*state.error) : std::string("null"));
  head += ",\"phase\":" + json_quote(state.phase) + ",\"result\":";
  text.insert(0, head);
  text += ",\"status\":" + json_quote(state.status);
  text += ",\"total\":" + dump_json(Json(state.total)) + "}";
  return text;
}

bool JobRecord::update(const std::function<void(JobState&)>& change) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return false;
  try {
    change(state_);
  } catch (...) {
    // A throwing change may leave the state half-written, so the record is poisoned before
    // rethrowing; from then on read returns nothing instead of that state.
    poisoned_ = true;
    throw;
  }
  return true;
}

std::optional<JobState> JobRecord::read() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::nullopt;
  return state_;
}

void set_phase(JobRecord& job, std::string_view text) {
  job.update([text](JobState& state) { state.phase.assign(text); });
}

void set_progress(JobRecord& job, double done, double total) {
  job.update([done, total](JobState& state) {
    state.done = done;
    state.total = total;
  });
}

void run_job(const JobBody& body, const Json& request, const std::shared_ptr<JobRecord>& job) {
  try {
    // Each callback holds its own copy of the shared_ptr, so the record stays alive as long as the
    // body keeps the callback.
    const cloud_asr::PhaseCallback on_phase = [job](const std::string& text) {
      set_phase(*job, text);
    };
    const cloud_asr::ProgressCallback on_progress = [job](double done, double total) {
      set_progress(*job, done, total);
    };
    // set_phase and set_progress ignore update's false result, so callbacks on a poisoned record
    // do nothing; an exception thrown inside an update propagates into the body and ends up in the
    // catch below.
    finish(*job, body(request, on_phase, on_progress));
  } catch (...) {
    // The record may be poisoned by now; then the write below is skipped and
    // readers get the lock message instead of a record running for ever.
    try {
      finish(*job, fail(fmt::format(JOB_ABORTED, exception_text(std::current_exception()))));
    } catch (...) {
    }
  }
}

// The map and the order in which jobs finished, behind the table's lock.
struct JobTable::Shared {
  JobBody body;
  std::size_t kept_finished;
  mutable std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<JobRecord>> records;
  std::deque<std::string> finished;  // oldest first

  // Called once per job after its outcome is written (its lock released).
  void forget_old(const std::string& id) {
    std::lock_guard lock(mutex);
    finished.push_back(id);
    // Eviction follows finish order, so a running job is never removed. With kept_finished 64, the
    // 65th finished id evicts the oldest one; with 0, each job is forgotten as soon as it
    // finishes.
    while (finished.size() > kept_finished) {
      records.erase(finished.front());
      finished.pop_front();
    }
  }
};

JobTable::JobTable(JobBody body, std::size_t kept_finished) : shared_(std::make_shared<Shared>()) {
  shared_->body = std::move(body);
  shared_->kept_finished = kept_finished;
}

JobTable::~JobTable() = default;

std::string JobTable::start(Json request) {
  std::string id = make_job_id();
  auto job = std::make_shared<JobRecord>();
  {
    std::lock_guard lock(shared_->mutex);
    // The record is in the map before its thread exists, so a poll made right after start returns
    // the id as running rather than unknown.
    shared_->records[id] = job;
  }
  try {
    // The thread copies shared_, keeping the body and the map alive for as long as the job runs,
    // even past the table; the request is moved into the thread.
    std::thread([shared = shared_, id, job, request = std::move(request)] {
      run_job(shared->body, request, job);
      try {
        shared->forget_old(id);
      } catch (...) {  // out of memory: the record simply stays
      }
    }).detach();
  } catch (const std::exception& e) {
    // Thread creation threw: the record is failed here, and its id enters the finished queue just
    // as a thread would have put it there.
    finish(*job, fail(fmt::format(JOB_ABORTED, e.what())));
    shared_->forget_old(id);
  }
  return id;
}

namespace {

// The record of the id, or nullptr; only the table's lock is taken.
std::shared_ptr<JobRecord> find_record(const JobTable::Shared& shared, std::string_view id) {
  std::lock_guard lock(shared.mutex);
  const auto found = shared.records.find(std::string(id));
  return found == shared.records.end() ? nullptr : found->second;
}

}  // namespace

Json JobTable::status(std::string_view id) const {
  // find_record releases the table's lock before read takes the record's, so this path never holds
  // both locks.
  const std::shared_ptr<JobRecord> job = find_record(*shared_, id);
  if (!job) return error_object(JOB_NOT_FOUND);
  const std::optional<JobState> state = job->read();
  if (!state) return error_object(JOB_LOCK_FAILED);
  try {
    return job_state_to_json(*state);
  } catch (...) {
    return error_object(JOB_STATUS_FAILED);
  }
}

std::string JobTable::status_text(std::string_view id) const {
  const std::shared_ptr<JobRecord> job = find_record(*shared_, id);
  if (!job) return dump_json(error_object(JOB_NOT_FOUND));
  const std::optional<JobState> state = job->read();
  if (!state) return dump_json(error_object(JOB_LOCK_FAILED));
  try {
    return job_state_text(*state);
  } catch (...) {
    return dump_json(error_object(JOB_STATUS_FAILED));
  }
}

std::size_t JobTable::size() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->records.size();
}

}  // namespace lorvane::server
