// Definitions of seven published clinical scores (CHA2DS2-VASc, HAS-BLED, Charlson, FIB-4, APRI,
// NEWS2, Wells DVT): their items with weights, the catalogue conditions, ages, sex, laboratory
// thresholds and habits that score them, and their staging, from `score_definitions.json` (a
// core document). The scores the profile carries are computed by rules in code; this table is
// parsed at start, so a malformed copy stops the start, but no step consults it yet.
//
//   if (auto it = scoreDefinitions().find("cha2ds2vasc"); it != scoreDefinitions().end()) ...
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct ScoreComponentDef {
  std::string ID;
  int Weight = 0;
  std::string Label;
  std::vector<std::string> Conditions;
  int AgeMin = 0;
  int AgeMax = 0;
  std::string Sex;
  std::string Lab;
  double LabOutOfRange = 0;  // the item's laboratory threshold, two decimals
  std::string Lifestyle;
  std::string AltLab;
  double AltThreshold = 0;
};

struct ScoreStageDef {
  int MaxScore = 0;
  double MaxValue = 0;
  std::string Stadio;
  std::string Descrizione;
};

struct ScoreDef {
  std::string NomeDisplay;
  int MaxScore = 0;
  std::vector<std::string> PrerequisiteConditions;
  std::vector<ScoreComponentDef> Components;
  bool AgeAdjustment = false;  // Charlson: one point per decade from 50 years
  std::vector<ScoreStageDef> Staging;
  std::string Formula;
  std::vector<std::string> RequiredLabs;
  int DefaultAge = 0;
  double ULNAST = 0;
  int MinComponents = 0;
  int TotalComponents = 0;
};

// Knowledge step 15. The document must be a JSON object; each member not beginning with "_" is
// a score, and a member that does not decode is skipped.
startup::LoadResult loadScoreDefinitions(const jsondoc::Source& docs = {});

// Score name → definition.
const std::map<std::string, ScoreDef>& scoreDefinitions();

}  // namespace breluna::engine
