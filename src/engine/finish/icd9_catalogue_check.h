// The final check of the certificate's ICD-9-CM codes against a code catalogue: each code in its
// official writing, once, replaced by the nearest code the catalogue holds when it holds not the
// code itself, at most five, and every change explained in a warning line.
//
//   auto lookup = [&](std::string_view c) -> std::pair<std::string, bool> { ... };
//   PostCheckICD9 r = PostProcessCodiciICD9(codes, lookup);
//   // r.Codici: the checked codes; r.Warnings: "Codice 4019 → 401.9 (formato compatto normalizzato)" …
//
// A code that nothing replaces stays, not validated, with its own description: the physician
// decides, the check only says it could not confirm it.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// A code's description in the catalogue and whether the catalogue holds it.
using ICD9Lookup = std::function<std::pair<std::string, bool>(std::string_view code)>;

struct PostCheckICD9 {
  std::vector<CodiceICD9> Codici;
  std::vector<std::string> Warnings;
};

inline constexpr size_t kMaxCodiciCertificato = 5;

// The code in its official writing: trimmed, in capitals, without blanks, with the decimal point
// after the category when one or two digits follow it ("4019" → "401.9", "v103" → "V10.3",
// "E8120" → "E812.0"). A code that is not plain digits after an optional V or E prefix, already
// holds a point, or has no or too many digits after the category is returned as cleaned.
std::string normalizeICD9(std::string_view code);

// The checked list and its warnings. Never fails; changes nothing outside its result.
PostCheckICD9 PostProcessCodiciICD9(const std::vector<CodiceICD9>& codes, const ICD9Lookup& lookup);

}  // namespace breluna::engine
