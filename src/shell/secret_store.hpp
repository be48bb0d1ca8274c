// The page's protected store on the Secret Service (libsecret), under a
// schema named after the application id, one item per secret name. Loads,
// stores and clears are asynchronous; callbacks run on the main thread (the
// thread-default main context of the caller). Writes of one name are
// serialised: while one is in flight, later writes wait, and of those only
// the latest is carried out; every waiter gets that write's outcome. Every
// failure reaches the callback with a message. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lorvane::shell {

inline constexpr std::string_view kSecretLoadFailed = "读取安全存储失败: {}";
inline constexpr std::string_view kSecretStoreFailed = "写入安全存储失败: {}";
inline constexpr std::string_view kSecretClearFailed = "清除安全存储失败: {}";

class SecretStore {
 public:
  using Loaded = std::function<void(Result<std::optional<std::string>>)>;
  using Done = std::function<void(Result<void>)>;

  SecretStore() = default;
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  void load(const std::string& name, Loaded done);
  // nullopt clears the item.
  void write(const std::string& name, std::optional<std::string> value, Done done);

  // Used by the completion of a write (internal).
  void finish_write(const std::string& name, Result<void> outcome);

 private:
  struct Write {
    std::optional<std::string> value;
    std::vector<Done> waiters;
  };
  struct Slot {
    bool busy = false;
    std::optional<Write> pending;
  };
  void start_write(const std::string& name, Write write);

  std::map<std::string, Slot> slots_;
  std::map<std::string, std::vector<Done>> running_;
};

}  // namespace lorvane::shell
