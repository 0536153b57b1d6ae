/*
 * Loads five JSON tables about conditions, diagnoses and codes, and answers the relevance,
 * exclusion and rate questions put to them. Each loader clears its own slot in the shared Tables
 * object, decodes into a local value and stores it last, so a failure leaves that slot empty and
 * the others untouched. The object documents are decoded strictly, where one bad member fails the
 * document, while the two array documents skip bad elements. Lookups read through T() without
 * locks, so loads must not overlap with them.
 */
#include "engine/knowledge/relevance_tables.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// The optional slots tell a table that did not load from one that loaded empty. The two vectors
// make no such difference: empty serves both cases.
struct Tables {
  std::optional<inpsRelevanceConfig> relevance;
  std::optional<clinicalMutexConfig> mutex;
  std::optional<std::map<std::string, double>> rates;
  std::vector<SubsumptionRule> subsumption;
  std::vector<std::pair<std::string, std::string>> synonyms;
};
Tables& T() {
  static Tables t;
  return t;
}

// A member that must be an object when present; nullptr when absent or null.
Result<const Json*> objectMember(const Json& obj, const char* key) {
  // The result is an error for a wrong type, a success holding nullptr, or a success holding the
  // member, so callers test the Result first and the pointer second. The pointer refers into obj
  // and must not outlive it.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  return &*it;
}

// A member that must be a list when present; nullptr when absent or null.
Result<const Json*> listMember(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  if (!it->is_array()) return Fail(Sprintf("%s: attesa una lista", key));
  return &*it;
}

Status readStrings(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto list = jsondoc::ReadStringList(obj, key);
  if (!list) return Fail(list.error());
  out = std::move(*list);
  return {};
}

// The document as one JSON object (optional documents, whose shape errors count as parse errors).
Result<Json> objectDocument(const jsondoc::Source& docs, std::string_view name) {
  auto doc = jsondoc::Load(docs, name);
  if (!doc) return Fail(doc.error());
  if (!doc->is_object()) return Fail(Error("atteso un oggetto JSON"));
  return doc;
}

// The elements of a document that must be a JSON array.
Result<Json> arrayDocument(const jsondoc::Source& docs, std::string_view name) {
  auto doc = jsondoc::Load(docs, name);
  if (!doc) return Fail(doc.error());
  if (!doc->is_array()) return Fail(Error("atteso un array JSON"));
  return doc;
}

Result<inpsRelevanceConfig> decodeRelevance(const Json& doc) {
  inpsRelevanceConfig c;
  if (auto s = readStrings(doc, "always_relevant", c.AlwaysRelevant); !s) return Fail(s.error());
  if (auto s = readStrings(doc, "always_irrelevant", c.AlwaysIrrelevant); !s) return Fail(s.error());
  auto list = listMember(doc, "relevant_if_corelated");
  if (!list) return Fail(list.error());
  if (*list) {
    for (const auto& e : **list) {
      if (!e.is_object()) return Fail(Error("relevant_if_corelated: atteso un oggetto"));
      correlatedRelevance r;
      if (auto s = jsondoc::ReadText(e, "condition", r.Condition); !s) return Fail(s.error());
      if (auto s = readStrings(e, "requires_any", r.RequiresAny); !s) return Fail(s.error());
      c.RelevantIfCorelated.push_back(std::move(r));
    }
  }
  // Built once the lists are complete, so lookups need no scan. Names are compared as exact text,
  // since no case folding is done here.
  c.alwaysRelevantSet.insert(c.AlwaysRelevant.begin(), c.AlwaysRelevant.end());
  c.alwaysIrrelevantSet.insert(c.AlwaysIrrelevant.begin(), c.AlwaysIrrelevant.end());
  for (const auto& r : c.RelevantIfCorelated) c.requiresAny[r.Condition] = r.RequiresAny;
  return c;
}

Result<clinicalMutexConfig> decodeMutex(const Json& doc) {
  clinicalMutexConfig c;
  // Finds a list one level down; a missing section and a missing field both give nullptr, read
  // below as no rules. The list error names just the field, so the section is put in front, as in
  // "mutex_exclusions.rules: attesa una lista". A wrong-typed section already names itself.
  auto sectionList = [&](const char* section, const char* field) -> Result<const Json*> {
    auto sec = objectMember(doc, section);
    if (!sec) return Fail(sec.error());
    if (!*sec) return nullptr;
    auto l = listMember(**sec, field);
    if (!l) return Fail(Errorf("%s.%w", section, l.error()));
    return *l;
  };
  auto exclusions = sectionList("mutex_exclusions", "rules");
  if (!exclusions) return Fail(exclusions.error());
  if (*exclusions) {
    for (const auto& e : **exclusions) {
      if (!e.is_object()) return Fail(Error("mutex_exclusions.rules: atteso un oggetto"));
      mutexRule r;
      for (auto [key, dst] : {std::pair{"winner", &r.Winner}, {"loser", &r.Loser}, {"reason", &r.Reason}})
        if (auto s = jsondoc::ReadText(e, key, *dst); !s) return Fail(s.error());
      c.MutexExclusions.push_back(std::move(r));
    }
  }
  auto relabel = sectionList("relabel_if_present", "rules");
  if (!relabel) return Fail(relabel.error());
  // Copied because the document belongs to the loader and is gone when it returns; the shape of
  // the elements is not checked here.
  if (*relabel) c.RelabelIfPresent.assign((*relabel)->begin(), (*relabel)->end());
  auto chronic = objectMember(doc, "chronic_conditions");
  if (!chronic) return Fail(chronic.error());
  if (*chronic) {
    if (auto s = readStrings(**chronic, "names", c.ChronicConditions); !s)
      return Fail(Errorf("chronic_conditions.%w", s.error()));
  }
  c.chronicSet.insert(c.ChronicConditions.begin(), c.ChronicConditions.end());
  return c;
}

// One element alone; nullopt when it does not decode.
std::optional<SubsumptionRule> decodeSubsumption(const Json& e) {
  if (!e.is_object()) return std::nullopt;
  SubsumptionRule r;
  // Ties the JSON keys to the fields of r they fill; one that fails to read drops the whole
  // element.
  std::pair<const char*, std::string*> texts[] = {
      {"parent", &r.Parent}, {"child", &r.Child},   {"condition", &r.Condition},
      {"type", &r.Type},     {"note", &r.Note},     {"link_template", &r.LinkTemplate},
  };
  for (auto& [key, dst] : texts)
    if (!jsondoc::ReadText(e, key, *dst)) return std::nullopt;
  if (!readStrings(e, "correlates", r.Correlates) || !readStrings(e, "downgrade_when", r.DowngradeWhen))
    return std::nullopt;
  return r;
}

}  // namespace

startup::LoadResult loadSelectionRates(const jsondoc::Source& docs) {
  T().rates.reset();
  auto doc = objectDocument(docs, "selection_rates.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, double> rates;
  auto m = objectMember(*doc, "rates");
  if (!m) return startup::DocumentFailed(m.error());
  if (*m) {
    for (const auto& [code, rate] : (*m)->items()) {
      if (!rate.is_number()) return startup::DocumentFailed(Errorf("rates.%s: atteso un numero", code));
      // Folded the same way as in GetSelectionRate, or a code with capital letters would not be
      // found. "V10" and "v10" share one entry, and the one visited later stays.
      rates[text::ToLower(code)] = rate.get<double>();
    }
  }
  T().rates = std::move(rates);
  return startup::TableSizes{{"rates", T().rates->size()}};
}

startup::LoadResult loadSubsumptionRules(const jsondoc::Source& docs) {
  T().subsumption.clear();
  auto doc = arrayDocument(docs, "subsumption_rules.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::vector<SubsumptionRule> rules;
  // An element that does not decode, or whose type is empty, is passed over and the rest are kept.
  for (const auto& e : *doc)
    if (auto r = decodeSubsumption(e); r && !r->Type.empty()) rules.push_back(std::move(*r));
  T().subsumption = std::move(rules);
  startup::TableSizes sizes{{"rules", T().subsumption.size()}};
  // Adds a count per type after the total: two "causal" rules and one "semantic" give rules 3,
  // causal 2, semantic 1, with the types in sorted order.
  std::map<std::string, size_t> byType;
  for (const auto& r : T().subsumption) ++byType[r.Type];
  for (const auto& [type, n] : byType) sizes.push_back({type, n});
  return sizes;
}

startup::LoadResult loadDiagnosisSynonyms(const jsondoc::Source& docs) {
  T().synonyms.clear();
  auto doc = arrayDocument(docs, "diagnosis_synonyms.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& e : *doc) {
    // The size test comes before the indexing it protects. Further elements are ignored, so a list
    // of "a", "b", "c" gives the pair "a", "b".
    if (!e.is_array() || e.size() < 2 || !e[0].is_string() || !e[1].is_string()) continue;
    auto a = e[0].get<std::string>(), b = e[1].get<std::string>();
    // A pair with an empty side is dropped. The others are stored once in written order, with no
    // reversed copy, so a reader that needs both directions has to compare both sides.
    if (!a.empty() && !b.empty()) pairs.emplace_back(std::move(a), std::move(b));
  }
  T().synonyms = std::move(pairs);
  return startup::TableSizes{{"pairs", T().synonyms.size()}};
}

startup::LoadResult loadInpsRelevance(const jsondoc::Source& docs) {
  T().relevance.reset();
  auto doc = objectDocument(docs, "inps_relevance.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto c = decodeRelevance(*doc);
  if (!c) return startup::DocumentFailed(c.error());
  T().relevance = std::move(*c);
  const auto& r = *T().relevance;
  // The counts come from the derived containers, so repeats count once: two entries for one
  // condition give relevant_if_corelated 1.
  return startup::TableSizes{{"always_relevant", r.alwaysRelevantSet.size()},
                             {"always_irrelevant", r.alwaysIrrelevantSet.size()},
                             {"relevant_if_corelated", r.requiresAny.size()}};
}

startup::LoadResult loadClinicalMutex(const jsondoc::Source& docs) {
  T().mutex.reset();
  auto doc = objectDocument(docs, "clinical_mutex.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto c = decodeMutex(*doc);
  if (!c) return startup::DocumentFailed(c.error());
  T().mutex = std::move(*c);
  const auto& m = *T().mutex;
  return startup::TableSizes{{"mutex_exclusions", m.MutexExclusions.size()},
                             {"relabel_if_present", m.RelabelIfPresent.size()},
                             {"chronic_conditions", m.chronicSet.size()}};
}

// Points into the static table, so the pointer must not be kept across another loadInpsRelevance,
// which resets it.
const inpsRelevanceConfig* inpsRelevance() { return T().relevance ? &*T().relevance : nullptr; }
const clinicalMutexConfig* clinicalMutex() { return T().mutex ? &*T().mutex : nullptr; }
const std::vector<SubsumptionRule>& subsumptionRules() { return T().subsumption; }
const std::vector<std::pair<std::string, std::string>>& diagnosisSynonymPairs() { return T().synonyms; }

// Looks the name up among the correlated conditions and stops at the first partner present. An
// entry with an empty partner list gives false whatever is present.
bool IsRelevantByCorrelation(std::string_view condName, const std::set<std::string>& present) {
  const inpsRelevanceConfig* r = inpsRelevance();
  if (!r) return false;
  auto it = r->requiresAny.find(std::string(condName));
  if (it == r->requiresAny.end()) return false;
  for (const auto& partner : it->second)
    if (present.contains(partner)) return true;
  return false;
}

bool IsCondizioneRilevante(std::string_view condName, const std::set<std::string>& present) {
  const inpsRelevanceConfig* r = inpsRelevance();
  // No table means no filtering here, the opposite of the false that IsRelevantByCorrelation gives
  // in that case.
  if (!r) return true;
  const std::string name(condName);
  // The order settles conflicts: a name in both lists counts as relevant, and partners matter just
  // for a name in neither.
  if (r->alwaysRelevantSet.contains(name)) return true;
  if (r->alwaysIrrelevantSet.contains(name)) return false;
  if (r->requiresAny.contains(name)) return IsRelevantByCorrelation(condName, present);
  return true;
}

// Copies the names out and leaves the reason behind, so the result stays valid after a reload.
std::vector<MutexExclusion> GetMutexExclusions() {
  std::vector<MutexExclusion> out;
  if (const clinicalMutexConfig* m = clinicalMutex())
    for (const auto& r : m->MutexExclusions) out.push_back({r.Winner, r.Loser});
  return out;
}

// A listed rate of 0 is returned as 0 and so differs from an unlisted code, which gives 0.5.
double GetSelectionRate(std::string_view code) {
  if (!T().rates) return 0.5;
  auto it = T().rates->find(text::ToLower(code));
  return it == T().rates->end() ? 0.5 : it->second;
}

}  // namespace breluna::engine
