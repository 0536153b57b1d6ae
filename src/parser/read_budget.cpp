#include "parser/read_budget.h"

#include "common/cancel.h"
#include "common/msgfmt.h"

namespace breluna::parser {

std::string packageOverBudgetReason() {
  return Sprintf("pacchetto non letto: il contenuto decompresso supera il limite di %d MB", kPackageInflateBudget >> 20);
}

std::string textOverCapReason() {
  return Sprintf("documento non letto: il testo supera il limite di %d MB", kMaxReportTextBytes >> 20);
}

std::string readInterruptedReason() {
  return StopRequested() ? "lettura annullata" : "non analizzato: tempo esaurito";
}

}  // namespace breluna::parser
