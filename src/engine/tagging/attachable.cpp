#include "engine/tagging/attachable.h"

#include "common/text.h"
#include "engine/knowledge/report_types.h"

namespace breluna::engine {

namespace {

// "mille" names a GP-record export only as a word of its own ("stampa mille.pdf") or inside
// "millewin": a surname such as Millesi or a first name such as Camille is not one.
bool namesGPRecord(std::string_view l) {
  if (text::Contains(l, "millewin") || text::Contains(l, "milllewin")) return true;
  for (size_t at = l.find("mille"); at != std::string_view::npos; at = l.find("mille", at + 1)) {
    size_t end = at + 5;
    bool before = at == 0 || !text::IsWordAt(l, at - 1);
    bool after = !text::IsWordAt(l, end);
    if (before && after) return true;
  }
  return false;
}

}  // namespace

bool isAllegabileSource(std::string_view fileName) {
  std::string l = text::ToLower(fileName);
  for (const char* p : {"certificato_", "ricevuta_", "attestato_"})
    if (l.starts_with(p)) return false;
  for (const char* s : {"_signed.pdf", "_signed.", "portale", "appunti"})
    if (l.find(s) != std::string::npos) return false;
  return !namesGPRecord(l);
}

bool IsAllegabileDoc(const DocParsed& doc) {
  return isAllegabileSource(doc.NomeFile) && !doc.SorgenteMillewin && !doc.SorgentePortale &&
         !nonClinicalReportTypes.count(doc.TipoReferto);
}

}  // namespace breluna::engine
