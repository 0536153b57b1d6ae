#include "engine/tagging/attachable.h"

#include "common/text.h"
#include "engine/knowledge/report_types.h"
#include "parser/millewin.h"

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

constexpr const char* kMotivoCartellaMMG =
    "stampa della cartella del medico curante: se ne leggono solo l'elenco dei problemi e le terapie";
constexpr std::string_view kCartellaMMG = "Cartella Clinica MMG";
constexpr const char* kMotivoPortale = "documento scaricato dal portale, non un referto";

// The reason a lower-cased file name alone gives, "" when the name leaves the file a report.
std::string motivoDelNome(std::string_view l) {
  if (l.starts_with("certificato_")) return "certificato già compilato";
  if (l.starts_with("ricevuta_")) return "ricevuta";
  if (l.starts_with("attestato_")) return "attestato";
  if (text::Contains(l, "_signed.")) return "copia firmata di un documento";
  if (text::Contains(l, "portale")) return kMotivoPortale;
  if (text::Contains(l, "appunti")) return "appunti";
  if (namesGPRecord(l)) return kMotivoCartellaMMG;
  return "";
}

}  // namespace

bool isAllegabileSource(std::string_view fileName) {
  return motivoDelNome(text::ToLower(fileName)).empty();
}

std::string MotivoNonReferto(const DocParsed& doc) {
  if (std::string perNome = motivoDelNome(text::ToLower(doc.NomeFile)); !perNome.empty()) return perNome;
  // Of a GP record only the problem list and the therapies are read, by the GP-record reader; a
  // sheet its heading names as the family doctor's but laid out in a way that reader does not
  // read («Data | Problema | Stato | Note») is read as a report, or nothing of it would count.
  const bool gpSheet = doc.TipoReferto == kCartellaMMG;
  if (doc.SorgenteMillewin || (gpSheet && parser::IsMillewinExport(doc.Testo))) return kMotivoCartellaMMG;
  if (doc.SorgentePortale) return kMotivoPortale;
  if (doc.TipoReferto == "Documento Identificativo") return "documento d'identità";
  if (doc.TipoReferto == "Certificato INPS compilato") return "certificato INPS già compilato";
  if (!gpSheet && nonClinicalReportTypes.count(doc.TipoReferto)) return "documento dell'INPS, non un referto";
  return "";
}

bool IsAllegabileDoc(const DocParsed& doc) { return MotivoNonReferto(doc).empty(); }

}  // namespace breluna::engine
