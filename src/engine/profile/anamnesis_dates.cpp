#include "engine/profile/anamnesis_dates.h"

namespace breluna::engine {

std::set<std::string> nonClinicalReportTypes;

startup::LoadResult initAnamnesisDates() {
  nonClinicalReportTypes = {"Documento Identificativo", "Cartella Clinica MMG", "Certificato INPS compilato",
                            "Documento INPS"};
  return startup::TableSizes{{"nonClinicalReportTypes", nonClinicalReportTypes.size()}};
}

}  // namespace breluna::engine
