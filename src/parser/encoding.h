// Text repairs of the document reader, each a pure function from text to text that never fails:
//
//   fixOCRSplitWords            words that PDF text layers and OCR split, truncate or glue, stray
//                               dots and missing blanks (run on every pdftotext and OCR output)
//   normalizeUnicodeWhitespace  special blanks become " ", invisible characters go, ligatures are
//                               spelled out
//   ensureUTF8                  Windows-1252 / Latin-1 bytes and C1 controls repaired into clean
//                               UTF-8, then normalizeUnicodeWhitespace
//   CorrectOCRVariants          known OCR misreadings of whole words (the "high" rules of the
//                               embedded ocr_variants.json) replaced by the correct word
#pragma once
#include <string>
#include <string_view>

namespace breluna::parser {

// The fixed split-word, truncation, dot, comma and glued-word repairs, in that order.
std::string fixOCRSplitWords(std::string_view text);
// A text without any byte >= 0x80 is returned unchanged.
std::string normalizeUnicodeWhitespace(std::string_view text);
// Always valid UTF-8. A literal U+FFFD in the input stays.
std::string ensureUTF8(std::string_view text);
// The text with every whole-word match of an observed misreading (any letter case) replaced by
// the correct word as written. Unchanged when the document does not load or has no usable rule.
std::string CorrectOCRVariants(std::string_view text);

// The Windows-1252 character of a byte 0x80-0x9F, or 0 for the five bytes it leaves unassigned.
char32_t windows1252Char(unsigned char b);

}  // namespace breluna::parser
