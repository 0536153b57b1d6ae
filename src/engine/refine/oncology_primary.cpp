/*
 * Infers a missing primary tumour by counting configured phrases in the annotated reports. Loading
 * validates the document into a local configuration and publishes it whole. The profile step then
 * checks that only a metastatic condition is present, totals the occurrences of each indicator
 * over all reports, and appends one condition for the best total. It needs the configuration
 * loaded and the profile's conditions already complete, since those decide whether it runs.
 */
#include "engine/refine/oncology_primary.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

oncologyPrimaryConfig& C() {
  static oncologyPrimaryConfig c;
  return c;
}

constexpr int kDefaultMinEvidence = 2;
constexpr std::string_view kRule = "oncology_primary:EnsurePrimaryWhenMetastasisPresent";

// An absent or null icd9 or label stays empty, while a value of another type fails the whole
// document. The position in the messages counts from 0.
Result<oncologyPrimaryIndicator> readIndicator(const Json& j, size_t at) {
  if (!j.is_object()) return Fail(Sprintf("indicators[%d]: atteso un oggetto", at));
  oncologyPrimaryIndicator ind;
  auto patterns = jsondoc::ReadStringList(j, "patterns");
  if (!patterns) return Fail(Sprintf("indicators[%d]: %s", at, patterns.error().message));
  ind.patterns = std::move(*patterns);
  for (auto [key, dest] : {std::pair{"icd9", &ind.icd9}, std::pair{"label", &ind.label}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return Fail(Sprintf("indicators[%d].%s: atteso un testo", at, key));
    *dest = it->get<std::string>();
  }
  return ind;
}

struct Occurrence {
  size_t start = 0, end = 0, pattern = 0;
  bool patients = true;  // the report asserts it of the patient (present or over)
};

// The occurrences of every pattern of one indicator in one report, as the record gives them: of a
// pattern the non-overlapping ones, less those that lie inside a longer occurrence of another of
// its patterns; each says whether the report speaks of the patient's own tumour.
std::vector<Occurrence> countedOccurrences(const RefertoAnnotato& r, const std::vector<std::string>& lowerPatterns) {
  std::vector<Occurrence> all;
  for (size_t p = 0; p < lowerPatterns.size(); ++p) {
    const std::string& pat = lowerPatterns[p];
    // Empty patterns are skipped here and not removed beforehand, so that p stays a valid index
    // into the indicator's own pattern list.
    if (pat.empty()) continue;
    size_t next = 0;
    for (const Menzione& m : Occorrenze(r, {pat})) {
      // If a pattern is found at 0 to 10 and again at 5 to 15, the second starts before next (10)
      // and is skipped.
      if (m.Inizio < next) continue;
      all.push_back({m.Inizio, m.Fine, p, DelPaziente(m)});
      next = m.Fine;
    }
  }
  std::vector<Occurrence> counted;
  for (const auto& o : all) {
    // Only a strictly longer span can absorb another, otherwise each occurrence would lie inside
    // itself and none would be counted. Of the spans 0 to 25 and 5 to 25 (lengths 25 and 20) only
    // the first stays.
    bool inside = std::ranges::any_of(all, [&](const Occurrence& x) {
      return x.end - x.start > o.end - o.start && x.start <= o.start && o.end <= x.end;
    });
    if (!inside) counted.push_back(o);
  }
  return counted;
}

}  // namespace

const oncologyPrimaryConfig& oncologyPrimary() { return C(); }

startup::LoadResult loadOncologyPrimary(const jsondoc::Source& docs) {
  C() = oncologyPrimaryConfig{};
  auto doc = jsondoc::LoadObject(docs, "oncology_primary.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  oncologyPrimaryConfig c;
  c.doc = jsondoc::GetString(*doc, "_doc");
  if (auto it = doc->find("min_evidence_count"); it != doc->end() && !it->is_null()) {
    if (!it->is_number_integer()) return startup::DocumentFailed(Error("min_evidence_count: atteso un intero"));
    c.minEvidenceCount = it->get<int>();
  }
  // Runs after the reading so that it covers an explicit 0 or a negative number; the cast to
  // size_t in the table sizes relies on a positive value.
  if (c.minEvidenceCount <= 0) c.minEvidenceCount = kDefaultMinEvidence;
  if (auto it = doc->find("indicators"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("indicators: attesa una lista"));
    for (size_t i = 0; i < it->size(); ++i) {
      auto ind = readIndicator((*it)[i], i);
      if (!ind) return startup::DocumentFailed(ind.error());
      c.indicators.push_back(std::move(*ind));
    }
  }
  C() = std::move(c);
  return startup::TableSizes{{"indicators", C().indicators.size()},
                             {"min_evidence_count", static_cast<size_t>(C().minEvidenceCount)}};
}

void EnsurePrimaryWhenMetastasisPresent(ClinicalProfile& profile, const std::vector<RefertoAnnotato>& referti) {
  const auto& cfg = C();
  if (referti.empty() || cfg.indicators.empty()) return;
  bool metastasis = false, primary = false;
  for (const auto& c : profile.Condizioni) {
    // This name must be compared before the prefix test, because it begins with "neoplasia_" too
    // and would otherwise count as a primary.
    if (c.Nome == "neoplasia_metastatica")
      metastasis = true;
    else if (c.Nome.starts_with("neoplasia_"))
      primary = true;
  }
  // The condition appended below carries the same prefix, so a second call on the same profile
  // stops here.
  if (!metastasis || primary) return;

  const oncologyPrimaryIndicator* chosen = nullptr;
  int chosenTotal = 0;
  std::string chosenKeyword;
  for (const auto& ind : cfg.indicators) {
    std::vector<std::string> lowerPatterns;
    for (const auto& p : ind.patterns) lowerPatterns.push_back(text::ToLower(p));
    int total = 0;
    std::string keyword;
    for (const auto& r : referti) {
      // A relative's tumour, a suspected or an excluded one names no primary of the patient's.
      auto counted = countedOccurrences(r, lowerPatterns);
      // The filter comes after the containment test: a short phrase inside a longer one that
      // speaks of a relative is already gone and cannot count for the patient.
      std::erase_if(counted, [](const Occurrence& o) { return !o.patients; });
      total += static_cast<int>(counted.size());
      // The keyword comes from the first report with a counted occurrence. Within it the pattern
      // listed earliest in the indicator wins, not the one written first in the text, and it is
      // shown in the document's spelling.
      if (keyword.empty() && !counted.empty())
        keyword = ind.patterns[std::ranges::min(counted, {}, &Occurrence::pattern).pattern];
    }
    // With a threshold of 2 and totals of 1, 3 and 3, the first indicator fails the threshold, the
    // second is chosen and the third does not exceed it.
    if (total >= cfg.minEvidenceCount && total > chosenTotal) {
      chosen = &ind;
      chosenTotal = total;
      chosenKeyword = keyword;
    }
  }
  if (!chosen) return;

  ProfiloCondizione c;
  c.Nome = "neoplasia_attiva";
  c.Gravity = 9;
  c.Confidence = 80;
  c.Label = chosen->label;
  c.CodiceICD9 = chosen->icd9;
  Derivazione d;
  d.Keyword = chosenKeyword;
  // The sentence is composed here, not quoted from a report. The number covers all patterns of the
  // indicator, although only one of them is named.
  d.FraseVerbatim = Sprintf("%s (rilevato %dx nei referti)", chosenKeyword, chosenTotal);
  d.Regole = {std::string(kRule)};
  c.Derivazioni.push_back(std::move(d));
  profile.Condizioni.push_back(std::move(c));
  log::Printf("[oncology_primary] emessa cond primaria %q ICD=%s (%d occorrenze nei referti)", chosen->label,
              chosen->icd9, chosenTotal);
}

}  // namespace breluna::engine
