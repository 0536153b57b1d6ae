#include "engine/tagging/modifiers.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/window_config.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/stadio_casing.h"

namespace breluna::engine {

std::vector<std::string> bodySites;

namespace {

// In the order they are written; the sort below keeps this order among equal lengths.
constexpr std::string_view kBodySites[] = {
    "arto inferiore sinistro", "arto inferiore destro", "arto superiore destro", "arto superiore sinistro",
    "arto inferiore", "arto superiore", "aaii", "aass", "femore", "tibia", "perone", "rotula", "ginocchio",
    "caviglia", "piede", "alluce", "spalla", "omero", "gomito", "polso", "mano", "anca", "trocantere",
    "collo del femore", "collo femore", "cervicale", "dorsale", "lombare", "sacrale", "rachide",
    "c1", "c2", "c3", "c4", "c5", "c6", "c7",
    "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12",
    "l1", "l2", "l3", "l4", "l5", "s1", "s2",
    "ampolla di vater", "ampolla vater", "linfonodo", "linfonodi", "linfonodale", "linfonodali", "mediastinico",
    "mediastiniche", "mediastino", "retroperitoneo", "retroperitoneale", "esofago", "cardias", "stomaco",
    "duodeno", "digiuno", "ileo", "colon", "retto", "fegato", "pancreas", "tiroide", "polmone", "polmonare",
    "vescica", "prostata", "rene", "vulva", "utero", "ovaio", "mammella", "cervice", "encefalo", "cervello",
    "meningi", "addominale", "addominali", "peritoneo", "peritoneale", "peritoneali", "carotide", "carotidea",
    "aorta", "iliaca", "femorale", "poplitea", "coronaria", "cerebrale", "anterolaterale", "anteriore",
    "posteriore", "settale", "apicale", "laterale",
};
static_assert(std::size(kBodySites) == 110);

// Mild severities must stand right next to the keyword to be its own: in «lieve enfisema,
// fibrosi» the word may describe anything, in «enfisema lieve» only the emphysema.
constexpr std::array<std::string_view, 18> kMildWords = {
    "lieve",  "lievi",   "modesto",  "modesta",    "modesti",     "modeste", "minimo", "minimi", "minima",
    "minime", "iniziale", "iniziali", "incipiente", "incipienti", "blando",  "blanda", "blandi", "blande"};
constexpr size_t kMildBefore = 5, kMildAfter = 15;
// How far after the keyword the same part may be named again for the other side.
constexpr size_t kBothSidesReach = 120;
// How far a word cut by the window's size is completed.
constexpr size_t kWordCompletion = 30;

// The words that grade one side of a joint or an organ: a severity («severa», «lieve») or a state
// («asintomatica») that two sides may not share. «Marcata» is none: the certificate texts drop it
// as an evaluative word, and a side's grade without its word would read «bilaterale a sinistra».
std::string withGradeWords(std::string_view pattern) {
  static constexpr std::string_view kGrade =
      "lieve|moderat[ao]|sever[ao]|grave|avanzat[ao]|iniziale|profond[ao]|asintomatic[ao]|"
      "paucisintomatic[ao]|sintomatic[ao]";
  std::string out(pattern);
  for (size_t at = out.find("{GRADE}"); at != std::string::npos; at = out.find("{GRADE}", at + kGrade.size()))
    out.replace(at, 7, kGrade);
  return out;
}

struct Patterns {
  // «sx» is as common as «sn» for the left side in Italian reports.
  RE2 side{R"re((?i)\b(d(?:estr[ao]|x\.?)|s(?:inistr[ao]|n\.?|x\.?)|bilat(?:\.|er(?:al[ie])?)?)\b)re", RE2::Quiet};
  RE2 bothSides{
      R"re((?i)\b(?:destr[ao]|dx)\s+ed?\s+(?:sinistr[ao]|sn|sx)\b|\b(?:sinistr[ao]|sn|sx)\s+ed?\s+(?:destr[ao]|dx)\b)re",
      RE2::Quiet};
  // One part named again for the other side: «del polso destro e del polso sinistro».
  RE2 samePartBothSides{
      R"re((?i)(\pL+)\s+(destr[ao]|sinistr[ao])\s+ed?\s+(?:(?:del|della|dello|dell'|al|alla|allo|all')\s*)?(\pL+)\s+(destr[ao]|sinistr[ao])\b)re",
      RE2::Quiet};
  RE2 stage{
      R"re((?i)\b(stadio|grado|nyha|kdigo|deauville|gleason|t[1-4][a-c]?n[0-3]m[0-1])\s*([\dIVXABC]+(?:[\.\-/][\dIVXABC]+|\s*\+\s*\d(?:\s*=\s*\d+)?)*[%]?)\b|\b(g[1-5][ab]?)\b)re",
      RE2::Quiet};
  RE2 percentage{R"re((?i)(stenos|occlus|fej?\b|fe\s|frazione|perdita|riduzione)[^.;]*?(\d{1,3})\s*%)re", RE2::Quiet};
  RE2 qualifier{
      R"re((?i)\b(liev[ei]\s*[-/]\s*moderat[aoie]|moderat[aoie]\s*[-/]\s*(?:grav[ei]|sever[aoie])|secondari[oa]|primari[oa]|idiopatic[oa]|essenziale|maligna|benigna|acut[oa]|cronic[oa]|attivo|attiva|attivi|attive|remissione\s+parziale|remissione\s+completa|remissione|post-?chirurgic[oa]|operat[oa]|esiti|residu[oa]|multifattorial[ei]|congenit[oa]|acquisit[oa]|metastatic[oa]|compensat[oa]|scompensat[oa]|persistente|parossistic[oa]|permanente|asintomatic[oa]|sospett[oa]|verosim[ei]il[ei]|probabil[ei]|presunt[oa]|presunzione|liev[ei]|modest[oa]|minim[oi]|inizial[ei]|incipient[ei]|bland[oae])\b)re",
      RE2::Quiet};
  RE2 time{
      R"re((?i)\b(pregress[oa]|in\s+passato|tanti\s+anni\s+fa|recente|attualmente|in\s+atto|cronic[oa]|stabile|nuovo|nuova|esordio\s+recente|di\s+lunga\s+data|di\s+vecchia\s+data|noto\s+da\s+(?:tempo|anni)|risolt[oa]|riassorbit[oa]|guarit[oa])\b)re",
      RE2::Quiet};
  RE2 completelyResolved{
      R"re((?i)\b(?:completamente|del\s+tutto|totalmente)\s+(?:riassorbit[oa]|risolt[oa]|guarit[oa])\b)re", RE2::Quiet};
  RE2 vertebralLevel{R"re(^[lcds]\d+$)re", RE2::Quiet};
  // One grade for each side, written one after the other: «grado IV a sinistra, grado II a
  // destra», «di grado III (Kellgren-Lawrence) a destra e di grado I a sinistra».
  RE2 gradePerSide{
      R"re((?i)\bgrado\s+([ivx]+|\d)\b[^.;,]{0,40}?\b(destr[ao]|sinistr[ao])\b\s*(?:,|;)?\s*(?:e\s+|ed\s+|mentre\s+)?(?:di\s+)?grado\s+([ivx]+|\d)\b[^.;,]{0,40}?\b(destr[ao]|sinistr[ao])\b)re",
      RE2::Quiet};
  // The same with a word of severity for each side: «severa a sinistra, moderata a destra».
  RE2 severityPerSide{withGradeWords(
      R"re((?i)\b({GRADE})\s+(?:a|al|alla|all'|all’)\s*(?:(?:orecchio|ginocchio|anca|occhio)\s+)?(destr[ao]|sinistr[ao])\b\s*(?:\([^()]{0,40}\))?\s*(?:,|;)?\s*(?:e\s+|ed\s+|mentre\s+)?({GRADE})\s+(?:a|al|alla|all'|all’)\s*(?:(?:orecchio|ginocchio|anca|occhio)\s+)?(destr[ao]|sinistr[ao])\b)re"),
      RE2::Quiet};
  // A word of severity or state of one mention (MentionGrade).
  RE2 gradeWord{withGradeWords(R"re((?i)\b({GRADE})\b)re"), RE2::Quiet};
};
const Patterns& P() {
  static const Patterns p;
  return p;
}

// The phrases of functional impact, from clinical_descriptors.json.
struct Descriptors {
  std::vector<std::unique_ptr<RE2>> patterns, antiPatterns;
};
Descriptors& D() {
  static Descriptors d;
  return d;
}

using Groups = std::vector<re2::StringPiece>;

// Calls f with the groups of each successive non-overlapping match of re in s.
template <class F>
void forEachMatch(const RE2& re, std::string_view s, F&& f) {
  int n = re.NumberOfCapturingGroups() + 1;
  Groups g(static_cast<size_t>(n));
  re2::StringPiece input(s.data(), s.size());
  size_t pos = 0;
  while (pos <= s.size() && re.Match(input, pos, s.size(), RE2::UNANCHORED, g.data(), n)) {
    f(g);
    size_t end = static_cast<size_t>(g[0].data() - s.data()) + g[0].size();
    pos = g[0].empty() ? end + 1 : end;
  }
}

std::string str(const re2::StringPiece& p) { return p.data() ? std::string(p.data(), p.size()) : std::string(); }

bool isWindowStop(char c) { return c == '.' || c == ';' || c == '\n'; }
bool isIdentByte(unsigned char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '_'; }

// The window before any neighbour narrows it.
// A dash between blanks at i separates the items of a list («scoliosi dorso-lombare – varici
// degli arti inferiori»): a site or a side of one item is not its neighbour's. A hyphen inside a
// word («dorso-lombare», «L4-L5») joins and stays.
bool listDashAt(std::string_view text, size_t i) {
  auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  if (i == 0 || !blank(i - 1)) return false;
  if (text[i] == '-') return blank(i + 1);
  const std::string_view rest = text.substr(i);
  return (rest.starts_with("\u2013") || rest.starts_with("\u2014")) && blank(i + 3);
}

std::pair<size_t, size_t> stopWindowBounds(std::string_view text, size_t kwStart, size_t kwEnd, size_t before,
                                           size_t after) {
  size_t lo = kwStart > before ? kwStart - before : 0;
  size_t start = lo;
  for (size_t i = kwStart; i > lo; --i)
    if (char c = text[i - 1]; isWindowStop(c) || c == ',' || listDashAt(text, i - 1)) {
      start = i;
      break;
    }
  size_t hi = std::min(text.size(), kwEnd + after);
  size_t end = hi;
  for (size_t i = kwEnd; i < hi; ++i)
    if (isWindowStop(text[i]) || listDashAt(text, i)) {
      end = i;
      break;
    }
  size_t limit = std::min(text.size(), kwEnd + after + kWordCompletion);
  while (end < limit && end > 0 && isIdentByte(static_cast<unsigned char>(text[end - 1])) && !isWindowStop(text[end]))
    ++end;
  return {start, end};
}

// The same part written once for each side («anca destra e anca sinistra», «del polso destro e
// del polso sinistro»): both sides have the finding. Two different parts, one a side («ginocchio
// destro e anca sinistra»), are two one-sided findings and never make it bilateral.
bool samePartOnBothSides(std::string_view w) {
  re2::StringPiece in(w.data(), w.size());
  std::string part1, side1, part2, side2;
  while (RE2::FindAndConsume(&in, P().samePartBothSides, &part1, &side1, &part2, &side2))
    if (text::ToLower(part1) == text::ToLower(part2) && text::AsciiLower(side1).front() != text::AsciiLower(side2).front())
      return true;
  return false;
}

void extractSide(std::string_view w, ConditionModifiers& m) {
  bool right = false, left = false, both = false;
  forEachMatch(P().side, w, [&](const Groups& g) {
    std::string v = text::AsciiLower(str(g[1]));
    if (v.starts_with("bilat")) both = true;
    else if (v.starts_with('d')) right = true;
    else if (v.starts_with('s')) left = true;
  });
  if (both) m.Lato = "bilat";
  else if (right && left) m.Lato = RE2::PartialMatch(w, P().bothSides) || samePartOnBothSides(w) ? "bilat" : "";
  else if (right) m.Lato = "dx";
  else if (left) m.Lato = "sn";
}

// The one side a piece writes («dx», «sn», «bilat»; two sides are both), or empty.
std::string sideWrittenIn(std::string_view piece) {
  std::string side;
  forEachMatch(P().side, piece, [&](const Groups& g) {
    std::string v = text::AsciiLower(str(g[1]));
    std::string s = v.starts_with("bilat") ? "bilat" : v.starts_with('d') ? "dx" : "sn";
    side = side.empty() || side == s ? s : "bilat";
  });
  return side;
}

// The side written in the keyword itself or right after it («emiparesi destra»), or empty.
std::string ownSide(std::string_view text, size_t kwStart, size_t kwEnd) {
  size_t from = kwStart;
  size_t to = kwEnd;
  while (to < text.size() && (text[to] == ' ' || text[to] == '\t')) ++to;
  // Through the first word after the keyword.
  while (to < text.size() && isIdentByte(static_cast<unsigned char>(text[to]))) ++to;
  return sideWrittenIn(text.substr(from, to - from));
}

// The side written from the keyword to the end of its clause (a comma, semicolon, full stop,
// bracket, line end or «e» closes it, and at most 40 characters after the keyword), or empty; two
// sides there are both.
std::string ownClauseSide(std::string_view text, size_t kwStart, size_t kwEnd) {
  size_t to = kwEnd;
  const size_t limit = std::min(text.size(), kwEnd + 40);
  while (to < limit) {
    const char ch = text[to];
    if (ch == ',' || ch == ';' || ch == '.' || ch == '(' || ch == '\n') break;
    // «e» closes the clause unless a side follows it («femore destro e sinistro»).
    if (ch == 'e' && to > kwEnd && text[to - 1] == ' ' && to + 1 < text.size() && text[to + 1] == ' ' &&
        !RE2::PartialMatch(text.substr(to + 2, 12), P().side))
      break;
    ++to;
  }
  return sideWrittenIn(text.substr(kwStart, to - kwStart));
}

void extractStage(std::string_view w, ConditionModifiers& m) {
  std::vector<std::string> values;
  forEachMatch(P().stage, w, [&](const Groups& g) {
    // A class written for the admission («NYHA IV all'ingresso, II alla dimissione») is the acute
    // picture the stay treated, not the stage of the condition.
    if (g[0].data()) {
      const size_t s = static_cast<size_t>(g[0].data() - w.data()), e = s + g[0].size();
      // The clause after the class may name the discharge it was read at («…, nyha ii alla dimissione»).
      const size_t clauseEnd = std::min(w.find_first_of(",;.\n", e), w.size());
      const std::string after = text::ToLower(w.substr(e, clauseEnd - e));
      const bool atDischarge = text::Contains(after, "dimission") || text::Contains(after, "uscita");
      // The admission is named in the class's own clause, before or after it.
      const size_t clauseStart = [&] {
        const size_t c = w.substr(0, s).find_last_of(",;.(\n");
        return c == std::string_view::npos ? size_t{0} : c + 1;
      }();
      const std::string before = text::ToLower(w.substr(clauseStart, s - clauseStart));
      constexpr std::array<std::string_view, 6> kAdmission = {"ingresso", "ammission", "pronto soccorso",
                                                              "in ps",    "al ricovero", "accettazione"};
      const bool admission = std::ranges::any_of(kAdmission, [&](std::string_view a) {
        return text::Contains(after, a) || text::Contains(before, a);
      });
      if (!atDischarge && admission) return;
    }
    std::string joined = str(g[1]) + " " + str(g[2]) + str(g[3]);
    values.emplace_back(text::TrimSpace(joined));
  });
  if (!values.empty()) {
    // Two different stages in one window («stadio II … stadio III») are not told apart here.
    std::string first = text::ToLower(values.front());
    bool agree = std::all_of(values.begin(), values.end(), [&](const std::string& v) { return text::ToLower(v) == first; });
    if (agree) m.Stadio = values.front();
  } else {
    Groups g(3);
    if (P().percentage.Match(re2::StringPiece(w.data(), w.size()), 0, w.size(), RE2::UNANCHORED, g.data(), 3))
      m.Stadio = str(g[2]) + "%";
  }
  m.Stadio = normalizeStadioCasing(m.Stadio);
}

// A site is found when it stands as a whole word: "colon" does not match in "colonscopia".
bool sedeMatchesWord(std::string_view w, std::string_view word) { return !wordBoundedOccurrences(w, word).empty(); }

void extractSites(std::string_view w, ConditionModifiers& m) {
  for (const auto& site : bodySites) {
    if (!sedeMatchesWord(w, site)) continue;
    bool covered = std::any_of(m.Sedi.begin(), m.Sedi.end(), [&](const std::string& s) {
      return s.size() > site.size() && text::Contains(s, site);
    });
    if (covered) continue;
    m.Sedi.push_back(site);
    if (m.Sedi.size() >= 3) break;
  }
}

// A level such as «c5» names its spine region; a region word that none of the levels names
// was read from a neighbouring segment and goes.
void filterVertebralSedeConflicts(std::vector<std::string>& sites) {
  if (sites.size() < 2 || std::none_of(sites.begin(), sites.end(), [](const std::string& s) { return isVertebralLevel(s); }))
    return;
  static constexpr std::array<std::pair<char, std::string_view>, 4> kRegions = {
      {{'c', "cervicale"}, {'d', "dorsale"}, {'l', "lombare"}, {'s', "sacrale"}}};
  std::vector<std::string_view> noted;
  for (const auto& s : sites)
    if (isVertebralLevel(s) && (s.size() == 2 || s.size() == 3))
      for (const auto& [letter, region] : kRegions)
        if (s[0] == letter) noted.push_back(region);
  std::erase_if(sites, [&](const std::string& s) {
    bool region = std::any_of(kRegions.begin(), kRegions.end(), [&](const auto& r) { return r.second == s; });
    return region && std::find(noted.begin(), noted.end(), s) == noted.end();
  });
}

ConditionModifiers extractModifiersFromWindow(std::string_view w) {
  ConditionModifiers m;
  extractSide(w, m);
  extractStage(w, m);
  forEachMatch(P().qualifier, w, [&](const Groups& g) {
    std::string q = text::ToLower(str(g[0]));
    if (std::find(m.Qualificatori.begin(), m.Qualificatori.end(), q) == m.Qualificatori.end())
      m.Qualificatori.push_back(std::move(q));
  });
  re2::StringPiece t;
  if (P().time.Match(re2::StringPiece(w.data(), w.size()), 0, w.size(), RE2::UNANCHORED, &t, 1))
    m.TempoQualitativo = text::ToLower(text::TrimSpace(str(t)));
  if (RE2::PartialMatch(w, P().completelyResolved)) m.TempoQualitativo = "risolto";
  extractSites(w, m);
  filterVertebralSedeConflicts(m.Sedi);
  return m;
}

void filterSeverityQualifiersByProximity(std::vector<std::string>& qualifiers, std::string_view text, size_t kwStart,
                                         size_t kwEnd) {
  kwEnd = std::min(kwEnd, text.size());
  size_t from = kwStart > kMildBefore ? kwStart - kMildBefore : 0;
  std::string_view before = text.substr(from, kwStart - from);
  std::string_view after = text.substr(kwEnd, std::min(text.size(), kwEnd + kMildAfter) - kwEnd);
  std::erase_if(qualifiers, [&](const std::string& q) {
    std::string lq = text::ToLower(q);
    if (std::find(kMildWords.begin(), kMildWords.end(), lq) == kMildWords.end()) return false;
    return !text::Contains(before, lq) && !text::Contains(after, lq);
  });
}

bool nonEmptyMatchIn(const RE2& re, std::string_view s) {
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= s.size() && re.Match(re2::StringPiece(s.data(), s.size()), pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    if (!m.empty()) return true;
    pos = static_cast<size_t>(m.data() - s.data()) + 1;
  }
  return false;
}

std::string extractImpattoFunzionale(std::string_view window) {
  std::string w = text::ToLower(window);
  for (const auto& re : D().patterns) {
    re2::StringPiece m;
    if (!re->Match(re2::StringPiece(w.data(), w.size()), 0, w.size(), RE2::UNANCHORED, &m, 1) || m.empty()) continue;
    std::string_view phrase(m.data(), m.size());
    bool disqualified =
        std::any_of(D().antiPatterns.begin(), D().antiPatterns.end(), [&](const auto& anti) { return nonEmptyMatchIn(*anti, phrase); });
    if (disqualified) continue;
    std::vector<std::string> words;
    for (auto f : text::Fields(phrase)) words.emplace_back(f);
    return text::Join(words, " ");
  }
  return "";
}

// Compiles each pattern in order; one that does not compile is logged and left out.
void compileAll(const std::vector<std::string>& list, const char* label, std::vector<std::unique_ptr<RE2>>& out) {
  for (const auto& p : list) {
    auto re = std::make_unique<RE2>(p, RE2::Quiet);
    if (!re->ok()) {
      log::Printf("WARN: clinical_descriptors %s %q: %v", label, p, re->error());
      continue;
    }
    out.push_back(std::move(re));
  }
}

// The window [s, e) around a keyword at [ks, ke) without the sentences before and after the
// keyword's own that speak of a relative: «Il padre ha avuto un carcinoma del colon operato. Il
// paziente ha un adenocarcinoma della prostata» lends the prostate neither the colon nor «operato».
std::pair<size_t, size_t> withoutRelativesSentences(std::string_view text, size_t s, size_t e, size_t ks, size_t ke) {
  const auto& relatives = negationPatterns().familyRelatives;
  if (relatives.empty()) return {s, e};
  auto [ss, se] = FraseAttorno(text, ks, ke);
  auto namesRelative = [&](size_t from, size_t to) {
    if (from >= to) return false;
    std::string_view part = text.substr(from, to - from);
    for (const auto& r : relatives)
      for (size_t at = part.find(r); at != std::string_view::npos; at = part.find(r, at + 1))
        if ((at == 0 || !text::IsWordAt(part, at - 1)) && (at + r.size() >= part.size() || !text::IsWordAt(part, at + r.size())))
          return true;
    return false;
  };
  if (ss > s && namesRelative(s, ss)) s = ss;
  if (se < e && namesRelative(se, e)) e = se;
  return {s, std::max(s, e)};
}

// The grades the sentence gives the two sides, from the keyword on, as «grado IV a sinistra, grado
// II a destra» (or in words, «severa a sinistra, moderata a destra»), or one «grado III» («severa»)
// when both sides have it; empty unless both sides are graded.
std::string gradePerSide(std::string_view text, size_t ks, size_t ke) {
  auto [ss, se] = FraseAttorno(text, ks, ke);
  se = std::min({se, text.size(), ks + 220});
  if (ks >= se) return "";
  std::string g1, s1, g2, s2;
  const std::string_view sentence = text.substr(ks, se - ks);
  bool words = false;
  if (!RE2::PartialMatch(sentence, P().gradePerSide, &g1, &s1, &g2, &s2)) {
    if (!RE2::PartialMatch(sentence, P().severityPerSide, &g1, &s1, &g2, &s2)) return "";
    words = true;
  }
  auto side = [](const std::string& w) { return text::AsciiLower(w).starts_with('d') ? std::string("destra") : std::string("sinistra"); };
  if (side(s1) == side(s2)) return "";
  auto grade = [words](const std::string& g) { return words ? text::ToLower(g) : "grado " + text::ToUpper(g); };
  // The same grade written for both sides is one bilateral grade.
  if (text::AsciiLower(g1) == text::AsciiLower(g2)) return grade(g1);
  return grade(g1) + " a " + side(s1) + ", " + grade(g2) + " a " + side(s2);
}

}  // namespace

bool isVertebralLevel(std::string_view site) { return RE2::FullMatch(site, P().vertebralLevel); }

namespace {

// The clause of the keyword at [at, at + len) of the lower-cased text: the word before it and
// what follows it up to a comma, «e», «con» or the end of the sentence.
std::string_view gradeClause(std::string_view lower, size_t at, size_t len) {
  size_t from = at;
  while (from > 0 && lower[from - 1] == ' ') --from;
  while (from > 0 && !std::string_view(" ,;.:\n").contains(lower[from - 1])) --from;
  size_t to = at + len;
  while (to < lower.size() && !std::string_view(",;.:\n(").contains(lower[to])) {
    const std::string_view rest = lower.substr(to);
    if (rest.starts_with(" e ") || rest.starts_with(" ed ") || rest.starts_with(" con ") || rest.starts_with(" mentre "))
      break;
    ++to;
  }
  return lower.substr(from, to - from);
}

// How grave a grade word is: a state without symptoms lowest, a severe one highest.
int gradeRank(std::string_view grade) {
  static constexpr std::pair<std::string_view, int> kRanks[] = {
      {"asintomatic", 0}, {"paucisintomatic", 1}, {"lieve", 1}, {"iniziale", 1}, {"sintomatic", 2},
      {"moderat", 2},     {"marcat", 3},          {"avanzat", 3}, {"sever", 4},    {"grave", 4}, {"profond", 4}};
  for (auto [stem, rank] : kRanks)
    if (grade.starts_with(stem)) return rank;
  return 2;
}

// Two grade words of one meaning, whatever their gender («moderata», «moderato»).
bool sameGrade(std::string_view a, std::string_view b) {
  auto stem = [](std::string_view w) {
    w = text::TrimSpace(w);
    return w.size() > 1 && (w.back() == 'a' || w.back() == 'o') ? w.substr(0, w.size() - 1) : w;
  };
  return text::AsciiLower(stem(a)) == text::AsciiLower(stem(b));
}

}  // namespace

std::string SideGrade(std::string_view textIn, std::string_view keyword, std::string_view side) {
  if (side != "dx" && side != "sn") return "";
  const std::string lower = text::ToLowerKeep(textIn);
  const std::string kw = text::ToLowerKeep(text::TrimSpace(keyword));
  if (kw.empty()) return "";
  const std::string_view own = side == "dx" ? "destr" : "sinistr";
  const std::string_view other = side == "dx" ? "sinistr" : "destr";
  std::vector<std::string> found;
  for (size_t at = lower.find(kw); at != std::string::npos; at = lower.find(kw, at + kw.size())) {
    const std::string_view clause = gradeClause(lower, at, kw.size());
    if (!text::Contains(clause, own) || text::Contains(clause, other)) continue;
    forEachMatch(P().gradeWord, clause, [&](const Groups& g) {
      std::string w(g[1].data(), g[1].size());
      if (std::ranges::find(found, w) == found.end()) found.push_back(std::move(w));
    });
  }
  return found.size() == 1 ? found[0] : "";
}

bool KeepEachSideGrade(ConditionModifiers& m, std::string_view gradeDx, std::string_view gradeSn) {
  if (gradeDx.empty() && gradeSn.empty()) return false;
  // One side graded alone: its word is no grade of both sides.
  if (gradeDx.empty() || gradeSn.empty()) {
    const std::string_view only = gradeDx.empty() ? gradeSn : gradeDx;
    return std::erase_if(m.Qualificatori, [&](const std::string& q) { return sameGrade(q, only); }) > 0;
  }
  if (sameGrade(gradeDx, gradeSn)) return false;
  if (!m.Stadio.empty() && !sameGrade(m.Stadio, gradeDx) && !sameGrade(m.Stadio, gradeSn)) return false;
  const std::string dx = std::string(gradeDx) + " a destra", sn = std::string(gradeSn) + " a sinistra";
  m.Stadio = gradeRank(gradeSn) >= gradeRank(gradeDx) ? sn + ", " + dx : dx + ", " + sn;
  std::erase_if(m.Qualificatori, [&](const std::string& q) { return sameGrade(q, gradeDx) || sameGrade(q, gradeSn); });
  return true;
}

std::pair<size_t, size_t> stopWindowAroundClamped(std::string_view text, long kwStart, size_t kwLen, int before,
                                                  int after, const std::vector<neighborKw>& neighbours, int bias) {
  if (kwStart < 0 || static_cast<size_t>(kwStart) >= text.size()) return {0, 0};
  size_t ks = static_cast<size_t>(kwStart);
  size_t ke = std::min(text.size(), ks + kwLen);
  auto [s, e] = stopWindowBounds(text, ks, ke, static_cast<size_t>(std::max(before, 0)), static_cast<size_t>(std::max(after, 0)));
  auto [ns, ne] = clampWindowByNeighborKeywords(text, s, e, ks, ke, neighbours, bias);
  if (ne > text.size() || ns >= ne) return {0, 0};
  return {ns, ne};
}

namespace {

// Where the finding's own row starts in [s, ks): after the last date of a dated list there (a
// month and year or a bare year of a table cell, not a date of a prose sentence: no «nel», «dal»
// right before it), and after the state cell that follows that date when one does. s when no
// such date stands there.
constexpr size_t kRowDateReach = 24;

size_t rowStartBefore(std::string_view text, size_t s, size_t ks) {
  static const RE2 kCellDate(R"((?:^|[^\w/.])((?:[0-9]{1,2}/)?(?:19|20)[0-9]{2})\b)");
  static const RE2 kIntroduced(R"((?:^|\W)(?:nel|dal|dall['\x{2019}]|al|il|del|anno|fino\s+al|sino\s+al|entro\s+il)\s*$)");
  static const RE2 kStateCell(R"(^\s*(?:attiv|risolt|pregress|guarit|inattiv|sospes)[oaie]\b)");
  if (ks <= s || ks > text.size()) return s;
  // The window may start between a date and its state cell: the date is sought a little before it.
  const size_t lb = s > kRowDateReach ? s - kRowDateReach : 0;
  const std::string_view left = text.substr(lb, ks - lb);
  const re2::StringPiece in(left.data(), left.size());
  size_t from = s;
  re2::StringPiece g[2];
  for (size_t pos = 0; pos < left.size() && kCellDate.Match(in, pos, left.size(), RE2::UNANCHORED, g, 2);) {
    const size_t cs = static_cast<size_t>(g[1].data() - left.data()), ce = cs + g[1].size();
    pos = ce;
    if (RE2::PartialMatch(re2::StringPiece(left.data(), cs), kIntroduced)) continue;
    re2::StringPiece rest(left.data() + ce, left.size() - ce);
    size_t after = ce;
    if (RE2::Consume(&rest, kStateCell)) after = static_cast<size_t>(rest.data() - left.data());
    from = std::max(s, lb + after);
  }
  return from;
}

}  // namespace

ConditionModifiers ExtractConditionModifiersForLayout(std::string_view text, long kwStart, size_t kwLen,
                                                      std::string_view layout,
                                                      const std::vector<neighborKw>& neighbours) {
  WindowSize size = modifiersWindow(layout);
  int bias = clauseLeftAttachmentBias();
  auto [s, e] = stopWindowAroundClamped(text, kwStart, kwLen, size.Before, size.After, neighbours, bias);
  if (s >= e) return {};
  size_t ks = static_cast<size_t>(kwStart);
  std::tie(s, e) = withoutRelativesSentences(text, s, e, ks, std::min(text.size(), ks + kwLen));
  ConditionModifiers m = extractModifiersFromWindow(text.substr(s, e - s));
  // A date before the finding opens its row of a dated list or closes the row above («… 10/2022
  // risolto Cardiopatia ischemica 02/2024 attivo», «… pregresso 2012 Gonartrosi»), as the rows of a
  // problem table run together: a state written before that date, or the state cell right after
  // it, is the other row's. The state is read again from the words after them.
  if (!m.TempoQualitativo.empty())
    if (size_t from = rowStartBefore(text, s, ks); from > s)
      m.TempoQualitativo = from < e ? extractModifiersFromWindow(text.substr(from, e - from)).TempoQualitativo : "";
  // A window that ends on «remissione» may have cut «parziale» or «completa» off: a partial
  // remission is a disease still there, and read as a bare remission it would pass for over.
  if (auto q = std::ranges::find(m.Qualificatori, std::string("remissione")); q != m.Qualificatori.end()) {
    const std::string_view inside = text::TrimSpace(text.substr(s, e - s));
    if (text::HasSuffix(text::AsciiLower(inside), "remissione")) {
      const std::string after = text::AsciiLower(text::TrimSpace(text.substr(e, std::min<size_t>(20, text.size() - e))));
      for (std::string_view kind : {"parziale", "completa"})
        if (after.starts_with(kind) &&
            (after.size() == kind.size() || !text::IsAsciiLetter(after[kind.size()]))) {
          *q = "remissione " + std::string(kind);
          break;
        }
    }
  }
  // A deficit's side is the one of its own words: «emiparesi destra» stays right-sided beside the
  // «emisfero sinistro» of its lesion, which the window also holds.
  if (m.Lato != "bilat")
    if (std::string own = ownSide(text, ks, std::min(text.size(), ks + kwLen)); !own.empty()) m.Lato = own;
  // A «bilaterale» the window holds may be a neighbour's («gonartrosi bilaterale e artroprotesi anca
  // sx»): one side written in the keyword's own clause is the finding's.
  if (m.Lato == "bilat")
    if (std::string own = ownClauseSide(text, ks, std::min(text.size(), ks + kwLen)); own == "dx" || own == "sn")
      m.Lato = own;
  // The other side's part may be written past the window («anchilosi della caviglia destra e della
  // caviglia sinistra»): within the keyword's sentence it still makes the finding bilateral.
  if (m.Lato != "bilat") {
    auto [fs, fe] = FraseAttorno(text, ks, std::min(text.size(), ks + kwLen));
    fe = std::min({fe, text.size(), ks + kwLen + kBothSidesReach});
    if (ks < fe && samePartOnBothSides(text.substr(ks, fe - ks))) m.Lato = "bilat";
  }
  filterSeverityQualifiersByProximity(m.Qualificatori, text, ks, ks + kwLen);
  // A grade for each side is written as such: one grade would give the worse side's to both, or
  // the milder one's, and the one side nearest the name would lose the other.
  if (std::string perSide = gradePerSide(text, ks, std::min(text.size(), ks + kwLen)); !perSide.empty()) {
    m.Stadio = std::move(perSide);
    m.Lato = "bilat";
  }
  // Functional impact and a complete resolution are often written after a longer phrase.
  auto [ws, we] = stopWindowAroundClamped(text, kwStart, kwLen, size.Before, 3 * size.After, neighbours, bias);
  if (ws < we) std::tie(ws, we) = withoutRelativesSentences(text, ws, we, ks, std::min(text.size(), ks + kwLen));
  if (ws < we) {
    std::string_view wide = text.substr(ws, we - ws);
    if (std::string impact = extractImpattoFunzionale(wide); !impact.empty()) m.ImpattoFunzionale = std::move(impact);
    if (RE2::PartialMatch(wide, P().completelyResolved)) m.TempoQualitativo = "risolto";
  }
  return m;
}

startup::LoadResult initModifiers() {
  bodySites.assign(std::begin(kBodySites), std::end(kBodySites));
  // Insertion sort: an entry moves before its neighbour only when strictly longer, so equal
  // lengths keep their written order.
  for (size_t i = 1; i < bodySites.size(); ++i)
    for (size_t j = i; j > 0 && bodySites[j].size() > bodySites[j - 1].size(); --j)
      std::swap(bodySites[j], bodySites[j - 1]);
  D() = {};
  const Patterns& p = P();
  for (const RE2* re : {&p.side, &p.bothSides, &p.samePartBothSides, &p.stage, &p.percentage, &p.qualifier, &p.time, &p.completelyResolved,
                        &p.vertebralLevel, &p.gradePerSide, &p.severityPerSide})
    if (!re->ok()) return startup::StopStart(Errorf("modifiers: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"bodySites", bodySites.size()}};
}

startup::LoadResult loadClinicalDescriptors(const jsondoc::Source& docs) {
  D() = {};
  auto doc = jsondoc::Load(docs, "clinical_descriptors.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  auto patterns = jsondoc::ReadStringList(*doc, "patterns");
  if (!patterns) return startup::DocumentFailed(patterns.error());
  auto antiPatterns = jsondoc::ReadStringList(*doc, "anti_patterns");
  if (!antiPatterns) return startup::DocumentFailed(antiPatterns.error());
  Descriptors d;
  compileAll(*patterns, "pattern", d.patterns);
  compileAll(*antiPatterns, "anti_pattern", d.antiPatterns);
  D() = std::move(d);
  return startup::TableSizes{{"patterns", D().patterns.size()}, {"anti_patterns", D().antiPatterns.size()}};
}

}  // namespace breluna::engine
