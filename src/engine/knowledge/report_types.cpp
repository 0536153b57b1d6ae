#include "engine/knowledge/report_types.h"

namespace breluna::engine {

const std::set<std::string> nonClinicalReportTypes = {"Documento Identificativo", "Cartella Clinica MMG",
                                                      "Certificato INPS compilato", "Documento INPS"};

}  // namespace breluna::engine
