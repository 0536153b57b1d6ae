/*
 * Judges line breaks with two lists of RE2 expressions and a letter threshold, kept together in
 * one shared Tables object. loadConfiniStruttura builds a fresh object and moves it in once every
 * expression has compiled. confineStrutturale cuts out the lines on both sides of a break, tries
 * the expressions on them and falls back on tuttoMaiuscolo, which reads the threshold from the
 * same object.
 */
#include "engine/knowledge/confini_struttura.h"

#include <memory>
#include <vector>

#include <re2/re2.h>
#include <unicode/uchar.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  int minLettereTitolo = 3;
  // RE2 objects cannot be copied, so the lists own them through pointers; Tables can therefore
  // only be moved.
  std::vector<std::unique_ptr<RE2>> successiva, precedente;
};
Tables& T() {
  static Tables t;
  return t;
}

bool isBlankLine(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

}  // namespace

startup::LoadResult initConfiniStruttura() {
  T().minLettereTitolo = 3;
  T().successiva.clear();
  T().precedente.clear();
  return startup::TableSizes{};
}

startup::LoadResult loadConfiniStruttura(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "confini_struttura.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Tables t;
  long long min = jsondoc::GetInt(*doc, "min_lettere_titolo", 0);
  // A threshold that is absent, zero or negative becomes 3, so a line without letters can't pass
  // as a heading.
  t.minLettereTitolo = min > 0 ? static_cast<int>(min) : 3;
  auto compile = [](const std::vector<std::string>& pats, std::vector<std::unique_ptr<RE2>>& out) -> Status {
    for (const auto& p : pats) {
      auto re = std::make_unique<RE2>(p, RE2::Quiet);
      if (!re->ok()) return Fail(Sprintf("confini_struttura.json: pattern %q: %s", p, re->error()));
      out.push_back(std::move(re));
    }
    return {};
  };
  if (auto s = compile(jsondoc::GetStrings(*doc, "riga_successiva_comincia_con"), t.successiva); !s)
    return startup::StopStart(s.error());
  if (auto s = compile(jsondoc::GetStrings(*doc, "riga_precedente_finisce_con"), t.precedente); !s)
    return startup::StopStart(s.error());
  // Reached only when both lists compiled; a failure above leaves the tables in use as they were.
  T() = std::move(t);
  return startup::TableSizes{{"riga_successiva_comincia_con", T().successiva.size()},
                             {"riga_precedente_finisce_con", T().precedente.size()}};
}

size_t fineRigaDi(std::string_view text, size_t from) {
  size_t nl = text.find('\n', std::min(from, text.size()));
  return nl == std::string_view::npos ? text.size() : nl;
}

bool tuttoMaiuscolo(std::string_view line) {
  int letters = 0;
  for (size_t i = 0; i < line.size();) {
    int len;
    char32_t cp = text::DecodeRune(line, i, &len);
    i += len;
    if (u_islower(static_cast<UChar32>(cp))) return false;
    // Digits and punctuation neither count nor disqualify: with a threshold of 3, "TERAPIA 2:"
    // passes on seven letters and "B 12" fails on one.
    if (u_isalpha(static_cast<UChar32>(cp))) ++letters;
  }
  return letters >= T().minLettereTitolo;
}

bool confineStrutturale(std::string_view text, size_t a, size_t b) {
  const auto& t = T();
  if (t.successiva.empty() || a > text.size()) return false;
  size_t prevStart = 0;
  // The search starts one byte before the break so that it can't find the break itself; at offset
  // 0 that subtraction would wrap around.
  if (a > 0) {
    size_t nl = text.rfind('\n', a - 1);
    if (nl != std::string_view::npos) prevStart = nl + 1;
  }
  std::string_view prev = text.substr(prevStart, a - prevStart);
  // Clamped because substr throws when its start lies past the end.
  b = std::min(b, text.size());
  std::string_view next = text.substr(b, fineRigaDi(text, b) - b);
  if (isBlankLine(prev) || isBlankLine(next)) return false;
  std::string_view prevTrim = prev;
  while (!prevTrim.empty() && (prevTrim.back() == ' ' || prevTrim.back() == '\t')) prevTrim.remove_suffix(1);
  // PartialMatch is unanchored, so an expression needs its own ^ or $ to hold to a line's start or
  // end.
  for (const auto& re : t.precedente)
    if (RE2::PartialMatch(prevTrim, *re)) return true;
  for (const auto& re : t.successiva)
    if (RE2::PartialMatch(next, *re)) return true;
  return tuttoMaiuscolo(prev) || tuttoMaiuscolo(next);
}

}  // namespace breluna::engine
