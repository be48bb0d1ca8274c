// Test helpers. Failures here are broken test set-ups, not conditions under
// test, so they throw std::runtime_error and GoogleTest reports the test as
// failed with the message.
#include "fakes/test_support.hpp"

#include <stdlib.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace lorvane::fakes {
namespace {

// setenv with overwrite 1 replaces an existing value. errno is read right after the failing call,
// for the message.
void put_env(const std::string& name, const std::optional<std::string>& value) {
  const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (rc != 0) {
    throw std::runtime_error("cannot change the environment variable " + name + ": " +
                             std::strerror(errno));
  }
}

}  // namespace

// Return codes of setenv and unsetenv are not checked here, so a failed restore raises no
// exception.
ScopedEnv::~ScopedEnv() {
  // Restored newest first, so a name set twice ends with its original value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

// The old value is saved before the change, so even when put_env throws, the destructor puts the
// original back. Example: with A unset, setting A=1 then A=2 saves (A, none) and (A, "1"); the
// destructor writes "1" first, then unsets A.
ScopedEnv& ScopedEnv::set(std::string_view name, std::optional<std::string> value) {
  std::string key(name);
  const char* old = std::getenv(key.c_str());
  saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
  put_env(key, value);
  return *this;
}

// The ScopedEnv is handed to the caller, so the variables stay unset until the caller's object is
// destroyed.
ScopedEnv clear_env(const std::vector<std::string>& names) {
  ScopedEnv env;
  for (const std::string& name : names) env.set(name, std::nullopt);
  return env;
}

// The current endpoints are copied before the new ones are installed, and the destructor
// reinstalls that copy.
ScopedEndpoints::ScopedEndpoints(Endpoints endpoints) : saved_(current_endpoints()) {
  set_endpoints(std::move(endpoints));
}

ScopedEndpoints::~ScopedEndpoints() { set_endpoints(saved_); }

namespace {

rlimit open_files_limits() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
    throw std::runtime_error(std::string("cannot read the open files limit: ") +
                             std::strerror(errno));
  }
  return files;
}

void set_open_files_limits(const rlimit& files) {
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
    throw std::runtime_error(std::string("cannot set the open files limit: ") +
                             std::strerror(errno));
  }
}

}  // namespace

unsigned long long open_files_soft_limit() { return open_files_limits().rlim_cur; }

// Both limits are read first, so setrlimit gets the unchanged hard limit back.
void set_open_files_soft_limit(unsigned long long soft) {
  rlimit files = open_files_limits();
  files.rlim_cur = soft;
  set_open_files_limits(files);
}

ScopedOpenFilesLimit::ScopedOpenFilesLimit(unsigned long long soft) {
  const rlimit files = open_files_limits();
  saved_soft_ = files.rlim_cur;
  saved_hard_ = files.rlim_max;
  // Only the hard limit is compared. With hard 1024 and soft 4096 nothing changes and lowered()
  // stays false. A value above the current soft limit but below the hard one raises the soft limit
  // instead of lowering it.
  if (files.rlim_max <= soft) return;
  set_open_files_soft_limit(soft);
  lowered_ = true;
}

// Writes back both saved limits even when nothing was lowered, which also undoes any
// set_open_files_soft_limit made inside the scope; the result is not checked.
ScopedOpenFilesLimit::~ScopedOpenFilesLimit() {
  rlimit files{};
  files.rlim_cur = saved_soft_;
  files.rlim_max = saved_hard_;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing six X characters in place, which is why the mutable buffer of a
  // std::string is passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder from " + pattern + ": " +
                             std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_test_data(std::string_view relative) {
  // LORVANE_TEST_DATA_DIR is pasted as a string literal next to "/", so the build must define it
  // as a quoted path.
  const std::filesystem::path path = std::string(LORVANE_TEST_DATA_DIR "/") + std::string(relative);
  // This check comes first so that a missing fixture reports its full path, instead of the more
  // general open failure from read_file.
  if (!std::filesystem::is_regular_file(path)) {
    throw std::runtime_error("test data file missing: " + path.string());
  }
  return read_file(path);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string() + " for reading");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check after writing catches both a file that could not be opened and a failed write, since
  // either leaves the stream failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace lorvane::fakes
