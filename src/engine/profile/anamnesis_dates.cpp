#include "engine/profile/anamnesis_dates.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <set>
#include <tuple>
#include <unordered_set>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/data_prima_diagnosi.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/tagging/attachable.h"
#include "engine/profile/causal_chains.h"
#include "engine/profile/relabel_rules.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/knowledge/fiscal_code.h"
#include "engine/tagging/evidence_excerpt.h"
#include "engine/tagging/record.h"

namespace breluna::engine {

namespace {


const RE2& yearInText() {
  static const RE2 re(R"(\b((?:19|20)\d{2})\b)", RE2::Quiet);
  return re;
}

// The most counted code (ties: byte order) and its count.
std::pair<std::string, int> mostCounted(const std::map<std::string, int>& counts) {
  std::pair<std::string, int> best{"", 0};
  for (const auto& [code, n] : counts)
    if (n > best.second) best = {code, n};
  return best;
}

}  // namespace

namespace {

// Keywords are looked up by view, so a keyword already indexed costs no allocation.
struct viewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The keyword trimmed and lower-cased. Catalogue keywords are already lower-case, and a profile
// indexes tens of thousands of them: those with no upper-case ASCII letter and no multi-byte
// character are only trimmed.
std::string_view lowerTrimmed(std::string_view k, std::string& buf) {
  std::string_view t = text::TrimSpace(k);
  bool plain = std::none_of(t.begin(), t.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= 'A' && b <= 'Z');
  });
  if (plain) return t;
  buf = text::ToLower(t);
  return buf;
}

// The offset of the first white-space character, or npos.
size_t firstBlank(std::string_view s) {
  bool ascii = std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (ascii) return s.find_first_of(" \t\n\v\f\r");
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    if (text::IsUnicodeSpace(text::DecodeRune(s, i, &len))) return i;
    i += static_cast<size_t>(len);
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<kwOwner> buildKeywordIndex(const std::vector<ProfiloCondizione>& conds) {
  std::vector<kwOwner> index;
  std::unordered_set<std::string, viewHash, std::equal_to<>> seen;
  auto add = [&](std::string_view kw, int idx) {
    if (kw.size() < 2 || seen.find(kw) != seen.end()) return;
    seen.emplace(kw);
    index.push_back({std::string(kw), idx});
  };
  std::map<std::string_view, int> position;
  for (size_t i = 0; i < conds.size(); ++i) position[conds[i].Nome] = static_cast<int>(i);
  std::string buf;
  // A keyword a condition was read from that is another present condition's own and not its
  // rule's («pregresso infarto miocardico» in a heart failure that took over the ischaemic heart
  // disease's mentions, beside the infarction itself) belongs to that other condition: a year
  // written beside it dates the infarction, not the condition that merged its mentions.
  std::unordered_map<std::string, std::vector<int>> ruleHolders;  // derivation keyword -> positions whose rule holds it
  for (const auto& c : conds)
    for (const auto& d : c.Derivazioni) ruleHolders.try_emplace(std::string(lowerTrimmed(d.Keyword, buf)));
  std::set<std::string_view> withRule;  // the present names the catalogue has a rule for
  for (const auto& rule : conditionRules) {
    auto it = position.find(rule.Nome);
    if (it == position.end()) continue;
    withRule.insert(it->first);
    for (const auto& k : rule.Keywords)
      if (auto h = ruleHolders.find(std::string(lowerTrimmed(k, buf))); h != ruleHolders.end())
        if (std::ranges::find(h->second, it->second) == h->second.end()) h->second.push_back(it->second);
  }
  for (size_t i = 0; i < conds.size(); ++i)
    for (const auto& d : conds[i].Derivazioni) {
      std::string kw(lowerTrimmed(d.Keyword, buf));
      int owner = static_cast<int>(i);
      // A condition the catalogue has no rule for keeps what it was read from.
      if (auto h = ruleHolders.find(kw); withRule.contains(conds[i].Nome) && h != ruleHolders.end() && !h->second.empty()) {
        // Its own rule first; a condition of the same name at another position counts as its own.
        bool own = std::ranges::any_of(h->second, [&](int p) { return conds[static_cast<size_t>(p)].Nome == conds[i].Nome; });
        if (!own) owner = h->second.front();
      }
      add(kw, owner);
    }
  for (const auto& rule : conditionRules) {
    auto it = position.find(rule.Nome);
    if (it == position.end()) continue;
    for (const auto& k : rule.Keywords) add(lowerTrimmed(k, buf), it->second);
  }
  // The first word of a keyword of two or more words (the trimmed text has a blank inside), once
  // every whole keyword is indexed: «adenocarcinoma» of «adenocarcinoma metastatico» never takes
  // the word from the tumour whose own keyword it is, nor the year written beside it.
  // A first word that is a side or a grade («sinistro» of «sinistro stradale») is no keyword of
  // its own: indexed, it would take the side of «femore sinistro» from the fracture it follows.
  static constexpr std::array<std::string_view, 6> kModifierStems = {"sinistr", "destr",   "bilateral",
                                                                     "sever",   "moderat", "lieve"};
  for (const auto& rule : conditionRules) {
    auto it = position.find(rule.Nome);
    if (it == position.end()) continue;
    for (const auto& k : rule.Keywords) {
      std::string_view kw = lowerTrimmed(k, buf);
      size_t blank = firstBlank(kw);
      if (blank == std::string_view::npos || blank < 6) continue;
      std::string_view first = kw.substr(0, blank);
      if (std::ranges::any_of(kModifierStems, [&](std::string_view m) { return first.starts_with(m); })) continue;
      add(first, it->second);
    }
  }
  return index;
}

bool crossesClauseBoundary(std::string_view gap) {
  for (size_t i = 0; i < gap.size(); ++i) {
    char c = gap[i];
    if (c == ';' || c == '\n' || c == '\r') return true;
    // A dash between blanks separates the items of a list.
    if (i > 0 && gap[i - 1] == ' ' &&
        ((c == '-' && i + 1 < gap.size() && gap[i + 1] == ' ') ||
         ((gap.substr(i).starts_with("\u2013") || gap.substr(i).starts_with("\u2014")) && i + 3 < gap.size() && gap[i + 3] == ' ')))
      return true;
    if (c == '.' && i + 1 < gap.size() && (gap[i + 1] == ' ' || gap[i + 1] == '\t')) return true;
  }
  return false;
}

int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const std::vector<kwOwner>& index, size_t w, int b) {
  return closestKwOwnerWith(text, s, e, index, w, b, crossesClauseBoundary);
}

int closestKwOwnerAt(std::string_view text, size_t s, size_t e, const kwOwnerLookup& index, size_t w, int b) {
  return closestKwOwnerWith(text, s, e, index, w, b, crossesClauseBoundary);
}

startup::LoadResult initAnamnesisDates() {
  if (!yearInText().ok()) return startup::StopStart(Errorf("anamnesis_dates: %s: %s", yearInText().pattern(), yearInText().error()));
  if (auto ok = checkRecordExpressions(); !ok) return startup::StopStart(ok.error());
  // The history's texts are the excerpts of the reports: their expressions are checked here.
  if (auto ok = initEvidenceExcerpt(); !ok) return ok;
  return startup::TableSizes{{"nonClinicalReportTypes", nonClinicalReportTypes.size()}};
}

std::string detectPatientCF(const std::vector<RefertoAnnotato>& referti) {
  if (referti.empty()) return "";
  std::map<std::string, int> byName;
  int named = 0;
  for (const auto& r : referti) {
    std::string cf = extractCFFromName(r.NomeFile);
    if (cf.empty() || !isValidCFCheckDigit(cf)) continue;
    ++byName[cf];
    ++named;
  }
  if (named > 0) {
    auto [cf, n] = mostCounted(byName);
    if (byName.size() == 1 || n >= 2 || 2 * n > named) return cf;
  }
  std::map<std::string, int> byText;
  for (const auto& r : referti)
    for (const auto& cf : r.CodiciFiscali) ++byText[cf];
  auto [cf, n] = mostCounted(byText);
  return n >= 2 ? cf : "";
}

int bornYearFromCF(std::string_view cfIn, Time now) {
  std::string cf = text::ToUpper(text::TrimSpace(cfIn));
  if (cf.size() <= 7 || !text::IsAsciiDigit(cf[6]) || !text::IsAsciiDigit(cf[7])) return 0;
  int year = cfBirthYear((cf[6] - '0') * 10 + (cf[7] - '0'), now);
  return year >= 1900 && year <= ToLocal(now).year ? year : 0;
}

namespace {

// The year of the first written birth date of the reports, 0 when none.
int writtenBirthYear(const std::vector<RefertoAnnotato>& referti) {
  for (const auto& r : referti)
    if (r.AnnoNascitaScritto > 0) return r.AnnoNascitaScritto;
  return 0;
}

// The code's two year digits leave the century open (25 may be 1925 or 2025): a written birth
// date of the same two digits settles it, since a wrong century would drop the patient's real
// dates as if they preceded the birth.
int settleCentury(int fromCode, int written) {
  return written > 0 && written % 100 == fromCode % 100 ? written : fromCode;
}

}  // namespace

int detectBirthYear(const std::vector<RefertoAnnotato>& referti, Time now) {
  int written = writtenBirthYear(referti);
  if (std::string cf = detectPatientCF(referti); !cf.empty())
    if (int y = bornYearFromCF(cf, now); y > 0) return settleCentury(y, written);
  return written;
}

namespace {

constexpr size_t kAttributionWindow = 80;
constexpr int kRightBias = 10;
constexpr size_t kSnippetBefore = 80, kSnippetAfter = 30, kSnippetMax = 120;
constexpr size_t kCitationLookBack = 48;
constexpr size_t kLabLookAhead = 30;
constexpr size_t kSectionRadius = 250;
constexpr size_t kSectionWithoutEnd = 2000;

// Texts become JSON labels: a cut inside a multi-byte character would make them invalid UTF-8.
size_t charStartAtOrBefore(std::string_view s, size_t i) {
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

int yearOf(Time t) { return ToLocal(t).year; }

Time firstOfJanuary(int year) { return MakeUTC(year, 1, 1, 0, 0, 0).value_or(Time{}); }

// The 32 laboratory names that, right after a year, make it the date of a series of values.
constexpr std::string_view kLabPrefixes[] = {
    "scr ",  "scr:",  "cr ",     "cr:",     "crea ",  "creatinin", "hb ",     "hb:",
    "emoglobin", "gfr ", "egfr ", "egfr:",  "gfr:",   "inr ",      "inr:",    "hba1c",
    "glicat", "glicemi", "glucos", "trop ",  "tropon", "bnp ",      "bnp:",    "nt-probnp",
    "k ",    "k:",    "potassi", "sodi",    "piastr", "leuco",     "globuli", "linfocit"};

struct docInfo {
  std::string anamLow;
  Time data{};
};

// The patient's birth year for the history: from the documents, else from the age.
int birthYearOf(const ClinicalProfile& p, Time now) {
  int born = p.Referti.empty() ? 0 : detectBirthYear(p.Referti, now);
  if (born == 0 && p.Eta > 0) born = ToLocal(now).year - p.Eta;
  return born;
}

}  // namespace

bool isCitationYear(std::string_view text, size_t s) {
  const auto& markers = negationPatterns().citationYearMarkers;
  if (markers.empty() || s == 0) return false;
  s = std::min(s, text.size());
  std::string_view before = text.substr(s > kCitationLookBack ? s - kCitationLookBack : 0, std::min(s, kCitationLookBack));
  return std::any_of(markers.begin(), markers.end(),
                     [&](const std::string& m) { return !m.empty() && before.find(m) != std::string_view::npos; });
}

bool isLabSeriesYear(std::string_view text, size_t e) {
  if (e >= text.size()) return false;
  size_t p = e;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p >= text.size()) return false;
  std::string_view ahead = text.substr(p, kLabLookAhead);
  return std::any_of(std::begin(kLabPrefixes), std::end(kLabPrefixes),
                     [&](std::string_view pre) { return ahead.starts_with(pre); });
}

namespace {

// Whether the «year» [s, e) is a figure of a table row: the bare number next to it on its line is a
// figure no year could be («Frequenze 500 1000 2000 4000 Hz», a scanned row «OD 4055 2015 6070»).
// A row of measures dates nothing; a list of years («2010 2015 2018») still does.
bool isTableRowFigure(std::string_view text, size_t s, size_t e) {
  auto bareFigure = [](std::string_view tok) {
    if (tok.size() < 3 || !std::all_of(tok.begin(), tok.end(), [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); }))
      return false;
    int v = static_cast<int>(text::ParseInt(tok).value_or(0));
    return v < 1900 || v > 2100;
  };
  size_t b = s;
  while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  size_t pb = b;
  while (pb > 0 && text[pb - 1] != ' ' && text[pb - 1] != '\t' && text[pb - 1] != '\n') --pb;
  if (b < s && bareFigure(text.substr(pb, b - pb))) return true;
  size_t a = e;
  while (a < text.size() && (text[a] == ' ' || text[a] == '\t')) ++a;
  size_t na = a;
  while (na < text.size() && text[na] != ' ' && text[na] != '\t' && text[na] != '\n') ++na;
  return a > e && bareFigure(text.substr(a, na - a));
}

// Whether the year [s, e) closes a month («10/2024») that opens a row of counts: two bare small
// numbers follow it («10/2024 4 1 11/2024 3 0», a seizure or headache diary copied as text). The
// month is when the counts were made, no condition's onset. A month followed by words («dal
// 03/2019 2 crisi al mese») is not such a row.
bool isCountRowMonth(std::string_view text, size_t s, size_t e) {
  if (s < 2 || text[s - 1] != '/' || !text::IsAsciiDigit(static_cast<unsigned char>(text[s - 2]))) return false;
  size_t at = e;
  for (int counts = 0; counts < 2; ++counts) {
    size_t a = at;
    while (a < text.size() && (text[a] == ' ' || text[a] == '\t')) ++a;
    size_t na = a;
    while (na < text.size() && text::IsAsciiDigit(static_cast<unsigned char>(text[na]))) ++na;
    const bool endsToken = na == text.size() || text[na] == ' ' || text[na] == '\t' || text[na] == '\n';
    if (a == at || na == a || na - a > 3 || !endsToken) return false;
    at = na;
  }
  return true;
}

}  // namespace

void attributeYearsByClosestLeftKw(std::string_view text, const std::vector<kwOwner>& index, int j,
                                   std::string_view source, const YearSink& sink) {
  if (text.empty() || index.empty()) return;
  attributeYearsByClosestLeftKw(text, kwOwnerLookup(index), j, source, sink);
}

namespace {

// Whether a word of a sentence introduces the date written right after it («nel», «dal», «fino»).
bool introducesADate(std::string_view word) {
  static constexpr std::string_view kIntroducers[] = {"nel", "dal", "dall", "dalla", "del", "della", "al", "il",
                                                      "anno", "circa", "da", "in", "a", "e", "fino", "sin", "fin",
                                                      "data", "giorno", "mese", "dai", "ad", "entro", "prima", "dopo"};
  return std::ranges::find(kIntroducers, word) != std::end(kIntroducers);
}

// Whether the bare year [s, e) opens a row of a dated list: a dash or a colon right after it and
// then the row's words («2009 - gonartrosi bilaterale 2013 - cardiopatia ischemica», the lines
// often run together once printed). Such a year is its own row's; the words before it are the
// row above. A year an onset word introduces («nota dal 2004 - ipertensione») is the word's.
bool opensDatedRow(std::string_view text, size_t s, size_t e) {
  size_t a = e;
  while (a < text.size() && (text[a] == ' ' || text[a] == '\t')) ++a;
  if (a >= text.size()) return false;
  const std::string_view rest = text.substr(a);
  // A date with its month that the row's words follow straight away («10/2018 ernia inguinale»)
  // opens its row as a dash does: the table's date column, run together with the row above.
  const bool monthDate = s >= 2 && text[s - 1] == '/' && text::IsAsciiDigit(static_cast<unsigned char>(text[s - 2]));
  size_t mark = 0;
  if (rest[0] == '-' || rest[0] == ':') mark = 1;
  else if (rest.starts_with("\u2013") || rest.starts_with("\u2014")) mark = 3;
  else if (monthDate && a > e) mark = 0;
  else return false;
  if (mark > 0 && (mark >= rest.size() || (rest[mark] != ' ' && rest[mark] != '\t'))) return false;
  size_t w = mark;
  while (w < rest.size() && (rest[w] == ' ' || rest[w] == '\t')) ++w;
  if (w >= rest.size() || text::IsAsciiDigit(static_cast<unsigned char>(rest[w])) || !text::IsWordAt(rest, w)) return false;
  // The word before the year: none, or one that does not introduce a date.
  size_t b = s;
  if (monthDate) {
    if (mark == 0 && w < rest.size() && !text::IsAsciiLetter(static_cast<unsigned char>(rest[w]))) return false;
    while (b > 0 && (text::IsAsciiDigit(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '/')) --b;
  }
  while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  if (b > 0 && !text::IsWordAt(text, b - 1)) return !monthDate ? text[b - 1] != '/' && text[b - 1] != '.' : text[b - 1] != '(';
  size_t wb = b;
  while (wb > 0 && text::IsWordAt(text, wb - 1)) --wb;
  return !introducesADate(text.substr(wb, b - wb));
}

// A date with its month («03/2023», «14/03/2023») stands in the gap: the keyword beyond it is
// that date's, not the year's («06/2022 … 03/2023 Insufficienza respiratoria», the rows of a
// printed table run together). Bare years in a row («nel 2019 e nel 2021 per scompenso») do not
// part a year from its keyword.
bool gapEndsClauseOrHoldsDate(std::string_view gap) {
  static const RE2 kMonthDate(R"((?:^|[^0-9])[0-9]{1,2}[/.-](?:[0-9]{1,2}[/.-])?(?:19|20)[0-9]{2}(?:[^0-9]|$))");
  return crossesClauseBoundary(gap) || RE2::PartialMatch(re2::StringPiece(gap.data(), gap.size()), kMonthDate);
}

// What ends a dated row's clause: the row's own dash or colon right after its year does not.
bool rowGapEndsClause(std::string_view gap) {
  size_t i = 0;
  while (i < gap.size() && (gap[i] == ' ' || gap[i] == '\t')) ++i;
  if (i < gap.size() && (gap[i] == '-' || gap[i] == ':')) ++i;
  else if (gap.substr(i).starts_with("\u2013") || gap.substr(i).starts_with("\u2014")) i += 3;
  return gapEndsClauseOrHoldsDate(gap.substr(i));
}

// The place of the date column in a report's problem table.
enum class ColonnaDataProblemi {
  Nessuna,  // no problem table, or one whose heading the text does not keep together
  Prima,    // «2012  Gonartrosi bilaterale»: the date opens its row
  Dopo,     // «Gonartrosi bilaterale  2012  attivo»: the date follows its problem
};

// Where the problem table of a report writes each row's date, read from its heading in the
// report's prepared text (blanks and single line breaks collapsed, so a heading whose cells
// pdftotext put on lines of their own reads as one): the date column («data», «data inizio»,
// «anno») and the problem column («problema», «problemi», «patologie», «diagnosi») side by side,
// in either order, with a third column's name after them («stato», «note»). Two headings of
// opposite orders leave each row's date in doubt: Nessuna.
ColonnaDataProblemi colonnaDataProblemi(std::string_view low) {
  static const RE2 kDateFirst(
      R"((?:^|[\s\-])(?:data(?:\s+(?:di\s+)?(?:inizio|esordio|diagnosi|insorgenza))?|anno)\s+(?:problem[ai]|patologi[ae]|diagnosi)(?:\s+attiv[ie])?\s+(?:stato|note|esito|annotazioni|codice|icd)\b)");
  static const RE2 kDateAfter(
      R"((?:^|[\s\-])(?:problem[ai]|patologi[ae]|diagnosi)(?:\s+attiv[ie])?\s+(?:data(?:\s+(?:di\s+)?(?:inizio|esordio|diagnosi|insorgenza))?|anno)\s+(?:stato|note|esito|annotazioni|codice|icd)\b)");
  const re2::StringPiece in(low.data(), low.size());
  const bool first = RE2::PartialMatch(in, kDateFirst), after = RE2::PartialMatch(in, kDateAfter);
  if (first == after) return ColonnaDataProblemi::Nessuna;
  return first ? ColonnaDataProblemi::Prima : ColonnaDataProblemi::Dopo;
}

// The start of the date the year [s, e) closes: its day and month («03/2019», «14/03/2019»).
size_t dateStart(std::string_view text, size_t s) {
  size_t b = s;
  while (b > 0 && (text::IsAsciiDigit(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '/' || text[b - 1] == '.'))
    --b;
  return b;
}

// Whether a word that introduces a date in prose stands right before the date starting at ds
// («dal 2010», «nel 03/2019»): such a year is a sentence's, not a table cell.
bool introducedInProse(std::string_view text, size_t ds) {
  size_t b = ds;
  while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  size_t wb = b;
  while (wb > 0 && text::IsWordAt(text, wb - 1)) --wb;
  return wb < b && introducesADate(text.substr(wb, b - wb));
}

// The row of a problem table the cell date [ds, e) belongs to, as [from, to): the words after it up
// to the next date when the date column comes first, the words before it back to the previous date
// when it comes after the problem; a colon, a semicolon or a full stop ends the row too (the
// printout's heading fields, its notes). The rows of a printout often run together in one line.
std::pair<size_t, size_t> problemRow(std::string_view text, size_t ds, size_t e, ColonnaDataProblemi layout) {
  static const RE2 kDate(R"((?:[0-9]{1,2}[/.]){0,2}(?:19|20)[0-9]{2}\b)");
  auto stop = [&](size_t i) {
    return text[i] == ':' || text[i] == ';' || (text[i] == '.' && i + 1 < text.size() && text[i + 1] == ' ');
  };
  if (layout == ColonnaDataProblemi::Prima) {
    size_t to = text.size();
    re2::StringPiece in(text.data(), text.size()), hit;
    if (kDate.Match(in, e, text.size(), RE2::UNANCHORED, &hit, 1)) {
      size_t at = static_cast<size_t>(hit.data() - text.data());
      if (at == 0 || !text::IsAsciiDigit(static_cast<unsigned char>(text[at - 1]))) to = at;
    }
    for (size_t i = e; i < to; ++i)
      if (stop(i)) {
        to = i;
        break;
      }
    return {ds, to};
  }
  size_t from = 0;
  re2::StringPiece in(text.data(), ds), hit;
  for (size_t pos = 0; pos < ds && kDate.Match(in, pos, ds, RE2::UNANCHORED, &hit, 1);) {
    size_t end = static_cast<size_t>(hit.data() - text.data()) + hit.size();
    from = end;
    pos = end;
  }
  for (size_t i = ds; i > from; --i)
    if (stop(i - 1)) {
      from = i;
      break;
    }
  return {from, e};
}

// The condition a year is given to: the nearest keyword's, or for a year that opens a dated row,
// the nearest keyword's within the row after it. In a report with a problem table, a year that is
// a cell of it (no word of a sentence introduces it) is its own row's, whatever keyword of the next
// row stands nearer: «2003 isterectomia per fibromatosi uterina pregresso 2012 gonartrosi» gives
// 2012 to the gonarthrosis alone.
int yearOwner(std::string_view text, size_t s, size_t e, const kwOwnerLookup& index,
              ColonnaDataProblemi layout = ColonnaDataProblemi::Nessuna) {
  if (layout != ColonnaDataProblemi::Nessuna) {
    const size_t ds = dateStart(text, s);
    if (!introducedInProse(text, ds)) {
      auto [from, to] = problemRow(text, ds, e, layout);
      const std::string_view row = text.substr(from, to - from);
      return closestKwOwnerWith(row, s - from, e - from, index, kAttributionWindow, kRightBias,
                                [](std::string_view) { return false; });
    }
  }
  if (!opensDatedRow(text, s, e))
    return closestKwOwnerWith(text, s, e, index, kAttributionWindow, kRightBias, gapEndsClauseOrHoldsDate);
  return closestKwOwnerWith(text.substr(s), 0, e - s, index, kAttributionWindow, kRightBias, rowGapEndsClause);
}

// Calls found(year, s, e) for every year [s, e) of the lower-cased text owned by the condition j.
void forEachOwnedYear(std::string_view text, const kwOwnerLookup& index, int j,
                      const std::function<void(int, size_t, size_t)>& found,
                      ColonnaDataProblemi layout = ColonnaDataProblemi::Nessuna) {
  if (text.empty()) return;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos < text.size() && yearInText().Match(input, pos, text.size(), RE2::UNANCHORED, m, 2)) {
    size_t s = static_cast<size_t>(m[1].data() - text.data());
    size_t e = s + m[1].size();
    pos = e;
    if (isCitationYear(text, s) || isLabSeriesYear(text, e) || isTableRowFigure(text, s, e) || isCountRowMonth(text, s, e))
      continue;
    if (yearOwner(text, s, e, index, layout) != j) continue;
    found(static_cast<int>(text::ParseInt(std::string_view(m[1].data(), m[1].size())).value_or(0)), s, e);
  }
}

}  // namespace

void attributeYearsByClosestLeftKw(std::string_view text, const kwOwnerLookup& index, int j, std::string_view source,
                                   const YearSink& sink) {
  forEachOwnedYear(text, index, j, [&](int year, size_t s, size_t e) {
    size_t from = charStartAtOrBefore(text, s > kSnippetBefore ? s - kSnippetBefore : 0);
    size_t to = std::min(text.size(), e + kSnippetAfter);
    if (to < text.size()) to = charStartAtOrBefore(text, to);
    sink(year, text.substr(from, to - from), source);
  });
}

std::pair<size_t, size_t> clipToClause(std::string_view text, size_t s, size_t e, size_t lo, size_t hi) {
  // A dash between blanks separates the items of a list («Gotta – Appendicectomia (1960) –
  // Ernia iatale»): one item's year is not the next one's.
  auto listDash = [&](size_t i) {
    auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
    if (text[i] == '-') return i > 0 && blank(i - 1) && blank(i + 1);
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\u2013") || rest.starts_with("\u2014")) return i > 0 && blank(i - 1) && blank(i + 3);
    return false;
  };
  auto stops = [&](size_t i) {
    char c = text[i];
    if (c == '\n' || c == '\r' || c == ';' || listDash(i)) return true;
    return c == '.' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t');
  };
  hi = std::min(hi, text.size());
  size_t start = lo;
  // Looking back, a colon closes a heading too («… (1995) Anamnesi patologica prossima:
  // scompenso»): what stands before the heading is another part of the report.
  for (size_t i = s; i > lo; --i)
    if (stops(i - 1) || text[i - 1] == ':') {
      start = i;
      break;
    }
  size_t end = hi;
  for (size_t i = e; i < hi; ++i)
    if (stops(i)) {
      end = i;
      break;
    }
  return {std::min(start, end), end};
}

Time extractDateInKwClause(std::string_view text, std::string_view keyword, Time now) {
  std::string low = text::ToLower(text), kw = text::ToLower(keyword);
  if (kw.empty()) return Time{};
  size_t s = low.find(kw);
  if (s == std::string::npos) return Time{};
  auto [from, to] = clipToClause(low, s, s + kw.size(), 0, low.size());
  return extractDataPrimaDiagnosi(std::string_view(low).substr(from, to - from), now);
}

Time matchKwDateInSection(std::string_view section, std::string_view keyword, size_t radius, Time now) {
  std::string kw = text::ToLower(keyword);
  if (kw.empty()) return Time{};
  size_t s = section.find(kw);
  if (s == std::string_view::npos) return Time{};
  size_t e = s + kw.size();
  auto [from, to] = clipToClause(section, s, e, s > radius ? s - radius : 0, std::min(section.size(), e + radius));
  return extractDataPrimaDiagnosi(section.substr(from, to - from), now);
}

bool stessoGiorno(Time a, Time b) {
  if (IsZero(a) || IsZero(b)) return false;
  CivilDate x = ToLocal(a), y = ToLocal(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::string keyEvent(int year, std::string_view source) { return text::ToLower(source) + "|" + std::to_string(year); }

std::string truncSnippet(std::string_view textIn, size_t n) {
  std::string_view t = text::TrimSpace(textIn);
  if (t.size() <= n) return std::string(t);
  size_t blank = t.substr(0, n).rfind(' ');
  size_t cut = blank != std::string_view::npos && blank > n / 2 ? blank : charStartAtOrBefore(t, n);
  return std::string(t.substr(0, cut)) + "...";
}

void sortStoriaCronologica(std::vector<ProgressionStep>& steps) {
  std::stable_sort(steps.begin(), steps.end(), [](const ProgressionStep& a, const ProgressionStep& b) { return a.Data < b.Data; });
}

namespace {

// Whether a procedure's name stands, as a whole word, in the text between a date and a
// condition's keyword: «Nel 2008 appendicectomia, frattura del femore» dates the operation,
// not the fracture.
bool namesProcedure(std::string_view gap) {
  for (const auto& k : procedureKeywords()) {
    if (k.Keyword.empty()) continue;
    for (size_t at = gap.find(k.Keyword); at != std::string_view::npos; at = gap.find(k.Keyword, at + 1))
      if ((at == 0 || !text::IsWordAt(gap, at - 1)) && !text::IsWordAt(gap, at + k.Keyword.size())) return true;
  }
  return false;
}

// The text between the span [s, e) and the keyword occurrence [ks, ke); empty when they touch
// or overlap.
std::string_view gapBetween(std::string_view t, size_t s, size_t e, size_t ks, size_t ke) {
  if (ke <= s) return t.substr(ke, s - ke);
  if (ks >= e) return t.substr(e, ks - e);
  return {};
}

// Whether the bracketed date m is the keyword's that ends at kE: written after it within its item,
// with no comma, colon or semicolon between them («esiti di emorragia cerebrale talamica (10/2024)»).
bool bracketDatesWordsBefore(std::string_view clause, const OnsetMention& m, size_t kE) {
  constexpr size_t kBracketReach = 60;
  if (m.start < kE || m.start - kE > kBracketReach) return false;
  return clause.substr(kE, m.start - kE).find_first_of(",;:") == std::string_view::npos;
}

// The condition an onset of the clause belongs to: the nearest keyword's; for a date in brackets,
// the nearest keyword's before it, since the brackets close the words they date.
int onsetOwner(std::string_view clause, const OnsetMention& m, const kwOwnerLookup& index) {
  if (m.bracketed) return closestKwOwnerAt(clause.substr(0, m.end), m.start, m.end, index, kAttributionWindow, kRightBias);
  return closestKwOwnerAt(clause, m.start, m.end, index, kAttributionWindow, kRightBias);
}

// Whether an onset that another condition's keyword stands nearer to is shared by the condition
// whose keyword ends at kE, because the two are joined by «e» and the onset closes both: «glaucoma
// cronico e diabete mellito tipo 2 noti dal 2007», «diabete e ipertensione arteriosa dal 2009».
// A participle in the singular right before the onset («… e ipoacusia diagnosticata nel 2016»)
// agrees with the last item alone; a comma, a bracket, a date or a linking word («con», «per»,
// «in» …) between them makes the words something else than two items of one list.
bool onsetClosesCoordination(std::string_view clause, const OnsetMention& m, size_t kE) {
  constexpr size_t kCoordinationReach = 80;
  if (m.bracketed || m.start < kE || m.start - kE > kCoordinationReach) return false;
  const std::string_view gap = clause.substr(kE, m.start - kE);
  if (gap.find_first_of(",;:.()/[]") != std::string_view::npos) return false;
  // A type's figure («tipo 2») belongs to an item; a longer figure is a date or a measure.
  for (size_t i = 0, run = 0; i < gap.size(); ++i)
    if ((run = text::IsAsciiDigit(static_cast<unsigned char>(gap[i])) ? run + 1 : 0) > 2) return false;
  static constexpr std::string_view kLinking[] = {"con", "in", "per", "da", "su", "sotto", "dopo", "post", "senza",
                                                  "secondario", "secondaria", "associato", "associata", "di"};
  static constexpr std::string_view kSingular[] = {"noto", "nota", "diagnosticato", "diagnosticata", "insorto",
                                                   "insorta", "comparso", "comparsa", "presente", "riscontrato",
                                                   "riscontrata", "documentato", "documentata", "esordito",
                                                   "esordita"};
  const std::vector<std::string_view> words = text::Words(gap);
  bool joined = false;
  for (size_t i = 0; i < words.size(); ++i) {
    // «diabete mellito di tipo 2» names one item; any other «di» ties the words to something else.
    if (words[i] == "di" && i + 1 < words.size() && words[i + 1] == "tipo") continue;
    if (std::ranges::find(kLinking, words[i]) != std::end(kLinking)) return false;
    // The conjunction needs words of an item on each side of it.
    if ((words[i] == "e" || words[i] == "ed") && i + 1 < words.size()) joined = true;
  }
  if (!joined) return false;
  // The participle stands before the onset or opens its phrase («diagnosticata nel 2016»).
  size_t w = m.start;
  while (w < clause.size() && text::IsWordAt(clause, w)) ++w;
  const std::string_view opening = clause.substr(m.start, w - m.start);
  auto singular = [&](std::string_view word) { return std::ranges::find(kSingular, word) != std::end(kSingular); };
  return !singular(words.back()) && !singular(opening);
}

// What the clause of one keyword occurrence writes of the condition's onset.
struct OwnOnset {
  Time date{};
  bool lifePeriod = false;  // a period of life and no date: no year of the text is its onset
  std::string phrase;       // that period's words as written, lower-cased («dall'infanzia»)
};

// The onset of the condition at position j in the clause [lo, hi) of the lower-cased text around
// its keyword [ks, ke): among the onsets the clause writes, those no other condition's keyword
// stands nearer to (the index's owner) and with no procedure between them and the keyword; of
// these the nearest to the keyword. «Broncopneumopatia nota dal 2019, in ossigenoterapia dal
// settembre 2025»: 2019 is the lung disease's, September 2025 the oxygen's.
OwnOnset ownOnsetInClause(std::string_view low, size_t ks, size_t ke, size_t lo, size_t hi,
                          const kwOwnerLookup& index, int j, Time now, int born) {
  auto [from, to] = clipToClause(low, ks, ke, lo, hi);
  std::string_view clause = low.substr(from, to - from);
  const size_t kS = ks - from, kE = std::min(ke, to) - from;
  OwnOnset best;
  size_t bestDist = std::string_view::npos;
  for (OnsetMention m : onsetMentions(clause, now)) {
    // An age dates the onset only where the birth year is known, and never past this year.
    if (m.ageYears > 0) {
      if (born <= 0 || born + m.ageYears > ToLocal(now).year) continue;
      m.date = firstOfJanuary(born + m.ageYears);
    }
    if (m.bracketed && !bracketDatesWordsBefore(clause, m, kE)) continue;
    int owner = onsetOwner(clause, m, index);
    if (owner >= 0 && owner != j && !onsetClosesCoordination(clause, m, kE)) continue;
    if (namesProcedure(gapBetween(clause, m.start, m.end, kS, kE))) continue;
    if (dateOfAnotherItem(clause, m.start, m.end, kS, kE)) continue;
    // «In terapia con levotiroxina dal 2019»: the therapy's start, not the condition's onset.
    if (datesCareStart(clause, m.start, m.end)) continue;
    // «anastrozolo fino al 2022»: the end of a therapy, never an onset.
    if (datesAnEnd(clause, m.start)) continue;
    // «ultimo controllo nel 2023»: the day of a check-up, not an onset. A stay's date before the
    // condition («ricoverato dal 14/09/2025 per ictus») is the day of the stay's own event.
    if (m.start >= kE && datesACheckUp(clause, m.start)) continue;
    size_t dist = m.start >= kE ? m.start - kE : (m.end <= kS ? kS - m.end : 0);
    if (bestDist != std::string_view::npos && dist >= bestDist) continue;
    bestDist = dist;
    best = {m.date, m.lifePeriod && IsZero(m.date), ""};
    if (best.lifePeriod) best.phrase = std::string(clause.substr(m.start, m.end - m.start));
  }
  return best;
}

// The onset a sentence right after the keyword's clause writes with no subject of its own: «Schizofrenia
// paranoide. Anamnesi psichiatrica: esordio nel 2009 con ritiro sociale» (a heading of a few words
// may open it). The onset word opens the sentence and the date follows it closely; the sentence
// names no other condition, so the onset can only be the one the sentence before it named. Zero
// otherwise: a sentence that names its own subject («trauma cranico nel 2014») dates that.
OwnOnset onsetOfNextSentence(std::string_view low, size_t ks, size_t ke, size_t hi, const kwOwnerLookup& index,
                             int j, Time now) {
  const size_t to = clipToClause(low, ks, ke, 0, hi).second;
  size_t next = to;
  while (next < hi && (low[next] == '.' || low[next] == ';' || low[next] == ' ' || low[next] == '\n' ||
                       low[next] == ':'))
    ++next;
  if (next >= hi || next > to + 4) return {};
  size_t end = next;
  while (end < hi && low[end] != '\n' && low[end] != ';' && !(low[end] == '.' && end + 1 < hi && low[end + 1] == ' '))
    ++end;
  const std::string_view sentence = low.substr(next, end - next);
  static const RE2 kOpens(R"(^(?:[a-z\x{e0}-\x{f9}]+\s*:?\s+){0,3}?(esordio|esordita|esordito)\b)");
  re2::StringPiece word;
  if (!RE2::PartialMatch(re2::StringPiece(sentence.data(), sentence.size()), kOpens, &word)) return {};
  const size_t opens = static_cast<size_t>(word.data() - sentence.data()), after = opens + word.size();
  // The sentence's words name no other condition.
  for (size_t at = 0; at < sentence.size(); ++at) {
    if (at > 0 && text::IsWordAt(sentence, at - 1)) continue;
    if (!text::IsWordAt(sentence, at)) continue;
    const std::string_view rest = sentence.substr(at);
    const int owner = closestKwOwnerWith(rest, 0, 0, index, rest.size(), 0, [](std::string_view) { return false; });
    if (owner >= 0 && owner != j) return {};
  }
  for (const OnsetMention& m : onsetMentions(sentence, now)) {
    // The onset phrase is the opening word's own («esordio nel 2009») or follows it closely.
    if (m.start < opens || m.start > after + 12 || IsZero(m.date)) continue;
    return {m.date, false, ""};
  }
  return {};
}

// The onset the keyword's first occurrence in the text is given, as above.
OwnOnset ownOnsetOfKeyword(std::string_view text, std::string_view keyword, const kwOwnerLookup& index, int j,
                           Time now, int born, size_t radius = std::string_view::npos) {
  std::string low = text::ToLowerKeep(text), kw = text::ToLowerKeep(text::TrimSpace(keyword));
  if (kw.empty()) return {};
  size_t s = low.find(kw);
  if (s == std::string::npos) return {};
  size_t e = s + kw.size();
  size_t lo = radius == std::string_view::npos || s <= radius ? 0 : s - radius;
  size_t hi = radius == std::string_view::npos ? low.size() : std::min(low.size(), e + radius);
  OwnOnset own = ownOnsetInClause(low, s, e, lo, hi, index, j, now, born);
  if (!IsZero(own.date) || own.lifePeriod) return own;
  return onsetOfNextSentence(low, s, e, hi, index, j, now);
}

// The reports' sentences with the words a relative's trigger governs blanked: a year or an onset
// written of a relative dates none of the patient's conditions. A text is scanned once per run.
class SenzaParenti {
 public:
  // The text lower-cased, a relative's words blanked.
  const std::string& operator()(const std::string& text) {
    auto [it, fresh] = memo_.try_emplace(text);
    if (fresh) {
      it->second = text::ToLowerKeep(text);
      OscuraParenti(it->second, text);
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> memo_;
};

// The onset the reports write for the condition at position j in its mentions' sentences and its
// context: the earliest dated one, or a period of life when that is all they write.
// A date on the very day of the mention's own report is that report's date, not an onset.
OwnOnset writtenOnsetOf(const ProfiloCondizione& c, const kwOwnerLookup& index, int j, Time now, int born,
                        const std::map<std::string, Time, std::less<>>& docDates, SenzaParenti& own) {
  OwnOnset out;
  auto take = [&](const OwnOnset& o, const std::string& file) {
    auto doc = docDates.find(file);
    if (!IsZero(o.date) && (doc == docDates.end() || !stessoGiorno(o.date, doc->second)) &&
        (IsZero(out.date) || o.date < out.date))
      out.date = o.date;
    if (o.lifePeriod && !out.lifePeriod) out.phrase = o.phrase;
    out.lifePeriod = out.lifePeriod || o.lifePeriod;
  };
  for (const auto& d : c.Derivazioni) {
    if (d.Keyword.empty()) continue;
    if (!d.FraseVerbatim.empty()) take(ownOnsetOfKeyword(own(d.FraseVerbatim), d.Keyword, index, j, now, born), d.File);
    take(ownOnsetOfKeyword(own(c.Contesto), d.Keyword, index, j, now, born), d.File);
  }
  if (!IsZero(out.date)) out.lifePeriod = false, out.phrase.clear();
  return out;
}

}  // namespace

void collectAllDates(ClinicalProfile& p, Time now) {
  if (p.Condizioni.empty()) return;
  std::map<std::string, docInfo, std::less<>> infos;
  for (const auto& r : p.Referti)
    if (!r.Anamnesi.empty() && isAllegabileSource(r.NomeFile)) infos[r.NomeFile] = {r.Anamnesi, r.Data};
  std::map<std::string, Time, std::less<>> docDates;
  for (const auto& r : p.Referti) docDates[r.NomeFile] = r.Data;
  std::vector<kwOwner> owners = buildKeywordIndex(p.Condizioni);
  kwOwnerLookup index(owners);
  SenzaParenti own;
  const int born = birthYearOf(p, now);

  for (size_t j = 0; j < p.Condizioni.size(); ++j) {
    ProfiloCondizione& c = p.Condizioni[j];
    const int at = static_cast<int>(j);
    std::vector<Time> cands;
    auto dateOf = [&](const std::string& file) {
      auto it = docDates.find(file);
      return it == docDates.end() ? Time{} : it->second;
    };
    // A date on the very day of its own report is the report's date, not an onset.
    auto add = [&](Time t, Time reportDate) {
      if (!IsZero(t) && !stessoGiorno(t, reportDate)) cands.push_back(t);
    };
    for (const auto& d : c.Derivazioni) {
      if (d.Keyword.empty()) continue;
      Time docDate = dateOf(d.File);
      if (!d.FraseVerbatim.empty()) add(ownOnsetOfKeyword(own(d.FraseVerbatim), d.Keyword, index, at, now, born).date, docDate);
      add(ownOnsetOfKeyword(own(c.Contesto), d.Keyword, index, at, now, born).date, docDate);
    }
    if (!infos.empty())
      for (const auto& d : c.Derivazioni) {
        if (d.Keyword.empty()) continue;
        auto it = infos.find(d.File);
        if (it == infos.end() || it->second.anamLow.empty()) continue;
        Time t = ownOnsetOfKeyword(it->second.anamLow, d.Keyword, index, at, now, born, kSectionRadius).date;
        if (!stessoGiorno(t, it->second.data)) add(t, dateOf(d.File));
      }
    if (cands.empty()) continue;
    c.DataPrimaDiagnosi = *std::min_element(cands.begin(), cands.end());
  }
  collectAllEvents(p, now);
}

namespace {

// A report's anamnesis as the history quotes it: the lower-cased section the years are read in
// and the same bytes as written (the lower-cased copy when the two differ in length).
struct quotedSection {
  std::string low, written;
};

// Whether a procedure's name stands between the year [s, e) and the condition's nearest
// word-bounded keyword within the attribution window and its clause: the year is the
// operation's.
bool procedureNearer(std::string_view low, size_t s, size_t e, const std::vector<std::string_view>& keywords) {
  size_t from = s > kAttributionWindow ? s - kAttributionWindow : 0, to = std::min(low.size(), e + kAttributionWindow);
  size_t best = std::string_view::npos;
  std::string_view gap;
  for (std::string_view kw : keywords)
    for (size_t at = low.find(kw, from); at != std::string_view::npos && at + kw.size() <= to; at = low.find(kw, at + 1)) {
      if ((at > 0 && text::IsWordAt(low, at - 1)) || text::IsWordAt(low, at + kw.size())) continue;
      std::string_view g = gapBetween(low, s, e, at, at + kw.size());
      if (crossesClauseBoundary(g)) continue;
      if (g.size() < best) best = g.size(), gap = g;
    }
  return best != std::string_view::npos && namesProcedure(gap);
}

// Whether a heading's colon stands between the year [s, e) and the condition's nearest
// word-bounded keyword after it («… isterectomia (1995) anamnesi patologica prossima: scompenso»):
// the year belongs to the part of the report before the heading. A year after its keyword
// («ipertensione: dal 2004») is the keyword's.
bool headingBetween(std::string_view low, size_t s, size_t e, const std::vector<std::string_view>& keywords) {
  const size_t to = std::min(low.size(), e + kAttributionWindow);
  size_t best = std::string_view::npos;
  for (std::string_view kw : keywords)
    for (size_t at = low.find(kw, e); at != std::string_view::npos && at + kw.size() <= to; at = low.find(kw, at + 1)) {
      if ((at > 0 && text::IsWordAt(low, at - 1)) || text::IsWordAt(low, at + kw.size())) continue;
      best = std::min(best, at);
      break;
    }
  if (best == std::string_view::npos) return false;
  // Another occurrence of its keyword before the year, in the same clause, owns it first.
  const size_t from = s > kAttributionWindow ? s - kAttributionWindow : 0;
  for (std::string_view kw : keywords)
    for (size_t at = low.find(kw, from); at != std::string_view::npos && at + kw.size() <= s; at = low.find(kw, at + 1))
      if (!crossesClauseBoundary(low.substr(at + kw.size(), s - at - kw.size()))) return false;
  return low.substr(e, best - e).find(':') != std::string_view::npos;
}

// Whether the year [s, e) is another list item's than the condition's nearest word-bounded
// keyword within the attribution window and its clause («ernia operata nel 2010, ipertensione»).
bool anotherItemNearer(std::string_view low, size_t s, size_t e, const std::vector<std::string_view>& keywords) {
  size_t from = s > kAttributionWindow ? s - kAttributionWindow : 0, to = std::min(low.size(), e + kAttributionWindow);
  size_t best = std::string_view::npos, bestAt = 0, bestLen = 0;
  for (std::string_view kw : keywords)
    for (size_t at = low.find(kw, from); at != std::string_view::npos && at + kw.size() <= to; at = low.find(kw, at + 1)) {
      if ((at > 0 && text::IsWordAt(low, at - 1)) || text::IsWordAt(low, at + kw.size())) continue;
      std::string_view g = gapBetween(low, s, e, at, at + kw.size());
      if (crossesClauseBoundary(g)) continue;
      if (g.size() < best) best = g.size(), bestAt = at, bestLen = kw.size();
    }
  return best != std::string_view::npos && dateOfAnotherItem(low, s, e, bestAt, bestAt + bestLen);
}

// The year at s closes a full date ("03/02/2025"): the date of a report, an admission or a
// visit, whose line says less about the condition than the clause that names it.
bool closesFullDate(std::string_view t, size_t s) {
  auto digit = [&](size_t i) { return text::IsAsciiDigit(static_cast<unsigned char>(t[i])); };
  auto sep = [&](size_t i) { return t[i] == '/' || t[i] == '.' || t[i] == '-'; };
  if (s < 4 || !sep(s - 1) || !digit(s - 2)) return false;
  size_t i = s - 2;
  if (i > 0 && digit(i - 1)) --i;
  return i >= 2 && sep(i - 1) && digit(i - 2);
}

// Whether the year at [s, e) closes the date of its own report («Data: 20/05/2025», a signature
// «Vallechiara, 20 maggio 2025»): the day the report was written, which dates no condition.
bool isReportDay(std::string_view t, size_t s, Time reportDate) {
  if (IsZero(reportDate) || s < 4) return false;
  const CivilDate d = ToLocal(reportDate);
  if (text::ParseInt(t.substr(s, 4)).value_or(-1) != d.year) return false;
  auto digitsBefore = [&](size_t end, size_t& start) {
    start = end;
    while (start > 0 && end - start < 2 && text::IsAsciiDigit(static_cast<unsigned char>(t[start - 1]))) --start;
    return start < end ? static_cast<int>(text::ParseInt(t.substr(start, end - start)).value_or(-1)) : -1;
  };
  if (closesFullDate(t, s)) {
    size_t monthAt = 0, dayAt = 0;
    const int month = digitsBefore(s - 1, monthAt);
    const int day = monthAt > 0 ? digitsBefore(monthAt - 1, dayAt) : -1;
    return month == d.month && day == d.day;
  }
  static constexpr std::string_view kMonths[] = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                 "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
  const std::string_view month = kMonths[d.month - 1];
  auto trimmedEnd = [](std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  const std::string_view before = trimmedEnd(t.substr(0, s));
  if (!before.ends_with(month)) return false;
  size_t dayAt = 0;
  const std::string_view lead = trimmedEnd(before.substr(0, before.size() - month.size()));
  return digitsBefore(lead.size(), dayAt) == d.day;
}

// Whether one of the condition's word-bounded keywords follows the year ending at e within its
// item («ricoverato nel 2019 per polmonite»): the year is the day of that condition's own event.
// A heading's colon ends the item: «Ricoverata dal … Anamnesi remota: ipertensione» dates no
// condition of the history.
bool keywordFollowsInItem(std::string_view low, size_t e, const std::vector<std::string_view>& keywords) {
  size_t end = std::min(low.size(), e + kAttributionWindow);
  for (size_t i = e; i < end; ++i)
    if (low[i] == ',' || low[i] == ';' || low[i] == ':' || low[i] == '\n' ||
        (low[i] == '.' && i + 1 < low.size() && low[i + 1] == ' ')) {
      end = i;
      break;
    }
  for (std::string_view kw : keywords)
    for (size_t at = low.find(kw, e); at != std::string_view::npos && at + kw.size() <= end; at = low.find(kw, at + 1))
      if (!text::IsWordAt(low, at - 1) && !text::IsWordAt(low, at + kw.size())) return true;
  return false;
}

// The text of a history step: the clause of the year as the report writes it, or the clause of
// the nearest word-bounded occurrence of one of the condition's keywords — first when the year
// is a full date, and when the year stands in a header or identity field ("Data visita:
// 02/04/2025"); "" when neither is readable.
std::string historyText(std::string_view low, std::string_view written, size_t s, size_t e,
                        const std::vector<std::string_view>& keywords) {
  // Nearest first; an occurrence inside an identity field ("Paziente:" is the first word of a
  // keyword) gives no clause and the next one is tried.
  auto keywordClause = [&]() -> std::string {
    size_t reach = 2 * kAttributionWindow;
    size_t from = s > reach ? s - reach : 0, to = std::min(low.size(), e + reach);
    std::vector<std::tuple<size_t, size_t, size_t>> found;  // distance, offset, length
    for (std::string_view kw : keywords)
      for (size_t at = low.find(kw, from); at != std::string_view::npos && at + kw.size() <= to; at = low.find(kw, at + 1)) {
        if ((at > 0 && text::IsWordAt(low, at - 1)) || text::IsWordAt(low, at + kw.size())) continue;
        found.emplace_back(at >= e ? at - e : (at + kw.size() <= s ? s - (at + kw.size()) : 0), at, kw.size());
      }
    std::sort(found.begin(), found.end());
    for (auto [dist, at, len] : found)
      if (std::string t = ReadableWindowExcerpt(written, at, at + len, kSnippetMax); !t.empty()) return t;
    return "";
  };
  if (closesFullDate(low, s))
    if (std::string t = keywordClause(); !t.empty()) return t;
  std::string t = ReadableWindowExcerpt(written, s, e, kSnippetMax);
  return t.empty() ? keywordClause() : t;
}

// The first day of the stay that diagnosed or left the condition: the earliest admission start of
// a discharge letter whose stay names it (the tagger's DelRicovero), when no report the patient
// had before that stay names it and the letter does not also give it as history. Zero otherwise.
Time stayStartOfCondition(const ProfiloCondizione& c, const std::vector<RefertoAnnotato>& referti) {
  std::set<std::string, std::less<>> keywords;
  for (const auto& d : c.Derivazioni)
    if (!d.Keyword.empty()) keywords.insert(text::ToLower(text::TrimSpace(d.Keyword)));
  auto names = [&](const Menzione& m) {
    return m.Tipo == "condizione" && (m.Nome == c.Nome || keywords.contains(text::ToLower(text::TrimSpace(m.Valore))));
  };
  Time stay{};
  for (const auto& r : referti) {
    if (IsZero(r.InizioRicovero)) continue;
    for (const Menzione& m : r.Menzioni)
      if (m.DelRicovero && names(m) && (IsZero(stay) || r.InizioRicovero < stay)) stay = r.InizioRicovero;
  }
  if (IsZero(stay)) return stay;
  for (const auto& r : referti)
    for (const Menzione& m : r.Menzioni) {
      if (!names(m) || !DelPaziente(m) || m.DelRicovero) continue;
      // Named before the stay, or as history in a letter of the stay: older than the stay.
      if ((!IsZero(r.Data) && r.Data < stay) || (!IsZero(r.InizioRicovero) && m.Sezione == "anamnesi")) return Time{};
    }
  return stay;
}

// Whether a condition is an event or an outcome whose deficits date from it: a stroke, a head
// injury, the outcome («esiti», «postumi») of an event.
bool leavesDeficits(std::string_view nome) {
  static constexpr std::string_view kEvents[] = {"ictus", "emorragia_cerebrale", "trauma_cranico"};
  return nome.starts_with("postumi_") || nome.starts_with("esiti_") || std::ranges::find(kEvents, nome) != std::end(kEvents);
}

// Whether the words between an event's date and a condition's keyword make the condition what the
// event came with: «(10/2024) con emiparesi destra, afasia e disfagia», «nel 2019 esitato in
// emiplegia». The list may run on with commas and «e», never past another date.
bool deficitLink(std::string_view gap) {
  size_t i = 0;
  while (i < gap.size() && (gap[i] == ')' || gap[i] == ' ' || gap[i] == '\t')) ++i;
  static const RE2 kLink(R"(^(?:con|esitat[oa]\s+in|residuat[oa]\s+in|complicat[oa]\s+da|caratterizzat[oi]\s+da)\b)");
  const std::string_view rest = gap.substr(i);
  if (!RE2::PartialMatch(rest, kLink)) return false;
  return std::ranges::none_of(rest, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); });
}

// The date of the event whose deficit the condition at position j is, in the clause of its
// keyword's first occurrence: an event with that date as its own written onset, written before the
// keyword and tied to it by deficitLink. Zero when none.
Time deficitEventDate(std::string_view low, std::string_view keyword, const kwOwnerLookup& index, int j,
                      const std::vector<ProfiloCondizione>& conds, const std::vector<OwnOnset>& onsets, Time now) {
  std::string kw = text::ToLowerKeep(text::TrimSpace(keyword));
  size_t s = kw.empty() ? std::string_view::npos : low.find(kw);
  if (s == std::string_view::npos) return Time{};
  auto [from, to] = clipToClause(low, s, s + kw.size(), 0, low.size());
  const std::string_view clause = low.substr(from, to - from);
  const size_t kS = s - from;
  Time found{};
  for (const OnsetMention& m : onsetMentions(clause, now)) {
    if (m.end > kS || IsZero(m.date)) continue;
    const int owner = onsetOwner(clause, m, index);
    if (owner < 0 || owner == j || static_cast<size_t>(owner) >= conds.size()) continue;
    if (!leavesDeficits(conds[static_cast<size_t>(owner)].Nome) || !stessoGiorno(onsets[static_cast<size_t>(owner)].date, m.date))
      continue;
    if (deficitLink(clause.substr(m.end, kS - m.end))) found = m.date;
  }
  return found;
}

}  // namespace

namespace {
// Whether a sentence of the condition writes, in its keyword's clause, a stage before the last one
// («malattia renale cronica stadio 4 … nota dal 2016»): the clause's year is that stage's.
bool writesAnEarlierStage(const ProfiloCondizione& c) {
  static const RE2 stage(R"((?i)\b(?:stadio|classe|kdigo)\s*:?\s*(?:[1-4]|iv|i{1,3}|g\s?[1-4][ab]?)\b)");
  for (const auto& d : c.Derivazioni) {
    if (d.Keyword.empty() || d.FraseVerbatim.empty()) continue;
    const std::string low = text::ToLowerKeep(d.FraseVerbatim), kw = text::ToLowerKeep(text::TrimSpace(d.Keyword));
    const size_t at = kw.empty() ? std::string::npos : low.find(kw);
    if (at == std::string::npos) continue;
    size_t end = low.size();
    for (std::string_view stop : {";", ". ", "\n"}) end = std::min(end, low.find(stop, at + kw.size()));
    const std::string_view clause = std::string_view(low).substr(at + kw.size(), end - at - kw.size());
    if (RE2::PartialMatch(re2::StringPiece(clause.data(), clause.size()), stage)) return true;
  }
  return false;
}

// A condition renamed for the treatment it is under («Malattia renale cronica stadio V con
// dialisi») names the state that began with the treatment. When its sentence writes an earlier
// stage, the onset it gives («stadio 4 … nota dal 2016») is that stage's, and would date the
// dialysis years before it began: when the treatment is a condition of its own whose sentence
// writes its start («in emodialisi dal 22/09/2020»), the renamed condition takes that start. A
// disease's year written without a stage («nota dal 2012») is the disease's own and stays, and so
// does any onset when no later start of the treatment is written.
void dateRenamedByTreatment(ClinicalProfile& p) {
  for (const RelabelRule& r : GetRelabelRules()) {
    if (r.Condition != "therapy_or_procedure_any" || r.NewLabel.empty() || r.Action == "delete" ||
        r.Action == "replace_with")
      continue;
    Time start{};
    for (const ProfiloCondizione& t : p.Condizioni) {
      if (IsZero(t.DataPrimaDiagnosi) ||
          std::ranges::none_of(r.Triggers, [&](const std::string& w) { return text::ToLower(w) == t.Nome; }))
        continue;
      if (IsZero(start) || t.DataPrimaDiagnosi < start) start = t.DataPrimaDiagnosi;
    }
    if (IsZero(start)) continue;
    for (ProfiloCondizione& c : p.Condizioni) {
      if (c.Label != r.NewLabel || IsZero(c.DataPrimaDiagnosi) || start <= c.DataPrimaDiagnosi) continue;
      if (!writesAnEarlierStage(c)) continue;
      c.DataPrimaDiagnosi = start;
      if (!IsZero(c.Data) && c.Data < start) c.Data = start;
    }
  }
}
}  // namespace

void collectAllEvents(ClinicalProfile& p, Time now) {
  if (p.Condizioni.empty()) return;
  std::unordered_map<std::string, quotedSection> sections;
  for (const auto& r : p.Referti)
    if (!r.Anamnesi.empty() && isAllegabileSource(r.NomeFile)) sections[r.NomeFile] = {r.Anamnesi, r.AnamnesiScritta};
  std::map<std::string, Time, std::less<>> docDates;
  std::map<std::string, ColonnaDataProblemi, std::less<>> layouts;  // the reports' problem tables
  for (const auto& r : p.Referti) {
    docDates[r.NomeFile] = r.Data;
    layouts[r.NomeFile] = colonnaDataProblemi(TestoMinuscoloDelReferto(r));
  }
  int current = ToLocal(now).year;
  int born = birthYearOf(p, now);
  std::vector<kwOwner> owners = buildKeywordIndex(p.Condizioni);
  kwOwnerLookup index(owners);
  SenzaParenti own;
  std::vector<OwnOnset> onsets(p.Condizioni.size());

  for (size_t j = 0; j < p.Condizioni.size(); ++j) {
    ProfiloCondizione& c = p.Condizioni[j];
    if (born > 0)
      std::erase_if(c.Storia, [&](const ProgressionStep& s) { return !IsZero(s.Data) && yearOf(s.Data) == born; });
    std::set<std::string> seen;
    for (const auto& s : c.Storia)
      if (!IsZero(s.Data) && yearOf(s.Data) > 0) seen.insert(keyEvent(yearOf(s.Data), s.Sorgente));
    std::vector<std::string_view> keywords;
    for (const auto& o : owners)
      if (o.idx == static_cast<int>(j)) keywords.push_back(o.kw);
    // The history keeps the day a report was written and the year a care began, but neither is
    // the condition's onset: a step only these give never becomes its first diagnosis.
    std::map<std::string, bool, std::less<>> datesOnset;  // keyEvent -> a mention may date the onset
    // The years are read in the lower-cased text; the step quotes the same bytes as written.
    auto collect = [&](std::string_view low, std::string_view written, std::string_view source) {
      auto doc = docDates.find(source);
      const Time reportDate = doc == docDates.end() ? Time{} : doc->second;
      auto table = layouts.find(source);
      const ColonnaDataProblemi layout = table == layouts.end() ? ColonnaDataProblemi::Nessuna : table->second;
      forEachOwnedYear(low, index, static_cast<int>(j), [&](int year, size_t s, size_t e) {
        if (year < 1920 || year > current + 1 || (born > 0 && year == born)) return;
        if (procedureNearer(low, s, e, keywords) || anotherItemNearer(low, s, e, keywords)) return;
        // A bare year before a heading is the earlier part's; a full date there is the visit's
        // or the report's, which the history keeps.
        if (!closesFullDate(low, s) && headingBetween(low, s, e, keywords)) return;
        const std::string key = keyEvent(year, source);
        datesOnset[key] =
            datesOnset[key] || !(isReportDay(low, s, reportDate) || datesCareStart(low, s, e) || datesAnEnd(low, s) ||
                                      (datesACheckUp(low, s) && !keywordFollowsInItem(low, e, keywords)));
        if (!seen.insert(key).second) return;
        ProgressionStep step;
        step.Label = historyText(low, written, s, e, keywords);
        step.Data = firstOfJanuary(year);
        step.Sorgente = std::string(source);
        c.Storia.push_back(std::move(step));
      }, layout);
    };
    for (const auto& d : c.Derivazioni) {
      if (d.FraseVerbatim.empty() || d.File.empty() || d.Keyword.empty() || !isAllegabileSource(d.File)) continue;
      // Years are found where the patient is spoken of; the step quotes the sentence as written.
      collect(own(d.FraseVerbatim), d.FraseVerbatim, d.File);
    }
    for (const auto& d : c.Derivazioni) {
      if (d.Keyword.empty()) continue;
      if (auto it = sections.find(d.File); it != sections.end())
        collect(it->second.low, it->second.written, d.File);
    }
    sortStoriaCronologica(c.Storia);
    if (born > 0 && !IsZero(c.DataPrimaDiagnosi) && yearOf(c.DataPrimaDiagnosi) == born) c.DataPrimaDiagnosi = Time{};
    // A dated event earlier than the first diagnosis moves it back; a later one never moves it
    // forward, since the onset phrase already proves the condition older than that event. The
    // onset the reports write for the condition itself («nota dal 2022», «dall'adolescenza»)
    // stands: a year its sentence gives something else is no earlier onset.
    const OwnOnset written = writtenOnsetOf(c, index, static_cast<int>(j), now, born, docDates, own);
    onsets[j] = written;
    const bool onsetWritten = !IsZero(written.date) || written.lifePeriod;
    // A condition a pass made anew (a fracture become its outcome) gets its written onset back.
    if (IsZero(c.DataPrimaDiagnosi) && !IsZero(written.date) && (born <= 0 || yearOf(written.date) != born))
      c.DataPrimaDiagnosi = written.date;
    // Only the condition's own years move it: a stage it grew out of (the ischaemic heart disease
    // a heart failure followed, kept as a step with that stage's code) has its own year, not this
    // condition's onset.
    auto own = std::ranges::find_if(c.Storia, [&](const ProgressionStep& st) {
      if (IsZero(st.Data) || !(st.ICD9.empty() || st.ICD9 == c.CodiceICD9)) return false;
      auto said = datesOnset.find(keyEvent(yearOf(st.Data), st.Sorgente));
      return said == datesOnset.end() || said->second;
    });
    if (!onsetWritten && own != c.Storia.end()) {
      Time earliest = own->Data;
      if (IsZero(c.DataPrimaDiagnosi) || earliest < c.DataPrimaDiagnosi) c.DataPrimaDiagnosi = earliest;
    }
    // What a stay diagnosed or left is dated by the day it began; a year the history read from
    // the letter's admission line is that same day, known only to the year.
    if (!onsetWritten)
      if (Time stay = stayStartOfCondition(c, p.Referti);
          !IsZero(stay) && (IsZero(c.DataPrimaDiagnosi) || yearOf(c.DataPrimaDiagnosi) >= yearOf(stay)))
        c.DataPrimaDiagnosi = stay;
    // An onset written as a period of life is the onset the texts give when no date is known.
    c.EsordioFaseVita = IsZero(c.DataPrimaDiagnosi) && written.lifePeriod ? written.phrase : "";
  }
  // A deficit written as what a dated event came with dates from the event: the hemiparesis and
  // the aphasia of a stroke of 10/2024 are of 10/2024, whatever year the history read nearer to
  // them. A deficit with an onset of its own, or known from a year before the event, keeps it.
  for (size_t j = 0; j < p.Condizioni.size(); ++j) {
    ProfiloCondizione& c = p.Condizioni[j];
    if (!IsZero(onsets[j].date) || onsets[j].lifePeriod) continue;
    for (const auto& d : c.Derivazioni) {
      if (d.FraseVerbatim.empty() || d.Keyword.empty()) continue;
      const Time event = deficitEventDate(own(d.FraseVerbatim), d.Keyword, index, static_cast<int>(j), p.Condizioni, onsets, now);
      if (IsZero(event) || (born > 0 && yearOf(event) == born)) continue;
      if (IsZero(c.DataPrimaDiagnosi) || yearOf(c.DataPrimaDiagnosi) >= yearOf(event)) {
        c.DataPrimaDiagnosi = event;
        c.EsordioFaseVita.clear();
      }
      break;
    }
  }
  dateRenamedByTreatment(p);
}

void scrubBirthDateFromConditions(ClinicalProfile& p, Time now) {
  if (p.CF.empty()) return;
  auto a = DecodeCFAnagrafici(p.CF, now);
  if (!a || a->year <= 0 || a->month <= 0 || a->day <= 0) return;
  int year = a->year;
  // The code's century is open for recent two-digit years; the documents settle it as they do
  // for the history's birth year.
  if (!p.Referti.empty()) year = settleCentury(year, writtenBirthYear(p.Referti));
  auto isBirth = [&](Time t) {
    if (IsZero(t)) return false;
    CivilDate d = ToLocal(t);
    return (d.year == year && d.month == a->month && d.day == a->day) || (d.year == year && d.month == 1 && d.day == 1) ||
           d.year < year;
  };
  for (auto& c : p.Condizioni) {
    for (Time* t : {&c.Data, &c.DataPrimaDiagnosi, &c.DataUltimaMenzione})
      if (isBirth(*t)) *t = Time{};
    std::erase_if(c.Storia, [&](const ProgressionStep& s) { return isBirth(s.Data); });
  }
}

void CollectAnamnesisEvents(ClinicalProfile& p, Time now) {
  collectAllEvents(p, now);
  scrubBirthDateFromConditions(p, now);
  ApplyCertMRPromotion(p);
}

}  // namespace breluna::engine
