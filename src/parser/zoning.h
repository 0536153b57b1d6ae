// Header, body and footer of a report text.
#pragma once
#include <string_view>

#include "parser/document.h"

namespace breluna::parser {

Zones DetectZones(std::string_view text);

}  // namespace breluna::parser
