// INPS message 1750: for a patient of 70 years or more, the conditions of the profile that
// support the two suggestions of the message (chronic conditions; a decline through
// degenerative disease, loss of function or geriatric multimorbidity), and the patient's
// province with its standing in the civil-invalidity reform experiment.
//
//   if (auto ev = EvaluateMess1750(profile, now)) ev->SuggestionDecline ...
//   ProvinciaRouting r = DeterminaProvinciaSperimentale(profile.Anagrafica);
//
// Every reason is a proposal for the physician: the tables below only say which conditions can
// support a suggestion, not that they do in this patient.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The province of the patient and its standing in the experiment.
struct ProvinciaRouting {
  std::optional<bool> InSperimentazione;  // absent when no Italian province was found
  std::string Nome;
  int Fase = 0;                            // 0 when not in the experiment
};

// The condition tables: degenerative conditions and functional losses (name -> reason text),
// and the conditions that count as chronic however recent their first diagnosis.
struct Mess1750Tables {
  std::map<std::string, std::string, std::less<>> degenerative;
  std::map<std::string, std::string, std::less<>> functional;
  std::set<std::string, std::less<>> intrinsicallyChronic;
};
const Mess1750Tables& mess1750Tables();

// The evaluation of a profile; nothing when its age is below 70 (an unknown age is 0). The
// cut-off for a recent diagnosis is six calendar months before `now`, with the calendar's
// normalisation (31 August → 3 March). Changes nothing in the profile.
std::optional<Mess1750Evaluation> EvaluateMess1750(const ClinicalProfile& p, Time now);

// The domicile, then the residence: the first whose province is in the experiment gives it and
// its phase; otherwise the last Italian province found, as not in the experiment; otherwise
// nothing (absent flag, empty name, phase 0), as for absent demographics.
ProvinciaRouting DeterminaProvinciaSperimentale(const std::optional<AnagraficaEstratta>& a);

// True when the condition's time modifier or one of its qualifiers marks it resolved or past
// ("pregressa", "risolta", "anamnestico" …). The history-only flag plays no part.
bool isResolvedOrAnamnestic(const ProfiloCondizione& c);

// The label cut before " senza menzione" or else " non specificat" when that phrase stands after
// its first byte ("Diabete mellito tipo 2 senza menzione di complicazioni" → "Diabete mellito
// tipo 2"); otherwise as given.
std::string cleanLabelForReason(std::string_view label);

// Stage 1: builds the three condition tables.
startup::LoadResult initMess1750Evaluator();

}  // namespace breluna::engine
