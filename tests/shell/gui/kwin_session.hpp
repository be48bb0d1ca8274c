// The private KWin of run-kwin.sh, as the desktop tests see it: a JavaScript
// expression evaluated by KWin's scripting (a script loaded over the session
// bus prints its value to KWin's log, $LORVANE_KWIN_LOG), and the program's
// window as KWin manages it. Blocking; one thread at a time.
#pragma once

#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace lorvane::gui_test {

bool on_kwin();

// The value of the expression (JSON.stringify of it; null for undefined),
// evaluated against KWin's `workspace`; fails when KWin does not answer.
Result<Json> kwin_eval(const std::string& expression);

// The program's main window in KWin's eyes; nullopt while it has none.
struct KwinWindow {
  int x = 0, y = 0, width = 0, height = 0;  // frame: the decoration included
  bool fills_work_area = false;             // the frame is the maximise area
};
std::optional<KwinWindow> kwin_program_window();

}  // namespace lorvane::gui_test
