// The native-PDF reader: the text layer when it reads as clinical text, else OCR and the
// PDF_SCANSIONATO kind.
#include "common/log.h"
#include "common/msgfmt.h"
#include "parser/extract_text.h"
#include "parser/quality.h"
#include "parser/readers.h"
#include "parser/tipo_referto.h"

namespace breluna::parser {

void parsePDFNativo(const std::string& path, ParsedDocument& doc, const TextExtractor& extract, const Tools& tools) {
  bool scanned = false;
  auto layer = extractText(path, "PDF_NATIVO", &doc.LetturaParziale, &scanned, extract, tools);
  if (!layer) {
    doc.Errore = Sprintf("estrazione testo: %v", layer.error());
    return;
  }
  // A PDF of page images, read by OCR, is a scan whatever its file type says.
  if (scanned) doc.Formato = FormatoFile::PDF_SCANSIONATO;
  doc.Testo = std::move(*layer);
  textQuality q = computeQualityScore(doc.Testo);
  if (q.Acceptable) {
    doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
    doc.Valido = true;
    return;
  }

  doc.Formato = FormatoFile::PDF_SCANSIONATO;
  log::Printf("[DEQS] %s: native KO (%s, %d char, mojibake=%.2f%%, density=%.2f%%, avg=%.1f) → OCR", doc.NomeFile,
              q.Reason, q.CharCount, q.MojibakeRatio * 100, q.MedicalDensity * 100, q.AvgLineLen);
  std::string ocrPartial;
  auto ocr = extractText(path, "IMMAGINE", &ocrPartial, nullptr, extract, tools);
  if (ocr) {
    textQuality oq = computeQualityScore(*ocr);
    if (oq.Acceptable || ocr->size() >= kMinReaderTextBytes) {
      doc.Testo = std::move(*ocr);
      doc.TipoReferto = detectTipoRefertoClean(doc.Testo);
      doc.Valido = true;
      doc.Errore.clear();
      doc.LetturaParziale = std::move(ocrPartial);
      if (oq.Acceptable) {
        log::Printf("[OCR] %s: fallback Tesseract OK (%d char)", doc.NomeFile, oq.CharCount);
      } else {
        log::Printf("[OCR] %s: fallback Tesseract borderline (%s, %d char)", doc.NomeFile, oq.Reason, oq.CharCount);
      }
      return;
    }
  }
  doc.Errore = doc.Testo.empty() ? "nessun testo estratto (pdftotext + OCR falliti)"
                                 : "testo estratto troppo corto (possibile PDF scansionato)";
}

}  // namespace breluna::parser
