// The text-quality verdict: whether an extracted text reads as clinical prose or is the residue
// of a broken extraction (broken encoding, a scan's stray letters, numbers and symbols, OCR
// noise). The native-PDF reader uses it to send a PDF to OCR; the image reader to refuse an OCR
// text that is not a report.
//
//   textQuality q = computeQualityScore(text);
//   if (!q.Acceptable) log(q.Reason, q.CharCount, q.MojibakeRatio * 100, ...);
#pragma once
#include <string>
#include <string_view>

namespace breluna::parser {

struct textQuality {
  int CharCount = 0;          // characters that are not white space
  double MojibakeRatio = 0;   // U+FFFD (and invalid bytes) / CharCount
  double MedicalDensity = 0;  // word-like words / all words
  double AvgLineLen = 0;      // mean characters of the non-blank (trimmed) lines
  double AlphaRatio = 0;      // letters / CharCount
  bool Acceptable = false;
  std::string Reason;  // empty when Acceptable
};

// Pure; every value is filled whatever the verdict. Ratios with a zero denominator are 0.
textQuality computeQualityScore(std::string_view text);
// At least 4 characters, at least 75 % of them letters.
bool isMedicalLikeWord(std::string_view word);

}  // namespace breluna::parser
