/*
 * Turns the decree's JSON list into lookup tables that tell which item an ICD-9 code falls in.
 * loadGraveICD9DM2007 must run first; it files each usable entry in one of three tables, which the
 * lookups read through the shared T(). A plain lookup tries the exact code and then the prefix,
 * while derivative entries are kept apart and answer only when hasCoPresentVoceOrFunctional finds
 * support among the conditions passed in.
 */
#include "engine/inps/grave_icd9_dm2007.h"

#include <algorithm>
#include <set>

#include "common/jsondoc.h"

namespace breluna::engine {
namespace {

GraveDM2007Tables& T() {
  static GraveDM2007Tables t;
  return t;
}

// extractVoceFromDesc reads the number back from this text, so the "voce N" wording must change in
// both places, and a Descrizione must not contain "voce " itself, since the first occurrence is
// the one read.
std::string answerText(const graveICD9Entry& e) { return e.Descrizione + " (D.M. 2007 voce " + std::to_string(e.Voce) + ")"; }

// The conditions that by themselves mean a severe loss of function.
const std::set<std::string, std::less<>>& functionalSigns() {
  static const std::set<std::string, std::less<>> s = {"allettamento", "intrasportabilita", "frattura_collo_femore",
                                                       "disfagia",     "piaghe_da_decubito", "cachessia"};
  return s;
}

Result<graveICD9Entry> readEntry(const Json& j, size_t i) {
  auto where = [i](const char* key) { return Sprintf("entries[%d].%s", i, key); };
  if (!j.is_object()) return Fail(Sprintf("entries[%d]: atteso un oggetto", i));
  graveICD9Entry e;
  if (auto s = jsondoc::ReadText(j, "prefix", e.Prefix); !s) return Fail(Sprintf("entries[%d]: %s", i, s.error().message));
  if (auto s = jsondoc::ReadText(j, "descrizione", e.Descrizione); !s)
    return Fail(Sprintf("entries[%d]: %s", i, s.error().message));
  auto codes = jsondoc::ReadStringList(j, "codes");
  if (!codes) return Fail(Sprintf("entries[%d]: %s", i, codes.error().message));
  e.Codes = std::move(*codes);
  auto voce = j.find("voce");
  if (voce == j.end() || !voce->is_number_integer()) return Fail(where("voce") + ": atteso un intero");
  e.Voce = voce->get<int>();
  if (auto d = j.find("derivative_of"); d != j.end() && !d->is_null()) {
    if (!d->is_array()) return Fail(where("derivative_of") + ": attesa una lista");
    for (const auto& v : *d) {
      if (!v.is_number_integer()) return Fail(where("derivative_of") + ": attesa una lista di interi");
      e.DerivativeOf.push_back(v.get<int>());
    }
  }
  return e;
}

bool among(int v, const std::vector<int>& items) { return std::find(items.begin(), items.end(), v) != items.end(); }

}  // namespace

const GraveDM2007Tables& graveDM2007Tables() { return T(); }

startup::LoadResult loadGraveICD9DM2007(const jsondoc::Source& docs) {
  // Cleared before reading, so after a failed load the lookups have no entries to answer from, not
  // those of an earlier load.
  T() = GraveDM2007Tables{};
  auto doc = jsondoc::LoadObject(docs, "grave_icd9_dm2007.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto entries = jsondoc::ReadRecordList(*doc, "entries", readEntry);
  if (!entries) return startup::DocumentFailed(entries.error());
  GraveDM2007Tables t;
  t.entries = entries->size();
  for (auto& e : *entries) {
    // The order of the tests picks the table: derivative items win over codes, and codes over a
    // prefix, which is then not indexed. Keeping derivative entries out of byCode and byPrefix
    // stops the plain lookup from answering through them.
    if (!e.DerivativeOf.empty()) {
      t.derivative.push_back(std::move(e));
    } else if (!e.Codes.empty()) {
      for (const auto& c : e.Codes) t.byCode[c] = e;
    } else if (!e.Prefix.empty()) {
      t.byPrefix[e.Prefix] = answerText(e);
    }
  }
  T() = std::move(t);
  return startup::TableSizes{{"entries", T().entries},
                             {"derivative", T().derivative.size()},
                             {"codes", T().byCode.size()},
                             {"prefixes", T().byPrefix.size()}};
}

std::optional<std::string> LookupGraveDM2007(std::string_view code) {
  if (code.empty()) return std::nullopt;
  if (auto it = T().byCode.find(code); it != T().byCode.end()) return answerText(it->second);
  if (code.size() >= 3)
    if (auto it = T().byPrefix.find(code.substr(0, 3)); it != T().byPrefix.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> LookupGraveDM2007Derivative(std::string_view code,
                                                        const std::vector<ProfiloCondizione>& conds) {
  if (code.empty()) return std::nullopt;
  for (const auto& e : T().derivative) {
    // Derivative entries match by exact code; their Prefix is not consulted.
    if (std::find(e.Codes.begin(), e.Codes.end(), code) == e.Codes.end()) continue;
    if (hasCoPresentVoceOrFunctional(conds, e.DerivativeOf))
      return e.Descrizione + " (D.M. 2007 voce " + std::to_string(e.Voce) + " — derivativa con co-presenza)";
  }
  return std::nullopt;
}

// One supporting condition is enough. With items {2, 4, 8}, a condition whose code is filed under
// item 4 counts, while one filed under item 1 does not.
bool hasCoPresentVoceOrFunctional(const std::vector<ProfiloCondizione>& conds, const std::vector<int>& items) {
  for (const auto& c : conds) {
    const std::string& code = c.CodiceICD9;
    // These signs count whatever the items are; the 820 test accepts a code such as "820.8" under
    // any Nome.
    if (functionalSigns().contains(c.Nome) || (code.size() >= 3 && code.starts_with("820"))) return true;
    if (code.empty()) continue;
    // An exact match on some other item does not end the search as it does in LookupGraveDM2007:
    // the three-byte prefix is still tried.
    if (auto it = T().byCode.find(code); it != T().byCode.end() && among(it->second.Voce, items)) return true;
    if (code.size() >= 3)
      if (auto it = T().byPrefix.find(std::string_view(code).substr(0, 3)); it != T().byPrefix.end()) {
        int voce = extractVoceFromDesc(it->second);
        if (voce > 0 && among(voce, items)) return true;
      }
  }
  return false;
}

// In "Insufficienza cardiaca (D.M. 2007 voce 1)" reading starts five bytes after the match begins
// and stops at ")", giving 1. The caller takes 0 as no item.
int extractVoceFromDesc(std::string_view text) {
  size_t p = text.find("voce ");
  if (p == std::string_view::npos) return 0;
  int n = 0;
  bool any = false;
  for (size_t i = p + 5; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > 100000) break;  // no item number is that long; stop before overflowing
    n = n * 10 + (text[i] - '0');
    any = true;
  }
  return any ? n : 0;
}

}  // namespace breluna::engine
