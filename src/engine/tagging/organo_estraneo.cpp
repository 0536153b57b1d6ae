/*
 * Decides whether a condition mentioned in a text is followed, within a short window, by an organ
 * its rules list as foreign, with no compatible organ before it. loadOrganoEstraneo fills one
 * shared table and organoEstraneo reads it; until a load succeeds there are no rules and the
 * answer is false.
 */
#include "engine/tagging/organo_estraneo.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  size_t finestra = 40;
  std::vector<std::string> compatibili;
  std::map<std::string, std::vector<std::string>, std::less<>> estranei;  // condition -> organs
};
Tables& T() {
  static Tables t;
  return t;
}

// The list's texts trimmed and lower-cased, empty ones dropped.
Result<std::vector<std::string>> cleanedList(const Json& obj, std::string_view key) {
  auto raw = jsondoc::ReadStringList(obj, key);
  if (!raw) return raw;
  std::vector<std::string> out;
  for (const auto& v : *raw)
    if (std::string s = text::ToLower(text::TrimSpace(v)); !s.empty()) out.push_back(std::move(s));
  return out;
}

}  // namespace

startup::LoadResult loadOrganoEstraneo(const jsondoc::Source& docs) {
  // Resetting first means a failed load leaves no rules from an earlier one; t replaces the table
  // once the whole document has been read.
  T() = Tables{};
  auto doc = jsondoc::Load(docs, "organo_estraneo.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  Tables t;
  if (auto it = doc->find("finestra_char"); it != doc->end() && !it->is_null()) {
    if (!it->is_number_integer()) return startup::DocumentFailed(Error("finestra_char: atteso un intero"));
    // Zero or a negative value keeps the default window of 40.
    if (it->get<long long>() > 0) t.finestra = static_cast<size_t>(it->get<long long>());
  }
  auto comp = cleanedList(*doc, "organi_compatibili");
  if (!comp) return startup::DocumentFailed(comp.error());
  t.compatibili = std::move(*comp);
  size_t mapped = 0;
  if (auto it = doc->find("regole"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("regole: attesa una lista"));
    for (const auto& r : *it) {
      if (!r.is_object()) return startup::DocumentFailed(Error("regole: attesa una lista di oggetti"));
      auto cond = cleanedList(r, "condizioni");
      if (!cond) return startup::DocumentFailed(cond.error());
      auto org = cleanedList(r, "organi_estranei");
      if (!org) return startup::DocumentFailed(org.error());
      for (const auto& c : *cond) {
        t.estranei[c] = *org;  // a later rule replaces an earlier one for the same condition
        // Counts assignments, so a condition in two rules adds two to the logged figure but one to
        // the returned size.
        ++mapped;
      }
    }
  }
  T() = std::move(t);
  log::Printf("[organo_estraneo] loaded: %d condizioni, %d organi compatibili, finestra %d char", mapped,
              T().compatibili.size(), T().finestra);
  return startup::TableSizes{{"condizioni", T().estranei.size()}, {"organi_compatibili", T().compatibili.size()}};
}

bool organoEstraneo(std::string_view nome, std::string_view text, size_t offset, size_t len) {
  const Tables& t = T();
  auto it = t.estranei.find(text::ToLower(nome));
  if (it == t.estranei.end() || it->second.empty()) return false;
  size_t start = offset + len;
  if (start >= text.size()) return false;
  // Offsets and window are in bytes. The text is searched as given, so it must be lower case like
  // the organs; an organ cut by the window's edge is not found.
  std::string_view w = text.substr(start, std::min(t.finestra, text.size() - start));
  size_t d = std::string_view::npos;
  // npos is the largest size_t, so min passes over organs not found and keeps the nearest.
  for (const auto& o : it->second) d = std::min(d, w.find(o));
  if (d == std::string_view::npos) return false;
  // With the foreign organ at 12, a compatible one at 5 gives false, while one at 20 or absent
  // (npos) leaves the answer true.
  for (const auto& c : t.compatibili)
    if (w.find(c) < d) return false;
  return true;
}

}  // namespace breluna::engine
