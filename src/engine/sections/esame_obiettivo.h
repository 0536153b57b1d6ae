// The physical examination as the physicians wrote it: the "Esame obiettivo" sections of the
// patient's reports, cut where the examination ends (the next section, administrative text, a
// telephone number), together with the sign phrases the tagger finds inline; the tagger cuts
// both out of each report once and keeps them on its annotated record. The old-format
// certificate quotes them; nothing is paraphrased. Statements of normality that a documented
// condition contradicts ("normoacusia" for a patient with hearing loss) are left out.
//
//   CollectEsameObiettivo(profile);   // once per analysis, the annotated record built
//   for (const RepertoEO& r : profile.RepertiObiettivi) ...
//
// The headers, markers, body-system words and contradictions are `esame_obiettivo_sezioni.json`
// (tagging/esame_obiettivo_sezioni.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/tagging/esame_obiettivo_sezioni.h"

namespace breluna::engine {

// Whether a clause or sentence states an allergy or an intolerance («Allergie: …», «allergia ad
// amoxicillina», «intolleranza al lattosio», «reazione allergica a mezzo di contrasto»): a fact of
// the history, never an examination finding. A sign an allergy left («dermatite allergica da
// contatto») is not such a statement.
bool StatesAnAllergy(std::string_view text);

// Stage 1: compiles the telephone-number and the allergy-statement expressions and empties the
// section tables (initSezioniObiettive).
startup::LoadResult initEsameObiettivo();

// Rebuilds profile.RepertiObiettivi from the profile's annotated reports: sections first, then
// the inline signs, merged and without contradicted statements, then only the current
// examination of them (CurrentExamination). A profile without reports is left as it is.
void CollectEsameObiettivo(ClinicalProfile& profile);

// The findings of the newest report that examined the patient: a later report without any
// finding (a laboratory sheet, an imaging report) displaces nothing. A report whose findings are
// all its admission's counts from the first day of its stay (the report's InizioRicovero, when
// its record gives one), and within the chosen report an admission's examination goes when a
// later one is written beside it. An undated finding (a GP-record export) is the oldest. Empty
// when no finding has text. An emergency-room report's examination is left out when a later
// report exists.
std::vector<RepertoEO> CurrentExamination(const std::vector<RepertoEO>& findings,
                                          const std::vector<RefertoAnnotato>& reports);

// The examination sections of the reports (RefertoAnnotato::SezioniObiettive), in report order,
// deduplicated (dedupEO).
std::vector<RepertoEO> ExtractEsameObiettivo(const std::vector<RefertoAnnotato>& reports);

// The inline signs of the reports (RefertoAnnotato::SegniObiettivi), in report order: a phrase is
// listed once (ignoring case), with the first report that gives it.
std::vector<RepertoEO> SegniObiettiviDeiReferti(const std::vector<RefertoAnnotato>& reports);

// One list from two, first list first: a finding whose trimmed lower-cased text is empty, was
// taken already or is part of one taken is dropped. A later, longer finding stays beside it.
std::vector<RepertoEO> mergeRepertiDedup(const std::vector<RepertoEO>& first, const std::vector<RepertoEO>& second);

// The findings without the normality statements that one of the conditions (by a fragment of
// its name or label) contradicts; a finding left with fewer than 15 characters is dropped. With
// no such condition the findings come back unchanged.
std::vector<RepertoEO> stripEOContradictions(std::vector<RepertoEO> findings,
                                             const std::vector<ProfiloCondizione>& conditions);

// The findings without repeats: one whose key (clean, lower-cased, without trailing " .,;:")
// is empty or part of a kept one is dropped; one that contains a kept one takes its place.
std::vector<RepertoEO> dedupEO(const std::vector<RepertoEO>& findings);

// The text without any occurrence of the phrase (any case), each together with the blanks,
// commas and semicolons right after it.
std::string stripPhraseCaseInsensitive(std::string_view text, std::string_view phrase);

}  // namespace breluna::engine
