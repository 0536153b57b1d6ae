// The issuing structure of a report (Fonte) and its producer family (Vendor).
#pragma once
#include <string>
#include <string_view>

#include "parser/document.h"

namespace breluna::parser {

// The structure named by a file name, or empty.
std::string extractFonteFromFilename(std::string_view name);
// The structure named in the first lines of a text, or empty.
std::string lookupFonteFromHeader(std::string_view text);
// The label of a CDA custodian OID, or empty.
std::string lookupFonteFromCDA2OID(std::string_view oid);
// True when a label is one of the two generic labels the file-name rule gives to names that
// begin with a fiscal code (the CDA custodian may then replace it).
bool isGenericFSEFonte(std::string_view fonte);
// The producer family of a document, or empty.
Vendor DetectVendor(const ParsedDocument& doc);

}  // namespace breluna::parser
