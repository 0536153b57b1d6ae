#include "engine/refine/confidence.h"

namespace breluna::engine {

std::set<std::string> diagnosisSections;
std::set<std::string> admissionReasonSections;

startup::LoadResult initConfidence() {
  diagnosisSections = {"diagnosi", "conclusioni", "epicrisi", "giudizio_diagnostico", "decorso", "quadro_clinico"};
  admissionReasonSections = {"motivo_ricovero"};
  return startup::TableSizes{{"diagnosisSections", diagnosisSections.size()},
                             {"admissionReasonSections", admissionReasonSections.size()}};
}

}  // namespace breluna::engine
