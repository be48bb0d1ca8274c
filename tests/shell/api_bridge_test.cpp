/*
 * Tests the bridge that runs a page API call on a BlockingPool worker and posts the answer back
 * onto a GLib main context. The fixture owns a private context and spins it from the test thread
 * until the callback fires, then checks that the callback ran on that thread. The cases cover how
 * methods reach the router, a router that throws, several calls routing in parallel, and a pool
 * with no room left refusing a call.
 */
#include "shell/api_bridge.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/json.hpp"
#include "shell/platform/main_context.hpp"

namespace lorvane::shell {
namespace {

// A stand-in router with the real one's answers for the cases used here.
std::string stand_in_router(const std::string& method, const std::string& target,
                            const std::string& body) {
  // Matches on the target alone, whatever the method, so any call to this path makes the router
  // throw.
  if (target == "/api/throw") throw std::runtime_error("boom");
  if (method == "GET" && target == "/api/ping") return R"({"ok":true})";
  if (method == "POST" && target == "/api/fetch") {
    return dump_json(Json{{"job", "0123456789abcdef0123456789abcdef"}, {"echo", body}});
  }
  // With no '?', find returns npos and substr keeps the whole target; "/api/nope?x=1" becomes
  // "/api/nope".
  std::string path = target.substr(0, target.find('?'));
  return dump_json(Json{{"error", "未找到接口: " + method + " " + path}});
}

// A private main context iterated by the test thread, as the GTK loop would.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : context_(g_main_context_new()) {}
  ~BridgeTest() override { g_main_context_unref(context_); }

  // Starts one call, then polls the context without blocking, sleeping 1 ms between iterations,
  // until the callback has filled answer or 10 s have passed.
  Result<std::string> call(ApiCall call, ApiRouter router = stand_in_router) {
    std::optional<Result<std::string>> answer;
    std::thread::id answered_on;
    tauri_api(pool_, router, std::move(call), platform::poster_for(context_),
              [&](Result<std::string> value) {
                answer = std::move(value);
                answered_on = std::this_thread::get_id();
              });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(context_, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(answer.has_value()) << "no answer within 10 s";
    // The poster must run the callback during g_main_context_iteration on this thread, not on the
    // pool worker that ran the router.
    EXPECT_EQ(answered_on, std::this_thread::get_id()) << "answered off the main context";
    // When no answer came, a failed Result is returned instead of reading an empty optional.
    return answer.value_or(fail("no answer"));
  }

  GMainContext* context_;
  // The first argument is the worker count, as the one-worker pool below shows; four workers let
  // the parallel test see routers overlap.
  BlockingPool pool_{4, 16};
};

TEST_F(BridgeTest, AnswersTheRoutersText) {
  // The router matches only upper-case methods, so these cases show that "get", "delete" and
  // "post" reach it upper-cased and a missing method reaches it as GET.
  struct Case {
    ApiCall call;
    std::string expected;
  } cases[] = {
      {{"/api/ping", std::nullopt, std::nullopt}, R"({"ok":true})"},
      {{"/api/ping", "get", std::nullopt}, R"({"ok":true})"},
      {{"/api/nope?x=1", "delete", std::nullopt}, R"({"error":"未找到接口: DELETE /api/nope"})"},
      {{"/api/fetch", "post", R"({"target":"BV1"})"},
       R"({"echo":"{\"target\":\"BV1\"}","job":"0123456789abcdef0123456789abcdef"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.call).value(), c.expected) << c.call.path;
  }
}

TEST_F(BridgeTest, ARouterThatThrowsStillAnswersWithoutRejecting) {
  auto answer = call({"/api/throw", "POST", "{}"});
  ASSERT_TRUE(answer);
  // The exception becomes a successful answer whose text is an error body carrying the message, so
  // the page gets an ordinary reply.
  EXPECT_EQ(*answer, R"({"error":"内部任务执行失败: boom"})");
}

TEST_F(BridgeTest, SeveralCallsRunTheRouterAtOnce) {
  std::atomic<int> running{0}, peak{0};
  ApiRouter slow = [&](const std::string&, const std::string&, const std::string&) {
    int now = ++running;
    // Raises peak to now only if now is larger; a failed compare_exchange reloads seen, so with
    // peak 1 and now 2 the loop stores 2, and it stops once peak is at least now.
    for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    // The 100 ms sleep keeps each router running long enough for the other calls to overlap with
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --running;
    return std::string(R"({"ok":true})");
  };
  int answered = 0;
  for (int i = 0; i < 4; ++i) {
    tauri_api(pool_, slow, {"/api/ping", std::nullopt, std::nullopt},
              platform::poster_for(context_), [&](Result<std::string>) { ++answered; });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answered < 4 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(context_, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(answered, 4);
  // Only two are required, because the four workers may not all start before the first one
  // finishes.
  EXPECT_GE(peak.load(), 2);
}

TEST(BridgePool, AFullPoolRejectsWithTheTaskFailureText) {
  GMainContext* context = g_main_context_new();
  std::atomic<bool> release{false};
  {
    // With one worker and no queue room, a second call made while the first is blocked has nowhere
    // to go.
    BlockingPool pool(1, 0);
    ApiRouter blocking = [&](const std::string&, const std::string&, const std::string&) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::string("{}");
    };
    int answers = 0;
    std::optional<Result<std::string>> refused;
    tauri_api(pool, blocking, {"/a", {}, {}}, platform::poster_for(context),
              [&](Result<std::string>) { ++answers; });
    // Let the one worker take the first task before the second arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tauri_api(pool, blocking, {"/b", {}, {}}, platform::poster_for(context),
              [&](Result<std::string> value) { refused = value; });
    while (!refused) g_main_context_iteration(context, TRUE);
    ASSERT_FALSE(*refused);
    // A full pool gives a failed Result, unlike a throwing router, which gives a successful error
    // body, though both carry the task-failure prefix.
    EXPECT_EQ(refused->error(), "内部任务执行失败: 后台任务已满");
    // Releasing the worker and waiting for its answer makes sure the first callback, which writes
    // to answers on this frame, has run before the block ends.
    release = true;
    while (answers < 1) g_main_context_iteration(context, TRUE);
  }
  g_main_context_unref(context);
}

}  // namespace
}  // namespace lorvane::shell
