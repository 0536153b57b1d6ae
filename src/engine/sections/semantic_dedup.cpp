#include "engine/sections/semantic_dedup.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace breluna::engine {
namespace {

constexpr std::array<std::string_view, 6> kMalignancyWords = {"neoplasia", "carcinoma", "adenocarcinoma",
                                                               "tumore",    "maligna",   "maligno"};

// Stems of one organ, as labels write it: adjective, noun and the noun with its article. Some
// organs share stems across groups on purpose (the oesophagus is also part of the upper
// digestive tract group), so a match in any group is enough.
using Group = std::initializer_list<std::string_view>;
const std::array<Group, 18> kOrganGroups = {{
    {"endometri", "dell'endometrio"},
    {"mammell", "mammari", "della mammella"},
    {"polmon", "del polmone"},
    {"colon", "colorett", "colic"},
    {"prostat", "della prostata"},
    {"fegat", "epatic", "del fegato"},
    {"stomac", "gastric", "dello stomaco", "esofag", "dell'esofago", "cardias", "esofago-gastric", "tratto intestinale"},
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

template <class Words>
bool containsAnyOf(std::string_view s, const Words& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != s.npos; });
}

}  // namespace

bool isSameOncologicSite(std::string_view a, std::string_view b) {
  if (!containsAnyOf(a, kMalignancyWords) || !containsAnyOf(b, kMalignancyWords)) return false;
  return std::any_of(kOrganGroups.begin(), kOrganGroups.end(),
                     [&](const Group& g) { return containsAnyOf(a, g) && containsAnyOf(b, g); });
}

}  // namespace breluna::engine
