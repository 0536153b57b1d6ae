// What the CDA fuzz targets pull in from modules that are not under test: the DOCX reader (linked
// for its XML stripper) asks for the report type, which answers as if nothing were recognised.
#include "parser/tipo_referto.h"

namespace breluna::parser {
std::string detectTipoRefertoClean(std::string_view) { return ""; }
}  // namespace breluna::parser
