/*
 * Loads one JSON document into two pattern tables held in a function-local static, then filters
 * condition lists against them. Loading has to come first, since with empty tables the filters
 * return their input list as it came. Both tables are searched by one lookup that goes from the
 * exact code to its family. The two label filters share a single loop and differ in the callback,
 * which lets one of them write corrections back into its input. The sex filter also consults the
 * condition code table before it drops a condition.
 */
#include "engine/refine/label_code_agreement.h"

#include "engine/knowledge/conditions.h"

#include <map>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  std::map<std::string, LabelIcdRule, std::less<>> rules;  // by trimmed pattern
  std::map<std::string, std::string, std::less<>> sex;     // pattern -> "M" / "F"
};
// The one instance the loader replaces and the lookups read. A pointer from matchesIcdRule points
// into it, so it must not be kept across another load.
Tables& T() {
  static Tables t;
  return t;
}

// Fills a local table and returns it whole, so an error halfway leaves nothing half-read behind. A
// section that is absent or null gives an empty table, not a failure.
Result<Tables> readTables(const Json& doc) {
  Tables t;
  if (auto it = doc.find("label_icd_sync_validation"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return Fail("label_icd_sync_validation: atteso un oggetto");
    for (const auto& [pattern, rec] : it->items()) {
      if (jsondoc::IsCommentKey(pattern)) continue;
      const std::string key(text::TrimSpace(pattern));
      if (key.empty()) continue;
      if (!rec.is_object()) return Fail(Sprintf("label_icd_sync_validation.%s: atteso un oggetto", pattern));
      auto terms = jsondoc::ReadStringList(rec, "forbidden_label_terms");
      if (!terms) return Fail(Errorf("label_icd_sync_validation.%s: %w", pattern, terms.error()));
      LabelIcdRule r;
      // Terms are lower-cased because syncLabels searches them in a lower-cased label. Blank ones
      // are left out: an empty term would be found in any label.
      for (const auto& term : *terms)
        if (std::string lower = text::ToLower(text::TrimSpace(term)); !lower.empty())
          r.ForbiddenLabelTerms.push_back(std::move(lower));
      for (auto [name, out] : {std::pair{"mismatch_kind", &r.MismatchKind}, std::pair{"auto_correct_icd", &r.AutoCorrectICD},
                               std::pair{"auto_correct_label", &r.AutoCorrectLabel}})
        if (auto s = jsondoc::ReadText(rec, name, *out); !s)
          return Fail(Errorf("label_icd_sync_validation.%s: %w", pattern, s.error()));
      // Trimmed because syncLabels tests for emptiness: a correction of spaces alone must count as
      // none, not become a blank code.
      r.AutoCorrectICD = std::string(text::TrimSpace(r.AutoCorrectICD));
      r.AutoCorrectLabel = std::string(text::TrimSpace(r.AutoCorrectLabel));
      t.rules.insert_or_assign(key, std::move(r));
    }
  }
  if (auto it = doc.find("sex_restriction"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return Fail("sex_restriction: atteso un oggetto");
    for (const auto& [pattern, value] : it->items()) {
      if (jsondoc::IsCommentKey(pattern)) continue;
      const std::string key(text::TrimSpace(pattern));
      // A value that is not text is skipped here, while a rule that is not an object fails the
      // whole document.
      if (key.empty() || !value.is_string()) continue;
      std::string sex = text::ToUpper(text::TrimSpace(value.get<std::string>()));
      if (sex == "M" || sex == "F") t.sex.insert_or_assign(key, std::move(sex));
    }
  }
  return t;
}

// The keys a code is looked up under, most specific first.
template <class Map>
auto lookup(const Map& m, std::string_view code, bool firstThreeBytes) -> const typename Map::mapped_type* {
  if (auto it = m.find(code); it != m.end()) return &it->second;
  // "805.12" is tried as "805.12", "805.*" and "805", in that order. A code that starts with the
  // dot has no family to try.
  if (size_t dot = code.find('.'); dot != std::string_view::npos && dot > 0) {
    const std::string family(code.substr(0, dot));
    if (auto it = m.find(family + ".*"); it != m.end()) return &it->second;
    if (auto it = m.find(family); it != m.end()) return &it->second;
  }
  // Reaches codes written without a dot: "80512" finds an entry "805" here, which the family step
  // cannot do.
  if (firstThreeBytes && code.size() >= 3)
    if (auto it = m.find(code.substr(0, 3)); it != m.end()) return &it->second;
  return nullptr;
}

// The filter's one loop; onCorrect(i, corrected) is told of every corrected condition.
template <class OnCorrect>
std::vector<ProfiloCondizione> syncLabels(const std::vector<ProfiloCondizione>& conds, OnCorrect&& onCorrect) {
  if (T().rules.empty()) return conds;
  std::vector<ProfiloCondizione> out;
  out.reserve(conds.size());
  for (size_t i = 0; i < conds.size(); ++i) {
    const ProfiloCondizione& c = conds[i];
    const LabelIcdRule* rule = matchesIcdRule(c.CodiceICD9);
    const std::string label = rule ? text::ToLower(c.Label) : std::string();
    const std::string* term = nullptr;
    if (rule)
      for (const auto& t : rule->ForbiddenLabelTerms)
        if (text::Contains(label, t)) {
          term = &t;
          break;
        }
    // Null both when the code has no rule and when the label holds none of its terms; either way
    // the condition is kept as it is.
    if (!term) {
      out.push_back(c);
      continue;
    }
    // The corrected code alone decides between correcting and dropping: a rule that gives just a
    // corrected label still drops the condition.
    if (!rule->AutoCorrectICD.empty()) {
      ProfiloCondizione fixed = c;
      fixed.CodiceICD9 = rule->AutoCorrectICD;
      if (!rule->AutoCorrectLabel.empty()) fixed.Label = rule->AutoCorrectLabel;
      log::Printf("[raccordo_etichetta_icd] AUTO-CORRECT cond ICD %q→%q label=%q (label contiene %q, mismatch: %s)", c.CodiceICD9,
                  fixed.CodiceICD9, fixed.Label, *term, rule->MismatchKind);
      // The callback may overwrite conds[i], which c refers to, so the copy and the log line with
      // the old code have to come before it.
      onCorrect(i, fixed);
      out.push_back(std::move(fixed));
      continue;
    }
    log::Printf("[raccordo_etichetta_icd] DROP cond %q (ICD=%q) — label contiene forbidden term %q (mismatch: %s)", c.Label,
                c.CodiceICD9, *term, rule->MismatchKind);
  }
  return out;
}

}  // namespace

startup::LoadResult loadLabelIcdSync(const jsondoc::Source& docs) {
  // Emptied before reading, so that a failed load does not leave the rules of an earlier one in
  // force.
  T() = Tables{};
  auto doc = jsondoc::LoadObject(docs, "label_icd_sync.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto t = readTables(*doc);
  if (!t) return startup::DocumentFailed(t.error());
  T() = std::move(*t);
  log::Printf("[raccordo_etichetta_icd] loaded: %d ICD label validation rules, %d sex restriction entries", T().rules.size(),
              T().sex.size());
  return startup::TableSizes{{"label_icd_sync_validation", T().rules.size()}, {"sex_restriction", T().sex.size()}};
}

const LabelIcdRule* matchesIcdRule(std::string_view code) { return lookup(T().rules, code, false); }

std::optional<std::string> matchesSexRestriction(std::string_view code) {
  if (const std::string* sex = lookup(T().sex, code, true)) return *sex;
  return std::nullopt;
}

std::vector<ProfiloCondizione> ApplyLabelIcdSyncFilter(const std::vector<ProfiloCondizione>& conds) {
  return syncLabels(conds, [](size_t, const ProfiloCondizione&) {});
}

// The callback changes two fields of an existing element and never the size of the list, so the
// loop's references and indexes stay valid while it runs.
std::vector<ProfiloCondizione> ApplyLabelIcdSyncFilterOnHeld(std::vector<ProfiloCondizione>& held) {
  return syncLabels(held, [&](size_t i, const ProfiloCondizione& fixed) {
    held[i].CodiceICD9 = fixed.CodiceICD9;
    held[i].Label = fixed.Label;
  });
}

std::vector<ProfiloCondizione> ApplySexRestrictionFilter(const std::vector<ProfiloCondizione>& conds,
                                                         std::string_view sesso) {
  const std::string sex = text::ToUpper(text::TrimSpace(sesso));
  if (sex.empty() || T().sex.empty()) return conds;
  std::vector<ProfiloCondizione> out;
  out.reserve(conds.size());
  for (const auto& c : conds) {
    auto required = matchesSexRestriction(c.CodiceICD9);
    if (!required || *required == sex) {
      out.push_back(c);
      continue;
    }
    // A variant code of the other sex for a condition both sexes have (a stress incontinence
    // coded as a woman's, in a man after prostatectomy): the condition keeps its own general code.
    if (auto base = conditionCodes.find(c.Nome); base != conditionCodes.end() && !base->second.Codice.empty()) {
      // The general code must pass the same test. For a man whose condition has a code requiring
      // "F", an unrestricted general code keeps the condition, while one that also requires "F"
      // lets it fall through to the drop.
      auto baseRequired = matchesSexRestriction(base->second.Codice);
      if (!baseRequired || *baseRequired == sex) {
        log::Printf("[r4_sex_restriction] cond %q: codice %q del sesso %s sostituito da %q", c.Label, c.CodiceICD9,
                    *required, base->second.Codice);
        ProfiloCondizione general = c;
        general.CodiceICD9 = base->second.Codice;
        out.push_back(std::move(general));
        continue;
      }
    }
    log::Printf("[r4_sex_restriction] DROP cond %q (ICD=%q) — richiede sesso %s, paz e' %s", c.Label, c.CodiceICD9,
                *required, sex);
  }
  return out;
}

}  // namespace breluna::engine
