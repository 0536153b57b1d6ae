/*
 * Serves the page from files embedded in the program. EmbeddedWebFiles first makes sure the start
 * page is there, then returns a function that turns a request path into an embedded name, reads it
 * and labels it by extension.
 */
#include "app/web_files.h"

#include <map>
#include <string>

#include "common/embedded.h"

namespace breluna::app {
namespace {

std::string ContentType(std::string_view path) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {".html", "text/html; charset=utf-8"},        {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},          {".json", "application/json"},
      {".png", "image/png"},                        {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},                     {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"},                     {".txt", "text/plain; charset=utf-8"}};
  size_t dot = path.rfind('.'), slash = path.rfind('/');
  // A dot in a folder name is no extension. The match is exact, so ".PNG" also falls back to the
  // generic type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  auto it = kTypes.find(path.substr(dot));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace

Result<StaticFiles> EmbeddedWebFiles() {
  if (!embedded::Read("web/index.html"))
    return std::unexpected(Error{"file della pagina non incorporati nel programma: web/index.html mancante"});
  return StaticFiles([](const Request& r) -> std::optional<Response> {
    // Names are looked up exactly, so no path can leave the embedded tree.
    std::string name = "web" + r.path;
    // "/" becomes "web/index.html"; a folder named without its final slash is looked up as a file.
    if (name.ends_with('/')) name += "index.html";
    auto bytes = embedded::Read(name);
    if (!bytes) return std::nullopt;
    // With nosniff the browser keeps to the given type, and no-cache makes it ask again before
    // reusing a stored copy.
    return Response{200,
                     {{"Content-Type", ContentType(name)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-cache"}},
                     std::string(*bytes),
                     {}};
  });
}

}  // namespace breluna::app
