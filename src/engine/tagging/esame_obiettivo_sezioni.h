// The "Esame obiettivo" sections of one report, cut out of its text where the examination ends
// (the next section, administrative text, a telephone number): the tagger reads them once, when
// it builds the report's record (RefertoAnnotato::SezioniObiettive), and the certificate's
// examination quotes them from there (sections/esame_obiettivo.h).
//
//   for (const RepertoEO& r : SezioniObiettiveDelReferto(doc)) ...   // text order, not deduplicated
//
// The headers, stop markers, administrative markers, body-system words and contradictions are
// `esame_obiettivo_sezioni.json`, read once at start-up and only read afterwards.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/doc_parsed.h"
#include "engine/model/record.h"

namespace breluna::engine {

// Stage 1: compiles the telephone-number expression and empties the section tables.
startup::LoadResult initSezioniObiettive();

// Stage 2: reads `esame_obiettivo_sezioni.json`. A document that does not parse (or whose keys
// have the wrong shape) is a document failure; a header list that does not compile stops the
// start. After a failure the tables are empty.
startup::LoadResult loadEsameObiettivoSezioni(const jsondoc::Source& docs = {});

// The document's `contradiction_strip`: a fragment of a condition's name or label, and the
// normality statements that condition contradicts. Empty before the load.
const std::map<std::string, std::vector<std::string>>& eoContradictions();

// The examination sections of one document, in text order, not deduplicated, each with the
// document's provenance (repertoProvenance). Only a document the examination is read from
// (readsObiettivita); a section shorter than 15 characters gives nothing. A section whose
// heading dates it to the admission («all'ingresso», «al ricovero») is marked as such
// (IsAdmissionExamination). Empty before the load.
std::vector<RepertoEO> SezioniObiettiveDelReferto(const DocParsed& doc);

// Whether a finding is a stay's admission examination («Esame obiettivo all'ingresso»), or a sign
// of a report whose only examination is that: its report type ends with «esame all'ingresso», the
// label the certificate shows beside it.
bool IsAdmissionExamination(const RepertoEO& finding);
// Marks a finding as its admission's examination, once: the label appended to its report type.
void MarkAdmissionExamination(RepertoEO& finding);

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

}  // namespace breluna::engine
