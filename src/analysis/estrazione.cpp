#include "analysis/estrazione.h"

namespace breluna::analysis {

Json ToJson(const EstrazioneResult& e) {
  Json j;
  j["anamnesi"] = e.Anamnesi;
  j["decorso"] = e.Decorso;
  j["diagnosi"] = e.Diagnosi;
  PutIfNotEmpty(j, "anamnesi_vecchio", e.AnamnesiVecchio);
  PutIfNotEmpty(j, "obiettivita", e.Obiettivita);
  PutIfNotEmpty(j, "terapia", e.Terapia);
  j["neoplasia_in_atto"] = e.NeoplasiaInAtto;
  j["intrasportabilita"] = e.Intrasportabilita;
  j["gravita_dm_2007"] = e.GravitaDM2007;
  j["competenza_anffas"] = e.CompetenzaANFFAS;
  j["fatto_illecito_terzi"] = e.FattoIllecitoTerzi;
  return j;
}

}  // namespace breluna::analysis
