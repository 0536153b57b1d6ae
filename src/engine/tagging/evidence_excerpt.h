// The phrase a physician reads as the evidence of a finding: the clause of a report that holds
// the mention, in the report's own case, never a window of bytes cut mid-word and never a line
// of the patient's identity.
//
//   std::string q = ReadableExcerpt(text, at, at + kw.size(), 300);   // "" when nothing readable
//   std::string q = ReadableQuote(derivation.FraseVerbatim, derivation.Keyword, 300);
//
// A clause ends at a sentence end (". ", "; ", "! ", "? "; not after an abbreviation such as
// "Dott."), at a numbered or bulleted list item, at a field label ("Motivo del ricovero:",
// which opens the next clause), at a " | " between joined windows, and at a line break unless
// the line plainly runs on (it ends with a comma or a linking word, or the next one begins in
// lower case: reports printed from PDF or OCR wrap sentences and even leave blank lines inside
// them). Clauses of identity and header fields — the patient's name, birth date and place,
// fiscal code, address, telephone, health card, the report's own dates and request numbers —
// are dropped whole, and so are clauses holding a fiscal code, a birth phrase or an address.
// Blanks collapse to one; a clause longer than the limit keeps the words around the mention,
// cut between words, with "…" on each side that was cut. The texts the tagger keeps as context
// are windows of a report: when the clause reaches an edge of such a window mid-sentence, the
// broken word goes and "…" marks the cut.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: compiles the expressions; one that does not compile stops the start.
startup::LoadResult initEvidenceExcerpt();

// The readable clause holding [s, e) of text, at most maxBytes bytes plus the marks of a cut;
// "" when the mention lies in an identity or header clause, or is outside the text. When
// `names` is given (the patient's name words), a clause holding two of them is identity too.
std::string ReadableExcerpt(std::string_view text, size_t s, size_t e, size_t maxBytes,
                            const std::vector<std::string>& names = {});

// The same over a window of a report (a tagger's context, a section cut at a byte count): a
// clause that reaches an edge of the window mid-sentence loses the broken word and is marked cut.
std::string ReadableWindowExcerpt(std::string_view window, size_t s, size_t e, size_t maxBytes,
                                  const std::vector<std::string>& names = {});

// The readable clause of a tagger's context around the first occurrence of the keyword (any
// case); without the keyword, the context's clauses that are not identity, from the start.
// The context is treated as a window whose edges may cut a sentence.
std::string ReadableQuote(std::string_view context, std::string_view keyword, size_t maxBytes,
                          const std::vector<std::string>& names = {});

// Whether a line or clause is one of the patient's identity or the report's header fields.
bool IsIdentityClause(std::string_view clause, const std::vector<std::string>& names = {});

}  // namespace breluna::engine
