// The report type of a document ("Lettera di Dimissione", "Visita Cardiologica", "Analisi di
// Laboratorio" ...).
//
// detectTipoReferto classifies a text by the categories of tipo_referto_patterns.json: keywords
// are upper case and match as plain substrings of the upper-cased text, first in its first 200
// bytes (first category in priority order), then in its first 500 (earliest keyword), where a
// few specific examinations and imaging modalities refine a generic visit or radiograph, and
// last over the whole text (categories not limited to the header). An embedded CDA document's
// LOINC code then refines the type (RefineTipoRefertoFromCDA2).
//
//   doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "common/jsondoc.h"
#include "parser/cda2.h"

namespace breluna::parser {

// Builds the LOINC tables (the patterns document itself loads at the first classification).
void TipoRefertoStartup();

// Loads tipo_referto_patterns.json from `docs` (the embedded set when empty) at the first call,
// which the first text to type makes; a document that does not parse is logged once and leaves
// an empty table (every text is then "Documento Sanitario").
void loadTipoRefertoPatterns(const jsondoc::Source& docs = {});

// The type of the text cleaned of boilerplate when at least 30 bytes of it remain, else of the
// text as it is.
std::string detectTipoRefertoClean(std::string_view text);
// The type of a text; never empty ("Documento Sanitario" when nothing matches).
std::string detectTipoReferto(std::string_view text);
// The text from its first clinical header marker on, when it opens with a word-processor font
// list or style residue; otherwise unchanged.
std::string stripRTFMetadata(std::string_view text);

// The type refined by the document code of the CDA document (current when there is none).
std::string RefineTipoRefertoFromCDA2(const CDA2Result* cda, std::string_view current);
inline std::string RefineTipoRefertoFromCDA2(const CDA2Result& cda, std::string_view current) {
  return RefineTipoRefertoFromCDA2(&cda, current);
}
// For consultation notes: the type named by the first verb line of the performed-services
// sections ("Visita cardiologica di controllo"), or empty.
std::string refineFromPrestazioniSection(const CDA2Result& cda, std::string_view current);
// The first line of a performed-services section that reads as a verb phrase, or empty.
std::string extractPrestazioniFirstLine(const CDA2Result& cda);
// ("visita", "cardiologica di controllo") for "Visita cardiologica di controllo (codice 89.7)";
// both empty when the line does not begin with one of the visit verbs or has no object.
std::pair<std::string, std::string> splitPrestazioniPhrase(std::string_view line);

}  // namespace breluna::parser
