#include "engine/knowledge/ortografia_accenti.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string, std::less<>> radici;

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

const std::map<std::string, std::string, std::less<>>& radiciAccentate() { return radici; }

startup::LoadResult initOrtografiaAccenti() {
  radici.clear();
  return startup::TableSizes{{"radiciAccentate", 0}};
}

startup::LoadResult loadOrtografiaAccenti(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "ortografia_accenti.json");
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

namespace {

// The words of keyword joined by one blank, each replaced by form(word) when that gives a
// string; "" when no word was replaced.
template <class Form>
std::string rewriteWords(std::string_view keyword, Form form) {
  // Most keywords have no word to replace: the text is built only from the first replacement on.
  std::vector<std::string_view> words = text::Fields(keyword);
  std::string out;
  bool changed = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::optional<std::string> r = form(words[i]);
    if (!r && !changed) continue;
    if (!changed) {
      changed = true;
      for (size_t k = 0; k < i; ++k) {
        if (!out.empty()) out += ' ';
        out += words[k];
      }
    }
    if (!out.empty()) out += ' ';
    out += r ? *r : std::string(words[i]);
  }
  return out;
}

}  // namespace

std::string varianteOrtografica(std::string_view keyword, std::string_view mode) {
  bool accento = mode == "accento";
  return rewriteWords(keyword, [&](std::string_view w) -> std::optional<std::string> {
    auto it = radici.find(w);
    if (it == radici.end()) return std::nullopt;
    return accento ? it->second : std::string(w) + "'";
  });
}

std::string nudaDaAccentata(std::string_view keyword) {
  return rewriteWords(keyword, [](std::string_view w) -> std::optional<std::string> {
    std::string bare;
    if (w.ends_with('\'')) {
      bare = w.substr(0, w.size() - 1);
    } else {
      // Only a word with a non-ASCII byte can carry an accent.
      if (std::none_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
      bare = w;
      for (auto [from, to] : {std::pair{"à", "a"}, {"è", "e"}, {"é", "e"}, {"ì", "i"}, {"ò", "o"}, {"ù", "u"}})
        bare = text::ReplaceAll(bare, from, to);
    }
    if (bare != w && radici.contains(bare)) return bare;
    return std::nullopt;
  });
}

startup::LoadResult espandiOrtografiaAccenti(const jsondoc::Source& docs) {
  if (radici.empty()) {
    if (auto r = loadOrtografiaAccenti(docs); !r) return r;
  }
  if (radici.empty()) return startup::TableSizes{{"keywordsAdded", 0}, {"keywords", CountCatalogueKeywords()}};
  auto [added, conds] = ExpandCatalogue(Espandi);
  if (added > 0) {
    log::Printf("[ortografia_accenti] %d grafie aggiunte su %d condizioni (%d radici)", added, conds, radici.size());
  }
  return startup::TableSizes{{"keywordsAdded", added}, {"keywords", CountCatalogueKeywords()}};
}

}  // namespace breluna::engine
