/*
 * Turns a byte range or a keyword in a report into one readable quotation. The text is first split
 * into clauses, the clause holding the mention is trimmed, identity clauses give an empty string,
 * and what remains is shortened around the mention and its blanks collapsed. The split itself asks
 * whether neighbouring lines are identity fields, so the identity test shapes the clause borders
 * as well as the final answer. All positions are byte offsets into the caller's text. The
 * expressions live in one shared constant object, which the start-up check builds and verifies.
 */
#include "engine/tagging/evidence_excerpt.h"

#include <algorithm>
#include <array>
#include <utility>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {
namespace {

using Span = std::pair<size_t, size_t>;

// The identity label is matched in full against text already lower-cased, so it has no case flag;
// the others search the raw clause and carry their own case rules. Quiet keeps a failed
// compilation from being logged, which leaves initEvidenceExcerpt to report it.
struct Patterns {
  // A field label's name, lower-cased, that stands for identity or header data.
  RE2 identityLabel{
      R"(^(?:paziente|assistit[oa]|utente|cognome(?:\s+e\s+nome)?|nome(?:\s+e\s+cognome)?|nominativo|)"
      R"(nat[oa](?:/[oa])?(?:\s+(?:a|il|in|nel))?|luogo(?:\s+e\s+data)?\s+di\s+nascita|data(?:\s+[^\s:]+){0,3}|)"
      R"(c\.?\s*f\.?|cod(?:ice|\.)?\s*fiscale|residen(?:za|te)(?:\s+(?:a|in))?|domicili(?:o|at[oa])(?:\s+(?:a|in))?|)"
      R"(indirizzo|comune|cap|provincia|tel(?:efono|\.)?|cell(?:ulare|\.)?|e-?mail|fax|tessera(?:\s+sanitaria)?(?:\s+n\.?)?|)"
      R"(sesso|et[aà]|medico(?:\s+\S+){0,2}|mmg|pls|richiesta(?:\s+n\.?)?|n\.?\s*(?:richiesta|pratica|ricovero|cartella|referto)|)"
      R"((?:cartella|pratica|accettazione|nosologico|episodio)(?:\s+\S+){0,2}|asl(?:\s+\S+){0,2}|ats|firma(?:to)?|)"
      R"(sig(?:\.|ra|\.ra)?|signor[a]?|(?:il|la)\s+(?:medico|dirigente|specialista|cardiologo|neurologo|diabetologo|)"
      R"(radiologo|nefrologo|pneumologo|oncologo|referente|refertante|compilatore)(?:\s+\S+){0,2})$)",
      RE2::Quiet};
  RE2 fiscalCode{R"((?i)\b[a-z]{6}\d{2}[a-ehlmprst]\d{2}[a-z]\d{3}[a-z]\b)", RE2::Quiet};
  // A birth phrase up to its date; the identity it opens ends there.
  RE2 birth{R"((?i)\bnat[oa](?:/[oa])?\s+(?:a\s+[^\d\n]{2,40}?\s+)?(?:il|in\s+data|nel)\s+(?:\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4}|\d{4})|\bdata\s+di\s+nascita\b|\bd\.\s*n\.\s*\d)",
            RE2::Quiet};
  // A report date given in a labelled field ("Data visita: 02/04/2025 ore 10:30").
  RE2 headerDate{R"((?i)\bdata(?:\s+[^\s:\d]+){0,3}\s*:\s*\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4}(?:\s+(?:ore\s+)?\d{1,2}[:.]\d{2})?)",
                 RE2::Quiet};
  RE2 recordNumber{
      R"((?i)\b(?:richiesta|pratica|cartella|nosologico|accettazione|episodio|tessera(?:\s+sanitaria)?)\s*(?:n\.|nr\.?|num\.?|numero|n°|:)\s*[\w\-/]*\d)",
      RE2::Quiet};
  // Case matters in the street part: the word after "via" or "corso" must begin with a capital, so
  // "via orale 20 mg" is not taken for an address. Only the residence phrases ignore case.
  RE2 address{
      R"(\b(?:[Vv]ia|[Vv]iale|[Pp]iazza|[Pp]iazzale|[Cc]orso|[Ll]argo|[Vv]icolo|[Ss]trada|[Cc]ontrada)\s+[A-ZÀ-Þ][^\s,\d]*(?:\s+[^\s,\d]+){0,3}?,?\s*(?:n\.?\s*)?\d{1,4}[A-Za-z]?\b|(?i:\bresident[ei]\s+(?:a|in)\b|\bdomiciliat[oa]\s+(?:a|in)\b))",
      RE2::Quiet};
  RE2 courtesy{R"(\b(?:[Ss]ig(?:\.ra|ra|\.)|[Ss]ignor[a]?)\s*[A-ZÀ-Þ])", RE2::Quiet};
  // A physician's title followed by a capitalised name: a signature or a referral.
  RE2 physician{R"((?i:\b(?:dott|dr)(?:\.?ssa)?)(?:\.\s*|\s+)[A-ZÀ-Þ][^\s,.;:]+)", RE2::Quiet};

  // initEvidenceExcerpt checks just the expressions listed here, so a new member has to be added
  // and the array size raised with it.
  std::array<const RE2*, 8> all() const {
    return {&identityLabel, &fiscalCode, &birth, &headerDate, &recordNumber, &address, &courtesy, &physician};
  }
};

const Patterns& P() {
  // Built on the first call, and the language makes that construction thread-safe; afterwards it
  // is only read.
  static const Patterns p;
  return p;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Tests the character that starts at byte i, so i must not point inside a multi-byte character.
// Accented capitals such as "È" count; 0xD7 is the multiplication sign in the middle of that
// range. Past the end the answer is false.
bool isUpperAt(std::string_view t, size_t i) {
  if (i >= t.size()) return false;
  auto b = static_cast<unsigned char>(t[i]);
  if (b < 0x80) return b >= 'A' && b <= 'Z';
  int len = 0;
  char32_t cp = text::DecodeRune(t, i, &len);
  return (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7);  // Latin-1 capitals
}

bool isLowerAt(std::string_view t, size_t i) {
  if (i >= t.size()) return false;
  auto b = static_cast<unsigned char>(t[i]);
  if (b < 0x80) return b >= 'a' && b <= 'z';
  int len = 0;
  char32_t cp = text::DecodeRune(t, i, &len);
  return cp >= 0xDF && cp <= 0xFF && cp != 0xF7;
}

// The start of the field label whose ":" stands at colon, or npos: the nearest capitalised word
// among the four before it ("Motivo del ricovero:", "Data visita:", "ECG:"), each word short.
size_t labelStart(std::string_view t, size_t colon) {
  size_t end = colon;
  while (end > 0 && (t[end - 1] == ' ' || t[end - 1] == '\t')) --end;
  size_t pos = end;
  // Walks backwards word by word. For "Motivo del ricovero:" it passes "ricovero" and "del" and
  // returns the start of "Motivo"; four words without a capital give npos.
  for (int words = 0; words < 4 && pos > 0; ++words) {
    size_t w = pos;
    while (w > 0 && !isBlank(t[w - 1]) && t[w - 1] != ',' && t[w - 1] != ';' && t[w - 1] != ':' && t[w - 1] != '|')
      --w;
    if (w == pos || pos - w > 24) return std::string_view::npos;
    if (isUpperAt(t, w)) return w;
    // Only a space or tab may separate the words of a label, so the search does not climb into the
    // previous line or across a comma or bar.
    if (w == 0 || !(t[w - 1] == ' ' || t[w - 1] == '\t')) return std::string_view::npos;
    pos = w;
    while (pos > 0 && (t[pos - 1] == ' ' || t[pos - 1] == '\t')) --pos;
  }
  return std::string_view::npos;
}

// A numbered or bulleted list item opening at i ("2. Fibrillazione", "• Furosemide"); the
// offset of its first word, or npos.
size_t listItemAt(std::string_view t, size_t i) {
  if (i > 0 && !isBlank(t[i - 1])) return std::string_view::npos;
  size_t p = i;
  if (t.substr(p).starts_with("•")) {
    p += std::string_view("•").size();
  } else if ((t[p] == '-' || t[p] == '*') && i > 0 && (t[i - 1] == '\n' || t.find_last_not_of(" \t", i - 1) == std::string_view::npos ||
                                                        t[t.find_last_not_of(" \t", i - 1)] == '\n')) {
    ++p;
  } else {
    // At most two digits followed by "." or ")" and a blank: "2. Fibrillazione" is an item, "2.5
    // mg" and "2025. Controllo" are not. The capital required after the number keeps a running
    // sentence from being split at a figure.
    size_t d = p;
    while (d < t.size() && d - p < 2 && text::IsAsciiDigit(static_cast<unsigned char>(t[d]))) ++d;
    if (d == p || d >= t.size() || (t[d] != '.' && t[d] != ')')) return std::string_view::npos;
    p = d + 1;
    if (p >= t.size() || !isBlank(t[p])) return std::string_view::npos;
    size_t q = p;
    while (q < t.size() && isBlank(t[q])) ++q;
    if (!isUpperAt(t, q)) return std::string_view::npos;
  }
  if (p >= t.size() || !isBlank(t[p])) return std::string_view::npos;
  while (p < t.size() && isBlank(t[p])) ++p;
  return p;
}

bool endsWithContinuationWord(std::string_view line) {
  line = text::TrimSpace(line);
  if (line.empty()) return false;
  if (line.back() == ',') return true;
  size_t w = line.find_last_of(" \t");
  std::string word = text::ToLower(w == std::string_view::npos ? line : line.substr(w + 1));
  return negationPatterns().lineContinuationWords.count(word) > 0;
}

bool opensField(std::string_view line) {
  size_t colon = line.find(':');
  // A colon with no blank after it, as in "10:30", does not close a label, so the search moves on
  // to the next one.
  while (colon != std::string_view::npos && colon + 1 < line.size() && !isBlank(line[colon + 1]))
    colon = line.find(':', colon + 1);
  return colon != std::string_view::npos && colon < 40 && labelStart(line, colon) == 0;
}

void cutsOfMatches(const RE2& re, std::string_view t, std::vector<Span>& cuts) {
  re2::StringPiece in(t.data(), t.size()), m;
  size_t pos = 0;
  while (pos < t.size() && re.Match(in, pos, t.size(), RE2::UNANCHORED, &m, 1)) {
    // The cut has no width: in "Nato il 02/04/1950 Dispnea" the match ends at 18, giving the
    // clauses [0, 18) and [18, 26). The first is later dropped as identity and the finding
    // survives.
    size_t e = static_cast<size_t>(m.data() - t.data()) + m.size();
    // "Data di nascita" alone is a label, not the end of a field.
    if (text::IsAsciiDigit(static_cast<unsigned char>(t[e - 1]))) cuts.push_back({e, e});
    pos = std::max(e, pos + 1);
  }
}

// The clauses of a text, in order, as byte ranges (blanks around them included).
std::vector<Span> clausesOf(std::string_view t) {
  // Bytes between the two offsets belong to no clause; that is how line breaks, list marks and " |
  // " disappear. Equal offsets split without dropping anything.
  std::vector<Span> cuts;  // (end of a clause, start of the next)
  size_t n = t.size();
  for (size_t i = 0; i < n; ++i) {
    char c = t[i];
    if (isBlank(c)) {
      size_t q = i;
      bool newline = false;
      while (q < n && isBlank(t[q])) newline |= t[q++] == '\n';
      if (newline) {
        size_t ls = t.rfind('\n', i == 0 ? 0 : i - 1);
        ls = ls == std::string_view::npos || ls >= i ? 0 : ls + 1;
        std::string_view prev = text::TrimSpace(t.substr(ls, i - ls));
        size_t le = t.find('\n', q);
        std::string_view next = t.substr(q, (le == std::string_view::npos ? n : le) - q);
        // These tests come before the run-on rule, so a list item or a field label starts a new
        // clause even after a line ending with a comma. The patient's names are not passed here
        // and therefore do not influence the borders.
        bool hard = prev.empty() || std::string_view(".!?;").find(prev.back()) != std::string_view::npos ||
                    listItemAt(t, q) != std::string_view::npos || opensField(next) || IsIdentityClause(prev) ||
                    IsIdentityClause(next);
        if (!hard && !endsWithContinuationWord(prev) && !isLowerAt(t, q)) hard = true;
        if (hard) cuts.push_back({i, q});
      }
      // Checked after any run of blanks, not only a line break, so items printed one after another
      // on a single line are separated too.
      if (size_t item = q < n ? listItemAt(t, q) : std::string_view::npos; item != std::string_view::npos)
        cuts.push_back({q, item});
      i = q - 1;
      continue;
    }
    if ((c == '.' || c == '!' || c == '?' || c == ';') && (i + 1 == n || isBlank(t[i + 1]))) {
      if (c != '.' || !puntoDiAbbreviazione(t, i)) cuts.push_back({i + 1, i + 1});
    } else if (c == '|' && i > 0 && t[i - 1] == ' ' && i + 1 < n && t[i + 1] == ' ') {
      cuts.push_back({i - 1, i + 2});
    } else if (c == ':' && (i + 1 == n || isBlank(t[i + 1]))) {
      // The cut goes back to where the label starts, so the label opens the next clause. A label
      // at offset 0 needs none.
      if (size_t l = labelStart(t, i); l != std::string_view::npos && l > 0) cuts.push_back({l, l});
    }
  }
  // An identity field ends where its value does, also in a text whose line breaks are gone.
  for (const RE2* re : {&P().fiscalCode, &P().birth, &P().headerDate, &P().recordNumber}) cutsOfMatches(*re, t, cuts);
  // Label cuts point backwards and the identity cuts are appended last, so the list is not in text
  // order until sorted.
  std::sort(cuts.begin(), cuts.end());
  std::vector<Span> out;
  size_t start = 0;
  for (auto [e, next] : cuts) {
    // Skips a cut that falls inside bytes already dropped. In "FA 2. Diabete" the list item gives
    // (3, 6); a cut at (5, 5) from the dot after the number would then lie before start, which is
    // 6.
    if (e < start) continue;
    if (e > start) out.push_back({start, e});
    start = std::max(start, next);
  }
  if (start < n) out.push_back({start, n});
  return out;
}

bool holdsNames(std::string_view clause, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  std::string low = text::ToLowerKeep(clause);
  int found = 0, wanted = 0;
  for (const auto& nm : names) {
    std::string w = text::ToLowerKeep(text::TrimSpace(nm));
    if (w.size() < 2) continue;
    ++wanted;
    for (size_t at = low.find(w); at != std::string::npos; at = low.find(w, at + 1))
      if ((at == 0 || !text::IsWordAt(low, at - 1)) && !text::IsWordAt(low, at + w.size())) {
        ++found;
        break;
      }
  }
  // Two different entries must appear as whole words, or the single one when only one is usable.
  // One surname-like word alone is thus not enough when several names are given.
  return wanted > 0 && found >= std::min(wanted, 2);
}

// Blanks of any kind collapse to one.
std::string collapsed(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (isBlank(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The clause [a, b) trimmed of blanks and of the dashes and commas left by a removed field.
Span trimmed(std::string_view t, size_t a, size_t b) {
  // The long dashes take three bytes in UTF-8, hence the step of three on the left and the check
  // for three remaining bytes on the right.
  auto sep = [&](size_t i) {
    return isBlank(t[i]) || t[i] == ',' || t[i] == '-' || t[i] == '|' || t.substr(i).starts_with("—") ||
           t.substr(i).starts_with("–");
  };
  while (a < b && sep(a)) a += t.substr(a).starts_with("—") || t.substr(a).starts_with("–") ? 3 : 1;
  while (b > a && (isBlank(t[b - 1]) || t[b - 1] == ',' || t[b - 1] == '|' || t[b - 1] == '-')) --b;
  while (b > a + 2 && (t.substr(b - 3, 3) == "—" || t.substr(b - 3, 3) == "–")) {
    b -= 3;
    while (b > a && isBlank(t[b - 1])) --b;
  }
  return {a, b};
}

std::string excerptOf(std::string_view t, size_t s, size_t e, size_t maxBytes, const std::vector<std::string>& names,
                      bool window) {
  if (t.empty() || s > t.size()) return "";
  e = std::clamp(e, s, t.size());
  auto clauses = clausesOf(t);
  // Takes the first clause ending after s. A mention that starts in dropped bytes, such as a list
  // number, therefore falls to the clause that follows.
  auto it = std::find_if(clauses.begin(), clauses.end(), [&](const Span& c) { return s < c.second; });
  if (it == clauses.end()) return "";
  auto [a, b] = trimmed(t, it->first, it->second);
  if (a >= b || IsIdentityClause(t.substr(a, b - a), names)) return "";
  // A mention reaching beyond its clause is cut to it, which keeps a <= s <= e <= b for the
  // arithmetic below.
  s = std::clamp(s, a, b);
  e = std::clamp(e, s, b);
  bool leftCut = false, rightCut = false;
  // A window of the tagger starts and ends wherever its byte count fell.
  if (window && it->first == 0 && !isUpperAt(t, a) && !text::IsAsciiDigit(static_cast<unsigned char>(t[a]))) {
    size_t blank = t.find_first_of(" \t\n", a);
    // The broken word is dropped only if it ends before the mention, so the mention itself is
    // never shortened here.
    if (blank != std::string_view::npos && blank < s) {
      a = blank;
      leftCut = true;
    }
  }
  // Without closing punctuation the last word may be incomplete and is removed, provided that the
  // blank before it lies at or after the mention's end.
  if (window && it->second == t.size() && std::string_view(".!?;)»\"").find(t[b - 1]) == std::string_view::npos) {
    size_t blank = t.find_last_of(" \t\n", b - 1);
    if (blank != std::string_view::npos && blank >= e && blank > a) {
      b = blank;
      rightCut = true;
    }
  }
  if (b - a > maxBytes) {
    // The words around the mention, as evenly as the clause allows.
    size_t room = maxBytes > e - s ? maxBytes - (e - s) : 0;
    // With a limit of 300 and a mention at [500, 510) in a clause of 1000 bytes, room is 290 and
    // the range becomes [355, 655).
    size_t wa = s - std::min(s - a, room / 2);
    size_t wb = std::min(b, e + (room - (s - wa)));
    // Space unused on the right goes to the left: for a mention at [980, 990) the range [835,
    // 1000) holds 165 bytes, so wa moves back by 135 to 700.
    if (size_t used = wb - wa; used < maxBytes) wa -= std::min(wa - a, maxBytes - used);
    if (wa > a) {
      // Both ends move inwards to a blank, or to the mention when there is none between. This
      // keeps words whole and avoids splitting a multi-byte character.
      size_t blank = t.find_first_of(" \t\n", wa);
      wa = blank != std::string_view::npos && blank < s ? blank : s;
      leftCut = true;
    }
    if (wb < b) {
      size_t blank = t.find_last_of(" \t\n", wb);
      wb = blank != std::string_view::npos && blank >= e && blank > wa ? blank : e;
      rightCut = true;
    }
    a = wa;
    b = wb;
  }
  std::string body = collapsed(t.substr(a, b - a));
  if (body.empty()) return "";
  return (leftCut ? "…" : "") + std::string(text::TrimSpace(body)) + (rightCut ? "…" : "");
}

}  // namespace

startup::LoadResult initEvidenceExcerpt() {
  // The first call to P() compiles everything here. A broken expression would otherwise just match
  // nothing, and identity text would pass into the quotations.
  for (const RE2* re : P().all())
    if (!re->ok()) return startup::StopStart(Errorf("evidence_excerpt: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{};
}

bool IsIdentityClause(std::string_view clause, const std::vector<std::string>& names) {
  std::string_view c = text::TrimSpace(clause);
  if (c.empty()) return false;
  size_t colon = c.find(':');
  while (colon != std::string_view::npos && colon + 1 < c.size() && !isBlank(c[colon + 1])) colon = c.find(':', colon + 1);
  if (colon != std::string_view::npos) {
    size_t l = labelStart(c, colon);
    if (l != std::string_view::npos) {
      std::string label = text::ToLower(text::TrimSpace(c.substr(l, colon - l)));
      // "Data visita: 02/04/2025" gives the label "data visita", which matches; "Motivo del
      // ricovero:" does not, and the clause goes on to the searches below.
      if (RE2::FullMatch(label, P().identityLabel)) {
        // Only a label that opens the clause makes the whole clause a field.
        std::string_view before = text::TrimSpace(c.substr(0, l));
        if (before.empty() || before == "-" || before == "—" || before == "–") return true;
      }
    }
  }
  // One hit anywhere condemns the whole clause, clinical words included. The report date is not
  // searched for here: it counts through its label when that opens the clause, and otherwise only
  // serves clausesOf as a cut.
  for (const RE2* re : {&P().fiscalCode, &P().birth, &P().recordNumber, &P().address, &P().courtesy, &P().physician})
    if (RE2::PartialMatch(c, *re)) return true;
  return holdsNames(c, names);
}

std::string ReadableExcerpt(std::string_view text, size_t s, size_t e, size_t maxBytes,
                            const std::vector<std::string>& names) {
  return excerptOf(text, s, e, maxBytes, names, false);
}

std::string ReadableWindowExcerpt(std::string_view window, size_t s, size_t e, size_t maxBytes,
                                  const std::vector<std::string>& names) {
  return excerptOf(window, s, e, maxBytes, names, true);
}

std::string ReadableQuote(std::string_view context, std::string_view keyword, size_t maxBytes,
                          const std::vector<std::string>& names) {
  std::string kw = text::ToLowerKeep(text::TrimSpace(keyword));
  if (!kw.empty()) {
    // The offset found in the lower-cased copy is applied to the original, so ToLowerKeep has to
    // preserve byte positions.
    size_t at = text::ToLowerKeep(context).find(kw);
    // Only the first occurrence is tried: if it lies in an identity clause the result is empty,
    // without falling back to the other clauses.
    if (at != std::string::npos) return excerptOf(context, at, at + kw.size(), maxBytes, names, true);
  }
  // No mention to centre on: the clauses that are not identity, in order, up to the limit.
  std::string out;
  for (auto [a0, b0] : clausesOf(context)) {
    auto [a, b] = trimmed(context, a0, b0);
    if (a >= b || IsIdentityClause(context.substr(a, b - a), names)) continue;
    std::string part = collapsed(context.substr(a, b - a));
    if (!out.empty()) out += ' ';
    out += part;
    if (out.size() >= maxBytes) break;
  }
  if (out.size() <= maxBytes) return out;
  size_t cut = out.rfind(' ', maxBytes);
  // A last blank in the first half would waste too much of the limit: with 300, a blank at 120 is
  // ignored and the cut falls on a character boundary at or before 300.
  if (cut == std::string::npos || cut < maxBytes / 2) cut = text::RuneStartAtOrBefore(out, maxBytes);
  return out.substr(0, cut) + "…";
}

}  // namespace breluna::engine
