#include "engine/medical_taxonomy.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {

std::map<std::string, std::string> medicalSpecialita;
std::map<std::string, std::string> medicalModalitaImaging;

namespace {

Status readTextMap(const Json& doc, const char* key, std::map<std::string, std::string>& out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_object()) return Fail(Errorf("%s: not an object", key));
  for (const auto& [k, v] : it->items()) {
    if (!v.is_string()) return Fail(Errorf("%s.%s: not a text", key, k));
    out[k] = v.get<std::string>();
  }
  return {};
}

}  // namespace

startup::LoadResult loadMedicalTaxonomy() {
  medicalSpecialita.clear();
  medicalModalitaImaging.clear();
  auto doc = jsondoc::Load("medical_taxonomy.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  std::map<std::string, std::string> specialita, modalita;
  if (auto s = readTextMap(*doc, "specialita", specialita); !s) return startup::DocumentFailed(s.error());
  if (auto s = readTextMap(*doc, "modalita_imaging", modalita); !s) return startup::DocumentFailed(s.error());
  medicalSpecialita = std::move(specialita);
  medicalModalitaImaging = std::move(modalita);
  return startup::TableSizes{{"specialita", medicalSpecialita.size()},
                             {"modalita_imaging", medicalModalitaImaging.size()}};
}

}  // namespace breluna::engine
