/*
 * Turns free report text into a guess at where a tumour began, by reading signed marker names and
 * adding up points per organ. extractIHCMarkers finds the names and their signs,
 * DetectSedePrimitiva looks each one up again to reach its scoring row, and the highest total
 * becomes the answer. The verbatim entry point only joins the profile's sections and passes them
 * on. containsSede stands apart from the scoring and tells a caller whether a text already speaks
 * of a site.
 */
#include "engine/sections/immunofenotipo.h"

#include "common/text.h"

namespace breluna::engine {
namespace {

struct SitePoints {
  std::string_view site;
  int points;
};

// One row of the scoring table: what a positive and a negative marker of the row add.
struct ScoreRow {
  // An empty list means that sign says nothing about any site: a negative CK7 moves no score,
  // while a negative TTF-1 takes 2 from polmone.
  std::vector<SitePoints> positive, negative;
};

// The values index scoreRows(), so the order here must match the order of the rows there. The
// names beside the rows are only comments, and a row out of place would silently score another
// marker's sites.
enum Row { kTTF1, kNapsin, kCDX2, kCK20, kCK7, kWT1, kPAX8, kPSA, kER, kGATA3, kNeuroendocrine, kHepar, kAFP, kSALL4, kMelanocytic, kVimentin };

const std::vector<ScoreRow>& scoreRows() {
  static const std::vector<ScoreRow> rows = {
      /* kTTF1 */ {{{"polmone", 3}, {"tiroide", 2}}, {{"polmone", -2}}},
      /* kNapsin */ {{{"polmone", 3}}, {}},
      /* kCDX2 */ {{{"colon", 3}, {"stomaco", 2}, {"pancreas", 1}}, {}},
      /* kCK20 */ {{{"colon", 2}, {"vescica", 1}}, {}},
      /* kCK7 */ {{{"polmone", 1}, {"mammella", 1}, {"pancreas", 1}, {"colon", -2}}, {}},
      /* kWT1 */ {{{"ovaio", 3}, {"mesotelio", 2}}, {}},
      /* kPAX8 */ {{{"ovaio", 2}, {"rene", 2}, {"tiroide", 2}}, {}},
      /* kPSA */ {{{"prostata", 4}}, {}},
      /* kER */ {{{"mammella", 2}, {"endometrio", 1}, {"ovaio", 1}}, {}},
      /* kGATA3 */ {{{"mammella", 3}, {"vescica", 2}}, {}},
      /* kNeuroendocrine */ {{{"neuroendocrino", 3}}, {}},
      /* kHepar */ {{{"fegato", 3}}, {}},
      /* kAFP */ {{{"fegato", 2}, {"testicolo", 2}}, {}},
      /* kSALL4 */ {{{"testicolo", 3}}, {}},
      /* kMelanocytic */ {{{"melanoma", 3}}, {}},
      /* kVimentin */ {{{"sarcoma", 1}}, {}},
  };
  return rows;
}

// The 28 names in the order the text is searched for them. `marker` names the marker a spelling
// writes: the spellings of one marker share it, while distinct markers of one row (synaptophysin
// and chromogranin, or S100, SOX10 and HMB-45) each have their own and add up.
struct MarkerName {
  std::string_view name;
  std::string_view marker;
  Row row;
};
// Both «vimentin» and «vimentina» are needed, because a match must end at a separator and the
// shorter name fails inside the longer word.
constexpr MarkerName kMarkerNames[] = {
    {"ttf-1", "ttf-1", kTTF1},
    {"ttf1", "ttf-1", kTTF1},
    {"napsin-a", "napsin-a", kNapsin},
    {"napsina", "napsin-a", kNapsin},
    {"cdx2", "cdx2", kCDX2},
    {"cdx-2", "cdx2", kCDX2},
    {"ck20", "ck20", kCK20},
    {"ck7", "ck7", kCK7},
    {"wt1", "wt1", kWT1},
    {"pax8", "pax8", kPAX8},
    {"psa", "psa", kPSA},
    {"er", "er", kER},
    {"estrogen", "er", kER},
    {"estrogeno", "er", kER},
    {"gata3", "gata3", kGATA3},
    {"synaptofisina", "synaptofisina", kNeuroendocrine},
    {"synaptophysin", "synaptofisina", kNeuroendocrine},
    {"cromogranina", "cromogranina", kNeuroendocrine},
    {"chromogranin", "cromogranina", kNeuroendocrine},
    {"hepar-1", "hepar-1", kHepar},
    {"hepar1", "hepar-1", kHepar},
    {"afp", "afp", kAFP},
    {"sall4", "sall4", kSALL4},
    {"s100", "s100", kMelanocytic},
    {"sox10", "sox10", kMelanocytic},
    {"hmb-45", "hmb-45", kMelanocytic},
    {"vimentin", "vimentin", kVimentin},
    {"vimentina", "vimentin", kVimentin},
};

// Compares with the spelling, not the shared marker, since the spelling is what extractIHCMarkers
// returns as its key.
const MarkerName* markerNamed(std::string_view name) {
  for (const auto& m : kMarkerNames)
    if (m.name == name) return &m;
  return nullptr;
}

struct SiteStems {
  std::string_view site;
  std::vector<std::string_view> stems;
};
const std::vector<SiteStems>& siteStems() {
  static const std::vector<SiteStems> stems = {
      {"polmone", {"polmon", "polmonar"}},
      {"colon", {"colon", "colorett", "colic"}},
      {"stomaco", {"gastric", "stomac"}},
      {"pancreas", {"pancreat"}},
      {"ovaio", {"ovai", "ovaric"}},
      {"prostata", {"prostat"}},
      {"mammella", {"mammell", "mammar"}},
      {"fegato", {"fegat", "epatic"}},
      {"tiroide", {"tiroid"}},
      {"vescica", {"vescic"}},
      {"rene", {"renal", "rene"}},
      {"neuroendocrino", {"neuroendocrin"}},
      {"melanoma", {"melanom"}},
      {"mesotelio", {"mesoteli"}},
      {"testicolo", {"testicol"}},
      {"sarcoma", {"sarcom"}},
  };
  return stems;
}

// "+" and "-" are no separators: in «ER+» or «CK7-» the marker is not read.
bool isSeparator(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '(': case ')': case ',': case '.': case '/': case ':': case ';':
      return true;
    default:
      return false;
  }
}

constexpr size_t kSignWindow = 20;
constexpr size_t kMinVerbatimBytes = 50;
constexpr int kMinScore = 3;

// Plain substring tests, so the stem "positiv" covers «positivo», «positiva» and «positività».
bool anyOf(std::string_view window, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text::Contains(window, w)) return true;
  return false;
}

struct scoreInfo {
  int score = 0;
  std::vector<std::string> matched;
};

}  // namespace

// The outer loop follows the table, not the text: in «TTF1 positivo, TTF-1 positivo» the entry is
// recorded as "ttf-1", because that spelling is searched first.
std::map<std::string, bool> extractIHCMarkers(std::string_view lower) {
  struct Recorded {
    std::string spelling;
    bool positive;
  };
  std::map<std::string_view, Recorded> byMarker;
  for (const auto& m : kMarkerNames) {
    for (size_t at = lower.find(m.name); at != std::string_view::npos; at = lower.find(m.name, at + m.name.size())) {
      const size_t end = at + m.name.size();
      // Short names such as "er" turn up inside many words, so both neighbours are checked; the
      // start and end of the text count as boundaries.
      if (at > 0 && !isSeparator(lower[at - 1])) continue;
      if (end < lower.size() && !isSeparator(lower[end])) continue;
      std::string_view window = lower.substr(end, kSignWindow);
      const bool pos = anyOf(window, {"positiv", "pos.", "pos ", "+"});
      const bool neg = anyOf(window, {"negativ", "neg.", "neg ", "-"});
      if (pos == neg) continue;  // both sides or neither: no statement
      // A later negative changes nothing, and a later positive flips the sign but keeps the
      // spelling already stored.
      auto it = byMarker.find(m.marker);
      if (it == byMarker.end())
        byMarker.emplace(m.marker, Recorded{std::string(m.name), pos});
      else if (pos)
        it->second.positive = true;
    }
  }
  std::map<std::string, bool> out;
  for (auto& [marker, rec] : byMarker) out.emplace(std::move(rec.spelling), rec.positive);
  return out;
}

std::optional<SedeOrigine> DetectSedePrimitiva(std::string_view text) {
  const std::map<std::string, bool> markers = extractIHCMarkers(text::ToLower(text));
  if (markers.empty()) return std::nullopt;
  std::map<std::string, scoreInfo> scores;
  for (const auto& [name, positive] : markers) {
    const MarkerName* m = markerNamed(name);
    if (!m) continue;
    const ScoreRow& row = scoreRows()[m->row];
    // Negative points are listed as matches too, so a positive CK7 appears among colon's markers
    // although it lowers that score. For TTF-1 and CK7 both positive, polmone gets 3 + 1 = 4,
    // which is "media".
    for (const auto& [site, points] : positive ? row.positive : row.negative) {
      scoreInfo& s = scores[std::string(site)];
      s.score += points;
      s.matched.push_back(name + (positive ? "+" : "-"));
    }
  }
  // The strict comparison keeps the earlier name on a tie: GATA3 and CK20 both positive give
  // mammella 3 and vescica 2 + 1 = 3, and mammella wins. It stays null when no total is above
  // zero, as with a lone negative TTF-1.
  const std::pair<const std::string, scoreInfo>* best = nullptr;
  for (const auto& entry : scores)
    if (entry.second.score > (best ? best->second.score : 0)) best = &entry;
  if (!best || best->second.score < kMinScore) return std::nullopt;
  const int score = best->second.score;
  return SedeOrigine{best->first, score >= 5 ? "alta" : score == 4 ? "media" : "bassa", best->second.matched};
}

std::optional<SedeOrigine> detectSedePrimitivaFromVerbatim(const ClinicalProfile& profile) {
  std::string joined;
  // The added blank keeps a marker that opens a section a whole word. It also counts towards the
  // minimum, so a single section of 49 bytes passes.
  for (const auto* list : {&profile.NarrativeVerbatim, &profile.DiagnosiVerbatim})
    for (const auto& s : *list) joined += s.Testo + " ";
  if (joined.size() < kMinVerbatimBytes) return std::nullopt;
  return DetectSedePrimitiva(joined);
}

bool containsSede(std::string_view lower, std::string_view site) {
  for (const auto& s : siteStems())
    if (s.site == site)
      for (auto stem : s.stems)
        if (text::Contains(lower, stem)) return true;
  // Reached also when a site's stems fail: «pancreas» does not hold the stem "pancreat", and
  // endometrio has no stems at all.
  return text::Contains(lower, site);
}

}  // namespace breluna::engine
