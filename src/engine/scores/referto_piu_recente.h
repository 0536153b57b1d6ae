// The reading the newest report gives: a measure (sight, hearing) is the patient's as the latest
// report that measures it says, whatever older reports wrote.
#pragma once
#include <utility>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// leggi(report) returns an optional reading; the result is that of the newest report that gives
// one (of two reports of one day, the later in the profile's order), none when no report does.
template <class Leggi>
auto LetturaDelRefertoPiuRecente(const ClinicalProfile& profile, Leggi&& leggi)
    -> decltype(leggi(profile.Referti.front())) {
  decltype(leggi(profile.Referti.front())) best;
  Time bestDate{};
  for (const auto& r : profile.Referti) {
    if (best && r.Data < bestDate) continue;
    if (auto reading = leggi(r)) {
      best = std::move(reading);
      bestDate = r.Data;
    }
  }
  return best;
}

}  // namespace breluna::engine
