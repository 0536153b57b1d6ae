/*
 * Turns a clinical profile into reasons for the message's two suggestions and works out where the
 * patient's province stands. EvaluateMess1750 applies the age limit, then runs three independent
 * steps: the address routing, the chronic list and the decline list. Each suggestion flag is
 * simply whether its list has an entry. Both lists match condition names against one set of
 * tables, built on first use and then only read. The routing asks the two province registries,
 * which must be loaded beforehand, or no province is found.
 */
#include "engine/inps/mess1750_evaluator.h"

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/province_italiane.h"
#include "engine/inps/province_sperimentali.h"
#include "engine/profile/condition_codes.h"

namespace breluna::engine {
namespace {

constexpr int kMinAge = 70;
constexpr int kRecentMonths = 6;
constexpr size_t kMaxChronicReasons = 8;
// Higher than kMinAge, so a patient of 70 to 74 never gets the multimorbidity reason.
constexpr int kMultimorbidityMinAge = 75;
constexpr int kMultimorbidityMinConditions = 4;
constexpr int kInvalidatingGravity = 4;

Mess1750Tables buildTables() {
  Mess1750Tables t;
  // Keys are compared exactly with a condition's Nome, so a key renamed on one side only stops
  // matching without any error. Two keys may share a text, as the two heart-failure names do.
  t.degenerative = {
      {"demenza", "Demenza"},
      {"alzheimer", "Malattia di Alzheimer"},
      {"demenza_vascolare", "Demenza vascolare"},
      {"deterioramento_cognitivo", "Deterioramento cognitivo cronico"},
      {"deficit_cognitivo", "Deficit cognitivo cronico"},
      {"parkinson", "Malattia di Parkinson"},
      {"parkinsonismo", "Parkinsonismo"},
      {"sla", "Sclerosi laterale amiotrofica (SLA)"},
      {"sclerosi_multipla", "Sclerosi multipla"},
      {"huntington", "Malattia di Huntington"},
      {"atassia_friedreich", "Atassia di Friedreich"},
      {"distrofia_muscolare", "Distrofia muscolare"},
      {"charcot_marie_tooth", "Charcot-Marie-Tooth"},
      {"postumi_ictus", "Postumi cerebrovascolari (esiti di ictus)"},
      {"emiplegia", "Emiplegia"},
      {"emiparesi", "Emiparesi residua"},
      {"paraplegia", "Paraplegia"},
      {"tetraplegia", "Tetraplegia"},
      {"cachessia", "Cachessia"},
      {"sarcopenia", "Sarcopenia"},
      {"neoplasia_metastatica", "Neoplasia con metastasi"},
      {"insufficienza_respiratoria", "Insufficienza respiratoria cronica"},
      {"insufficienza_cardiaca", "Scompenso cardiaco cronico"},
      {"scompenso_cardiaco", "Scompenso cardiaco cronico"},
      // The condition names say nothing of the stage: a severity word here would claim what
      // the reports may not state.
      {"irc", "Insufficienza renale cronica"},
      {"insufficienza_epatica", "Insufficienza epatica cronica"},
      {"cirrosi", "Cirrosi epatica"},
      {"bpco", "BPCO"},
  };
  t.functional = {
      {"allettamento", "Allettamento documentato"},
      {"intrasportabilita", "Paziente intrasportabile"},
      {"sindrome_da_immobilizzazione", "Sindrome da immobilizzazione"},
      {"piaghe_da_decubito", "Lesioni da decubito"},
      {"frattura_femore", "Frattura del femore (collo/sottotrocanterica)"},
      {"frattura_collo_femore", "Frattura del collo del femore"},
      {"disfagia", "Disfagia con rischio ab ingestis"},
      {"incontinenza", "Incontinenza sfinterica"},
      {"cadute_ripetute", "Cadute ripetute"},
      {"deterioramento_funzionale", "Deterioramento funzionale documentato"},
  };
  // Membership matters only inside the recent window: a name missing here still gives a chronic
  // reason when its diagnosis is older or undated.
  t.intrinsicallyChronic = {
      "diabete_tipo1", "diabete_tipo2", "diabete", "ipotiroidismo", "ipertiroidismo", "tiroidite", "obesita",
      "ipertensione", "ipertensione_essenziale", "cardiopatia_ipertensiva", "cardiopatia_ischemica",
      "scompenso_cardiaco", "fibrillazione_atriale", "valvulopatia", "bpco", "asma", "fibrosi_polmonare",
      "insufficienza_respiratoria", "irc", "insufficienza_renale", "nefropatia_diabetica", "alzheimer", "demenza",
      "demenza_vascolare", "parkinson", "parkinsonismo", "sclerosi_multipla", "sla", "huntington",
      "atassia_friedreich", "epilessia", "deterioramento_cognitivo", "artrite_reumatoide",
      "lupus_eritematoso_sistemico", "sclerosi_sistemica", "spondilite_anchilosante", "crioglobulinemia", "behcet",
      "sjogren", "connettivite_mista", "granulomatosi_wegener", "arterite_gigantocellulare", "mieloma",
      "leucemia_mieloide", "leucemia_linfatica", "linfoma", "morbo_crohn", "colite_ulcerosa", "cirrosi",
      "epatite_cronica", "anemia_falciforme", "talassemia", "fibrosi_cistica", "porfiria", "amiloidosi",
      "distrofia_muscolare", "charcot_marie_tooth", "mastocitosi", "deficit_ipofisario", "deficit_gh",
      "cecita_totale", "sordita_prelinguale", "schizofrenia", "disturbo_bipolare", "depressione_maggiore",
  };
  return t;
}

// Tested before the date, so a condition rejected here is dropped even when its name is in
// intrinsicallyChronic, and it takes none of the kMaxChronicReasons places.
bool chronicExcluded(const ProfiloCondizione& c) {
  return c.Nome == "familiarita_oncologica" || c.Nome.starts_with("icd9_explicit_") || isResolvedOrAnamnestic(c);
}

// Keeps the first eight conditions that pass, in profile order; equal labels are not merged.
std::vector<Mess1750Reason> chronicReasons(const ClinicalProfile& p, const Mess1750Tables& t, Time now) {
  const Time cutoff = SubtractMonthsNormalized(now, kRecentMonths);
  std::vector<Mess1750Reason> out;
  for (const auto& c : p.Condizioni) {
    if (out.size() >= kMaxChronicReasons) break;
    if (chronicExcluded(c)) continue;
    // An undated diagnosis counts as not recent, and so does one dated exactly at the cut-off.
    // With now at 15 July the cut-off is 15 January: of two diagnoses dated 1 March, "bpco" is
    // kept through the table and a name outside it is skipped.
    const bool recent = c.DataPrimaDiagnosi != Time{} && c.DataPrimaDiagnosi > cutoff;
    if (recent && !t.intrinsicallyChronic.contains(c.Nome)) continue;
    out.push_back({cleanLabelForReason(c.Label), c.CodiceICD9, "cond_cronica"});
  }
  return out;
}

std::vector<Mess1750Reason> declineReasons(const ClinicalProfile& p, const Mess1750Tables& t) {
  std::vector<Mess1750Reason> out;
  std::set<std::string> seen;
  auto add = [&](Mess1750Reason r) {
    // The first reason with a given category and label wins, along with its ICD-9 code:
    // insufficienza_cardiaca followed by scompenso_cardiaco leaves one "Scompenso cardiaco
    // cronico".
    if (seen.insert(r.Category + "|" + r.Label).second) out.push_back(std::move(r));
  };
  for (const auto& c : p.Condizioni) {
    // A condition that names only a paresis must not be reported as a plegia: emiplegia is looked
    // up as emiparesi, and every other name gets an empty key, which the degenerative table does
    // not hold. The functional look-up still uses the real name.
    const std::string key = !NamesParesisOnly(c) ? c.Nome : c.Nome == "emiplegia" ? "emiparesi" : "";
    // The chain gives one reason at most per condition: degenerative, then functional, then the
    // 820 code. So frattura_femore coded 820.8 takes its table text, while a name in neither table
    // with that code becomes "Frattura del femore 820.8".
    if (auto it = t.degenerative.find(key); it != t.degenerative.end())
      add({it->second, c.CodiceICD9, "degenerativa"});
    else if (auto fn = t.functional.find(c.Nome); fn != t.functional.end())
      add({fn->second, c.CodiceICD9, "funzionale"});
    else if (c.CodiceICD9.size() >= 3 && c.CodiceICD9.starts_with("820"))
      add({"Frattura del femore " + c.CodiceICD9, c.CodiceICD9, "funzionale"});
  }
  // The count goes by Gravity alone, independently of the tables above: at 75 years four
  // conditions of gravity 4 or more add one reason, three add none. It carries no ICD-9 code
  // because it stands for no single condition.
  if (p.Eta >= kMultimorbidityMinAge) {
    int invalidating = 0;
    for (const auto& c : p.Condizioni)
      if (c.Gravity >= kInvalidatingGravity) ++invalidating;
    if (invalidating >= kMultimorbidityMinConditions)
      add({Sprintf("Polipatologia geriatrica (%d condizioni invalidanti, eta' %d anni)", invalidating, p.Eta), "",
           "polipatologia_geriatrica"});
  }
  return out;
}

}  // namespace

const Mess1750Tables& mess1750Tables() {
  // A function-local static is initialised once, even with concurrent first callers, so an
  // evaluation does not depend on the start-up stage having run.
  static const Mess1750Tables t = buildTables();
  return t;
}

startup::LoadResult initMess1750Evaluator() {
  const Mess1750Tables& t = mess1750Tables();
  return startup::TableSizes{{"degenerative", t.degenerative.size()},
                             {"funzionali", t.functional.size()},
                             {"croniche", t.intrinsicallyChronic.size()}};
}

bool isResolvedOrAnamnestic(const ProfiloCondizione& c) {
  static const std::set<std::string, std::less<>> kPastTimes = {"remota",  "passato",   "risolta",   "risolto",
                                                                "guarita", "guarito",   "pregressa", "pregresso",
                                                                "trascorsa", "anamnestico"};
  // The whole trimmed text must equal one of the words, in either case: "Pregressa " matches,
  // "pregressa nel 2010" does not.
  if (kPastTimes.contains(text::ToLower(text::TrimSpace(c.Modifiers.TempoQualitativo)))) return true;
  for (const auto& q : c.Modifiers.Qualificatori) {
    std::string l = text::ToLower(text::TrimSpace(q));
    if (l == "pregresso" || l == "pregressa" || l == "anamnestico") return true;
  }
  return false;
}

std::string cleanLabelForReason(std::string_view label) {
  // The order sets the priority: " senza menzione" is cut first even when the other phrase stands
  // earlier in the label. The second is a stem, so it covers each gender and number.
  for (std::string_view phrase : {" senza menzione", " non specificat"})
    if (size_t at = label.find(phrase, 1); at != std::string_view::npos) return std::string(label.substr(0, at));
  return std::string(label);
}

std::optional<Mess1750Evaluation> EvaluateMess1750(const ClinicalProfile& p, Time now) {
  if (p.Eta < kMinAge) return std::nullopt;
  const Mess1750Tables& t = mess1750Tables();
  Mess1750Evaluation ev;
  ev.AgeYears = p.Eta;
  ProvinciaRouting r = DeterminaProvinciaSperimentale(p.Anagrafica);
  ev.ProvinciaInSperimentazione = r.InSperimentazione;
  ev.ProvinciaResidenza = r.Nome;
  ev.ProvinciaFaseSperimentale = r.Fase;
  ev.ChronicReasons = chronicReasons(p, t, now);
  ev.SuggestionChronic = !ev.ChronicReasons.empty();
  ev.DeclineReasons = declineReasons(p, t);
  ev.SuggestionDecline = !ev.DeclineReasons.empty();
  return ev;
}

ProvinciaRouting DeterminaProvinciaSperimentale(const std::optional<AnagraficaEstratta>& a) {
  ProvinciaRouting remembered;
  if (!a) return remembered;
  for (const std::string* address : {&a->Domicilio, &a->Residenza}) {
    if (address->empty()) continue;
    std::string candidate = EstraiProvinciaDaIndirizzo(*address);
    if (candidate.empty()) continue;
    // An experimental province ends the search at once, so an ordinary domicile does not hide an
    // experimental residence.
    if (auto sp = IsProvinciaSperimentale(candidate)) return {true, sp->Nome, sp->Fase};
    // The flag becomes false rather than staying absent, which separates a known province outside
    // the experiment from none found. When both addresses give an ordinary province, the residence
    // overwrites the domicile.
    if (auto it = IsProvinciaItaliana(candidate)) remembered = {false, *it, 0};
  }
  return remembered;
}

}  // namespace breluna::engine
