// A fresh private folder for the audio of one transcription, made atomically
// inside the system temporary folder (mkdtemp, mode 0700) and removed with
// everything in it when the owner goes away, on every way out (exceptions
// included). A failure to remove is ignored. Move-only; one owner.
//
// Audio must not outlive the process either. Every live folder is listed in
// a process-wide registry, so that quitting can remove them all before the
// process ends (remove_live_temp_folders). And every folder carries its
// owner's mark, so that a later start can remove what a process that ended
// without cleaning up (killed, crashed) left behind, and nothing of a process
// still running (remove_orphaned_temp_folders): the name holds the owner's
// pid ("lorvane-asr-<pid>-XXXXXX"), and the folder holds a file "owner.lock"
// that the owner keeps locked (flock) for the folder's whole life. The kernel
// drops that lock when its process ends, however it ends, so a free lock
// means a dead owner whatever has become of its pid since. Where the file
// system gives no locks at all, the folder is made all the same and marked
// "owner.unlocked" instead: no sweep removes it, since none can tell whether
// its owner lives (the owner still removes it as always).
//
// Thread-safe: folders are made and removed on job threads, the quit runs on
// the main thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace lorvane::cloud_asr {

inline constexpr std::string_view TEMP_FOLDER_MESSAGE = "创建临时目录失败：{}";

class TempFolder {
 public:
  // A new folder "lorvane-asr-<pid>-XXXXXX" in the system temporary folder
  // ($TMPDIR, else /tmp), with its locked "owner.lock". Failure: "创建临时目录
  // 失败：{}" with the system's text (also once remove_live_temp_folders has
  // run: the process is ending).
  static Result<TempFolder> create();

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;
  std::filesystem::path path_;
};

// Removes every folder of this process that is still alive, for a process
// about to end at once (the owners' destructors will not run). No folder can
// be made afterwards. Failures are ignored.
void remove_live_temp_folders() noexcept;

// Removes, from the system temporary folder, the folders "lorvane-asr-<pid>-
// XXXXXX" of this user that no running process owns: their "owner.lock" is
// not locked, or, for a folder without one (its owner ended between making
// it and locking it), no process with that pid runs. Folders of this process
// and of every other running one stay; so does a folder whose lock cannot be
// tested (taking it fails otherwise than by its being held) or that is
// marked "owner.unlocked", and anything else. Returns how many were removed.
std::size_t remove_orphaned_temp_folders() noexcept;

// The call that takes an owner lock, with flock's signature and meaning
// (flock itself unless replaced): tests put in one that behaves like another
// file system's. Returns the call it replaces. Thread-safe.
using OwnerLockCall = int (*)(int fd, int operation);
OwnerLockCall set_owner_lock_call(OwnerLockCall call);

}  // namespace lorvane::cloud_asr
