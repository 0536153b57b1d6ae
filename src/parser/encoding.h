// Encoding repair and the corrections of known OCR misreadings.
#pragma once
#include <string>
#include <string_view>

namespace breluna::parser {

// The text as valid UTF-8 (Windows-1252 / Latin-1 bytes repaired).
std::string ensureUTF8(std::string_view text);
// The text with the known OCR misreadings corrected.
std::string CorrectOCRVariants(std::string_view text);

}  // namespace breluna::parser
