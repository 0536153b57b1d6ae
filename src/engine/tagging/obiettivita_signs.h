// Objective-examination signs quoted verbatim. Many reports describe signs inline ("Toni
// cardiaci ritmici, soffio sistolico 2/6. Torace chiaro.") without an "Esame obiettivo:" section
// of their own; the old-format certificate's obiettività section quotes them in the specialist's
// own words, each with its body system. Nothing is paraphrased or inferred.
//
//   report.SegniObiettivi = SegniObiettiviDelReferto(doc, report);   // building the record
//   std::vector<RepertoEO> signs = ExtractObiettivitaSignsVerbatim(docs);
//
// The signs are the patterns of `obiettivita_signs.json`, grouped by body system. The start-up
// reads them and checks that each one parses; compiling them (the bounded repetitions make that
// the costly part) waits for the first analysis that reads signs, once; afterwards they are only
// read.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/doc_parsed.h"
#include "engine/model/record.h"

namespace re2 {
class RE2;
}

namespace breluna::engine {

// One body system: its name, copied into every finding, and its patterns in document order.
struct obiettivitaSignApparato {
  std::string Nome;
  std::vector<std::string> Patterns;
  std::vector<std::shared_ptr<const re2::RE2>> Compiled;  // beside Patterns, same order
};

// The body systems as the document gives them; Compiled stays empty here.
extern std::vector<obiettivitaSignApparato> obiettivitaSigns;

// The same body systems with their patterns compiled, built at the first call (thread-safe) and
// only read afterwards. A pattern that parses but still does not compile (too large) is left out
// with a log line; the test suite compiles every shipped pattern.
const std::vector<obiettivitaSignApparato>& compiledObiettivitaSigns();

// Parses `obiettivita_signs.json` and checks the syntax of every pattern. A document that does not
// parse is a document failure (the start stops with "obiettivita_signs.json: %v"); a pattern that
// does not parse stops the start with "obiettivita_signs %s: pattern %q: %v" (body system,
// pattern, error). After a failure the table is empty.
startup::LoadResult loadObiettivitaSigns(const jsondoc::Source& docs = {});

// Whether the physical-examination miners read a document: not when its text is blank; a
// GP-record export or portal document unless its report type is a non-clinical one; any other
// document when it is a clinical report (IsAllegabileDoc).
bool readsObiettivita(const DocParsed& doc);

// A finding of the document without its text: the file name; the report type, "Cartella
// clinica MMG" for a GP-record export (which gives no date) and "Portale invalidita'" for a
// portal document; the document's date otherwise.
RepertoEO repertoProvenance(const DocParsed& doc);

// The signs of the documents, in the order found: document by document, body system by body
// system, pattern by pattern, match by match. A phrase is listed once (ignoring case), with the
// first document and body system that give it. Documents as readsObiettivita chooses them, each
// finding with the document's repertoProvenance. A phrase the report's annotated record gives
// only to a relative, or only denies or expects, is not the patient's and is left out; so is one
// on a table row (looksLikeTableRow) of any document but a GP-record export, whose dated rows are
// the physician's own notes.
std::vector<RepertoEO> ExtractObiettivitaSignsVerbatim(const std::vector<DocParsed>& docs);
// The signs of one document as ExtractObiettivitaSignsVerbatim lists them for it, each phrase
// once; record is the document's annotated record (AnnotaReferto), which tells whether the
// report writes a phrase of the patient. Empty for a document readsObiettivita skips.
std::vector<RepertoEO> SegniObiettiviDelReferto(const DocParsed& doc, const RefertoAnnotato& record);

// Whether a line is a row of a table or of a diary written as text: cells parted by a bar or a
// tab, or a line that opens with a full date («02/12/2025 crisi …»). What such a row holds was
// counted or noted, never examined.
bool looksLikeTableRow(std::string_view line);

// Whether a line or a clause is what the text recognition left of a smudge or a stamp («ii ~ l'
// rn ,. tl»): more than half of its words are stray marks or lower-case fragments of one or two
// letters that are no word of the language. An upper-case sign («OD», «MV») and any word with a
// figure («4/10», «G2») are words.
bool looksLikeOcrResidue(std::string_view fragment);

// White space collapsed to one blank and trimmed; a phrase over 120 code points shortened by
// CutExcerptAtClause (at least 31 kept), empty when it cannot be cut whole; trailing blanks,
// commas, semicolons and colons removed. A cut never splits a UTF-8 sequence.
std::string normalizeSignFrase(std::string_view frase);

// The longest start of an excerpt, of at most maxRunes code points and at least minRunes, that
// ends where a clause ends: before a comma or semicolon outside brackets (a comma between two
// digits is a decimal comma), else before an « e » or « ed » outside brackets. Empty when there is
// none: a word, a figure with its unit or a bracket cut in half reads as a finding the physician
// never wrote. The whole excerpt when it is short enough.
std::string_view CutExcerptAtClause(std::string_view excerpt, size_t maxRunes, size_t minRunes);

}  // namespace breluna::engine
