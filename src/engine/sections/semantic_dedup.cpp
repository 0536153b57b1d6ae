#include "engine/sections/semantic_dedup.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "common/text.h"

namespace breluna::engine {
namespace {

constexpr std::array<std::string_view, 6> kMalignancyWords = {"neoplasia", "carcinoma", "adenocarcinoma",
                                                              "tumore",    "maligna",   "maligno"};

// The organ groups, each a list of stems; two labels share a site when both hold a stem of one
// group. "ren " keeps its blank so that "renale" and "rene" are matched by their own stems.
const std::array<std::initializer_list<std::string_view>, 18> kOrganGroups = {{
    {"endometri", "dell'endometrio"},
    {"mammell", "mammari", "della mammella"},
    {"polmon", "del polmone"},
    {"colon", "colorett", "colic"},
    {"prostat", "della prostata"},
    {"fegat", "epatic", "del fegato"},
    {"stomac", "gastric", "dello stomaco", "esofag", "dell'esofago", "cardias", "esofago-gastric",
     "tratto intestinale"},
    {"ren ", "renal", "del rene", "rene"},
    {"pancreas", "pancreatic"},
    {"vescic"},
    {"tiroide", "tiroideo"},
    {"cervell", "cerebral", "encefal"},
    {"cute", "cutaneo", "della cute"},
    {"ovai", "ovaric"},
    {"uter", "utero"},
    {"cervice", "cervical"},
    {"laring"},
    {"esofag"},
}};

bool hasMalignancyWord(std::string_view s) {
  return std::ranges::any_of(kMalignancyWords, [&](auto w) { return text::Contains(s, w); });
}

bool hasAny(std::string_view s, std::initializer_list<std::string_view> stems) {
  return std::ranges::any_of(stems, [&](auto st) { return text::Contains(s, st); });
}

}  // namespace

bool isSameOncologicSite(std::string_view a, std::string_view b) {
  if (!hasMalignancyWord(a) || !hasMalignancyWord(b)) return false;
  return std::ranges::any_of(kOrganGroups, [&](const auto& g) { return hasAny(a, g) && hasAny(b, g); });
}

}  // namespace breluna::engine
