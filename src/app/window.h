// The desktop window that shows the page: one top-level window titled "Breluna" whose whole
// content is the embedded page, served to the web view through the one handler without any
// network port. Built only when the program is configured with BRELUNA_WINDOW; otherwise
// RunWindow answers that no window exists and the page is reached with --headless.
//
//   if (auto s = app::RunWindow(api, folder); !s) ...   // blocks until the window is closed
#pragma once
#include <string>

#include "app/api.h"
#include "common/error.h"

namespace breluna::app {

// The desktop's folder and file dialogs for the page's pickers (nothing without a window).
void AddWindowPickers(Seams& seams);

// Opens the window on the page (with "?dir=" + the folder when one is given) and runs it until
// it is closed or the page quits. An error when no window can be shown (no display).
Status RunWindow(Api& api, const std::string& folder);

}  // namespace breluna::app
