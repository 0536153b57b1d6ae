#include "engine/sections/functional_status.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include <re2/re2.h>

#include "common/clock.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/quesiti.h"
#include "engine/knowledge/conditions.h"
#include "engine/profile/condition_codes.h"
#include "engine/profile/merge_by_code.h"
#include "engine/sections/prognosi.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/functional_extractors.h"

namespace breluna::engine {

namespace {

const std::set<std::string, std::less<>> kMajorSurgery = {
    "colecistectomia", "artrodesi",         "mastectomia",          "colectomia",
    "prostatectomia",  "nefrectomia",       "tiroidectomia",        "gastrectomia",
    "resezione",       "protesi_anca",      "protesi_ginocchio",    "artroprotesi",
    "bypass_aortocoronarico", "sostituzione_valvolare", "laminectomia", "isterectomia",
    "amputazione",     "trapianto_renale",      "amputazione_addomino-perineale_del_retto", "amputazione_del_retto",
};
const std::vector<std::string> kOncologicWords = {"neoplasia", "carcinoma", "tumore", "linfoma",
                                                  "leucemia",  "melanoma",  "mieloma"};
const std::vector<std::string> kSurgicalWords = {"intervento", "chirurg", "operato", "sottoposto a"};

// The profile seen as the paragraph reads it: condition names and scores by key.
class Facts {
 public:
  explicit Facts(const ClinicalProfile& p) : p_(p) {
    for (const auto& c : p.Condizioni) names_.insert(c.Nome);
  }
  bool has(std::string_view name) const { return names_.contains(name); }
  // A condition of the entry that the reports name only as a paresis.
  bool paresisOnly(std::string_view name) const {
    for (const auto& c : p_.Condizioni)
      if (c.Nome == name && NamesParesisOnly(c)) return true;
    return false;
  }
  // An amputation that takes the walking: one of the lower limb or of the foot. A finger, the
  // thumb or a toe leaves the walking as it was, and the upper limb is not walked on.
  bool walkingAmputation() const {
    for (const auto& c : p_.Condizioni) {
      if (c.Nome != "amputazione") continue;
      const std::string_view code = text::TrimSpace(c.CodiceICD9);
      if (code.starts_with("V49.6") || code == "V49.71" || code == "V49.72") continue;
      return true;
    }
    return false;
  }
  bool hasAny(std::initializer_list<std::string_view> names) const {
    for (auto n : names)
      if (has(n)) return true;
    return false;
  }
  const ScoreClinico* score(const char* key) const {
    auto it = p_.ScoreClinici.find(key);
    return it == p_.ScoreClinici.end() ? nullptr : &it->second;
  }
  bool hasTherapy(std::string_view name) const {
    for (const auto& t : p_.Terapie)
      if (t.Nome == name) return true;
    return false;
  }

 private:
  const ClinicalProfile& p_;
  std::set<std::string, std::less<>> names_;
};

// A score's description when the profile has the score, otherwise the fallback.
std::string describedOr(const ScoreClinico* s, std::string fallback) { return s ? s->Descrizione : std::move(fallback); }

// Whether the reports' own findings hold one of these scales.
bool written(const std::vector<FunctionalFinding>& findings, std::initializer_list<std::string_view> scales) {
  return std::ranges::any_of(findings, [&](const FunctionalFinding& f) {
    return std::ranges::find(scales, std::string_view(f.Scale)) != scales.end();
  });
}

std::string mobility(const Facts& f) {
  if (f.walkingAmputation()) return "Limitazione della deambulazione per esiti di amputazione con necessità di ausili/protesi";
  // A paraparesis may walk with aids: what it allows is the reports' to say, not the plegia's.
  if (f.has("paraplegia_tetraplegia") && !f.paresisOnly("paraplegia_tetraplegia"))
    return "Non deambulante, dipendente da carrozzina per gli spostamenti";
  if (f.has("sla")) return "Progressiva perdita dell'autonomia motoria con necessità di assistenza continuativa";
  // Without an EDSS the reports have not graded the walking: the disease's name alone says
  // nothing of aids, and a patient walking without them is common.
  if (f.has("sclerosi_multipla")) {
    if (const ScoreClinico* edss = f.score("EDSS")) return edss->Descrizione;
    return "";
  }
  if (f.hasAny({"gonartrosi_coxartrosi", "anchilosi"}))
    return "Riduzione della mobilita' articolare con difficolta' nella deambulazione e nei passaggi posturali";
  return "";
}

std::string cognitionAndSenses(const Facts& f, bool dailyLifeWritten) {
  if (f.has("demenza")) {
    // The help the reports write says the dependence better than a sentence from the name.
    if (dailyLifeWritten) return f.score("CDR") ? f.score("CDR")->Descrizione : "";
    return describedOr(f.score("CDR"),
                       "Non autosufficiente nelle attività della vita quotidiana, necessita di supervisione e "
                       "assistenza continuativa");
  }
  if (f.has("deterioramento_cognitivo")) {
    if (const ScoreClinico* cdr = f.score("CDR")) return cdr->Descrizione;
    return catalogueGravity("deterioramento_cognitivo") > 4
               ? "Ridotta autonomia nelle attività strumentali della vita quotidiana"
               : "";
  }
  if (f.hasAny({"cecita", "ipovisione"}))
    return "Limitazione nelle attività che richiedono funzione visiva, ridotta autonomia negli spostamenti";
  if (f.has("sordita")) return "Limitazione nella comunicazione verbale con impatto sulla vita sociale e lavorativa";
  return "";
}

std::string heartAndLungs(const Facts& f) {
  if (f.has("scompenso_cardiaco"))
    return describedOr(f.score("NYHA"), "Dispnea per sforzi lievi-moderati con limitazione delle attività fisiche quotidiane");
  if (f.has("insufficienza_respiratoria_cronica") || (f.has("bpco") && catalogueGravity("bpco") > 5))
    return "Insufficienza respiratoria con limitazione dell'attività fisica e necessità di ossigenoterapia";
  return "";
}

std::string oncology(const Facts& f, const ClinicalProfile& p) {
  if (!f.hasAny({"neoplasia_metastatica", "neoplasia_attiva"})) return "";
  if (const ScoreClinico* ecog = f.score("ECOG")) return ecog->Descrizione;
  if (f.has("neoplasia_metastatica") && hasActiveOncoCond(p.Condizioni, p.AnalysisNow))
    return "Condizioni generali scadute per patologia oncologica avanzata con astenia e ridotta tolleranza allo sforzo";
  if ((f.hasTherapy("chemioterapia") || f.hasTherapy("radioterapia")) && hasActiveOncoCond(p.Condizioni, p.AnalysisNow) &&
      hasRecentOncoTherapy(p.Terapie, p.AnalysisNow))
    return "Condizioni generali compromesse per gli effetti del trattamento oncologico in corso";
  return "";
}

std::string psychiatry(const Facts& f) {
  if (f.hasAny({"schizofrenia", "psicosi"}))
    return "Compromissione delle capacità relazionali e dell'autonomia sociale con necessità di supporto nella "
           "gestione quotidiana";
  if (f.has("disturbo_bipolare")) return "Instabilità del quadro psichico con impatto sull'attività lavorativa e sulla vita sociale";
  return "";
}

std::string liver(const Facts& f) {
  if (!f.has("cirrosi_epatica")) return "";
  if (const ScoreClinico* meld = f.score("MELD"); meld && meld->Valore >= 15)
    return "Compromissione dello stato generale per epatopatia avanzata (" + meld->Stadio + ")";
  if (f.has("encefalopatia_epatica")) return "Compromissione dello stato generale per epatopatia avanzata con complicanze";
  return "";
}

// How far the scores the reports give document a limitation: 2 a marked one (a CDR of 2, a NYHA
// class III, an ECOG of 3 or more), 1 a milder one, 0 none. Without such a score nothing says the
// conditions' sum limits the patient.
int scoredLimitation(const Facts& f) {
  const ScoreClinico* cdr = f.score("CDR");
  const ScoreClinico* nyha = f.score("NYHA");
  const ScoreClinico* ecog = f.score("ECOG");
  if ((cdr && cdr->Valore >= 2) || (nyha && nyha->Valore >= 3) || (ecog && ecog->Valore >= 3)) return 2;
  if ((cdr && cdr->Valore >= 1) || (nyha && nyha->Valore >= 2) || (ecog && ecog->Valore >= 1)) return 1;
  return 0;
}

// The sum of several grave conditions, said only as far as a score documents the limitation: the
// count of diagnoses alone documents none.
std::string multimorbidity(const Facts& f, const ClinicalProfile& p) {
  int counted = 0;
  bool grave = false;
  for (const auto& c : p.Condizioni) {
    if (conditionCheckboxOnly.contains(c.Nome)) continue;
    ++counted;
    grave = grave || catalogueGravity(c.Nome) > 6;
  }
  if (counted < 4 || !grave) return "";
  switch (scoredLimitation(f)) {
    case 2:
      return "Quadro clinico severamente compromesso dalla coesistenza di multiple patologie gravi con significativa "
             "riduzione dell'autonomia";
    case 1:
      return "Quadro polipatologico con coesistenza di multiple patologie croniche e riduzione dell'autonomia funzionale";
    default:
      return "";
  }
}

// A fracture limits the patient now only while it is recent and not healed: one consolidated, one
// of years ago or one the reports tell only in the history limits nothing. Recent is measured
// from the newest report, on the day the fracture happened when the reports give it: a report of
// this year that recalls a fracture of 2017 speaks of an old fracture. The rehabilitation is
// named only where the fracture's own words speak of it.
std::string fractureOutcome(const ClinicalProfile& p) {
  static constexpr std::string_view kFractures[] = {"frattura_vertebrale", "crollo_vertebrale", "frattura_costale",
                                                    "esiti_frattura"};
  const Time newest = dataRefertoPiuRecente(p);
  const Time cutoff = SubtractMonthsNormalized(IsZero(newest) || newest > p.AnalysisNow ? p.AnalysisNow : newest, 12);
  bool rehabilitation = false, recent = false;
  for (const auto& c : p.Condizioni) {
    if (std::ranges::find(kFractures, c.Nome) == std::end(kFractures)) continue;
    Time happened = IsZero(c.DataPrimaDiagnosi) ? c.Data : c.DataPrimaDiagnosi;
    // A date known only to the year (1 January) may be any day of it: its last day is weighed.
    if (const CivilDate d = ToLocal(happened); !IsZero(happened) && d.day == 1 && d.month == 1)
      happened = MakeUTC(d.year, 12, 31, 0, 0, 0).value_or(happened);
    if (c.SoloAnamnesi || ConditionIsOver(c) || IsZero(happened) || happened < cutoff) continue;
    const std::string context = text::ToLower(c.Contesto);
    if (text::Contains(context, "consolidat") || text::Contains(context, "guarit")) continue;
    recent = true;
    rehabilitation = rehabilitation || text::Contains(context, "riabilitazion") || text::Contains(context, "fisioterap") ||
                     text::Contains(context, "fisiokinesiterap");
  }
  if (!recent) return "";
  return rehabilitation ? "Impotenza funzionale per esiti di frattura con necessita' di riabilitazione"
                        : "Limitazione funzionale per esiti recenti di frattura";
}

// A score at its best («ADL 6/6», «Barthel 100/100», «mRS 0»): the reports' autonomy in figures.
bool fullScore(const FunctionalFinding& f) {
  static const RE2 kFull(R"((?i)^(?:adl\s*6\s*/\s*6|barthel\s*100(?:\s*/\s*100)?$|barthel\s*20\s*/\s*20|mrs\s*0))");
  return RE2::PartialMatch(f.Text, kFull);
}

// Whether the newest word of the reports on daily life is an autonomy, or, without any such word,
// an ECOG of 0 beside no other score.
bool autonomyStated(const std::vector<FunctionalFinding>& findings, const Facts& f) {
  const FunctionalFinding* autonomy = nullptr;
  for (const auto& x : findings)
    if (x.Scale == "autonomia" || fullScore(x))
      if (!autonomy || x.Data > autonomy->Data) autonomy = &x;
  if (!autonomy) {
    const ScoreClinico* ecog = f.score("ECOG");
    return ecog && ecog->Valore == 0 && scoredLimitation(f) == 0 && findings.empty();
  }
  return std::ranges::none_of(findings, [&](const FunctionalFinding& x) {
    return x.Scale != "autonomia" && x.Scale != "lavoro" && !fullScore(x) && x.Data > autonomy->Data;
  });
}

bool containsAny(std::string_view lower, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (lower.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::string assessFunctionalStatus(const ClinicalProfile& profile) {
  const Facts f(profile);
  std::vector<std::string> phrases;
  auto add = [&](std::string s) {
    if (!s.empty()) phrases.push_back(std::move(s));
  };
  // The autonomy the reports write (aids, distance, stairs, Barthel and ADL figures, the help
  // needed), dated, comes first; the sentences guessed from the diagnoses give way to it.
  const std::vector<FunctionalFinding> findings = ExtractFunctionalStatus(profile);
  if (!findings.empty()) add(FormatFunctionalStatus(findings));
  // Reports that say the patient is autonomous («autonomo nelle ADL», «nessuna limitazione», ECOG
  // 0, a full ADL or Barthel) leave no room for a limitation guessed from the diagnoses: only what
  // they wrote stays. A newer report's limitation (an aid, a lower score) outweighs an older
  // report's autonomy.
  if (autonomyStated(findings, f)) {
    if (const ScoreClinico* ecog = f.score("ECOG")) add(ecog->Descrizione);
    if (f.hasTherapy("dialisi"))
      add("In trattamento dialitico con impatto significativo sull'organizzazione della vita quotidiana e sulla "
          "capacità lavorativa");
    if (auto it = profile.Checkbox.find("intrasportabilita"); it != profile.Checkbox.end() && it->second)
      add("Il paziente non è trasportabile senza rischio per la propria salute");
    if (phrases.empty()) return "";
    return text::Join(phrases, ". ") + ".";
  }
  const bool walkingWritten =
      written(findings, {"deambulazione", "assistenza", "carrozzina", "marcia", "scale", "allettamento", "trasferimenti"});
  const bool dailyLifeWritten = written(findings, {"Barthel", "ADL", "IADL", "aiuto", "assistenza_continua", "dipendenza",
                                                   "trasferimenti", "allettamento", "caregiver"});
  if (!walkingWritten) add(mobility(f));
  add(cognitionAndSenses(f, dailyLifeWritten));
  add(heartAndLungs(f));
  add(oncology(f, profile));
  add(psychiatry(f));
  if (f.hasTherapy("dialisi"))
    add("In trattamento dialitico con impatto significativo sull'organizzazione della vita quotidiana e sulla capacità "
        "lavorativa");
  add(fractureOutcome(profile));
  add(liver(f));
  if (hasRecentMajorSurgery(profile)) add("In fase di recupero post-chirurgico con ridotta capacita' motoria");
  if (phrases.empty()) add(multimorbidity(f, profile));
  if (auto it = profile.Checkbox.find("intrasportabilita"); it != profile.Checkbox.end() && it->second)
    add("Il paziente non è trasportabile senza rischio per la propria salute");
  if (phrases.empty()) return "";
  return text::Join(phrases, ". ") + ".";
}

bool hasActiveOncoCond(const std::vector<ProfiloCondizione>& conditions, Time now) {
  const Time cutoff = SubtractMonthsNormalized(now, 24);
  for (const auto& c : conditions) {
    if (!containsAny(text::ToLower(c.Nome), kOncologicWords)) continue;
    if (text::ToLower(c.Label).starts_with("esiti di ")) continue;
    if (IsZero(c.DataUltimaMenzione) || c.DataUltimaMenzione >= cutoff) return true;
  }
  return false;
}

bool hasRecentOncoTherapy(const std::vector<ProfiloTerapia>& therapies, Time now) {
  const int y = ToLocal(now).year;
  for (const auto& t : therapies) {
    if (t.Nome != "chemioterapia" && t.Nome != "radioterapia") continue;
    const std::string ctx = text::ToLower(t.Contesto);
    auto mentionsYearIn = [&](int from, int to) {
      for (int year = from; year <= to; ++year)
        if (ctx.find(std::to_string(year)) != std::string::npos) return true;
      return false;
    };
    // A context that names only years long past describes a treatment of the history.
    if (mentionsYearIn(y - 4, y + 1) || !mentionsYearIn(y - 30, y - 5)) return true;
  }
  return false;
}

bool hasRecentMajorSurgery(const ClinicalProfile& profile) {
  std::vector<const ProfiloProcedura*> major;
  for (const auto& p : profile.Procedure)
    if (kMajorSurgery.contains(text::ToLower(p.Nome))) major.push_back(&p);
  if (major.empty()) return false;
  // The window runs back from the profile's own latest date, not from today: an old folder still
  // shows its recovery.
  std::optional<Time> latest;
  auto consider = [&](Time t) {
    if (!IsZero(t) && (!latest || t > *latest)) latest = t;
  };
  for (const auto& c : profile.Condizioni) consider(c.Data);
  for (const auto& s : profile.NarrativeVerbatim) consider(s.Data);
  if (!latest) return false;
  // A recovery is the weeks after the operation; later, only while the recent reports write the
  // rehabilitation under way, and never a year on, when what the reports write of walking (a
  // prosthesis, crutches) is the patient's state.
  const Time cutoff = SubtractMonthsNormalized(*latest, 3);
  const Time rehabCutoff = SubtractMonthsNormalized(*latest, 12);
  static const RE2 kRehabUnderWay(
      R"((?:riabilitazion\w*|fisioterapi\w*|recupero\s+funzionale)[^.;]{0,30}\bin\s+corso\b|)"
      R"(\bin\s+corso\b[^.;]{0,20}(?:riabilitazion|fisioterap)|)"
      R"(\b(?:trasferit[oa]|ricoverat[oa]|degente|prosegue|proseguire|continua)\b[^.;]{0,30}(?:riabilitazion|fisioterap))");
  const bool rehabUnderWay = std::ranges::any_of(profile.NarrativeVerbatim, [&](const auto& s) {
    return !IsZero(s.Data) && s.Data >= cutoff && RE2::PartialMatch(text::ToLower(s.Testo), kRehabUnderWay);
  });
  // A year the sentence writes that ended before the window dates the operation before it.
  static const RE2 kYear(R"(\b((?:19|20)\d\d)\b)");
  auto writesAnOlderYear = [&](const std::string& low) {
    re2::StringPiece in(low);
    int year = 0;
    while (RE2::FindAndConsume(&in, kYear, &year))
      if (auto end = MakeDate(year, 12, 31); end && *end < cutoff) return true;
    return false;
  };
  // The recovery is the operation's own: an operation dated long ago is history, and a recent
  // sentence about another treatment («sottoposto a trombolisi») is no operation. An undated
  // operation counts only where a recent sentence names it and dates it to no earlier year.
  // A limb's prosthesis is fitted after the amputation healed: one fitted before the window dates
  // the amputation before it too.
  const bool prosthesisFittedBefore = std::ranges::any_of(profile.Procedure, [&](const ProfiloProcedura& q) {
    return text::ToLower(q.Nome) == "protesi" && q.Data && !IsZero(*q.Data) && *q.Data < cutoff;
  });
  // A date that is only the report's own (the operation's is not written) dates no operation: an
  // x-ray of a prosthesis «in sede» was taken years after it was placed.
  // A date only the report gives dates the operation when the report tells the operation itself
  // («Intervento: … amputazione …; decorso post-operatorio»), not when it only sees its result.
  auto reportTellsTheOperation = [&](const ProfiloProcedura& p) {
    const std::string low = text::ToLower(p.Contesto);
    return (containsAny(low, kSurgicalWords) || text::Contains(low, "post-operatori") ||
            text::Contains(low, "postoperatori")) &&
           !writesAnOlderYear(low);
  };
  for (const ProfiloProcedura* p : major) {
    if (text::ToLower(p->Nome) == "amputazione" && prosthesisFittedBefore) continue;
    if (p->Data && !IsZero(*p->Data) && (p->DataDallaFrase || reportTellsTheOperation(*p))) {
      if (*p->Data >= cutoff || (rehabUnderWay && *p->Data >= rehabCutoff)) return true;
      continue;
    }
    const std::string name = text::ReplaceAll(text::ToLower(p->Nome), "_", " ");
    for (const auto& s : profile.NarrativeVerbatim) {
      if (IsZero(s.Data) || s.Data < cutoff) continue;
      const std::string low = text::ToLower(s.Testo);
      // Every word of the operation's name, as «protesi d'anca» holds «protesi» and «anca».
      bool named = true;
      for (auto w : text::Fields(name)) named = named && text::Contains(low, w);
      if (named && containsAny(low, kSurgicalWords) && !writesAnOlderYear(low)) return true;
    }
  }
  return false;
}

}  // namespace breluna::engine
