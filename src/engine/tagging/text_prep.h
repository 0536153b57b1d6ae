// Text preparation for matching. Report texts come from PDF-to-text and OCR tools with hard
// wraps mid-sentence, runs of blanks and a zoo of Unicode blanks and dashes; before any keyword
// is matched the tagger turns a text into one canonical form in which a wrapped sentence reads
// as one line while the structure of the report (headings, list items, paragraph breaks) stays
// visible to the scoping rules as recorded boundaries.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace breluna::engine {

// Unicode separators to ASCII: special line breaks to "\n", special blanks to " ", invisible
// characters removed, dashes to "-". Invalid bytes become U+FFFD.
std::string normalizzaSeparatori(std::string_view text);

struct PreparedText {
  std::string text;
  std::vector<size_t> boundaries;  // ascending offsets of structural breaks, no repetitions
  std::vector<size_t> wraps;       // ascending offsets of the blanks the other single line breaks became
};
// Whitespace collapsed: a single line break becomes a blank (its offset recorded when the break
// is structural, else among the wraps), a run with two or more line breaks becomes one line break
// (always recorded).
PreparedText collassaConConfini(std::string_view text);

// A lighter variant for short windows: a line break (with the blanks around it) reads as a blank
// when the line ends with a continuation word ("di", "con", "e" …), as a line break otherwise.
std::string normalizeWrapNewlines(std::string_view text);

// A decimal comma a typist or an OCR tool followed by a blank («Hb 7, 5 g/dl», «K+ 5, 0 mEq/L»)
// closed up in place, the length kept: the decimals move left and the blank goes after them
// («7,5  g/dl»), so offsets into the text still hold. Only a number of one to three digits
// with one decimal (two after a single digit: «0, 82 L») right before a unit: «110, 95 mg/dl»
// are two values and «1, 2 volte» no number with decimals.
void closeSpacedDecimals(std::string& s);

}  // namespace breluna::engine
