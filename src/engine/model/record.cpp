#include "engine/model/record.h"

namespace breluna::engine {

std::string_view NomeAsserzione(Asserzione a) {
  switch (a) {
    case Asserzione::Presente: return "presente";
    case Asserzione::Negata: return "negata";
    case Asserzione::Familiare: return "familiare";
    case Asserzione::Risolta: return "risolta";
    case Asserzione::Programmata: return "programmata";
    case Asserzione::Sconsigliata: return "sconsigliata";
    case Asserzione::Allergia: return "allergia";
  }
  return "presente";
}

}  // namespace breluna::engine
