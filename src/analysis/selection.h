// The selection's own steps, between reading a folder and tagging it: who the patient is (do all
// the documents carry the same fiscal code?) and which files are the pages of one scan, joined
// into one document. Both run once per analysis, through the `Steps` record (steps.h).
//
//   CFCoerenzaResult r = CheckCFCoerenza(inputs);   // the patient's code, suspects, warnings
//   docs = MergeScannedPages(std::move(docs));       // one "Scansione_<group>.pdf" per scan group
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"
#include "engine/model/doc_parsed.h"

namespace breluna::analysis {

// One document of the coherence check.
struct DocInput {
  std::string NomeFile;
  std::string Testo;
  std::vector<std::string> CFMedici;  // codes of the doctors who wrote or signed it
};

// What one document carries.
struct DocCFInfo {
  std::string NomeFile;                // "nome_file"
  std::string CFDaNome;                // "cf_da_nome", omitted when empty
  std::vector<std::string> CFDaTesto;  // "cf_da_testo", omitted when empty
};
Json ToJson(const DocCFInfo& d);

struct CFCoerenzaResult {
  bool Coerente = true;
  std::string CFPaziente;               // the most counted code; "" when no document has one
  std::vector<DocCFInfo> Documenti;     // one per input document, in input order
  std::vector<std::string> Avvisi;      // Italian warnings, in the order raised
  std::vector<std::string> FileSospetti;  // documents carrying another person's code, once each
};

// Whether all documents carry the same fiscal code. A doctor's code (CFMedici of any document)
// counts for no document. The patient's code is the most counted one (ties: byte order); a file
// name with another code warns once per file ("nel nome" names these warnings), another code in
// a text warns once per code; every document carrying another code is suspect. Never fails:
// with no code at all the folder is coherent.
CFCoerenzaResult CheckCFCoerenza(const std::vector<DocInput>& docs);

// The warning the analysis adds when the folder is not coherent.
inline constexpr std::string_view kAvvisoCFNonCoerenti =
    "ATTENZIONE: CF non coerenti tra i documenti. Verificare che tutti i referti appartengano allo stesso paziente.";

// The documents with the pages of each scan group joined into one "Scansione_<group>.pdf";
// documents that are not grouped scans keep their order at the head.
std::vector<engine::DocParsed> MergeScannedPages(std::vector<engine::DocParsed> docs);

}  // namespace breluna::analysis
