/*
 * Tests the job table that runs each started request's body on its own thread while callers poll a
 * JSON snapshot of its record by id. A body reports phases and done/total pairs through two
 * callbacks; the table then stores its result, its failure message or a caught exception as the
 * final state. The tests also cover the id format, lookups that must match exactly, locking per
 * job, and how many finished records are kept. They check that a throwing update poisons a record
 * and how a state is written as JSON.
 */
#include "server/job_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::server {
namespace {

using namespace std::chrono_literals;

// Upper bound for every poll and gate, so a broken table shows up as a failed expectation after
// this long instead of a hung test.
constexpr auto kWait = 20s;

// Polls until the job leaves "running" (or the wait runs out) and returns
// its last status.
Json wait_finished(const JobTable& table, const std::string& id) {
  // The deadline is taken once, so the whole wait, not each poll, is bounded by kWait.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  // An unknown id yields an object without "status", value() then gives "" and the loop ends at
  // once; a job still running at the deadline is returned as it stands.
  Json status = table.status(id);
  while (status.value("status", "") == JOB_RUNNING && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    status = table.status(id);
  }
  return status;
}

// A body that waits for the test to let it go, then succeeds.
struct Gate {
  // Set once per test; the body only waits on it, so it must be opened before the test ends or the
  // job waits out kWait.
  std::promise<void> open;
  // A shared_future so that every body made by body() can wait on the same opening.
  std::shared_future<void> opened = open.get_future().share();

  JobBody body() {
    // The lambda holds its own copy of the shared future rather than a reference to the Gate.
    return [opened = opened](const Json&, const cloud_asr::PhaseCallback&,
                             const cloud_asr::ProgressCallback&) -> Result<Json> {
      // If the gate is never opened, the job still ends, as a failure, after kWait.
      if (opened.wait_for(kWait) != std::future_status::ready) return fail("gate never opened");
      return Json{{"ok", true}};
    };
  }
};

// Reports two phases and one progress pair; the success test shows that the table replaces the
// last phase with its own, while done 3 and total 4 stay.
Result<Json> succeed(const Json& request, const cloud_asr::PhaseCallback& on_phase,
                     const cloud_asr::ProgressCallback& on_progress) {
  on_phase("第一步");
  on_progress(3, 4);
  on_phase("第二步");
  return Json{{"echo", request}};
}

// In the 32-digit form without hyphens, index 12 holds the version digit and index 16 the variant
// digit, which is one of 8, 9, a or b; 1000 draws must all differ.
TEST(JobId, IsARandomVersionFourUuidInSimpleForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = make_job_id();
    ASSERT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// The gate keeps the job running, so this poll sees the record as start() made it: keys in sorted
// order, counters written as 0.0.
TEST(JobTable, FirstPollShowsTheNewRecordByteForByte) {
  Gate gate;
  JobTable table(gate.body());
  const std::string id = table.start(Json::object());
  EXPECT_EQ(
      dump_json(table.status(id)),
      R"({"done":0.0,"error":null,"phase":"准备中…","result":null,"status":"running","total":0.0})");
  gate.open.set_value();
  EXPECT_EQ(wait_finished(table, id)["status"], JOB_DONE);
}

// Lookup is by exact text: no trimming, no case folding and no prefix match.
TEST(JobTable, UnknownEmptyAndUpperCasedIdsAreNotFound) {
  JobTable table(succeed);
  const std::string id = table.start(Json::object());
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, id);  // 32 hex digits always hold a letter in practice
  for (const std::string& asked :
       {std::string(), upper, std::string("0123456789abcdef"), " " + id, id + " "}) {
    EXPECT_EQ(dump_json(table.status(asked)), R"({"error":"任务不存在或已结束"})") << asked;
  }
  // Lets the job finish so that the test does not end while its thread is still running.
  wait_finished(table, id);
}

TEST(JobTable, SuccessKeepsTheResultAndTheLastProgress) {
  JobTable table(succeed);
  const std::string id = table.start(Json{{"target", "BV1"}});
  const Json status = wait_finished(table, id);
  EXPECT_EQ(dump_json(status),
            R"({"done":3.0,"error":null,"phase":"完成","result":{"echo":{"target":"BV1"}},)"
            R"("status":"done","total":4.0})");
}

// A failed body puts its message both in "error" and in the result object, and the phase becomes
// the failed one.
TEST(JobTable, FailureStoresTheMessageTwice) {
  JobTable table(
      [](const Json&, const cloud_asr::PhaseCallback&,
         const cloud_asr::ProgressCallback&) -> Result<Json> { return fail("出错了：x"); });
  const std::string id = table.start(Json::object());
  EXPECT_EQ(dump_json(wait_finished(table, id)),
            R"({"done":0.0,"error":"出错了：x","phase":"失败","result":{"error":"出错了：x"},)"
            R"("status":"error","total":0.0})");
}

// The thrown message gets a prefix and is stored like a failure; the phase the body set before
// throwing is overwritten.
TEST(JobTable, AnExceptionFailsTheJobInsteadOfTheProcess) {
  JobTable table([](const Json&, const cloud_asr::PhaseCallback& on_phase,
                    const cloud_asr::ProgressCallback&) -> Result<Json> {
    on_phase("正在获取字幕…");
    throw std::runtime_error("boom");
  });
  const std::string id = table.start(Json::object());
  const Json status = wait_finished(table, id);
  EXPECT_EQ(status["status"], JOB_ERROR);
  EXPECT_EQ(status["phase"], PHASE_FAILED);
  EXPECT_EQ(status["error"], "任务异常终止：boom");
  EXPECT_EQ(status["result"], (Json{{"error", "任务异常终止：boom"}}));
}

// Each update sets done and total to the same i, so a reader that sees them differ has read halves
// of two different updates.
TEST(JobTable, ReadersNeverSeeATornProgressPair) {
  constexpr int kUpdates = 100000;
  std::atomic<bool> started{false};
  JobTable table([&](const Json&, const cloud_asr::PhaseCallback&,
                     const cloud_asr::ProgressCallback& on_progress) -> Result<Json> {
    started = true;
    // 100000 updates give the three readers time to poll during the run.
    for (int i = 1; i <= kUpdates; ++i) on_progress(i, i);
    return Json::object();
  });
  const std::string id = table.start(Json::object());
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      const auto deadline = std::chrono::steady_clock::now() + kWait;
      while (std::chrono::steady_clock::now() < deadline) {
        const Json status = table.status(id);
        ++reads;
        if (status["done"] != status["total"]) ++torn;
        // A reader stops once the job has left the running state; otherwise it stops at the
        // deadline.
        if (status["status"] != JOB_RUNNING) break;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_TRUE(started);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const Json status = table.status(id);
  // After the readers join, the record keeps the last pair, 100000 of 100000.
  EXPECT_EQ(status["done"], static_cast<double>(kUpdates));
  EXPECT_EQ(status["total"], static_cast<double>(kUpdates));
}

// The slow job blocks inside its body; the quick one must still finish and be polled within 5 s,
// so neither polls nor the quick job's updates wait on the slow one.
TEST(JobTable, PollsOfOneJobDoNotWaitForAnother) {
  Gate gate;
  JobTable table([&gate](const Json& request, const cloud_asr::PhaseCallback& on_phase,
                         const cloud_asr::ProgressCallback& on_progress) -> Result<Json> {
    if (request.value("slow", false)) return gate.body()(request, on_phase, on_progress);
    return succeed(request, on_phase, on_progress);
  });
  const std::string slow = table.start(Json{{"slow", true}});
  const std::string quick = table.start(Json{{"slow", false}});
  EXPECT_NE(slow, quick);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_finished(table, quick)["status"], JOB_DONE);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(table.status(slow)["status"], JOB_RUNNING);
  gate.open.set_value();
  EXPECT_EQ(wait_finished(table, slow)["status"], JOB_DONE);
}

// One job stays running while kKeptFinishedJobs + 1 jobs finish in turn, one more than the table
// keeps.
TEST(JobTable, KeepsRunningJobsAndTheLatestFinishedOnes) {
  Gate gate;
  JobTable table([&gate](const Json& request, const cloud_asr::PhaseCallback& on_phase,
                         const cloud_asr::ProgressCallback& on_progress) -> Result<Json> {
    if (request.value("slow", false)) return gate.body()(request, on_phase, on_progress);
    return succeed(request, on_phase, on_progress);
  });
  const std::string running = table.start(Json{{"slow", true}});
  std::vector<std::string> finished;
  for (std::size_t i = 0; i <= kKeptFinishedJobs; ++i) {
    finished.push_back(table.start(Json::object()));
    // Each job is awaited before the next starts, so the finishing order is the starting order.
    ASSERT_EQ(wait_finished(table, finished.back())["status"], JOB_DONE);
  }
  // The table forgets the first finished job once its 65th one has finished,
  // a moment after that job's own record says so.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  // The size is expected to settle at the running job plus kKeptFinishedJobs finished ones.
  while (table.size() > kKeptFinishedJobs + 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(dump_json(table.status(finished.front())), R"({"error":"任务不存在或已结束"})");
  EXPECT_EQ(table.status(finished[1])["status"], JOB_DONE);
  EXPECT_EQ(table.status(finished.back())["status"], JOB_DONE);
  EXPECT_EQ(table.status(running)["status"], JOB_RUNNING);
  EXPECT_EQ(table.size(), kKeptFinishedJobs + 1);
  gate.open.set_value();
  EXPECT_EQ(wait_finished(table, running)["status"], JOB_DONE);
}

// The ids cover the running, done, failed and unknown cases; the bodies add a NaN counter, a
// newline and escaped quotes, so the text form must match dump_json in these too.
TEST(JobTable, StatusTextIsTheStatusObjectsJsonText) {
  Gate gate;
  JobTable table([&gate](const Json& request, const cloud_asr::PhaseCallback& on_phase,
                         const cloud_asr::ProgressCallback& on_progress) -> Result<Json> {
    if (request.value("slow", false)) return gate.body()(request, on_phase, on_progress);
    if (request.value("fail", false)) return fail("失败了：\"引号\"");
    // A NaN done value is written as null, the same way as the infinite total in the last test.
    on_progress(std::numeric_limits<double>::quiet_NaN(), 0.5);
    return Json{{"note", "第一行\n"}, {"frames", Json::array({{{"seconds", 1.0}}})}, {"n", 3}};
  });
  const std::string running = table.start(Json{{"slow", true}});
  const std::string done = table.start(Json::object());
  const std::string failed = table.start(Json{{"fail", true}});
  wait_finished(table, done);
  wait_finished(table, failed);
  for (const std::string& id : {running, done, failed, std::string("unknown")}) {
    EXPECT_EQ(table.status_text(id), dump_json(table.status(id))) << id;
  }
  gate.open.set_value();
  wait_finished(table, running);
  EXPECT_EQ(table.status_text(running), dump_json(table.status(running)));
}

// A record whose update throws can no longer be read or updated: read() is empty, update() returns
// false, and the set_progress helper skips it quietly.
TEST(JobRecord, AFailedUpdatePoisonsTheRecordForGood) {
  JobRecord record;
  set_phase(record, "正在获取字幕…");
  ASSERT_TRUE(record.read());
  EXPECT_EQ(record.read()->phase, "正在获取字幕…");
  EXPECT_THROW(record.update([](JobState&) { throw std::runtime_error("mid-update"); }),
               std::runtime_error);
  EXPECT_FALSE(record.read());
  EXPECT_FALSE(record.update([](JobState& state) { state.phase = "x"; }));
  set_progress(record, 1, 2);  // skipped, no throw
  EXPECT_FALSE(record.read());
}

// Counters are doubles, so 1 is written as 1.0, and a value that is not finite becomes null.
TEST(JobStateJson, WritesCountersAsFloatsAndNonFiniteAsNull) {
  JobState state;
  state.done = 1;
  state.total = std::numeric_limits<double>::infinity();
  EXPECT_EQ(
      dump_json(job_state_to_json(state)),
      R"({"done":1.0,"error":null,"phase":"准备中…","result":null,"status":"running","total":null})");
}

}  // namespace
}  // namespace lorvane::server
