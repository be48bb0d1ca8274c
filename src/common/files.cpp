#include "common/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "common/text.hpp"

namespace lorvane {
namespace {

constexpr std::string_view kNotRegularFile = "not a regular file";
constexpr std::string_view kFileTooLarge = "file larger than the allowed size";
constexpr std::string_view kShortWrite = "write made no progress";
// Fresh temporary names tried before giving up.
constexpr int kTemporaryAttempts = 100;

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

// Writes, optionally flushes, and closes the temporary file.
Result<void> fill_temporary(FileDescriptor& file, std::string_view bytes, bool flush) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (flush && ::fsync(file.get()) != 0) return fail(errno_text(errno));
  return file.close();
}

// The permission bits a replacement takes over from the regular file it
// replaces (a user who made a note private keeps it private); nothing when
// there is no such file (a new name, a link, anything else) or when it
// belongs to another account: the new file is this account's, and bits that
// account chose for its own file (0600: private to it) would mean something
// else on ours, so it gets the usual mode. A file kept owner-only stays
// owner-only.
std::optional<mode_t> replaced_mode(const std::filesystem::path& path, FileAccess access) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_uid != ::geteuid()) return std::nullopt;
  const mode_t bits = info.st_mode & 0777;
  return access == FileAccess::OwnerOnly ? (bits & 0700) : bits;
}

// Creates a new file under a fresh random name in `folder`: O_EXCL never
// opens an entry that is already there (a planted link included) and
// O_NOFOLLOW refuses a link even so. The name is returned through `name`.
// With `kept` the file gets exactly those bits (created with them, so the
// umask can only narrow them meanwhile, then set past the umask); else the
// usual mode of its access less the umask.
FileDescriptor create_temporary(const std::filesystem::path& folder, FileAccess access,
                                std::optional<mode_t> kept, std::string& name) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  const mode_t usual = access == FileAccess::OwnerOnly ? 0600 : 0666;  // umask applies
  const mode_t mode = kept.value_or(usual);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    // A short fixed name, so that a long final name still leaves room for it.
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    name = (folder / (".write-" + suffix)).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // A file system without modes refuses the change; the file then keeps
    // the narrower bits it was created with.
    if (fd >= 0 && kept) (void)::fchmod(fd, *kept);
    if (fd >= 0 || errno != EEXIST) return FileDescriptor(fd);
  }
  errno = EEXIST;
  return FileDescriptor(-1);
}

// The bytes go to a new file beside `path` that is then renamed over it:
// rename replaces whatever entry has that name (a link is replaced, never
// followed) and a reader sees the old content or the new one.
Result<void> replace_via_temporary(const std::filesystem::path& path, std::string_view bytes,
                                   FileAccess access, bool flush) {
  std::string temporary;
  FileDescriptor file =
      create_temporary(path.parent_path(), access, replaced_mode(path, access), temporary);
  if (!file.valid()) return fail(errno_text(errno));
  auto filled = fill_temporary(file, bytes, flush);
  if (filled && std::rename(temporary.c_str(), path.c_str()) != 0) {
    filled = fail(errno_text(errno));
  }
  if (!filled) ::unlink(temporary.c_str());
  return filled;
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

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                          FileAccess access) {
  return replace_via_temporary(path, bytes, access, /*flush=*/true);
}

Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  auto written = replace_via_temporary(path, bytes, FileAccess::Usual, /*flush=*/false);
  if (!written) return fail(fmt::format("{}: {}", sanitize_utf8(path.string()), written.error()));
  return {};
}

}  // namespace lorvane
