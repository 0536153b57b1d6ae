// From the clinical profile to the page's view model: the patient's identity and demographics,
// each condition with its body system, gravity, doubt, invalidating flag, history and evidence,
// the scores with a gravity for their colour, the laboratory series, the vital parameters, the
// therapies, the procedures, the red flags, the synthetic index and the fiscal-code anomalies;
// and the documents of the folder with the conditions each supports.
//
//   Patient p = profileToViewModel(*result.Profilo);
//   p.Documenti = mapDocumenti(result.InfoDocumenti, *result.Profilo);
//
// Every function reads its arguments only, never changes the profile and never fails: missing
// parts of the profile leave empty values.
#pragma once
#include <map>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "analysis/conversion.h"
#include "analysis/steps.h"
#include "analysis/viewmodel.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::analysis {

// Every field but Documenti, which stays empty. `steps` gives the fiscal-code check, the
// invalidity test and the clinical alerts.
Patient profileToViewModel(const engine::ClinicalProfile& profile, const Steps& steps = RealSteps());

// One Documento per record, in order, with the labels of the conditions whose derivations name
// that file (each label once). The profile may be empty.
std::vector<Documento> mapDocumenti(const std::vector<DocumentoInfo>& documents, const engine::ClinicalProfile& profile);

// Gives every citation of a report (each condition's sources and history steps) the id of the
// document of p.Documenti it names, so the page opens that report and no namesake.
void citeDocumentIds(Patient& p);

// The condition's body system: the catalogue's map, else icd9System of its code, else "altro".
std::string sysOf(const engine::ProfiloCondizione& c);
// The body system of an ICD-9-CM category ("250.00" -> "endocrino"); empty for V and E codes and
// for categories without one.
std::string icd9System(std::string_view code);
// The reports whose date the reader flagged unreliable (a GP-record printout, a reprint filed
// under "altro", a report that states no date): the dates drawn from them are shown as uncertain.
std::set<std::string> datesIncerte(const engine::ClinicalProfile& profile);
// What the page says beside "DM 1992" of an invalidating condition whose percentage is no
// verified voice of the decree: ("voce da verificare", its note) for a voice still to check,
// ("stima da gravità", its note) for the gravity table's value; empty texts otherwise.
std::pair<std::string, std::string> dmAvviso(const engine::InpsPctResult& r);
// dates: file name -> document date as dd/mm/yyyy; a date of a file in datesIncerte is marked
// uncertain. Invalidante is left false for the caller.
// Evidence quotes and history texts are readable clauses of the reports without identity fields;
// `names` (the patient's name words) also keeps out a clause that names the patient.
Condition mapCondition(const std::map<std::string, std::string>& dates, const engine::ProfiloCondizione& c,
                       const std::vector<std::string>& names = {}, const std::set<std::string>& datesIncerte = {});
// 1..5 for the colour of a score: BMI by value, NYHA, KDIGO and GOLD stages, then the words of
// its description and stage; 3 when nothing applies.
int scoreGravita(const engine::ScoreClinico& s);
Score mapScore(const std::string& key, const engine::ScoreClinico& s);
// Weight, height, BMI (computed from weight and height when not stored), blood pressure, heart
// rate, saturation and respiratory rate, in that order, for those present.
std::vector<Param> buildParametri(const std::vector<engine::ProfiloValore>& values);
// Each point with its full date (dd/mm/yyyy), marked uncertain when its report is in datesIncerte.
LabSeries mapLab(const engine::LabTimeSeries& series, const std::set<std::string>& datesIncerte = {});
Procedure mapProcedure(const engine::ProfiloProcedura& p);
// One row per non-blank field; none without a demographics record.
std::vector<Campo> mapAnagrafica(const std::optional<engine::AnagraficaEstratta>& details, const std::string& cf);
// The synthetic index 0..100 from coverage, detailed conditions, series and therapies.
int provisionalQMI(const Patient& patient, const engine::ClinicalProfile& profile);
// Up to two upper-case initials of the words of a name; "—" for a name without words.
std::string initials(std::string_view name);
// One decimal without a trailing ".0": 7.8 -> "7.8", 5.0 -> "5", 2.04 -> "2".
std::string trimFloat(double x);
// Trimmed, lower-cased, " " and "/" as "_", without "(", ")" and ".": "Vit. B12 (siero)" -> "vit_b12_siero".
std::string slug(std::string_view text);
// The sentence with the first occurrence of the keyword (compared lower-cased) wrapped in
// "<mark>" "</mark>"; unchanged when either is empty or the keyword does not occur.
std::string markVerb(std::string_view sentence, std::string_view keyword);

}  // namespace breluna::analysis
