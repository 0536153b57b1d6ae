#include "engine/knowledge/window_config.h"

#include <map>

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {
namespace {

using WindowMap = std::map<std::string, WindowSize, std::less<>>;

struct Tables {
  WindowMap modifiers, antiKw;
};
Tables& T() {
  static Tables t;
  return t;
}

Result<WindowMap> readMap(const Json& doc, std::string_view key) {
  WindowMap out;
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  for (const auto& [layout, v] : it->items()) {
    if (jsondoc::IsCommentKey(layout)) continue;
    if (!v.is_object()) return Fail(Sprintf("%s.%s: atteso un oggetto", key, layout));
    WindowSize w;
    for (auto [field, dest] : {std::pair{"before", &w.Before}, std::pair{"after", &w.After}}) {
      auto f = v.find(field);
      if (f == v.end() || f->is_null()) continue;
      if (!f->is_number_integer()) return Fail(Sprintf("%s.%s.%s: atteso un intero", key, layout, field));
      *dest = f->get<int>();
    }
    out[layout] = w;
  }
  return out;
}

WindowSize lookup(const WindowMap& m, std::string_view layout) {
  if (!layout.empty())
    if (auto it = m.find(layout); it != m.end()) return it->second;
  if (auto it = m.find("default"); it != m.end()) return it->second;
  return {};
}

}  // namespace

startup::LoadResult loadWindowConfig(const jsondoc::Source& docs) {
  T() = Tables{};
  auto doc = jsondoc::Load(docs, "window_config.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  auto mod = readMap(*doc, "modifiers_window");
  if (!mod) return startup::DocumentFailed(mod.error());
  auto anti = readMap(*doc, "antikw_window");
  if (!anti) return startup::DocumentFailed(anti.error());
  if (!mod->count("default")) return startup::StopStart(Error("window_config.json: manca modifiers_window.default"));
  if (!anti->count("default")) return startup::StopStart(Error("window_config.json: manca antikw_window.default"));
  T().modifiers = std::move(*mod);
  T().antiKw = std::move(*anti);
  return startup::TableSizes{{"modifiers_window", T().modifiers.size()}, {"antikw_window", T().antiKw.size()}};
}

WindowSize antiKwWindow(std::string_view layout) { return lookup(T().antiKw, layout); }
WindowSize modifiersWindow(std::string_view layout) { return lookup(T().modifiers, layout); }

}  // namespace breluna::engine
