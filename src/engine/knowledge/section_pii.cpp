#include "engine/knowledge/section_pii.h"

#include <array>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// The name words must begin with a capital letter (accented capitals included) while the title
// may be written in any case: with the whole pattern case-insensitive, "dott. Alfa per diabete"
// would lose "per diabete", clinical words of a text that the certificate quotes.
const std::array<const RE2*, 4>& piiPatterns() {
  static const RE2 observation(
      R"re((?i)situazione\s+attuale\s+osservazione\s+(?:dr\.?(?:ssa)?|dott\.?(?:ssa)?)\s+[^\n.]*(?:\([^)]*\))?\.?)re",
      RE2::Quiet);
  static const RE2 labelledLine(R"re((?im)^(?:assistito|paziente|nome|cognome|medico|richiedente|curante)\s*:.*$)re",
                                RE2::Quiet);
  static const RE2 timeStamp(R"re(\(\d{2}/\d{2}/\d{4}\s+\d{2}:\d{2}\))re", RE2::Quiet);
  static const RE2 physician(
      R"re((?i:\b(?:dr\.?(?:ssa)?|dott\.?(?:ssa)?))\s+[A-ZÀ-ÖØ-Þ][A-Za-zÀ-ú]+(?:\s+[A-ZÀ-ÖØ-Þ][A-Za-zÀ-ú]+){0,2})re",
      RE2::Quiet);
  static const std::array<const RE2*, 4> all = {&observation, &labelledLine, &timeStamp, &physician};
  return all;
}

}  // namespace

startup::LoadResult initTypes() {
  for (const RE2* re : piiPatterns())
    if (!re->ok()) return startup::StopStart(Errorf("types: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{};
}

std::string StripSectionPII(std::string_view text) {
  std::string s(text);
  for (const RE2* re : piiPatterns()) RE2::GlobalReplace(&s, *re, "");
  std::string out;
  out.reserve(s.size());
  for (char ch : s)
    if (!(ch == ' ' && !out.empty() && out.back() == ' ')) out.push_back(ch);
  return std::string(text::TrimSpace(out));
}

}  // namespace breluna::engine
