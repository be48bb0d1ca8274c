#include "common/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace lorvane {
namespace {

constexpr std::string_view kNotRegularFile = "not a regular file";
constexpr std::string_view kFileTooLarge = "file larger than the allowed size";
constexpr std::string_view kShortWrite = "write made no progress";

std::string errno_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Owns a file descriptor and closes it once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes the descriptor held and takes `fd` in its place.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the error close() gives (a late write error).
  Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno_text(errno));
    return {};
  }

 private:
  int fd_;
};

// Reads until end of file, failing once more than `limit` bytes arrive.
Result<std::string> read_all(int fd, std::uint64_t expected, std::optional<std::uint64_t> limit) {
  std::string content;
  content.reserve(static_cast<std::size_t>(limit ? std::min(expected, *limit) : expected));
  std::vector<char> chunk(64 * 1024);
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (got == 0) return content;
    content.append(chunk.data(), static_cast<std::size_t>(got));
    if (limit && content.size() > *limit) return fail(std::string(kFileTooLarge));
  }
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (put == 0) return fail(std::string(kShortWrite));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// Writes, flushes and closes the temporary file.
Result<void> fill_temporary(FileDescriptor& file, std::string_view bytes) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return fail(errno_text(errno));
  return file.close();
}

// The content of an opened file, which must be a regular one.
Result<std::string> read_opened(const FileDescriptor& file,
                                std::optional<std::uint64_t> max_bytes) {
  if (!file.valid()) return fail(errno_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (max_bytes && size > *max_bytes) return fail(std::string(kFileTooLarge));
  return read_all(file.get(), size, max_bytes);
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path,
                                    std::optional<std::uint64_t> max_bytes) {
  // O_NONBLOCK keeps a pipe or device of that name from blocking the open.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  return read_opened(file, max_bytes);
}

Result<std::string> read_file_beneath(const std::filesystem::path& base,
                                      const std::filesystem::path& relative,
                                      std::optional<std::uint64_t> max_bytes) {
  std::vector<std::string> names;
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;  // a trailing "/" or a "." step
    if (name == ".." || name.find('/') != std::string::npos) return fail(errno_text(EINVAL));
    names.push_back(name);
  }
  if (names.empty()) return fail(errno_text(EINVAL));
  FileDescriptor folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return fail(errno_text(errno));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const int next =
        ::openat(folder.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(errno_text(errno));
    folder.reset(next);
  }
  FileDescriptor file(
      ::openat(folder.get(), names.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return read_opened(file, max_bytes);
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  // A short fixed name, so that a long final name still leaves room for it.
  std::string pattern = (path.parent_path() / ".write-XXXXXX").string();
  FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!file.valid()) return fail(errno_text(errno));
  const std::string temporary = pattern;
  auto filled = fill_temporary(file, bytes);
  if (filled && std::rename(temporary.c_str(), path.c_str()) != 0) {
    filled = fail(errno_text(errno));
  }
  if (!filled) ::unlink(temporary.c_str());
  return filled;
}

Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  const auto failure = [&](int error) {
    return fail(fmt::format("{}: {}", path.string(), errno_text(error)));
  };
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
    return failure(errno);
  }
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return failure(errno);
  if (auto written = write_all(file.get(), bytes); !written) {
    return fail(fmt::format("{}: {}", path.string(), written.error()));
  }
  if (auto closed = file.close(); !closed) {
    return fail(fmt::format("{}: {}", path.string(), closed.error()));
  }
  return {};
}

}  // namespace lorvane
