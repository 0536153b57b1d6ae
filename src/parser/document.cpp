#include "parser/document.h"

#include "common/timeutil.h"

namespace breluna::parser {

std::string_view FormatoName(FormatoFile f) {
  switch (f) {
    case FormatoFile::PDF_NATIVO: return "PDF_NATIVO";
    case FormatoFile::PDF_SCANSIONATO: return "PDF_SCANSIONATO";
    case FormatoFile::IMMAGINE: return "IMMAGINE";
    case FormatoFile::DOCX: return "DOCX";
    case FormatoFile::RTF: return "RTF";
    case FormatoFile::FSE_20_ZIP: return "FSE_20_ZIP";
    case FormatoFile::CADES_PADES: return "CADES_PADES";
    case FormatoFile::CERTIFICATO_INPS: return "CERTIFICATO_INPS";
    case FormatoFile::SCONOSCIUTO: return "SCONOSCIUTO";
  }
  return "SCONOSCIUTO";
}

Json TimeJson(Time t) {
  if (IsZero(t)) return nullptr;
  return FormatRFC3339(t);
}

Json ToJson(const Zones& z) {
  Json j = Json::object();
  j["header_end"] = z.HeaderEnd;
  j["footer_start"] = z.FooterStart;
  j["header"] = z.Header;
  j["body"] = z.Body;
  j["footer"] = z.Footer;
  j["has_boundaries"] = z.HasBoundaries;
  return j;
}

Json ToJson(const CDA2Result& c) {
  Json j = Json::object();
  j["document_type"] = c.DocumentType;
  j["type_display"] = c.TypeDisplay;
  j["effective_time"] = TimeJson(c.EffectiveTime);
  j["patient_cf"] = c.PatientCF;
  j["patient_name"] = c.PatientName;
  j["patient_family"] = c.PatientFamily;
  j["patient_given"] = c.PatientGiven;
  j["patient_birth_time"] = TimeJson(c.PatientBirthTime);
  j["patient_gender"] = c.PatientGender;
  Json obs = Json::array();
  for (const auto& o : c.Observations)
    obs.push_back({{"display_name", o.DisplayName}, {"loinc_code", o.LOINCCode}, {"value", o.Value},
                   {"unit", o.Unit}, {"interpretation", o.Interpretation}, {"ref_low", o.RefLow},
                   {"ref_high", o.RefHigh}, {"ref_text", o.RefText}});
  j["observations"] = obs;
  Json meds = Json::array();
  for (const auto& m : c.Medications)
    meds.push_back({{"display_name", m.DisplayName}, {"aic_code", m.AICCode}, {"atc_code", m.ATCCode}, {"atc_name", m.ATCName}});
  j["medications"] = meds;
  Json dx = Json::array();
  for (const auto& d : c.Diagnoses)
    dx.push_back({{"code", d.Code}, {"display_name", d.DisplayName}, {"source", d.Source},
                  {"onset_date", TimeJson(d.OnsetDate)}, {"end_date", TimeJson(d.EndDate)},
                  {"code_system", d.CodeSystem}, {"stato", d.Stato}, {"gravita", d.Gravita}, {"cronicita", d.Cronicita}});
  j["diagnoses"] = dx;
  Json ex = Json::array();
  for (const auto& e : c.Exemptions)
    ex.push_back({{"code", e.Code}, {"display_name", e.DisplayName}, {"start_date", TimeJson(e.StartDate)}, {"end_date", TimeJson(e.EndDate)}});
  j["exemptions"] = ex;
  Json sec = Json::array();
  for (const auto& s : c.Sections) sec.push_back({{"title", s.Title}, {"code", s.Code}, {"text", s.Text}});
  j["sections"] = sec;
  j["order_notes"] = c.OrderNotes;
  Json pr = Json::array();
  for (const auto& p : c.Prestazioni)
    pr.push_back({{"code", p.Code}, {"code_system", p.CodeSystem}, {"code_system_name", p.CodeSystemName},
                  {"display_name", p.DisplayName}, {"effective_time", p.EffectiveTime},
                  {"section_code", p.SectionCode}, {"section_title", p.SectionTitle}});
  j["prestazioni"] = pr;
  j["custodian_name"] = c.CustodianName;
  j["custodian_oid"] = c.CustodianOID;
  j["custodian_extension"] = c.CustodianExtension;
  j["custodian_authority"] = c.CustodianAuthority;
  j["author_cfs"] = c.AuthorCFs;
  j["signer_cf"] = c.SignerCF;
  return j;
}

Json ToJson(const ParsedDocument& d) {
  Json j = Json::object();
  j["nome_file"] = d.NomeFile;
  j["formato"] = FormatoName(d.Formato);
  j["testo"] = d.Testo;
  j["data_documento"] = TimeJson(d.DataDocumento);
  if (d.DataScansione) j["data_scansione"] = TimeJson(*d.DataScansione);
  j["fonte"] = d.Fonte;
  j["paziente_cf"] = d.PazienteCF;
  j["tipo_referto"] = d.TipoReferto;
  j["num_pagine"] = d.NumPagine;
  j["has_visual_content"] = d.HasVisualContent;
  j["dimensione_mb"] = d.DimensioneMB;
  j["valido"] = d.Valido;
  if (!d.Errore.empty()) j["errore"] = d.Errore;
  if (d.CDA2) j["cda2"] = ToJson(*d.CDA2);
  if (d.DataInaffidabile) j["data_inaffidabile"] = true;
  if (d.SorgenteMillewin) j["sorgente_millewin"] = true;
  if (d.SorgentePortale) j["sorgente_portale"] = true;
  if (!d.Intestazione.empty()) j["intestazione"] = d.Intestazione;
  j["zones"] = ToJson(d.Zones);
  if (!d.Vendor.empty()) j["vendor"] = d.Vendor;
  if (!d.CopiaDi.empty()) j["copia_di"] = d.CopiaDi;
  if (!d.LetturaParziale.empty()) j["lettura_parziale"] = d.LetturaParziale;
  return j;
}

}  // namespace breluna::parser
