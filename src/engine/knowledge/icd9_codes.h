// The three-digit family of an ICD-9-CM code, by which codes are grouped and compared.
//
//   icd9Prefix3("250.00")  // "250"
//   icd9Prefix3("V45.1")   // "451"
//   icd9Prefix3("V4")      // ""
#pragma once
#include <string>
#include <string_view>

namespace breluna::engine {

// The first three decimal digits of the code, in order, every other character skipped; empty
// when the code holds fewer than three digits.
std::string icd9Prefix3(std::string_view code);

}  // namespace breluna::engine
