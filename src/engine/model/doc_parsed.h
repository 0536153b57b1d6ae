// DocParsed: the engine's input record for one document, filled by the analysis driver from a
// ParsedDocument (analysis::parsedDocToDocParsed, the one conversion) before the tagger, the
// type-specific enrichment and the demographics extractor read it.
#pragma once
#include <string>
#include <vector>

#include "common/clock.h"
#include "parser/document.h"

namespace breluna::engine {

struct CDA2Lab {
  std::string DisplayName, LOINCCode, Value, Unit, Interp, RefLow, RefHigh;
};
struct CDA2Drug {
  std::string DisplayName, AICCode, ATCCode, ATCName;
};
struct CDA2Diagnosis {
  std::string Code, DisplayName, Source;
  Time OnsetDate{}, EndDate{};
};
struct CDA2Exemption {
  std::string Code, DisplayName;
  Time StartDate{}, EndDate{};
};

struct DocParsed {
  std::string NomeFile;
  std::string TipoReferto;
  Time DataDocumento{};
  std::string Fonte;
  double DimensioneMB = 0;
  std::string Testo;
  bool Scansionato = false;
  std::string GruppoScansione;
  parser::FormatoFile Formato = parser::FormatoFile::SCONOSCIUTO;
  std::vector<CDA2Lab> CDA2Labs;
  std::vector<CDA2Drug> CDA2Drugs;
  std::vector<CDA2Diagnosis> CDA2Diagnoses;
  std::vector<CDA2Exemption> CDA2Exemptions;
  std::vector<std::string> OrderNotes;
  std::string CDA2PatientFamily;
  std::string CDA2PatientGiven;
  Time CDA2PatientBirthTime{};
  std::string CDA2PatientSex;
  bool DataInaffidabile = false;
  bool SorgenteMillewin = false;
  bool SorgentePortale = false;
  std::string Intestazione;
  int HeaderEnd = 0;
  int FooterStart = 0;
  std::string Layout;
};

}  // namespace breluna::engine
