// The one record the certificate templates read: every word the anamnesi, diagnosi and decorso
// print comes from a TemplateInput built from the finished clinical profile, never from the
// reports' text. It holds the dated timeline of conditions (aggregated by specialty), the
// therapies and procedures of the anamnesi, the diagnosis lines and the decorso context.
//
//   TemplateInput in = buildTemplateInput(profile, /*withTherapies=*/true);
//   for (const auto& anno : in.EntriesPerAnno) ... anno.Anno, anno.Conds[i].Label ...
//
// The profile is only read; each call builds a new record and nothing is cached. The fixed
// tables are built by initTemplateInput (run by compose::Init) and only read afterwards, so
// builds may run concurrently.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"
#include "engine/model/profilo_clinico.h"
#include "engine/refine/hallucination_guardrail.h"
#include "engine/sections/certificato_diagnosi.h"

namespace breluna::compose {

struct AggravamentoCtx {
  bool IsActive = false;
  std::string Prefix;  // the opening sentence of an aggravation request
};

struct CondEntry {
  std::string Nome;  // condition name; aggregated entries begin with "_aggregated_"
  std::string Label;
  std::string QualifierInline;  // printed after the label, or empty
};

struct EntriesAnno {
  std::string Anno;  // "2015", "03/2018", "12/05/2020", engine::kAnamnesiSenzaData for the undated conditions (first), "" for an entry aggregated across years
  std::vector<CondEntry> Conds;
};

struct TerapiaSummary {
  std::string Classe;
  std::string Farmaco;
};

struct DiagnosiEntry {
  std::string Nome;
  std::string Label;
  std::string QualifierInline;
  int Gravity = 0;
  bool IsAnamnesis = false;  // history rather than an active condition
  std::string LabelProfilo;  // the condition's label in the profile, which tells apart two of one name
};

struct LabValueSummary {
  std::string Nome, Valore, Unita;
  bool InOssigeno = false;  // read on added oxygen: the text says so
};

struct ScoreSummary {
  std::string Sigla, Valore, Descrizione;
};

// The decorso's context (decorso_ctx.h builds it).
struct DecorsoCtx {
  DiagnosiEntry CondPrincipale;
  std::string QuadroClinico;                      // "quadro clinico severo", "… significativo" or ""
  std::vector<DiagnosiEntry> Comorbidita;         // other active conditions, at most 5
  std::vector<DiagnosiEntry> CondMinori;          // history conditions, at most 5
  std::vector<TerapiaSummary> TerapieAttiveDecorso;  // key therapy classes, at most 4
  std::vector<LabValueSummary> LabValuesRecenti;  // abnormal laboratory values, at most 8
  std::vector<ScoreSummary> ScoreClinici;         // documented scores, by Sigla
  std::string StatoFunzionale;
  std::string PrognosiClasse;  // not printed
  std::string PrognosiTesto;   // printed after "Prognosi: "
};

struct TemplateInput {
  int Eta = 0;
  std::string Sesso;
  AggravamentoCtx Aggravamento;
  std::string TumorMarkerNarrative;
  std::vector<EntriesAnno> EntriesPerAnno;
  std::vector<TerapiaSummary> TerapieAttive;
  std::vector<std::string> ProcedurePregresse;
  std::vector<DiagnosiEntry> DiagnosiEntries;
  compose::DecorsoCtx DecorsoCtx;
};

// Start-up (compose::Init): builds the qualifier adjectives, the generic procedure names, the
// tumour words, the site stems and the inline ejection-fraction expression (which must compile).
Status initTemplateInput();

// The record for a profile. withTherapies is clear only for the old-format anamnesi: it then
// carries no therapies at all, neither in TerapieAttive nor in the conditions' "in terapia"
// phrases. Never fails.
TemplateInput buildTemplateInput(const engine::ClinicalProfile& profile, bool withTherapies);

// The diagnosis lines, gravest first (ties by label in byte order). With the relevance filter the
// INPS relevance table decides which conditions count (a severe anaemia, Hb below 7, always
// does); without it every condition that passes the invalidating test is taken. When none
// passes, the conditions whose code is admitted as history stand in, marked as history.
std::vector<DiagnosiEntry> buildDiagnosiEntriesWithFilter(bool relevance, const engine::ClinicalProfile& profile);
// The same lines for every condition the facts keep, invalidating or not (no relevance filter,
// no stand-ins): the wording of the grouped diagnosi.
std::vector<DiagnosiEntry> buildEveryDiagnosiEntry(const engine::ClinicalProfile& profile);

// One timeline entry: the label without the qualifiers the laboratory values contradict, and
// the condition's linked procedures and therapies or its narrative phrase (correlation first;
// one dropped when the other already holds it). A phrase that says the condition is treated needs
// one of its therapies among the current ones (`currentTherapies`, else `therapies`).
CondEntry makeCondEntryEnrichedWithLab(const engine::ProfiloCondizione& cond,
                                       const std::set<std::string, std::less<>>& procedures,
                                       const std::set<std::string, std::less<>>& therapies,
                                       const engine::LabsByName& labs,
                                       const std::set<std::string, std::less<>>* currentTherapies = nullptr,
                                       const std::map<std::string, std::string, std::less<>>* molecules = nullptr);

// For each current therapy class (lower case), the molecules its drugs carry as the reports wrote
// them, «levodopa benserazide e pramipexolo»; a class without a named drug is left out.
std::map<std::string, std::string, std::less<>> therapyMolecules(const engine::ClinicalProfile& profile);

// The label in the reports' words where the catalogue's wording is clumsy: of two alternatives
// («del bronco o del polmone») the one the condition's own keywords and phrases name, a past event
// not also «acuto».
std::string reportsWording(const engine::ProfiloCondizione& c, std::string label);
// The tumour named by its histotype: one decider for every text (engine/sections).
using engine::histotypeIntoLabel;
// The text without percentages that stand bare beside a diagnosis (after a bracket, a comma, an
// adjective): each kept only after the name of what it measures («FE 30%», «stenosi 70%»); for a
// heart condition (`cardiac`) a bare one is named «FE»; otherwise it is removed.
std::string noBarePercentage(std::string_view text, bool cardiac);

// A label naming a tumour ("carcinoma", "neoplasia" …) and a specific site ("mammella",
// "polmone" …); plain lower-case substring tests.
bool isOncologicCondWithSpecificSite(std::string_view label);
// A procedure name too vague to print («intervento chirurgico», «protesi»), trimmed and lower-cased.
bool isGenericProcedure(std::string_view name);
// One of the qualifier adjectives whose ending agrees with the label (trimmed, lower-cased).
bool isGenderFlippableAdjective(std::string_view word);
// The text without its inline ejection-fraction groups («(FE 45%)», «( fe 5 % )») and the
// blanks before them, trimmed; "" stays "".
std::string stripFEInline(std::string_view text);

// The NYHA class of the newest dated report that gives one, as that report writes it, with its
// month and year: «NYHA II-III (03/2025)»; "" when no report gives a class. Every text writes
// this one class, so a label's class of an older report gives way to it.
std::string latestNyhaWritten(const engine::ClinicalProfile& profile);
// The text with each NYHA class it writes replaced by `written` (unchanged when `written` is "").
std::string withNyha(std::string_view text, std::string_view written);
// The same for the EDSS: the newest dated value, «EDSS 2,5 (05/2025)»; a run of EDSS values a
// text writes («EDSS 2.0 EDSS 2.5») becomes that one value.
std::string latestEdssWritten(const engine::ClinicalProfile& profile);
std::string withEdss(std::string_view text, std::string_view written);
// A class or a value as a condition's name writes it: without the month it was measured in
// («NYHA II-III», not «NYHA II-III (03/2025)»), which inside a label reads as part of the disease.
std::string undatedWritten(std::string_view written);

// The date key of the anamnesi timeline: "" for the zero time, the year alone on 1 January,
// "MM/YYYY" on the first of another month, otherwise "DD/MM/YYYY" (local calendar).
std::string anamnesisDateKey(Time t);

// The record as JSON, fields under their own names, for inspection.
Json ToJson(const TemplateInput& in);
Json ToJson(const DecorsoCtx& ctx);

}  // namespace breluna::compose
