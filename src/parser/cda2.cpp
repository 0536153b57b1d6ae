#include "parser/cda2.h"

namespace breluna::parser {

bool HasCDA2(std::string_view bytes) {
  return bytes.find("/EmbeddedFiles") != std::string_view::npos || bytes.find("cda.xml") != std::string_view::npos;
}
std::optional<std::string> ExtractCDA2FromPDF(std::string_view) { return std::nullopt; }
std::optional<std::string> ExtractCDA2XMLFromFile(const std::string&) { return std::nullopt; }
Result<CDA2Result> ParseCDA2(std::string_view) { return Fail("lettore CDA2 non disponibile"); }

}  // namespace breluna::parser
