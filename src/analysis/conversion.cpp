/*
 * Converts the file reader's documents into the input of the engine and of the tax code check, and
 * document records into JSON. The main path is parsedDocToDocParsed: it cleans the text, appends
 * the narrative of any embedded CDA2 document, finds the header and footer zones on the result,
 * then copies the structured entries. The functions keep no state and leave their arguments
 * unchanged.
 */
#include "analysis/conversion.h"

#include <vector>

#include "analysis/institutional_headers.h"
#include "common/log.h"
#include "common/text.h"
#include "parser/line_breaks.h"
#include "parser/zoning.h"

namespace breluna::analysis {
namespace {

bool isLaboratoryReportType(std::string_view loinc) { return loinc == "11502-2" || loinc == "26436-6"; }

}  // namespace

// Optional fields are left out when empty, so a reader must treat a missing key as an empty value;
// the others are written even when blank, zero or false.
Json ToJson(const DocumentoInfo& d) {
  Json j;
  j["doc_id"] = d.DocID;
  j["nome_file"] = d.NomeFile;
  j["tipo_referto"] = d.TipoReferto;
  PutIfNotEmpty(j, "authority_weight", d.AuthorityWeight);
  PutIfNotEmpty(j, "data_documento", d.DataDocumento);
  j["fonte"] = d.Fonte;
  j["dimensione_mb"] = d.DimensioneMB;
  j["valido"] = d.Valido;
  PutIfNotEmpty(j, "errore", d.Errore);
  j["testo_len"] = d.TestoLen;
  j["formato_file"] = d.FormatoFile;
  j["da_convertire"] = d.DaConvertire;
  j["has_cda2"] = d.HasCDA2;
  j["escluso"] = d.Escluso;
  PutIfNotEmpty(j, "escluso_motivo", d.EsclusoMotivo);
  PutIfNotEmpty(j, "lettura_parziale", d.LetturaParziale);
  return j;
}

Json ToJson(const DocumentoSelezionato& d) {
  return Json{{"nome_file", d.NomeFile},
              {"tipo_referto", d.TipoReferto},
              {"testo", d.Testo},
              {"testo_len", d.TestoLen},
              {"priorita", d.Priorita}};
}

// Headers are stripped from the text as it was read, and line breaks are repaired only in what
// remains.
std::string cleanedText(std::string_view readText) {
  return parser::CleanLineBreaks(stripInstitutionalHeaders(readText));
}

std::string appendCDA2Narrative(std::string_view text, const std::optional<parser::CDA2Result>& cda) {
  std::string out(text);
  // A document without sections leaves the text untouched. The marker line goes in before the
  // bodies are examined, so sections that are all blank still add it.
  if (!cda || cda->Sections.empty()) return out;
  out += "\n\n=== CDA2 ===\n";
  for (const auto& s : cda->Sections) {
    std::string_view body = text::TrimSpace(s.Text);
    if (body.empty()) continue;
    std::string_view title = text::TrimSpace(s.Title);
    // The section code stands in for a blank title: code "X1" with body "ok" gives an empty line,
    // "X1:" and then "ok".
    if (title.empty()) title = text::TrimSpace(s.Code);
    out += "\n";
    out += title;
    out += ":\n";
    out += body;
    out += "\n";
  }
  return out;
}

DocInput cfInputOf(const parser::ParsedDocument& d) {
  DocInput in{d.NomeFile, d.Testo, {}};
  if (d.CDA2) {
    // Codes of authors and signer travel apart from the text, so the check can tell a physician's
    // code from a patient's. An author who also signs appears twice.
    in.CFMedici = d.CDA2->AuthorCFs;
    if (!d.CDA2->SignerCF.empty()) in.CFMedici.push_back(d.CDA2->SignerCF);
  }
  return in;
}

engine::DocParsed parsedDocToDocParsed(const parser::ParsedDocument& d) {
  engine::DocParsed p;
  p.NomeFile = d.NomeFile;
  p.TipoReferto = d.TipoReferto;
  p.DataDocumento = d.DataDocumento;
  p.Fonte = d.Fonte;
  p.DimensioneMB = d.DimensioneMB;
  p.Intestazione = d.Intestazione;
  // Where the file came from decides how far it is trusted: a GP-record export or a portal
  // printout is not a clinical report, and a reprint filed away gives no reliable date.
  p.DataInaffidabile = d.DataInaffidabile;
  p.SorgenteMillewin = d.SorgenteMillewin;
  p.SorgentePortale = d.SorgentePortale;
  p.Testo = appendCDA2Narrative(cleanedText(d.Testo), d.CDA2);
  p.Formato = d.Formato;
  p.Scansionato = d.Formato == parser::FormatoFile::PDF_SCANSIONATO || d.Formato == parser::FormatoFile::IMMAGINE;
  // Zones are taken from the final text, after cleaning and appending, because HeaderEnd and
  // FooterStart refer to positions in p.Testo; any later edit of that text would put them out of
  // step.
  parser::Zones z = parser::DetectZones(p.Testo);
  p.HeaderEnd = z.HeaderEnd;
  p.FooterStart = z.FooterStart;
  // Without a CDA2 document the structured lists stay empty and the engine has the text alone.
  if (!d.CDA2) return p;
  const auto& c = *d.CDA2;
  for (const auto& o : c.Observations)
    p.CDA2Labs.push_back({o.DisplayName, o.LOINCCode, o.Value, o.Unit, o.Interpretation, o.RefLow, o.RefHigh});
  for (const auto& m : c.Medications) p.CDA2Drugs.push_back({m.DisplayName, m.AICCode, m.ATCCode, m.ATCName});
  // In a laboratory report the coded diagnoses state why the test was requested, so they are
  // logged and not passed on as findings. Observations, drugs and exemptions are kept for either
  // kind of report.
  if (isLaboratoryReportType(c.DocumentType)) {
    if (!c.Diagnoses.empty()) {
      std::vector<std::string> codes;
      for (const auto& x : c.Diagnoses) codes.push_back(x.Code);
      log::Printf("[cda2] %s: %d diagnosi strutturate IGNORATE (referto di laboratorio: quesito di prescrizione, non asserzione): %v",
                  d.NomeFile, codes.size(), codes);
    }
  } else {
    for (const auto& x : c.Diagnoses) p.CDA2Diagnoses.push_back({x.Code, x.DisplayName, x.Source, x.OnsetDate, x.EndDate});
  }
  for (const auto& e : c.Exemptions) p.CDA2Exemptions.push_back({e.Code, e.DisplayName, e.StartDate, e.EndDate});
  p.OrderNotes = c.OrderNotes;
  p.CDA2PatientFamily = c.PatientFamily;
  p.CDA2PatientGiven = c.PatientGiven;
  p.CDA2PatientBirthTime = c.PatientBirthTime;
  p.CDA2PatientSex = c.PatientGender;
  return p;
}

}  // namespace breluna::analysis
