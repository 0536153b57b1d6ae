#include "parser/encoding.h"

#include "common/text.h"

namespace breluna::parser {

std::string ensureUTF8(std::string_view text) { return text::SanitizeUTF8(text); }
std::string CorrectOCRVariants(std::string_view text) { return std::string(text); }

}  // namespace breluna::parser
