// The drug table (farmaci_atc.json): brand names and active ingredients as reports write them,
// each mapped to one entry with the ingredient in key form, the WHO ATC code and the engine's
// therapy class. Reports name a drug with a formulation after it («Lasix 25 cpr», «Eliquis
// 5 mg»); names are compared under normalizeFarmacoKey, which drops the trailing formulation
// words and keeps the strength.
//
//   if (auto e = ResolveFarmaco("Eliquis 5 mg")) use(e->Principio, e->ATC);   // apixaban
//
// loadFarmaciATC runs once at start-up (module start-up step 23); the indexes are only read
// afterwards. The name index of farmaciNameIndex is built from the loaded entries at its first
// call, once (thread-safe).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/keyword_index.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct FarmacoATCEntry {
  std::string Principio;  // active ingredient in key form ("levodopa_carbidopa")
  std::string ATC;        // ATC code, possibly empty
  std::string Classe;     // internal therapy class ("altro" when none fits)
  std::vector<std::string> Brands;
  bool ManualCuration = false;
  std::string Source;     // provenance of the row; read, consulted by no step
};

// The key under which drug names are compared: trimmed and lower-cased, trailing punctuation
// removed, every character but "-", "_", digits and a-z turned into a blank, trailing
// formulation words (" cpr", " gtt" …) removed until none is left, words joined with "_".
// «Lasix 25 mg cpr.» gives «lasix_25_mg»; an accented letter becomes a blank («Àcido» → «cido»).
std::string normalizeFarmacoKey(std::string_view name);

// The entry of a written drug name: its key in the active-ingredient index, then in the brand
// index, then the key's first word in the same two; nullopt when none holds it or the name is
// empty.
std::optional<FarmacoATCEntry> ResolveFarmaco(std::string_view name);

// Whether a key (already normalised) names an active ingredient or a brand of the table.
bool isFarmacoKey(std::string_view key);

// The loaded entries in file order, and the formulation words in list order.
const std::vector<FarmacoATCEntry>& farmaciATC();
// Every active ingredient («acido acetilsalicilico») and brand of the table, lower case, as one
// index: a report is scanned once for all of them (ResolveFarmaco gives a hit's entry).
const KeywordIndex& farmaciNameIndex();
const std::vector<std::string>& formulazioniStrippate();

startup::LoadResult loadFarmaciATC(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
