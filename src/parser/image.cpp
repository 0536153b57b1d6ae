// The image reader: OCR of a scanned page, kept only when it reads as clinical text.
#include "common/log.h"
#include "common/msgfmt.h"
#include "parser/extract_text.h"
#include "parser/quality.h"
#include "parser/readers.h"
#include "parser/tipo_referto.h"

namespace breluna::parser {

// Valido is set only when the OCR succeeds and its text passes the quality check; the other two
// outcomes leave Testo alone and give the reason in Errore. HasVisualContent is set even for text
// that is then refused, but not when the OCR itself fails.
void parseImmagine(const std::string& path, ParsedDocument& doc, const TextExtractor& extract, const Tools& tools) {
  auto ocr = extractText(path, "IMMAGINE", &doc.LetturaParziale, nullptr, extract, tools);
  if (!ocr) {
    doc.Errore = Sprintf("OCR: %v", ocr.error());
    return;
  }
  doc.HasVisualContent = true;
  textQuality q = computeQualityScore(*ocr);
  if (q.Acceptable) {
    doc.Testo = std::move(*ocr);
    // Reads doc.Testo because the OCR result has just been moved from.
    doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
    doc.Valido = true;
    return;
  }
  log::Printf(
      "[DEQS-img] %s: OCR non e' testo clinico (%s, %d char, mojibake=%.2f%%, density=%.2f%%, avg=%.1f) → NON usato "
      "per l'estrazione",
      doc.NomeFile, q.Reason, q.CharCount, q.MojibakeRatio * 100, q.MedicalDensity * 100, q.AvgLineLen);
  doc.Errore = "immagine non leggibile come referto (OCR insufficiente): " + q.Reason;
}

}  // namespace breluna::parser
