// Invalidity percentage lookup: the DM 5/2/1992 percentage of a condition and whether the
// condition counts for the INPS civil-invalidity certificate.
//
// Two embedded documents carry the decree: `dm_1992_table.json` (Table A, one voice per code) and
// `icd9_to_dm_1992.json` (ICD-9-CM code -> candidate decree codes graded by stage, plus the list
// of codes the decree does not make invalidating). `invalidante_rules.json` tunes the
// invalidating tests. All three are read once by the start-up steps and only read afterwards.
//
//   InpsPctResult r = LookupInpsPctWithProfile(profile, cond);
//   // r.Pct 71, r.Source "dm_1992_lookup", r.CodDM "6443", r.Motivo "DM 1992 cod 6443 (NYHA_III)"
//   bool counts = IsCondInvalidanteCertWithProfile(profile, cond);
//
// A lookup is a pure function of the condition, its profile and the loaded tables: it never
// changes the profile, never fails, and may run concurrently once start-up is over. Without the
// tables every lookup answers -1 "unknown" "tabelle non caricate".
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// ---- DM 1992 Table A and its ICD-9-CM mapping -------------------------------------------------

// One voice of Table A: a fixed percentage or a band (min..max).
struct DM1992Entry {
  std::string CodDM;
  std::string Descrizione;
  std::optional<int> PctFissa;
  std::optional<int> PctMin;
  std::optional<int> PctMax;
  bool TabellaAllegata = false;  // the value comes from a table attached to the decree
  // Not yet read in a public copy of the decree (also when the document says nothing): its
  // percentage is shown as one to check, never as the decree's own figure.
  bool DaVerificare = true;
  std::string FonteVerifica;  // the copy a verified voice was read in
};

// A candidate decree code of a mapping; PctFissa 0 (also a null in the document) means none.
struct DM1992CodeMatch {
  std::string CodDM;
  int PctFissa = 0;
  std::string StadioMatch;
  std::string DescrizioneShort;
};

// What the decree says of one ICD-9-CM code. Only NoDMEntry and DMCodes steer the lookup.
struct DM1992Mapping {
  std::string CondNomeHint;
  std::string NoDMEntry;     // not empty: the decree has no entry; the text says why
  std::string NoDMIsolato;
  std::string NoDMCompensa;
  std::vector<DM1992CodeMatch> DMCodes;
  std::vector<std::string> SeeAlso;
  std::vector<std::string> FallbackVia;
};

extern std::map<std::string, DM1992Entry> dm1992Entries;    // by decree code, one voice each
extern std::map<std::string, DM1992Mapping> icd9ToDM1992;   // by key as written
extern std::set<std::string> noDMEntryCodes;                // codes the decree leaves out
extern bool inpsPctTablesLoaded;                            // both documents parsed

// Loads Table A and the mapping. A table that repeats a code is refused as one that does not
// parse ("entries: codice %s ripetuto"). Either document failing to parse is logged
// ("[inps_pct] dm_1992_table parse error: %v (lookup disabilitato)", "[inps_pct] icd9_to_dm_1992
// parse error: %v (mapping disabilitato)") and leaves the loaded flag false; the start goes on.
// A mapping value or no-DM list that does not decode is skipped silently.
startup::LoadResult loadInpsPctTables(const jsondoc::Source& docs = {});

// True for a trimmed, non-empty code on the no-DM list or under one of its codes ("401" covers
// "401.1"; "4011" is not covered).
bool isNoDMEntryCode(std::string_view code);

// The mapping of a code, else of its nearest ancestor, one subdivision digit at a time ("296.50"
// -> "296.5" -> "296", "428.0" -> "428", "996.4.1" -> "996.4" -> "996"); nullptr when none
// applies.
const DM1992Mapping* lookupICD9Mapping(std::string_view code);

// Picks one of the candidates (which must not be empty): for an epilepsy the form and seizure
// frequency its reports give; else the stage read from the profile's scores, else from the
// condition's stage modifier (by its scale when it names one: "CDR 2", "G3b"), else the first. A
// candidate without a code is a stage the table has no voice for: the lookup then gives the
// gravity table's value. A voice for an unread grade in the middle of graded ones gives way to
// the mildest graded one, its stage kGradoNonScritto.
DM1992CodeMatch selectDMCodeByStadio(const std::vector<DM1992CodeMatch>& codes, const ClinicalProfile& profile,
                                     const ProfiloCondizione& cond);

// The stage a chosen voice carries when the reports write no grade and the mildest graded voice
// stands in for the middle one: the lookup marks it to verify.
inline constexpr std::string_view kGradoNonScritto = "grado non scritto: classe minima, da verificare";

// The staging scale of a condition name ("NYHA", "KDIGO", "CDR", "EDSS", "GOLD", "ECOG",
// "MELD", "H&Y"), or "" when it has none.
std::string_view stagingScaleFor(std::string_view condName);

// The stage text of the condition's scale from the profile's scores ("NYHA III", "ECOG 2"), or
// "" when the scale or a matching score is missing.
std::string scaleStadioForCond(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The candidate a stage selects (scale may be empty), or nothing.
std::optional<DM1992CodeMatch> matchByStadioToken(const std::vector<DM1992CodeMatch>& codes, std::string_view stage,
                                                  std::string_view scale);

// The stage label a scale's stage text stands for ("NYHA III" -> "NYHA_III"), or "".
std::string scaleNumericToLabel(std::string_view scale, std::string_view stage);

// The first number of a text, with its decimal point or comma ("PS 2 (KPS 70%)" -> 2,
// "CDR 0,5" -> 0.5); 0 when the text holds no digit.
double extractFirstFloat(std::string_view text);

// The integer part and, when not 0, one truncated decimal (2.96 -> "2.9", 3.04 -> "3").
std::string formatPctLocal(double value);

// ---- Percentage lookup and invalidating tests -------------------------------------------------

// How a percentage was obtained.
using InpsPctSource = std::string;
inline constexpr std::string_view kSourceDMLookup = "dm_1992_lookup";
inline constexpr std::string_view kSourceExplicit = "conditions_explicit";
inline constexpr std::string_view kSourceFallbackGravity = "fallback_gravity";
inline constexpr std::string_view kSourceConcurrent = "concurrent_apparato";
inline constexpr std::string_view kSourceNoDMEntry = "no_dm_entry";
inline constexpr std::string_view kSourceUnknown = "unknown";

// What is said beside a percentage drawn from a voice not yet verified.
inline constexpr std::string_view kNotaDaVerificare = "percentuale da verificare sulla tabella del DM 5/2/1992";
// What is said beside a percentage that no voice of the table gives (the gravity table's).
inline constexpr std::string_view kNotaFallback =
    "percentuale stimata dalla gravita' della condizione: nessuna voce del DM 5/2/1992";

struct InpsPctResult {
  int Pct = -1;           // 0..100; -1 when no value is available
  InpsPctSource Source;
  std::string CodDM;      // the decree code the result rests on, else ""
  std::string Motivo;     // Italian reason for the physician and the log
  bool DaVerificare = false;  // Pct comes from a voice of the table not yet verified
};

// The record as the inspection prints it: "pct", "source", "cod_dm", "motivo", and, for a
// percentage from an unverified voice, "da_verificare": true with the note beside it.
Json ToJson(const InpsPctResult& r);

// Why the measures the reports write leave the condition no impairment to grade: an eye disease
// with both eyes at 10/10 and no field restricted, a hearing loss within 25 dB on the better ear.
// "" when they do not say so. The look-up gives such a condition no percentage, and the
// old-format suggestions do not list it as invalidating: one answer for both.
std::string MisureSenzaMenomazione(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The invalidating tests' tuning, from `invalidante_rules.json`.
struct invalidanteRules {
  int FallbackGravityMin = 4;
  std::set<std::string> AcuteNonInvalidanti;  // trimmed, lower-cased
  std::set<std::string> EpisodiTransitori;    // trimmed, lower-cased
  // Risk factors that take no function away (a dyslipidaemia): never concurrent with a disease
  // of their system, since beside it they still impair nothing. Trimmed, lower-cased.
  std::set<std::string> FattoriDiRischio;
};
extern invalidanteRules invalidanteConfig;

// Reads `invalidante_rules.json`. A document that does not parse is ignored silently: the
// minimum stays 4 and the acute set empty. Never stops the start.
startup::LoadResult loadInvalidanteRules(const jsondoc::Source& docs = {});

// The gravity table: 1-2 -> 5, 3-4 -> 15, 5-6 -> 30, 7-8 -> 50, 9+ -> 70; nothing for 0 or less.
std::optional<int> gravityTablePct(int gravity);

// The reports write how the patient walks: with an aid, in a wheelchair, a measured distance, or
// not at all (a denied aid gives nothing).
bool CamminoLimitatoScritto(const ClinicalProfile& profile);

// The main entry: the isolated lookup, with, for a "no_dm_entry" result, the mildest stiffness
// voice of a leg arthrosis the reports show limiting the walk, else the concurrent rule.
InpsPctResult LookupInpsPctWithProfile(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The condition on its own; the profile serves only the choice of a decree code by stage.
InpsPctResult lookupInpsPctIsolated(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The label of the first condition of the profile that makes this one concurrent (same body
// system, itself invalidating alone), or "".
std::string findConcurrentInvalidanteAnchor(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// An essential hypertension, by its code, or by its name when the reports give it no code: it has
// no voice of its own and counts only through an organ it damaged that counts.
bool IsEssentialHypertension(const ProfiloCondizione& cond);

// Whether the condition counts for the certificate, within its profile: never one the estimate
// finds no impairment in (MotivoSenzaMenomazione), a tumour always.
bool IsCondInvalidanteCertWithProfile(const ClinicalProfile& profile, const ProfiloCondizione& cond);
// The same without a profile: no hypertension gate and no `mmg_` exception; the estimate's
// reasons are read on an empty profile.
bool IsCondInvalidanteCert(const ProfiloCondizione& cond);
// The test for a bare ICD-9-CM code: the neoplasm chapter, or a mapping to a code above 10.
bool IsCondInvalidanteCertByICD9(std::string_view code);

// Oncological condition names count whatever their lookup says.
bool isOncologicalCondName(std::string_view name);
// Acute, self-limiting conditions (trimmed, lower-cased name in the acute set).
bool eAcutaNonInvalidante(std::string_view name);
// Conditions that are an episode by nature («attacco_ischemico_transitorio», «delirium»): over
// once their sentence says they receded (trimmed, lower-cased name in the episode set).
bool eEpisodioTransitorio(std::string_view name);

// A treatment's side effect graded 1 («neuropatia periferica G1» under chemotherapy): the
// mildest grade of the toxicity scales is a minor item beside the impairments, never one of
// them. The grade is the stage written with the condition («G1», «grado 1», «grado I»), the side
// effect is told by its code (drug-induced) or by the words of a sentence that names it (toxicity,
// a drug, a chemo-, immuno- or radiotherapy as its cause); a tumour's histological G1 and the G1
// of a condition's own scale (a kidney's KDIGO stage) are no toxicity grade.
bool IsGradeOneSideEffect(const ProfiloCondizione& cond);

// Sequelae of radiotherapy read only as a finding («fibrosi post-attinica» on a CT scan,
// «postumi di radioterapia»), with no loss of function written beside them (no dyspnoea, no
// restrictive spirometry, no lymphoedema, no pain …): a finding is no impairment. A named
// disorder of the radiation (proctitis, myelopathy, plexopathy, xerostomia, necrosis …) is not
// one of these.
bool RadiationFindingWithoutDeficit(const ProfiloCondizione& cond);

}  // namespace breluna::engine
