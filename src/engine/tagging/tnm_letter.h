// A lone TNM letter ("M1", "pN2", "T3") as the condition matcher reads it.
//
// The same letter and digit names an arterial segment ("tratto M1 dell'arteria cerebrale media"),
// a vertebra or a nerve root ("L1", "S1") or a duodenal portion ("D2"). A TNM letter is a stage only
// beside another TNM element ("pT2 N1 M1"), the words "stadio" or "TNM", or a metastasis word
// ("M1 per localizzazioni epatiche").
#pragma once
#include <cstddef>
#include <string_view>

namespace breluna::engine {

// The keyword is one TNM element: an optional "p", "c", "y" or "r" prefix, "t", "n" or "m",
// then "x", "is" or a digit 0 to 4 with an optional letter a to d ("m1", "pn2", "t1b").
bool isTNMLetter(std::string_view keyword);

// The TNM letter at [p, e) of the lower-cased text has no staging context in its clause: no other
// TNM element, "stadio", "stage", "tnm" or metastasis word within 60 bytes on either side before
// a ".", ";" or line feed.
bool letteraTNMSenzaContesto(std::string_view lower, size_t p, size_t e);

}  // namespace breluna::engine
