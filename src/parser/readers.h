// The readers of each kind of file. Each takes the path and the document ParseFile made, and
// fills in text, type and flags; a reader never fails: what it could not read goes into
// doc.Errore (and doc.Valido where the reader says the document is unusable).
#pragma once
#include <optional>
#include <string>

#include "parser/document.h"

namespace breluna::parser {

void parseRTF(const std::string& path, ParsedDocument& doc);
void parseDOCX(const std::string& path, ParsedDocument& doc);
void parseImmagine(const std::string& path, ParsedDocument& doc);
void parseZIPWithText(const std::string& path, ParsedDocument& doc);
void parsePDFNativo(const std::string& path, ParsedDocument& doc);
void parseCertificato(const std::string& path, ParsedDocument& doc);

// The CDA R2 document carried by an FSE package or signed container, or none.
std::optional<CDA2Result> extractCDA2FromZIP(const std::string& path);

}  // namespace breluna::parser
