// The window's web view, for the window and for tests on a virtual display: pages of the
// "breluna" scheme answered by the handler, web links handed to `openExternal`, nothing else
// shown.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/api.h"

namespace breluna::app {

GtkWidget* NewPageView(Api& api, std::function<void(const std::string&)> openExternal);

}  // namespace breluna::app
