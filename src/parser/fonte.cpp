#include "parser/fonte.h"

namespace breluna::parser {

std::string extractFonteFromFilename(std::string_view) { return ""; }
std::string lookupFonteFromHeader(std::string_view) { return ""; }
std::string lookupFonteFromCDA2OID(std::string_view) { return ""; }
bool isGenericFSEFonte(std::string_view) { return false; }
Vendor DetectVendor(const ParsedDocument&) { return ""; }

}  // namespace breluna::parser
