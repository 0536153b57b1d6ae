// The physical examination as the physicians wrote it: the "Esame obiettivo" sections of the
// patient's reports, cut where the examination ends (the next section, administrative text, a
// telephone number), together with the sign phrases the tagger finds inline. The old-format
// certificate quotes them; nothing is paraphrased. Statements of normality that a documented
// condition contradicts ("normoacusia" for a patient with hearing loss) are left out.
//
//   CollectEsameObiettivo(profile);   // once per analysis, documents attached
//   for (const RepertoEO& r : profile.RepertiObiettivi) ...
//
// The headers, stop markers, administrative markers, body-system words and contradictions are
// `esame_obiettivo_sezioni.json`, read once at start-up and only read afterwards.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/doc_parsed.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Whether a clause or sentence states an allergy or an intolerance («Allergie: …», «allergia ad
// amoxicillina», «intolleranza al lattosio», «reazione allergica a mezzo di contrasto»): a fact of
// the history, never an examination finding. A sign an allergy left («dermatite allergica da
// contatto») is not such a statement.
bool StatesAnAllergy(std::string_view text);

// Stage 1: compiles the telephone-number and the allergy-statement expressions and empties the
// section tables.
startup::LoadResult initEsameObiettivo();

// Stage 2: reads `esame_obiettivo_sezioni.json`. A document that does not parse (or whose keys
// have the wrong shape) is a document failure; a header list that does not compile stops the
// start. After a failure the tables are empty.
startup::LoadResult loadEsameObiettivoSezioni();

// Rebuilds profile.RepertiObiettivi from the documents: sections first, then the inline signs,
// merged and without contradicted statements, then only the current examination of them
// (CurrentExamination over the profile's annotated reports). A profile without documents is left
// as it is.
void CollectEsameObiettivo(ClinicalProfile& profile);

// Whether a finding is a stay's admission examination («Esame obiettivo all'ingresso»), or a sign
// of a report whose only examination is that: its report type ends with «esame all'ingresso», the
// label the certificate shows beside it.
bool IsAdmissionExamination(const RepertoEO& finding);

// The findings of the newest report that examined the patient: a later report without any
// finding (a laboratory sheet, an imaging report) displaces nothing. A report whose findings are
// all its admission's counts from the first day of its stay (the report's InizioRicovero, when
// its record gives one), and within the chosen report an admission's examination goes when a
// later one is written beside it. An undated finding (a GP-record export) is the oldest. Empty
// when no finding has text.
std::vector<RepertoEO> CurrentExamination(const std::vector<RepertoEO>& findings,
                                          const std::vector<RefertoAnnotato>& reports);

// The examination sections of the documents, in document order, deduplicated (dedupEO). Reads
// the same documents as the inline signs: clinical reports, and GP-record or portal documents
// unless of a non-clinical type; a section shorter than 15 characters gives nothing. A section
// whose heading dates it to the admission («all'ingresso», «al ricovero») is marked as such
// (IsAdmissionExamination).
std::vector<RepertoEO> ExtractEsameObiettivo(const std::vector<DocParsed>& docs);

// One list from two, first list first: a finding whose trimmed lower-cased text is empty, was
// taken already or is part of one taken is dropped. A later, longer finding stays beside it.
std::vector<RepertoEO> mergeRepertiDedup(const std::vector<RepertoEO>& first, const std::vector<RepertoEO>& second);

// The findings without the normality statements that one of the conditions (by a fragment of
// its name or label) contradicts; a finding left with fewer than 15 characters is dropped. With
// no such condition the findings come back unchanged.
std::vector<RepertoEO> stripEOContradictions(std::vector<RepertoEO> findings,
                                             const std::vector<ProfiloCondizione>& conditions);

// The body of a section from the text after its header: the header's line (never tested
// against the stop markers), then the following lines up to an empty line (once something is
// taken), a line beginning with a stop marker, a table row (looksLikeTableRow of the tagger), or the line that
// takes the body past 900 bytes.
// Lines are trimmed and joined by one blank; "" when nothing is taken.
std::string extractEOBody(std::string_view text);

// The text before the first label of another section that opens a sentence («… non dolente.
// Decorso: …», «Tossicità: mucosite G2»; the `foreign_labels` of the table followed by a colon),
// trimmed; the text unchanged when it holds none.
std::string cutAtForeignLabel(std::string_view text);

// White space collapsed to single blanks and trimmed; " ," " ;" " ." joined to the word before.
std::string cleanEOText(std::string_view text);

// The text before the first administrative phrase or telephone number, trimmed of white space
// and of trailing " ,;:-", of the heading stub the phrase began (one or two words without a
// figure right before it, after the last full stop: «Condizioni» of «Condizioni alla
// dimissione») and of words that lead into the cut part («… ridotto in»); the text unchanged when
// it holds neither.
std::string cutAtAdminText(std::string_view text);

// The body system a header names, by the longest body-system word it contains; "" when none.
std::string detectEOApparato(std::string_view header);

// The findings without repeats: one whose key (clean, lower-cased, without trailing " .,;:")
// is empty or part of a kept one is dropped; one that contains a kept one takes its place.
std::vector<RepertoEO> dedupEO(const std::vector<RepertoEO>& findings);

// The text without any occurrence of the phrase (any case), each together with the blanks,
// commas and semicolons right after it.
std::string stripPhraseCaseInsensitive(std::string_view text, std::string_view phrase);

}  // namespace breluna::engine
