// The reader of filled INPS certificates and their receipts.
#include "parser/extract_text.h"
#include "parser/readers.h"

namespace breluna::parser {

void parseCertificato(const std::string& path, ParsedDocument& doc, const TextExtractor& extract, const Tools& tools) {
  doc.TipoReferto = "Certificato INPS compilato";
  auto text = extractText(path, "CERTIFICATO_INPS", &doc.LetturaParziale, nullptr, extract, tools);
  if (text && text->size() > 49) {
    doc.Testo = std::move(*text);
    doc.Valido = true;
  }
}

}  // namespace breluna::parser
