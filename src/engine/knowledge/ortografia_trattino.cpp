/*
 * Adds spaced and hyphenated spellings to the catalogue's keyword lists. For an entry, Espandi
 * takes one form from trattiniInSpazi and one from prefissiAttaccati, both built from the original
 * text, and passes them to a FormAppender. The prefix table is shared file state that
 * prefissiAttaccati reads, so the expansion loads it first when it is empty.
 */
#include "engine/knowledge/ortografia_trattino.h"

#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

std::set<std::string> prefissi;

size_t Espandi(std::vector<std::string>& list, conditionRule* rule) {
  FormAppender app(list, false);
  // Bounds the loop to the entries present at the start, so a form added here does not become a
  // source for more.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string src = list[i];
    for (const auto& c : {trattiniInSpazi(src), prefissiAttaccati(src)}) {
      // The required context is copied when Add accepts the form and there is a rule to copy it
      // in; a null rule skips the step.
      if (app.Add(c) && rule) InheritRequiredContext(*rule, src, c);
    }
  }
  return app.added();
}

std::string JoinFields(std::string_view s) {
  std::vector<std::string> words;
  for (auto w : text::Fields(s)) words.emplace_back(w);
  return text::Join(words, " ");
}

}  // namespace

const std::set<std::string>& prefissiAttaccabili() { return prefissi; }

startup::LoadResult initOrtografiaTrattino() {
  prefissi.clear();
  return startup::TableSizes{{"prefissiAttaccabili", 0}};
}

startup::LoadResult loadOrtografiaTrattino(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "ortografia_trattino.json");
  if (!doc) return startup::DocumentFailed(Errorf("ortografia_trattino.json: %v", doc.error()));
  prefissi = jsondoc::GetLowerSet(*doc, "prefissi_attaccabili");
  return startup::TableSizes{{"prefissiAttaccabili", prefissi.size()}};
}

std::string trattiniInSpazi(std::string_view keyword) {
  std::string out(keyword);
  bool changed = false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '-') continue;
    // Both neighbours must exist before they are read, so a hyphen at either end counts as not
    // between digits. "19-9" is kept, while "non-hodgkin" becomes "non hodgkin".
    bool digits = i > 0 && i + 1 < out.size() && text::IsAsciiDigit(static_cast<unsigned char>(out[i - 1])) &&
                  text::IsAsciiDigit(static_cast<unsigned char>(out[i + 1]));
    if (digits) continue;
    out[i] = ' ';
    changed = true;
  }
  // "a - b" holds three blanks in a row at this point; rejoining its words gives "a b".
  return changed ? JoinFields(out) : "";
}

std::string prefissiAttaccati(std::string_view keyword) {
  auto fields = text::Fields(keyword);
  if (fields.size() < 2) return "";
  std::vector<std::string> out;
  bool joined = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A prefix in last place has nothing to join. The joined word is skipped, so with "non" and
    // "post" both in the table "non post x" gives "non-post x".
    if (i + 1 < fields.size() && prefissi.contains(std::string(fields[i]))) {
      out.push_back(std::string(fields[i]) + "-" + std::string(fields[i + 1]));
      ++i;
      joined = true;
    } else {
      out.emplace_back(fields[i]);
    }
  }
  return joined ? text::Join(out, " ") : "";
}

startup::LoadResult espandiOrtografiaTrattino(const jsondoc::Source& docs) {
  if (prefissi.empty()) {
    if (auto r = loadOrtografiaTrattino(docs); !r) return r;
  }
  if (prefissi.empty()) return startup::TableSizes{{"keywordsAdded", 0}, {"keywords", CountCatalogueKeywords()}};
  auto [added, conds] = ExpandCatalogue(Espandi);
  if (added > 0) log::Printf("[ortografia_trattino] %d grafie aggiunte su %d condizioni", added, conds);
  return startup::TableSizes{{"keywordsAdded", added}, {"keywords", CountCatalogueKeywords()}};
}

}  // namespace breluna::engine
