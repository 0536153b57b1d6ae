#include "parser/extract_text.h"

#include <utility>

#include "common/msgfmt.h"

namespace breluna::parser {

namespace {
TextExtractor& Override() {
  static TextExtractor fn;
  return fn;
}
}  // namespace

ScopedTextExtractor::ScopedTextExtractor(TextExtractor fn) : previous_(std::move(Override())) { Override() = std::move(fn); }
ScopedTextExtractor::~ScopedTextExtractor() { Override() = std::move(previous_); }

static Result<std::string> extractTextReal(const std::string&, std::string_view) {
  return Fail("estrazione testo non ancora disponibile");
}

Result<std::string> extractText(const std::string& path, std::string_view format) {
  if (Override()) return Override()(path, format);
  return extractTextReal(path, format);
}

Result<std::string> extractTextTesseract(const std::string&, std::string_view) { return Fail("tesseract non installato"); }
Result<std::string> ocrSingleImage(const std::string&) { return Fail("tesseract non installato"); }
Result<std::string> ocrPDFViaImages(const std::string&) { return Fail("pdftoppm non installato (necessario per OCR su PDF)"); }
std::string findUserWords() { return ""; }

}  // namespace breluna::parser
