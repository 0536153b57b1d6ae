#include "engine/tagging/tnm_parser.h"

namespace breluna::engine {

TNMRecord parseTNM(std::string_view) { return {}; }

}  // namespace breluna::engine
