#include "engine/refine/oncology_aggregation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <span>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/refine/provenance.h"
#include "engine/profile/semantic_dedup.h"
#include "engine/tagging/icd9_variants.h"

namespace breluna::engine {
namespace {

OncologyAggregationRules& R() {
  static OncologyAggregationRules r;
  return r;
}

// The generic labels and specific markers lower-cased once, for the label predicates.
struct LowerRules {
  std::vector<std::string> genericLabels, specificMarkers;
};
LowerRules& L() {
  static LowerRules l;
  return l;
}
std::vector<std::string> lowered(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(text::ToLower(s));
  return out;
}

using Conds = std::vector<ProfiloCondizione>;

constexpr std::string_view kMetastatica = "neoplasia_metastatica";
constexpr std::string_view kAttiva = "neoplasia_attiva";
constexpr std::string_view kRemissione = "neoplasia_remissione";
// The metastatic site is compared with the primary's label by its stem: the first four bytes
// ("epat" of "epatiche" is found in "epatocarcinoma", where five bytes, "epati", would not be).
constexpr size_t kSedeStemBytes = 4;
constexpr int kDefaultGravityCap = 4;

Result<int> readInt(const Json& doc, std::string_view key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return 0;
  if (!it->is_number_integer()) return Fail(Sprintf("%s: atteso un intero", key));
  return it->get<int>();
}

std::string lowerTrimmed(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

bool beginsWithAny(std::string_view s, const std::vector<std::string>& prefixes) {
  return std::ranges::any_of(prefixes, [&](const auto& p) { return s.starts_with(p); });
}

// `t` moved back by `years` calendar years; a 29 February with no counterpart becomes the 28th.
Time yearsBefore(Time t, int years) {
  auto day = std::chrono::floor<std::chrono::days>(t);
  std::chrono::year_month_day ymd{day};
  auto back = ymd - std::chrono::years(years);
  if (!back.ok()) back = back.year() / back.month() / std::chrono::last;
  return std::chrono::sys_days(back) + (t - day);
}

// Step 1: conditions of the same trimmed, lower-cased label fold into the first one.
Conds mergeSameLabel(const Conds& in) {
  Conds out;
  std::map<std::string, size_t, std::less<>> firstByKey;
  for (const auto& c : in) {
    std::string key = lowerTrimmed(c.Label);
    if (key.empty()) {
      out.push_back(c);
      continue;
    }
    auto [it, fresh] = firstByKey.try_emplace(key, out.size());
    if (fresh) {
      out.push_back(c);
      continue;
    }
    ProfiloCondizione& kept = out[it->second];
    mergeProvenance(kept, c);
    if (!IsZero(c.Data) && (IsZero(kept.Data) || kept.Data > c.Data)) kept.Data = c.Data;
    if (kept.Nome == kAttiva && c.Nome != kAttiva) kept.Nome = c.Nome;
  }
  return out;
}

bool isGenericCode(std::string_view code) {
  return std::ranges::find(R().genericCodes, code) != R().genericCodes.end();
}

// A stage of spread («stadio IV», «M1») a generic metastatic entry carries is the stage of the
// patient's tumour its report names: when that entry gives way to the one specific primary read
// in the same report, the primary keeps the stage, so that every reader sees the tumour spread.
// With two primaries, or a primary that has a stage of its own, nothing moves.
void stageOntoItsPrimary(const ProfiloCondizione& dropped, Conds& in, const std::vector<size_t>& anchors) {
  static const RE2 kSpread(R"re((?i)(?:^|[^a-z0-9])(?:iv[abc]?|m1[abc]?)(?:$|[^a-z0-9]))re", RE2::Quiet);
  if (dropped.Nome != kMetastatica || !RE2::PartialMatch(dropped.Modifiers.Stadio, kSpread)) return;
  std::optional<size_t> primary;
  for (size_t a : anchors) {
    const auto& c = in[a];
    if (c.Nome == kRemissione || c.Nome == kMetastatica || beginsWithAny(c.Label, R().anamnesiRedundantPrefixes)) continue;
    if (primary) return;
    primary = a;
  }
  if (!primary || !in[*primary].Modifiers.Stadio.empty()) return;
  ProfiloCondizione& p = in[*primary];
  const bool sameReport = std::ranges::any_of(dropped.Sorgenti, [&](const std::string& s) {
    return !s.empty() && std::ranges::find(p.Sorgenti, s) != p.Sorgenti.end();
  });
  if (sameReport) p.Modifiers.Stadio = dropped.Modifiers.Stadio;
}

// Steps 2 and 3. Generic labels go whenever some oncologic condition has a specific label. A
// generic code goes only when another oncologic condition, specific and not generically coded,
// describes the tumour: a histology rewritten onto a 199.1 code is kept when it is the only one.
Conds dropGeneric(Conds in) {
  bool specificPresent = false;
  std::vector<size_t> anchors;  // specific and coded with a site
  for (size_t i = 0; i < in.size(); ++i) {
    const auto& c = in[i];
    if (!isOncologicCondName(c.Nome) || !isSpecificOncologicLabel(c.Label)) continue;
    specificPresent = true;
    if (!isGenericCode(c.CodiceICD9)) anchors.push_back(i);
  }
  if (!specificPresent) return in;
  std::vector<bool> drop(in.size(), false);
  for (size_t i = 0; i < in.size(); ++i) {
    const auto& c = in[i];
    if (isOncologicCondName(c.Nome)) {
      if (isGenericOncologicLabel(c.Label))
        drop[i] = true;
      else if (isGenericCode(c.CodiceICD9))
        drop[i] = std::ranges::any_of(anchors, [&](size_t a) { return a != i; });
    }
    if (drop[i]) stageOntoItsPrimary(c, in, anchors);
  }
  Conds out;
  for (size_t i = 0; i < in.size(); ++i)
    if (!drop[i]) out.push_back(std::move(in[i]));
  return out;
}

// Words of a tumour under way, and of a tumour in remission, as the conditions' contexts
// (lower case) write them.
constexpr std::string_view kActiveMarkers[] = {"metasta",          "secondarism",      "in progressione",
                                               "progressione di malattia", "in corso di chemio", "chemioterapia in corso",
                                               "in trattamento",   "stadio iv",        "ripresa di malattia",
                                               "recidiva di malattia", "recidiva locale"};
constexpr std::string_view kRemissionMarkers[] = {"remissione", "libero da malattia", "libera da malattia", "esiti di",
                                                  "nessuna evidenza di malattia", "non evidenza di ripresa di malattia",
                                                  "nessuna evidenza di ripresa di malattia",
                                                  "senza evidenza di ripresa di malattia", "negativa per ripresa di malattia",
                                                  "negativo per ripresa di malattia"};
// Words that deny what follows them: a control «negativa per ripresa di malattia» is a tumour
// still free of disease, not one under way.
constexpr std::string_view kDeniedBefore[] = {"non evidenza di ", "nessuna evidenza di ", "senza evidenza di ",
                                              "negativa per ",    "negativo per ",         "senza segni di ",
                                              "assenza di ",      "non segni di "};

// A spread to the regional lymph nodes that the operation's pathology stages («metastasi in 1 di
// 18 linfonodi esaminati (pN1a)», «linfonodi metastatici 2/15») was removed with the tumour: it
// says nothing of a disease under way after a later report finds it free of disease.
bool nodalStaging(std::string_view lower, size_t at) {
  const size_t from = at > 40 ? at - 40 : 0;
  const std::string_view around = lower.substr(from, std::min(lower.size(), at + 60) - from);
  return text::Contains(around, "linfonod") || text::Contains(around, "pn1") || text::Contains(around, "pn2") ||
         text::Contains(around, "pn3");
}

bool contextHasAny(const ProfiloCondizione& c, std::span<const std::string_view> words, bool skipNodalStaging = false) {
  std::string lower = text::ToLower(c.Contesto);
  return std::ranges::any_of(words, [&](std::string_view w) {
    for (size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
      const std::string_view before = std::string_view(lower).substr(0, at);
      if (std::ranges::any_of(kDeniedBefore, [&](std::string_view d) { return before.ends_with(d); })) continue;
      if (skipNodalStaging && (w == "metasta" || w == "secondarism") && nodalStaging(lower, at)) continue;
      return true;
    }
    return false;
  });
}

// The active entries a remission entry speaks of: those of its site, and the active neoplasia
// that names no site other than the remission's (a colon cancer under treatment is no part of a
// lymphoma in remission).
bool ofTheSameTumour(const ProfiloCondizione& active, const ProfiloCondizione& remission) {
  const std::string a = text::ToLower(active.Label), r = text::ToLower(remission.Label);
  if (otherOncologicSites(a, oncologicSiteText(remission))) return false;
  return active.Nome == kAttiva || isSameOncologicSite(a, r);
}

bool isActiveEntry(const ProfiloCondizione& c) {
  return isOncologicCondName(c.Nome) && c.Nome != kRemissione && c.Nome != kMetastatica &&
         !beginsWithAny(c.Label, R().anamnesiRedundantPrefixes);
}

// A code's wording that names a group of tumours rather than one («altri tumori …», «… non
// specificati»).
bool groupWording(std::string_view label) {
  const std::string l = " " + text::ToLower(label) + " ";
  for (std::string_view w : {" altri ", " altre ", " non specificat", " sede non specificata"})
    if (text::Contains(l, w)) return true;
  return false;
}

// Two entries read from one report.
bool readInOneReport(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  return std::ranges::any_of(a.Sorgenti, [&](const std::string& s) {
    return !s.empty() && std::ranges::find(b.Sorgenti, s) != b.Sorgenti.end();
  });
}

// A remission that names no organ («in remissione completa» in a follow-up section, far from the
// diagnosis) speaks of the one tumour under way its own report names.
bool onlyTumourOfTheRemissionReport(const Conds& in, const ProfiloCondizione& active, const ProfiloCondizione& remission) {
  if (namesOncologicSite(text::ToLower(remission.Label)) || !readInOneReport(active, remission)) return false;
  return std::ranges::count_if(in, [&](const auto& c) { return isActiveEntry(c) && readInOneReport(c, remission); }) == 1;
}

// The newest report decides: a tumour a report newer than every report of its remission names
// again is under way again. The remission's first mention may be older than the tumour's (a
// «storia oncologica» heading at diagnosis) while a newer report closes the tumour: the dates
// compared are the last mentions, and the first ones only where a last one is missing.
bool namedAfterTheRemission(const ProfiloCondizione& active, const ProfiloCondizione& remission) {
  const Time a = IsZero(active.DataUltimaMenzione) ? active.Data : active.DataUltimaMenzione;
  const Time r = IsZero(remission.DataUltimaMenzione) ? remission.Data : remission.DataUltimaMenzione;
  return !IsZero(a) && !IsZero(r) && a > r;
}

// The active entries to drop for tumours in remission: a remission entry that its own words put in
// remission, no metastasis, and no active entry of its tumour that shows the tumour under way or
// is newer than the remission. A remission of no organ linked to its report's one tumour takes
// that tumour's history wording.
std::vector<bool> activeEntriesInRemission(Conds& in, bool anticancerTreatmentOngoing) {
  std::vector<bool> drop(in.size(), false);
  const bool metastases = std::ranges::any_of(in, [](const auto& c) { return c.Nome == kMetastatica; });
  for (auto& r : in) {
    if (r.Nome != kRemissione || !contextHasAny(r, kRemissionMarkers)) continue;
    // Metastases keep the tumour under way, unless a tumour of another organ is there to own them
    // (a lung cancer's bone metastases beside a breast cancer free of disease).
    if (metastases && std::ranges::none_of(in, [&](const auto& c) {
          return isActiveEntry(c) && otherOncologicSites(text::ToLower(c.Label), oncologicSiteText(r));
        }))
      continue;
    const auto ofThisRemission = [&](const ProfiloCondizione& c) {
      return ofTheSameTumour(c, r) || onlyTumourOfTheRemissionReport(in, c, r);
    };
    std::vector<size_t> ofIt;
    bool underWay = false;
    for (size_t i = 0; i < in.size(); ++i) {
      const auto& c = in[i];
      if (!isActiveEntry(c) || !ofThisRemission(c)) continue;
      ofIt.push_back(i);
      underWay = underWay || contextHasAny(c, kActiveMarkers, true) || namedAfterTheRemission(c, r);
    }
    // A tumour free of disease under an anticancer treatment still taken (the years of adjuvant
    // hormone therapy after the operation) is disease in treatment, when no tumour of another
    // organ is there to own the treatment.
    if (anticancerTreatmentOngoing && !ofIt.empty() &&
        std::ranges::none_of(in, [&](const auto& c) { return isActiveEntry(c) && !ofThisRemission(c) && c.Nome != kAttiva; }))
      underWay = true;
    if (underWay) continue;
    for (size_t i : ofIt) drop[i] = true;
    // A history entry of no organ then names the one tumour it is the history of: the code is the
    // history's, the name the reports' own. A code's wording that only lists a group («altri
    // tumori linfatici e degli organi ematopoietici») names no disease: the tumour's own label, as
    // the reports write it («Linfoma diffuso a grandi cellule B»), stays the entry's name.
    if (ofIt.size() == 1 && !namesOncologicSite(text::ToLower(r.Label)))
      if (ICD9VariantChoice v = ResolveICD9VariantWithGravity(kRemissione, text::ToLower(in[ofIt.front()].Label)); v.ok) {
        const ProfiloCondizione& tumour = in[ofIt.front()];
        r.Label = groupWording(v.label) && !isGenericOncologicLabel(tumour.Label) ? tumour.Label : v.label;
        r.CodiceICD9 = v.code;
      }
  }
  return drop;
}

// Step 5: one entry per tumour. A tumour in remission keeps its history entry and loses the
// active entries of its site; then history entries go when an active, non-generic oncologic
// condition of their site, or of no named site, remains: a past tumour of another organ stays.
Conds dropHistory(Conds in, bool anticancerTreatmentOngoing) {
  std::vector<bool> remitted = activeEntriesInRemission(in, anticancerTreatmentOngoing);
  if (std::ranges::any_of(remitted, [](bool b) { return b; })) {
    Conds kept;
    for (size_t i = 0; i < in.size(); ++i)
      if (!remitted[i]) kept.push_back(std::move(in[i]));
    in = std::move(kept);
  }
  const auto& prefixes = R().anamnesiRedundantPrefixes;
  // The tumours under way the history is weighed against: the primaries, and the metastases only
  // when no primary is named. Metastases beside a primary of one organ are that primary's; they
  // do not make the remitted tumour of another organ part of it.
  std::vector<std::string> current;
  std::vector<const ProfiloCondizione*> currentEntries;
  for (bool withMetastases : {false, true}) {
    for (const auto& c : in)
      if (isOncologicCondName(c.Nome) && !beginsWithAny(c.Label, prefixes) && !isGenericOncologicLabel(c.Label) &&
          (withMetastases || c.Nome != kMetastatica)) {
        current.push_back(text::ToLower(c.Label));
        currentEntries.push_back(&c);
      }
    if (!current.empty()) break;
  }
  if (current.empty()) return in;
  // A history entry that names no organ («Paziente in remissione completa» in a follow-up section)
  // is the history of the one tumour its own report names: the organs of the report's other
  // findings («fegato e milza nei limiti») are no tumour's.
  auto onlyTumourOfItsReport = [&](const ProfiloCondizione& h) {
    return !namesOncologicSite(text::ToLower(h.Label)) &&
           std::ranges::count_if(currentEntries, [&](const ProfiloCondizione* a) { return readInOneReport(*a, h); }) == 1;
  };
  std::vector<bool> drop(in.size(), false);
  for (size_t i = 0; i < in.size(); ++i) {
    const auto& c = in[i];
    if (!isOncologicCondName(c.Nome) || !beginsWithAny(c.Label, prefixes)) continue;
    const std::string h = oncologicSiteText(c);
    drop[i] = onlyTumourOfItsReport(c) ||
              std::ranges::any_of(current, [&](const std::string& a) { return !otherOncologicSites(a, h); });
  }
  Conds out;
  for (size_t i = 0; i < in.size(); ++i)
    if (!drop[i]) out.push_back(std::move(in[i]));
  return out;
}

// Step 6: a tumour in remote remission weighs at most the cap.
void capRemoteRemission(Conds& conds, Time now) {
  if (R().remissionThresholdYears <= 0) return;
  Time cutoff = yearsBefore(now, R().remissionThresholdYears);
  int cap = R().remissionGravityCap > 0 ? R().remissionGravityCap : kDefaultGravityCap;
  for (auto& c : conds)
    if (isOncologicCondName(c.Nome) && isEsitiLabel(c.Label) && !IsZero(c.Data) && c.Data <= cutoff)
      c.Gravity = std::min(c.Gravity, cap);
}

// Step 7: a metastasis whose site the label of an active primary already names.
Conds dropMetastasisOfPrimarySite(Conds in) {
  std::vector<std::string> lower;
  for (const auto& c : in) lower.push_back(text::ToLower(c.Label));
  std::vector<bool> drop(in.size(), false);
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i].Nome != kMetastatica) continue;
    std::string sede = text::ToLower(extractMetastasiSede(in[i].Label));
    std::string_view stem = text::CutBytes(sede, kSedeStemBytes);
    if (stem.empty()) continue;
    for (size_t j = 0; j < in.size() && !drop[i]; ++j)
      drop[i] = j != i && in[j].Nome == kAttiva && text::Contains(lower[j], stem);
    if (drop[i]) log::Printf("[B9 metastasi self-ref] drop cond %q sede coincide con primaria", in[i].Label);
  }
  Conds out;
  for (size_t i = 0; i < in.size(); ++i)
    if (!drop[i]) out.push_back(std::move(in[i]));
  return out;
}

// Step 4 on a list of its own.
Conds dedupSameSite(Conds conds) {
  if (conds.size() < 2) return conds;
  const size_t n = conds.size();
  std::vector<bool> survives(n, true);
  std::vector<std::string> lower(n);
  for (size_t i = 0; i < n; ++i) lower[i] = text::ToLower(conds[i].Label);
  auto trimmedLen = [&](size_t i) { return text::TrimSpace(conds[i].Label).size(); };

  for (size_t i = 0; i < n;) {
    if (!survives[i] || !isOncologicCondName(conds[i].Nome)) {
      ++i;
      continue;
    }
    size_t anchor = i;
    for (size_t j = i + 1; j < n; ++j) {
      if (!survives[j] || !isOncologicCondName(conds[j].Nome) || conds[j].Nome == conds[anchor].Nome) continue;
      if (!isSameOncologicSite(lower[anchor], lower[j])) continue;
      if (trimmedLen(j) > trimmedLen(anchor)) {
        survives[anchor] = false;
        anchor = j;
      } else {
        survives[j] = false;
      }
    }
    i = anchor + 1;
  }
  Conds out;
  for (size_t i = 0; i < n; ++i)
    if (survives[i]) out.push_back(std::move(conds[i]));
  return out;
}

}  // namespace

const OncologyAggregationRules& oncologyAggregationRules() { return R(); }

startup::LoadResult loadOncologyAggregation(const jsondoc::Source& docs) {
  R() = OncologyAggregationRules{};
  L() = LowerRules{};
  auto doc = jsondoc::LoadObject(docs, "oncology_aggregation.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  OncologyAggregationRules r;
  for (auto [key, dest] : {std::pair{"generic_labels", &r.genericLabels}, std::pair{"generic_codes", &r.genericCodes},
                           std::pair{"specific_label_markers", &r.specificLabelMarkers},
                           std::pair{"metastasi_condition_names", &r.metastasiConditionNames},
                           std::pair{"metastasi_label_prefixes", &r.metastasiLabelPrefixes},
                           std::pair{"anamnesi_redundant_prefixes", &r.anamnesiRedundantPrefixes}}) {
    auto list = jsondoc::ReadStringList(*doc, key);
    if (!list) return startup::DocumentFailed(list.error());
    *dest = std::move(*list);
  }
  for (auto [key, dest] : {std::pair{"remission_threshold_years", &r.remissionThresholdYears},
                           std::pair{"remission_gravity_cap", &r.remissionGravityCap}}) {
    auto v = readInt(*doc, key);
    if (!v) return startup::DocumentFailed(v.error());
    *dest = *v;
  }
  R() = std::move(r);
  L() = {lowered(R().genericLabels), lowered(R().specificLabelMarkers)};
  return startup::TableSizes{{"generic_labels", R().genericLabels.size()},
                             {"generic_codes", R().genericCodes.size()},
                             {"specific_label_markers", R().specificLabelMarkers.size()},
                             {"metastasi_condition_names", R().metastasiConditionNames.size()},
                             {"metastasi_label_prefixes", R().metastasiLabelPrefixes.size()},
                             {"anamnesi_redundant_prefixes", R().anamnesiRedundantPrefixes.size()},
                             {"remission_threshold_years", static_cast<size_t>(std::max(0, R().remissionThresholdYears))},
                             {"remission_gravity_cap", static_cast<size_t>(std::max(0, R().remissionGravityCap))}};
}

bool isGenericOncologicLabel(std::string_view label) {
  std::string key = lowerTrimmed(label);
  return std::ranges::find(L().genericLabels, key) != L().genericLabels.end();
}

bool isSpecificOncologicLabel(std::string_view label) {
  std::string lower = text::ToLower(label);
  return std::ranges::any_of(L().specificMarkers, [&](const auto& m) { return text::Contains(lower, m); });
}

bool isEsitiLabel(std::string_view label) { return text::ToLower(label).starts_with("esiti di "); }

std::string extractMetastasiSede(std::string_view label) {
  for (const auto& p : R().metastasiLabelPrefixes)
    if (label.starts_with(p)) return std::string(text::TrimSpace(label.substr(p.size())));
  return "";
}

std::vector<ProfiloCondizione> dedupCrossNomeSameOncologicSite(const std::vector<ProfiloCondizione>& conds) {
  return dedupSameSite(conds);
}

std::vector<ProfiloCondizione> AggregateOncologicProfile(const std::vector<ProfiloCondizione>& conds, Time now,
                                                         bool anticancerTreatmentOngoing) {
  if (conds.empty()) return conds;
  Conds out = mergeSameLabel(conds);
  out = dropGeneric(std::move(out));
  // Active or past is settled before the same-site comparison, which keeps the longer label and
  // would otherwise let a history entry stand for a tumour under way.
  out = dropHistory(std::move(out), anticancerTreatmentOngoing);
  out = dedupSameSite(std::move(out));
  capRemoteRemission(out, now);
  return dropMetastasisOfPrimarySite(std::move(out));
}

std::vector<ProfiloCondizione> FilterNeoplasiaNASWithoutSignal(const ClinicalProfile& profile) {
  const Conds& conds = profile.Condizioni;
  if (conds.empty() || (profile.Terapie.empty() && profile.ValoriLab.empty())) return conds;

  bool remission = false, metastatic = false, specific = false;
  std::optional<size_t> candidate;
  for (size_t i = 0; i < conds.size(); ++i) {
    const auto& c = conds[i];
    if (!isOncologicCondName(c.Nome)) continue;
    remission = remission || c.Nome == kRemissione;
    metastatic = metastatic || c.Nome == kMetastatica;
    if (isSpecificOncologicLabel(c.Label))
      specific = true;
    else if (isGenericOncologicLabel(c.Label) && c.Nome == kAttiva && !candidate)
      candidate = i;
  }
  if (!candidate || specific || metastatic || remission) return conds;

  static constexpr std::array<std::string_view, 16> kTherapyStems = {
      "chemioterap", "radioterap",   "oncolog",     "paraneoplas", "immunoterap",   "terapia ormon",
      "tamoxifene",  "letrozolo",    "cisplatino",  "carboplatino", "taxol",        "bevacizumab",
      "trastuzumab", "rituximab",    "pembrolizumab", "nivolumab"};
  for (const auto& t : profile.Terapie) {
    std::string nome = text::ToLower(t.Nome);
    if (std::ranges::any_of(kTherapyStems, [&](auto s) { return text::Contains(nome, s); })) return conds;
  }
  static constexpr std::array<std::string_view, 8> kStagingScores = {"ECOG", "KPS", "FIGO", "RAI",
                                                                     "BINET", "ISS", "RISS", "ANN_ARBOR"};
  for (const auto& [key, _] : profile.ScoreClinici)
    if (std::ranges::find(kStagingScores, text::ToUpper(key)) != kStagingScores.end()) return conds;

  log::Line("[FilterNAS] drop 'Neoplasia maligna (sede non specificata)': nessun segnale oncologico "
            "(therapy/staging/specifico/metastatica/remissione)");
  Conds out;
  for (size_t i = 0; i < conds.size(); ++i)
    if (i != *candidate) out.push_back(conds[i]);
  return out;
}

}  // namespace breluna::engine
