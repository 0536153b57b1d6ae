#include "engine/profile/build_profile.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/clinical_excerpts.h"
#include "engine/tagging/ordernote_hypothesis.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/profile/condition_codes.h"
#include "engine/profile/lab_merge.h"
#include "engine/profile/lab_series.h"
#include "engine/tagging/lab_values.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/modifiers.h"
#include "engine/tagging/therapy_status.h"
#include "engine/profile/merge_by_code.h"
#include "engine/profile/profile_finishing.h"
#include "engine/profile/relabel_rules.h"
#include "engine/profile/therapy_aggregation.h"
#include "parser/folder_scan.h"
#include "engine/knowledge/clinical_display.h"

namespace breluna::engine {
namespace {

// The builder's steps that live in other modules, in the order the builder calls them, each
// named after the step it is; the builder reads as its list of steps.
namespace hooks {
// Step 4: a "lab" tag merged into the laboratory tables.
void labTag(LabTables& labs, const ClinicalTag& t) { mergeLabTag(labs, t); }
// Step 4: the kind of a therapy name in the therapy keyword table ("" when it names none).
std::string therapyKind(std::string_view nome) {
  const auto& kinds = therapyKindByClass();
  auto it = kinds.find(std::string(nome));
  return it != kinds.end() ? it->second : "";
}
// Step 5: the recent maximum of eight analytes.
void recentLabMaximum(ProfileWork& w) { applyRecentLabMaximum(w.labs, w.now); }
// Step 6: ValoriLab and LabSeries.
void buildValoriLab(ProfileWork& w) {
  for (const auto& [_, v] : w.labs.retained) w.profile.ValoriLab.push_back(v);
  sortValoriLab(w.profile.ValoriLab);
  w.profile.LabSeries = buildLabSeries(w.labs.points, w.labs.units);
}
// Step 7: confidence, occurrences and suspicion of the values, on the list's copies.
void gradeLabValues(ProfileWork& w) { gradeValoriLab(w.profile.ValoriLab, w.labs); }
// Steps 10 to 17: codes and labels from laboratory values, variant resolution, codes of
// structured documents, satellites, built-in rewrites, mutually exclusive conditions, relabel
// rules, the label of type 2 diabetes with complications.
void codesFromLabs(ProfileWork& w) { applyLabInferredCodes(w); }
void resolveVariants(ProfileWork& w) { resolveConditionVariants(w); }
void keepStructuredCodes(ProfileWork& w) { preservaCodiceStrutturato(w.conditions); }
void satellites(ProfileWork& w) { addSatellites(w); }
void builtinRewrites(ProfileWork& w) { applyBuiltinRewrites(w); }
void mutexExclusions(ProfileWork& w) { applyMutexExclusions(w.conditions); }
void relabelRules(ProfileWork& w) { applyRelabelRules(w.conditions, w.profile.Terapie, w.profile.Procedure, w.now); }
void diabetesComplicationLabel(ProfileWork& w) { labelDiabetesComplications(w.conditions); }
// Step 19: SoloAnamnesi and Suggerito.
void historyAndSuggested(ProfileWork& w) { setHistoryAndSuggested(w); }
// Step 20: conditions that share a code merged.
void mergeByCode(ProfileWork& w) { engine::mergeByCode(w.conditions); }
// Step 21: gravity, primary derivation and side; Condizioni made and sorted.
void gravityAndCondizioni(ProfileWork& w) {
  w.profile.Condizioni = conditionTableToList(w.conditions, w.gravityOverrides);
}
}  // namespace hooks

void appendOnce(std::vector<std::string>& list, const std::string& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

bool isBlank(std::string_view s) { return text::TrimSpace(s).empty(); }

Derivazione mentionOf(const ClinicalTag& t) {
  Derivazione d;
  d.File = t.Sorgente;
  d.TipoReferto = t.TipoReferto;
  d.Sezione = t.Sezione;
  d.Keyword = t.Valore;
  d.FraseVerbatim = t.Contesto;
  d.Verbatim = true;
  return d;
}

void setCatalogueCheckboxes(ClinicalProfile& p, const std::string& nome) {
  if (auto it = conditionCheckboxes.find(nome); it != conditionCheckboxes.end())
    for (const auto& key : it->second) p.Checkbox[key] = true;
}

// "sezione": the newest text of each section; every diagnosis and narrative section as written.
// An earlier certificate's narrative is kept only in the narrative list, which tells the request
// type: it is not a report section to show or copy.
void sectionTag(ProfileWork& w, const ClinicalTag& t) {
  auto& p = w.profile;
  const bool earlierCertificate = parser::nomeCertificatoPrecedente(t.Sorgente);
  auto dated = w.sectionDates.find(t.Nome);
  if (!earlierCertificate && (dated == w.sectionDates.end() || t.Data > dated->second)) {
    p.Sezioni[t.Nome] = t.Valore;
    w.sectionDates[t.Nome] = t.Data;
  }
  if (isBlank(t.Valore)) return;
  if (t.Nome == "diagnosi" && !earlierCertificate) p.DiagnosiVerbatim.push_back({t.Valore, t.Sorgente, t.Data});
  if (isNarrativeSection(t.Nome)) p.NarrativeVerbatim.push_back({t.Valore, t.Sorgente, t.Data});
}

// The course a therapy tag speaks of: its drug (the item's key), else its therapy class.
std::string therapyCourseKey(const ClinicalTag& t) {
  if (t.Therapy)
    if (std::string k = therapyItemKey(*t.Therapy); !k.empty()) return k;
  return "k:" + t.Nome;
}

std::string_view tagStato(const ClinicalTag& t) { return t.StatoTerapia.empty() ? kStatoInCorso : t.StatoTerapia; }

// A short course (a taper «a scalare», or days and a few weeks) is retired by any newer report
// that names the drugs taken and leaves it out (the steroid of an older discharge letter a later visit's
// therapy does not carry). A drug taken daily is retired by a newer report's list of the drugs the patient takes that
// leaves it out (a hypnotic of an older discharge letter the newer one no longer gives). Only a
// real list counts: the drugs a report writes under a therapy heading, at least two of them.
// And the list must speak of the same therapy as the newest report that named the drug: two of
// its drugs at least, and more than half of that report's drugs, stand in it too. So a prose «prosegue il
// litio», a specialist's list of its own drugs or an emergency room's antibiotic and painkiller
// retire nothing; a diabetologist's list sharing the insulin and metformin of an older discharge
// letter does not retire the cardiac drugs a cardiologist has named since. Reports of one day
// never retire each other's drugs, and anticancer courses keep their own rules. A list written two
// years or more after the newest report that names a drug retires it with no drug in common: a
// drug of an old discharge letter no report has named since is no current therapy.
void retireDrugsLeftOutOfNewerLists(ProfileWork& w, const std::map<std::string, std::string>& anticancerCourses) {
  auto isDrugKey = [](std::string_view k) { return k.starts_with("p:") || k.starts_with("c:"); };
  struct ReportDrugs {
    Time day{};
    std::set<std::string> named;   // every drug the report names
    std::set<std::string> listed;  // the drugs it writes under a therapy heading
  };
  std::map<std::string, ReportDrugs> reports;  // by report
  // The drugs whose newest naming bounds the course to a taper or to days and weeks.
  std::map<std::string, std::pair<Time, bool>> lastNaming;  // key → (day, short course)
  constexpr int kShortCourseDays = 42;
  for (const ClinicalTag& t : w.tags) {
    if (t.Categoria != "terapia" || !t.Therapy || t.Sorgente.empty()) continue;
    const Time when = MentionDay(t);
    if (IsZero(when)) continue;
    std::string key = therapyCourseKey(t);
    if (!isDrugKey(key)) continue;
    ReportDrugs& r = reports[t.Sorgente];
    if (IsZero(r.day) || when > r.day) r.day = when;
    if (t.Sezione == "terapia_in_corso") r.listed.insert(key);
    const int days = giorniDelCiclo(t.Therapy->Posologia + " " + t.Therapy->Durata);
    const bool brief = text::Contains(text::ToLower(t.Therapy->Durata), "scalare") || (days > 0 && days <= kShortCourseDays);
    auto [at, first] = lastNaming.try_emplace(key, when, brief);
    if (!first && when > at->second.first) at->second = {when, brief};
    else if (!first && when == at->second.first) at->second.second = at->second.second && brief;
    r.named.insert(std::move(key));
  }
  std::set<std::string> shortCourses;
  for (const auto& [key, naming] : lastNaming)
    if (naming.second) shortCourses.insert(key);
  constexpr size_t kListMin = 2, kSharedMin = 2;
  constexpr auto kYearsApart = std::chrono::days(2 * 365);
  for (auto& [key, v] : w.courses) {
    if (!v.current || IsZero(v.newest) || !isDrugKey(key) || anticancerCourses.contains(key)) continue;
    bool retired = false;
    const bool brief = shortCourses.contains(key);
    for (const auto& [_, list] : reports) {
      if (retired) break;
      // A short course (a taper, days or a few weeks) the newest report that names it gave is
      // over once any newer report that names the drugs taken leaves it out: nothing says it
      // was renewed.
      if (brief && !list.named.empty() && list.day > v.newest && !list.named.contains(key)) {
        retired = true;
        break;
      }
      if (list.listed.size() < kListMin || list.day <= v.newest || list.named.contains(key)) continue;
      // Years after the last report that named it, a list that leaves the drug out retires it
      // whatever drugs the two share: nothing written since says the patient still takes it.
      if (list.day - v.newest >= kYearsApart) {
        retired = true;
        break;
      }
      for (const auto& [__, older] : reports) {
        if (!older.named.contains(key) || older.day < v.newest || older.day >= list.day) continue;
        size_t shared = std::ranges::count_if(list.listed, [&](const std::string& k) { return older.named.contains(k); });
        if (shared >= kSharedMin && 2 * shared > older.named.size()) {
          retired = true;
          break;
        }
      }
    }
    if (retired) v = {v.newest, false, std::string(kStatoConcluso), v.alBisogno};
  }
}

// What a report says last of a course decides: a drug is current when the newest report that
// names it gives it as taken (in course, at discharge); a course that report gives as
// suspended, concluded, given in hospital only or planned goes to the history. Reports of one
// date that disagree keep the drug current (one of them lists it as taken). A report speaks
// only for the drugs it names, save a newer list of the whole therapy, which retires the drugs it
// leaves out (retireDrugsLeftOutOfNewerLists): a specialist's list of its own drugs retires none.
void readCourses(ProfileWork& w) {
  auto rank = [](std::string_view s) {
    return s == kStatoSospeso ? 0 : s == kStatoConcluso ? 1 : s == kStatoRicovero ? 2 : 3;
  };
  // An anticancer course is given for a time and then ends: the newest oncology visit that names
  // none of its class ends it, even when no report writes «terminata» (a follow-up «libero da
  // malattia» names no chemotherapy). Another specialist's visit does not speak for the
  // oncologist's courses, and a hormone therapy, taken for years and listed with the other drugs,
  // is ended only by a report that says so.
  static constexpr std::array<std::string_view, 4> kAnticancer = {"chemioterapia", "radioterapia", "immunoterapia",
                                                                  "target_therapy"};
  // The classes whose course a report may end as a whole («ormonoterapia conclusa», «terapia
  // biologica sospesa»), ending every drug of the class.
  static constexpr std::array<std::string_view, 6> kEndableClass = {"chemioterapia",  "radioterapia",  "immunoterapia",
                                                                    "target_therapy", "ormonoterapia", "biologico"};
  static constexpr std::array<std::string_view, 4> kOncologyVisit = {"oncolog", "ematolog", "radioterap", "senolog"};
  std::map<std::string, std::string> courseClass;  // course key -> therapy name, for the anticancer ones
  Time newestVisit{};
  std::set<std::string> namedByNewest;  // therapy names the newest oncology visits name
  for (const ClinicalTag& t : w.tags) {
    if (t.TipoSorgente != "visita" || IsZero(t.DocDate) || t.DocDate < newestVisit) continue;
    const std::string type = text::ToLower(t.TipoReferto);
    if (std::ranges::none_of(kOncologyVisit, [&](std::string_view w) { return type.find(w) != std::string::npos; })) continue;
    if (t.DocDate > newestVisit) {
      newestVisit = t.DocDate;
      namedByNewest.clear();
    }
    if (t.Categoria == "terapia") namedByNewest.insert(t.Nome);
  }
  Time newestList{};  // the newest report that lists the drugs taken
  // An anticancer or hormone course a report ends as a whole («chemioterapia adiuvante eseguita
  // fino a maggio», «ormonoterapia conclusa»): per class, the newest such report and the year the
  // statement gives the end (the report's own when it writes none).
  struct ClassEnd {
    Time report{};
    int year = 0;
  };
  std::map<std::string, ClassEnd> classEnded;
  std::map<std::string, std::string> endableClass;  // course key -> class, for the drugs a class end retires
  // Per course of those classes, the newest report that gives it as taken where it says what is
  // taken now: a therapy list, or prose outside the history («Anamnesi: … poi letrozolo» tells
  // the past and restarts nothing).
  std::map<std::string, Time> restarted;
  for (const ClinicalTag& t : w.tags) {
    if (t.Categoria != "terapia") continue;
    Time when = MentionDay(t);
    std::string_view stato = tagStato(t);
    bool current = stato == kStatoInCorso;
    if (std::ranges::find(kAnticancer, t.Nome) != kAnticancer.end()) courseClass[therapyCourseKey(t)] = t.Nome;
    if (std::ranges::find(kEndableClass, t.Nome) != kEndableClass.end()) {
      endableClass[therapyCourseKey(t)] = t.Nome;
      if (!t.Therapy && (stato == kStatoConcluso || stato == kStatoSospeso) && !IsZero(when)) {
        ClassEnd& e = classEnded[t.Nome];
        if (when >= e.report) e = {when, ToLocal(IsZero(t.Data) ? when : t.Data).year};
      }
      if (current && (t.Sezione == "terapia_in_corso" || !isHistoricalSection(t.Sezione))) {
        Time& r = restarted[therapyCourseKey(t)];
        if (when > r) r = when;
      }
    }
    // A course the report bounds in time («per 10 giorni») whose days ran out well before the
    // analysis is over, though its report wrote it among the drugs then taken. An anticancer
    // drug's days are those of its cycle («capecitabina … per 14 giorni»), which repeats.
    if (current && t.Therapy && !IsZero(when) && !IsZero(w.now) &&
        std::ranges::find(kAnticancer, t.Nome) == kAnticancer.end()) {
      constexpr int kGraceDays = 14;
      if (int days = giorniDelCiclo(t.Therapy->Posologia + " " + t.Therapy->Durata);
          days > 0 && when + std::chrono::days(days + kGraceDays) < w.now) {
        current = false;
        stato = kStatoConcluso;
      }
    }
    if (current && t.Sezione == "terapia_in_corso" && !IsZero(when) && when > newestList) newestList = when;
    const bool alBisogno = t.Therapy && t.Therapy->AlBisogno;
    auto [it, isNew] = w.courses.try_emplace(therapyCourseKey(t));
    auto& v = it->second;
    if (isNew || when > v.newest) {
      v = {when, current, std::string(stato), alBisogno};
    } else if (when == v.newest) {
      v.alBisogno = v.alBisogno && alBisogno;
      if (current) v.current = true;
      if (!v.current && rank(stato) < rank(v.stato)) v.stato = std::string(stato);
      if (v.current) v.stato = std::string(kStatoInCorso);
    }
  }
  // A report of the newest visit's day that still gives an anticancer course as going on («in
  // chemioterapia») names the regimen, not which of its classes ended: it ends none of the others
  // (the targeted drug given with the chemotherapy's maintenance).
  const bool anticancerGoesOn = !IsZero(newestVisit) && std::ranges::any_of(w.tags, [&](const ClinicalTag& t) {
    return t.Categoria == "terapia" && t.DocDate == newestVisit && tagStato(t) == kStatoInCorso &&
           std::ranges::find(kAnticancer, t.Nome) != kAnticancer.end();
  });
  for (const auto& [key, nome] : courseClass) {
    auto& v = w.courses[key];
    if (v.current && newestVisit > v.newest && !namedByNewest.contains(nome) && !anticancerGoesOn)
      v = {v.newest, false, std::string(kStatoConcluso)};
  }
  // The drugs of a course a report ends as a whole end with it, whatever report that is (a
  // cardiologist writing «chemioterapia adiuvante completata nel 2025» ends the capecitabine an
  // older oncology visit listed), and whatever report names the drug since only in its history:
  // only a newer report that gives the drug as taken now starts it again. The end must fall in
  // the year the drug was last given as taken or later: a chemotherapy «eseguita nel 2005» for
  // an earlier tumour ends no course listed since.
  for (const auto& [key, nome] : endableClass) {
    auto ended = classEnded.find(nome);
    if (ended == classEnded.end()) continue;
    auto& v = w.courses[key];
    const Time taken = restarted.contains(key) ? restarted.at(key) : Time{};
    if (v.current && !IsZero(v.newest) && ended->second.report > taken &&
        (IsZero(taken) || ended->second.year >= ToLocal(taken).year))
      v = {v.newest, false, std::string(kStatoConcluso)};
  }
  // A drug taken only when needed (a sleeping pill, a painkiller «se febbre») belongs to the
  // days of the report that gave it: once a newer report lists the drugs the patient takes and
  // leaves it out, it is no current therapy. A drug taken daily is retired only by what a report
  // says of it.
  for (auto& [key, v] : w.courses)
    if (v.current && v.alBisogno && !IsZero(v.newest) && newestList > v.newest)
      v = {v.newest, false, std::string(kStatoConcluso), true};
  retireDrugsLeftOutOfNewerLists(w, courseClass);
}

void therapyTag(ProfileWork& w, const ClinicalTag& t) {
  auto verdict = w.courses.find(therapyCourseKey(t));
  const bool current = verdict == w.courses.end() || verdict->second.current;
  auto& list = current ? w.therapies : w.pastTherapies;
  auto [it, isNew] = list.try_emplace(t.Nome);
  ProfiloTerapia& th = it->second;
  std::optional<TherapyItem> item;
  if (t.Therapy) {
    item = *t.Therapy;
    if (current) {
      item->Stato = std::string(kStatoInCorso);
    } else {
      // The history shows the newest statement of the course; the item keeps the date the
      // report gives the course («completata nel 2019»).
      item->Stato = verdict->second.stato;
    }
  }
  if (!current && !t.Therapy) {
    th.Stato = verdict->second.stato;
    if (!IsZero(t.Data) && (!th.Data || t.Data < *th.Data)) th.Data = t.Data;
  }
  // The dose is the newest report's: a later visit that changes it («16 UI» after «14 UI»), or
  // that writes only how many tablets a day («1 cp x 5» after «100/25 mg 1 cp x 3»), gives the
  // current one, whatever the order the reports are read in.
  const Time when = MentionDay(t);
  const std::string doseKey = item ? std::string(current ? "c|" : "p|") + t.Nome + "|" + therapyItemKey(*item) : "";
  auto newerDose = [&]() {
    if (!item || (item->Dose.empty() && item->Posologia.empty()) || therapyItemKey(*item).empty()) return false;
    auto [d, first] = w.doseDates.try_emplace(doseKey, when);
    if (first) return true;
    if (IsZero(when) || (!IsZero(d->second) && when <= d->second)) return false;
    d->second = when;
    return true;
  };
  const bool takesDose = newerDose();
  if (isNew) {
    th.Nome = t.Nome;
    th.Tipo = hooks::therapyKind(t.Nome);
    if (th.Tipo.empty()) th.Tipo = "farmaco";
    th.Sorgenti = {t.Sorgente};
    th.Contesto = t.Contesto;
    th.Derivazioni = {mentionOf(t)};
    if (item) th.Farmaci = {*item};
    return;
  }
  appendOnce(th.Sorgenti, t.Sorgente);
  th.Derivazioni.push_back(mentionOf(t));
  if (!item) return;
  // The posology goes with the dose it was written for: the newest list's «1 cp ore 8», not an
  // older report's timing of the same drug. An older posology stays only beside the same dose
  // when the newer report writes none.
  // A newer report that writes the tablets a day but no strength keeps the strength written
  // before: the posology alone is the newer report's.
  if (takesDose)
    for (auto& f : th.Farmaci)
      if (therapyItemKey(f) == therapyItemKey(*item)) {
        if (!item->Posologia.empty() || (!item->Dose.empty() && f.Dose != item->Dose)) {
          f.Posologia = item->Posologia;
          f.AlBisogno = item->AlBisogno;
        }
        if (!item->Dose.empty()) f.Dose = item->Dose;
      }
  appendTherapyDedup(th.Farmaci, *item);
  // The line names as its source the report whose dose it shows.
  if (takesDose && !t.Sorgente.empty())
    for (auto& f : th.Farmaci)
      if (therapyItemKey(f) == therapyItemKey(*item)) putDoseSourceFirst(f, t.Sorgente);
}

int habitRank(std::string_view status) {
  if (status == "no") return 3;
  if (status == "pregresso") return 2;
  if (status == "attivo") return 1;
  return 0;
}

// "abitudine": a dated newer statement wins; at the same date (or on an empty item) the
// stronger statement wins: a denial over past use over current use.
void habitTag(ProfileWork& w, const ClinicalTag& t) {
  auto& p = w.profile;
  if (!p.Lifestyle) p.Lifestyle.emplace();
  LifestyleProfile& l = *p.Lifestyle;
  LifestyleItem* item = t.Nome == "fumo"              ? &l.Fumo
                        : t.Nome == "alcol"           ? &l.Alcol
                        : t.Nome == "sostanze"        ? &l.Sostanze
                        : t.Nome == "attivita_fisica" ? &l.Attivita
                        : t.Nome == "dieta"           ? &l.Dieta
                        : t.Nome == "ossigenoterapia" ? &l.Ossigenoterapia
                                                      : nullptr;
  if (!item) return;
  bool replace = false;
  if (!IsZero(t.Data) && t.Data > item->Data)
    replace = true;
  else if (t.Data == item->Data || item->Status.empty())
    replace = habitRank(t.Valore) > habitRank(item->Status);
  if (replace) *item = {t.Valore, t.Contesto, t.Sorgente, t.Data};
}

// A procedure's date is the one its own sentence gives («emicolectomia del 10/03/2020»); only
// without one, the earliest report that names it, since a later report that mentions the
// operation («esiti di …») was written after it.
void procedureTag(ProfileWork& w, const ClinicalTag& t) {
  auto [it, isNew] = w.procedures.try_emplace(t.Nome);
  ProfiloProcedura& pr = it->second;
  const ProceduraItem* item = t.Procedure.get();
  if (isNew) {
    pr.Nome = t.Nome;
    pr.Sorgenti = {t.Sorgente};
    pr.Contesto = t.Contesto;
    if (item) pr.Testo = item->Testo;
  } else {
    appendOnce(pr.Sorgenti, t.Sorgente);
    if (item && pr.Testo.empty() && !item->Testo.empty()) pr.Testo = item->Testo;
  }
  const bool bySentence = item && item->Data && !IsZero(*item->Data);
  const Time when = bySentence ? *item->Data : t.Data;
  if (IsZero(when)) return;
  const bool hadSentence = w.proceduresDatedBySentence.contains(t.Nome);
  if (bySentence && !hadSentence) {
    pr.Data = when;
    pr.DataDallaFrase = true;
    w.proceduresDatedBySentence.insert(t.Nome);
  } else if (bySentence == hadSentence && (!pr.Data || when < *pr.Data)) {
    pr.Data = when;
  }
}

// A condition's side is decided by its newest report that writes one, never by whichever report
// was read first: a loss one report gives on the right and a later one «bilaterale» is bilateral
// now, and one written on the right in one report and on the left in another is on both sides.
// A condition any report writes on both sides stays bilateral: a later report that looks at one
// side only (the ear just implanted, the knee just replaced) does not take the other away.
// Mentions of different parts («ginocchio destro», «anca sinistra») are not one finding: their
// sides stay as the merge left them.
void decideSide(ProfileWork& w, ProfiloCondizione& c, const ClinicalTag& t) {
  const std::string& lato = t.Modifiers.Lato;
  if (lato != "dx" && lato != "sn" && lato != "bilat") return;
  ProfileWork::SideHistory& h = w.sides[t.Nome];
  const Time day = MentionDay(t);
  if (h.side.empty()) h.sites = t.Modifiers.Sedi;
  else if (h.sites != t.Modifiers.Sedi) h.sameSites = false;
  if (lato != "bilat") h.oneSided.insert(lato);
  else h.bilateral = true;
  if (lato != "bilat")
    if (std::string grade = SideGrade(t.Contesto, t.Valore, lato); !grade.empty()) {
      auto [g, first] = h.grades.try_emplace(lato, grade, day);
      if (!first && day >= g->second.second) g->second = {grade, day};
    }
  if (h.side.empty() || day > h.day) {
    h.side = lato;
    h.day = day;
  } else if (day == h.day && h.side != lato) {
    h.side = "bilat";
  }
  if (!h.sameSites) return;
  c.Modifiers.Lato = h.oneSided.size() == 2 || h.bilateral ? "bilat" : h.side;
}

// A condition made bilateral by reports that each write one side keeps each side's own grade
// when the two differ, as one report writing both sides does (KeepEachSideGrade).
void gradeEachSide(ProfileWork& w) {
  for (const auto& [nome, h] : w.sides) {
    auto c = w.conditions.find(nome);
    if (c == w.conditions.end() || !h.sameSites || c->second.Modifiers.Lato != "bilat") continue;
    auto dx = h.grades.find("dx"), sn = h.grades.find("sn");
    if (dx != h.grades.end() && sn != h.grades.end())
      KeepEachSideGrade(c->second.Modifiers, dx->second.first, sn->second.first);
  }
}

void conditionTag(ProfileWork& w, const ClinicalTag& t) {
  w.conditionSections[t.Nome].insert(t.Sezione.empty() ? "corpo" : t.Sezione);
  w.conditionSourceKinds[t.Nome].insert(t.TipoSorgente.empty() ? "altro" : t.TipoSorgente);

  auto [it, isNew] = w.conditions.try_emplace(t.Nome);
  ProfiloCondizione& c = it->second;
  if (isNew) {
    c.Nome = t.Nome;
    if (auto s = conditionSpecialty.find(t.Nome); s != conditionSpecialty.end()) c.Specialita = s->second;
    c.Sorgenti = {t.Sorgente};
    c.Contesto = t.Contesto;
    c.Derivazioni = {mentionOf(t)};
    if (!t.DataInaffidabile) {
      c.Data = t.Data;
      c.DataUltimaMenzione = MentionDay(t);
    }
    if (auto code = conditionCodes.find(t.Nome); code != conditionCodes.end()) {
      c.CodiceICD9 = code->second.Codice;
      c.Label = code->second.Label;
    } else if (text::HasPrefix(t.Nome, "icd9_explicit_")) {
      c.CodiceICD9 = t.Valore;
      c.Label = t.Contesto;
    } else {
      c.Label = HumanReadableLabel(t.Nome);
    }
    if (!t.Modifiers.IsEmpty()) c.Modifiers = t.Modifiers;
    if (!c.Modifiers.Stadio.empty()) w.stageDays[t.Nome] = MentionDay(t);
    if (text::HasPrefix(t.Nome, "neoplasia_") && !t.Contesto.empty() && !t.Valore.empty())
      if (std::string phrase = ExtractCancerPhrase(t.Contesto, t.Nome); !phrase.empty()) c.Label = std::move(phrase);
  } else {
    appendOnce(c.Sorgenti, t.Sorgente);
    c.Derivazioni.push_back(mentionOf(t));
    if (!t.Contesto.empty() && !text::Contains(c.Contesto, t.Contesto)) {
      if (c.Contesto.empty())
        c.Contesto = t.Contesto;
      else if (c.Contesto.size() < kMaxConditionContext)
        c.Contesto += " | " + t.Contesto;
    }
    if (!t.DataInaffidabile) {
      if (!IsZero(t.Data) && (IsZero(c.Data) || c.Data > t.Data)) c.Data = t.Data;
      Time mention = MentionDay(t);
      if (!IsZero(mention) && !isHistoricalSection(t.Sezione) && mention > c.DataUltimaMenzione) c.DataUltimaMenzione = mention;
    }
    if (!t.Modifiers.IsEmpty()) {
      // A class or grade a later report gives again on the same scale is the patient's now: the
      // older report's stays only as its history.
      const std::string scale = RegradedScale(t.Modifiers.Stadio);
      const auto held = w.stageDays.find(t.Nome);
      const bool regraded = !scale.empty() && scale == RegradedScale(c.Modifiers.Stadio) && held != w.stageDays.end() &&
                            MentionDay(t) > held->second;
      if (regraded) c.Modifiers.Stadio.clear();
      const bool hadStage = !c.Modifiers.Stadio.empty();
      c.Modifiers.Merge(t.Modifiers);
      if (!hadStage && !c.Modifiers.Stadio.empty()) w.stageDays[t.Nome] = MentionDay(t);
    }
  }
  decideSide(w, c, t);
  setCatalogueCheckboxes(w.profile, t.Nome);
}

// "functional_cda2": the phrase once (ignoring case); a measured item goes into the laboratory
// table as a value without points.
void functionalTag(ProfileWork& w, const ClinicalTag& t) {
  auto& list = w.profile.FunctionalCDA2;
  std::string phrase(text::TrimSpace(t.Contesto));
  if (!phrase.empty()) {
    std::string lower = text::ToLower(phrase);
    bool seen = std::any_of(list.begin(), list.end(), [&](const std::string& s) { return text::ToLower(s) == lower; });
    if (!seen) list.push_back(phrase);
  }
  std::string nome = text::ToLower(text::TrimSpace(t.Nome));
  if (nome.empty() || isBlank(t.Valore)) return;
  Derivazione d;
  d.File = t.Sorgente;
  d.TipoReferto = t.TipoReferto;
  d.Sezione = "CDA2";
  d.Keyword = nome;
  d.FraseVerbatim = t.Contesto;
  d.Verbatim = true;
  auto [it, isNew] = w.labs.retained.try_emplace(nome);
  ProfiloValore& v = it->second;
  if (isNew) {
    v.Nome = nome;
    v.Valore = t.Valore;
    v.Data = t.Data;
    v.Sorgente = t.Sorgente;
  } else if (t.Data > v.Data) {
    v.Valore = t.Valore;
    v.Data = t.Data;
    v.Sorgente = t.Sorgente;
  }
  v.Derivazioni.push_back(std::move(d));
}

void tagPass(ProfileWork& w) {
  for (const ClinicalTag& t : w.tags) {
    const std::string& cat = t.Categoria;
    if (cat == "lab") hooks::labTag(w.labs, t);
    else if (cat == "sezione") sectionTag(w, t);
    else if (cat == "terapia") therapyTag(w, t);
    else if (cat == "abitudine") habitTag(w, t);
    else if (cat == "procedura") procedureTag(w, t);
    else if (cat == "condizione") conditionTag(w, t);
    else if (cat == "functional_cda2") functionalTag(w, t);
  }
}

// One drug the reports file under two class names (a discharge letter's «ormone tiroideo», a
// visit's «levotiroxina») is one course: every item of it takes the dose of the newest report
// that writes one, with its timing and that report first among its sources.
void oneDosePerDrug(std::map<std::string, ProfiloTerapia>& byName, const std::vector<ClinicalTag>& tags) {
  std::map<std::string, Time> reportDay;
  for (const ClinicalTag& t : tags)
    if (Time d = MentionDay(t); !t.Sorgente.empty() && !IsZero(d)) {
      auto [it, first] = reportDay.try_emplace(t.Sorgente, d);
      if (!first && d > it->second) it->second = d;
    }
  auto dayOf = [&](const TherapyItem& f) {
    auto it = reportDay.find(doseSourceOf(f));
    return it == reportDay.end() ? Time{} : it->second;
  };
  std::map<std::string, const TherapyItem*> newest;  // drug -> the item holding its newest dose
  for (const auto& [_, th] : byName)
    for (const auto& f : th.Farmaci) {
      std::string key = therapyItemKey(f);
      if (key.empty() || f.Dose.empty() || IsZero(dayOf(f))) continue;
      auto [it, first] = newest.try_emplace(key, &f);
      if (!first && dayOf(f) > dayOf(*it->second)) it->second = &f;
    }
  std::map<std::string, TherapyItem> chosen;  // copies: the items change below
  for (const auto& [key, f] : newest) chosen.emplace(key, *f);
  for (auto& [_, th] : byName)
    for (auto& f : th.Farmaci) {
      auto it = chosen.find(therapyItemKey(f));
      // An item whose report has no date keeps its own dose: nothing says it is older.
      if (it == chosen.end() || f.Dose.empty() || IsZero(dayOf(f)) || dayOf(f) >= dayOf(it->second)) continue;
      f.Dose = it->second.Dose;
      f.Posologia = it->second.Posologia;
      f.AlBisogno = it->second.AlBisogno;
      putDoseSourceFirst(f, doseSourceOf(it->second));
    }
}

void listTherapiesAndProcedures(ProfileWork& w) {
  auto sorted = [&w](std::map<std::string, ProfiloTerapia>& byName) {
    oneDosePerDrug(byName, w.tags);
    std::vector<ProfiloTerapia> terapie;
    for (auto& [_, t] : byName) terapie.push_back(t);
    std::stable_sort(terapie.begin(), terapie.end(),
                     [](const auto& a, const auto& b) { return std::tie(a.Nome, a.Classe) < std::tie(b.Nome, b.Classe); });
    return DedupTerapieByPrincipio(std::move(terapie));
  };
  w.profile.Terapie = sorted(w.therapies);
  w.profile.TerapiePregresse = sorted(w.pastTherapies);

  std::vector<ProfiloProcedura> procedure;
  for (auto& [_, p] : w.procedures) procedure.push_back(p);
  std::stable_sort(procedure.begin(), procedure.end(),
                   [](const auto& a, const auto& b) { return std::tie(a.Nome, a.Testo) < std::tie(b.Nome, b.Testo); });
  w.profile.Procedure = std::move(procedure);
}

}  // namespace

bool isHistoricalSection(std::string_view sezione) {
  std::string s = text::ToLower(text::TrimSpace(sezione));
  if (s.empty()) return false;
  for (std::string_view p : {"anamnesi", "storia", "apr", "aps", "familiare", "familiarita"})
    if (text::HasPrefix(s, p)) return true;
  return false;
}

ProfileWork StartProfile(const std::vector<ClinicalTag>& tags, Time now) {
  ProfileWork w;
  w.now = now;
  w.profile.AnalysisNow = now;
  w.tags = tags;
  for (auto& t : resolveOrderNoteHypotheses(w.tags)) w.tags.push_back(std::move(t));         // 1
  for (const auto& t : w.tags)                                                               // 2
    if (t.Categoria == "condizione") w.taggedConditionNames.insert(t.Nome);
  for (const char* key : kCheckboxPresets) w.profile.Checkbox[key] = false;  // 3
  readCourses(w);
  dateRepeatedAdmissionValues(w.tags);
  tagPass(w);                                                                 // 4
  gradeEachSide(w);
  hooks::recentLabMaximum(w);                                                 // 5
  hooks::buildValoriLab(w);                                                   // 6
  hooks::gradeLabValues(w);                                                   // 7
  listTherapiesAndProcedures(w);                                              // 8, 9
  hooks::codesFromLabs(w);                                                    // 10
  hooks::resolveVariants(w);                                                  // 11
  hooks::keepStructuredCodes(w);                                              // 12
  hooks::satellites(w);                                                       // 13
  hooks::builtinRewrites(w);                                                  // 14
  hooks::mutexExclusions(w);                                                  // 15
  hooks::relabelRules(w);                                                     // 16
  hooks::diabetesComplicationLabel(w);                                        // 17
  for (const auto& [_, c] : w.conditions) setCatalogueCheckboxes(w.profile, c.Nome);  // 18
  hooks::historyAndSuggested(w);                                              // 19
  hooks::mergeByCode(w);                                                      // 20
  hooks::gravityAndCondizioni(w);                                             // 21
  return w;
}

}  // namespace breluna::engine
