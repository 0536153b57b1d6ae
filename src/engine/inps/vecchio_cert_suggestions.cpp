#include "engine/inps/vecchio_cert_suggestions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/grave_icd9_dm2007.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/quesiti.h"
#include "engine/profile/condition_codes.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

struct NameReason {
  std::string_view nome, reason;
};

// Conditions that by themselves make the patient one who cannot be moved.
constexpr NameReason kIntrasportabile[] = {
    {"allettamento", "Allettamento documentato"},
    {"intrasportabilita", "Intrasportabilita' documentata"},
    {"sla", "SLA avanzata"},
    {"tetraplegia", "Tetraplegia"},
    {"cachessia", "Cachessia"},
    {"piaghe_da_decubito", "Piaghe da decubito"},
    {"piaga_da_decubito", "Piaga da decubito"},
};

// Conditions that leave the patient unable to walk without a companion's permanent help.
constexpr NameReason kDeambulazione[] = {
    {"paraplegia", "Paraplegia"},
    {"tetraplegia", "Tetraplegia"},
    {"emiplegia", "Emiplegia"},
    {"postumi_ictus", "Postumi cerebrovascolari (esiti ictus)"},
    {"allettamento", "Allettamento documentato"},
    {"intrasportabilita", "Intrasportabilita' documentata"},
    {"sla", "SLA (Sclerosi laterale amiotrofica)"},
    {"distrofia_muscolare", "Distrofia muscolare progressiva"},
    {"frattura_collo_femore", "Frattura del collo del femore"},
    {"piaghe_da_decubito", "Piaghe da decubito (immobilita')"},
    {"piaga_da_decubito", "Piaga da decubito (immobilita')"},
    {"sindrome_da_immobilizzazione", "Sindrome da immobilizzazione"},
    {"cachessia", "Cachessia (debolezza generale)"},
    {"distonia_muscolare", "Distonia muscolare grave"},
    {"morbo_pick", "Malattia di Pick"},
    {"corea_huntington", "Corea di Huntington"},
    {"atassia_friedreich", "Atassia di Friedreich"},
    {"atrofia_multisistemica", "Atrofia multisistemica"},
    {"morbo_parkinson", "Morbo di Parkinson (stadi avanzati)"},
    {"parkinson", "Morbo di Parkinson (stadi avanzati)"},
};

// Conditions that leave the patient unable to perform the acts of daily life alone.
constexpr NameReason kAttiQuotidiani[] = {
    {"demenza", "Demenza severa documentata"},
    {"alzheimer", "Malattia di Alzheimer"},
    {"demenza_vascolare", "Demenza vascolare"},
    {"deterioramento_cognitivo", "Deterioramento cognitivo grave"},
    {"allettamento", "Allettamento documentato"},
    {"intrasportabilita", "Intrasportabilita' documentata"},
    {"cachessia", "Cachessia documentata"},
    {"tetraplegia", "Tetraplegia"},
    {"sla", "SLA avanzata"},
    {"piaghe_da_decubito", "Lesioni da decubito (compromissione autonomia)"},
    {"huntington", "Malattia di Huntington avanzata"},
};

template <size_t N>
std::optional<std::string_view> reasonOf(const NameReason (&table)[N], std::string_view nome) {
  for (const auto& row : table)
    if (row.nome == nome) return row.reason;
  return std::nullopt;
}

// Total bilateral blindness and congenital or prelingual deafness, by exact code.
bool isCecitaTotale(std::string_view code) {
  static const std::set<std::string, std::less<>> kCodes = {"369.0",  "369.00", "369.01", "369.02", "369.03",
                                                             "369.04", "369.05", "369.06", "369.07", "369.08",
                                                             "369.09", "369.3",  "369.4"};
  return kCodes.contains(code);
}
bool isSorditaPrelinguale(std::string_view code) { return code == "389.7" || code == "389.18"; }

std::string codedLabel(const ProfiloCondizione& c) { return c.Label + " (" + c.CodiceICD9 + ")"; }

// The number truncated toward zero, as the reasons write it.
long long wholePart(double v) { return static_cast<long long>(std::trunc(v)); }

void dedup(std::vector<std::string>& reasons) {
  std::set<std::string, std::less<>> seen;
  std::erase_if(reasons, [&](const std::string& r) { return !seen.insert(r).second; });
}

// A box answers "SI" once it has a reason; at most five distinct reasons are kept.
void settle(CheckboxBox& box) {
  dedup(box.Reasons);
  if (box.Reasons.size() > 5) box.Reasons.resize(5);
  box.Valore = std::string(box.Reasons.empty() ? kNonMiEsprimo : kSI);
}

// A condition the reports place in the past (healed, resolved, history only) documents no
// invalidity of today.
// Nor does one whose measures show no impairment (both eyes at 10/10, hearing within 25 dB), as the
// estimate reads them.
bool isInvalidante(const ClinicalProfile& p, const ProfiloCondizione& c) {
  return c.Gravity >= 3 && c.Nome != "familiarita_oncologica" && !c.SoloAnamnesi && MisureSenzaMenomazione(p, c).empty();
}

bool isOncologicalAndCurrent(const ProfiloCondizione& c, const std::vector<ProfiloTerapia>& terapie) {
  std::string nome = text::ToLower(c.Nome);
  if (nome == "familiarita_oncologica") return false;
  std::string label = text::ToLower(c.Label);
  for (std::string_view past : {"esiti", "anamnesi personale", "pregresso", "in remissione"})
    if (text::Contains(label, past)) return false;
  if (NeoplasiaConclusa(c, terapie)) return false;  // as the neoplasia question reads it
  if (nome.starts_with("neoplasia_") || nome.starts_with("linfoma") || nome == "leucemia" || nome == "mieloma")
    return true;
  // Malignant neoplasms of the ICD-9-CM chapter, 140 to 208, compared as text.
  if (c.CodiceICD9.size() < 3) return false;
  std::string_view family = std::string_view(c.CodiceICD9).substr(0, 3);
  return family >= "140" && family <= "208";
}

const RE2& iadlFunzioniPerse() {
  static const RE2 re(R"re((?i)\biadl\s*[:=]?\s*(\d+)\s*/\s*8\s+funzion[ei]\s+pers[ei])re", RE2::Quiet);
  return re;
}
const RE2& badlFunzioniPerse() {
  static const RE2 re(R"re((?i)\bbadl\s*[:=]?\s*(\d+)\s*/\s*6\s+funzion[ei]\s+pers[ei])re", RE2::Quiet);
  return re;
}

// The count of the expression's first match the report states of the patient now; 0 when it
// does not read, nothing without such a match. A relative's loss of autonomy («la madre,
// IADL 7/8 funzioni perse»), a denied or a planned assessment is no reason of the patient's.
std::optional<long long> firstCount(const RefertoAnnotato& r, const RE2& re) {
  for (const Menzione& m : OccorrenzeRe(r, re, "scala")) {
    std::string digits;
    if (m.Stato != Asserzione::Presente || !RE2::PartialMatch(m.Valore, re, &digits)) continue;
    return text::ParseInt(digits).value_or(0);
  }
  return std::nullopt;
}

// The text a scale reason shows: its description, else its stage, else its whole value.
std::string shown(const ScoreClinico& s, long long v) {
  if (!s.Descrizione.empty()) return s.Descrizione;
  if (!s.Stadio.empty()) return s.Stadio;
  return v > 0 ? std::to_string(v) : std::string();
}

void scaleReasons(const std::string& name, const ScoreClinico& s, std::vector<std::string>& walking,
                  std::vector<std::string>& daily) {
  const std::string n = text::ToLower(name);
  const long long v = wholePart(s.Valore);
  const std::string t = shown(s, v);
  auto has = [&](std::string_view w) { return text::Contains(n, w); };
  if (has("barthel") && v >= 1 && v <= 39) daily.push_back("Barthel " + t + " (severa dipendenza)");
  if (has("adl") && v >= 1 && v <= 2) daily.push_back("ADL " + t + " (perdita autonomia funzionale)");
  if (has("mmse") && v >= 1 && v <= 11) daily.push_back("MMSE " + t + " (demenza severa)");
  if (has("moca") && v >= 1 && v <= 21)
    daily.push_back("MoCA " + t + "/30 (deterioramento cognitivo significativo, cutoff <26 secondo Nasreddine et al., 2005)");
  if (has("npi") && v >= 40) daily.push_back("NPI " + t + "/144 (disturbi comportamentali significativi)");
  if (n == "cdr" && v >= 2) daily.push_back("CDR " + t + " (demenza moderata-grave, Hughes et al., 1982)");
  if ((has("clock") || has("orologio")) && v >= 1 && v <= 3)
    daily.push_back("Clock Drawing " + t + "/10 (deficit cognitivo-esecutivo)");
  if (has("ecog") && v >= 4) {
    walking.push_back("ECOG PS " + t + " (totalmente disabile, costretto a letto)");
    daily.push_back("ECOG PS " + t + " (incapace di cura di sé)");
  }
  if (has("ecog") && v == 3) daily.push_back("ECOG PS " + t + " (letto/sedia >50% del tempo, autonomia compromessa)");
  if (has("karnofsky") || n == "kps") {
    if (v >= 1 && v <= 40) daily.push_back("Karnofsky KPS " + t + "% (richiede assistenza considerevole)");
    if (v >= 1 && v <= 30) walking.push_back("Karnofsky KPS " + t + "% (severamente disabile)");
  }
}

}  // namespace

std::vector<FinalitaSuggestion> SuggerisciFinalitaRilascio(const ClinicalProfile& p) {
  std::vector<FinalitaSuggestion> out;
  if (p.Condizioni.empty()) return out;
  std::vector<std::string> invalidanti, cecita, sordita;
  bool anyInvalidante = false, anyGrave = false;
  for (const auto& c : p.Condizioni) {
    if (isInvalidante(p, c)) {
      anyInvalidante = true;
      if (invalidanti.size() < 3) invalidanti.push_back(c.Label);
    }
    if (isCecitaTotale(c.CodiceICD9)) cecita.push_back(codedLabel(c));
    if (isSorditaPrelinguale(c.CodiceICD9)) sordita.push_back(codedLabel(c));
    if (!anyGrave && LookupGraveDM2007(c.CodiceICD9) && !NamesParesisOnly(c)) anyGrave = true;
  }
  if (anyInvalidante) out.push_back({"invalidita_civile", {"Cond invalidanti documentate: " + text::Join(invalidanti, ", ")}});
  if (!cecita.empty()) out.push_back({"cecita", cecita});
  if (!sordita.empty()) out.push_back({"sordita", sordita});
  if (!cecita.empty() && !sordita.empty())
    out.push_back({"sordocecita", {"Compresenza cecita' totale + sordita' prelinguale (L. 24 giugno 2010 n. 107)"}});
  if (!anyInvalidante) return out;
  out.push_back({"handicap",
                 {anyGrave ? "Patologia cronica + criteri D.M. 2/8/2007 (esclusione visite controllo) — verifica L.104 "
                             "art. 3 c. 3 grave"
                           : "Patologia cronica documentata — la commissione INPS valuta L.104 art. 3 c. 1 (non grave) "
                             "vs c. 3 (grave)"}});
  if (p.Eta >= 15 && p.Eta <= 67)
    out.push_back({"disabilita", {Sprintf("Eta' lavorativa (%d anni) + cond invalidante: candidato collocamento mirato "
                                          "L. 68/1999 (>=46%% IT)",
                                          p.Eta)}});
  if (p.Eta >= 1 && p.Eta <= 18)
    out.push_back({"inclusione_scolastica",
                   {Sprintf("Eta' scolare (%d anni) + cond invalidante: accertamento per inclusione scolastica "
                            "(L. 107/2015)",
                            p.Eta)}});
  return out;
}

CheckboxSuggestions SuggerisciCheckboxes(const ClinicalProfile& p) {
  CheckboxSuggestions b;
  for (const auto& c : p.Condizioni)
    if (LookupGraveDM2007(c.CodiceICD9) && !NamesParesisOnly(c)) b.Gravita.Reasons.push_back(codedLabel(c));
  if (b.Gravita.Reasons.empty() && p.Eta >= 80) {
    // Several documented chronic conditions in the very old weigh as one grave condition.
    size_t count = 0;
    for (const auto& c : p.Condizioni) count += c.CheckboxOnly ? 0 : 1;
    size_t needed = p.Eta >= 95 ? 3 : p.Eta >= 90 ? 4 : 5;
    if (count >= needed)
      b.Gravita.Reasons.push_back(
          Sprintf("Polipatologia cronica in eta' geriatrica (%d anni, %d cond documentate)", p.Eta, count));
  }

  for (const auto& c : p.Condizioni)
    if (isOncologicalAndCurrent(c, p.Terapie)) b.NeoplasticaInAtto.Reasons.push_back(codedLabel(c));

  for (const auto& c : p.Condizioni)
    if (auto r = reasonOf(kIntrasportabile, c.Nome)) b.Intrasportabile.Reasons.emplace_back(*r);
  auto score = [&](const char* name) -> const ScoreClinico* {
    auto it = p.ScoreClinici.find(name);
    return it == p.ScoreClinici.end() ? nullptr : &it->second;
  };
  if (const ScoreClinico* s = score("ADL"); s && s->Valore > 0 && s->Valore <= 2)
    b.Intrasportabile.Reasons.push_back(
        Sprintf("ADL %d/6 (autonomia gravemente compromessa)", wholePart(s->Valore)));
  if (const ScoreClinico* s = score("Barthel"); s && s->Valore > 0 && s->Valore < 40)
    b.Intrasportabile.Reasons.push_back(Sprintf("Barthel %d/100 (dipendenza grave)", wholePart(s->Valore)));
  if (const ScoreClinico* s = score("FRAILTY"); s && s->Valore >= 7)
    b.Intrasportabile.Reasons.push_back(Sprintf("Frailty %d (molto fragile)", wholePart(s->Valore)));

  for (CheckboxBox* box : {&b.Gravita, &b.NeoplasticaInAtto, &b.Intrasportabile}) settle(*box);
  return b;
}

AccompagnamentoSuggestion SuggerisciAccompagnamento(const ClinicalProfile& p) {
  AccompagnamentoSuggestion a;
  std::vector<std::string>& walking = a.DeambulazioneReasons;
  std::vector<std::string>& daily = a.AttiQuotidianiReasons;

  // A multiple sclerosis stops the patient walking only at the EDSS steps where walking needs
  // a wheelchair (7 and above); a lower or unknown step is no such impairment.
  std::optional<double> edss;
  if (auto it = p.ScoreClinici.find("EDSS"); it != p.ScoreClinici.end() && it->second.Valore > 0) edss = it->second.Valore;
  for (const auto& c : p.Condizioni) {
    const std::string& code = c.CodiceICD9;
    if (c.Nome == "sclerosi_multipla" && edss && *edss >= 7)
      walking.push_back(Sprintf("Sclerosi multipla con EDSS %.1f (deambulazione non possibile senza carrozzina)", *edss));
    // The hemiplegia entry holds the paresis too, and a paresis is no inability to walk.
    if (NamesParesisOnly(c)) continue;
    if (auto r = reasonOf(kDeambulazione, c.Nome)) walking.emplace_back(*r);
    if ((code.size() >= 3 && (code.starts_with("344") || code.starts_with("342") || code.starts_with("820"))) ||
        code == "V49.84")
      walking.push_back(codedLabel(c));
    if (code == "369.0" || code == "369.00" || code == "369.3" || code == "369.4")
      walking.push_back("Cecita' totale " + code);
  }
  for (const auto& c : p.Condizioni) {
    const std::string& code = c.CodiceICD9;
    if (auto r = reasonOf(kAttiQuotidiani, c.Nome)) daily.emplace_back(*r);
    if ((code.starts_with("290") || code.starts_with("294") || code.starts_with("331")) && c.Gravity > 5)
      daily.push_back(Sprintf("%s (%s, gravity %d)", c.Label, code, c.Gravity));
  }
  // The profile keeps its scales by name; std::map walks them in ascending name order.
  for (const auto& [name, s] : p.ScoreClinici) scaleReasons(name, s, walking, daily);
  // The newest reliably dated report that counts the lost functions speaks for the patient now:
  // an older count beside it is a past state.
  std::vector<const RefertoAnnotato*> newestFirst;
  for (const auto& r : p.Referti) newestFirst.push_back(&r);
  std::ranges::stable_sort(newestFirst, [](const RefertoAnnotato* a, const RefertoAnnotato* b) {
    const bool datedA = !IsZero(a->Data) && !a->DataInaffidabile, datedB = !IsZero(b->Data) && !b->DataInaffidabile;
    if (datedA != datedB) return datedA;
    return datedA && a->Data > b->Data;
  });
  auto newestCount = [&](const RE2& re) -> std::optional<long long> {
    for (const RefertoAnnotato* r : newestFirst)
      if (auto n = firstCount(*r, re)) return n;
    return std::nullopt;
  };
  if (auto n = newestCount(iadlFunzioniPerse()); n && *n > 5)
    daily.push_back(Sprintf("IADL %d/8 funzioni perse (perdita totale autonomia strumentale)", *n));
  if (auto n = newestCount(badlFunzioniPerse()); n && *n > 3)
    daily.push_back(Sprintf("BADL %d/6 funzioni perse (perdita autonomia base)", *n));
  if (daily.empty() && !walking.empty() && p.Eta >= 90)
    daily.push_back(
        Sprintf("Compromissione autonomia AVQ in eta' geriatrica (%d anni) con impossibilita' deambulare", p.Eta));

  dedup(walking);
  dedup(daily);
  a.ImpossibilitataDeambulare = std::string(walking.empty() ? kNonMiEsprimo : kSI);
  a.NonInGradoAttiQuotidiani = std::string(daily.empty() ? kNonMiEsprimo : kSI);
  return a;
}

bool isDisabilitaIntellettivaICD9(std::string_view code) {
  code = text::TrimSpace(code);
  for (std::string_view family : {"317", "318", "319", "299"})
    if (code == family || (code.starts_with(family) && code.size() > 3 && code[3] == '.')) return true;
  return false;
}

std::optional<DisabilitaIntellettivaSuggestion> SuggerisciDisabilitaIntellettiva(const ClinicalProfile& p) {
  // The code is kept as stored; the reason writes it without the blanks a report may leave.
  for (const auto& c : p.Condizioni)
    if (isDisabilitaIntellettivaICD9(c.CodiceICD9))
      return DisabilitaIntellettivaSuggestion{true, c.CodiceICD9, c.Label,
                                              "Condizione documentata con codice ICD-9 di disabilità "
                                              "intellettiva/relazionale (" +
                                                  std::string(text::TrimSpace(c.CodiceICD9)) + ")"};
  return std::nullopt;
}

startup::LoadResult initVecchioCertSuggestions() {
  for (const RE2* re : {&iadlFunzioniPerse(), &badlFunzioniPerse()})
    if (!re->ok()) return startup::StopStart(Errorf("vecchio_cert_suggestions: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{};
}

}  // namespace breluna::engine
