#include "engine/refine/admission_finding.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "common/log.h"
#include "common/text.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

// The findings that are a phase of an acute event by nature: a brain compressed by a mass or a
// bleed is relieved or becomes the event's outcome, written as such; a weakness of the stay
// recovers or becomes a frailty the later reports name.
constexpr std::array<std::string_view, 2> kFaseAcutaPerNatura = {"compressione_encefalica", "debilita"};

// Findings that are a lasting disease as often as an episode: only the sentence that ties them to
// the stay (the operation, the transfusion that corrected them, the days of the stay) makes them
// the event's.
constexpr std::array<std::string_view, 1> kFaseAcutaSeLegataAlRicovero = {"anemia"};

constexpr std::array<std::string_view, 9> kLegameRicovero = {
    "post-operatori", "postoperatori", "post operatori", "perioperatori", "intraoperatori",
    "trasfus",        "degenza",       "ricovero",      "emotrasfus"};

// Any other finding belongs to the stay when its sentence dates it to a day of the stay («in 2a
// giornata», «in terza giornata post-operatoria») and tells it as something that arose then (a
// complication, an onset, an episode): the course of that stay, not the patient's state since.
const RE2& dayOfTheStay() {
  static const RE2 re(
      R"((?:^|[^\pL\d])(?:\d{1,2}\s*(?:a|ª|°|\^)?|prima|seconda|terza|quarta|quinta|sesta|settima|ottava|nona|decima|[iv]{1,4})\s+giornata\b|)"
      R"(giornata\s+post[\s-]?operatoria|giorno\s+post[\s-]?operatorio)");
  return re;
}
constexpr std::array<std::string_view, 7> kInsorto = {"complicat", "complicanz", "insorgenza", "insort",
                                                      "comparsa",  "episodio",   "comparso"};

// A finding written as lasting, in its own sentence.
constexpr std::array<std::string_view, 6> kDurevole = {"esiti", "esito ", "residu", "persist", "cronic", "stabilizzat"};

bool isDischargeLetter(const RefertoAnnotato& r) {
  return r.InizioRicovero != Time{} || text::Contains(text::ToLower(r.TipoReferto), "dimission");
}

bool hasAny(std::string_view lower, auto const& words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return text::Contains(lower, w); });
}

// Whether the finding is written as lasting: the words right before it in its clause («esiti
// di») or the rest of its sentence («anemia cronica», «astenia, persistente alla dimissione»). A
// finding named before it in the sentence says nothing of it («ematoma subdurale cronico con
// effetto massa»); one named after it may, and then the finding stays, as an unsure one does. A
// keyword not found in its sentence leaves the whole sentence to speak.
bool writtenLasting(std::string_view frase, std::string_view keyword) {
  const size_t at = keyword.empty() ? std::string_view::npos : frase.find(keyword);
  if (at == std::string_view::npos) return hasAny(frase, kDurevole);
  size_t from = at > 24 ? at - 24 : 0;
  if (const size_t stop = frase.substr(0, at).find_last_of(",;:("); stop != std::string_view::npos && stop + 1 > from)
    from = stop + 1;
  size_t to = frase.find_first_of(".;", at + keyword.size());
  if (to == std::string_view::npos) to = frase.size();
  return hasAny(frase.substr(from, to - from), kDurevole);
}

}  // namespace

bool isAdmissionOnlyFinding(const ProfiloCondizione& c, const std::vector<RefertoAnnotato>& referti) {
  const bool perNatura = std::ranges::find(kFaseAcutaPerNatura, c.Nome) != kFaseAcutaPerNatura.end();
  const bool seLegata =
      std::ranges::find(kFaseAcutaSeLegataAlRicovero, c.Nome) != kFaseAcutaSeLegataAlRicovero.end();
  // Neither by nature nor by its link to a stay: only a day of the stay makes it the stay's.
  const bool soloSeDatata = !perNatura && !seLegata;
  Time lastStay{};
  bool named = false;
  for (const auto& r : referti) {
    for (const auto& m : r.Menzioni) {
      if (m.Tipo != "condizione" || m.Nome != c.Nome || !DelPaziente(m)) continue;
      named = true;
      if (!isDischargeLetter(r) || r.DataInaffidabile || r.Data == Time{}) return false;
      const std::string frase = text::ToLower(m.Frase);
      if (writtenLasting(frase, text::ToLower(text::TrimSpace(m.Valore)))) return false;
      if (seLegata && !hasAny(frase, kLegameRicovero)) return false;
      if (soloSeDatata && !(RE2::PartialMatch(frase, dayOfTheStay()) && hasAny(frase, kInsorto))) return false;
      lastStay = std::max(lastStay, r.Data);
    }
  }
  if (!named) return false;
  // A report after the stay that sees the patient: without one, nothing shows the finding is over.
  return std::ranges::any_of(referti, [&](const RefertoAnnotato& r) {
    return !r.DataInaffidabile && r.Data > lastStay && !isDischargeLetter(r);
  });
}

std::vector<ProfiloCondizione> ApplyAdmissionFindingFilter(const std::vector<ProfiloCondizione>& conds,
                                                           const std::vector<RefertoAnnotato>& referti) {
  std::vector<ProfiloCondizione> out;
  out.reserve(conds.size());
  for (const auto& c : conds) {
    if (isAdmissionOnlyFinding(c, referti)) {
      log::Printf("[reperto_del_ricovero] DROP %q (icd9=%s sources=%v) — reperto della fase acuta di un ricovero",
                  c.Label, c.CodiceICD9, c.Sorgenti);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace breluna::engine
