// The written forms of the certificate texts (clinical_display.json): laboratory and score names
// as a physician writes them, eponyms and acronyms that keep their capitals, readable labels of
// condition names the catalogue gives no label, the orthopaedic conditions and the laboratory
// series whose fall means worsening.
//
// Loaded once at start-up and only read afterwards.
//
//   if (auto it = clinicalDisplay().fallbackLabels.find(nome); it != ...) use(it->second);
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct ClinicalDisplayTables {
  std::map<std::string, std::string, std::less<>> labDisplay;      // name -> written form
  std::vector<std::string> medicalEponyms;                         // document order, repeats kept
  std::map<std::string, std::string, std::less<>> fallbackLabels;  // condition name -> label
  std::set<std::string, std::less<>> orthoConditions;
  std::set<std::string, std::less<>> worseningKeyLabs;
};

// The tables (empty before loading; a key missing from the document leaves its table empty).
const ClinicalDisplayTables& clinicalDisplay();

// Start-up step: parses clinical_display.json. A document that does not parse, or a key of the
// wrong type, is a document failure ("clinical_display.json: %v").
startup::LoadResult loadClinicalDisplay();

// The display label of a condition name: the fallback label of the display tables when it has
// one; otherwise the name with "_" read as blanks and its first character upper-cased
// ("diabete_tipo2" -> "Diabete tipo2"). An empty name gives an empty label.
std::string HumanReadableLabel(std::string_view nome);

}  // namespace breluna::engine
