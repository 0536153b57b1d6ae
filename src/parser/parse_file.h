// The document file reader: one report file becomes one ParsedDocument.
//
//   auto doc = parser::ParseFile("/referti/lettera.pdf");
//   if (!doc) ...            // only when the file's metadata cannot be read
//   doc->Errore / Valido     // every other failure is recorded in the document
#pragma once
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/error.h"
#include "parser/document.h"
#include "parser/extract_text.h"

namespace breluna::parser {

// `now`, the analysis's «now», bounds the report's clinical date (a year past the next is no
// date); the zero time, for a caller that does not date the report, sets no bound. `extract`,
// when given, stands for the text extraction of PDFs, images and certificates (extract_text.h);
// else that extraction runs the programs of `tools`.
Result<ParsedDocument> ParseFile(const std::string& path, Time now = Time{}, const TextExtractor& extract = {},
                                 const Tools& tools = {});

// The kind of a file by extension, name and leading bytes. On error the kind is SCONOSCIUTO
// and the error says why.
struct DetectedFormat {
  FormatoFile formato = FormatoFile::SCONOSCIUTO;
  std::optional<Error> error;
};
DetectedFormat DetectFormat(const std::string& path);
// FSE_20_ZIP when the archive has "manifest.json" at its root, CADES_PADES otherwise.
DetectedFormat classifyZIP(const std::string& path);

// The extension of a path, lower-cased, from its last "." (empty when a separator follows it).
std::string lowerExtension(std::string_view path);
// The final element of a path.
std::string baseName(std::string_view path);

}  // namespace breluna::parser
