/*
 * Decides whether a keyword found in a filled-in form is denied by the answer printed after it.
 * One shared table holds the separators, limits and answer words; the initializer empties it, so
 * it must run before the loader, which fills it from the document. The test first tries a fixed
 * colon-answer expression, which needs no table, then cuts a window after the keyword, finds the
 * nearest separator and looks up the first word behind it. Document entries and report words go
 * through the same normalization, so they compare equal whatever their case or accents.
 */
#include "engine/tagging/moduli_questionario.h"

#include <algorithm>
#include <set>
#include <vector>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  bool loaded = false;
  bool enabled = false;
  std::vector<std::string> separatori;
  size_t finestra = 60;
  size_t maxCoda = 40;
  std::set<std::string, std::less<>> negative, affermative;
};
Tables& T() {
  static Tables t;
  return t;
}

const RE2& colonAnswer() {
  // The optional apostrophe covers a keyword that ends before it, as in "obesita': no". The
  // closing \b keeps ": normale" from matching as "no".
  static const RE2 re(
      R"re(^['’]?\s*[:=]\s*(no|assente|assenti|negativo|negativa|nessuno|nessuna|non presente)\b)re", RE2::Quiet);
  return re;
}

// Letters of Latin, Greek and Cyrillic scripts; enough for answer words.
bool isLetter(char32_t c) {
  if (c < 0x80) return text::IsAsciiLetter(static_cast<unsigned char>(c));
  if (c == 0xD7 || c == 0xF7) return false;
  // The two Greek exclusions are punctuation marks inside the letter range.
  return (c >= 0xC0 && c <= 0x24F) || (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) ||
         (c >= 0x400 && c <= 0x52F);
}

Result<long long> readInt(const Json& doc, std::string_view key) {
  auto it = doc.find(key);
  // A missing or null key reads as 0, which the loader turns into its default, as it does a
  // negative number.
  if (it == doc.end() || it->is_null()) return 0;
  if (!it->is_number_integer()) return Fail(Sprintf("%s: atteso un intero", key));
  return it->get<long long>();
}

}  // namespace

startup::LoadResult initModuliQuestionario() {
  T() = Tables{};
  if (!colonAnswer().ok())
    return startup::StopStart(Errorf("moduli_questionario: %s: %s", colonAnswer().pattern(), colonAnswer().error()));
  return startup::TableSizes{};
}

std::string normalizzaRisposta(std::string_view word) {
  std::string s = text::ToLower(text::TrimSpace(word));
  static const std::pair<std::string_view, std::string_view> kFold[] = {
      {"à", "a"}, {"á", "a"}, {"è", "e"}, {"é", "e"}, {"ì", "i"},
      {"í", "i"}, {"ò", "o"}, {"ó", "o"}, {"ù", "u"}, {"ú", "u"},
  };
  for (const auto& [from, to] : kFold) s = text::ReplaceAll(s, from, to);
  return s;
}

std::string primaParola(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  size_t start = i;
  while (i < s.size()) {
    int len = 1;
    char32_t c = text::DecodeRune(s, i, &len);
    if (!isLetter(c)) break;
    // Advancing by at least one byte guarantees that the loop ends.
    i += static_cast<size_t>(std::max(len, 1));
  }
  return std::string(s.substr(start, i - start));
}

startup::LoadResult loadFormAnswers(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "form_answers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  Tables t;
  t.loaded = true;
  if (auto it = doc->find("enabled"); it != doc->end() && !it->is_null()) {
    if (!it->is_boolean()) return startup::DocumentFailed(Error("enabled: atteso un booleano"));
    t.enabled = it->get<bool>();
  }
  auto sep = jsondoc::ReadStringList(*doc, "separatori_campo");
  auto fin = readInt(*doc, "finestra_separatore");
  auto coda = readInt(*doc, "max_coda_etichetta");
  auto neg = jsondoc::ReadStringList(*doc, "risposte_negative");
  auto aff = jsondoc::ReadStringList(*doc, "risposte_affermative");
  for (const Error* e : {sep ? nullptr : &sep.error(), fin ? nullptr : &fin.error(), coda ? nullptr : &coda.error(),
                         neg ? nullptr : &neg.error(), aff ? nullptr : &aff.error()})
    if (e) return startup::DocumentFailed(*e);
  for (auto& s : *sep)
    if (!s.empty()) t.separatori.push_back(std::move(s));
  t.finestra = *fin > 0 ? static_cast<size_t>(*fin) : 60;
  t.maxCoda = *coda > 0 ? static_cast<size_t>(*coda) : 40;
  // Lookups compare a single word, so an entry of several words never matches.
  for (const auto& s : *neg)
    if (auto n = normalizzaRisposta(s); !n.empty()) t.negative.insert(n);
  for (const auto& s : *aff)
    if (auto n = normalizzaRisposta(s); !n.empty()) t.affermative.insert(n);
  // The check runs on normalized words, so "NO" in one list and "no" in the other collide.
  for (const auto& n : t.negative)
    if (t.affermative.count(n))
      return startup::StopStart(
          Errorf("form_answers.json: la risposta %q e' dichiarata sia negativa sia affermativa", n));
  // The table is replaced only after every check has passed, so a rejected document leaves the
  // previous one in place.
  T() = std::move(t);
  return startup::TableSizes{{"separatori_campo", T().separatori.size()},
                             {"risposte_negative", T().negative.size()},
                             {"risposte_affermative", T().affermative.size()}};
}

bool hasFormAnswerNegation(std::string_view text, size_t end) {
  if (end < text.size()) {
    std::string head = text::ToLower(text.substr(end, std::min<size_t>(24, text.size() - end)));
    if (RE2::PartialMatch(head, colonAnswer())) return true;
  }
  const Tables& t = T();
  if (!t.enabled || end >= text.size()) return false;
  std::string_view window = text.substr(end, std::min(t.finestra, text.size() - end));
  size_t best = std::string_view::npos, bestLen = 0;
  for (const auto& s : t.separatori) {
    size_t at = window.find(s);
    // The earliest separator wins, and on a tie the one listed first: with "-" before "->", the
    // answer would start at ">" and read as empty.
    if (at < best) best = at, bestLen = s.size();
  }
  if (best == std::string_view::npos || best > t.maxCoda) return false;
  std::string_view tail = window.substr(0, best);
  // Punctuation, a digit or a line break before the separator means the answer belongs to other
  // text. For "diabete -> No" the tail is one blank and the answer becomes "no".
  if (tail.find_first_of("\n\r,.0123456789:;") != std::string_view::npos) return false;
  std::string answer = normalizzaRisposta(primaParola(window.substr(best + bestLen)));
  return !answer.empty() && t.negative.count(answer) > 0;
}

}  // namespace breluna::engine
