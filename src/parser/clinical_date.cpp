#include "parser/clinical_date.h"

namespace breluna::parser {

Time extractClinicalDate(std::string_view) { return Time{}; }

}  // namespace breluna::parser
