// Each loop's epoll set holds the stop signal, the shared listener and every
// connection that loop is still reading. Connections are level-triggered; their deadlines are all
// "accept time + request deadline", so a list in accept order is already
// sorted by deadline and the loop only looks at its front.
//
// Out of descriptors, a loop refuses a connection by closing its spare
// descriptor, accepting on the freed number and closing that, then opening
// the spare again on the same number. Descriptor numbers belong to the whole
// process, so every loop's accept takes a shared gate and a refusal takes it
// alone: no other loop can take the freed number in between. (Another thread
// of the process still can; a loop whose spare was lost that way opens it
// again as soon as a descriptor is free.)
#include "server/accept_loop.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "server/http_reply.hpp"
#include "server/server_log.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kLoopFailed = "请求读取线程异常";
constexpr std::string_view kAcceptFailed = "接受连接失败";
constexpr int kMaxEvents = 256;
// Several loops may share the listener; a new connection wakes one of them.
constexpr std::uint32_t kListenerEvents = EPOLLIN | EPOLLEXCLUSIVE;
// Connections accepted in one go before the loop looks at the others.
constexpr int kAcceptBatch = 64;
// How long accepting pauses when the system has no resources left for it,
// and how often a loop without its spare tries to open it again.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

std::atomic<std::size_t> reading_now{0};

// Shared by every accept of every loop, held alone by a refusal (above).
std::shared_mutex accept_gate;

struct Reading {
  Socket socket;
  PendingRequest pending;
  SteadyClock::time_point deadline;
  std::list<int>::iterator in_order;
  bool watched = false;  // in the epoll set
};

class ReadingLoop {
 public:
  ReadingLoop(int listener, const ConnectionContext& context, ReplyWorkers& workers)
      : listener_(listener), context_(context), workers_(workers) {}
  ~ReadingLoop() { reading_now -= readings_.size(); }

  Result<void> open();
  void run();

 private:
  void accept_some();
  void take(Socket socket);
  bool refuse_one();
  void note_accept_failure(int error);
  void pause_accepting();
  void keep_spare();
  void on_readable(int fd);
  void judge(int fd, Reading& reading);
  void remove(int fd);
  void expire();
  int wait_ms() const;
  void watch_listener(bool on);

  const int listener_;
  const ConnectionContext& context_;
  ReplyWorkers& workers_;
  Socket epoll_;
  Socket spare_;  // given up to refuse a connection when descriptors run out
  std::unordered_map<int, Reading> readings_;
  std::list<int> order_;  // connections in accept order = deadline order
  bool listening_ = true;
  SteadyClock::time_point resume_accepting_{};
  bool accept_failing_ = false;  // logged once until an accept succeeds again
  SteadyClock::time_point spare_retry_{};
  char scratch_[kMaxRequestBytes];
};

Socket open_spare() { return Socket(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

// One accept under the shared gate: 0 and the socket, or errno's value.
int accept_shared(int listener, Socket& socket) {
  std::shared_lock gate(accept_gate);
  socket = Socket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  return socket.valid() ? 0 : errno;
}

bool add_to(int epoll, int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

Result<void> ReadingLoop::open() {
  epoll_ = Socket(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_.valid()) return fail(errno_text(errno));
  if (!add_to(epoll_.get(), context_.stop->fd(), EPOLLIN) ||
      !add_to(epoll_.get(), listener_, kListenerEvents)) {
    return fail(errno_text(errno));
  }
  spare_ = open_spare();
  return {};
}

// An exclusive entry cannot be modified, only removed and added again.
void ReadingLoop::watch_listener(bool on) {
  if (listening_ == on) return;
  if (on) {
    listening_ = add_to(epoll_.get(), listener_, kListenerEvents);
  } else {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_, nullptr);
    listening_ = false;
  }
}

int ReadingLoop::wait_ms() const {
  SteadyClock::time_point next = SteadyClock::time_point::max();
  if (!order_.empty()) next = readings_.at(order_.front()).deadline;
  if (!listening_) next = std::min(next, resume_accepting_);
  if (!spare_.valid()) next = std::min(next, spare_retry_);
  if (next == SteadyClock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

void ReadingLoop::run() {
  epoll_event events[kMaxEvents];
  for (;;) {
    const int ready = ::epoll_wait(epoll_.get(), events, kMaxEvents, wait_ms());
    if (ready < 0 && errno != EINTR) {
      log_failure(kLoopFailed, errno_text(errno));
      return;
    }
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == context_.stop->fd()) return;
      if (fd == listener_) {
        accept_some();
      } else if (readings_.count(fd) != 0) {
        on_readable(fd);
      }
    }
    expire();
    keep_spare();
    if (!listening_ && SteadyClock::now() >= resume_accepting_) watch_listener(true);
  }
}

// A spare lost to another thread is opened again as soon as a descriptor is
// free: tried before a refusal, at every turn of the loop, and at least every
// pause.
void ReadingLoop::keep_spare() {
  if (spare_.valid()) return;
  spare_ = open_spare();
  if (!spare_.valid()) spare_retry_ = SteadyClock::now() + kAcceptPause;
}

void ReadingLoop::accept_some() {
  for (int i = 0; i < kAcceptBatch; ++i) {
    Socket socket;
    const int error = accept_shared(listener_, socket);
    if (error == 0) {
      accept_failing_ = false;
      take(std::move(socket));
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
    note_accept_failure(error);
    if ((error == EMFILE || error == ENFILE) && refuse_one()) continue;
    pause_accepting();  // no resources: try again shortly instead of spinning
    return;
  }
}

void ReadingLoop::take(Socket socket) {
  const int fd = socket.get();
  order_.push_back(fd);
  Reading& reading = readings_[fd];
  reading.socket = std::move(socket);
  reading.deadline = SteadyClock::now() + context_.request_deadline;
  reading.in_order = std::prev(order_.end());
  ++reading_now;
  // Most clients have sent their request by the time it is accepted.
  on_readable(fd);
  const auto still = readings_.find(fd);
  if (still == readings_.end()) return;
  still->second.watched = add_to(epoll_.get(), fd, EPOLLIN | EPOLLRDHUP);
  if (!still->second.watched) remove(fd);
}

// Out of descriptors: accepts the next connection on the spare's number and
// closes it at once, so the peer learns it was refused and the listener does
// not stay ready for ever; then takes the number back. False when the loop
// has no spare to give up.
bool ReadingLoop::refuse_one() {
  keep_spare();
  if (!spare_.valid()) return false;
  std::unique_lock gate(accept_gate);
  spare_ = Socket();
  Socket(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));  // closed at once
  spare_ = open_spare();
  return true;
}

// A run of failed accepts is logged once, at its start.
void ReadingLoop::note_accept_failure(int error) {
  if (accept_failing_) return;
  accept_failing_ = true;
  log_failure(kAcceptFailed, errno_text(error));
}

void ReadingLoop::pause_accepting() {
  watch_listener(false);
  resume_accepting_ = SteadyClock::now() + kAcceptPause;
}

// One read per readiness: the epoll set is level-triggered, so what is left
// is reported again, and a request that arrived whole costs a single read.
void ReadingLoop::on_readable(int fd) {
  Reading& reading = readings_.at(fd);
  std::string& bytes = reading.pending.bytes;
  for (;;) {
    const ssize_t got = ::recv(fd, scratch_, kMaxRequestBytes - bytes.size(), 0);
    if (got > 0) {
      bytes.append(scratch_, static_cast<std::size_t>(got));
    } else if (got == 0) {
      reading.pending.peer_ended = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      remove(fd);  // reset or failed: closed without a reply
      return;
    }
    break;
  }
  judge(fd, reading);
}

void ReadingLoop::judge(int fd, Reading& reading) {
  ReadVerdict verdict = judge_request(reading.pending, context_.token);
  switch (verdict.step) {
    case NextStep::ReadMore:
      return;
    case NextStep::SendContinue: {
      const ssize_t sent =
          ::send(fd, kContinueReply.data(), kContinueReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      reading.pending.continue_sent = true;
      if (sent != static_cast<ssize_t>(kContinueReply.size())) remove(fd);
      return;
    }
    case NextStep::Close:
      remove(fd);
      return;
    case NextStep::Reply:
    case NextStep::Route: {
      // Fixed replies never wait on anything; nor do some routes.
      const bool at_once =
          verdict.step == NextStep::Reply ||
          (context_.answers_inline &&
           context_.answers_inline(verdict.request.method, verdict.request.target));
      std::optional<ReadyConnection> ready(
          ReadyConnection{std::move(reading.socket), std::move(verdict)});
      remove(fd);
      if (at_once) ready = answer_at_once(std::move(*ready), context_);
      if (ready) workers_.submit(std::move(*ready));
      return;
    }
  }
}

// Forgets the connection; closes it unless its socket was handed on. A
// closed descriptor leaves the epoll set by itself; a handed-on one is taken
// out first.
void ReadingLoop::remove(int fd) {
  const auto found = readings_.find(fd);
  if (found == readings_.end()) return;
  if (found->second.watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  order_.erase(found->second.in_order);
  readings_.erase(found);
  --reading_now;
}

void ReadingLoop::expire() {
  const auto now = SteadyClock::now();
  while (!order_.empty() && readings_.at(order_.front()).deadline <= now) {
    remove(order_.front());  // closed without a reply
  }
}

}  // namespace

std::size_t connections_reading() { return reading_now.load(); }

void accept_loop(int listener, const ConnectionContext& context, ReplyWorkers& workers,
                 const std::function<void(Result<void>)>& opened) noexcept {
  bool reported = false;
  try {
    ReadingLoop loop(listener, context, workers);
    auto ready = loop.open();
    reported = true;
    if (opened) opened(ready);
    if (!ready) {
      log_failure(kLoopFailed, ready.error());
      return;
    }
    loop.run();
  } catch (...) {
    log_failure(kLoopFailed, current_exception_text());
    if (!reported && opened) opened(fail(std::string(kLoopFailed)));
  }
}

}  // namespace lorvane::server
