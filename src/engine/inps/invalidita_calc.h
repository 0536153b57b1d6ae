// Combination of invalidity percentages into one total, as a commission would reach it under
// DM 5/2/1992: impairments of 10% or less that stand alone in their body system are not
// counted; impairments of one body system concur (mean of their sum and their Balthazard
// combination, at most 100); distinct systems coexist (Balthazard, highest first).
//
//   SimulazioneIT s = CalcolaInvaliditaSimulata(minorazioni);
//   // s.ITPct 89.375; s.Step: "Apparato cardiovascolare (concorrenti, 2 minorazioni): ..." ...
//
// The step lines are the account shown to the physician, numbers written by formatPct.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/jsondoc.h"

namespace breluna::engine {

// One impairment: a condition with its percentage.
struct MinoraIP {
  std::string CondNome;
  std::string Label;
  double IPPct = 0;
  std::string Apparato;   // body system; "altro" when the condition has none
  double MaxOrgano = 0;   // ceiling of the organ, 0 when none
  std::string MotivoAmmissione;  // "dm_lookup", "fallback_gravity", "concurrent_apparato", "explicit"
  // The percentage comes from a voice of the DM 1992 table not yet verified on the decree.
  bool DaVerificare = false;
  // The percentage rests on no voice of the table: the gravity table gave it (alone or as a
  // concurrent impairment).
  bool Fallback = false;
};

// {"cond_nome", "label", "ip_pct", "apparato", "max_organo" (left out when 0),
//  "motivo_ammissione" (left out when empty)}, and "da_verificare" or "fallback" with its note
//  when set.
Json ToJson(const MinoraIP& m);

// Why an impairment the combination leaves out is not counted: 10% or less, alone in its system.
inline constexpr std::string_view kMotivoSottoSoglia = "10% o meno, sola nel suo apparato: sotto la soglia di sbarramento";

struct SimulazioneIT {
  double ITPct = 0;              // 0..100
  std::string Modello = "misto";
  std::vector<MinoraIP> SottoSoglia;  // not counted, in input order
  // The account: a line "Non contata: <label> <pct>% (<kMotivoSottoSoglia>)" for each item above
  // 0 the threshold leaves out, then the systems and the total.
  std::vector<std::string> Step;
};

// Combines the impairments (the list is only read). An empty list gives 0 without steps.
// Impairments without a body system ("altro" or empty) each form a system of their own,
// "altro·<name>" (or "altro·<position>" without a name).
SimulazioneIT CalcolaInvaliditaSimulata(const std::vector<MinoraIP>& minorazioni);

// A percentage for a step line: one decimal, half away from zero, a whole value without
// decimals ("75", "87.5"); "0.0" for a value that is not a finite number.
std::string formatPct(double v);

}  // namespace breluna::engine
