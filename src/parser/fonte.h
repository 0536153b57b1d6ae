// The issuing structure of a report (Fonte) and its producer family (Vendor).
//
// The structure comes from the file name (patterns of source_mappings.json, else a generic label
// for names that begin with a fiscal code), the first twelve lines of the text (header patterns of
// the same document) or the custodian OID of an embedded CDA document (oid_regioni_italia.json).
// Both documents load at their first use, once; a document that does not parse is logged once
// and leaves its table empty, so no label is found.
//
//   doc.Fonte = extractFonteFromFilename(doc.NomeFile);
//   if (doc.Fonte.empty()) doc.Fonte = lookupFonteFromHeader(doc.Testo);
#pragma once
#include <string>
#include <string_view>

#include "common/jsondoc.h"
#include "parser/document.h"

namespace breluna::parser {

// Load the two documents from `docs` (the embedded set when empty) at the first call, which the
// first lookup makes; later calls change nothing.
void loadSourceMappings(const jsondoc::Source& docs = {});
void loadOIDRegioni(const jsondoc::Source& docs = {});

// The structure named by a file name, or empty.
std::string extractFonteFromFilename(std::string_view name);
// The label of the first mapping whose file-name pattern matches the upper-cased name, or empty.
std::string lookupFonteFromMapping(std::string_view upperName);
// Whether a pattern matches the upper-cased name under a strategy ("substring" when empty;
// "word_boundary", "prefix", "suffix"; an unknown one is logged and read as "substring").
bool matchesPattern(std::string_view upperName, std::string_view pattern, std::string_view strategy);
// The structure named in the first 12 lines of a text (compared ignoring case), or empty.
std::string lookupFonteFromHeader(std::string_view text);
// The label of a CDA custodian OID (exact match, specific custodians first), or empty.
std::string lookupFonteFromCDA2OID(std::string_view oid);
// True when a label is one of the two generic labels the file-name rule gives to names that
// begin with a fiscal code (the CDA custodian may then replace it).
bool isGenericFSEFonte(std::string_view fonte);
// The producer family of a document, or empty.
Vendor DetectVendor(const ParsedDocument& doc);

}  // namespace breluna::parser
