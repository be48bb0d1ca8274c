// A loopback HTTP service that reads each request and never answers it: a
// client that sent one stays waiting for the reply for as long as the
// service lives. It stands for a slow speech service in the tests of a quit
// in the middle of a transcription. Used from the test's thread only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lorvane::gui_test {

class HeldService {
 public:
  HeldService();  // listening on 127.0.0.1, port chosen by the system
  HeldService(const HeldService&) = delete;
  HeldService& operator=(const HeldService&) = delete;
  ~HeldService();  // closes the held connections

  std::string url(const std::string& path) const;
  // Waits until one more request has come in whole (head and declared body);
  // whether it did before the deadline.
  bool wait_for_request(std::chrono::milliseconds deadline);
  std::size_t requests() const { return held_.size(); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> held_;
};

}  // namespace lorvane::gui_test
