// EstrazioneResult: the certificate texts of one analysis and the five question flags that go
// with them. The analysis creates it on every run that found documents; the questions, the
// validation and the documentation score of the same run read it, and so does the application.
#pragma once
#include <string>

#include "common/jsondoc.h"

namespace breluna::analysis {

struct EstrazioneResult {
  std::string Anamnesi;
  std::string Decorso;
  std::string Diagnosi;
  std::string AnamnesiVecchio;  // omitted when empty
  std::string Obiettivita;      // omitted when empty
  std::string Terapia;          // omitted when empty
  // The flags carry the words of the profile's checkbox keys.
  bool NeoplasiaInAtto = false;
  bool Intrasportabilita = false;
  bool GravitaDM2007 = false;
  bool CompetenzaANFFAS = false;
  bool FattoIllecitoTerzi = false;
};

Json ToJson(const EstrazioneResult& e);

}  // namespace breluna::analysis
