#include "engine/tagging/negation_guards.h"

#include <algorithm>
#include <array>

#include <re2/re2.h>

#include "common/text.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/moduli_questionario.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {

bool hasSentenceBarrier(std::string_view text, long from, long to) {
  long n = static_cast<long>(text.size());
  long i = std::max(from, 0L);
  long end = std::min(to, n);
  for (; i < end; ++i) {
    char c = text[i];
    if (c == ';' || c == '?') return true;
    if (c == '.') {
      // A full stop after a closing bracket ends the sentence as well: «esiti di protesi (2020).
      // Ginocchia: …» says nothing more of the prosthesis after the year.
      bool before = i > 0 && (text::IsAsciiLetter(static_cast<unsigned char>(text[i - 1])) ||
                              text::IsAsciiDigit(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == ')');
      bool after = i + 1 < n && (text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\t');
      if (before && after) {
        long k = i + 1;
        while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
        // A dash or a bullet after the full stop opens the next item of a list («… critica. -
        // Piede: …»): the sentence ended, whatever the item's first letter.
        if (k + 1 < n && (text[k] == '-' || text[k] == '*') && (text[k + 1] == ' ' || text[k + 1] == '\t')) return true;
        if (k + 3 < n && (text.substr(k, 3) == "\xE2\x80\x93" || text.substr(k, 3) == "\xE2\x80\xA2")) return true;
        if (k >= n) return true;
        unsigned char next = static_cast<unsigned char>(text[k]);
        if (next == '\n' || text::IsAsciiDigit(next) || (next >= 'A' && next <= 'Z')) return true;
      }
    }
    if (c == '\n' && i + 1 < end && text[i + 1] == '\n') return true;
  }
  return false;
}

}  // namespace breluna::engine


namespace breluna::engine {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Exclusion prefixes: an exclusion that is itself negated ("non si può escludere") does not
// negate the keyword.
bool isExclusionPrefix(std::string_view e) {
  static constexpr std::string_view kExclusion[] = {"esclude ",      "si esclude ",    "esclusa ",
                                                    "escluso ",      "escluse ",       "esclusi ",
                                                    "esclusione di ", "ad esclusione di"};
  for (auto x : kExclusion)
    if (x == e) return true;
  return false;
}

// Words that go on an indented checklist line after its answer.
constexpr std::string_view kChecklistFollowUps[] = {"altro:", "altro ", "nega ", "negato", "terapie:", "terapia:",
                                                    "bmi:",   "bmi ",   "peso ", "altezza ", "h ",     "anamnesi "};
constexpr std::string_view kAnamnesisHeadings[] = {"anamnesi patologica", "anamnesi remota", "anamnesi fisiologica",
                                                   "anamnesi patologica remota", "patologica prossima"};

const RE2& checklistNo() {
  static const RE2 re(R"re((?i)\sno[\s,;])re");
  return re;
}

// An exact prefix ending where the window ends negates, unless a sentence barrier lies between
// its start and p, or it is an exclusion that is itself negated.
bool exactPrefixNegates(std::string_view lower, std::string_view barrierText, std::string_view window, size_t p,
                        size_t removed) {
  for (const auto& e : negationPatterns().prefixExact) {
    if (e.empty() || !window.ends_with(e)) continue;
    size_t s = p - removed - e.size();
    // A phrase glued to the word before it is the end of another word.
    if (s > 0 && text::IsWordAt(e, 0) && text::IsWordAt(lower, s - 1)) continue;
    if (hasSentenceBarrier(barrierText, static_cast<long>(s), static_cast<long>(p))) continue;
    if (!isExclusionPrefix(e) || !esclusioneNegata(lower, s)) return true;
  }
  return false;
}

// The byte length of a compound's first part glued to the keyword by a hyphen or a slash at the
// end of the window («epato-», «epato/»): letters only, a word start before them. 0 when the
// window does not end so.
size_t compoundHeadBefore(std::string_view window) {
  if (window.empty() || (window.back() != '-' && window.back() != '/')) return 0;
  size_t k = window.size() - 1;
  while (k > 0 && text::IsWordAt(window, k - 1) && !text::IsAsciiDigit(static_cast<unsigned char>(window[k - 1]))) --k;
  if (k == window.size() - 1 || (k > 0 && !isBlank(window[k - 1]))) return 0;
  return window.size() - k;
}

}  // namespace

size_t findPhraseAtWordStart(std::string_view s, std::string_view phrase, size_t from) {
  if (phrase.empty()) return std::string_view::npos;
  const bool opensWord = text::IsWordAt(phrase, 0);
  for (size_t at = s.find(phrase, from); at != std::string_view::npos; at = s.find(phrase, at + 1))
    if (!opensWord || at == 0 || !text::IsWordAt(s, at - 1)) return at;
  return std::string_view::npos;
}

bool containsPhraseAtWordStart(std::string_view s, const std::vector<std::string>& phrases) {
  for (const auto& x : phrases)
    if (findPhraseAtWordStart(s, x) != std::string_view::npos) return true;
  return false;
}

std::string_view testoMaiuscole(std::string_view lower, std::string_view source) {
  return !source.empty() && source.size() == lower.size() ? source : lower;
}

bool isSentenceTerminator(std::string_view t, size_t i) {
  if (i >= t.size()) return false;
  char c = t[i];
  if (c == '!' || c == '?' || c == ';') return true;
  if (c == '.') return !puntoDiAbbreviazione(t, i);
  if (c != '\n') return false;
  // A blank line follows.
  size_t k = i + 1;
  while (k < t.size() && isBlank(t[k])) ++k;
  if (k < t.size() && t[k] == '\n') return true;
  // The line before it.
  size_t b = i;
  while (b > 0 && isBlank(t[b - 1])) --b;
  if (b == 0) return true;
  unsigned char last = static_cast<unsigned char>(t[b - 1]);
  const auto& np = negationPatterns();
  if (np.lineContinuationChars.count(last)) return false;
  size_t w = b;
  while (w > 0 && text::IsWordAt(t, w - 1)) --w;
  if (w < b && np.lineContinuationWords.count(text::ToLower(t.substr(w, b - w)))) return false;
  return !(k < t.size() && t[k] >= 'a' && t[k] <= 'z');
}

std::string_view dopoUltimaVoceDiElenco(std::string_view seg) {
  size_t best = std::string_view::npos, bestEnd = 0;
  for (const auto& sep : negationPatterns().sentenceScopeItemSeparators) {
    if (sep.empty()) continue;
    size_t at = seg.rfind(sep);
    if (at == std::string_view::npos) continue;
    if (best == std::string_view::npos || at > best) best = at, bestEnd = at + sep.size();
  }
  return best == std::string_view::npos ? seg : seg.substr(bestEnd);
}

bool esclusioneNegata(std::string_view text, size_t s) {
  static constexpr std::string_view kCannotExclude[] = {
      "non si puo' ", "non si puo` ", "non si può ", "non puo' ", "non puo` ", "non può ", "non si possono ",
      "non possono ", "non e' ",      "non è ",       "non e ",      "non si e' ", "non si è ", "non si ",
      "non del tutto ", "non "};
  s = std::min(s, text.size());
  std::string_view before = text.substr(s > 25 ? s - 25 : 0, s > 25 ? 25 : s);
  for (auto x : kCannotExclude)
    if (before.ends_with(x)) return true;
  return false;
}

bool hasNegationPrefix(std::string_view lower, size_t p, std::string_view source) {
  p = std::min(p, lower.size());
  std::string_view ct = testoMaiuscole(lower, source);
  if (negazioneDaPrevenzione(lower, p)) return true;
  size_t from = p > 30 ? p - 30 : 0;
  std::string_view window = lower.substr(from, p - from);
  if (exactPrefixNegates(lower, ct, window, p, 0)) return true;
  // Interposed qualifiers: "non significativo diabete".
  size_t total = 0;
  for (std::string_view w = window;;) {
    auto [shorter, removed] = senzaUltimoQualificatore(w);
    if (removed == 0) break;
    total += removed;
    w = shorter;
    if (exactPrefixNegates(lower, lower, w, p, total)) return true;
  }
  // An eponym written after an abbreviated «m. di» («probabile m. di Alzheimer»): the abbreviation
  // is part of the disease's name, so the words before it are read as standing before the name.
  for (std::string_view lead : {std::string_view("m. di "), std::string_view("m.di ")})
    if (window.ends_with(lead) &&
        exactPrefixNegates(lower, ct, window.substr(0, window.size() - lead.size()), p - lead.size(), 0))
      return true;
  // A finding named as the last part of a compound word («non epato-splenomegalia», «assente
  // epato/splenomegalia»): the compound's first part belongs to the finding's own word, so the
  // denial before the compound denies it.
  if (size_t head = compoundHeadBefore(window);
      head > 0 && exactPrefixNegates(lower, ct, window.substr(0, window.size() - head), p, head))
    return true;
  // Coordinated "ne": "nega cardiopatia ne diabete".
  std::string_view trimmed = window;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed.ends_with(" ne") && negatoreNellaClausolaASinistra(lower, from + trimmed.size() - 2)) return true;
  // Negating phrases in the 80 bytes before the keyword.
  size_t from80 = p > 80 ? p - 80 : 0;
  for (const auto& e : negationPatterns().prefixPhrase) {
    if (e.empty()) continue;
    size_t at = findPhraseAtWordStart(lower.substr(0, p), e, from80);
    if (at == std::string_view::npos) continue;
    if (hasSentenceBarrier(ct, static_cast<long>(at + e.size()), static_cast<long>(p))) continue;
    // «non vera vertigine ma instabilità da malattia di Parkinson»: what follows the contrast
    // word is asserted, not denied.
    std::string_view between = lower.substr(at + e.size() - 1, p - (at + e.size() - 1));
    if (text::ContainsAny(between, negationPatterns().prefixPhraseContrasts)) continue;
    return true;
  }
  return false;
}

bool hasNegationInSentence(std::string_view lower, size_t p, std::string_view source) {
  const auto& verbs = negationPatterns().sentenceScopeVerbs;
  if (verbs.empty()) return false;
  p = std::min(p, lower.size());
  std::string_view ct = testoMaiuscole(lower, source);
  size_t start = 0;
  for (size_t i = p; i > 0; --i) {
    if (isSentenceTerminator(ct, i - 1)) {
      start = i;
      break;
    }
  }
  while (start < p && isBlank(lower[start])) ++start;
  if (start >= p) return false;
  std::string_view seg = dopoUltimaVoceDiElenco(lower.substr(start, p - start));
  if (containsPhraseAtWordStart(seg, verbs)) return true;
  // The verb written as the heading of its list («Negativo per: ictus, demenza», «Patologie
  // escluse: epilessia, …»): the colon stands where its closing blank would.
  if (seg.find(':') != std::string_view::npos && containsPhraseAtWordStart(text::ReplaceAll(seg, ":", " "), verbs))
    return true;
  if (seg.find(',') == std::string_view::npos) return false;
  return containsPhraseAtWordStart(text::ReplaceAll(seg, ",", " "), verbs);
}

bool hasChecklistTabularNegation(std::string_view t, size_t e) {
  if (e >= t.size()) return false;
  // Layout: an indented line, or a checklist already answered "no" before, or a history heading.
  size_t lineStart = t.rfind('\n', e > 0 ? e - 1 : 0);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  if (lineStart > e) lineStart = e;
  bool indented = lineStart < t.size() && isBlank(t[lineStart]);
  if (!indented) {
    size_t from = e > 60 ? e - 60 : 0;
    std::string_view before = t.substr(from, e - from);
    bool ok = RE2::PartialMatch(before, checklistNo());
    if (!ok) {
      std::string low = text::ToLower(before);
      for (auto h : kAnamnesisHeadings) ok = ok || low.find(h) != std::string::npos;
    }
    if (!ok) return false;
  }
  std::string_view seg = t.substr(e, std::min<size_t>(50, t.size() - e));
  auto endsAnswer = [&](size_t k, std::string_view stops) { return k >= seg.size() || stops.find(seg[k]) != std::string_view::npos; };
  size_t blank = std::string_view::npos, answerEnd = 0;
  for (size_t i = 0; i + 1 < seg.size(); ++i) {
    if (!isBlank(seg[i]) || (seg[i + 1] != 'n' && seg[i + 1] != 'N')) continue;
    bool no = i + 2 < seg.size() && ((seg[i + 1] == 'n' && seg[i + 2] == 'o') || (seg[i + 1] == 'N' && seg[i + 2] == 'O'));
    if (no && endsAnswer(i + 3, std::string_view(" \t\n\r.,:;", 8))) {
      blank = i, answerEnd = i + 3;
      break;
    }
    if (endsAnswer(i + 2, std::string_view(" \t\n\r,;", 6))) {
      blank = i, answerEnd = i + 2;
      break;
    }
  }
  if (blank == std::string_view::npos || blank > 22) return false;
  if (seg.substr(0, blank).find_first_of("\n\r,.0123456789:;") != std::string_view::npos) return false;
  size_t k = answerEnd;
  while (k < seg.size() && isBlank(seg[k])) ++k;
  if (k >= seg.size()) return true;
  char c = seg[k];
  if (c == '\n' || c == '\r' || c == '.' || c == ',' || c == '/' || c == ';') return true;
  if ((c == '(' || c == '[') && k + 1 < seg.size() && text::IsAsciiDigit(static_cast<unsigned char>(seg[k + 1])))
    return true;
  if (c >= 'A' && c <= 'Z') {
    size_t run = 0;
    while (k + run < seg.size() && text::IsAsciiLetter(static_cast<unsigned char>(seg[k + run]))) ++run;
    if (run >= 3) return true;
  }
  std::string rest = text::ToLower(seg.substr(k));
  for (auto f : kChecklistFollowUps)
    if (std::string_view(rest).starts_with(f)) return true;
  return false;
}

// The post-phrase at seg[at] is followed by what it denies: it ends in «di» or is followed by
// «di», «del», «della» … and a word.
static bool governsItsObject(std::string_view seg, size_t at, std::string_view entry) {
  std::string_view trimmed = text::TrimSpace(entry);
  if (trimmed.ends_with(" di")) return true;
  size_t i = at + entry.size();
  while (i < seg.size() && text::IsWordAt(seg, i)) ++i;  // the rest of the phrase's word («evidenz|a»)
  while (i < seg.size() && seg[i] == ' ') ++i;
  for (std::string_view w : {"di ", "del ", "della ", "dello ", "dei ", "degli ", "delle ", "dell'"})
    if (seg.substr(i, w.size()) == w) return true;
  return false;
}

namespace {
// Where the first problem-list row in seg closes: after a state written behind a dash
// («coxartrosi anca sinistra – 2019 – attivo ulcera … – risolta» ends after «attivo»). The whole
// segment when no row closes in it.
size_t endOfListRow(std::string_view seg, const std::vector<std::string>& states) {
  static constexpr std::string_view kDashes[] = {"-", "\u2013", "\u2014"};
  size_t best = seg.size();
  for (std::string_view d : kDashes)
    for (size_t at = seg.find(d); at != std::string_view::npos && at < best; at = seg.find(d, at + 1)) {
      if (at == 0 || seg[at - 1] != ' ') continue;
      size_t w = at + d.size();
      while (w < seg.size() && seg[w] == ' ') ++w;
      if (w == at + d.size()) continue;
      for (const auto& s : states)
        if (seg.substr(w).starts_with(s) && !text::IsWordAt(seg, w + s.size())) best = std::min(best, w + s.size());
    }
  return best;
}
// Whether the date ending at `at` of the cased text stands free, as a row's opening cell does,
// and not governed by a preposition as prose writes one («dal 2018», «nel marzo 2019»).
bool dataLibera(std::string_view cased, size_t at) {
  static constexpr std::string_view kGoverning[] = {"il",  "al",   "dal",   "del",   "nel",   "fino",  "entro", "dopo",
                                                      "prima", "da", "di",   "in",    "a",     "e",     "dell'", "dall'",
                                                      "nell'", "sino", "circa", "anno", "mese", "ore"};
  size_t w = at;
  while (w > 0 && (cased[w - 1] == ' ' || cased[w - 1] == '|')) --w;
  size_t b = w;
  while (b > 0 && cased[b - 1] != ' ' && cased[b - 1] != '|') --b;
  const std::string before = text::ToLower(cased.substr(b, w - b));
  return std::ranges::none_of(kGoverning, [&](std::string_view g) { return before == g; });
}

// Where the next row of a dated problem list opens in a stretch of the cased text whose line
// breaks were collapsed: a free date or year, then a capital («… attiva allopurinolo 300 mg
// 04/2018 Fibrillazione atriale …»). A state that row writes is its own. The stretch's size when
// none opens.
size_t startOfNextDatedRow(std::string_view cased) {
  static const RE2 kRow(R"((?:^|\s)((?:\d{1,2}[/.-]){0,2}(?:19|20)\d{2})\s+\p{Lu})");
  const re2::StringPiece in(cased.data(), cased.size());
  re2::StringPiece m[2];
  for (size_t from = 0; from < cased.size() && kRow.Match(in, from, cased.size(), RE2::UNANCHORED, m, 2);) {
    const size_t at = static_cast<size_t>(m[1].data() - cased.data());
    if (at > 0 && dataLibera(cased, at)) return at;
    from = at + m[1].size();
  }
  return cased.size();
}
}  // namespace

bool RigaApertaDaUnaData(std::string_view cased, size_t at) {
  // The row's first cell may stand between: «2015  Ipotiroidismo (tiroidite di Hashimoto)  attivo».
  static const RE2 kDateBefore(R"((?:^|[\s|])((?:\d{1,2}[/.-]){0,2}(?:19|20)\d{2})[\s|]+(?:[^.;:\d]{0,48}[\s(|])?$)");
  const size_t from = at > 72 ? at - 72 : 0;
  re2::StringPiece date;
  if (!RE2::PartialMatch(re2::StringPiece(cased.data() + from, at - from), kDateBefore, &date)) return false;
  return dataLibera(cased, static_cast<size_t>(date.data() - cased.data()));
}

std::string ListRowHealedState(std::string_view lower, size_t e, size_t* rowEnd) {
  if (e >= lower.size()) return "";
  constexpr size_t kRowReach = 60;
  std::string_view seg = lower.substr(e, std::min(lower.size(), e + kRowReach) - e);
  if (size_t stop = seg.find_first_of(".;\n"); stop != std::string_view::npos) seg = seg.substr(0, stop);
  // The first state written behind a dash closes the mention's own row.
  static constexpr std::string_view kDashes[] = {"-", "\u2013", "\u2014"};
  size_t bestAt = seg.size(), stateEnd = 0;
  std::string state;
  for (std::string_view d : kDashes)
    for (size_t at = seg.find(d); at != std::string_view::npos && at < bestAt; at = seg.find(d, at + 1)) {
      if (at == 0 || seg[at - 1] != ' ') continue;
      size_t w = at + d.size();
      while (w < seg.size() && seg[w] == ' ') ++w;
      if (w == at + d.size()) continue;
      for (const auto& st : negationPatterns().listRowStates)
        if (seg.substr(w).starts_with(st) && !text::IsWordAt(seg, w + st.size())) {
          bestAt = at;
          state = st;
          stateEnd = e + w + st.size();
          break;
        }
    }
  if (std::ranges::none_of(std::array<std::string_view, 4>{"risolto", "risolta", "guarito", "guarita"},
                           [&](std::string_view h) { return state == h; }))
    return "";
  // Between the name and its state only the row's own fields: a year, a date, at most one word
  // of site («K colon sigma (2012) – guarito»). More words are another row whose state this is
  // not («Ca vescicale Colica renale – risolta», the rows read on one line).
  int words = 0;
  for (size_t i = 0; i < bestAt; ++i)
    if (text::IsAsciiLetter(static_cast<unsigned char>(seg[i])) && (i == 0 || !text::IsWordAt(seg, i - 1))) ++words;
  if (words > 1) return "";
  if (rowEnd) *rowEnd = stateEnd;
  return state;
}

bool hasPostNegation(std::string_view lower, size_t e, std::string_view source) {
  if (e >= lower.size()) return false;
  std::string_view ct = testoMaiuscole(lower, source);
  if (hasChecklistTabularNegation(ct, e) || hasFormAnswerNegation(ct, e)) return true;
  size_t limit = std::min(lower.size(), e + 300);
  size_t end = limit;
  for (size_t i = e; i < limit; ++i)
    if (isSentenceTerminator(ct, i)) {
      end = i;
      break;
    }
  if (ct.data() != lower.data()) end = e + startOfNextDatedRow(ct.substr(e, end - e));
  std::string_view seg = lower.substr(e, end - e);
  const auto& np = negationPatterns();
  seg = seg.substr(0, endOfListRow(seg, np.listRowStates));
  auto letter = [](char c) { return text::IsAsciiLetter(static_cast<unsigned char>(c)); };
  for (const auto& entry : np.postPhrase) {
    if (entry.empty()) continue;
    size_t at = std::string_view::npos;
    for (size_t from = 0;;) {
      size_t f = seg.find(entry, from);
      if (f == std::string_view::npos) break;
      // An occurrence glued to the word before it ("anormale" for "normale") is no post-phrase.
      // So is one inside a phrase that holds it and says the opposite («in via di risoluzione»).
      if ((letter(seg[f]) && letter(lower[e + f - 1])) || InsidePseudoTrigger(lower, e + f, e + f + entry.size())) {
        from = f + 1;
        continue;
      }
      at = f;
      break;
    }
    if (at == std::string_view::npos) continue;
    // A clause of its own before the phrase («…, funzione renale nella norma»; «…; ECG regolare»)
    // is the subject of that finding: it denies nothing named before the clause.
    if (!np.postPhraseClauseSubjects.empty()) {
      size_t brk = std::string_view::npos;
      for (size_t i = 0; i + 1 < at; ++i)
        if ((seg[i] == ',' || seg[i] == ';') && seg[i + 1] == ' ') brk = i;
      if (brk != std::string_view::npos &&
          text::ContainsAny(seg.substr(brk + 1, at - brk - 1), np.postPhraseClauseSubjects))
        continue;
    }
    // Past a comma, a denial that names its own object («…, non segni di ripresa») denies that
    // object, not the mention before it: «linfoma in remissione completa, non segni di ripresa».
    if (seg.substr(0, at).find_first_of(",;") != std::string_view::npos && governsItsObject(seg, at, entry)) continue;
    if (entry.front() == ':') {
      size_t run = 0, longest = 0;
      for (char c : seg.substr(0, at)) longest = std::max(longest, run = letter(c) ? run + 1 : 0);
      if (longest > 2) continue;
    }
    if (np.postPhraseObjectsSkip.empty()) return true;
    size_t after = at + entry.size();
    std::string_view near1 = seg.substr(after, std::min<size_t>(30, seg.size() - after));
    std::string_view near2 = seg.substr(at > 30 ? at - 30 : 0, at > 30 ? 30 : at);
    if (text::ContainsAny(near1, np.postPhraseObjectsSkip) || text::ContainsAny(near2, np.postPhraseObjectsSkip))
      continue;
    return true;
  }
  return false;
}

}  // namespace breluna::engine
