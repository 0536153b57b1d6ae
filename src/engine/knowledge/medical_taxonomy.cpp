#include "engine/knowledge/medical_taxonomy.h"

#include "common/jsondoc.h"

namespace breluna::engine {

std::map<std::string, std::string> medicalSpecialita;
std::map<std::string, std::string> medicalModalitaImaging;

startup::LoadResult loadMedicalTaxonomy(const jsondoc::Source& docs) {
  medicalSpecialita.clear();
  medicalModalitaImaging.clear();
  auto doc = jsondoc::Load(docs, "medical_taxonomy.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  auto specialita = jsondoc::ReadStringMap(*doc, "specialita");
  if (!specialita) return startup::DocumentFailed(specialita.error());
  auto modalita = jsondoc::ReadStringMap(*doc, "modalita_imaging");
  if (!modalita) return startup::DocumentFailed(modalita.error());
  medicalSpecialita = std::move(*specialita);
  medicalModalitaImaging = std::move(*modalita);
  return startup::TableSizes{{"specialita", medicalSpecialita.size()},
                             {"modalita_imaging", medicalModalitaImaging.size()}};
}

}  // namespace breluna::engine
