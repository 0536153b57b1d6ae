#include "engine/refine/transient_ps_symptom.h"

#include <array>
#include <string_view>

#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// How emergency-department reports are named on disk.
constexpr std::array<std::string_view, 9> kPSFileMarkers = {
    "verbale ps",      "verbale_ps",     "verbale-ps",      "verbale p.s.",    "verbale pronto soccorso",
    "verbale_pronto_soccorso", "pronto soccorso", "pronto_soccorso", "pronto-soccorso",
};

bool derivationIsPS(const Derivazione& d) {
  const std::string tipo = text::ToLower(d.TipoReferto);
  if (text::Contains(tipo, "pronto soccorso") || text::Contains(tipo, "verbale ps")) return true;
  const std::string sez = text::ToLower(d.Sezione);
  return text::HasPrefix(sez, "ps-") || text::HasPrefix(sez, "ps_") || text::Contains(sez, "pronto_soccorso") ||
         text::Contains(sez, "pronto-soccorso");
}

}  // namespace

bool isPSDocument(const ProfiloCondizione& c) {
  for (const auto& d : c.Derivazioni)
    if (derivationIsPS(d)) return true;
  for (const auto& src : c.Sorgenti) {
    const std::string lower = text::ToLower(src);
    for (auto m : kPSFileMarkers)
      if (text::Contains(lower, m)) return true;
  }
  return false;
}

bool shouldDropTransientPSSymptom(const ProfiloCondizione& c) {
  return text::HasPrefix(c.Nome, "icd9_explicit_") && c.Gravity <= 1 && c.Sorgenti.size() == 1 && isPSDocument(c);
}

std::vector<ProfiloCondizione> ApplyTransientPSSymptomFilter(const std::vector<ProfiloCondizione>& conds) {
  std::vector<ProfiloCondizione> out;
  out.reserve(conds.size());
  for (const auto& c : conds) {
    if (shouldDropTransientPSSymptom(c)) {
      log::Printf("[transient_ps_symptom] DROP %q (icd9=%s gravity=%d sources=%v) — sintomo PS transitorio non corroborato",
                  c.Label, c.CodiceICD9, c.Gravity, c.Sorgenti);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace breluna::engine
