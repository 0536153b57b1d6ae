#include "compose/template_input.h"

#include "compose/old_format.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/anamnesis_aggregation.h"
#include "compose/decorso_ctx.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/compose_config.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/profile/label_enrichment.h"
#include "engine/refine/anamnesis_classification.h"
#include "engine/sections/aggravamento.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/anamnesis_qualifiers.h"
#include "engine/profile/certificate_label.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/certificato_diagnosi.h"
#include "engine/sections/condition_cross_links.h"
#include "engine/sections/prognosi.h"
#include "engine/sections/tumor_marker_narrative.h"

namespace breluna::compose {
namespace {

using engine::ClinicalProfile;
using engine::ProfiloCondizione;
using NameSet = std::set<std::string, std::less<>>;

struct Tables {
  NameSet adjectives;          // qualifier adjectives whose ending agrees with the label
  NameSet genericProcedures;   // procedure names too vague for the anamnesi
  std::vector<std::string> tumourWords;
  std::vector<std::string> siteStems;
  std::unique_ptr<RE2> inlineFE;  // «(FE 45%)» with the blanks before it
};

Tables& T() {
  static Tables t;
  return t;
}

constexpr std::string_view kFEPattern = R"((?i)\s*\(\s*fe\s*\d{1,3}\s*%\s*\))";
constexpr std::string_view kFamiliaritaOncologica = "familiarita_oncologica";
constexpr std::string_view kMalattiaRara = "Certificato Malattia Rara";

// The characters a diagnosis label or qualifier loses at its ends: blanks, punctuation and the
// three dashes (the two typographic ones are multi-byte).
constexpr std::array<std::string_view, 7> kEdgeTrim = {" ", ",", ";", ".", "-", "—", "–"};

// Cuts the edge characters at the left end, the right end or both, until none is left there.
std::string_view trimEdgeChars(std::string_view s, bool left, bool right) {
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    for (auto t : kEdgeTrim) {
      if (left && s.starts_with(t)) {
        s.remove_prefix(t.size());
        cut = true;
      }
      if (right && s.ends_with(t)) {
        s.remove_suffix(t.size());
        cut = true;
      }
    }
  }
  return s;
}
std::string trimEdges(std::string_view s) { return std::string(trimEdgeChars(s, true, true)); }

bool containsAnyOf(std::string_view s, const std::vector<std::string>& words) {
  return std::ranges::any_of(words, [&](const std::string& w) { return text::Contains(s, w); });
}

// The timeline's date of a condition: the onset or diagnosis date the reports give for it. The
// date of a report that only mentions the condition is no such date, so a condition without one
// is written undated. A tumour of a named site whose first diagnosis lies more than 20 years
// before its latest date is written undated too, since so old a first date for a specific cancer
// is more often a misread history than the onset.
Time timelineDate(const ProfiloCondizione& c) {
  if (IsZero(c.DataPrimaDiagnosi)) return Time{};
  if (!IsZero(c.Data) && ToLocal(c.Data).year - ToLocal(c.DataPrimaDiagnosi).year > 20 &&
      isOncologicCondWithSpecificSite(c.Label))
    return Time{};
  return c.DataPrimaDiagnosi;
}

engine::LabsByName labsByName(const ClinicalProfile& p) {
  engine::LabsByName labs;
  for (const auto& v : p.ValoriLab) labs[v.Nome] = v;  // a later value replaces an earlier one
  return labs;
}

// A stage the reports measured («G3b») takes the place of the stage the catalogue wrote into the
// label («stadio III (moderata)»), and a scale the label already writes («EDSS 2,5», «GOLD 3») is
// not written again by the qualifier, in either numbering: the stage is written once.
void mergeMeasuredStage(std::string& label, std::string& qualifier, bool tumour) {
  static const RE2 strayDecimal(R"(\b(EDSS|GOLD|NYHA|HbA1c|FE|ECOG|CDR|MMSE)\s+(\d+),\s+(\d)\b)");
  RE2::GlobalReplace(&label, strayDecimal, R"(\1 \2,\3)");
  // A scale written twice with the same value, in arabic and roman numbering («GOLD 3 GOLD III»):
  // the second goes.
  static const RE2 twice(R"(\b(EDSS|GOLD|NYHA|ECOG|CDR)\s+([0-9IViv]+(?:[.,]\d)?)\s+(EDSS|GOLD|NYHA|ECOG|CDR)\s+([0-9IViv]+(?:[.,]\d)?)\b)");
  auto numeral = [](std::string v) {
    std::string u = text::ToUpper(v);
    std::replace(u.begin(), u.end(), ',', '.');
    static const std::pair<const char*, const char*> roman[] = {{"IV", "4"}, {"III", "3"}, {"II", "2"}, {"I", "1"}};
    for (auto [r, a] : roman)
      if (u == r) return std::string(a);
    if (u.ends_with(".0")) u.resize(u.size() - 2);
    return u;
  };
  std::string s1, v1, s2, v2;
  if (RE2::PartialMatch(label, twice, &s1, &v1, &s2, &v2) && text::ToUpper(s1) == text::ToUpper(s2) && numeral(v1) == numeral(v2))
    RE2::Replace(&label, twice, R"(\1 \2)");
  static const RE2 measured(R"(\b(G[1-5][ab]?)\b)");
  static const RE2 labelStage(R"((?i)\bstadio\s+(?:[IVX]+|[1-5][ab]?|G[1-5][ab]?)(?:\s*\([^)]*\))?)");
  std::string g;
  // A tumour's «G3» is its histological grade, written beside its stage group, never a stage.
  if (!tumour && RE2::PartialMatch(qualifier, measured, &g) && RE2::Replace(&label, labelStage, "stadio " + g)) {
    RE2::GlobalReplace(&qualifier, measured, "");
    qualifier = std::string(text::TrimSpace(qualifier));
  }
  static const RE2 scaleInQualifier(
      R"((?i)\b(EDSS|GOLD|NYHA|KDIGO|CDR|ECOG(?:\s+PS)?|Child-Pugh|mRS)\s*(?:classe\s+|stadio\s+)?[0-9IVXABCivxabc]+(?:[.,]\d)?\b)");
  const std::string lowLabel = text::ToLower(label);
  re2::StringPiece in(qualifier), m[2];
  std::string kept;
  size_t at = 0;
  while (scaleInQualifier.Match(in, at, in.size(), RE2::UNANCHORED, m, 2)) {
    const size_t start = static_cast<size_t>(m[0].data() - in.data());
    const std::string scale = text::ToLower(std::string(m[1].data(), m[1].size()));
    kept.append(qualifier, at, start - at);
    if (!text::Contains(lowLabel, scale.substr(0, scale.find(' '))))
      kept.append(m[0].data(), m[0].size());
    at = start + m[0].size();
  }
  kept.append(qualifier, at, std::string::npos);
  if (kept.size() != qualifier.size()) qualifier = std::string(trimEdgeChars(kept, true, true));
}

// How the anamnesi states a condition that is over: «in remissione», or «guarito»/«risolto» in the
// label's gender; "" when the label already says it («Anamnesi personale di tumore maligno» is a
// history by its name: a tumour is never «risolto»).
std::string overState(const ProfiloCondizione& c, std::string_view label) {
  const std::string l = text::ToLower(label);
  if (text::Contains(l, "remission") || text::Contains(l, "guarit") || text::Contains(l, "risolt")) return "";
  auto says = [&](std::string_view w) {
    if (text::Contains(text::ToLower(c.Modifiers.TempoQualitativo), w)) return true;
    return std::ranges::any_of(c.Modifiers.Qualificatori, [&](const std::string& q) { return text::Contains(text::ToLower(q), w); });
  };
  if (says("remission") || says("libero da malattia") || says("libera da malattia")) return "in remissione";
  if (l.starts_with("anamnesi personale")) return "";
  return engine::normalizeQualifierGender(says("guarit") ? "guarito" : "risolto", label);
}

bool skipped(const ProfiloCondizione& c) { return c.CheckboxOnly || c.Nome == kFamiliaritaOncologica; }

// An haemoglobin below 7 g/dL: an anaemia then counts whatever the relevance table says.
bool severeAnaemia(const ClinicalProfile& p) {
  for (const auto& v : p.ValoriLab) {
    std::string n = text::ToLower(v.Nome);
    if (n != "hb" && n != "emoglobina") continue;
    auto x = text::ParseDecimal(text::TrimSpace(v.Valore));
    if (x && *x > 0 && *x < 7) return true;
  }
  return false;
}

bool fromRareDiseaseCertificate(const ProfiloCondizione& c) {
  return std::ranges::any_of(c.Derivazioni, [](const auto& d) { return d.TipoReferto == kMalattiaRara; });
}

std::string entryLabel(const ProfiloCondizione& c) {
  std::string label = engine::cleanAndEnrichLabel(c);
  return reportsWording(c, label.empty() ? c.Label : label);
}

// diagnosiQualifier without what the label already says or contradicts.
std::string entryQualifier(const ProfiloCondizione& c, const ClinicalProfile& p, std::string_view label) {
  std::string q = engine::diagnosiQualifier(c, p);
  if (!q.empty()) q = engine::stripTokensAlreadyInLabel(q, label);
  if (!q.empty()) q = engine::StripIncompatibleQualifiers(q, label);
  return q;
}

std::string agreeInGender(std::string_view qualifier, std::string_view label) {
  std::vector<std::string> words;
  for (auto w : text::Fields(qualifier))
    words.push_back(isGenderFlippableAdjective(w) ? engine::normalizeQualifierGender(w, label) : std::string(w));
  return text::Join(words, " ");
}

std::vector<TerapiaSummary> anamnesisTherapies(const ClinicalProfile& p, bool withTherapies) {
  int limit = engine::anamnesisClassification().MaxTherapiesInAnamnesis;
  if (limit < 1) limit = 6;
  if (!withTherapies) limit = 0;
  std::vector<TerapiaSummary> out;
  for (bool lowImpact : {false, true})
    for (const auto& d : p.FarmaciDettaglio) {
      if (static_cast<int>(out.size()) >= limit) return out;
      if (d.Classe.empty() || d.Farmaco.empty() || engine::IsLowImpactTherapy(d.Classe) != lowImpact) continue;
      out.push_back({d.Classe, d.Farmaco});
    }
  return out;
}

// The words after a condition's label that give its onset as a period of life, apart from the
// label's own qualifiers: «(dall'infanzia)» and «(da sempre)» as written, «in adolescenza» as the
// onset it is («(esordio in adolescenza)»).
std::string onsetAsPeriodOfLife(std::string_view phrase) {
  const std::string p(text::TrimSpace(phrase));
  const bool since = p.starts_with("da") || p.starts_with("sin ") || p.starts_with("fin ");
  return (since ? " (" : " (esordio ") + p + ")";
}

std::map<std::string, std::string, std::less<>> therapyMolecules(const ClinicalProfile& profile) {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& t : profile.Terapie) {
    std::vector<std::string> names;
    for (const auto& f : t.Farmaci) {
      // The molecule as the therapy text names it («insulina lispro», never «… da dna ricombinante»).
      std::string n = text::ToLower(cleanDrugName(text::TrimSpace(f.PrincipioAttivo.empty() ? f.NomeCommerciale : f.PrincipioAttivo)));
      if (!n.empty() && std::ranges::find(names, n) == names.end()) names.push_back(std::move(n));
    }
    if (names.empty()) continue;
    std::string joined = names.front();
    for (size_t i = 1; i < names.size(); ++i) joined += (i + 1 == names.size() ? " e " : ", ") + names[i];
    out.emplace(text::ToLower(t.Nome), std::move(joined));
  }
  return out;
}

// The anticancer courses the reports give as over, each class once with the drugs it named
// («con chemioterapia (epirubicina, paclitaxel) e radioterapia concluse»); "" when none. A class
// still given now is no course over.
std::string completedAnticancerCourses(const ClinicalProfile& p) {
  static constexpr std::pair<std::string_view, std::string_view> kClasses[] = {
      {"chemioterapia", "chemioterapia"}, {"radioterapia", "radioterapia"}, {"immunoterapia", "immunoterapia"},
      {"target_therapy", "terapia a bersaglio molecolare"}};
  // While an anticancer course is given, what ended and what goes on in another form (a
  // maintenance after an induction) is not told apart here: no course is written as over. A
  // hormone therapy taken for years after them is no such course.
  if (std::ranges::any_of(p.Terapie, [](const engine::ProfiloTerapia& t) {
        return std::ranges::any_of(kClasses, [&](const auto& c) { return t.Nome == c.first; });
      }))
    return "";
  std::vector<std::string> items;
  for (auto [cls, words] : kClasses) {
    auto t = std::ranges::find(p.TerapiePregresse, cls, &engine::ProfiloTerapia::Nome);
    if (t == p.TerapiePregresse.end()) continue;
    const bool over = t->Farmaci.empty() ? t->Stato == "concluso"
                                         : std::ranges::all_of(t->Farmaci, [](const engine::TherapyItem& f) { return f.Stato == "concluso"; });
    if (!over) continue;
    std::vector<std::string> drugs;
    for (const auto& f : t->Farmaci) {
      std::string d = text::ToLower(text::ReplaceAll(f.PrincipioAttivo, "_", " "));
      if (!d.empty() && std::ranges::find(drugs, d) == drugs.end()) drugs.push_back(std::move(d));
    }
    items.push_back(std::string(words) + (drugs.empty() ? "" : " (" + text::Join(drugs, ", ") + ")"));
  }
  if (items.empty()) return "";
  return "con " + text::Join(items, " e ") + (items.size() == 1 ? " conclusa" : " concluse");
}

std::vector<EntriesAnno> timeline(const ClinicalProfile& p, bool withTherapies, const engine::LabsByName& labs) {
  std::vector<std::pair<Time, const ProfiloCondizione*>> dated;
  const auto& kept = engine::FactsOf(p).Mantenute;
  // Metastases kept as their own line are dated as such.
  bool spreadDated = std::ranges::any_of(kept, [](const auto& c) { return c.Nome == "neoplasia_metastatica"; });
  // The dialysis line names the kidney failure it treats, and its start dates that failure: a
  // kidney line with no year of its own, or with the same year, would tell the failure twice.
  Time dialysisStart{};
  for (const auto& c : kept)
    if (c.Nome == "dialisi" && !skipped(c)) dialysisStart = timelineDate(c);
  auto toldByDialysis = [&](const ProfiloCondizione& c) {
    if (c.Nome != "irc" || IsZero(dialysisStart)) return false;
    const Time own = timelineDate(c);
    return IsZero(own) || ToLocal(own).year == ToLocal(dialysisStart).year;
  };
  for (const auto& c : kept) {
    if (skipped(c) || toldByDialysis(c)) continue;
    dated.emplace_back(timelineDate(c), &c);
    // Metastases the primary's line absorbed, found years after it was staged without them, keep
    // their own year: the history would otherwise date the spread to the first surgery.
    if (spreadDated) continue;
    for (const auto& later : engine::MetastasesAfterStaging(c, p)) {
      dated.push_back(later);
      spreadDated = true;  // once, beside the first tumour staged without them
    }
  }
  std::ranges::stable_sort(dated, [](const auto& a, const auto& b) {
    if (IsZero(a.first) || IsZero(b.first)) return !IsZero(a.first) && IsZero(b.first);
    return a.first < b.first;
  });

  NameSet procedures, therapies, current;
  for (const auto& pr : p.Procedure) procedures.insert(text::ToLower(pr.Nome));
  for (const auto& t : p.Terapie) current.insert(text::ToLower(t.Nome));
  if (withTherapies) therapies = current;
  const auto molecules = therapyMolecules(p);

  std::vector<std::string> conditionNames;
  for (const auto& c : p.Condizioni) conditionNames.push_back(c.Nome);
  static const NameSet kNoProcedures;

  const std::string nyha = latestNyhaWritten(p), edss = latestEdssWritten(p);
  // The courses over are told with the tumour they treated, when the history holds one tumour:
  // with two, which course treated which is not written here. A spread is its primary's, and a
  // tumour of uncertain behaviour is treated by no such course.
  auto primaryTumour = [](const ProfiloCondizione& c) {
    return engine::isOncologicCondName(c.Nome) && !text::Contains(c.Nome, "metasta") && c.Nome != "neoplasia_incerta";
  };
  const bool oneTumour = std::ranges::count_if(dated, [&](const auto& d) { return primaryTumour(*d.second); }) == 1;
  std::vector<EntriesAnno> groups;
  for (const auto& [date, c] : dated) {
    std::string key = anamnesisDateKey(date);
    auto g = std::ranges::find(groups, key, &EntriesAnno::Anno);
    if (g == groups.end()) g = groups.insert(groups.end(), EntriesAnno{key, {}});
    const NameSet& linked = engine::OperationWrittenApart(c->Nome, conditionNames) ? kNoProcedures : procedures;
    // A drug the reports write as begun years after the condition's year is no treatment of that
    // year: it stays among the current therapies.
    NameSet own = therapies, ownCurrent = current;
    for (const auto& later : engine::TherapiesBegunAfter(p, date)) own.erase(later), ownCurrent.erase(later);
    CondEntry e = makeCondEntryEnrichedWithLab(*c, linked, own, labs, &ownCurrent, &molecules);
    // The stage the reports measured is the one the diagnosi writes: the anamnesi writes the same.
    // (The qualifier is costly to build: only a label that writes a stage needs it.)
    if (text::Contains(text::ToLower(e.Label), "stadio")) {
      std::string stage = entryQualifier(*c, p, e.Label);
      mergeMeasuredStage(e.Label, stage, engine::isOncologicCondName(c->Nome));
    }
    e.Label = withEdss(withNyha(e.Label, nyha), edss);
    if (oneTumour && primaryTumour(*c))
      if (const std::string courses = completedAnticancerCourses(p); !courses.empty())
        e.QualifierInline += (e.QualifierInline.empty() ? "" : ", ") + courses;
    // Without a year, the onset the reports write as a period of life is the history's date.
    if (IsZero(date) && !c->EsordioFaseVita.empty()) e.Label += onsetAsPeriodOfLife(c->EsordioFaseVita);
    g->Conds.push_back(std::move(e));
  }
  // The conditions without a date open the text under their own heading: written after the
  // newest year they would read as the newest facts. Without a dated group they need none.
  if (groups.size() > 1 && groups.back().Anno.empty()) {
    std::ranges::rotate(groups, groups.end() - 1);
    groups.front().Anno = std::string(engine::kAnamnesiSenzaData);
  }
  for (auto& g : groups) g.Conds = aggregateConds(g.Conds);
  return aggregateCrossYearConds(groups);
}

}  // namespace

Status initTemplateInput() {
  Tables t;
  t.adjectives = {"cronico",    "cronica",     "acuto",      "acuta",      "severo",      "severa",
                  "moderato",   "moderata",    "lieve",      "lievi",      "grave",       "gravi",
                  "residuo",    "residua",     "persistente", "permanente", "ingravescente", "compensato",
                  "compensata", "scompensato", "scompensata", "essenziale", "primario",    "primaria",
                  "secondario", "secondaria",  "localizzato", "localizzata", "diffuso",    "diffusa",
                  "recente",    "remoto",      "remota",     "attivo",     "attiva",      "benigno",
                  "benigna",    "maligno",     "maligna"};
  t.genericProcedures = {"intervento_chirurgico", "intervento chirurgico", "protesi"};
  t.tumourWords = {"neoplasia", "carcinoma", "adenocarcinoma", "melanoma", "linfoma",
                   "leucemia",  "mieloma",   "sarcoma",        "tumore"};
  t.siteStems = {"tiroide",   "tiroideo",   "tiroidea",  "cervice",     "cervicale",   "colon",    "colon-retto",
                 "retto",     "sigma",      "seno",      "mammella",    "mammario",    "mammaria", "polmone",
                 "polmonare", "bronchiale", "prostata",  "prostatic",   "vescica",     "vescical", "urotelial",
                 "stomaco",   "gastric",    "cardias",   "esofago",     "esofagea",    "pancreas", "pancreatic",
                 "fegato",    "epatic",     "rene",      "renal",       "ovaio",       "ovarico",  "ovarica",
                 "ovaric",    "utero",      "endometrio", "endometrial", "testa-collo", "laringe",  "faringe"};
  t.inlineFE = std::make_unique<RE2>(kFEPattern, RE2::Quiet);
  if (!t.inlineFE->ok()) return std::unexpected(Errorf("template_input: %s: %s", kFEPattern, t.inlineFE->error()));
  T() = std::move(t);
  return {};
}

bool isOncologicCondWithSpecificSite(std::string_view label) {
  std::string l = text::ToLower(label);
  return containsAnyOf(l, T().tumourWords) && containsAnyOf(l, T().siteStems);
}

bool isGenericProcedure(std::string_view name) {
  return T().genericProcedures.contains(text::ToLower(text::TrimSpace(name)));
}

bool isGenderFlippableAdjective(std::string_view word) {
  return T().adjectives.contains(text::ToLower(text::TrimSpace(word)));
}

std::string latestNyhaWritten(const ClinicalProfile& profile) {
  const engine::ProfiloValore* latest = nullptr;
  for (const auto& v : profile.ValoriLab)
    if (text::ToLower(text::TrimSpace(v.Nome)) == "nyha" && !v.Sospetto && (!latest || v.Data > latest->Data)) latest = &v;
  if (!latest) return "";
  static const RE2 cls(R"((?i)(?:\bNYHA\s*(?:classe\s*|class\s*)?|\bclasse\s+NYHA\s*)([IV]{1,3}(?:\s*[-/–]\s*[IV]{1,3})?)\b)");
  static constexpr std::array<std::string_view, 4> kRoman = {"I", "II", "III", "IV"};
  auto n = text::ParseDecimal(text::TrimSpace(latest->Valore));
  const bool plain = n && *n == std::trunc(*n) && *n >= 1 && *n <= 4;
  const std::string_view value = plain ? kRoman[static_cast<size_t>(*n) - 1] : std::string_view{};
  // The class as its sentence writes it («II-III»): the written class of the value, not the first
  // one the sentence names (an admission's «IV» before the discharge's «II-III»).
  std::string written;
  for (const auto& d : latest->Derivazioni) {
    re2::StringPiece in(d.FraseVerbatim);
    std::string c, first;
    while (RE2::FindAndConsume(&in, cls, &c)) {
      std::erase(c, ' ');
      c = text::ReplaceAll(text::ToUpper(c), "–", "-");
      if (first.empty()) first = c;
      if (!value.empty() && c.substr(0, c.find_first_of("-/")) == value) {
        written = c;
        break;
      }
    }
    if (written.empty() && value.empty()) written = first;
    if (!written.empty()) break;
  }
  if (written.empty()) {
    if (!plain) return "";
    written = std::string(value);
  }
  // A range the profile's measured class holds for this value (a table's cell «II-III», which no
  // «NYHA …» of the sentence writes) is the class as written: the score decides it once.
  if (auto s = profile.ScoreClinici.find("NYHA"); !value.empty() && written == value && s != profile.ScoreClinici.end() &&
                                                  s->second.Origine == "misurato" && s->second.Stadio.starts_with("Classe "))
    if (const std::string cls = s->second.Stadio.substr(7); cls.starts_with(std::string(value) + "-")) written = cls;
  written = "NYHA " + written;
  if (!IsZero(latest->Data)) {
    const CivilDate d = ToLocal(latest->Data);
    written += fmt::format(" ({:02d}/{:04d})", d.month, d.year);
  }
  return written;
}

std::string withNyha(std::string_view in, std::string_view written) {
  std::string out(in);
  if (written.empty()) return out;
  static const RE2 mention(R"((?i)\bNYHA\s*(?:classe\s*|class\s*)?[IV]{1,3}(?:\s*[-/–]\s*[IV]{1,3})?\b(?:\s*\(\d{2}/\d{4}\))?)");
  RE2::GlobalReplace(&out, mention, std::string(written));
  return out;
}

std::string latestEdssWritten(const ClinicalProfile& profile) {
  const engine::ProfiloValore* latest = nullptr;
  for (const auto& v : profile.ValoriLab)
    if (text::ToLower(text::TrimSpace(v.Nome)) == "edss" && !v.Sospetto && (!latest || v.Data > latest->Data)) latest = &v;
  if (!latest) return "";
  auto n = text::ParseDecimal(text::TrimSpace(latest->Valore));
  if (!n || *n < 0 || *n > 10) return "";
  std::string written = "EDSS " + fmt::format("{:.1f}", *n);
  std::replace(written.begin(), written.end(), '.', ',');
  if (!IsZero(latest->Data)) {
    const CivilDate d = ToLocal(latest->Data);
    written += fmt::format(" ({:02d}/{:04d})", d.month, d.year);
  }
  return written;
}

std::string undatedWritten(std::string_view written) {
  static const RE2 kDate(R"(\s*\(\d{2}/\d{4}\)\s*$)");
  std::string out(written);
  RE2::Replace(&out, kDate, "");
  return out;
}

std::string withEdss(std::string_view in, std::string_view written) {
  std::string out(in);
  if (written.empty()) return out;
  static const RE2 run(
      R"((?i)\bEDSS\s*[:=]?\s*\d(?:[.,]\d)?(?:\s*\(\d{2}/\d{4}\))?(?:,?\s+EDSS\s*[:=]?\s*\d(?:[.,]\d)?(?:\s*\(\d{2}/\d{4}\))?)*)");
  RE2::GlobalReplace(&out, run, std::string(written));
  return out;
}

std::string stripFEInline(std::string_view s) {
  std::string out(s);
  if (T().inlineFE) RE2::GlobalReplace(&out, *T().inlineFE, "");
  return std::string(text::TrimSpace(out));
}

std::string anamnesisDateKey(Time t) {
  if (IsZero(t)) return "";
  CivilDate d = ToLocal(t);
  if (d.day == 1 && d.month == 1) return fmt::format("{:04d}", d.year);
  if (d.day == 1) return fmt::format("{:02d}/{:04d}", d.month, d.year);
  return fmt::format("{:02d}/{:02d}/{:04d}", d.day, d.month, d.year);
}

std::string reportsWording(const ProfiloCondizione& c, std::string label) { return engine::ReportsWording(c, std::move(label)); }

std::string noBarePercentage(std::string_view in, bool cardiac) {
  // A percentage read beside a diagnosis looks like an invalidity figure: it stays only in a part
  // of the text that names what it measures («FE 30%», «stenosi carotidea 70%»). A heart
  // condition's bare figure is its ejection fraction and is named so; any other bare figure goes.
  static const std::set<std::string, std::less<>> kMeasures = {
      "fe",        "lvef",    "ef",         "fev1",       "fvc",  "dlco",  "hba1c",   "spo2",     "sao2", "sat",
      "saturazione", "karnofsky", "stenosi", "ostruzione", "occlusione", "ki67", "ki-67", "glicata", "eiezione", "tlc",
      "re",        "rp",      "rpg",        "er",         "pgr",
      "kps",       "frazione"};
  static const RE2 pct(R"((\d{1,3}(?:[.,]\d+)?)\s*%)");
  std::string out;
  re2::StringPiece whole(in.data(), in.size()), m[2];
  size_t at = 0;
  while (pct.Match(whole, at, in.size(), RE2::UNANCHORED, m, 2)) {
    const size_t start = static_cast<size_t>(m[0].data() - in.data());
    // The part of the text the figure belongs to: back to the last comma, dash or semicolon.
    size_t from = 0;
    for (std::string_view sep : {",", ";", "—"})
      if (size_t k = in.rfind(sep, start); k != std::string_view::npos && k + sep.size() > from && k < start) from = k + sep.size();
    bool named = false;
    std::string word;
    for (size_t i = from; i <= start; ++i) {
      const char c = i < start ? in[i] : ' ';
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        named = named || kMeasures.contains(word);
        word.clear();
      }
    }
    out.append(in.substr(at, start - at));
    if (named) {
      out.append(m[0].data(), m[0].size());
    } else if (cardiac) {
      out += "FE " + std::string(m[1].data(), m[1].size()) + "%";
    } else {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    at = start + m[0].size();
  }
  out.append(in.substr(at));
  static const RE2 emptyParens(R"(\s*\(\s*\))");
  RE2::GlobalReplace(&out, emptyParens, "");
  return std::string(text::TrimSpace(out));
}

namespace {

// The words of a phrase that carry its meaning, lower-cased, the elided article and the final
// apostrophe of a truncated word dropped.
std::vector<std::string> meaningWords(std::string_view phrase) {
  static const std::set<std::string, std::less<>> kLinks = {
      "in", "con", "di", "da", "a", "al", "alla", "del", "della", "dei", "delle", "per", "e", "ed", "il", "la", "le",
      "lo", "gli", "i", "un", "una", "sua", "suo", "necessita", "necessita'", "terapia", "trattamento", "corso", "atto",
      "regime", "uso", "ricorso"};
  std::vector<std::string> out;
  std::string w;
  auto flush = [&] {
    while (!w.empty() && w.back() == '\'') w.pop_back();
    if (const size_t apo = w.find('\''); apo != std::string::npos) w = w.substr(apo + 1);
    if (w.starts_with("metasta")) w = "metastasi";
    if (!w.empty() && !kLinks.contains(w)) out.push_back(w);
    w.clear();
  };
  // «Localizzazioni secondarie» are metastases in other words.
  std::string lower = text::ToLower(phrase);
  for (std::string_view other : {"localizzazioni secondarie", "localizzazione secondaria"})
    lower = text::ReplaceAll(lower, other, "metastasi");
  for (char ch : lower) {
    if (ch == ' ' || ch == ',' || ch == ';' || ch == '.' || ch == '(' || ch == ')' || ch == '-' || ch == '/') flush();
    else w += ch;
  }
  flush();
  return out;
}

// A qualifier whose every meaning word the label or an earlier qualifier already writes («in
// ossigenoterapia» after «... in ossigenoterapia domiciliare», «con necessita' di ossigenoterapia»
// after «in ossigenoterapia») would write the same fact twice; one with a word of its own («con
// limitazione funzionale respiratoria») says something new.
bool saysNothingNew(std::string_view phrase, std::string_view already) {
  const std::vector<std::string> words = meaningWords(phrase);
  if (words.empty()) return false;
  const std::vector<std::string> known = meaningWords(already);
  return std::ranges::all_of(words, [&](const std::string& w) { return std::ranges::find(known, w) != known.end(); });
}

}  // namespace

CondEntry makeCondEntryEnrichedWithLab(const ProfiloCondizione& cond, const NameSet& procedures,
                                       const NameSet& therapies, const engine::LabsByName& labs,
                                       const NameSet* currentTherapies,
                                       const std::map<std::string, std::string, std::less<>>* molecules) {
  CondEntry e{cond.Nome,
              reportsWording(cond, engine::stripParentLabelResidue(engine::SanitizeLabelHallucinations(cond.Label, cond.Nome, &labs))),
              ""};
  // A condition the reports call over is written as such: its operation stays, but no therapy
  // and no «in trattamento» of the catalogue, which would say it is still treated.
  const bool over = engine::ConditionIsOver(cond);
  static const NameSet kNoTherapies;
  std::string correlation = engine::SanitizeLabelHallucinations(
      engine::BuildCondInlineCorrelation(cond.Nome, procedures, over ? kNoTherapies : therapies, cond.Label, molecules), cond.Nome, &labs);
  const std::string* phrase = over ? nullptr : engine::anamnesisQualifier(cond.Nome, currentTherapies ? *currentTherapies : therapies, &cond);
  std::string qualifier = phrase ? engine::SanitizeLabelHallucinations(*phrase, cond.Nome, &labs) : "";
  if (over) qualifier = overState(cond, e.Label);
  // The therapy the correlation names says more than a phrase that the condition is treated
  // («in terapia insulina», not also «in insulinoterapia»).
  if (!over && !correlation.empty() && engine::qualifierSaysTreated(cond.Nome)) qualifier.clear();
  if (!correlation.empty() && !qualifier.empty()) {
    std::string lc = text::ToLower(correlation), lq = text::ToLower(qualifier);
    if (text::Contains(lq, lc))
      correlation.clear();
    else if (text::Contains(lc, lq))
      qualifier.clear();
  }
  std::vector<std::string> parts;
  std::string said = e.Label;
  for (auto* s : {&correlation, &qualifier})
    if (!s->empty() && !saysNothingNew(*s, said)) {
      parts.push_back(*s);
      said += " " + *s;
    }
  e.QualifierInline = text::Join(parts, ", ");
  return e;
}

namespace {

// A course word («cronico») the qualifier would write after a figure («FE 42% cronico», «NYHA III
// cronico») goes after the disease's name instead, before its first class, stage or figure; a
// label that already says it keeps it once.
void courseWordAfterTheName(std::string& label, std::string& q) {
  static const RE2 kCourseFirst(R"((?i)^(cronic[oaie])\b(?:[\s,;]|—|–|-)*(.*)$)");
  static const RE2 kCourseLast(R"((?i)^(.*?)(?:[\s,;]|—|–|-)+(cronic[oaie])$)");
  static const RE2 kFigureEnd(R"(([0-9%)]|\b[IV]{1,3}[ABab]?|\bG[1-5][ab]?)\s*$)");
  std::string word, rest;
  if (RE2::FullMatch(label, kCourseLast, &rest, &word) && RE2::PartialMatch(rest, kFigureEnd)) {
    label = rest;
  } else if (RE2::FullMatch(q, kCourseFirst, &word, &rest)) {
    if (!RE2::PartialMatch(label, kFigureEnd)) return;
    q = rest;
  } else if (RE2::FullMatch(q, kCourseLast, &rest, &word)) {
    if (!RE2::PartialMatch(rest, kFigureEnd)) return;
    q = rest;
  } else {
    return;
  }
  if (text::Contains(text::ToLower(label), "cronic")) return;
  // The disease's name ends where its class, stage or figure begins, or where a cause or a part
  // joins it («da diabete mellito tipo 2», «con nefropatia»): the word goes on the name's own noun,
  // never inside the cause's name («tipo cronica 2»).
  static const RE2 kHeadEnd(
      R"((?i)[\s,]+(?:NYHA|FE|EF|EDSS|GOLD|KDIGO|stadio|classe|grado|G[1-5]\b|\(|da\b|con\b|in\b|secondari[ao]\b|\d))");
  re2::StringPiece in(label), m;
  size_t from = 0;
  while (from < label.size() && kHeadEnd.Match(in, from, label.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t at = static_cast<size_t>(m.data() - label.data());
    // A number after «tipo» names the kind («diabete mellito tipo 2»), no figure.
    if (std::string_view before = text::TrimSpace(std::string_view(label).substr(0, at));
        !text::ToLower(before).ends_with("tipo")) {
      label.insert(at, " " + word);
      return;
    }
    from = at + std::max<size_t>(m.size(), 1);
  }
  label += " " + word;
}

// everyCondition: each kept condition, invalidating or not, written the same way (the grouped
// diagnosi takes which group from the facts and only the wording from here).
std::vector<DiagnosiEntry> diagnosiEntries(bool relevance, const ClinicalProfile& profile, bool everyCondition = false) {
  const engine::CertificateFacts& facts = engine::FactsOf(profile);
  auto invalidity = [&](const ProfiloCondizione& c) -> const engine::InvaliditaCondizione& {
    return engine::InvaliditaDi(facts, c);
  };
  std::set<std::string> present;
  bool severe = false;
  if (relevance) {
    for (const auto& c : profile.Condizioni) present.insert(c.Nome);
    severe = severeAnaemia(profile);
  }
  const engine::LabsByName labs = labsByName(profile);
  const bool heartFailure = std::ranges::any_of(
      profile.Condizioni, [](const auto& c) { return text::Contains(text::ToLower(c.Nome), "scompenso"); });

  // The condition that weighs most for invalidity (by its table percentage) leads the conditions
  // of its body system.
  std::string weightiest;
  if (relevance) {
    int best = 0;
    for (const auto& c : facts.Mantenute) {
      if (skipped(c) || c.SoloAnamnesi) continue;
      const int pct = invalidity(c).Pct;
      if (pct > best) best = pct, weightiest = c.Nome;
    }
  }

  const std::string nyha = undatedWritten(latestNyhaWritten(profile)), edss = undatedWritten(latestEdssWritten(profile));
  std::vector<DiagnosiEntry> out;
  for (const auto& c : facts.Mantenute) {
    // A condition another one's label already names as its cause is written with that one.
    if (skipped(c) || std::ranges::find(facts.Ridondanti, c.Nome) != facts.Ridondanti.end()) continue;
    const bool severeAnemia = severe && c.Nome == "anemia";
    if (relevance && !engine::IsCondizioneRilevante(c.Nome, present) && !severeAnemia) continue;
    // A condition the facts' diagnosi sets among the invalidating ones (a leg arthrosis the
    // reports grade severe) is the impairment in every text, not only in the diagnosi.
    const bool leadsDiagnosi = std::ranges::any_of(facts.Diagnosi.Invalidanti, [&](const engine::VoceDiagnosi& v) {
      return v.Nome == c.Nome && v.Testo.starts_with(c.Label);
    });
    if (!everyCondition && !invalidity(c).Invalidante && !fromRareDiseaseCertificate(c) && !severeAnemia && !leadsDiagnosi)
      continue;
    std::string label = engine::stripParentLabelResidue(entryLabel(c));
    std::string q = entryQualifier(c, profile, label);
    mergeMeasuredStage(label, q, engine::isOncologicCondName(c.Nome));
    // A second stage goes; a tumour keeps the other figures that grade it (TNM, grade, receptors).
    if (!q.empty() && engine::labelHasStadioMarker(text::ToLower(label)) &&
        engine::qualifContainsStadioMarker(text::ToLower(q)))
      q = engine::isOncologicCondName(c.Nome) ? engine::WithoutSecondStageGroup(q, text::ToLower(label)) : "";
    if (!q.empty()) q = agreeInGender(q, label);
    histotypeIntoLabel(label, q);
    {
      const std::string n = text::ToLower(c.Nome);
      const bool cardiac = text::Contains(n, "scompenso") || text::Contains(n, "cardiomiopatia") || text::Contains(n, "cardiopatia");
      label = noBarePercentage(label, cardiac);
      q = noBarePercentage(q, cardiac && !text::Contains(text::ToLower(label), "fe "));
    }
    q = trimEdges(q);
    // Without a heart failure the ejection fraction says nothing the hypertensive heart disease
    // needs on the certificate.
    if ((c.Nome == "cardiopatia_ipertensiva" || c.Nome == "cardiopatia_ipertensiva_nas") && !heartFailure) {
      label = stripFEInline(label);
      q = stripFEInline(q);
    }
    label = std::string(trimEdgeChars(engine::SanitizeLabelHallucinations(label, c.Nome, &labs), false, true));
    q = trimEdges(engine::SanitizeLabelHallucinations(q, c.Nome, &labs));
    label = withEdss(withNyha(label, nyha), edss);
    q = withEdss(withNyha(q, nyha), edss);
    // The qualifier does not write again the class the label now writes.
    if (!q.empty() && ((!nyha.empty() && text::Contains(label, nyha)) || (!edss.empty() && text::Contains(label, edss)))) {
      for (const std::string* w : {&nyha, &edss})
        if (!w->empty() && text::Contains(label, *w)) q = text::ReplaceAll(q, *w, "");
      q = trimEdges(q);
    }
    courseWordAfterTheName(label, q);
    engine::GradeWordOnItsNoun(label, q);
    out.push_back({c.Nome, std::move(label), std::move(q), c.Gravity, invalidity(c).Anamnesi && !leadsDiagnosi, c.Label});
  }
  if (out.empty() && !everyCondition) {
    for (const auto& c : facts.Mantenute) {
      if (skipped(c) || !invalidity(c).AnamnesiSenzaVoceDM) continue;
      std::string label = entryLabel(c);
      std::string q = entryQualifier(c, profile, label);
      out.push_back({c.Nome, std::move(label), std::move(q), c.Gravity, true, c.Label});
    }
  }
  std::ranges::stable_sort(out, [](const DiagnosiEntry& a, const DiagnosiEntry& b) {
    if (a.Gravity != b.Gravity) return a.Gravity > b.Gravity;
    return a.Label < b.Label;
  });
  // A condition the reports grade at its mildest stage does not lead the others, whatever its
  // catalogue gravity.
  std::ranges::stable_partition(out, [&](const DiagnosiEntry& e) {
    return !std::ranges::any_of(facts.Mantenute, [&](const ProfiloCondizione& c) {
      return c.Nome == e.Nome && c.Label == e.LabelProfilo && engine::GradedAtMildest(profile, c);
    });
  });
  if (!weightiest.empty()) {
    auto top = std::ranges::find(out, weightiest, &DiagnosiEntry::Nome);
    if (top != out.end() && !top->IsAnamnesis) {
      const std::string system = engine::BodySystemOf(top->Nome);
      auto lead = std::ranges::find_if(out, [&](const DiagnosiEntry& e) {
        return !e.IsAnamnesis && !system.empty() && engine::BodySystemOf(e.Nome) == system;
      });
      if (lead != out.end() && lead < top) std::rotate(lead, top, top + 1);
    }
  }
  return out;
}

TemplateInput templateInput(const ClinicalProfile& profile, bool withTherapies) {
  TemplateInput in;
  in.Eta = profile.Eta;
  in.Sesso = profile.Sesso;
  if (auto [tipo, ev] = engine::DetectTipoCertificato(profile); tipo == "AGGRAVAMENTO") {
    in.Aggravamento.IsActive = true;
    in.Aggravamento.Prefix =
        IsZero(ev.DataUltimoRiconoscimento)
            ? "In rivalutazione per aggravamento del precedente riconoscimento."
            : "In rivalutazione per aggravamento successivo al precedente riconoscimento del " +
                  FormatDMY(ev.DataUltimoRiconoscimento) + ".";
  }
  in.TumorMarkerNarrative = engine::BuildTumorMarkerNarrativeText(profile);
  const engine::LabsByName labs = labsByName(profile);
  in.EntriesPerAnno = timeline(profile, withTherapies, labs);
  in.TerapieAttive = anamnesisTherapies(profile, withTherapies);
  // A procedure the timeline has written already (a condition's device, or an operation written
  // after its condition) is not listed again among the procedures.
  // The catalogue may hold the operation as the condition it leaves (a valve replacement is the
  // patient's valve prosthesis): one name, one fact.
  std::string timelineWords;
  NameSet timelineNames;
  for (const auto& g : in.EntriesPerAnno)
    for (const auto& c : g.Conds) {
      timelineWords += c.Label + ", " + c.QualifierInline + "; ";
      timelineNames.insert(c.Nome);
    }
  // A joint replacement the prosthesis condition's line already says is that line's operation.
  std::vector<std::string> names(timelineNames.begin(), timelineNames.end());
  const std::vector<std::string>& jointOperations = engine::linkedProcedures("gonartrosi_coxartrosi");
  auto saidByProsthesis = [&](const std::string& n) {
    return engine::OperationWrittenApart("gonartrosi_coxartrosi", names) &&
           std::ranges::find(jointOperations, n) != jointOperations.end();
  };
  for (const auto& pr : profile.Procedure)
    if (!pr.Nome.empty() && !isGenericProcedure(pr.Nome) && !timelineNames.contains(pr.Nome) &&
        !engine::procedureNamedIn(pr.Nome, timelineWords) && !saidByProsthesis(pr.Nome))
      in.ProcedurePregresse.push_back(pr.Nome);
  in.DiagnosiEntries = diagnosiEntries(true, profile);
  in.DecorsoCtx = buildDecorsoCtx(diagnosiEntries(false, profile), profile);
  return in;
}

}  // namespace

std::vector<DiagnosiEntry> buildDiagnosiEntriesWithFilter(bool relevance, const ClinicalProfile& profile) {
  return engine::WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return diagnosiEntries(relevance, p); });
}

std::vector<DiagnosiEntry> buildEveryDiagnosiEntry(const ClinicalProfile& profile) {
  return engine::WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return diagnosiEntries(false, p, true); });
}

TemplateInput buildTemplateInput(const ClinicalProfile& profile, bool withTherapies) {
  return engine::WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return templateInput(p, withTherapies); });
}

namespace {

Json entryJson(const DiagnosiEntry& e) {
  return {{"Nome", e.Nome}, {"Label", e.Label}, {"QualifierInline", e.QualifierInline},
          {"Gravity", e.Gravity}, {"IsAnamnesis", e.IsAnamnesis}};
}
template <class T, class F>
Json listJson(const std::vector<T>& v, F&& f) {
  Json a = Json::array();
  for (const auto& x : v) a.push_back(f(x));
  return a;
}
Json terapiaJson(const TerapiaSummary& t) { return {{"Classe", t.Classe}, {"Farmaco", t.Farmaco}}; }

}  // namespace

Json ToJson(const DecorsoCtx& d) {
  Json j = Json::object();
  j["CondPrincipale"] = entryJson(d.CondPrincipale);
  j["QuadroClinico"] = d.QuadroClinico;
  j["Comorbidita"] = listJson(d.Comorbidita, entryJson);
  j["CondMinori"] = listJson(d.CondMinori, entryJson);
  j["TerapieAttiveDecorso"] = listJson(d.TerapieAttiveDecorso, terapiaJson);
  j["LabValuesRecenti"] = listJson(d.LabValuesRecenti, [](const LabValueSummary& v) {
    return Json{{"Nome", v.Nome}, {"Valore", v.Valore}, {"Unita", v.Unita}};
  });
  j["ScoreClinici"] = listJson(d.ScoreClinici, [](const ScoreSummary& s) {
    return Json{{"Sigla", s.Sigla}, {"Valore", s.Valore}, {"Descrizione", s.Descrizione}};
  });
  j["StatoFunzionale"] = d.StatoFunzionale;
  j["PrognosiClasse"] = d.PrognosiClasse;
  j["PrognosiTesto"] = d.PrognosiTesto;
  return j;
}

Json ToJson(const TemplateInput& in) {
  Json j = Json::object();
  j["Eta"] = in.Eta;
  j["Sesso"] = in.Sesso;
  j["Aggravamento"] = {{"IsActive", in.Aggravamento.IsActive}, {"Prefix", in.Aggravamento.Prefix}};
  j["TumorMarkerNarrative"] = in.TumorMarkerNarrative;
  j["EntriesPerAnno"] = listJson(in.EntriesPerAnno, [](const EntriesAnno& g) {
    return Json{{"Anno", g.Anno}, {"Conds", listJson(g.Conds, [](const CondEntry& c) {
                   return Json{{"Nome", c.Nome}, {"Label", c.Label}, {"QualifierInline", c.QualifierInline}};
                 })}};
  });
  j["TerapieAttive"] = listJson(in.TerapieAttive, terapiaJson);
  j["ProcedurePregresse"] = in.ProcedurePregresse;
  j["DiagnosiEntries"] = listJson(in.DiagnosiEntries, entryJson);
  j["DecorsoCtx"] = ToJson(in.DecorsoCtx);
  return j;
}

}  // namespace breluna::compose
