/*
 * Finds the ejection fractions quoted in cardiac reports, picks the one that stands for the
 * patient and carries it into the clinical profile. collect() scans the reports, drops
 * implausible, right-ventricular and reference-table values and dates the rest;
 * ComputeResolvedFE() settles on one value or calls them ambiguous. ResolveCardiacFE() drives both
 * and updates the condition stages, the LVEF score and the phenotype. Two process-wide objects
 * hold the expressions: initFERecencyResolver() must run before loadFERecency(), because it also
 * resets what the latter loads.
 */
#include "engine/refine/fe_recency_resolver.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <tuple>

#include "common/log.h"
#include "common/regex_scan.h"
#include "common/text.h"
#include "engine/knowledge/parser_vocabulary.h"
#include "engine/scores/cardiac_phenotype.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {
// Settings from fe_recency.json; the numbers here stand when the document gives no usable one.
// rvLookbehind and dateMaxDist are bytes of text, while gap and the plausible limits are
// percentage points.
struct Config {
  std::vector<std::unique_ptr<RE2>> valuePatterns, gradePatterns;
  std::vector<std::string> typeMarkers, contentMarkers, rvMarkers;
  int rvLookbehind = 28, dateMaxDist = 250, gap = 5, plausibleMin = 5, plausibleMax = 90;
};
Config& config() {
  static Config c;
  return c;
}

// The built-in expressions, null until initFERecencyResolver() has run. Their users test the
// pointer first, so an earlier call finds no date and rewrites no existing stage.
struct Fixed {
  std::unique_ptr<RE2> dates[6];
  std::unique_ptr<RE2> stadioFE, stadioPercentOnly;
};
Fixed& fixed() {
  static Fixed f;
  return f;
}

// The index is the form number that dateOf() switches on, so the order and the capture groups must
// stay in step with it. The month/year form does not accept a slash before the month, so «01/2022»
// inside «10/01/2022» is not read as a date of its own.
constexpr const char* kDatePatterns[6] = {
    R"((?:^|[\s(,;:|])(\d{1,2})/(\d{1,2})/(\d{4})\b)",
    R"((?:^|[\s(,;:|])(\d{1,2})-(\d{1,2})-(\d{4})(?:[\s),;:.|]|$))",
    R"((?:^|[\s(,;])(\d{1,2})\.(\d{1,2})\.(\d{2})(?:[\s),;:.]|$))",
    R"((?:^|[\s(,;])(\d{1,2})[/\-](\d{4})(?:[\s),;:.]|$))",
    R"((?i)(?:a\s+)?(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre|gen|feb|mar|apr|mag|giu|lug|ago|set|sett|ott|nov|dic)\s+(\d{4}))",
    R"((?:^|[\n|])\s*(\d{4})\s*[:\-–]\s)"};
constexpr const char* kStadioFE = R"((?i)\bfe\s*[:=]?\s*\d{1,3}\s*%)";
constexpr const char* kStadioPercentOnly = R"(^\s*\d{1,3}\s*%\s*$)";

// Text that does not parse gives -1, which falls outside the ranges accepted for a day, a month or
// a fraction.
int toInt(std::string_view s) { return static_cast<int>(text::ParseInt(s).value_or(-1)); }

// Midnight UTC of the day; a day past the month's end rolls into the next month.
Time utcDay(int y, int m, int d) {
  using namespace std::chrono;
  // For 31/02/2024 this is 1 February plus 30 days, which is 2 March 2024.
  return sys_days(year{y} / month{static_cast<unsigned>(m)} / 1) + days{d - 1};
}

// Turns the groups of one match into a date, or nothing when a part is out of range. The caller
// must pass the form whose pattern produced the match, since group 1 is a day, a month or a year
// depending on it.
std::optional<Time> dateOf(int form, std::span<const std::string_view> m) {
  auto yearOk = [](int y) { return y >= 1950 && y <= 2035; };
  switch (form) {
    case 0:
    case 1:
    case 2: {
      int d = toInt(m[1]), mo = toInt(m[2]), y = toInt(m[3]);
      // Two-digit years turn at 50: 22 becomes 2022 and 87 becomes 1987.
      if (form == 2) y += y < 50 ? 2000 : 1900;
      else if (!yearOk(y)) return std::nullopt;
      if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
      return utcDay(y, mo, d);
    }
    case 3: {
      int mo = toInt(m[1]), y = toInt(m[2]);
      if (!yearOk(y) || mo < 1 || mo > 12) return std::nullopt;
      // A date without a day counts as the first of its month, so «03/2022» is older than
      // 15/03/2022 when the latest measurement is sought.
      return utcDay(y, mo, 1);
    }
    case 4: {
      auto it = monthNamesItalian.find(std::string(m[1]));
      int y = toInt(m[2]);
      if (it == monthNamesItalian.end() || !yearOk(y)) return std::nullopt;
      return utcDay(y, it->second, 1);
    }
    default: {
      int y = toInt(m[1]);
      if (!yearOk(y)) return std::nullopt;
      // A bare year counts as 1 January, the oldest day it can mean.
      return utcDay(y, 1, 1);
    }
  }
}

bool isZero(Time t) { return t.time_since_epoch().count() == 0; }

// A value followed by a reference range («55% 60 ± 5») belongs to a table of normal values.
bool followedByRange(std::string_view text, size_t end) {
  // Ten bytes are enough for spaces, up to three digits and the sign. In «55% 60 ± 5» the scan
  // skips a space, takes 60, skips a space and meets «±», so the 55 is rejected.
  std::string_view after = text.substr(end, std::min<size_t>(10, text.size() - end));
  size_t i = 0;
  while (i < after.size() && after[i] == ' ') ++i;
  size_t d = i;
  while (i < after.size() && text::IsAsciiDigit(after[i]) && i - d < 3) ++i;
  if (i == d) return false;
  while (i < after.size() && after[i] == ' ') ++i;
  return after.substr(i).starts_with("±");
}

bool isQualifierAcuto(const std::string& q) { return q == "acuto" || q == "acuta"; }
}  // namespace

startup::LoadResult initFERecencyResolver() {
  config() = Config{};
  Fixed& f = fixed();
  for (int i = 0; i < 6; ++i) {
    f.dates[i] = std::make_unique<RE2>(kDatePatterns[i], RE2::Quiet);
    // These expressions are part of the program, so one that does not compile stops the start,
    // unlike the configured ones, which are skipped singly.
    if (!f.dates[i]->ok()) return startup::StopStart(Errorf("fe_recency_resolver: %s: %s", kDatePatterns[i], f.dates[i]->error()));
  }
  f.stadioFE = std::make_unique<RE2>(kStadioFE, RE2::Quiet);
  f.stadioPercentOnly = std::make_unique<RE2>(kStadioPercentOnly, RE2::Quiet);
  if (!f.stadioFE->ok() || !f.stadioPercentOnly->ok())
    return startup::StopStart(Errorf("fe_recency_resolver: stage expressions do not compile"));
  return startup::TableSizes{{"datePatterns", 6}};
}

startup::LoadResult loadFERecency(const jsondoc::Source& docs) {
  // Reset before reading: if the document fails, no value pattern or marker remains, no report
  // counts as cardiac and no fraction is collected.
  config() = Config{};
  auto doc = jsondoc::LoadObject(docs, "fe_recency.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Config c;
  auto strings = [&](const char* key, std::vector<std::string>& out) {
    auto it = doc->find(key);
    // A missing key or one that is not a list leaves the output empty without an error; entries
    // that are not strings are passed over.
    if (it == doc->end() || !it->is_array()) return;
    for (const auto& s : *it)
      if (s.is_string()) out.push_back(s.get<std::string>());
  };
  auto compile = [&](const char* key, std::vector<std::unique_ptr<RE2>>& out) {
    std::vector<std::string> patterns;
    strings(key, patterns);
    for (const auto& p : patterns) {
      auto re = std::make_unique<RE2>(p, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("[fe_recency] regex error %q: %v", p, re->error());
        // One bad expression is logged and left out, and the others of its list still work.
        continue;
      }
      out.push_back(std::move(re));
    }
  };
  compile("fe_value_patterns", c.valuePatterns);
  compile("systolic_grade_patterns", c.gradePatterns);
  strings("fe_doc_type_markers", c.typeMarkers);
  strings("fe_doc_content_markers", c.contentMarkers);
  strings("rv_context_markers", c.rvMarkers);
  auto number = [&](const char* key) {
    auto it = doc->find(key);
    // 0 means missing or not an integer, and the checks below then keep the default. A written 0
    // has the same effect, so a gap of 0 leaves it at 5.
    return it != doc->end() && it->is_number_integer() ? it->get<int>() : 0;
  };
  if (int v = number("rv_context_lookbehind"); v > 0) c.rvLookbehind = v;
  if (int v = number("closest_left_date_max_dist"); v > 0) c.dateMaxDist = v;
  if (int v = number("ambiguity_gap_points"); v > 0) c.gap = v;
  if (int v = number("fe_plausible_min"); v > 0) c.plausibleMin = v;
  if (int v = number("fe_plausible_max"); v >= 1 && v <= 100) c.plausibleMax = v;
  config() = std::move(c);
  return startup::TableSizes{{"fePatterns", config().valuePatterns.size()},
                             {"gradePatterns", config().gradePatterns.size()},
                             {"docTypeMarkers", config().typeMarkers.size()},
                             {"docContentMarkers", config().contentMarkers.size()},
                             {"rvContextMarkers", config().rvMarkers.size()}};
}

bool isCardiacReport(const RefertoAnnotato& r, std::string_view lowerText) {
  auto hasMarker = [](std::string_view s, const std::vector<std::string>& markers) {
    for (const auto& m : markers)
      if (!m.empty() && text::Contains(s, m)) return true;
    return false;
  };
  // The report type is lower-cased here, while the text is searched as the caller passes it.
  // Either match is enough, and empty marker lists match nothing.
  if (hasMarker(text::ToLower(r.TipoReferto), config().typeMarkers)) return true;
  return !config().contentMarkers.empty() && hasMarker(lowerText, config().contentMarkers);
}

bool precededByRVContext(std::string_view text, int pos) {
  size_t end = std::min(text.size(), static_cast<size_t>(std::max(pos, 0)));
  // Only the bytes just before the value are searched: with the default of 28, a value at offset
  // 100 is checked against offsets 72 to 99.
  size_t start = end > static_cast<size_t>(config().rvLookbehind) ? end - config().rvLookbehind : 0;
  std::string_view window = text.substr(start, end - start);
  for (const auto& m : config().rvMarkers)
    if (!m.empty() && text::Contains(window, m)) return true;
  return false;
}

std::string feVerbatim(std::string_view text, int start, int end) {
  if (end < start) return "";
  // Both cuts, 140 bytes to each side, are moved back to the start of a character so that the
  // quote never splits a multi-byte letter.
  size_t from = text::RuneStartAtOrBefore(text, static_cast<size_t>(std::max(0, start - 140)));
  size_t to = std::min(text.size(), static_cast<size_t>(end) + 140);
  if (to < text.size()) to = text::RuneStartAtOrBefore(text, to);
  return text::Join([&] {
    std::vector<std::string> parts;
    // Splitting into fields and joining them with one space folds line breaks and runs of blanks,
    // so the quote is a single line.
    for (auto f : text::Fields(text.substr(from, to - from))) parts.emplace_back(f);
    return parts;
  }(), " ");
}

std::pair<Time, bool> closestLeftDate(std::string_view text, int pos, int maxDist) {
  size_t end = std::min(text.size(), static_cast<size_t>(std::max(pos, 0)));
  // The window ends where the fraction starts, so a date after it is not considered here;
  // dateRightInClause() looks on that side.
  size_t start = end > static_cast<size_t>(std::max(maxDist, 0)) ? end - maxDist : 0;
  std::string_view window = text.substr(start, end - start);
  if (window.empty()) return {Time{}, false};
  std::optional<Time> best;
  size_t bestEnd = 0;
  for (int form = 0; form < 6; ++form) {
    if (!fixed().dates[form]) continue;
    regex::ForEachMatch(*fixed().dates[form], window, [&](std::span<const std::string_view> m) {
      auto d = dateOf(form, m);
      if (!d) return;
      // A birth date or a print date beside the fraction dates no echocardiogram: the header's
      // «nato il 02/02/1949» would make today's report the oldest.
      const size_t at = static_cast<size_t>(m[0].data() - window.data());
      // The lead is the 25 bytes before the match, and the expression is anchored at its end:
      // «nato il» must stand directly before the date to exclude it.
      const size_t leadFrom = at > 25 ? at - 25 : 0;
      const std::string_view lead = window.substr(leadFrom, at - leadFrom);
      static const RE2 notTheExam(R"((?:\bnat[oa]|nascita|stampa|stampat[oa])(?:\s+(?:il|del|in\s+data))?\s*[:=]?\s*$)");
      if (RE2::PartialMatch(re2::StringPiece(lead.data(), lead.size()), notTheExam)) return;
      size_t mEnd = at + m[0].size();
      // The match ending furthest right is the closest to the fraction. On an equal end the
      // earlier form stays, because the comparison is strict.
      if (!best || mEnd > bestEnd) best = d, bestEnd = mEnd;
    });
  }
  return best ? std::pair{*best, true} : std::pair{Time{}, false};
}

// Returns lieve, moderato or severo when the fraction's own sentence states one grade, and an
// empty string when it states none or the patterns disagree.
std::string writtenSystolicGrade(std::string_view text, size_t start, size_t end) {
  // The sentence of the fraction: a grade in the next sentence may be another finding's.
  auto stopAt = [&](size_t i) {
    const char c = text[i];
    if (c == ';' || c == '\n') return true;
    // A full stop ends the sentence only before a blank, a line break or the end of the text, so
    // the point in «33.5» does not cut it.
    return c == '.' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\r');
  };
  size_t from = start;
  while (from > 0 && !stopAt(from - 1)) --from;
  size_t to = end;
  while (to < text.size() && !stopAt(to)) ++to;
  const std::string_view sentence = text.substr(from, to - from);
  std::string found;
  for (const auto& re : config().gradePatterns) {
    std::string word;
    // The pattern must have a capture group for the grade word: RE2 reports no match when asked
    // for more groups than the pattern has.
    if (!RE2::PartialMatch(sentence, *re, &word)) continue;
    const std::string grade = word.starts_with("liev")    ? "lieve"
                              : word.starts_with("moder") ? "moderato"
                              : word.starts_with("sever") || word.starts_with("grav") ? "severo"
                                                                                       : "";
    // Two different grades in one sentence are not told apart: none is kept.
    if (grade.empty() || (!found.empty() && found != grade)) return "";
    found = grade;
  }
  return found;
}

namespace {
// The first date written between the fraction's end and the end of its clause (a comma, a
// semicolon, a colon or the sentence's end), at most kRightClause bytes on.
constexpr size_t kRightClause = 60;
std::pair<Time, bool> dateRightInClause(std::string_view text, size_t from, size_t sentenceEnd) {
  size_t to = std::min({text.size(), sentenceEnd, from + kRightClause});
  // Moving the end to the first separator also ends the loop. In «FE 33%, controllo 10/01/2022»
  // the comma closes the clause, so the date is not taken from the right.
  for (size_t i = from; i < to; ++i)
    if (text[i] == ',' || text[i] == ';' || text[i] == ':') to = i;
  if (from >= to) return {Time{}, false};
  const std::string_view window = text.substr(from, to - from);
  std::optional<Time> best;
  size_t bestAt = window.size();
  for (int form = 0; form < 6; ++form) {
    if (!fixed().dates[form]) continue;
    regex::ForEachMatch(*fixed().dates[form], window, [&](std::span<const std::string_view> m) {
      const size_t at = static_cast<size_t>(m[0].data() - window.data());
      // Among valid dates the leftmost wins, and at the same position the earlier form.
      if (at >= bestAt) return;
      if (auto d = dateOf(form, m)) best = d, bestAt = at;
    });
  }
  return best ? std::pair{*best, true} : std::pair{Time{}, false};
}

// A fraction as collected, with whether the report quotes it as a past measurement: such a one
// stands for the current fraction only when nothing else is written.
struct Collected {
  FEPair pair;
  bool past = false;
};

// Gathers the usable fractions of the cardiac reports, in report order. Each report is scanned
// first and its values are then judged in one call to MenzioniAlle(), so the quoted values and
// their spans must keep the same order.
std::vector<Collected> collect(const ClinicalProfile& profile) {
  std::vector<Collected> pairs;
  const Config& cfg = config();
  for (const auto& r : profile.Referti) {
    // The report's lines as the record keeps them: the offsets are its mentions'.
    const std::string lines = RigheDelReferto(r);
    if (lines.empty() || !isCardiacReport(r, lines)) continue;
    std::string_view text = lines;
    struct Quoted {
      int value;
      size_t start, end;
    };
    std::vector<Quoted> quoted;
    std::set<size_t> taken;
    for (const auto& re : cfg.valuePatterns) {
      regex::ForEachMatch(*re, text, [&](std::span<const std::string_view> m) {
        // Group 1 of a configured pattern must hold the number; a pattern without it, or a match
        // where it took no part, yields nothing.
        if (m.size() < 2 || m[1].data() == nullptr) return;
        size_t groupAt = static_cast<size_t>(m[1].data() - text.data());
        size_t start = static_cast<size_t>(m[0].data() - text.data());
        size_t end = start + m[0].size();
        int n = toInt(m[1]);
        // The offset of the number identifies a fraction, so two patterns that hit the same digits
        // count it once, and the pattern listed first sets the span. Only accepted values enter
        // the set, so a value refused for one pattern may still be taken by a later one.
        if (taken.contains(groupAt) || n < cfg.plausibleMin || n > cfg.plausibleMax) return;
        if (precededByRVContext(text, static_cast<int>(start)) || followedByRange(text, end)) return;
        taken.insert(groupAt);
        quoted.push_back({n, start, end});
      });
    }
    if (quoted.empty()) continue;
    std::vector<std::pair<size_t, size_t>> spans;
    for (const auto& q : quoted) spans.emplace_back(q.start, q.end);
    const std::vector<Menzione> said = MenzioniAlle(r, spans, "lab");
    // Entry i of said is read as the judgement on entry i of quoted; the double bound keeps the
    // index inside both lists.
    for (size_t i = 0; i < quoted.size() && i < said.size(); ++i) {
      const Quoted& q = quoted[i];
      const Menzione& m = said[i];
      // A fraction the report denies, gives to a relative or only plans is none of the patient's.
      if (!DelPaziente(m)) continue;
      FEPair p;
      p.Value = q.value;
      // A date written right after the fraction in its clause («FE 33% (ecocardiogramma del
      // 10/01/2022)»: an older echocardiogram quoted in a newer letter) dates it; else the closest
      // date on its left, else the report's. A date past the report's is a plan, no measurement's.
      const size_t sentenceEnd = std::min(text.size(), m.FraseInizio + m.Frase.size());
      auto [date, inline_] = dateRightInClause(text, q.end, sentenceEnd);
      if (inline_ && !isZero(r.Data) && date > r.Data) inline_ = false;
      if (!inline_) std::tie(date, inline_) = closestLeftDate(text, static_cast<int>(q.start), cfg.dateMaxDist);
      // If the report has no date either, the zero time stays and ComputeResolvedFE() treats the
      // fraction as undated.
      p.Data = inline_ ? date : r.Data;
      p.DateInline = inline_;
      p.SourceFile = r.NomeFile;
      p.Verbatim = feVerbatim(text, static_cast<int>(q.start), static_cast<int>(q.end));
      p.Grado = writtenSystolicGrade(text, q.start, q.end);
      pairs.push_back({std::move(p), m.Stato == Asserzione::Risolta});
    }
  }
  return pairs;
}
}  // namespace

// Drops the past flag, so callers see quoted past measurements among the others;
// ComputeResolvedFE() works on collect() itself to keep them apart.
std::vector<FEPair> CollectFEPairs(const ClinicalProfile& profile) {
  std::vector<FEPair> pairs;
  for (auto& c : collect(profile)) pairs.push_back(std::move(c.pair));
  return pairs;
}

std::optional<ResolvedFE> ComputeResolvedFE(const ClinicalProfile& profile) {
  const std::vector<Collected> collected = collect(profile);
  if (collected.empty()) return std::nullopt;
  std::vector<FEPair> all, pairs;
  for (const auto& c : collected) {
    // The full list keeps the past measurements too, because it becomes AllPairs, where
    // removeAcutoIfStaleFE() looks for older wording.
    all.push_back(c.pair);
    if (!c.past) pairs.push_back(c.pair);
  }
  // A measurement the report quotes as past stands for the current one only when no other does.
  if (pairs.empty()) pairs = all;
  auto resolvedFrom = [&](const FEPair& p) {
    return ResolvedFE{p.Value, p.Data, "alta", p.SourceFile, p.Verbatim, all, p.Grado};
  };
  bool allSame = std::all_of(pairs.begin(), pairs.end(), [&](const FEPair& p) { return p.Value == pairs[0].Value; });
  // With one value throughout there is nothing to weigh, so it is certain even without a date; the
  // loop merely finds its most recent source.
  if (allSame) {
    const FEPair* best = &pairs[0];
    for (const auto& p : pairs)
      if (!isZero(p.Data) && (isZero(best->Data) || p.Data > best->Data)) best = &p;
    return resolvedFrom(*best);
  }
  ResolvedFE ambiguous{0, Time{}, "ambigua", "", "", all};
  const int gap = config().gap;
  auto spreadAtLeastGap = [&](const std::vector<const FEPair*>& group) {
    if (group.size() < 2) return false;
    auto [lo, hi] = std::minmax_element(group.begin(), group.end(),
                                        [](const FEPair* a, const FEPair* b) { return a->Value < b->Value; });
    // With the default gap of 5, fractions of 50 and 55 conflict, while 50 and 54 do not.
    return (*hi)->Value - (*lo)->Value >= gap;
  };
  // These hold pointers into pairs, which must not change from here on.
  std::vector<const FEPair*> dated, undated;
  for (const auto& p : pairs) (isZero(p.Data) ? undated : dated).push_back(&p);
  // Undated values of 35 and 55 could each be the current one, so even a dated fraction beside
  // them does not settle the matter. With differing values and no date at all, the result is
  // ambiguous whatever the gap.
  if (spreadAtLeastGap(undated) || dated.empty()) return ambiguous;
  Time latest = (*std::max_element(dated.begin(), dated.end(),
                                   [](const FEPair* a, const FEPair* b) { return a->Data < b->Data; }))->Data;
  std::vector<const FEPair*> last;
  for (const auto* p : dated)
    if (p->Data == latest) last.push_back(p);
  if (spreadAtLeastGap(last)) return ambiguous;
  // Values of the latest day closer than the gap count as one finding and the lowest is kept: 33
  // and 36 on the same day give 33.
  const FEPair* lowest = last[0];
  for (const auto* p : last)
    if (p->Value < lowest->Value) lowest = p;
  return resolvedFrom(*lowest);
}

std::string replaceFEInStadio(std::string_view stadio, int value) {
  std::string repl = Sprintf("FE %d%%", value);
  if (stadio.empty()) return repl;
  // With a value of 33, «NYHA II, FE: 45%» becomes «NYHA II, FE 33%», and each fraction written
  // this way is replaced. A stage that is just «45%» becomes «FE 33%», and other text such as
  // «NYHA II» comes back as it was.
  if (fixed().stadioFE && RE2::PartialMatch(stadio, *fixed().stadioFE)) {
    std::string s(stadio);
    std::string rewrite = repl;  // no backslashes in "FE n%"
    RE2::GlobalReplace(&s, *fixed().stadioFE, rewrite);
    return std::string(text::TrimSpace(s));
  }
  if (fixed().stadioPercentOnly && RE2::PartialMatch(stadio, *fixed().stadioPercentOnly)) return repl;
  return std::string(stadio);
}

void removeAcutoIfStaleFE(ProfiloCondizione& c, const ResolvedFE& resolved) {
  if (resolved.Confidence != "alta") return;
  auto& qs = c.Modifiers.Qualificatori;
  if (std::none_of(qs.begin(), qs.end(), isQualifierAcuto)) return;
  for (const auto& p : resolved.AllPairs) {
    // The resolved measurement itself is skipped, whichever report quotes it, so «acut» in its own
    // quote does not remove the qualifier. The same wording around another measurement does.
    if (p.Value == resolved.Value && p.Data == resolved.Date) continue;
    if (text::Contains(text::ToLower(p.Verbatim), "acut")) {
      std::erase_if(qs, isQualifierAcuto);
      return;
    }
  }
}

void RecalcLVEFScoreFromResolved(ClinicalProfile& profile, const ResolvedFE& resolved) {
  if (resolved.Confidence != "alta" || resolved.Value <= 0) return;
  bool hasHF = std::any_of(profile.Condizioni.begin(), profile.Condizioni.end(),
                           [](const ProfiloCondizione& c) { return c.Nome == "scompenso_cardiaco"; });
  // A score is written only where it has a place: the profile lists scompenso_cardiaco or already
  // carries an LVEF score, which is then replaced as a whole.
  if (!hasHF && !profile.ScoreClinici.contains("LVEF")) return;
  const int v = resolved.Value;
  const LvefStage stage = LvefStageOf(v, resolved.Grado);
  ScoreClinico s;
  s.Nome = "LVEF";
  s.Valore = v;
  s.Origine = "misurato";
  s.Fattori = {Sprintf("Frazione di eiezione %d%% (referto piu' recente)", v)};
  s.Stadio = stage.Stadio;
  s.Descrizione = Sprintf("LVEF %d%% (%s): %s", v, stage.Stadio, stage.Testo);
  profile.ScoreClinici["LVEF"] = std::move(s);
}

void ResolveCardiacFE(ClinicalProfile* profile) {
  if (!profile) return;
  auto resolved = ComputeResolvedFE(*profile);
  // Stored before the early returns, so the profile also records an ambiguous result, and a run
  // that finds no fraction clears an earlier one.
  profile->ResolvedFE = resolved;
  if (!resolved) return;
  if (resolved->Confidence == "ambigua") {
    // Without a fraction to pass, only a phenotype that involves the right ventricle is kept;
    // otherwise the profile says that the phenotype cannot be determined.
    auto ph = DeriveCardiacPhenotypeWithResolvedFE(nullptr, *profile);
    if (ph && (ph->Type == "RV_dysfunction" || ph->Type == "biventricular")) {
      profile->CardiacPhenotype = ph;
    } else {
      profile->CardiacPhenotype = CardiacPhenotype{
          "ambiguous", "Fenotipo cardiaco non determinabile (frazione di eiezione discordante)",
          "misure FE multiple non databili nei referti",
          "Documentate piu' misure di frazione di eiezione clinicamente discordanti senza data certa; il fenotipo "
          "(HFrEF/HFmrEF/HFpEF) va stabilito dal medico sul referto piu' recente."};
    }
    // An ambiguous result carries the value 0, so stages and score must not be touched with it.
    return;
  }
  for (auto& c : profile->Condizioni) {
    if (!text::ContainsAny(text::ToLower(c.Nome), {"scompenso", "cardiopatia"})) continue;
    c.Modifiers.Stadio = replaceFEInStadio(c.Modifiers.Stadio, resolved->Value);
    removeAcutoIfStaleFE(c, *resolved);
  }
  RecalcLVEFScoreFromResolved(*profile, *resolved);
  // Derived last, so it reads a profile whose stages, qualifiers and score already agree with the
  // resolved fraction.
  profile->CardiacPhenotype = DeriveCardiacPhenotypeWithResolvedFE(&*resolved, *profile);
}

}  // namespace breluna::engine
