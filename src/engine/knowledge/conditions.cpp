/*
 * Turns the condition document into matching rules and lookup tables. loadConditions empties the
 * globals, has parseConditions read the whole document through readDef, readVariant and Reader,
 * and only then fills rules and tables in one pass over the records. A bad record anywhere
 * therefore stops the load before the first rule is stored. The lower-casing helpers run during
 * that pass, on the matching fields only; names, codes and labels keep their spelling.
 */
#include "engine/knowledge/conditions.h"

#include <string_view>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {

std::vector<conditionRule> conditionRules;
std::map<std::string, conditionCode> conditionCodes;
std::map<std::string, int> conditionGravity;
std::map<std::string, int> conditionDisabilityWeight;
std::map<std::string, int> conditionRankingBoost;
std::map<std::string, std::string> conditionSpecialty;
std::map<std::string, std::vector<std::string>> conditionCheckboxes;
std::set<std::string> conditionCheckboxOnly;
std::map<std::string, int> conditionInpsPct;
std::set<std::string> conditionUnvalidatedGravity;
std::map<std::string, std::vector<std::string>> therapyInferredConditions;
std::map<std::string, std::vector<std::string>> procedureInferredConditions;
std::map<std::string, std::vector<icd9Variant>> conditionVariants;
std::map<std::string, std::string> codeToCondition;

namespace {

// Strict reads of the known keys: an absent key (or null) keeps the default, a value of another
// JSON type is an error, so a typo in the data stops the start instead of silently zeroing a
// field. Errors name the record and the key.
class Reader {
 public:
  // The record is held by reference, so it must outlive the Reader; the location text is owned.
  Reader(const Json& obj, std::string where) : obj_(obj), where_(std::move(where)) {}

  const std::optional<Error>& error() const { return err_; }

  void Str(std::string_view key, std::string& out) {
    if (const Json* v = Find(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else Mismatch(key, "a string", *v);
    }
  }
  // Reads through the optional overload, so the caller's default survives an absent key and a
  // mistyped value alike.
  void Int(std::string_view key, int& out) {
    std::optional<int> o;
    Int(key, o);
    if (o) out = *o;
  }
  void Int(std::string_view key, std::optional<int>& out) {
    if (const Json* v = Find(key)) {
      // A number written with a fraction, even 3.0, is a float to the JSON library and is refused
      // here, as is the text "3".
      if (v->is_number_integer()) out = v->get<int>();
      else Mismatch(key, "an integer", *v);
    }
  }
  void Bool(std::string_view key, bool& out) {
    if (const Json* v = Find(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else Mismatch(key, "a boolean", *v);
    }
  }
  void Strings(std::string_view key, std::vector<std::string>& out) {
    if (const Json* v = Find(key)) ReadStrings(key, *v, out);
  }
  void StringMap(std::string_view key, std::map<std::string, std::string>& out) {
    const Json* v = Find(key);
    if (!v) return;
    if (!v->is_object()) return Mismatch(key, "an object", *v);
    for (const auto& [k, val] : v->items()) {
      // The error key is the dotted path, such as "implied_sites.femore", so the message points at
      // the entry and not just at the map.
      if (!val.is_string()) return Mismatch(Sprintf("%s.%s", key, k), "a string", val);
      out[k] = val.get<std::string>();
    }
  }
  void StringListMap(std::string_view key, std::map<std::string, std::vector<std::string>>& out) {
    const Json* v = Find(key);
    if (!v) return;
    if (!v->is_object()) return Mismatch(key, "an object", *v);
    // out[k] creates the key before its list is read, so a keyword with an empty list stays in the
    // map with no words.
    for (const auto& [k, val] : v->items()) ReadStrings(Sprintf("%s.%s", key, k), val, out[k]);
  }
  // The array under key, or nullptr (absent, null, or mistyped and reported).
  const Json* Array(std::string_view key) {
    const Json* v = Find(key);
    if (v && !v->is_array()) {
      Mismatch(key, "an array", *v);
      return nullptr;
    }
    return v;
  }
  void Fail(std::string msg) {
    // Only the first error is kept. The read methods go on after a mismatch, which lets a caller
    // read all its keys and test error() once at the end; until that test passes, the filled
    // struct may be incomplete and must not be used.
    if (!err_) err_ = Error(Sprintf("%s: %s", where_, msg));
  }

 private:
  const Json* Find(std::string_view key) const {
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    // The pointer leads into the record's own JSON and is valid only as long as that document is.
    return &*it;
  }
  void ReadStrings(std::string_view key, const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return Mismatch(key, "an array of strings", v);
    // A list in the document replaces what the field held; it is not added to it.
    out.clear();
    for (const auto& e : v) {
      if (!e.is_string()) return Mismatch(key, "an array of strings", v);
      out.push_back(e.get<std::string>());
    }
  }
  void Mismatch(std::string_view key, std::string_view want, const Json& got) {
    Fail(Sprintf("%q: expected %s, found %s", key, want, got.type_name()));
  }

  const Json& obj_;
  std::string where_;
  std::optional<Error> err_;
};

// The location passed in covers only the variant, since readDef puts the record's own location in
// front when it hands the message to its Reader. A numeric code in the first variant of the third
// record reads: record 3 "nome": icd9_variants[0]: "code": expected a string, found number.
// Records are counted from 1, variants from 0.
Result<icd9Variant> readVariant(const Json& j, const std::string& where) {
  if (!j.is_object()) return breluna::Fail(Sprintf("%s: expected an object, found %s", where, j.type_name()));
  Reader r(j, where);
  icd9Variant v;
  r.Str("keyword", v.Keyword);
  r.Str("code", v.Code);
  r.Str("label", v.Label);
  r.Int("gravity_override", v.GravityOverride);
  r.Strings("anti_keywords", v.AntiKeywords);
  r.Bool("surrogato", v.Surrogato);
  if (r.error()) return breluna::Fail(*r.error());
  return v;
}

Result<conditionDef> readDef(const Json& j, size_t index) {
  std::string where = Sprintf("record %d", index + 1);
  if (!j.is_object()) return breluna::Fail(Sprintf("%s: expected an object, found %s", where, j.type_name()));
  // The name is looked up ahead of the Reader so that each later error can carry it. A name that
  // is not a text is passed over here and reported by the Str call below.
  if (auto it = j.find("nome"); it != j.end() && it->is_string()) where += " " + QuoteGo(it->get<std::string>());
  Reader r(j, where);
  conditionDef d;
  r.Str("nome", d.Nome);
  r.Strings("keywords", d.Keywords);
  r.Strings("anti_keywords", d.AntiKeywords);
  r.StringListMap("require_context", d.RequireContext);
  r.Bool("require_context_strict", d.RequireContextStrict);
  r.Str("icd9", d.ICD9);
  r.Str("label", d.Label);
  r.Str("specialita", d.Specialita);
  r.Int("gravity", d.Gravity);
  r.Int("disability_weight", d.DisabilityWeight);
  r.Strings("checkboxes", d.Checkboxes);
  r.Bool("checkbox_only", d.CheckboxOnly);
  r.Strings("infer_from_therapy", d.InferFromTherapy);
  r.Strings("infer_from_procedure", d.InferFromProc);
  if (const Json* vs = r.Array("icd9_variants")) {
    // The error test in the loop condition also skips the variants when an earlier key has already
    // failed, as the record will be refused anyway.
    for (size_t i = 0; i < vs->size() && !r.error(); ++i) {
      auto v = readVariant((*vs)[i], Sprintf("icd9_variants[%d]", i));
      if (!v) r.Fail(v.error().message);
      else d.ICD9Variants.push_back(std::move(*v));
    }
  }
  r.Int("ranking_boost", d.RankingBoost);
  r.Strings("blocking_modifiers", d.BlockingModifiers);
  r.Bool("blocking_modifiers_doc_scope", d.BlockingModifiersDocScope);
  r.StringMap("implied_sites", d.ImpliedSites);
  r.Int("_inps_pct_riferimento", d.InpsPctRiferimento);
  r.Int("_inps_pct_riferimento_min", d.InpsPctMin);
  r.Int("_inps_pct_riferimento_max", d.InpsPctMax);
  r.Bool("_unvalidated_gravity", d.UnvalidatedGravity);
  r.Bool("word_boundary", d.WordBoundary);
  if (r.error()) return breluna::Fail(*r.error());
  return d;
}

// All or nothing: the first record that fails ends the parse and the ones read before it are
// discarded. An empty array is valid and gives an empty catalogue.
Result<std::vector<conditionDef>> parseConditions(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "conditions.json");
  if (!doc) return breluna::Fail(doc.error());
  if (!doc->is_array())
    return breluna::Fail(Sprintf("expected an array of condition records, found %s", doc->type_name()));
  std::vector<conditionDef> defs;
  defs.reserve(doc->size());
  for (size_t i = 0; i < doc->size(); ++i) {
    auto d = readDef((*doc)[i], i);
    if (!d) return breluna::Fail(d.error());
    defs.push_back(std::move(*d));
  }
  return defs;
}

// Every catalogue global has to be emptied here, because loadConditions adds to several of them
// without resetting them. A new table needs a line here and one in conditionSizes.
void clearConditions() {
  conditionRules.clear();
  conditionCodes.clear();
  conditionGravity.clear();
  conditionDisabilityWeight.clear();
  conditionRankingBoost.clear();
  conditionSpecialty.clear();
  conditionCheckboxes.clear();
  conditionCheckboxOnly.clear();
  conditionInpsPct.clear();
  conditionUnvalidatedGravity.clear();
  therapyInferredConditions.clear();
  procedureInferredConditions.clear();
  conditionVariants.clear();
  codeToCondition.clear();
}

// Counts entries, not records: a table filled only for some conditions reports fewer than
// conditionRules, and the inference tables count distinct therapies or procedures.
startup::TableSizes conditionSizes() {
  return {
      {"conditionRules", conditionRules.size()},
      {"conditionCodes", conditionCodes.size()},
      {"conditionGravity", conditionGravity.size()},
      {"conditionDisabilityWeight", conditionDisabilityWeight.size()},
      {"conditionRankingBoost", conditionRankingBoost.size()},
      {"conditionSpecialty", conditionSpecialty.size()},
      {"conditionCheckboxes", conditionCheckboxes.size()},
      {"conditionCheckboxOnly", conditionCheckboxOnly.size()},
      {"conditionInpsPct", conditionInpsPct.size()},
      {"conditionUnvalidatedGravity", conditionUnvalidatedGravity.size()},
      {"therapyInferredConditions", therapyInferredConditions.size()},
      {"procedureInferredConditions", procedureInferredConditions.size()},
      {"conditionVariants", conditionVariants.size()},
      {"codeToCondition", codeToCondition.size()},
  };
}

}  // namespace

std::vector<std::string> lowercaseSlice(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  out.reserve(in.size());
  for (const auto& s : in) out.push_back(text::ToLower(s));
  return out;
}

std::map<std::string, std::vector<std::string>> lowercaseRequireContext(
    const std::map<std::string, std::vector<std::string>>& in) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [kw, words] : in) {
    // Two keys that differ only in case meet here; their words are kept together.
    auto& dst = out[text::ToLower(kw)];
    for (auto& w : lowercaseSlice(words)) dst.push_back(std::move(w));
  }
  return out;
}

std::map<std::string, std::string> lowercaseImpliedSites(const std::map<std::string, std::string>& in) {
  std::map<std::string, std::string> out;
  // Keywords that differ only in case collapse, and the last in map order wins. Capitals sort
  // before small ASCII letters, so with both "Anca" and "anca" the site of "anca" stays.
  for (const auto& [kw, site] : in) out[text::ToLower(kw)] = text::ToLower(site);
  return out;
}

std::vector<icd9Variant> lowercaseICD9Variants(const std::vector<icd9Variant>& in) {
  // Copies the variants whole and then rewrites the matching fields, so a field added to
  // icd9Variant is carried over without a change here.
  std::vector<icd9Variant> out = in;
  for (auto& v : out) {
    v.Keyword = text::ToLower(v.Keyword);
    v.AntiKeywords = lowercaseSlice(v.AntiKeywords);
  }
  return out;
}

startup::LoadResult initConditions() {
  clearConditions();
  return startup::TableSizes{};
}

startup::LoadResult loadConditions(const jsondoc::Source& docs) {
  // Emptied before the parse, so that a failed reload leaves no earlier catalogue in use.
  clearConditions();
  auto defs = parseConditions(docs);
  if (!defs) return startup::DocumentFailed(defs.error());

  conditionRules.reserve(defs->size());
  for (const conditionDef& d : *defs) {
    // Each record gives its own rule, even when two share a name. The tables hold one entry per
    // name: a later record overwrites the values it sets, and the entries it skips keep the
    // earlier record's.
    conditionRule rule;
    rule.Nome = d.Nome;
    rule.Keywords = lowercaseSlice(d.Keywords);
    rule.AntiKeywords = lowercaseSlice(d.AntiKeywords);
    rule.RequireContext = lowercaseRequireContext(d.RequireContext);
    rule.RequireContextStrict = d.RequireContextStrict;
    rule.BlockingModifiers = lowercaseSlice(d.BlockingModifiers);
    rule.BlockingModifiersDocScope = d.BlockingModifiersDocScope;
    rule.ImpliedSites = lowercaseImpliedSites(d.ImpliedSites);
    rule.WordBoundary = d.WordBoundary;
    conditionRules.push_back(std::move(rule));

    // A label is stored only along with a code; a record without a code loses its label here.
    if (!d.ICD9.empty()) conditionCodes[d.Nome] = {d.ICD9, d.Label};
    if (!d.Specialita.empty()) conditionSpecialty[d.Nome] = d.Specialita;
    // A gravity of zero or less gets no entry, yet it still serves as the fallback weight below:
    // gravity 6 with no disability weight gives weight 6, while an explicit weight of 0 gives 0.
    if (d.Gravity > 0) conditionGravity[d.Nome] = d.Gravity;
    if (d.RankingBoost > 0) conditionRankingBoost[d.Nome] = d.RankingBoost;
    // 0 is a real weight (a condition that must not weigh), not "absent".
    conditionDisabilityWeight[d.Nome] = d.DisabilityWeight ? *d.DisabilityWeight : d.Gravity;
    // The single reference value wins over the range. Otherwise both bounds are needed and the
    // midpoint is cut to a whole number: 41 and 50 give 91 / 2 = 45. One bound alone gives no
    // entry.
    if (d.InpsPctRiferimento) conditionInpsPct[d.Nome] = *d.InpsPctRiferimento;
    else if (d.InpsPctMin && d.InpsPctMax) conditionInpsPct[d.Nome] = (*d.InpsPctMin + *d.InpsPctMax) / 2;
    if (d.UnvalidatedGravity) conditionUnvalidatedGravity.insert(d.Nome);
    if (!d.Checkboxes.empty()) conditionCheckboxes[d.Nome] = d.Checkboxes;
    if (d.CheckboxOnly) conditionCheckboxOnly.insert(d.Nome);
    // Therapies and procedures are keyed exactly as written, without lower-casing, so a lookup
    // must use the document's spelling. The names under a key follow catalogue order.
    for (const auto& t : d.InferFromTherapy) therapyInferredConditions[t].push_back(d.Nome);
    for (const auto& p : d.InferFromProc) procedureInferredConditions[p].push_back(d.Nome);
    if (!d.ICD9Variants.empty()) conditionVariants[d.Nome] = lowercaseICD9Variants(d.ICD9Variants);
    // The first condition in catalogue order that claims a code keeps it.
    if (!d.ICD9.empty()) codeToCondition.try_emplace(d.ICD9, d.Nome);
    // Variant codes are claimed after the condition's own code and before the next record. A code
    // that record 1 lists as a variant and record 2 as its main code thus leads to record 1.
    for (const auto& v : d.ICD9Variants)
      if (!v.Code.empty()) codeToCondition.try_emplace(v.Code, d.Nome);
  }
  return conditionSizes();
}

}  // namespace breluna::engine
