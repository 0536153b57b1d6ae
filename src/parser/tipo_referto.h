// The report type of a document.
#pragma once
#include <string>
#include <string_view>

#include "parser/cda2.h"

namespace breluna::parser {

// The report type refined by the document code of its CDA document.
std::string RefineTipoRefertoFromCDA2(const CDA2Result& cda, std::string_view current);

}  // namespace breluna::parser
