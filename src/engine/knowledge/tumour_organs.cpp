#include "engine/knowledge/tumour_organs.h"

#include <algorithm>

#include "common/text.h"

namespace breluna::engine {
namespace {

constexpr unsigned S = static_cast<unsigned>(OrganReading::TumourSentence);
constexpr unsigned P = static_cast<unsigned>(OrganReading::ConditionPhrase);
constexpr unsigned L = static_cast<unsigned>(OrganReading::OperatedLabel);

}  // namespace

const std::vector<TumourOrgan>& tumourOrgans() {
  static const std::vector<TumourOrgan> organs = {
      {"mammella", "mastectomia",
       {{"mammell", S | P | L}, {"mammari", S | P | L}, {"duttale", S | P}, {"lobulare", S | P}, {"seno", S | P | L}}},
      {"polmone", "pneumonectomia", {{"polmon", S | L}, {"bronc", S | L}}},
      {"colon", "colectomia",
       {{"colon", S | L}, {"sigma", S | L}, {"retto", S | L}, {"rettal", S}, {"colorett", S | L}}},
      {"prostata", "prostatectomia", {{"prostat", S | L}}},
      {"fegato", "epatectomia", {{"fegat", S | L}, {"epatocarcinom", S}, {"epatic", L}}},
      {"stomaco", "gastrectomia", {{"stomac", S | P | L}, {"gastric", S | P | L}, {"cardias", P}}},
      {"esofago", "esofagectomia", {{"esofag", S | L}}},
      {"pancreas", "pancreasectomia", {{"pancrea", S | L}}},
      {"vescica", "", {{"vescic", S}, {"urotelial", S}}},
      {"rene", "nefrectomia", {{" rene", S | L}, {"renale", S}, {"renal", L}}},
      {"tiroide", "tiroidectomia", {{"tiroid", S | L}}},
      {"ovaio", "", {{"ovai", S | P}, {"ovaric", S}, {"ovari", P}}},
      {"utero", "isterectomia", {{"endometri", S | L}, {"utero", S}, {"uterin", S}, {"uter", L}}},
      {"cervice", "isterectomia", {{"cervice", S | L}}},
      {"laringe", "laringectomia", {{"laring", S | L}}},
      // Not an organ, but a tumour of its own that a sentence names without a site.
      {"linfoma", "", {{"linfom", S}, {"hodgkin", S}}},
      {"peritoneo", "", {{"periton", P}}},
  };
  return organs;
}

bool namesOrgan(std::string_view lower, const TumourOrgan& organ, OrganReading reading) {
  const unsigned bit = static_cast<unsigned>(reading);
  return std::ranges::any_of(organ.stems, [&](const OrganStem& s) { return (s.readings & bit) && text::Contains(lower, s.stem); });
}

std::vector<std::string_view> stemsOf(const TumourOrgan& organ, OrganReading reading) {
  std::vector<std::string_view> out;
  for (const OrganStem& s : organ.stems)
    if (s.readings & static_cast<unsigned>(reading)) out.push_back(s.stem);
  return out;
}

}  // namespace breluna::engine
