// The Italian provinces and metropolitan cities (107, two-letter abbreviations) and the helpers
// that find a province in a text or in an address, for the routing of the civil-invalidity
// reform experiment (province_sperimentali.h).
//
//   EstraiProvinciaDaIndirizzo("Via Roma 1, 20100 Milano (MI)");   // "MI"
//   IsProvinciaItaliana("MI");                                     // "Milano"
//   IsProvinciaItaliana("Forlì-Cesena");                           // "Forli'-Cesena"
//
// `province_italiane.json` is read once at start-up (stage 2); a document that does not parse
// stops the start with "province_italiane.json: %v". Afterwards the tables are only read.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The matching key of a province name: trimmed, lower-cased, accented vowels plain, apostrophes,
// backticks and spaces removed; hyphens stay ("Forlì-Cesena" → "forli-cesena", "Massa Carrara" →
// "massacarrara").
std::string normalizeProvinciaNome(std::string_view name);

// The province candidate of an address: the first two letters between parentheses, upper-cased;
// else, from the last comma- or semicolon-separated piece backwards, the first piece's words
// after its leading words that begin with a digit. Empty when there is none.
std::string EstraiProvinciaDaIndirizzo(std::string_view address);

// The registry's spelling of the province a text names (by abbreviation or by name); nothing
// when the text names none.
std::optional<std::string> IsProvinciaItaliana(std::string_view text);

// The recognition both registries share: the whole text of two bytes, two letters between
// parentheses, the whole name, then word by word; the first hit wins. `bySigla` is given an
// upper-cased two-byte abbreviation, `byNome` a key of normalizeProvinciaNome; each tells whether
// it found one. Only a word written in capitals counts as an abbreviation in the word scan, so a
// preposition such as "al" is not taken for Alessandria.
bool RiconosciProvincia(std::string_view text, const std::function<bool(const std::string&)>& bySigla,
                        const std::function<bool(const std::string&)>& byNome);

// RiconosciProvincia against two tables keyed by abbreviation and by name: the value found.
template <class Map>
std::optional<typename Map::mapped_type> CercaProvincia(std::string_view text, const Map& bySigla,
                                                        const Map& byNome) {
  std::optional<typename Map::mapped_type> found;
  auto look = [&found](const Map& table) {
    return [&found, &table](const std::string& key) {
      auto it = table.find(key);
      if (it == table.end()) return false;
      found = it->second;
      return true;
    };
  };
  if (RiconosciProvincia(text, look(bySigla), look(byNome))) return found;
  return std::nullopt;
}

// Stage 2: reads `province_italiane.json` into the two lookup tables.
startup::LoadResult loadProvinceItaliane(const jsondoc::Source& docs = {});

// Hands each row of a province document (its "province" list) to `row`; a document that does not
// parse, a missing list or a row that is not an object is the document's start-up failure.
startup::LoadResult ForEachProvinciaRow(const jsondoc::Source& docs, std::string_view document,
                                        const std::function<void(const Json&)>& row);

}  // namespace breluna::engine
