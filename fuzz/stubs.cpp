// What the fuzzed readers call in modules that are not under test: the report type and the CDA
// reader answer as if nothing were recognised.
#include "parser/cda2.h"
#include "parser/tipo_referto.h"

namespace breluna::parser {
std::string detectTipoRefertoClean(std::string_view) { return ""; }
bool HasCDA2(std::string_view bytes) { return bytes.find("cda.xml") != std::string_view::npos; }
std::optional<std::string> ExtractCDA2FromPDF(std::string_view) { return std::nullopt; }
std::optional<std::string> ExtractCDA2FromPDF(std::string_view, InflateBudget&) { return std::nullopt; }
Result<CDA2Result> ParseCDA2(std::string_view) { return Fail("stub"); }
}  // namespace breluna::parser
