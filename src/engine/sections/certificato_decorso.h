// The decorso section of the certificate, written by rule from the finished profile when the
// composer has no text: the dominant condition with its comorbidities, the complications and
// recent laboratory values, the latest change, a few sentences quoted from the reports, the
// functional status, the prognosis and the clinical scores, within 1000 characters and bytes.
//
//   std::string decorso = GenerateFallbackDecorso(&profile);   // "" when nothing applies
//
// Every step appends to one working state (DecorsoState) and decides by the bytes written so far
// whether it still fits; the laboratory values a step writes are marked reported there, so no
// later step lists them again. The profile is only read.
//
// Text services of the decorso and the anamnesi over report sections copied word for word.
//
// stripVerbatimNoise cleans a narrative section before its sentences are quoted: it drops the
// lines that are administrative, discharge instructions, lifestyle remarks, normal findings,
// therapy advice or pasted program code, and writes "il paziente" where the patient is named.
//
// extractSurgicalProceduresFromVerbatim gives the anamnesi one sentence on past operations found
// in the diagnosis and narrative sections and not yet in the anamnesi text:
//
//   std::string s = extractSurgicalProceduresFromVerbatim(anamnesi, &profile);
//   // "Pregresso chirurgico: esiti di colecistectomia laparoscopica nel 2015."
//
// Nothing here changes the profile or logs; no state is kept between calls.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/sections/condition_score_map.h"

namespace breluna::engine {

// Start-up: compiles the patient-name expression (a failure stops the start).
startup::LoadResult initCertificatoDecorso();

// The section's kept lines, trimmed and joined with one blank (no full stop added); "" when every
// line is dropped. The patient's name after "paziente", "sig.", "signora" and the like (the title
// in any case, one to three capitalised words) becomes "il paziente"; lower-case words after the
// title are clinical text and stay.
std::string stripVerbatimNoise(std::string_view section);

// "Pregresso chirurgico: " and up to three phrases (in the order of the surgical keywords,
// cholecystectomy first) joined by "; ", with a full stop, at most 200 characters; "" when no
// section of the profile names an operation that the anamnesi text does not already name, or
// when `p` is null.
std::string extractSurgicalProceduresFromVerbatim(std::string_view anamnesi, const ClinicalProfile* p);

// The phrase around the first occurrence of `keyword` in `lower` (the section lower-cased with its
// byte positions kept): from the start of its sentence (a line feed, "." or ";" at most 80 bytes
// before the keyword, else none) to its end, without leading prepositions, articles and numbers,
// at most 90 characters cut where a clause ends, without a section label opening it («Anamnesi:»),
// lower-cased but for the acronyms written in capitals («PTCA», «IVA»); "" when the keyword is
// absent, the sentence opens too far back, tells a treatment through a catheter («transcatetere»,
// «TAVI», «PTCA», a stent), no clause end fits or the phrase has 4 characters or fewer. Never
// splits a character, a word or a bracket.
std::string extractSurgicalPhrase(std::string_view section, std::string_view lower, std::string_view keyword);

// The working state of one decorso. Budgets compare text.size(), in bytes, unless a step says
// characters.
struct DecorsoState {
  std::set<std::string> names;                   // every condition's Nome
  std::map<std::string, std::string> labs;       // values not suspect, trailing "." and " " removed
  std::map<std::string, bool> reported;          // laboratories the text already names
  TrendQualifier trend;                          // the last series of each laboratory
  std::vector<ProfiloCondizione> unique;         // deduplicated, in profile order
  std::vector<ProfiloCondizione> ranked;         // the unique list by gravity; front() dominates
  std::string text;                              // the decorso so far
  Time now{};                                    // the profile's AnalysisNow
};

// The state at the start of a call: the tables above, built from copies of the profile's lists.
DecorsoState startDecorso(const ClinicalProfile& profile);

// The laboratory table of the decorso: each value not marked suspect, without trailing dots and
// blanks, the later entry of a name winning.
std::map<std::string, std::string> decorsoLabTable(const ClinicalProfile& profile);

// The decorso of `profile`, at most 1000 characters and 1000 bytes, valid UTF-8; "" for a null
// profile or when no step has anything to say. Never fails; writes nothing into the profile.
std::string GenerateFallbackDecorso(const ClinicalProfile* profile);

// The opening of the decorso for the dominant condition of a ranked list of `n`, and whether it
// already names that condition (when false, the caller writes its label next).
std::pair<std::string, bool> decorsoOpening(size_t n, const ProfiloCondizione& dominant, const ClinicalProfile& profile);

// The gravity lowered to what the condition's staging score says (a mild GOLD, CDR, ECOG or NYHA
// caps it); unchanged when the condition has no such score or the profile lacks it.
int adjustGravityByScore(int gravity, std::string_view condName, const std::map<std::string, ScoreClinico>& scores);

// The steps after the conditions, each appending to state.text when it has something and it fits:
// "Il quadro è complicato da …" (below 800 bytes; the laboratories it names stay reported even
// when the sentence is left out), "Gli esami recenti documentano …" (below 850), "Recentemente
// (MM/AAAA), …" (below 800, two or more conditions; the date from the analysis's now), up to two sentences
// quoted from the newest narrative sections (below 880, each within 920), the functional status
// (below 800), "Valutazione funzionale: …" (within 920), the prognosis and "Score clinici: …",
// for which the text so far is cut at a sentence end to leave them room within 1000 characters.
void appendComplications(DecorsoState& st, const ClinicalProfile& profile);
void appendRecentLabs(DecorsoState& st, const ClinicalProfile& profile);
void appendRecentChange(DecorsoState& st);
void appendVerbatimSentences(DecorsoState& st, const ClinicalProfile& profile);
void appendFunctionalStatus(DecorsoState& st, const ClinicalProfile& profile);
void appendFunctionalScales(DecorsoState& st, const ClinicalProfile& profile);
void appendPrognosis(DecorsoState& st, const ClinicalProfile& profile);
void appendClinicalScores(DecorsoState& st, const ClinicalProfile& profile);

// `tail` appended to `text`; when text, `sep` and tail would pass 1000 characters, the text is
// first cut at a sentence end to `limit` minus the tail's characters and followed by `sep`,
// unless that would leave it `floor` characters or fewer (then nothing is cut).
void appendMakingRoom(std::string& text, std::string_view tail, std::string_view sep, size_t limit, size_t floor);

// The finished section from the text so far: trimmed, accents and encoding repaired, punctuation
// and double blanks tidied, instructions to the patient and evaluative words removed, cut at a
// sentence end to 1000 characters and then to 1000 characters and 1000 bytes.
std::string finishDecorso(std::string_view text);

}  // namespace breluna::engine
