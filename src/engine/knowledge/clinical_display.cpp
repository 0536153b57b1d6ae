#include "engine/knowledge/clinical_display.h"

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

ClinicalDisplayTables& T() {
  static ClinicalDisplayTables t;
  return t;
}

}  // namespace

const ClinicalDisplayTables& clinicalDisplay() { return T(); }

startup::LoadResult loadClinicalDisplay() {
  T() = ClinicalDisplayTables{};
  auto doc = jsondoc::Load("clinical_display.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  auto labDisplay = jsondoc::ReadStringMap(*doc, "lab_display");
  auto eponyms = jsondoc::ReadStringList(*doc, "medical_eponyms");
  auto fallback = jsondoc::ReadStringMap(*doc, "fallback_labels");
  auto ortho = jsondoc::ReadStringList(*doc, "ortho_conditions");
  auto worsening = jsondoc::ReadStringList(*doc, "worsening_key_labs");
  for (const Error* e : {labDisplay ? nullptr : &labDisplay.error(), eponyms ? nullptr : &eponyms.error(),
                         fallback ? nullptr : &fallback.error(), ortho ? nullptr : &ortho.error(),
                         worsening ? nullptr : &worsening.error()})
    if (e) return startup::DocumentFailed(*e);
  ClinicalDisplayTables t;
  t.labDisplay.insert(labDisplay->begin(), labDisplay->end());
  t.medicalEponyms = std::move(*eponyms);
  t.fallbackLabels.insert(fallback->begin(), fallback->end());
  t.orthoConditions.insert(ortho->begin(), ortho->end());
  t.worseningKeyLabs.insert(worsening->begin(), worsening->end());
  T() = std::move(t);
  return startup::TableSizes{{"lab_display", T().labDisplay.size()},
                             {"medical_eponyms", T().medicalEponyms.size()},
                             {"fallback_labels", T().fallbackLabels.size()},
                             {"ortho_conditions", T().orthoConditions.size()},
                             {"worsening_key_labs", T().worseningKeyLabs.size()}};
}

std::string HumanReadableLabel(std::string_view nome) {
  const auto& fallback = clinicalDisplay().fallbackLabels;
  if (auto it = fallback.find(nome); it != fallback.end()) return it->second;
  std::string s = text::ReplaceAll(nome, "_", " ");
  if (s.empty()) return s;
  int len = 0;
  char32_t first = text::DecodeRune(s, 0, &len);
  std::string firstText;
  text::AppendRune(firstText, first);
  std::string upper = text::ToUpper(firstText);
  int upLen = 0;
  char32_t upFirst = text::DecodeRune(upper, 0, &upLen);  // "ß" upper-cases to "SS": keep one
  std::string out;
  text::AppendRune(out, upFirst);
  out.append(s, static_cast<size_t>(len), std::string::npos);
  return out;
}

}  // namespace breluna::engine
