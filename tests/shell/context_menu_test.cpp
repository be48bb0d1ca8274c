/*
 * Checks kept_menu_items, which takes the kind of place a menu opened on, the menu as a list of
 * entry kinds and an automation flag, and returns the indices of the entries to keep. The kept
 * helper maps those indices back to entries so that each case can be compared as a plain list. One
 * table runs every case. The expected results show the rules: an Other target keeps nothing,
 * Inspect and the separator before it survive only with automation, and only kinds such as
 * editing, spelling and Copy are kept.
 */
#include "shell/context_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lorvane::shell {
namespace {

using I = MenuItem;

// items.at throws std::out_of_range for an index past the end, so a wrong index fails the case
// instead of reading past the vector.
std::vector<MenuItem> kept(MenuTarget target, const std::vector<MenuItem>& items, bool automation) {
  std::vector<MenuItem> out;
  for (std::size_t at : kept_menu_items(target, items, automation)) out.push_back(items.at(at));
  return out;
}

// The menus WebKit builds for the places of the page, as kinds of entry.
const std::vector<MenuItem> kPageMenu = {I::Navigation, I::Navigation, I::Navigation, I::Separator,
                                         I::Inspect};
// Without automation, the expected result is this whole list minus its last separator and Inspect,
// so a separator is dropped once nothing kept follows it.
const std::vector<MenuItem> kFieldMenu = {
    I::Spelling,  I::Separator,    I::Spelling,         I::Spelling,  I::Separator, I::Cut,
    I::Copy,      I::Paste,        I::PasteAsPlainText, I::Delete,    I::Separator, I::SelectAll,
    I::Separator, I::InputMethods, I::InputMethods,     I::Separator, I::Inspect};
const std::vector<MenuItem> kSelectionMenu = {I::Copy,       I::Separator, I::Navigation,
                                              I::Navigation, I::Separator, I::Inspect};
const std::vector<MenuItem> kLinkMenu = {I::Link,       I::Link,      I::Link,
                                         I::Link,       I::Separator, I::Navigation,
                                         I::Navigation, I::Separator, I::Inspect};
const std::vector<MenuItem> kImageMenu = {I::Media, I::Media,     I::Media,  I::Separator,
                                          I::Copy,  I::Separator, I::Inspect};

// Mixes Formatting and Other entries, a doubled separator and a Link inside a field; the expected
// result is Paste alone, so no separator survives without kept entries on both sides.
const std::vector<MenuItem> kRichFieldMenu = {I::Navigation, I::Separator, I::Formatting,
                                              I::Separator,  I::Separator, I::Paste,
                                              I::Other,      I::Link,      I::Separator};
// With automation on, an empty menu still yields nothing, so Inspect is never added where it was
// not offered.
const std::vector<MenuItem> kNoMenu = {};

TEST(ContextMenu, WhatEachTargetKeeps) {
  struct Case {
    const char* name;
    MenuTarget target;
    // A pointer lets the cases share the menus above without copying them.
    const std::vector<MenuItem>* items;
    bool automation;
    std::vector<MenuItem> want;
  } cases[] = {
      {"page background", MenuTarget::Other, &kPageMenu, false, {}},
      {"page background, automation", MenuTarget::Other, &kPageMenu, true, {I::Inspect}},
      {"text field",
       MenuTarget::Editable,
       &kFieldMenu,
       false,
       {I::Spelling, I::Separator, I::Spelling, I::Spelling, I::Separator, I::Cut, I::Copy,
        I::Paste, I::PasteAsPlainText, I::Delete, I::Separator, I::SelectAll, I::Separator,
        I::InputMethods, I::InputMethods}},
      {"text field, automation",
       MenuTarget::Editable,
       &kFieldMenu,
       true,
       {I::Spelling, I::Separator, I::Spelling, I::Spelling, I::Separator, I::Cut, I::Copy,
        I::Paste, I::PasteAsPlainText, I::Delete, I::Separator, I::SelectAll, I::Separator,
        I::InputMethods, I::InputMethods, I::Separator, I::Inspect}},
      {"selection", MenuTarget::Selection, &kSelectionMenu, false, {I::Copy}},
      {"selection, automation",
       MenuTarget::Selection,
       &kSelectionMenu,
       true,
       {I::Copy, I::Separator, I::Inspect}},
      {"link", MenuTarget::Other, &kLinkMenu, false, {}},
      {"image", MenuTarget::Other, &kImageMenu, false, {}},
      {"selection over an image", MenuTarget::Selection, &kImageMenu, false, {I::Copy}},
      // Navigation and formatting never show, even in a field.
      {"rich field", MenuTarget::Editable, &kRichFieldMenu, false, {I::Paste}},
      {"empty menu", MenuTarget::Editable, &kNoMenu, true, {}},
  };
  for (const Case& c : cases) {
    // The case name is printed with a failure, since the loop otherwise gives no hint which row
    // broke.
    EXPECT_EQ(kept(c.target, *c.items, c.automation), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lorvane::shell
