// Tumour staging read from a report's text: the TNM categories ("pt2 n0 m0"), the stage written
// after the word stadio, and the narrative phrases of localised or metastatic disease.
//
//   tnmResult r = parseTNM(lowerText);   // r.Found, r.T "T?", r.N "N0", r.M "M0", r.Localized …
//
// The document tagger reads it once per report and hands it to the condition matcher, which
// refuses a metastatic tumour in a report that describes localised disease. The phrases belong to
// the oncology-markers document; its start-up step hands them over with setTNMPhrases.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// One parse; all fields zero or empty when nothing is found.
struct tnmResult {
  bool Found = false;      // a localised or metastatic phrase, a T category or a stage
  std::string T;           // "T?" when a T category was found (its value is not kept)
  std::string N;           // "N0" … "N3", "NX" from the 80 bytes after the T category
  std::string M;           // "M0", "M1", "MX" from the same window
  std::string Stage;       // "LOCAL", "META", or the stage after "stadio" in capitals ("IA", "IV" …)
  bool Localized = false;  // the report describes localised disease
  bool N0 = false;         // no regional node involvement
  bool M0 = false;         // no distant metastasis
};

// Stage 1: compiles the four patterns and empties the phrase lists.
startup::LoadResult initTNMParser();

// The phrases of localised and of metastatic disease, lower case, in the order they are tried.
void setTNMPhrases(std::vector<std::string> localized, std::vector<std::string> metastatic);

// Reads a lower-cased report text. A phrase counts only where it begins a word («ned» is not
// read inside «lunedì»), and a report that names metastatic disease or an M1 category is never
// localised, whatever else it says. Never fails and keeps no state.
tnmResult parseTNM(std::string_view lower);

}  // namespace breluna::engine
