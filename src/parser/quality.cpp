#include "parser/quality.h"

#include <algorithm>
#include <cctype>

#include <unicode/uchar.h>

#include "common/text.h"

namespace breluna::parser {

namespace {

bool IsLetter(char32_t cp) { return u_isalpha(static_cast<UChar32>(cp)); }

// A laboratory table marks a value out of range with «*» and an empty cell with «-»: columns of
// them are the table's own writing, not the stray symbols of an OCR of noise.
bool isTableMark(std::string_view w) {
  return w.size() <= 3 && (w.find_first_not_of('*') == std::string_view::npos || w.find_first_not_of('-') == std::string_view::npos);
}

}  // namespace

bool isMedicalLikeWord(std::string_view word) {
  int chars = 0, letters = 0;
  for (size_t i = 0; i < word.size();) {
    int len;
    char32_t cp = text::DecodeRune(word, i, &len);
    ++chars;
    if (IsLetter(cp)) ++letters;
    i += len;
  }
  return chars >= 4 && letters * 4 >= chars * 3;
}

textQuality computeQualityScore(std::string_view s) {
  textQuality q;
  if (s.empty()) {
    q.Reason = "testo vuoto";
    return q;
  }
  int letters = 0, digits = 0, replacement = 0;
  for (size_t i = 0; i < s.size();) {
    int len;
    char32_t cp = text::DecodeRune(s, i, &len);
    i += len;
    if (text::IsUnicodeSpace(cp)) continue;
    ++q.CharCount;
    if (cp == 0xFFFD) ++replacement;
    if (IsLetter(cp)) ++letters;
    else if ((cp >= '0' && cp <= '9') || (cp < 0x80 && std::string_view(".,:/-%<>").find(static_cast<char>(cp)) != std::string_view::npos))
      ++digits;  // figures and what writes them: decimals, ranges, ratios, units
  }
  if (q.CharCount > 0) {
    q.AlphaRatio = double(letters) / q.CharCount;
    q.MojibakeRatio = double(replacement) / q.CharCount;
  }

  long lineChars = 0, lines = 0, words = 0, wordLike = 0, symbolsOnly = 0;
  size_t start = 0;
  while (start <= s.size()) {
    size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = text::TrimSpace(line);
    if (!line.empty()) {
      ++lines;
      lineChars += static_cast<long>(text::RuneCount(line));
      for (std::string_view w : text::Fields(line)) {
        ++words;
        if (isMedicalLikeWord(w)) ++wordLike;
        if (std::none_of(w.begin(), w.end(), [](char c) { return (c >= '0' && c <= '9') || (c & 0x80) || std::isalpha(static_cast<unsigned char>(c)); }) &&
            !isTableMark(w))
          ++symbolsOnly;
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines > 0) q.AvgLineLen = double(lineChars) / lines;
  if (words > 0) q.MedicalDensity = double(wordLike) / words;

  // A laboratory table is mostly figures, yet it is words and numbers (analyte, value, range),
  // not the stray symbols an OCR of noise gives: a text layer like that is read as it is.
  const bool wordsAndNumbers = q.CharCount > 0 && double(letters + digits) / q.CharCount >= 0.85 &&
                               words > 0 && double(symbolsOnly) / words <= 0.05;
  if (q.CharCount < 50) {
    q.Reason = "char count basso";
  } else if (q.MojibakeRatio > 0.01) {
    q.Reason = "mojibake elevato (encoding rotto)";
  } else if (q.AvgLineLen < 4) {
    q.Reason = "linee corte (lettere isolate, possibile scan)";
  } else if (q.MedicalDensity < 0.05) {
    q.Reason = "medical density bassa (no testo clinico)";
  } else if (q.AlphaRatio < 0.55 && !wordsAndNumbers) {
    q.Reason = "testo non alfabetico (rumore OCR: simboli senza parole)";
  } else {
    q.Acceptable = true;
  }
  return q;
}

}  // namespace breluna::parser
