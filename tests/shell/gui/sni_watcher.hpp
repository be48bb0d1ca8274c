// A fake StatusNotifier watcher (and host) on the session bus: tray items
// register with it as with a desktop's tray; the test then reads an item's
// dbusmenu and clicks its entries, as a tray host would. The bus work runs on
// a thread of its own; the methods may be called from the test thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace lorvane::gui_test {

struct TrayMenuEntry {
  int id = 0;
  std::string label;  // empty for a separator
  bool separator = false;
};

class FakeStatusWatcher {
 public:
  // Owns org.kde.StatusNotifierWatcher (until dropped); fails when the name
  // cannot be had.
  static Result<std::unique_ptr<FakeStatusWatcher>> start();
  ~FakeStatusWatcher();

  // The first registered item as "bus name" and "object path", once there.
  bool wait_for_item(int seconds);
  Result<std::string> item_property(const std::string& name);
  Result<std::vector<TrayMenuEntry>> menu();
  // Sends the "clicked" event to the entry with this label, with the event
  // time a host would give (0: none).
  Result<void> click(const std::string& label, std::uint32_t time = 0);
  // The item's middle-click (secondary activate) call.
  Result<void> secondary_activate();
  // The item's left-click (activate) call, as hosts that report one send it;
  // the reply's error, if any, is returned.
  Result<void> activate();
  // Hands the item an activation token, as GNOME's AppIndicator extension
  // does before an activation or a menu click; the reply's error, if any.
  Result<void> provide_token(const std::string& token);

  struct Impl;

 private:
  explicit FakeStatusWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::gui_test
