// Removal of institutional boilerplate from a report text.
//
// Letterheads, contacts, tax codes, ward heads, page counters, signature and legal notices,
// laboratory method notes and leaflets for the patient are not clinical content. Four ordered
// pattern tables (header, footer, inline fragments, clinical lines) and the leaflet markers of
// informational_sections.json decide what goes; blank lines count as institutional.
//
//   CleanedText c = PulisciConservandoIntestazione(doc.Testo);
//   doc.Testo = c.text; doc.Intestazione = c.header;
//
// The tables are compiled once, at start (BoilerplateStartup), and only read afterwards.
#pragma once
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/jsondoc.h"

namespace breluna::parser {

struct CleanedText {
  std::string text;    // the cleaned text
  std::string header;  // the header cut from the text before cleaning
};

// Compiles the four tables and loads the leaflet markers from `docs` (the embedded set when
// empty; only the first call builds them). A table pattern that does not compile
// is an error (the program must not start); a bad leaflet document or marker is only logged.
Status BoilerplateStartup(const jsondoc::Source& docs = {});

// The text without inline fragments, leaflets, letterhead lines at the top, institutional lines
// at the bottom and runs of three or more institutional lines in the middle. An empty text, or
// one whose every line would go, comes back after the inline and leaflet steps only.
std::string CleanBoilerplate(std::string_view text);

// Institutional: blank, or not a clinical line and matching a header or footer pattern.
bool MatchesInstitutionalLine(std::string_view line);
// A line that is clinical content (never institutional).
bool MatchesClinicalLine(std::string_view line);

// The text without informational leaflets: from a start-marker line up to, not including, the
// next end-marker line. Unchanged when nothing would be left or no marker is loaded.
std::string StripInformationalSections(std::string_view text);

// The cleaned text, and the header of the uncleaned text: the whole text up to 2000 bytes, else
// the text before the last line feed among its first 2000 bytes (or those 2000 bytes).
CleanedText PulisciConservandoIntestazione(std::string_view text);

}  // namespace breluna::parser
