/*
 * Loads the composer configuration and answers questions about conditions, therapies, codes and
 * laboratory values from it. loadComposeConfig first copies the document's members into one shared
 * state, because both decoders take their input from there: the anamnesis classification, where a
 * wrong type stops the start, and the laboratory selection, which skips what does not fit. Each
 * decoder fills a local configuration, derives lookup sets from its lists and stores the result in
 * the state. The query functions read those derived sets and normalise their argument the way the
 * sets were built, so the two sides must change together.
 */
#include "engine/knowledge/compose_config.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::engine {
namespace {

// The raw members and both decoded configurations live together, so one assignment resets them
// all. A default-constructed State is the built-in configuration.
struct State {
  std::vector<std::pair<std::string, Json>> raw;
  AnamnesisClassificationConfig anamnesis;
  LabSelectionConfig labs;
};
State& S() {
  static State s;
  return s;
}

// Used for the entries of the sets and for the names looked up in them; a change on one side alone
// would make lookups miss.
std::string normalized(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

// Blank entries are dropped and entries that differ in case or outer blanks fall together, so the
// set can be smaller than its list.
std::set<std::string> lowerSet(const std::vector<std::string>& list) {
  std::set<std::string> out;
  for (const auto& s : list)
    if (auto n = normalized(s); !n.empty()) out.insert(std::move(n));
  return out;
}

// The pointer leads into the raw members and holds until they are next changed. Null means that
// the document has no such member.
const Json* rawMember(std::string_view name) {
  for (const auto& [key, value] : S().raw)
    if (key == name) return &value;
  return nullptr;
}

// ---- anamnesis classification: a strict decode over the built-in values ----

Status readList(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto list = jsondoc::ReadStringList(obj, key);
  if (!list) return Fail(list.error());
  // An absent or null key keeps the value already there, while an empty list that is present
  // replaces it. The presence test comes first because at() throws on a missing key.
  if (obj.contains(key) && !obj.at(key).is_null()) out = std::move(*list);
  return {};
}

Status decodeAnamnesis(const Json& j, AnamnesisClassificationConfig& c) {
  if (!j.is_object()) return Fail(Error("atteso un oggetto"));
  // The values are written straight into the configuration, so after a failure it may be half
  // filled; the caller returns without storing it.
  std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"tempo_active", &c.TempoActive},
      {"tempo_anamnesis", &c.TempoAnamnesis},
      {"qualif_active", &c.QualifActive},
      {"qualif_anamnesis", &c.QualifAnamnesis},
      {"qualif_anamnesis_exceptions", &c.QualifAnamnesisExceptions},
      {"cond_default_active", &c.CondDefaultActive},
      {"cond_default_anamnesis_acute", &c.CondDefaultAnamnesisAcute},
      {"non_lateralizable_conditions", &c.NonLateralizableConditions},
      {"low_impact_therapies", &c.LowImpactTherapies},
      {"anamnesi_fallback_no_dm_icd9_prefixes", &c.AnamnesiFallbackNoDMICD9Prefixes},
  };
  for (auto& [key, dst] : lists)
    if (auto s = readList(j, key, *dst); !s) return s;
  std::pair<const char*, int*> ints[] = {
      {"gravity_threshold_active", &c.GravityThresholdActive},
      {"max_therapies_in_anamnesis", &c.MaxTherapiesInAnamnesis},
      {"recency_months_active", &c.RecencyMonthsActive},
      {"recency_months_resolvable", &c.RecencyMonthsResolvable},
  };
  for (auto& [key, dst] : ints)
    if (auto s = jsondoc::ReadInt(j, key, *dst); !s) return s;
  // Null counts as absent and leaves the optional unset, which is different from an explicit
  // false.
  if (auto it = j.find("chronic_no_recency_decay"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return Fail(Error("chronic_no_recency_decay: atteso un booleano"));
    c.ChronicNoRecencyDecay = it->get<bool>();
  }
  return {};
}

// The defaults, in this order: the resolvable window takes the already adjusted active window.
void applyDefaultsAndDerive(AnamnesisClassificationConfig& c) {
  // A negative threshold is treated like zero. For the two windows below the sign matters: zero
  // asks for the default, a negative value does not.
  if (c.GravityThresholdActive <= 0) c.GravityThresholdActive = 6;
  if (c.RecencyMonthsActive == 0) c.RecencyMonthsActive = 12;
  else if (c.RecencyMonthsActive < 0) c.RecencyMonthsActive = 0;
  // A negative value copies the active window. With active 0 and resolvable -1 both become 12;
  // with both at -1 both become 0; with resolvable 0 it is 6 whatever the active window.
  if (c.RecencyMonthsResolvable == 0) c.RecencyMonthsResolvable = 6;
  else if (c.RecencyMonthsResolvable < 0) c.RecencyMonthsResolvable = c.RecencyMonthsActive;
  c.tempoActiveSet = lowerSet(c.TempoActive);
  c.tempoAnamnesisSet = lowerSet(c.TempoAnamnesis);
  c.qualifActiveSet = lowerSet(c.QualifActive);
  c.qualifAnamnesisSet = lowerSet(c.QualifAnamnesis);
  c.qualifExceptionSet = lowerSet(c.QualifAnamnesisExceptions);
  c.condDefaultActiveSet = lowerSet(c.CondDefaultActive);
  c.acuteAnamnesisSet = lowerSet(c.CondDefaultAnamnesisAcute);
  c.nonLateralizableSet = lowerSet(c.NonLateralizableConditions);
  c.lowImpactSet = lowerSet(c.LowImpactTherapies);
  // Unlike the sets, the prefixes keep their case and their repeats.
  c.noDMPrefixes.clear();
  for (const auto& p : c.AnamnesiFallbackNoDMICD9Prefixes)
    if (auto t = text::TrimSpace(p); !t.empty()) c.noDMPrefixes.emplace_back(t);
  // Prefixes of equal length stay in document order. IsAnamnesiFallbackNoDMCodice asks whether one
  // of them matches, so its answer does not depend on the order.
  std::stable_sort(c.noDMPrefixes.begin(), c.noDMPrefixes.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// Without the member (or the document) the built-in configuration holds: threshold 6, no lists,
// no recency window.
Status loadAnamnesisClassification() {
  AnamnesisClassificationConfig c;
  const Json* m = rawMember("anamnesis_classification");
  // The defaults apply when the member is there, even as an empty object: "{}" gives windows of 12
  // and 6 months, while a missing or null member leaves both at 0.
  if (m && !m->is_null()) {
    if (auto s = decodeAnamnesis(*m, c); !s) return s;
    applyDefaultsAndDerive(c);
  }
  S().anamnesis = std::move(c);
  return {};
}

// ---- laboratory selection: a lenient decode, each part that fits is kept ----

std::vector<std::string> stringsOf(const Json& j) {
  std::vector<std::string> out;
  // A value that is not a list gives an empty one, and entries that are not strings are passed
  // over.
  if (!j.is_array()) return out;
  for (const auto& v : j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

void loadLabSelectionConfig() {
  LabSelectionConfig c;
  if (const Json* m = rawMember("cond_specialty_map"); m && m->is_object())
    for (const auto& [k, v] : m->items())
      if (v.is_string()) c.CondSpecialtyMap[k] = v.get<std::string>();
  if (const Json* m = rawMember("lab_universal_core")) c.LabUniversalCore = stringsOf(*m);
  if (const Json* m = rawMember("specialty_labs"); m && m->is_object()) {
    for (const auto& [specialty, groups] : m->items()) {
      if (!groups.is_object()) continue;
      // The row reference stays valid while the groups are added, because nothing is appended to
      // the outer list until the next specialty.
      auto& row = c.SpecialtyLabs.emplace_back(specialty, decltype(c.SpecialtyLabs)::value_type::second_type{});
      // A group whose value is not a list is still recorded, with no names.
      for (const auto& [group, names] : groups.items()) row.second.emplace_back(group, stringsOf(names));
    }
  }
  if (const Json* m = rawMember("lab_problem_thresholds"); m && m->is_object()) {
    for (const auto& [lab, row] : m->items()) {
      if (!row.is_object()) continue;
      // Each part that is missing or of another type keeps its default. A row without "op" is
      // stored with an empty operator, which LabIsAnomalous turns down.
      LabThreshold t;
      if (auto it = row.find("op"); it != row.end() && it->is_string()) t.Op = it->get<std::string>();
      if (auto it = row.find("value"); it != row.end() && it->is_number()) t.Value = it->get<double>();
      if (auto it = row.find("text"); it != row.end() && it->is_string()) t.Text = it->get<std::string>();
      c.LabProblemThresholds[lab] = std::move(t);
    }
  }
  c.universalCoreSet = lowerSet(c.LabUniversalCore);
  for (const auto& [specialty, groups] : c.SpecialtyLabs) {
    // Indexing creates the set even for a specialty without groups, so that specialty is known but
    // lists nothing. All groups of a specialty merge into this one set, and a name found in two of
    // them counts once.
    auto& set = c.specialtyLabSets[specialty];
    for (const auto& [group, names] : groups) set.merge(lowerSet(names));
  }
  S().labs = std::move(c);
}

}  // namespace

startup::LoadResult loadComposeConfig(const jsondoc::Source& docs) {
  // The reset comes before the document is read, so a failed load falls back to the built-in
  // configuration and not to that of an earlier load.
  S() = State{};
  auto doc = jsondoc::Load(docs, "compose_config.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  // Must come before both decoders, which look their members up in this list.
  for (const auto& [key, value] : doc->items()) S().raw.emplace_back(key, value);
  // A stop here leaves the raw members filled, the classification at its built-in values and the
  // laboratory selection empty.
  if (auto s = loadAnamnesisClassification(); !s)
    return startup::StopStart(Errorf("compose_config.json anamnesis_classification: %w", s.error()));
  loadLabSelectionConfig();
  const auto& a = S().anamnesis;
  const auto& l = S().labs;
  // The sizes of the sets count distinct normalised entries, so they can be lower than the number
  // written in the document.
  return startup::TableSizes{{"members", S().raw.size()},
                             {"cond_default_active", a.condDefaultActiveSet.size()},
                             {"cond_default_anamnesis_acute", a.acuteAnamnesisSet.size()},
                             {"non_lateralizable_conditions", a.nonLateralizableSet.size()},
                             {"low_impact_therapies", a.lowImpactSet.size()},
                             {"anamnesi_fallback_no_dm_icd9_prefixes", a.noDMPrefixes.size()},
                             {"cond_specialty_map", l.CondSpecialtyMap.size()},
                             {"lab_universal_core", l.universalCoreSet.size()},
                             {"specialty_labs", l.specialtyLabSets.size()},
                             {"lab_problem_thresholds", l.LabProblemThresholds.size()}};
}

// These accessors return references into the shared state, whose contents a new load replaces.
const AnamnesisClassificationConfig& anamnesisClassification() { return S().anamnesis; }
const LabSelectionConfig& labSelection() { return S().labs; }
const std::vector<std::pair<std::string, Json>>& composeConfigRaw() { return S().raw; }

bool IsNonLateralizableCondition(std::string_view condName) {
  return S().anamnesis.nonLateralizableSet.contains(normalized(condName));
}

bool IsLowImpactTherapy(std::string_view therapyName) {
  // Underscores are read as blanks in the name but not in the configured list, so the list entries
  // have to be written with blanks.
  return S().anamnesis.lowImpactSet.contains(normalized(text::ReplaceAll(therapyName, "_", " ")));
}

bool IsAnamnesiFallbackNoDMCodice(std::string_view code) {
  code = text::TrimSpace(code);
  if (code.empty()) return false;
  const auto& prefixes = S().anamnesis.noDMPrefixes;
  // A plain text comparison that knows nothing of the code's structure: "722" admits "722.10" and
  // "7220" alike, and case counts.
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return code.starts_with(p); });
}

std::pair<bool, std::string> LabIsAnomalous(std::string_view labName, std::string_view value) {
  const LabThreshold* th = nullptr;
  const std::string wanted = text::ToLower(labName);
  // Case is ignored by lowering each key in turn. Where two keys differ in case alone, the first
  // in map order is used.
  for (const auto& [lab, t] : S().labs.LabProblemThresholds)
    if (text::ToLower(lab) == wanted) {
      th = &t;
      break;
    }
  if (!th) return {false, ""};
  // A decimal comma becomes a full stop before the number is cut out: "7,2 %" turns into "7.2 %",
  // the run ends at index 3 and "7.2" is parsed.
  std::string v = text::ReplaceAll(text::TrimSpace(value), ",", ".");
  size_t n = v.find_first_not_of("+-.0123456789");
  // If the whole value consists of number characters, the search gives npos and the full text is
  // taken. A value such as ">90" starts with another character, so the run is empty and the result
  // is false.
  std::string run = v.substr(0, n);
  std::optional<double> x = run.empty() ? std::nullopt : text::ParseDecimal(run);
  if (!x || th->Op.size() != 1) return {false, ""};
  // Both comparisons are strict: with "<" and 60, a value of 59.9 is anomalous and 60 is not.
  if ((th->Op == "<" && *x < th->Value) || (th->Op == ">" && *x > th->Value)) return {true, th->Text};
  return {false, ""};
}

bool IsLabSpecialtyRelevant(std::string_view labName, std::string_view specialty) {
  if (specialty.empty()) return false;
  const auto& sets = S().labs.specialtyLabSets;
  // The specialty must match its key exactly, case included, while the laboratory name is trimmed
  // and lower-cased.
  auto it = sets.find(std::string(specialty));
  return it != sets.end() && it->second.contains(normalized(labName));
}

bool IsLabUniversalCore(std::string_view labName) {
  return S().labs.universalCoreSet.contains(normalized(labName));
}

}  // namespace breluna::engine
