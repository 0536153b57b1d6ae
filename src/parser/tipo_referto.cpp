#include "parser/tipo_referto.h"

namespace breluna::parser {

std::string RefineTipoRefertoFromCDA2(const CDA2Result&, std::string_view current) { return std::string(current); }

}  // namespace breluna::parser
