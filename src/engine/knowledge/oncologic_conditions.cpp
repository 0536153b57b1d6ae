#include "engine/knowledge/oncologic_conditions.h"

#include <algorithm>
#include <array>

namespace breluna::engine {

bool isOncologicCondName(std::string_view name) {
  // A bladder's urothelial carcinoma is a tumour like the others: its phase (in course, past,
  // healed) is weighed the same way.
  static constexpr std::array<std::string_view, 15> kNames = {
      "gist",        "linfoma",      "mieloma",            "sarcoma",
      "melanoma",    "seminoma",     "astrocitoma",        "mesotelioma",
      "glioblastoma", "leucemia_linfatica", "meningioma_maligno", "leucemia_acuta_linfoide",
      "leucemia_acuta_mieloide",    "leucemia_mieloide_cronica", "carcinoma_uroteliale"};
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

bool TumoreInCorsoNellaFrase(std::string_view sentence) {
  // «Attualmente» alone says nothing of the tumour («attualmente in buon compenso»).
  static constexpr std::string_view kGoing[] = {"in corso", "tuttora", "in terapia con", "in trattamento", "ripresa",
                                                "progressione", "metasta", "secondaris", "recidiv"};
  static constexpr std::string_view kDenied[] = {"senza ", "non ", "nessuna ", "nessun ", "assenza di ", "no "};
  for (std::string_view w : kGoing)
    for (size_t at = sentence.find(w); at != std::string_view::npos; at = sentence.find(w, at + 1)) {
      const size_t from = at > 14 ? at - 14 : 0;
      const std::string_view before = sentence.substr(from, at - from);
      if (std::ranges::none_of(kDenied, [&](std::string_view n) { return before.find(n) != std::string_view::npos; }))
        return true;
    }
  return false;
}

}  // namespace breluna::engine
