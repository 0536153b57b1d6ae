// Pass-through readers: each kind of file is recognised but no text is read yet.
#include "parser/readers.h"

namespace breluna::parser {

void parseRTF(const std::string&, ParsedDocument&) {}
void parseDOCX(const std::string&, ParsedDocument&) {}
void parseImmagine(const std::string&, ParsedDocument&) {}
void parseZIPWithText(const std::string&, ParsedDocument&) {}
void parsePDFNativo(const std::string&, ParsedDocument&) {}
void parseCertificato(const std::string&, ParsedDocument&) {}
std::optional<CDA2Result> extractCDA2FromZIP(const std::string&) { return std::nullopt; }

}  // namespace breluna::parser
