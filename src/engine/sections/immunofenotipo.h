// The primary site of a tumour from its immunohistochemical profile: markers stated positive or
// negative (TTF-1, CK7, CDX2 …) in the verbatim diagnosis and narrative sections point to the
// organ in which a tumour found elsewhere began.
//
//   if (auto s = detectSedePrimitivaFromVerbatim(profile); s && s->Confidence != "bassa")
//     if (!containsSede(lowerDiagnosi, s->Nome)) ...   // a note on the site, once
//
// Seventeen candidate sites are scored with a built-in table of 28 marker names; the best site
// needs 3 points ("bassa"), 4 make it "media", 5 or more "alta". Markers and sites are walked in
// name order, so a tie between sites always goes to the same one. Everything is built afresh for
// every text; the tables are only read.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The probable primary site.
struct SedeOrigine {
  std::string Nome;                     // "polmone", "colon", "mammella" …
  std::string Confidence;               // "alta", "media" or "bassa"
  std::vector<std::string> MarkerList;  // the entries that moved its score: "ttf-1+", "ck7+", "ttf1-" …
};

// The verbatim narrative sections, then the diagnosis sections, joined; nothing when they join
// to fewer than 50 bytes or name no site clearly enough.
std::optional<SedeOrigine> detectSedePrimitivaFromVerbatim(const ClinicalProfile& profile);

// The best-scoring site of any text; nothing without a recorded marker, when no site reaches 3
// points, or when the best is not above zero.
std::optional<SedeOrigine> DetectSedePrimitiva(std::string_view text);

// The markers stated in a lower-cased text, marker name -> positive. A marker counts only as a
// whole word (between blanks, brackets, ",", ".", "/", ":" or ";": «ER+» is not read) and only
// when the 20 bytes after it speak for one side alone. Positive anywhere wins over negative. One
// marker written in two spellings («TTF-1 (TTF1)») is recorded once, under the first spelling
// recorded, so it is not counted twice.
std::map<std::string, bool> extractIHCMarkers(std::string_view lower);

// Whether a lower-cased text names the site, by its stems («polmonare» names polmone) or by the
// site's own name. A plain substring test.
bool containsSede(std::string_view lower, std::string_view site);

}  // namespace breluna::engine
