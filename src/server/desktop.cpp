/*
 * Keeps the installed Desktop in a shared_ptr guarded by a mutex. Each call copies the pointer
 * under the lock and calls through it outside the lock, so a running call keeps its Desktop alive
 * while set_desktop replaces it.
 */
#include "server/desktop.hpp"

#include <memory>
#include <mutex>

#include "server/link_opener.hpp"

namespace lorvane::server {
namespace {

// Function-local statics are built on first use, which is thread-safe since C++11.
std::mutex& desktop_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const Desktop>& desktop_slot() {
  static std::shared_ptr<const Desktop> desktop;
  return desktop;
}

std::shared_ptr<const Desktop> installed_desktop() {
  std::lock_guard lock(desktop_mutex());
  return desktop_slot();
}

}  // namespace

void set_desktop(Desktop desktop) {
  // Built before locking, so the lock covers only the swap.
  auto installed = std::make_shared<const Desktop>(std::move(desktop));
  std::lock_guard lock(desktop_mutex());
  desktop_slot() = std::move(installed);
}

Result<void> desktop_open_url(const std::string& url) {
  const auto desktop = installed_desktop();
  if (desktop && desktop->open_url) return desktop->open_url(url);
  return open_with_xdg_open(url);
}

std::optional<std::string> desktop_pick_folder(const std::string& title) {
  const auto desktop = installed_desktop();
  if (desktop && desktop->pick_folder) return desktop->pick_folder(title);
  return std::nullopt;  // no dialog can be shown without the desktop shell
}

}  // namespace lorvane::server
