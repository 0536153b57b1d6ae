// Comparisons of condition labels that the certificate builders and the profile use to tell
// whether two labels say the same thing. Today: whether two labels name a malignancy of the
// same organ, so that a second mention of one tumour is not taken for a second tumour.
//
//   isSameOncologicSite("carcinoma mammario", "neoplasia della mammella")   // true
//   isSameOncologicSite("carcinoma del colon", "carcinoma del polmone")     // false
//
// Pure functions over fixed word lists; any number of callers may run them at once.
#pragma once
#include <string_view>

namespace breluna::engine {

// True when both labels carry a malignancy word ("neoplasia", "carcinoma", "adenocarcinoma",
// "tumore", "maligna", "maligno") and one of 18 organ groups has a stem in each of them (not
// necessarily the same stem). Plain case-sensitive substring tests: callers pass the labels
// lower-cased. Never true for a label without a malignancy word ("metastasi polmonari").
bool isSameOncologicSite(std::string_view a, std::string_view b);

}  // namespace breluna::engine
