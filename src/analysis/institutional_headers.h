// Institutional lines of a report text: letterheads, addresses, telephone numbers, page
// numbers, signature and archiving notices, greetings. The analysis strips them before the
// engine reads a document, so that the tagger sees the clinical body.
//
//   std::string body = stripInstitutionalHeaders(doc.Testo);
//
// The lines are judged with the reader's letterhead, footer and clinical-line patterns
// (parser/boilerplate.h) and a few of the analysis's own, compiled once by
// CompileInstitutionalPatterns, called from the analysis start-up; a pattern that does not
// compile stops the start. Afterwards they are only read.
#pragma once
#include <string>
#include <string_view>

#include "common/error.h"

namespace breluna::analysis {

// Compiles the analysis's own patterns. Error: "pattern istituzionale non valido %q: %s".
Status CompileInstitutionalPatterns();

// The text without its institutional head (at most 30 lines), its institutional tail (at most
// the last 15 lines) and runs of three or more institutional lines in between, trimmed. A text
// of which no line would stay comes back unchanged.
std::string stripInstitutionalHeaders(std::string_view text);

// Blank, or not clinical and matching an institutional line or phrase.
bool matchesInstitutional(std::string_view line);
// A clinical line start, which no institutional pattern overrides.
bool matchesClinical(std::string_view line);

}  // namespace breluna::analysis
