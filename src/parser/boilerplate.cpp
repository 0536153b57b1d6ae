#include "parser/boilerplate.h"

namespace breluna::parser {

CleanedText PulisciConservandoIntestazione(std::string_view text) { return {std::string(text), ""}; }

}  // namespace breluna::parser
