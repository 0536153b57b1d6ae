// The page's files, compiled into the program from the repository's web/ folder, served for
// every path that no API route takes: "/" is index.html, "/a/b.png" is web/a/b.png, a path ending
// in "/" is that folder's index.html. Anything else answers the file server's 404.
//
//   auto files = app::EmbeddedWebFiles();        // error when the page is not in the program
//   seams.staticFiles = *files;
#pragma once
#include <functional>
#include <optional>

#include "app/http.h"
#include "common/error.h"

namespace breluna::app {

using StaticFiles = std::function<std::optional<Response>(const Request&)>;

// The embedded web tree; an error when it holds no index.html.
Result<StaticFiles> EmbeddedWebFiles();

}  // namespace breluna::app
