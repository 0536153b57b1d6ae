#include "engine/knowledge/unita_grafia.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <set>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/matcher_aids.h"

namespace breluna::engine {
namespace {

struct UnitForms {
  std::map<std::string, std::string, std::less<>> equivalenti;  // key -> canonical unit
  std::set<std::string, std::less<>> vuoto;                     // keys meaning "no unit"
  std::set<std::string, std::less<>> adimensionali;             // analyte keys without units
  std::set<std::string, std::less<>> troncate;                  // keys of truncated forms
  std::map<std::string, std::string> perAnalita;                // analyte key -> unit as written
};
UnitForms& forms() {
  static UnitForms f;
  return f;
}

// The keys of a list of texts in obj[key]; a mistyped list does not parse.
Result<std::set<std::string, std::less<>>> keySet(const Json& obj, std::string_view key) {
  auto list = jsondoc::ReadStringList(obj, key);
  if (!list) return Fail(list.error());
  std::set<std::string, std::less<>> out;
  for (const auto& s : *list) out.insert(chiaveUnita(s));
  return out;
}

const Json& member(const Json& doc, const char* key) {
  static const Json empty = Json::object();
  auto it = doc.find(key);
  return it != doc.end() && it->is_object() ? *it : empty;
}

}  // namespace

std::string chiaveUnita(std::string_view text) {
  std::string lower = text::ToLower(text);
  std::string out;
  for (auto f : text::Fields(lower)) out += f;
  out = text::ReplaceAll(out, "\xC2\xB5", "u");  // µ micro sign
  out = text::ReplaceAll(out, "\xCE\xBC", "u");  // μ Greek mu
  return text::ReplaceAll(out, "?", "u");
}

startup::LoadResult loadNormalizzaUnita(const jsondoc::Source& docs) {
  forms() = UnitForms{};
  auto doc = jsondoc::LoadObject(docs, "normalizza_unita.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  UnitForms f;
  if (auto it = doc->find("equivalenti"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("equivalenti: atteso un oggetto"));
    for (const auto& [canon, v] : it->items()) {
      if (jsondoc::IsCommentKey(canon)) continue;
      bool list = v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& w) { return w.is_string(); });
      if (!list)
        return startup::StopStart(
            Errorf("normalizza_unita.json equivalenti[%q]: %v", canon, "attesa una lista di testi"));
      f.equivalenti[chiaveUnita(canon)] = canon;
      for (const auto& w : v) f.equivalenti[chiaveUnita(w.get<std::string>())] = canon;
    }
  }
  for (auto [obj, key, set] : {std::tuple{"vuoto", "grafie", &f.vuoto},
                               std::tuple{"vuoto", "analiti_sempre_adimensionali", &f.adimensionali},
                               std::tuple{"troncate", "grafie", &f.troncate}}) {
    auto s = keySet(member(*doc, obj), key);
    if (!s) return startup::DocumentFailed(Errorf("%s.%v", obj, s.error()));
    *set = std::move(*s);
  }
  auto per = jsondoc::ReadStringMap(member(*doc, "troncate"), "per_analita");
  if (!per) return startup::DocumentFailed(Errorf("troncate.%v", per.error()));
  for (const auto& [analyte, unit] : *per) f.perAnalita[chiaveUnita(analyte)] = unit;
  forms() = std::move(f);
  return startup::TableSizes{{"equivalenti", forms().equivalenti.size()},
                             {"vuoto", forms().vuoto.size()},
                             {"analiti_sempre_adimensionali", forms().adimensionali.size()},
                             {"troncate", forms().troncate.size()},
                             {"per_analita", forms().perAnalita.size()}};
}

std::string NormalizzaGrafiaUnita(std::string_view analyte, std::string_view unit) {
  const UnitForms& f = forms();
  const std::string analyteKey = chiaveUnita(analyte);
  if (f.adimensionali.contains(analyteKey)) return "";
  std::string_view trimmed = text::TrimSpace(unit);
  // The full stop that ends the report's sentence after the unit («85 mg/24h.») is no part of it;
  // a dotted abbreviation («U.I.») keeps its dots.
  if (trimmed.size() > 1 && trimmed.back() == '.' && trimmed.find('.') == trimmed.size() - 1) {
    trimmed.remove_suffix(1);
    unit = trimmed;
  }
  if (trimmed.empty()) return "";
  const std::string key = chiaveUnita(trimmed);
  if (f.vuoto.contains(key)) return "";
  if (f.troncate.contains(key)) {
    for (const auto& k : chiaviPiuLunghePrima("unitaTroncataPerAnalita", f.perAnalita))
      if (analyteKey.find(k) != std::string::npos) return f.perAnalita.at(k);
    return "";
  }
  if (auto it = f.equivalenti.find(key); it != f.equivalenti.end()) return it->second;
  return std::string(unit);
}

}  // namespace breluna::engine
