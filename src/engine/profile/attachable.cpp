#include "engine/profile/attachable.h"

#include "common/text.h"
#include "engine/profile/anamnesis_dates.h"

namespace breluna::engine {

bool isAllegabileSource(std::string_view fileName) {
  std::string l = text::ToLower(fileName);
  for (const char* p : {"certificato_", "ricevuta_", "attestato_"})
    if (l.starts_with(p)) return false;
  for (const char* s : {"_signed.pdf", "_signed.", "mille", "milllewin", "portale", "appunti"})
    if (l.find(s) != std::string::npos) return false;
  return true;
}

bool IsAllegabileDoc(const DocParsed& doc) {
  return isAllegabileSource(doc.NomeFile) && !doc.SorgenteMillewin && !doc.SorgentePortale &&
         !nonClinicalReportTypes.count(doc.TipoReferto);
}

}  // namespace breluna::engine
