/*
 * Decides which web view menu entries survive. keeps judges one entry from the target and the
 * automation flag. kept_menu_items walks the list once and holds back a separator until a later
 * kept entry shows that it sits between two kept ones.
 */
#include "shell/context_menu.hpp"

#include <optional>

namespace lorvane::shell {
namespace {

bool keeps(MenuTarget target, MenuItem item, bool automation) {
  // Inspect is decided before the target, so under automation it stays even over Other.
  if (item == MenuItem::Inspect) return automation;
  switch (target) {
    case MenuTarget::Editable:
      switch (item) {
        case MenuItem::Cut:
        case MenuItem::Copy:
        case MenuItem::Paste:
        case MenuItem::PasteAsPlainText:
        case MenuItem::Delete:
        case MenuItem::SelectAll:
        case MenuItem::InputMethods:
        case MenuItem::Spelling:
          return true;
        default:
          return false;
      }
    case MenuTarget::Selection:
      return item == MenuItem::Copy;
    case MenuTarget::Other:
      return false;
  }
  return false;
}

}  // namespace

std::vector<std::size_t> kept_menu_items(MenuTarget target, std::span<const MenuItem> items,
                                         bool automation) {
  std::vector<std::size_t> kept;
  // The latest separator seen after the last kept entry, if any.
  std::optional<std::size_t> separator;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == MenuItem::Separator) {
      if (!kept.empty()) separator = i;
      continue;
    }
    if (!keeps(target, items[i], automation)) continue;
    // Copy, Separator, Link, Separator, Paste in a field gives 0, 3, 4: Link is dropped, and the
    // later separator replaces the earlier one.
    if (separator) kept.push_back(*separator);
    separator.reset();
    kept.push_back(i);
  }
  return kept;
}

}  // namespace lorvane::shell
