// ensureUTF8 always yields valid UTF-8; the OCR repairs and the XML stripper never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "parser/encoding.h"
#include "parser/quality.h"
#include "parser/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string fixed = breluna::parser::ensureUTF8(in);
  if (!breluna::text::IsValidUTF8(fixed)) std::abort();
  breluna::parser::CorrectOCRVariants(breluna::parser::fixOCRSplitWords(fixed));
  breluna::parser::computeQualityScore(in);
  breluna::parser::stripXMLTags(in);
  return 0;
}
