// Invented clinical reports of a given size for the benchmarks that tag or match whole letters:
// a history, an examination, an echocardiogram and a diagnosis, with negations, family history
// and hedges, repeated until the size is reached.
#pragma once
#include <string>

namespace breluna::bench {

inline std::string ClinicalReport(size_t bytes) {
  static const char* kParagraph =
      "ANAMNESI PATOLOGICA REMOTA:\nPaziente nota per ipertensione arteriosa in terapia con ramipril 5 mg, "
      "diabete mellito tipo 2 in terapia con metformina 500 mg x 2. Pregresso infarto miocardico acuto "
      "trattato con angioplastica e stent su IVA. Fibrillazione atriale parossistica in TAO.\n"
      "Anamnesi familiare: padre con cardiopatia ischemica, madre affetta da diabete.\n"
      "Nega allergie. Non broncopneumopatia cronica ostruttiva. Si esclude insufficienza renale cronica.\n\n"
      "ESAME OBIETTIVO: PA 140/85 mmHg, FC 72 bpm. Toni cardiaci validi, non soffi. Edemi declivi assenti.\n"
      "ECOCARDIOGRAMMA: ventricolo sinistro di normali dimensioni, FE 45%, ipocinesia apicale. "
      "Insufficienza mitralica lieve. Sospetta stenosi aortica, da rivalutare.\n\n"
      "DIAGNOSI: Cardiopatia ischemica cronica. Scompenso cardiaco in classe NYHA II. Obesita' (BMI 32). "
      "Gonartrosi bilaterale. Ipotiroidismo in terapia sostitutiva. Ipoacusia neurosensoriale bilaterale.\n\n";
  std::string s;
  while (s.size() < bytes) s += kParagraph;
  return s;
}

}  // namespace breluna::bench
