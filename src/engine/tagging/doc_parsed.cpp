#include "engine/tagging/doc_parsed.h"

namespace breluna::engine {

DocParsed FromParsedDocument(const parser::ParsedDocument& d) {
  DocParsed p;
  p.NomeFile = d.NomeFile;
  p.TipoReferto = d.TipoReferto;
  p.DataDocumento = d.DataDocumento;
  p.Fonte = d.Fonte;
  p.DimensioneMB = d.DimensioneMB;
  p.Testo = d.Testo;
  p.Formato = d.Formato;
  p.Scansionato = d.Formato == parser::FormatoFile::PDF_SCANSIONATO || d.Formato == parser::FormatoFile::IMMAGINE;
  p.DataInaffidabile = d.DataInaffidabile;
  p.SorgenteMillewin = d.SorgenteMillewin;
  p.SorgentePortale = d.SorgentePortale;
  p.Intestazione = d.Intestazione;
  p.HeaderEnd = d.Zones.HeaderEnd;
  p.FooterStart = d.Zones.FooterStart;
  if (d.CDA2) {
    const auto& c = *d.CDA2;
    for (const auto& o : c.Observations)
      p.CDA2Labs.push_back({o.DisplayName, o.LOINCCode, o.Value, o.Unit, o.Interpretation, o.RefLow, o.RefHigh});
    for (const auto& m : c.Medications) p.CDA2Drugs.push_back({m.DisplayName, m.AICCode, m.ATCCode, m.ATCName});
    for (const auto& x : c.Diagnoses) p.CDA2Diagnoses.push_back({x.Code, x.DisplayName, x.Source, x.OnsetDate, x.EndDate});
    for (const auto& e : c.Exemptions) p.CDA2Exemptions.push_back({e.Code, e.DisplayName, e.StartDate, e.EndDate});
    p.OrderNotes = c.OrderNotes;
    p.CDA2PatientFamily = c.PatientFamily;
    p.CDA2PatientGiven = c.PatientGiven;
    p.CDA2PatientBirthTime = c.PatientBirthTime;
    p.CDA2PatientSex = c.PatientGender;
  }
  return p;
}

}  // namespace breluna::engine
