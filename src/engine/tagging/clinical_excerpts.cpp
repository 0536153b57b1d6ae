/*
 * Turns a keyword's position in an Italian clinical text into a date, an excerpt or a tumour
 * label. For dates, dateNearKeyword cuts a window around the keyword, runs each pattern of
 * dateExprs over it and lets readDate turn a match into a month or refuse it; the nearest accepted
 * match wins. The two multi-keyword excerpt functions differ only in where occurrences come from
 * and share contextsOf, which collects, merges and joins the windows. ExtractCancerPhrase filters
 * candidate phrases by assertion and organ before trimming them. Offsets are in bytes, and several
 * functions search a lower-cased copy but cut the original, so both must keep the same byte
 * positions.
 */
#include "engine/tagging/clinical_excerpts.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/data_prima_diagnosi.h"
#include "engine/knowledge/nomi_italiani.h"
#include "engine/knowledge/parser_vocabulary.h"
#include "engine/knowledge/text_filters.h"
#include "engine/knowledge/tumour_organs.h"
#include "engine/tagging/assertion.h"

namespace breluna::engine {
namespace {

// Tells readDate which captured groups hold day, month and year. A new kind needs both a pattern
// in dateExprs and a case in readDate, otherwise its matches yield no date.
enum class DateKind { DMY2, DMY4, MY4, MonthNameY, OnsetY, BracketY, LineY, CommaY, CloseY, OpenY, MY2 };

struct DateExpr {
  DateKind kind;
  std::unique_ptr<RE2> re;
  bool posAtYear;  // the candidate's position is the year's start, not the match's
};

// The patterns are compiled once, on the first call, and shared afterwards. Their order matters
// only for ties: dateNearKeyword replaces its best date only with a strictly nearer one, so the
// earlier pattern keeps the place.
const std::vector<DateExpr>& dateExprs() {
  static const std::vector<DateExpr> exprs = [] {
    std::vector<DateExpr> v;
    auto add = [&](DateKind k, const char* pat, bool posAtYear) {
      v.push_back({k, std::make_unique<RE2>(pat), posAtYear});
    };
    // The numeric patterns consume the separator before the figure, so the match usually starts
    // one byte before the first digit. Code that needs the figure itself must take the position of
    // group 1.
    add(DateKind::DMY2, R"((?:^|[\s(,;])(\d{1,2})\.(\d{1,2})\.(\d{2})(?:[\s),;:.]|$))", false);
    add(DateKind::DMY4, R"((?:^|[\s(,;:|])(\d{1,2})-(\d{1,2})-(\d{4})(?:[\s),;:.|]|$))", false);
    add(DateKind::MY4, R"((?:^|[\s(,;])(\d{1,2})[/\-](\d{4})(?:[\s),;:.]|$))", false);
    add(DateKind::MonthNameY,
        R"((?i)(?:a\s+)?(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre|gen|feb|mar|apr|mag|giu|lug|ago|set|sett|ott|nov|dic)\s+(\d{4}))",
        false);
    add(DateKind::OnsetY,
        R"((?i)(?:dal|nel|anno|sin dal|a partire dal|esordio|insorgenza|diagnosticat[oa]\s+(?:nel|a)|riscontro\s+(?:nel|del)|dall'|documentat[oa]\s+(?:nel|a))\s*:?\s*(\d{4}))",
        false);
    add(DateKind::BracketY, R"(\((?:anno\s+)?(\d{4})\))", false);
    add(DateKind::LineY, R"((?:^|[\n|])\s*(\d{4})\s*[:\-–]\s)", false);
    add(DateKind::CommaY, R"([,;]\s*(\d{4})(?:[\s.,;)]|$))", false);
    // This pattern and the next accept only years beginning with 19 or 20, since they have no cue
    // word such as «nel» to tell a year from another four-digit number.
    add(DateKind::CloseY, R"(\s((?:19|20)\d{2})\s*(?:[.;,)]|$))", true);
    add(DateKind::OpenY, R"((?:^|[;:\n]\s*)((?:19|20)\d{2})\s+[a-zA-Z])", true);
    add(DateKind::MY2, R"((?:^|[\s(,;])(\d{1,2})[/](\d{2})(?:[\s),;:.]|$))", false);
    return v;
  }();
  return exprs;
}

// The copy gives atoi the terminating null that a view lacks. The patterns capture at most four
// digits, so the value cannot overflow.
int num(std::string_view s) { return std::atoi(std::string(s).c_str()); }
bool yearOk(int y) { return y >= 1950 && y <= 2030; }
// The pivot is 50: 49 becomes 2049 and 50 becomes 1950.
int twoDigitYear(int yy) { return yy < 50 ? 2000 + yy : 1900 + yy; }
std::optional<Time> monthStart(int y, int m) { return MakeUTC(y, m, 1, 0, 0, 0); }

// Whether «a/10» at q is a visual acuity in tenths («Visus OD 3/10», «acuità visiva 10/10», «OS
// 2/10» after another eye's tenths), not a month of 2010: an eye, a visus word or another tenths
// figure stands among the few words before it.
bool visusInTenths(std::string_view window, size_t q) {
  // Looks back at most 40 bytes, so that an eye named much earlier in the text does not turn a
  // real date into an acuity.
  size_t from = q > 40 ? q - 40 : 0;
  std::string before = text::ToLower(window.substr(from, q - from));
  // Punctuation becomes blanks so that «OD:» splits into the bare word «od» and «3/10,» ends in
  // the «/10 » sought below. In «OD 3/10, OS 2/10» the first figure thus marks the second as
  // tenths too.
  for (char& c : before)
    if (c == ':' || c == ',' || c == ';' || c == '(' || c == ')' || c == '.') c = ' ';
  if (text::Contains(before, "visus") || text::Contains(before, "acuit") || text::Contains(before, "/10 ")) return true;
  // The eye abbreviations are compared as whole words, because «os» also occurs inside ordinary
  // words such as «diagnosi».
  for (std::string_view w : text::Fields(before))
    if (w == "od" || w == "os" || w == "oo" || w == "av" || w == "vod" || w == "vos") return true;
  return false;
}

// Whether the figure «a/b» at [q, end) of the window is a fraction or a count rather than a month
// and a two-digit year: a stage's node count («pN2a (4/21)»), a score against its maximum («MMSE
// 9/30»), a count of things («2/14 linfonodi», «12/18 somministrazioni», «3/5 cicli»).
bool slashFigureIsCount(std::string_view window, size_t q, size_t end) {
  // Anchored at the end, so the cue must stand directly before the figure, with at most blanks and
  // one of «:», «=» or «(» between them. For «pN2a (4/21)» the text read is «pN2a (», which
  // matches.
  static const RE2 kBefore(
      R"((?i)(?:\b[yrp]?[tn][0-4x][a-d]?(?:\s*\(\w+\))?|\b(?:mmse|moca|gcs|nihss|barthel|punteggio|score|totale|ratio|rapporto|positiv[io]|linfonod\w*|frammenti|prelievi|campioni|biopsie|cicli|sedute|somministrazioni|dosi)\b)\s*[:=(]?\s*$)");
  // Anchored at the start, with an optional closing bracket first, so «(2/14) linfonodi» is
  // recognised as well as «2/14 linfonodi».
  static const RE2 kAfter(
      R"((?i)^\)?\s*(?:linfon|l\.?n\.?\b|somministrazion|infusion|cicl[oi]\b|sedut|dos[ei]\b|frammenti|prelievi|campion|biopsi|lesion|positiv|metastatic|punti\b|pt\b|settimane|mesi\b|giorni))");
  const size_t from = q > 30 ? q - 30 : 0;
  if (RE2::PartialMatch(window.substr(from, q - from), kBefore)) return true;
  return end <= window.size() && RE2::PartialMatch(window.substr(end, std::min<size_t>(40, window.size() - end)), kAfter);
}

// The date a match stands for, or nothing when it fails its range tests.
std::optional<Time> readDate(const DateExpr& e, const re2::StringPiece* g, std::string_view window, size_t matchPos) {
  // Group 0 is the whole match and the captures start at 1. A refusal only drops this match: the
  // caller goes on with the later ones.
  switch (e.kind) {
    case DateKind::DMY2: {
      int d = num(g[1]), m = num(g[2]);
      // The day is checked only to refuse figures that cannot be a date, and is then dropped.
      // «31.02.15» therefore passes and gives 1 February 2015, while «35.03.15» is refused.
      if (d < 1 || d > 31 || m < 1 || m > 12) return std::nullopt;
      return monthStart(twoDigitYear(num(g[3])), m);
    }
    case DateKind::DMY4: {
      int d = num(g[1]), m = num(g[2]), y = num(g[3]);
      if (!yearOk(y) || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
      return monthStart(y, m);
    }
    case DateKind::MY4: {
      int m = num(g[1]), y = num(g[2]);
      if (!yearOk(y) || m < 1 || m > 12) return std::nullopt;
      return monthStart(y, m);
    }
    case DateKind::MonthNameY: {
      auto it = monthNamesItalian.find(text::ToLower(std::string_view(g[1].data(), g[1].size())));
      int y = num(g[2]);
      if (it == monthNamesItalian.end() || !yearOk(y)) return std::nullopt;
      return monthStart(y, it->second);
    }
    case DateKind::OnsetY:
    case DateKind::BracketY:
    case DateKind::LineY:
    case DateKind::CommaY:
    case DateKind::CloseY:
    case DateKind::OpenY: {
      // These six kinds differ only in the words or punctuation around the year, so they share one
      // reading: «nel 2012» becomes 1 January 2012.
      int y = num(g[1]);
      if (!yearOk(y)) return std::nullopt;
      return monthStart(y, 1);
    }
    case DateKind::MY2: {
      int a = num(g[1]), b = num(g[2]);
      if (a < 1 || a > 12) return std::nullopt;
      // After a day article the figure is a day and a month: «il 3/10» means 3 October, not March
      // 2010. The match begins at the blank after «il», so the text before matchPos ends in the
      // article.
      if (a <= 31 && b >= 1 && b <= 12 && precededByDayArticle(window, matchPos)) return std::nullopt;
      if (b == 10 && a <= 10 && visusInTenths(window, matchPos)) return std::nullopt;
      // The count test needs the offset of the first digit, not of the match. In «pN2a (4/21)» the
      // match starts at the bracket, which must belong to the text before the figure; otherwise
      // 4/21 would be read as April 2021.
      const size_t figureAt = static_cast<size_t>(g[1].data() - window.data());
      if (slashFigureIsCount(window, figureAt, static_cast<size_t>(g[2].data() + g[2].size() - window.data())))
        return std::nullopt;
      return monthStart(twoDigitYear(b), a);
    }
  }
  return std::nullopt;
}

}  // namespace

bool precededByDayArticle(std::string_view text, size_t q) {
  if (q == 0 || q > text.size()) return false;
  std::string_view before = text.substr(0, q);
  // Line breaks are not skipped, so an article at the end of one line does not govern a figure on
  // the next.
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t' || before.back() == '(' ||
                             before.back() == ',' || before.back() == ';'))
    before.remove_suffix(1);
  std::string l = text::ToLower(before);
  // The blank, the bracket or the whole-text comparison before «il» keeps a longer word that
  // merely ends in those letters from counting as the article.
  return l == "il" || l.ends_with(" il") || l.ends_with("(il") || l.ends_with(" giorno") || l.ends_with("(giorno");
}

Time dateNearKeyword(std::string_view text, size_t k, size_t n, std::span<const size_t> breaks) {
  size_t len = text.size();
  // Clamping k keeps the backward scan and the subtractions below inside the text, even for an
  // offset past its end.
  k = std::min(k, len);
  // A dash between blanks separates the items of a list («gotta – appendicectomia (1960) –
  // ernia iatale»): the year of one item is not its neighbour's.
  auto listDash = [&](size_t i) {
    auto blank = [&](size_t j) { return j < len && (text[j] == ' ' || text[j] == '\t'); };
    // Blanks are required on both sides, so the hyphens of «12-03-2015» or of a compound word do
    // not split the sentence.
    if (text[i] == '-') return i > 0 && blank(i - 1) && blank(i + 1);
    const std::string_view rest = text.substr(i);
    // En and em dashes take three bytes in UTF-8, hence the blank after one is looked for at i +
    // 3.
    return (rest.starts_with("\u2013") || rest.starts_with("\u2014")) && i > 0 && blank(i - 1) && blank(i + 3);
  };
  size_t lo = k > 150 ? k - 150 : 0;
  size_t start = lo;
  for (size_t i = k; i > lo; --i) {
    char c = text[i - 1];
    // A full stop ends the sentence only before a blank or a line break, which keeps dates such as
    // «12.03.15» whole.
    bool dotEnd = c == '.' && i < len && (text[i] == ' ' || text[i] == '\n');
    // Looking back, a colon closes a heading («… (1995) anamnesi patologica prossima: scompenso»).
    if (c == '\n' || c == ';' || c == ':' || dotEnd || listDash(i - 1)) {
      start = i;
      break;
    }
  }
  size_t kend = std::min(k + n, len);
  size_t hi = std::min(kend + 100, len);
  size_t end = hi;
  // Looking forward, a colon does not stop the scan as it does backwards: after a keyword it can
  // introduce the keyword's own date.
  for (size_t i = kend; i < hi; ++i) {
    char c = text[i];
    if (c == '\n' || c == ';' || listDash(i)) {
      end = i;
      break;
    }
    if (c == '.' && i + 1 < len && (text[i + 1] == ' ' || text[i + 1] == '\n')) {
      end = i + 1;
      break;
    }
  }
  // A structural break is the blank a row's line break became: the row ends there.
  for (size_t b : breaks) {
    // The breaks must be ascending: the last one before the keyword sets the start, and the first
    // one at or after its end closes the window. A break inside the keyword itself is ignored.
    if (b < k && b + 1 > start) start = b + 1;
    if (b >= kend && b < end) {
      end = b;
      break;
    }
  }
  if (start > end) return Time{};
  std::string_view window = text.substr(start, end - start);
  // Signed, because a date may stand before or after the keyword and the distance is a difference
  // of the two offsets.
  long kw = static_cast<long>(k) - static_cast<long>(start);

  bool found = false;
  long bestDist = 0;
  Time best{};
  re2::StringPiece input(window.data(), window.size());
  for (const auto& e : dateExprs()) {
    int ng = e.re->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> g(ng);
    size_t pos = 0;
    while (pos <= window.size() && e.re->Match(input, pos, window.size(), RE2::UNANCHORED, g.data(), ng)) {
      size_t ms = static_cast<size_t>(g[0].data() - window.data());
      size_t me = ms + g[0].size();
      // Distances run from here to the keyword's start. In «diabete nel 2012.», with the keyword
      // at 0, the «nel» pattern measures 8 from its cue word, while the closing-year pattern
      // measures 12 from the year; both give the same date and the first wins.
      size_t at = e.posAtYear ? static_cast<size_t>(g[1].data() - window.data()) : ms;
      // The date of another item of a list («colecistectomia nel 2015, frattura …») is not this one's.
      size_t ds = ms, de = me;
      while (ds < de && !text::IsAsciiDigit(static_cast<unsigned char>(window[ds]))) ++ds;
      while (de > ds && !text::IsAsciiDigit(static_cast<unsigned char>(window[de - 1]))) --de;
      const size_t ks = static_cast<size_t>(kw), ke = std::min(window.size(), ks + n);
      // This test comes before the distance is compared: a neighbour's date is often the nearer
      // one and would otherwise win.
      if (dateOfAnotherItem(window, ds, de, ks, ke)) {
        pos = me > ms ? me : ms + 1;
        continue;
      }
      if (auto d = readDate(e, g.data(), window, ms)) {
        long dist = std::labs(static_cast<long>(at) - kw);
        // The strict comparison means that, for one pattern, the leftmost of two equally distant
        // dates is kept.
        if (!found || dist < bestDist) {
          found = true;
          bestDist = dist;
          best = *d;
        }
      }
      pos = me > ms ? me : ms + 1;
    }
  }
  return found ? best : Time{};
}

std::string extractLineAt(std::string_view text, size_t q) {
  if (q >= text.size()) return "";
  size_t ls = 0;
  // Searching from q - 1 means that a q standing on a line break selects the line which that break
  // closes. The test for zero prevents the subtraction from wrapping round.
  if (q > 0) {
    size_t nl = text.rfind('\n', q - 1);
    if (nl != std::string_view::npos) ls = nl + 1;
  }
  size_t le = text.find('\n', q);
  if (le == std::string_view::npos) le = text.size();
  if (le - ls <= 300) return std::string(text.substr(ls, le - ls));
  // A longer line is cut to 150 bytes on each side of q, never beyond the line. With q 50 bytes
  // into a long line, the excerpt is its first 200 bytes.
  size_t a = std::max(ls, q > 150 ? q - 150 : 0);
  size_t b = std::min(le, q + 150);
  return std::string(text.substr(a, b - a));
}

std::string extractContext(std::string_view text, std::string_view keyword, size_t width) {
  std::string lt = text::ToLowerKeep(text);
  std::string lk = text::ToLowerKeep(keyword);
  size_t at = lt.find(lk);
  // An empty keyword would be found at offset 0, so it is refused explicitly.
  if (at == std::string::npos || lk.empty()) return "";
  size_t a = at > width / 2 ? at - width / 2 : 0;
  // The raw cut is up to the width plus the keyword's length, and the final CutBytes brings it
  // back. With width 100 and a 10-byte keyword at 200, bytes 150 to 260 are taken and at most 100
  // kept, so the loss falls on the tail.
  size_t b = std::min(text.size(), at + lk.size() + width / 2);
  std::string s(text.substr(a, b - a));
  std::replace(s.begin(), s.end(), '\n', ' ');
  return std::string(text::CutBytes(text::TrimSpace(s), width));
}

namespace {

// The excerpts of extractAllContextsMultiLower for n keywords; key(i) gives the i-th keyword
// lower-cased (empty to skip it) and, when a scan has it, its occurrences.
template <class Key>
std::string contextsOf(std::string_view source, std::string_view lower, size_t n, size_t width, size_t maximum, Key key) {
  if (source.empty() || n == 0) return "";
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < n; ++i) {
    // The keyword view may point into a buffer that the next call of key overwrites, so it must
    // not be kept beyond this turn of the loop.
    auto [l, occ] = key(i);
    if (l.empty()) continue;
    // The first occurrence at or after `from`, from the scan when it has the keyword.
    auto next = [&](size_t from) -> size_t {
      if (!occ) return lower.find(l, from);
      // The binary search relies on the scan's occurrences being in ascending order.
      auto it = std::lower_bound(occ->begin(), occ->end(), from);
      return it == occ->end() ? std::string_view::npos : static_cast<size_t>(*it);
    };
    size_t from = 0;
    int count = 0;
    bool stop = false;
    while (count < 6) {
      size_t at = next(from);
      if (at == std::string_view::npos) break;
      size_t a = at > width / 2 ? at - width / 2 : 0;
      size_t b = std::min(source.size(), at + l.size() + width / 2);
      spans.emplace_back(a, b);
      ++count;
      // The search resumes after the window, so repetitions already shown do not use up the six.
      // With width 100 and an 8-byte keyword at 200, the span is 150 to 258 and the search resumes
      // at 258. Taking at least at + 1 guarantees progress.
      from = std::max(b, at + 1);
      // Bounds the work over all keywords. A keyword's sixth span does not trigger the stop, so
      // the next keyword may still add one: at most 65 spans are collected.
      if (count < 6 && spans.size() >= 64) {
        stop = true;
        break;
      }
    }
    if (stop) break;
  }
  // Spans were gathered keyword by keyword; merging compares each one only with the last merged
  // span and so needs them in text order.
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& s : spans) {
    // Touching spans are joined as well as overlapping ones: 150 to 258 and 250 to 358 become 150
    // to 358, so no text is printed twice.
    if (!merged.empty() && s.first <= merged.back().second) merged.back().second = std::max(merged.back().second, s.second);
    else merged.push_back(s);
  }
  std::vector<std::string> parts;
  size_t total = 0;
  for (const auto& [a, b] : merged) {
    std::string s(source.substr(a, std::min(b, source.size()) - a));
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::string t(text::TrimSpace(s));
    if (t.empty()) continue;
    // The 3 stands for the « | » separator. The sum only decides when to stop collecting; the cut
    // on the joined text enforces the limit.
    total += t.size() + 3;
    parts.push_back(std::move(t));
    if (total >= maximum) break;
  }
  return std::string(text::CutBytes(text::Join(parts, " | "), maximum));
}

}  // namespace

std::string extractAllContextsMultiLower(std::string_view source, std::string_view lower,
                                         const std::vector<std::string>& keywords, size_t width, size_t maximum) {
  // Declared outside the lambda because the view handed to contextsOf points into it and must
  // outlive the call that fills it.
  std::string l;
  return contextsOf(source, lower, keywords.size(), width, maximum, [&](size_t i) {
    l = text::ToLower(keywords[i]);
    return std::pair<std::string_view, std::optional<std::span<const uint32_t>>>(l, std::nullopt);
  });
}

std::string extractAllContextsMultiLower(std::string_view source, std::string_view lower,
                                         const std::vector<std::string>& keywords, size_t width, size_t maximum,
                                         const KeywordHits& hits, std::span<const uint32_t> lowerIds) {
  std::string l;
  return contextsOf(source, lower, keywords.size(), width, maximum, [&](size_t i) {
    using Key = std::pair<std::string_view, std::optional<std::span<const uint32_t>>>;
    // A list of ids shorter than the keywords is accepted: a keyword without an id is lower-cased
    // and searched directly, as in the other overload.
    if (i < lowerIds.size() && lowerIds[i] != UINT32_MAX) return Key(hits.Keyword(lowerIds[i]), hits.At(lowerIds[i]));
    l = text::ToLower(keywords[i]);
    return Key(l, std::nullopt);
  });
}

std::string truncateAtSentence(std::string_view s, size_t m) {
  if (text::RuneCount(s) <= m) return std::string(s);
  std::string_view prefix = text::CutRunes(s, m);
  // The limit m counts characters, but from here on positions are bytes, so «second half» means
  // half the bytes of the prefix.
  size_t L = prefix.size();
  size_t cut = prefix.find_last_of(".\n");
  // The stop is kept in the result. In a 100-byte prefix with its last stop at 40 and its last
  // blank at 96, the stop lies too early and the cut falls at the blank.
  if (cut != std::string_view::npos && cut > L / 2) return std::string(text::TrimSpace(prefix.substr(0, cut + 1)));
  size_t blank = prefix.rfind(' ');
  if (blank != std::string_view::npos && blank > L / 2) return std::string(text::TrimSpace(prefix.substr(0, blank)));
  return std::string(text::TrimSpace(prefix));
}

long indexWithWordBoundary(std::string_view s, std::string_view term) {
  if (term.empty()) return -1;
  // Advancing by one byte also tries overlapping occurrences. For «asa» in «rasa, asa», offset 1
  // is refused because of the «r» before it, and 6 is returned.
  for (size_t at = s.find(term); at != std::string_view::npos; at = s.find(term, at + 1)) {
    size_t end = at + term.size();
    if (at > 0 && text::IsWordAt(s, at - 1)) continue;
    if (text::IsWordAt(s, end)) continue;
    return static_cast<long>(at);
  }
  return -1;
}

std::string stripTrailingProperName(std::string_view phrase) {
  std::string p(text::TrimSpace(phrase));
  while (true) {
    auto words = text::Fields(p);
    // The last remaining word is never removed, so a phrase cannot be stripped down to nothing.
    if (words.size() < 2) break;
    std::string_view last = words.back();
    // Case tells a name from an ordinary word here, so the phrase must arrive in its original
    // case, not lower-cased.
    if (last.empty() || !(last[0] >= 'A' && last[0] <= 'Z')) break;
    std::string bare(last);
    bare.erase(std::remove_if(bare.begin(), bare.end(), [](char c) { return c == '.' || c == ',' || c == ';' || c == ':' || c == ')'; }),
               bare.end());
    if (!IsNomeItaliano(bare) && !IsCognomeItaliano(bare)) break;
    size_t at = p.rfind(last);
    if (at == 0 || at == std::string::npos) break;
    p = std::string(text::TrimSpace(std::string_view(p).substr(0, at)));
  }
  return p;
}

namespace {

// The words that name the organ of a site's tumour condition («neoplasia_mammella»): a phrase for
// that condition must name the organ, so that a lung cancer of the same letter never labels the
// breast cancer. Empty for a condition of no organ (active, metastatic, in remission).
std::vector<std::string_view> organWordsOf(std::string_view conditionName) {
  if (!conditionName.starts_with("neoplasia_")) return {};
  conditionName.remove_prefix(std::string_view("neoplasia_").size());
  for (const TumourOrgan& o : tumourOrgans())
    if (o.name == conditionName) return stemsOf(o, OrganReading::ConditionPhrase);
  // A condition whose organ is not in the table also gives an empty list, which
  // ExtractCancerPhrase reads as no organ requirement.
  return {};
}

}  // namespace

std::string ExtractCancerPhrase(std::string_view textIn, std::string_view conditionName) {
  const std::vector<std::string_view> organ = organWordsOf(conditionName);
  static const RE2 kPhrase(
      R"((?i)\b(adenocarcinoma|carcinoma|tumore maligno|neoplasia maligna|leucemia|linfoma|mieloma|sarcoma|melanoma|glioblastoma)\s+(?:maligno\s+)?(?:(?:del(?:la|lo|l['’]\s*)?|dello|di|al|a\s+(?:grandi|piccole)|non[ -]hodgkin)\s*[\w'àèéìòù]+(?:[\s-]+[\w'àèéìòù]+){0,3}|in\s+situ(?:\s+(?:del(?:la|lo|l['’]\s*)?|dello|di)\s*[\w'àèéìòù]+(?:[\s-]+[\w'àèéìòù]+){0,2})?|(?:prostatico|mammario|ovarico|polmonare|epatico|gastrico|pancreatico|renale|vescicale|tiroideo|cerebrale|cutaneo|rettale|uterino|testicolare|esofageo|laringeo|nasofaringeo|endometriale|cervicale|peritoneale|surrenalico|pleurico|duodenale|uroteliale)(?:\s+[\w'àèéìòù]+){0,2}))");
  // Needed because the phrase pattern takes up to three further words after the site: from
  // «carcinoma del colon da sottoporre a intervento» it captures «carcinoma del colon da
  // sottoporre a», and this leaves «carcinoma del colon».
  static const RE2 kPlan(
      R"((?i)\s+(?:(?:da|in attesa di|in corso di|candidato (?:a|al)|programmato (?:per|al))\s+(?:sottoporre|sottoporsi|operare|trattare|valutare|fare|eseguire|ricevere|iniziare|completare|effettuare|stadiare|biopsi[ae]re).*$|(?:in attesa di|candidato (?:a|al)|programmato (?:per|al)|in corso di|da)\s*$))");
  static const RE2 kConnective(R"((?i)\s+(?:con|ed?|d[ai]|in|per|all?[oa]?|all[ei]|agli|sull?[oa]?|sull[ei]|sui|fra|tra)\s*$)");
  // The label takes its words from the patient's own mention only: a relative's illness, a
  // denied or only suspected tumour in the same text lends neither its site nor its figures
  // («sorella deceduta per carcinoma ovarico a 48 anni» must not give «a 48»).
  const std::string lower = text::ToLowerKeep(textIn);
  // One scan serves all candidates. It is queried with offsets taken from the original text, which
  // is why the lowering must preserve byte positions.
  const AssertionScan scan(lower);
  re2::StringPiece m[2];
  re2::StringPiece input(textIn.data(), textIn.size());
  size_t from = 0;
  while (true) {
    if (!kPhrase.Match(input, from, input.size(), RE2::UNANCHORED, m, 2)) return "";
    const size_t start = static_cast<size_t>(m[0].data() - textIn.data());
    // The assertion is judged on the tumour word alone, group 1, not on the site words that follow
    // it.
    const size_t kwEnd = static_cast<size_t>(m[1].data() - textIn.data()) + m[1].size();
    const Asserzione stato = scan.At(start, kwEnd).stato;
    const std::string phrase = text::ToLower(std::string_view(m[0].data(), m[0].size()));
    const bool ofTheOrgan = organ.empty() || std::ranges::any_of(organ, [&](std::string_view w) { return text::Contains(phrase, w); });
    if ((stato == Asserzione::Presente || stato == Asserzione::Risolta) && ofTheOrgan) break;
    // A refused phrase is skipped whole, and the search goes on for a later one that meets both
    // tests.
    from = start + m[0].size();
  }
  std::string p(text::TrimSpace(std::string_view(m[0].data(), m[0].size())));
  // The staging clean-up is optional: without loaded filters, or without this one, the phrase goes
  // on unchanged.
  if (const auto* vf = verbatimFilters(); vf && vf->StagingOrphan) {
    RE2::GlobalReplace(&p, *vf->StagingOrphan, "");
    p = std::string(text::TrimSpace(p));
  }
  RE2::Replace(&p, kPlan, "");
  p = std::string(text::TrimSpace(p));
  // Each turn removes one trailing connective: «carcinoma della mammella e con» loses «con», then
  // «e». The loop ends early once nothing changes.
  for (int i = 0; i < 3; ++i) {
    std::string before = p;
    RE2::Replace(&p, kConnective, "");
    p = std::string(text::TrimSpace(p));
    if (p == before) break;
  }
  // Runs after the connectives are gone, since only the last word is examined, and before the
  // first letter is capitalised.
  p = stripTrailingProperName(p);
  if (!p.empty() && p[0] >= 'a' && p[0] <= 'z') p[0] = static_cast<char>(p[0] - 32);
  return p;
}

}  // namespace breluna::engine
