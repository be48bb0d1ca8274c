// The folders, the registry of live ones and the owner locks. A folder is
// made, locked and registered under the registry's mutex, so a sweep or a
// quit (which take the same mutex) never sees a folder of this process half
// made. The lock file is created under a staging name, locked, and only then
// renamed to "owner.lock": another process that finds "owner.lock" finds it
// locked for as long as its owner lives. The lock file is always opened for
// writing: a network file system (NFS) emulates flock with byte-range
// locks, and an exclusive one needs a file open for writing.
#include "cloud_asr/temp_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace lorvane::cloud_asr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNamePrefix = "lorvane-asr-";
constexpr std::size_t kRandomPartSize = 6;  // mkdtemp's XXXXXX
constexpr std::string_view kLockName = "owner.lock";
constexpr std::string_view kLockStagingName = "owner.lock.new";
// The mark of an owner that could take no lock (a file system without
// locks): nobody can tell whether it still lives.
constexpr std::string_view kUnlockedName = "owner.unlocked";
constexpr std::string_view kEndingCause = "程序正在退出";

std::string failure(std::string_view cause) {
  return fmt::format(fmt::runtime(TEMP_FOLDER_MESSAGE), cause);
}

std::string errno_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// The live folders of this process with their lock descriptors. Never
// destroyed: job threads may still use it while the process ends.
struct Registry {
  std::mutex mutex;
  std::multimap<std::string, int> live;
  bool ending = false;
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

std::atomic<OwnerLockCall> lock_call{&::flock};

int try_lock(int fd) { return lock_call.load()(fd, LOCK_EX | LOCK_NB); }

// Locks a new "owner.lock" in `folder`; its descriptor, or the system's text.
// Where no lock can be taken the folder is marked "owner.unlocked" instead,
// and the transcription goes on: every sweep then leaves the folder alone.
Result<int> lock_owner_file(const fs::path& folder) {
  const fs::path staging = folder / kLockStagingName;
  const int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno_text(errno));
  const std::string_view name = try_lock(fd) == 0 ? kLockName : kUnlockedName;
  if (::rename(staging.c_str(), (folder / name).c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(errno_text(error));
  }
  return fd;
}

// The pid of a folder name "lorvane-asr-<pid>-XXXXXX", else nothing.
std::optional<pid_t> owner_pid(std::string_view name) {
  if (!name.starts_with(kNamePrefix)) return std::nullopt;
  name.remove_prefix(kNamePrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != kRandomPartSize) {
    return std::nullopt;
  }
  for (char c : name.substr(dash + 1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  pid_t pid = 0;
  const char* first = name.data();
  const char* last = name.data() + dash;
  const auto [end, error] = std::from_chars(first, last, pid);
  if (error != std::errc() || end != last || pid <= 0) return std::nullopt;
  return pid;
}

// Whether the folder is one of this user's that no running process owns. A
// lock that cannot be tested (not held, yet not free: no locks on this file
// system) keeps the folder, and so does an owner's mark that it had none.
bool is_orphan(const fs::path& folder, pid_t pid) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return false;
  }
  const int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    const bool free = try_lock(fd) == 0;
    ::close(fd);
    return free;
  }
  if (errno != ENOENT) return false;
  if (::lstat((folder / kUnlockedName).c_str(), &info) == 0 || errno != ENOENT) return false;
  // Never locked: this process makes its folders under the registry's lock,
  // so one of its own pid is a predecessor's; another pid counts as dead
  // only when no process has it.
  if (pid == ::getpid()) return true;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

OwnerLockCall set_owner_lock_call(OwnerLockCall call) { return lock_call.exchange(call); }

Result<TempFolder> TempFolder::create() {
  std::error_code error;
  const fs::path root = fs::temp_directory_path(error);
  if (error) return fail(failure(error.message()));
  const std::string pattern =
      (root / fmt::format("{}{}-XXXXXX", kNamePrefix, static_cast<long>(::getpid()))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  Registry& folders = registry();
  std::lock_guard lock(folders.mutex);
  if (folders.ending) return fail(failure(kEndingCause));
  if (::mkdtemp(name.data()) == nullptr) return fail(failure(errno_text(errno)));
  fs::path path(name.data());
  auto owner = lock_owner_file(path);
  if (!owner) {
    fs::remove_all(path, error);
    return fail(failure(owner.error()));
  }
  folders.live.emplace(path.string(), *owner);
  return TempFolder(std::move(path));
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFolder::~TempFolder() { remove(); }

// The folder goes first, its lock after: whoever sees the lock free finds
// the folder gone or may take it.
void TempFolder::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  Registry& folders = registry();
  {
    std::lock_guard lock(folders.mutex);
    const auto entry = folders.live.find(path_.string());
    if (entry != folders.live.end()) {
      ::close(entry->second);
      folders.live.erase(entry);
    }
  }
  path_.clear();
}

void remove_live_temp_folders() noexcept {
  Registry& folders = registry();
  std::lock_guard lock(folders.mutex);
  folders.ending = true;
  for (const auto& entry : folders.live) {
    std::error_code ignored;
    fs::remove_all(entry.first, ignored);
  }
}

std::size_t remove_orphaned_temp_folders() noexcept {
  std::error_code error;
  const fs::path root = fs::temp_directory_path(error);
  if (error) return 0;
  Registry& folders = registry();
  std::lock_guard lock(folders.mutex);
  // The names first: the folder is not changed while it is read.
  std::vector<std::pair<fs::path, pid_t>> candidates;
  for (fs::directory_iterator entry(root, error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path& path = entry->path();
    if (auto pid = owner_pid(path.filename().native());
        pid && !folders.live.contains(path.string())) {
      candidates.emplace_back(path, *pid);
    }
  }
  std::size_t removed = 0;
  for (const auto& [path, pid] : candidates) {
    if (!is_orphan(path, pid)) continue;
    std::error_code ignored;
    if (fs::remove_all(path, ignored) > 0 && !ignored) ++removed;
  }
  return removed;
}

}  // namespace lorvane::cloud_asr
