#include "engine/knowledge/ortografia_accenti.h"

#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string> radici;

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  for (auto w : text::Fields(s)) out.emplace_back(w);
  return out;
}

// The accented final vowel of a root, or "" when its last letter is not a vowel.
std::string_view Accento(char last) {
  switch (last) {
    case 'a': return "à";
    case 'e': return "è";
    case 'i': return "ì";
    case 'o': return "ò";
    case 'u': return "ù";
  }
  return "";
}

// Adds the candidates of every entry of `list` (snapshot taken first) to `list`.
size_t Espandi(std::vector<std::string>& list, conditionRule* rule) {
  FormAppender app(list, false);
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string src = list[i];
    std::string bare = nudaDaAccentata(src);
    std::string cands[] = {varianteOrtografica(src, "accento"), varianteOrtografica(src, "apostrofo"), bare,
                           bare.empty() ? "" : varianteOrtografica(bare, "accento"),
                           bare.empty() ? "" : varianteOrtografica(bare, "apostrofo")};
    for (auto& c : cands) {
      if (app.Add(c) && rule) InheritRequiredContext(*rule, src, c);
    }
  }
  return app.added();
}

}  // namespace

const std::map<std::string, std::string>& radiciAccentate() { return radici; }

startup::LoadResult initOrtografiaAccenti() {
  radici.clear();
  return startup::TableSizes{{"radiciAccentate", 0}};
}

startup::LoadResult loadOrtografiaAccenti() {
  auto doc = jsondoc::Load("ortografia_accenti.json");
  if (!doc) return startup::DocumentFailed(Errorf("ortografia_accenti.json: %v", doc.error()));
  radici.clear();
  for (const auto& r : jsondoc::GetStrings(*doc, "radici_accentate")) {
    std::string root = text::ToLower(text::TrimSpace(r));
    if (root.empty()) continue;
    std::string_view acc = Accento(root.back());
    if (acc.empty()) continue;
    radici[root] = root.substr(0, root.size() - 1) + std::string(acc);
  }
  return startup::TableSizes{{"radiciAccentate", radici.size()}};
}

std::string varianteOrtografica(std::string_view keyword, std::string_view mode) {
  auto words = Words(keyword);
  bool changed = false;
  for (auto& w : words) {
    auto it = radici.find(w);
    if (it == radici.end()) continue;
    w = mode == "accento" ? it->second : w + "'";
    changed = true;
  }
  return changed ? text::Join(words, " ") : "";
}

std::string nudaDaAccentata(std::string_view keyword) {
  auto words = Words(keyword);
  bool changed = false;
  for (auto& w : words) {
    std::string bare;
    if (w.ends_with('\'')) {
      bare = w.substr(0, w.size() - 1);
    } else {
      bare = w;
      for (auto [from, to] : {std::pair{"à", "a"}, {"è", "e"}, {"é", "e"}, {"ì", "i"}, {"ò", "o"}, {"ù", "u"}})
        bare = text::ReplaceAll(bare, from, to);
    }
    if (bare != w && radici.contains(bare)) {
      w = bare;
      changed = true;
    }
  }
  return changed ? text::Join(words, " ") : "";
}

startup::LoadResult espandiOrtografiaAccenti() {
  if (radici.empty()) {
    if (auto r = loadOrtografiaAccenti(); !r) return r;
  }
  if (radici.empty()) return startup::TableSizes{{"keywordsAdded", 0}, {"keywords", CountCatalogueKeywords()}};
  auto [added, conds] = ExpandCatalogue(Espandi);
  if (added > 0) {
    log::Printf("[ortografia_accenti] %d grafie aggiunte su %d condizioni (%d radici)", added, conds, radici.size());
  }
  return startup::TableSizes{{"keywordsAdded", added}, {"keywords", CountCatalogueKeywords()}};
}

}  // namespace breluna::engine
