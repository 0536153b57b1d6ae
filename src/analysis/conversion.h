// From the reader's documents to the engine's: the one conversion of a read report
// (ParsedDocument) into the engine's input record (DocParsed), the text built from the
// narrative sections of an HL7 CDA R2 document, and the two per-document records the analysis
// returns (DocumentoInfo for every file found, DocumentoSelezionato for every kept file with
// text).
//
//   engine::DocParsed doc = parsedDocToDocParsed(read);   // cleaned text, zones, CDA2 content
//
// The conversion cleans the text (institutional lines stripped, line breaks repaired), appends
// the CDA2 narrative and finds the zones in the cleaned text. It sets no scan group and no
// layout, and does not carry the reader's unreliable-date, GP-record and portal flags.
#pragma once
#include <string>
#include <string_view>

#include "common/jsondoc.h"
#include "engine/model/doc_parsed.h"
#include "analysis/selection.h"
#include "parser/document.h"

namespace breluna::analysis {

// One file found in the folder.
struct DocumentoInfo {
  std::string DocID;
  std::string NomeFile;
  std::string Percorso;  // the file's place in the folder ("2024/referto.pdf"); not serialised
  // The name the engine's findings cite the report by: NomeFile, or Percorso when another kept
  // report of the folder has the same name; not serialised. Empty reads as NomeFile.
  std::string Citato;
  std::string TipoReferto;
  double AuthorityWeight = 0;  // omitted when 0
  std::string DataDocumento;   // dd/mm/yyyy; omitted when empty
  std::string Fonte;
  double DimensioneMB = 0;
  bool Valido = false;
  std::string Errore;  // omitted when empty
  int TestoLen = 0;    // bytes of the text as read
  std::string FormatoFile;
  bool DaConvertire = false;  // DOCX or RTF
  bool HasCDA2 = false;
  bool Escluso = false;
  std::string EsclusoMotivo;  // omitted when empty
  std::string LetturaParziale;  // what the text leaves out ("letti 10 di 14 pagine"); omitted when empty
};

// Whether the file gave the analysis something to read: text, or a structured health record.
inline bool readableReport(const DocumentoInfo& d) { return d.Valido && (d.TestoLen > 0 || d.HasCDA2); }

// One kept file that carries text.
struct DocumentoSelezionato {
  std::string NomeFile;
  std::string TipoReferto;
  std::string Testo;
  int TestoLen = 0;
  int Priorita = 0;
};

Json ToJson(const DocumentoInfo& d);
Json ToJson(const DocumentoSelezionato& d);

// The engine's record of a read report. For a CDA2 laboratory report (document type "11502-2"
// or "26436-6") the structured diagnoses are the prescription's questions, not findings: none
// is carried, and a "[cda2] … IGNORATE …" line lists their codes.
engine::DocParsed parsedDocToDocParsed(const parser::ParsedDocument& d);

// What the fiscal-code coherence check reads of a report: its name, its text, and the codes of
// its CDA authors and signer, which are doctors' codes.
DocInput cfInputOf(const parser::ParsedDocument& d);

// The text followed by "\n\n=== CDA2 ===\n" and, for each narrative section with a non-empty
// body, "\n" title ":\n" body "\n" (title: the trimmed title, else the trimmed code). Unchanged
// when the document has no CDA2 content or no narrative section.
std::string appendCDA2Narrative(std::string_view text, const std::optional<parser::CDA2Result>& cda);

// The text the analysis records and converts: institutional lines stripped, line breaks repaired.
std::string cleanedText(std::string_view readText);

}  // namespace breluna::analysis
