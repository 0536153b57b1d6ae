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

}  // namespace breluna::engine
