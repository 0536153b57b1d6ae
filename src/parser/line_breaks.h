// Repair of line breaks in text taken from PDF layouts and OCR.
//
// Printed lines break sentences and OCR splits grave-accented vowels from their words.
// CleanLineBreaks rejoins broken sentences inside each paragraph while list items, laboratory
// value lines, headings in capitals, table rows and short labels stay on lines of their own;
// paragraphs come out separated by exactly one blank line. A pure function: it is applied by
// the analysis and the document viewer, never by ParseFile.
//
//   std::string repaired = CleanLineBreaks(doc.Testo);
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace breluna::parser {

// The repaired text; an empty text comes back unchanged.
std::string CleanLineBreaks(std::string_view text);

// Runs of consecutive non-blank lines, each joined by line feeds; blank lines only separate.
std::vector<std::string> splitParagraphs(std::string_view text);
// One paragraph with its broken lines joined; a single line is returned as it is (not trimmed).
std::string cleanParagraph(std::string_view paragraph);
// A line that neither absorbs the next line nor is absorbed (tested on the trimmed line).
bool isProtectedLine(std::string_view line);
// Whether the next line continues the current one.
bool shouldJoin(std::string_view current, std::string_view next);
// The two lines as one: a word hyphenated across the break is rejoined, else one blank.
std::string joinLines(std::string_view current, std::string_view next);
// The text after the last blank or tab (the whole line when there is none).
std::string_view lastWordOf(std::string_view line);
// The first character after leading white space, when it is a letter; none otherwise.
std::optional<char32_t> firstLetterOf(std::string_view line);

}  // namespace breluna::parser
