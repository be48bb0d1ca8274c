// Which entries of the web view's own context menu the program keeps. The
// page is an application, not a document: navigation (back, forward, stop,
// reload) would throw away the shown note and a running job's progress, so
// it never appears. In a text field the editing entries stay, over a
// selection only Copy, elsewhere nothing; the inspector entry only when the
// web view runs under test automation. Pure and thread-safe;
// platform/web_window maps WebKit's entries to these kinds and back.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace lorvane::shell {

// What was right-clicked: an editable field (with or without a selection),
// a selection outside a field, or anything else.
enum class MenuTarget { Editable, Selection, Other };

// The kinds of entry the web view offers.
enum class MenuItem {
  Separator,
  Navigation,  // back, forward, stop, reload
  Cut,
  Copy,
  Paste,
  PasteAsPlainText,
  Delete,
  SelectAll,
  InputMethods,  // input methods, Unicode characters, emoji
  Spelling,      // guesses, ignore, learn
  Formatting,    // font, bold, italic, underline, outline
  Link,          // open, download, copy a link
  Media,         // images, audio, video, frames
  Inspect,
  Other,
};

// The positions in `items` of the entries kept, in order. Separators are kept
// only between kept entries (never first, last or doubled). An empty result
// means no menu at all.
std::vector<std::size_t> kept_menu_items(MenuTarget target, std::span<const MenuItem> items,
                                         bool automation);

}  // namespace lorvane::shell
