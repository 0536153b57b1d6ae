#include "parser/zoning.h"

namespace breluna::parser {

Zones DetectZones(std::string_view text) {
  Zones z;
  z.FooterStart = static_cast<int>(text.size());
  z.Body = std::string(text);
  return z;
}

}  // namespace breluna::parser
