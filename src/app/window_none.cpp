// The program built without its window (BRELUNA_WINDOW off): only --headless shows the page.
#include "app/window.h"

namespace breluna::app {

void AddWindowPickers(Seams&) {}

Status RunWindow(Api&, const std::string&) {
  return std::unexpected(Error{"finestra non disponibile in questa versione del programma: avviare con --headless"});
}

}  // namespace breluna::app
