// Comparisons that tell two diagnosis labels apart before a certificate section lists them.
// Today: whether two tumour labels name the same organ.
//
//   if (isSameOncologicSite(text::ToLower(a.Label), text::ToLower(b.Label))) ...
#pragma once
#include <string_view>

namespace breluna::engine {

// True when both labels (the caller lower-cases them) hold a malignancy word ("neoplasia",
// "carcinoma", "tumore", "maligna" …) and, for one organ group, each holds one of that group's
// stems (not necessarily the same one). Plain case-sensitive substring tests; false otherwise.
bool isSameOncologicSite(std::string_view a, std::string_view b);

}  // namespace breluna::engine
