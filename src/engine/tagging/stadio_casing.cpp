/*
 * Restores the letter case of a stage text one token at a time, copying the bytes between tokens
 * unchanged. Each token goes through the acronym table, then the numeral and letter-digit
 * patterns, and keeps its spelling when none fits. The table is shared static state: both start-up
 * functions empty it, so initStadioCasing has to run before loadStadioCasingAcronyms or the loaded
 * acronyms are lost.
 */
#include "engine/tagging/stadio_casing.h"

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// The forms the rewrite produces and, at the same positions, the forms compared with a token.
struct Acronyms {
  std::vector<std::string> written, folded;
};
Acronyms& acronyms() {
  static Acronyms a;
  return a;
}

const RE2& romanNumeral() {
  static const RE2 re(R"re((?i)^(?:i{1,3}|iv|v|vi{1,3}|ix|x)$)re", RE2::Quiet);
  return re;
}
const RE2& letterAndDigit() {
  static const RE2 re(R"re((?i)^([a-z])(\d[a-z]?)$)re", RE2::Quiet);
  return re;
}

const RE2& subStageGroup() {
  static const RE2 re(R"re((?i)^(?:i{1,3}|iv)[abc]$)re", RE2::Quiet);
  return re;
}

bool isTokenByte(unsigned char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '%'; }

// The table comes first, so an acronym's listed spelling wins over the pattern rules; with
// duplicate entries the first one listed decides.
std::string recase(std::string_view token) {
  std::string folded = text::AsciiLower(token);
  const Acronyms& a = acronyms();
  for (size_t i = 0; i < a.folded.size(); ++i)
    if (a.folded[i] == folded) return a.written[i];
  if (RE2::FullMatch(token, romanNumeral())) return text::AsciiUpper(token);
  if (RE2::FullMatch(token, letterAndDigit())) {
    std::string out(token);
    // Only the leading letter changes: "t2a" becomes "T2a", and a suffix letter stays as typed.
    out[0] = static_cast<char>(text::AsciiUpper(token.substr(0, 1))[0]);
    return out;
  }
  return std::string(token);
}

}  // namespace

const std::vector<std::string>& stadioCasingAcronyms() { return acronyms().written; }

std::string normalizeStadioCasing(std::string_view stadio) {
  std::string out;
  out.reserve(stadio.size());
  size_t i = 0;
  bool afterStageWord = false;
  while (i < stadio.size()) {
    if (!isTokenByte(static_cast<unsigned char>(stadio[i]))) {
      out.push_back(stadio[i++]);
      continue;
    }
    size_t j = i;
    while (j < stadio.size() && isTokenByte(static_cast<unsigned char>(stadio[j]))) ++j;
    const std::string_view token = stadio.substr(i, j - i);
    // After the word «stadio» a numeral with its sub-stage letter is a tumour's stage group
    // («stadio iiib» is «stadio IIIB»); elsewhere such a token is left as written.
    out += afterStageWord && RE2::FullMatch(token, subStageGroup()) ? text::AsciiUpper(token) : recase(token);
    const std::string folded = text::AsciiLower(token);
    // Separators leave this flag alone, so "stadio: iiib" still gives "stadio: IIIB"; any other
    // token clears it, so in "stadio clinico iiib" the last token stays lower-case.
    afterStageWord = folded == "stadio" || folded == "stage";
    i = j;
  }
  return out;
}

startup::LoadResult initStadioCasing() {
  acronyms() = {};
  for (const RE2* re : {&romanNumeral(), &letterAndDigit(), &subStageGroup()})
    if (!re->ok()) return startup::StopStart(Errorf("stadio_casing: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{};
}

startup::LoadResult loadStadioCasingAcronyms(const jsondoc::Source& docs) {
  // Emptied before reading, so a failed load leaves no acronyms while the pattern rules still
  // work.
  acronyms() = {};
  auto doc = jsondoc::Load(docs, "stadio_casing_acronyms.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  auto list = jsondoc::ReadStringList(*doc, "acronyms");
  if (!list) return startup::DocumentFailed(list.error());
  Acronyms loaded;
  for (const auto& entry : *list) {
    std::string_view a = text::TrimSpace(entry);
    if (a.empty()) continue;
    loaded.written.emplace_back(a);
    // Pushed together with the written form, since recase uses one index for both lists.
    loaded.folded.push_back(text::ToLower(a));
  }
  acronyms() = std::move(loaded);
  return startup::TableSizes{{"acronyms", acronyms().written.size()}};
}

}  // namespace breluna::engine
