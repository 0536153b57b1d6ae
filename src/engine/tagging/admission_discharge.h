// Values of an acute episode as a discharge letter writes them: a table with an admission and a
// discharge column («Scala  Ingresso  Dimissione» / «Indice di Barthel  25  60») gives the
// patient's state at discharge in its discharge column, and a value measured in the emergency
// room or on admission («In Pronto Soccorso: SpO2 87%», «Emogasanalisi all'ingresso: PaO2 49»)
// is the episode's starting point, not a recent finding.
//
//   if (auto v = dischargeColumnValue(text, valueStart, valueEnd)) value = *v;   // "60"
//   if (admissionContext(text, valueStart)) tag.Sezione = kSezioneIngressoAcuto;
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The section a laboratory or vital value read on admission or in the emergency room carries.
inline constexpr std::string_view kSezioneIngressoAcuto = "ingresso_episodio_acuto";

// When the value [s, e) of the text opens a row of a table whose header, in the lines right
// above it, names an admission column and a discharge column, the row's number in the discharge
// column as written («60»); nothing otherwise (no such header, or the row has no number there).
std::optional<std::string> dischargeColumnValue(std::string_view text, size_t s, size_t e);

// Whether the sentence (or line) before position p says the value was measured in the emergency
// room or on admission.
bool admissionContext(std::string_view text, size_t p);

// Whether a profile value was read on admission or in the emergency room: its retained mention
// carries kSezioneIngressoAcuto.
bool valoreDiIngressoAcuto(const ProfiloValore& v);

}  // namespace breluna::engine
