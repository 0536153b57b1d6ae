#include "analysis/therapy_names.h"

#include <map>

#include "common/text.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/tagging/farmaci_atc.h"

namespace breluna::analysis {
namespace {

// Every class of the drug table and of the therapy keywords, as a heading of the therapies view.
const std::map<std::string, std::string, std::less<>>& classWords() {
  static const std::map<std::string, std::string, std::less<>> words = {
      {"ace_inibitore", "ACE-inibitori"},
      {"alfa_bloccante_prostatico", "Alfa-bloccanti prostatici"},
      {"alfa_reduttasi", "Inibitori della 5-alfa-reduttasi"},
      {"altro", "Altri farmaci"},
      {"analgesico", "Analgesici"},
      {"antagonista_nmda", "Antagonisti del recettore NMDA"},
      {"ansiolitico", "Ansiolitici"},
      {"antiaggregante", "Antiaggreganti piastrinici"},
      {"antianginoso", "Antianginosi"},
      {"antiaritmico", "Antiaritmici"},
      {"antibiotico", "Antibiotici"},
      {"anticoagulante", "Anticoagulanti"},
      {"anticolinesterasico", "Anticolinesterasici"},
      {"antidepressivo", "Antidepressivi"},
      {"antidiabetico", "Antidiabetici"},
      {"antidolorifico", "Antidolorifici"},
      {"antiemetico", "Antiemetici"},
      {"antiemorragico", "Antiemorragici"},
      {"antiepilettico", "Antiepilettici"},
      {"antiglaucoma", "Antiglaucoma"},
      {"antigottoso", "Antigottosi"},
      {"antimicotico", "Antimicotici"},
      {"antinfiammatorio", "Antinfiammatori"},
      {"antinfiammatorio_intestinale", "Antinfiammatori intestinali"},
      {"antiparassitario", "Antiparassitari"},
      {"antiparkinson", "Antiparkinson"},
      {"antipertensivo", "Antipertensivi"},
      {"antipsicotico", "Antipsicotici"},
      {"antispastico", "Antispastici"},
      {"antistaminico", "Antistaminici"},
      {"antitiroideo", "Antitiroidei"},
      {"antivirale", "Antivirali"},
      {"arni", "Inibitori del recettore dell'angiotensina e della neprilisina"},
      {"benzodiazepina", "Benzodiazepine"},
      {"betabloccante", "Betabloccanti"},
      {"bifosfonato", "Bifosfonati"},
      {"biologico", "Farmaci biologici"},
      {"broncodilatatore", "Broncodilatatori"},
      {"calcio_antagonista", "Calcio-antagonisti"},
      {"chemioterapia", "Chemioterapia"},
      {"corticosteroide", "Corticosteroidi"},
      {"dermatologico", "Farmaci dermatologici"},
      {"dialisi", "Dialisi"},
      {"digitalico", "Digitalici"},
      {"diuretico", "Diuretici"},
      {"dpp4_inibitore", "Inibitori della DPP-4"},
      {"eritropoietina", "Eritropoietina"},
      {"gastroprotettore", "Gastroprotettori"},
      {"glp1_agonista", "Agonisti del GLP-1"},
      {"immunosoppressore", "Immunosoppressori"},
      {"immunoterapia", "Immunoterapia"},
      {"insulina", "Insuline"},
      {"integratore_minerale", "Integratori minerali"},
      {"ipnotico", "Ipnotici"},
      {"ipoglicemizzante", "Ipoglicemizzanti"},
      {"ipolipemizzante", "Ipolipemizzanti"},
      {"ipp", "Inibitori di pompa protonica"},
      {"lassativo", "Lassativi"},
      {"levodopa", "Levodopa"},
      {"levotiroxina", "Levotiroxina"},
      {"metformina", "Metformina"},
      {"miorilassante", "Miorilassanti"},
      {"morfina", "Morfina"},
      {"mucolitico", "Mucolitici"},
      {"nitrato", "Nitrati"},
      {"ormone_sessuale", "Ormoni sessuali"},
      {"ormone_tiroideo", "Ormoni tiroidei"},
      {"ormonoterapia", "Ormonoterapia"},
      {"ossigenoterapia", "Ossigenoterapia"},
      {"radioterapia", "Radioterapia"},
      {"sartano", "Sartani"},
      {"sglt2_inibitore", "Inibitori SGLT2"},
      {"stabilizzante_umore", "Stabilizzanti dell'umore"},
      {"statina", "Statine"},
      {"supplemento_ematologico", "Supplementi ematologici"},
      {"target_therapy", "Terapia a bersaglio molecolare"},
      {"vaccino", "Vaccini"},
      {"vasodilatatore", "Vasodilatatori"},
      {"vitamina", "Vitamine"},
      {"vitamina_d", "Vitamina D"},
  };
  return words;
}

// A key is written in lower case without blanks; anything else is already text.
bool isKey(std::string_view s) {
  for (char c : s)
    if (c == ' ' || (c >= 'A' && c <= 'Z')) return false;
  return true;
}

}  // namespace

std::string TherapyClassWords(std::string_view key) {
  key = text::TrimSpace(key);
  if (auto it = classWords().find(key); it != classWords().end()) return it->second;
  return engine::capitalizeFirst(text::ReplaceAll(key, "_", " "));
}

std::string MoleculeWritten(std::string_view key) {
  key = text::TrimSpace(key);
  if (key.empty() || !isKey(key)) return std::string(key);
  if (auto e = engine::ResolveFarmaco(key); e && e->Principio == key) {
    // The table writes a combination once with its slashes among the names reports use.
    for (const auto& b : e->Brands)
      if (text::Contains(b, "/") && engine::normalizeFarmacoKey(b) == key) return b;
    return text::ReplaceAll(key, "_", " ");  // an ingredient, though a class may share its name
  }
  if (auto it = classWords().find(key); it != classWords().end()) return it->second;
  return text::ReplaceAll(key, "_", " ");
}

}  // namespace breluna::analysis
