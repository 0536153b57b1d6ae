#include "engine/sections/certificato_diagnosi.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/diagnosis_qualifiers.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/molecular_markers.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/inps/certificate_text_filters.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/profile/label_enrichment.h"
#include "engine/profile/profile_finishing.h"
#include "engine/refine/oncology_staging.h"
#include "engine/scores/cardiac_phenotype.h"
#include "engine/scores/severity_qualifiers.h"
#include "engine/knowledge/encoding_repair.h"
#include "engine/profile/certificate_label.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/context_qualifiers.h"
#include "engine/sections/immunofenotipo.h"
#include "engine/profile/semantic_dedup.h"
#include "engine/tagging/lab_values.h"

namespace breluna::engine {
namespace {

// A condition whose stage the profile scored: its qualifier is that stage, prefixed; none when
// the stage is already the condition's label.
struct ScoreStage {
  std::string_view cond, score, prefix;
  bool inLabel = false;
};
constexpr std::array<ScoreStage, 10> kScoreStages = {{
    {"irc", "KDIGO", ""},
    {"bpco", "GOLD", ""},
    {"demenza", "CDR", "CDR "},
    {"cirrosi_epatica", "MELD", "MELD "},
    {"sclerosi_multipla", "EDSS", "EDSS "},
    {"scompenso_cardiaco", "NYHA", "NYHA "},
    // The low-vision law's category the measures give names the condition (scores/categoria_visiva.h).
    {"ipovisione", "L138", "", true},
    {"cecita", "L138", "", true},
    // So does the better ear's grade of a hearing loss measured on both sides (scores/grado_uditivo.h).
    {"ipoacusia", "Udito", "", true},
    {"sordita", "Udito", "", true},
}};

// Conditions graded in reports as "con severa riduzione …", "con moderata ostruzione …".
constexpr std::array<std::string_view, 7> kSeverityPhraseConds = {
    "irc",
    "bpco",
    "fibrosi_polmonare",
    "scompenso_cardiaco",
    "cardiopatia_ischemica",
    "cardiopatia_ipertensiva",
    "insufficienza_respiratoria_cronica",
};
constexpr size_t kSeverityPhraseMaxWords = 5;

const RE2& severityPhrase() {
  static const RE2 re(R"re((?i)\bcon\s+(moderata|severa|grave|lieve)\s+(\w+(?:\s+\w+){0,3}))re", RE2::Quiet);
  return re;
}

// A sentence quoted from a report must not carry a number to call or a file number.
const RE2& contactNumber() {
  static const RE2 re(
      R"re((?i)(?:tel\.?|fax\.?|telefono|contattando|chiamare)\s*(?:il|lo)?\s*:?\s*\d|0\d{1,3}\s+\d{3,4}\s+\d{3,4})re",
      RE2::Quiet);
  return re;
}
const RE2& fileNumber() {
  static const RE2 re(R"re((?i)(?:numero\s+ricovero|prot(?:ocollo)?\.?\s*n|pratica\s*n|id\s+ricovero)\s*:?\s*\d)re",
                      RE2::Quiet);
  return re;
}

std::string scoreStage(std::string_view condName, const ClinicalProfile& profile, bool* found) {
  *found = false;
  for (const auto& s : kScoreStages) {
    if (s.cond != condName) continue;
    auto it = profile.ScoreClinici.find(std::string(s.score));
    if (it == profile.ScoreClinici.end()) return "";
    *found = true;
    return s.inLabel ? "" : std::string(s.prefix) + it->second.Stadio;
  }
  return "";
}

// "con <severity> <up to four words>", at most five words; "" without a match.
// The «con grave …» phrase of the sentences that name the condition (the whole context when
// none does): the severity of another finding of the report («cardiomiopatia con grave
// disfunzione sistolica») is not the kidney disease's.
std::string severityPhraseIn(std::string_view context, const std::vector<std::string>& keywords) {
  std::string degree, words;
  bool found = false;
  for (std::string_view piece : KeywordScope(context, keywords)) {
    const std::string lower = text::ToLower(piece);
    if (RE2::PartialMatch(lower, severityPhrase(), &degree, &words)) {
      found = true;
      break;
    }
  }
  if (!found) return "";
  std::string phrase = "con " + degree + " " + words;
  auto fields = text::Fields(phrase);
  if (fields.size() <= kSeverityPhraseMaxWords) return phrase;
  return text::Join(std::vector<std::string>(fields.begin(), fields.begin() + kSeverityPhraseMaxWords), " ");
}

const std::vector<std::string>& catalogueKeywords(std::string_view condName) {
  static const std::vector<std::string> none;
  for (const auto& r : conditionRules)
    if (r.Nome == condName) return r.Keywords;
  return none;
}

std::string ruleQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile) {
  std::set<std::string> present;
  std::map<std::string, std::string> others;
  for (const auto& c : profile.Condizioni) {
    if (c.Nome == condName) continue;
    present.insert(c.Nome);
    others[c.Nome] = c.Label + " " + c.Contesto;
  }
  return GetDiagnosisQualifierFull(condName, context, present, others);
}

// The markers found in the context whose definition lists the condition, as "prefix value".
std::string markerQualifier(std::string_view condName, std::string_view context) {
  std::vector<std::string> kept;
  for (const auto& m : ExtractMolecularMarkers(context)) {
    const bool applies = std::any_of(molecularMarkers().begin(), molecularMarkers().end(), [&](const molecularMarkerDef& d) {
      return d.Nome == m.Nome && (std::ranges::find(d.AppliesTo, condName) != d.AppliesTo.end() ||
                                  std::ranges::find(d.AppliesTo, tumourRowsOf(condName)) != d.AppliesTo.end());
    });
    if (applies) kept.push_back(m.LabelPrefix + " " + m.Value);
  }
  return text::Join(kept, ", ");
}

std::vector<OncologyStagingResult> stagingFound(std::string_view condName, std::string_view context,
                                               const ClinicalProfile& profile) {
  const auto& conds = profile.Condizioni;
  auto it = std::find_if(conds.begin(), conds.end(), [&](const ProfiloCondizione& c) { return c.Nome == condName; });
  const int pos = it == conds.end() ? -1 : static_cast<int>(it - conds.begin());
  auto index = [&] { return buildKeywordIndex(conds); };
  std::vector<OncologyStagingResult> found = ExtractOncologyStagingScopedLazy(context, condName, index, pos);
  // «stadio IV per metastasi polmonari (M1)», «cT3 N3 M1c, stadio IVB, con metastasi pleuriche»:
  // a figure written beside the metastases' words is the primary tumour's, the one that grades it;
  // each figure is taken once, the tumour's own first.
  if (pos < 0 || condName == "neoplasia_metastatica" ||
      !(condName.starts_with("neoplasia_") || tumourRowsOf(condName) == "neoplasia_attiva"))
    return found;
  for (size_t i = 0; i < conds.size(); ++i) {
    if (conds[i].Nome != "neoplasia_metastatica") continue;
    for (auto& r : ExtractOncologyStagingScopedLazy(context, condName, index, static_cast<int>(i)))
      if (std::ranges::none_of(found, [&](const OncologyStagingResult& f) { return f.Nome == r.Nome; }))
        found.push_back(std::move(r));
  }
  std::ranges::stable_sort(found, {}, &OncologyStagingResult::Nome);
  return found;
}

// The metastases the profile holds (the spread the reports found, never a negated one).
bool spreadFound(const ClinicalProfile& profile) {
  return std::any_of(profile.Condizioni.begin(), profile.Condizioni.end(), [](const ProfiloCondizione& c) {
    return c.Nome == "neoplasia_metastatica" && !c.Suggerito;
  });
}

std::string stagingQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile) {
  std::vector<OncologyStagingResult> found = stagingFound(condName, context, profile);
  // Metastases the profile holds make a stage without them («stadio IIIB», «M0») the first
  // surgery's staging: beside the spread it would tell the physician the disease is local.
  if (condName.starts_with("neoplasia_") && spreadFound(profile)) found = WithoutStagingBeforeSpread(std::move(found));
  return FormatOncologyStagingSuffix(found);
}

// The chronic-kidney stage as KDIGO writes it ("G3b") and as a label may carry it ("stadio III").
const RE2& kdigoStage() {
  static const RE2 re(R"re(\bG[1-5][ab]?\b)re", RE2::Quiet);
  return re;
}
const RE2& labelStage() {
  static const RE2 re(R"re(\bstadio\s+(I{1,3}|IV|V)\b)re", RE2::Quiet);
  return re;
}

}  // namespace

startup::LoadResult initCertificatoDiagnosi() {
  for (const RE2* re : {&severityPhrase(), &kdigoStage(), &labelStage(), &contactNumber(), &fileNumber()})
    if (!re->ok()) return startup::StopStart(Errorf("certificato_diagnosi: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{};
}

bool hasContactOrFileNumber(std::string_view sentence) {
  return RE2::PartialMatch(sentence, contactNumber()) || RE2::PartialMatch(sentence, fileNumber());
}

namespace {

std::string qualifierOf(std::string_view condName, std::string_view context, const ClinicalProfile& profile,
                        std::string_view ownContext, std::string_view severityContext);

// The ejection fraction of the condition: the profile's resolved one when sure, else the «FE n%»
// its stage writes; 0 when neither says.
int ejectionFractionOf(const ProfiloCondizione& c, const ClinicalProfile& profile) {
  if (profile.ResolvedFE && profile.ResolvedFE->Confidence == "alta" && profile.ResolvedFE->Value > 0)
    return profile.ResolvedFE->Value;
  static const RE2 kFE(R"re((?i)\bfe\s*[:=]?\s*(\d{1,3})\s*%)re");
  int value = 0;
  return RE2::PartialMatch(c.Modifiers.Stadio, kFE, &value) ? value : 0;
}

// A heart condition whose report calls it compensated and whose ejection fraction is preserved.
bool compensatedWithPreservedFE(std::string_view condName, const ClinicalProfile& profile) {
  if (!text::Contains(condName, "cardiopatia") && !text::Contains(condName, "scompenso")) return false;
  auto it = std::find_if(profile.Condizioni.begin(), profile.Condizioni.end(),
                         [&](const ProfiloCondizione& c) { return c.Nome == condName; });
  if (it == profile.Condizioni.end()) return false;
  const bool compensated = std::any_of(it->Modifiers.Qualificatori.begin(), it->Modifiers.Qualificatori.end(),
                                       [](const std::string& q) { return text::ToLower(text::TrimSpace(q)).starts_with("compensat"); });
  return compensated && ejectionFractionOf(*it, profile) >= lvefThresholds().HfpefMin;
}

// The sentences of a metastasis's context and phrases that carry one of the words it was read
// from: a metastasis written on a line of its own shares its report with the primary tumour,
// whose surgery is not its own. Any other condition, and a metastasis whose words are unknown or
// in none of its sentences, keeps the whole context.
std::string ownSentences(const ProfiloCondizione& c) {
  if (c.Nome != "neoplasia_metastatica" && !text::ToLower(c.Label).starts_with("metastas")) return c.Contesto;
  std::vector<std::string> words;
  for (const auto& d : c.Derivazioni)
    if (std::string k = text::ToLower(text::TrimSpace(d.Keyword)); !k.empty() && std::ranges::find(words, k) == words.end())
      words.push_back(std::move(k));
  if (words.empty()) return c.Contesto;
  std::vector<std::string> sentences;
  auto take = [&](std::string_view block) {
    const std::string lower = text::ToLower(block);
    size_t start = 0;
    for (size_t i = 0; i <= lower.size(); ++i) {
      const bool end = i == lower.size() || lower[i] == '\n' || lower[i] == ';' ||
                       (lower[i] == '.' && (i + 1 == lower.size() || lower[i + 1] == ' ' || lower[i + 1] == '\n'));
      if (!end) continue;
      std::string s(text::TrimSpace(std::string_view(lower).substr(start, i - start)));
      start = i + 1;
      if (s.empty() || std::ranges::find(sentences, s) != sentences.end()) continue;
      if (std::ranges::any_of(words, [&](const std::string& w) { return text::Contains(s, w); }))
        sentences.push_back(std::move(s));
    }
  };
  take(c.Contesto);
  for (const auto& d : c.Derivazioni) take(d.FraseVerbatim);
  if (sentences.empty()) return c.Contesto;
  return text::Join(sentences, ". ");
}

// The phrases of the condition's newest reliably dated report, when its mentions span reports of
// different days: an older report's «severa» speaks of the patient then (an echocardiogram of
// 2021 reprinted beside today's), not now. The whole context otherwise.
std::string newestReportContext(const ProfiloCondizione& c, const ClinicalProfile& profile) {
  std::map<std::string, Time> dated;
  for (const auto& r : profile.Referti)
    if (!r.DataInaffidabile && !IsZero(r.Data)) dated[r.NomeFile] = r.Data;
  std::string newestFile;
  Time newest{};
  std::set<std::string> files;
  for (const auto& d : c.Derivazioni) {
    files.insert(d.File);
    auto it = dated.find(d.File);
    if (it == dated.end()) return c.Contesto;  // a report of unknown day may be the newest
    if (it->second > newest) newest = it->second, newestFile = d.File;
  }
  if (files.size() < 2) return c.Contesto;
  for (const auto& f : files)
    if (f != newestFile && dated[f] == newest) return c.Contesto;
  std::vector<std::string> phrases;
  for (const auto& d : c.Derivazioni)
    if (d.File == newestFile && !d.FraseVerbatim.empty()) phrases.push_back(d.FraseVerbatim);
  return phrases.empty() ? c.Contesto : text::Join(phrases, " | ");
}

// The tagger gave the condition a grade for each side («severa a sinistra, moderata a destra»).
bool gradedPerSide(const ProfiloCondizione& c) {
  const std::string stage = text::ToLower(c.Modifiers.Stadio);
  return text::Contains(stage, " a destra") && text::Contains(stage, " a sinistra");
}

// A qualifier that is one word of severity and nothing else.
bool onlySeverityWord(std::string_view qualifier) {
  static const RE2 re(R"re((?i)\s*(lieve|moderat[ao]|sever[ao]|grave|marcat[ao]|importante|avanzat[ao]|profond[ao])\s*)re");
  return RE2::FullMatch(qualifier, re);
}

}  // namespace

std::string OwnSiteContext(const ProfiloCondizione& c, std::string_view context, std::vector<std::string>& ownKeywords) {
  const std::vector<std::string>& all = catalogueKeywords(c.Nome);
  ownKeywords = all;
  const std::string label = text::ToLower(c.Label);
  std::vector<std::string> own, others;
  for (const auto& k : all)
    if (std::string w = text::ToLower(text::TrimSpace(k)); !w.empty() && text::Contains(label, w)) own.push_back(std::move(w));
  if (own.empty()) return std::string(context);
  // Another site: a keyword the label does not hold and that neither holds nor is held by one
  // it does («artrosi» is in «coxartrosi», and says no other site).
  for (const auto& k : all) {
    const std::string w = text::ToLower(text::TrimSpace(k));
    if (w.empty() || text::Contains(label, w)) continue;
    if (std::ranges::any_of(own, [&](const std::string& o) { return text::Contains(o, w) || text::Contains(w, o); })) continue;
    others.push_back(w);
  }
  ownKeywords = own;
  if (others.empty()) return std::string(context);
  std::vector<std::string> clauses;
  for (std::string_view piece : KeywordScope(context, own)) {
    const std::string lower = text::ToLower(piece);
    // From each mention of the label's site to the next mention of another site.
    for (const auto& o : own)
      for (size_t at = lower.find(o); at != std::string::npos; at = lower.find(o, at + 1)) {
        size_t end = lower.size();
        for (const auto& w : others)
          if (size_t next = lower.find(w, at + o.size()); next != std::string::npos) end = std::min(end, next);
        std::string clause(text::TrimSpace(std::string_view(lower).substr(at, end - at)));
        if (!clause.empty() && std::ranges::find(clauses, clause) == clauses.end()) clauses.push_back(std::move(clause));
      }
  }
  if (clauses.empty()) return std::string(context);
  return text::Join(clauses, ". ");
}

std::string diagnosiQualifier(const ProfiloCondizione& c, const ClinicalProfile& profile) {
  // A multi-site entry graded by the sentences of its own site: a severity written for another
  // joint of the same report is not this one's.
  std::vector<std::string> ownKeywords;
  const std::string ownSite = OwnSiteContext(c, newestReportContext(c, profile), ownKeywords);
  if (ownKeywords != catalogueKeywords(c.Nome)) {
    std::string q = qualifierOf(c.Nome, c.Contesto, profile, ownSentences(c), ownSite);
    if (gradedPerSide(c) && onlySeverityWord(q)) return "";
    return q;
  }
  std::string q = qualifierOf(c.Nome, c.Contesto, profile, ownSentences(c), newestReportContext(c, profile));
  // One severity word beside a grade for each side would grade both sides alike.
  if (gradedPerSide(c) && onlySeverityWord(q)) return "";
  return q;
}

std::string diagnosiQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile) {
  return qualifierOf(condName, context, profile, context, context);
}

std::vector<std::pair<Time, const ProfiloCondizione*>> MetastasesAfterStaging(const ProfiloCondizione& tumour,
                                                                               const ClinicalProfile& profile) {
  std::vector<std::pair<Time, const ProfiloCondizione*>> out;
  if (!tumour.Nome.starts_with("neoplasia_") || tumour.Nome == "neoplasia_metastatica" || !spreadFound(profile)) return out;
  const auto staged = stagingFound(tumour.Nome, tumour.Contesto, profile);
  if (WithoutStagingBeforeSpread(staged).size() == staged.size()) return out;
  const int stagedYear = IsZero(tumour.DataPrimaDiagnosi) ? 0 : ToLocal(tumour.DataPrimaDiagnosi).year;
  for (const auto& m : profile.Condizioni) {
    if (m.Nome != "neoplasia_metastatica" || m.Suggerito) continue;
    // The first report that shows them: a date their sentences give may be the primary's history.
    Time first{};
    for (const auto& d : m.Derivazioni)
      for (const auto& r : profile.Referti)
        if (r.NomeFile == d.File && !r.DataInaffidabile && !IsZero(r.Data) && (IsZero(first) || r.Data < first)) first = r.Data;
    // Their year only: the report's day is when a scan showed them, not when they began.
    if (IsZero(first) || ToLocal(first).year <= stagedYear) continue;
    if (auto year = MakeDate(ToLocal(first).year, 1, 1)) out.emplace_back(*year, &m);
  }
  return out;
}

namespace {

// The qualifier with the table's rules read on `ownContext`, the rest on the whole context.
std::string qualifierOf(std::string_view condName, std::string_view context, const ClinicalProfile& profile,
                        std::string_view ownContext, std::string_view severityContext) {
  // A scored stage says all there is to say; nothing is added to it.
  bool scored = false;
  std::string stage = scoreStage(condName, profile, &scored);
  if (scored) return stage;

  // A heart disease its report calls compensated, with a preserved ejection fraction, takes no
  // severity word: «grave» or «severa» in its sentence is another finding's.
  const bool compensated = compensatedWithPreservedFE(condName, profile);
  const auto& keywords = catalogueKeywords(condName);
  if (!compensated &&
      std::find(kSeverityPhraseConds.begin(), kSeverityPhraseConds.end(), condName) != kSeverityPhraseConds.end())
    if (std::string phrase = severityPhraseIn(severityContext, keywords); !phrase.empty()) return phrase;

  std::vector<std::string> parts = {
      ruleQualifier(condName, ownContext, profile),
      markerQualifier(condName, context),
      stagingQualifier(condName, context, profile),
      text::Join(ExtractContextQualifiersBounded(condName, context, keywords), ", "),
  };
  // The severity word only when the other parts do not already carry it.
  if (std::string severity = compensated ? "" : ExtractSeverityVerbatimBounded(condName, severityContext, keywords);
      !severity.empty())
    if (!text::Contains(text::ToLower(text::Join(parts, " ")), text::ToLower(severity))) parts.push_back(std::move(severity));

  std::vector<std::string> kept;
  for (const auto& p : parts)
    if (std::string_view t = text::TrimSpace(p); !t.empty()) kept.emplace_back(t);
  return text::Join(kept, " — ");
}

}  // namespace

namespace {

constexpr size_t kMaxText = 1000;
// Past these the text is long enough, or the list crowded enough, to merit collapsing the
// multi-district groups.
constexpr size_t kCompactChars = 750;
constexpr size_t kCompactConditions = 39;
// Set-aside conditions come back only while this much room is left, and stop below the floor.
constexpr long kRefillMinBudget = 200;
constexpr long kRefillFloor = 50;
constexpr double kMaxWordOverlap = 0.7;

struct MultiDistrictGroup {
  std::array<std::string_view, 8> patterns;  // empty entries unused
  size_t atLeast;
  std::string_view replacement;
};
constexpr std::array<MultiDistrictGroup, 3> kMultiDistrictGroups = {{
    {{"artrosi localizzata", "artrosi diffusa", "artrosi generalizzata", "coxartrosi", "gonartrosi", "spondiloartrosi",
      "poliartrosi", "artrosi regione"},
     3,
     "Poliartrosi multidistrettuale generalizzata"},
    {{"radicolopatia", "cervicalgia", "spondilosi cervicale", "ernia del disco", "ernia discale",
      "disturbi rachide cervicale"},
     2,
     "Spondiloartropatia multiregionale con radicolopatia"},
    {{"esiti di frattura", "crollo vertebrale", "crolli vertebrali", "frattura patologica", "osteoporosi severa"},
     2,
     "Osteoporosi complicata con crolli e fratture da fragilita'"},
}};

bool notListable(const ProfiloCondizione& c) {
  return conditionCheckboxOnly.contains(c.Nome) || c.Nome == "familiarita_oncologica";
}

// A haemoglobin below 8 makes anaemia count on its own, whatever its companions.
bool lowHaemoglobin(const ClinicalProfile& profile) {
  return std::any_of(profile.ValoriLab.begin(), profile.ValoriLab.end(), [](const ProfiloValore& v) {
    if (text::ToLower(v.Nome) != "emoglobina") return false;
    const double hb = parseLabFloat(v.Valore);
    return hb > 0 && hb < 8;
  });
}

}  // namespace

std::string WithoutSecondStageGroup(std::string_view qualifier, std::string_view lowerLabel) {
  std::vector<std::string> parts;
  for (const auto& part : text::Split(qualifier, " — ")) {
    std::vector<std::string> items;
    for (const auto& raw : text::Split(part, ", ")) {
      const std::string item(text::TrimSpace(raw));
      const std::string low = text::ToLower(item);
      if (item.empty() || low.starts_with("stadio ") || low.starts_with("stage ") || low.starts_with("figo ") ||
          text::Contains(lowerLabel, low))
        continue;
      items.push_back(item);
    }
    if (!items.empty()) parts.push_back(text::Join(items, ", "));
  }
  return text::Join(parts, " — ");
}

void histotypeIntoLabel(std::string& label, std::string& qualifier) {
  // A blood tumour the catalogue names by its family («Linfoma non Hodgkin») beside the kind the
  // reports write («linfoma follicolare») is named by that kind, which the family holds: one noun,
  // never the family's label with the reports' name glued after it.
  if (const std::string low = text::ToLower(label); !qualifier.empty())
    for (std::string_view noun : {"linfoma ", "leucemia ", "mieloma "}) {
      if (!low.starts_with(noun)) continue;
      std::vector<std::string> parts;
      std::string found;
      for (const auto& part : text::Split(qualifier, " — ")) {
        std::vector<std::string> rest;
        for (const auto& raw : text::Split(part, ", ")) {
          const std::string t(text::TrimSpace(raw));
          if (found.empty() && text::ToLower(t).starts_with(noun) && !text::Contains(low, text::ToLower(t))) found = t;
          else if (!t.empty()) rest.push_back(t);
        }
        if (!rest.empty()) parts.push_back(text::Join(rest, ", "));
      }
      if (found.empty()) break;
      found[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(found[0])));
      label = found;
      qualifier = text::Join(parts, " — ");
      return;
    }
  // What may precede the generic tumour («Esiti di», «Anamnesi personale di») stays before it.
  static const RE2 malignant(
      R"(^((?i:(?:esiti|anamnesi personale|storia) di\s+)?)(?i:(tumore maligno)|(neoplasia maligna))\s+(\S.*)$)");
  static const RE2 histotype(
      R"(^(?i:(?:adeno)?carcinoma(?:\s+(?:a\s+cellule\s+\S+|duttale(?:\s+infiltrante)?|lobulare(?:\s+infiltrante)?|tubulare|mucinoso|papillare|follicolare|midollare|sieroso|squamoso|uroteliale|embrionale|neuroendocrino))?|carcinoma\s+a\s+piccole\s+cellule|melanoma|sarcoma)$)");
  // A label that already opens with the histotype's noun («Carcinoma mammario destro» beside
  // «carcinoma duttale») takes the histotype in its place, so the noun is written once.
  static const RE2 carcinoma(R"(^(?i:carcinoma)\s+(\S.*)$)");
  std::string before, tumore, neoplasia, site;
  const bool generic = RE2::FullMatch(label, malignant, &before, &tumore, &neoplasia, &site);
  std::string afterNoun;
  // A metastasis line is of the histotype its reports give («Metastasi epatiche da
  // adenocarcinoma»), never followed by it as a loose word.
  const bool metastasis = text::ToLower(label).starts_with("metastas");
  if (qualifier.empty() || (!generic && !metastasis && !RE2::FullMatch(label, carcinoma, &afterNoun))) return;
  std::vector<std::string> parts;
  std::string found;
  bool twoKinds = false;
  for (const auto& part : text::Split(qualifier, " — ")) {
    std::vector<std::string> rest;
    for (const auto& raw : text::Split(part, ", ")) {
      const std::string t(text::TrimSpace(raw));
      if (RE2::FullMatch(t, histotype) && (generic || metastasis || text::ToLower(t).starts_with("carcinoma "))) {
        const std::string lt = text::ToLower(t), lf = text::ToLower(found);
        if (found.empty() || text::Contains(lt, lf)) found = t;
        else if (!text::Contains(lf, lt)) twoKinds = true;
        continue;
      }
      if (!t.empty()) rest.push_back(t);
    }
    if (!rest.empty()) parts.push_back(text::Join(rest, ", "));
  }
  if (found.empty() || twoKinds) return;
  found = text::ToLower(found);
  if (metastasis) {
    label += " da " + found;
    qualifier = text::Join(parts, " — ");
    return;
  }
  if (generic) {
    // Every histotype is a masculine noun: what agreed with «neoplasia» agrees with it now.
    if (!neoplasia.empty())
      for (auto [f, m] : {std::pair{" operata", " operato"}, std::pair{" trattata", " trattato"},
                          std::pair{" resecata", " resecato"}, std::pair{" asportata", " asportato"}})
        site = text::ReplaceAll(site, f, m);
    if (before.empty()) found[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(found[0])));
    label = before + found + " " + site;
  } else {
    found[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(found[0])));
    label = found + " " + afterNoun;
  }
  qualifier = text::Join(parts, " — ");
}

namespace {

// The diagnosis line of a condition the first pass prints: its label with the qualifier, unless
// the label already states a stage and the qualifier would state a second one.
std::string lineWithQualifier(const ProfiloCondizione& c, const ClinicalProfile& profile) {
  std::string line = cleanAndEnrichLabel(c);
  std::string qualifier = diagnosiQualifier(c, profile);
  if (isOncologicCondName(c.Nome)) histotypeIntoLabel(line, qualifier);
  if (qualifier.empty()) return line;
  if (labelHasStadioMarker(text::ToLower(line)) && qualifContainsStadioMarker(text::ToLower(qualifier))) {
    // A tumour's label with its stage group keeps the other figures that grade it (TNM, grade,
    // receptors, a driver mutation): only a second stage group goes.
    if (!isOncologicCondName(c.Nome)) return line;
    const std::string rest = WithoutSecondStageGroup(qualifier, text::ToLower(line));
    if (text::TrimSpace(rest).empty()) return line;
    return line + " " + stripTokensAlreadyInLabel(rest, line);
  }
  if (c.Nome == "irc" && text::Contains(line, "stadio ") && RE2::PartialMatch(qualifier, kdigoStage())) {
    // The KDIGO stage replaces the older roman one rather than standing beside it.
    RE2::GlobalReplace(&line, labelStage(), "");
    return std::string(text::TrimSpace(line)) + " " + qualifier;
  }
  std::string rest = stripTokensAlreadyInLabel(qualifier, line);
  if (GradeWordOnItsNoun(line, rest)) return line;
  if (!text::TrimSpace(rest).empty()) line += " " + rest;
  return line;
}

bool overlapsALine(std::string_view lowerLabel, const std::vector<std::string>& lowerLines) {
  return std::any_of(lowerLines.begin(), lowerLines.end(),
                     [&](const std::string& l) { return diagWordOverlap(lowerLabel, l) > kMaxWordOverlap; });
}

// Within the limit of characters and bytes, then back to the last "; " so no item is left cut.
std::string cutAtItem(std::string_view text, size_t limit) {
  std::string_view cut = text::CutBytes(text::CutRunes(text, limit), limit);
  if (size_t at = cut.rfind("; "); at != std::string_view::npos && at > 0) cut = cut.substr(0, at);
  return std::string(cut);
}

}  // namespace

std::string capTo1000(std::string_view text) {
  std::string_view out = text::CutRunes(text, kMaxText);
  if (out.size() <= kMaxText) return std::string(out);
  out = text::CutBytes(out, kMaxText);
  if (size_t at = out.rfind("; "); at != std::string_view::npos && at > 0 && at + 50 > out.size())
    out = out.substr(0, at);
  return std::string(out);
}

std::string compactMultiDistrictualLabels(std::string_view text) {
  const std::vector<std::string> items = text::Split(text, "; ");
  std::vector<std::string> lower;
  lower.reserve(items.size());
  for (const auto& it : items) lower.push_back(text::ToLower(it));

  std::vector<bool> taken(items.size(), false);
  std::vector<std::string_view> replacements;
  for (const auto& group : kMultiDistrictGroups) {
    std::vector<size_t> matching;
    for (size_t i = 0; i < items.size(); ++i) {
      if (taken[i]) continue;
      if (std::any_of(group.patterns.begin(), group.patterns.end(),
                      [&](std::string_view p) { return !p.empty() && text::Contains(lower[i], p); }))
        matching.push_back(i);
    }
    if (matching.size() < group.atLeast) continue;
    for (size_t i : matching) taken[i] = true;
    replacements.push_back(group.replacement);
  }
  if (replacements.empty()) return std::string(text);

  std::vector<std::string> kept;
  for (size_t i = 0; i < items.size(); ++i)
    if (!taken[i]) kept.push_back(items[i]);
  for (auto r : replacements) kept.emplace_back(r);
  return text::Join(kept, "; ");
}

namespace {

// The lines group by group of their condition's body system, in the order the facts give the
// groups; a line whose condition has no group keeps its place after them.
std::vector<std::string> byBodySystem(const CertificateFacts& facts, const std::vector<ProfiloCondizione>& conds,
                                      const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::vector<bool> taken(lines.size(), false);
  for (const auto& g : facts.Gruppi)
    for (size_t i = 0; i < lines.size(); ++i)
      if (!taken[i] && facts.ApparatoDi(conds[i].Nome) == g.Apparato) {
        out.push_back(lines[i]);
        taken[i] = true;
      }
  for (size_t i = 0; i < lines.size(); ++i)
    if (!taken[i]) out.push_back(lines[i]);
  return out;
}

std::string fallbackDiagnosi(const ClinicalProfile& profile) {
  const CertificateFacts& facts = FactsOf(profile);
  const std::vector<ProfiloCondizione> candidates = sortByGravity(facts.Mantenute);
  const size_t n = candidates.size();
  std::set<std::string> present;
  for (const auto& c : candidates) present.insert(c.Nome);

  const inpsRelevanceConfig* relevance = inpsRelevance();
  // Below three conditions every one of them is worth printing.
  const bool filterRelevance = n >= 3 && relevance != nullptr;
  const bool lowHb = lowHaemoglobin(profile);

  std::vector<std::string> lines, lowerLines;
  std::vector<ProfiloCondizione> lineConds;
  std::set<std::string> usedLabels;
  std::vector<const ProfiloCondizione*> setAside;
  auto addLine = [&](std::string line, const ProfiloCondizione& c) {
    lowerLines.push_back(text::ToLower(line));
    lines.push_back(std::move(line));
    lineConds.push_back(c);
  };

  for (const auto& c : candidates) {
    if (notListable(c)) continue;
    bool relevant = !filterRelevance || IsCondizioneRilevante(c.Nome, present);
    if (!relevant && c.Nome == "anemia" && lowHb) relevant = true;
    if (!relevant) {
      if (!relevance->alwaysIrrelevantSet.contains(c.Nome)) setAside.push_back(&c);
      continue;
    }
    std::string label = text::ToLower(c.Label);
    if (usedLabels.contains(label)) continue;
    if (std::any_of(lowerLines.begin(), lowerLines.end(), [&](const std::string& l) {
          return diagWordOverlap(label, l) > kMaxWordOverlap || isSameOncologicSite(label, l) ||
                 isSameCognitiveDomain(label, l);
        }))
      continue;
    usedLabels.insert(std::move(label));
    addLine(lineWithQualifier(c, profile), c);
  }

  // Conditions that do not count on their own fill what room is left, without qualifiers.
  if (!setAside.empty()) {
    long budget = static_cast<long>(kMaxText);
    for (const auto& l : lines) budget -= static_cast<long>(l.size()) + 2;
    if (budget > kRefillMinBudget) {
      for (const ProfiloCondizione* c : setAside) {
        if (notListable(*c)) continue;
        std::string label = text::ToLower(c->Label);
        if (usedLabels.contains(label) || overlapsALine(label, lowerLines)) continue;
        std::string line = cleanAndEnrichLabel(*c);
        const long cost = static_cast<long>(line.size()) + 2;
        if (budget < cost) break;
        addLine(std::move(line), *c);
        usedLabels.insert(std::move(label));
        budget -= cost;
        if (budget < kRefillFloor) break;
      }
    }
  }

  if (lines.size() >= 2) lines = byBodySystem(facts, lineConds, lines);
  std::string out = text::Join(lines, "; ");
  if (text::RuneCount(out) > kCompactChars || n > kCompactConditions) out = compactMultiDistrictualLabels(out);

  if (auto site = detectSedePrimitivaFromVerbatim(profile); site && site->Confidence != "bassa") {
    if (!containsSede(text::ToLower(out), site->Nome)) {
      const std::string note = " [IHC review: marker " + text::Join(site->MarkerList, "/") +
                               " suggeriscono sede primitiva " + site->Nome + "]";
      if (text::RuneCount(out) + text::RuneCount(note) <= kMaxText) out += note;
    }
  }

  out = normalizePunctuation(cleanEncodingArtifacts(out));
  // Bytes count as well as characters: a text of accented letters under 1000 characters but over
  // 1000 bytes would otherwise lose the end of its last item in the final byte cut.
  if (out.size() > kMaxText) out = cutAtItem(out, kMaxText);
  out = ApplyClinicalTextFilter(ApplyDispositiveFilter(out));
  return capTo1000(out);
}

}  // namespace

std::string GenerateFallbackDiagnosi(const ClinicalProfile& profile) {
  if (profile.Condizioni.empty()) return "";
  return WithCertificateFacts(profile, fallbackDiagnosi);
}

}  // namespace breluna::engine
