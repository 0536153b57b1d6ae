#include "engine/knowledge/oncologic_conditions.h"

#include <algorithm>
#include <array>

namespace breluna::engine {

bool isOncologicCondName(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kNames = {
      "gist",        "linfoma",      "mieloma",            "sarcoma",
      "melanoma",    "seminoma",     "astrocitoma",        "mesotelioma",
      "glioblastoma", "leucemia_linfatica", "meningioma_maligno", "leucemia_acuta_linfoide",
      "leucemia_acuta_mieloide",    "leucemia_mieloide_cronica"};
  return name.starts_with("neoplasia_") || std::ranges::find(kNames, name) != kNames.end();
}

std::string_view tumourRowsOf(std::string_view name) {
  // The generic entries are not an organ's tumour: the metastasis, the history, the tumour of
  // uncertain behaviour keep their own rows; so do the blood cancers and the brain tumours,
  // graded by their own scales.
  static constexpr std::array<std::string_view, 4> kGeneric = {"neoplasia_attiva", "neoplasia_metastatica",
                                                               "neoplasia_remissione", "neoplasia_incerta"};
  static constexpr std::array<std::string_view, 5> kSolidByName = {"melanoma", "sarcoma", "mesotelioma", "seminoma",
                                                                   "carcinoma_uroteliale"};
  const bool organ = name.starts_with("neoplasia_") && std::ranges::find(kGeneric, name) == kGeneric.end();
  if (organ || std::ranges::find(kSolidByName, name) != kSolidByName.end()) return "neoplasia_attiva";
  return name;
}

}  // namespace breluna::engine
