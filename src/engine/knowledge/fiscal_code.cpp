/*
 * Finds Italian fiscal codes in texts and file names, verifies their check letter, reads birth
 * data from them and scores which one is the patient's. Scoring runs in stages: an expression
 * yields candidates with byte offsets, the check letter drops false ones, nearby words and
 * position give points, and the sums per code pick a winner. initCfcheck compiles both expressions
 * at start-up, so a bad one is reported there. The current time is passed in by the caller, and
 * nothing changes between calls.
 */
#include "engine/knowledge/fiscal_code.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/parser_vocabulary.h"

namespace breluna::engine {
namespace {

// Values of the published check algorithm, by character; -1 for a character outside 0-9/A-Z.
// Odd places (1st, 3rd … 15th): a digit takes the value of the letter in the same rank.
constexpr std::array<int, 256> kOddValues = [] {
  std::array<int, 256> v{};
  v.fill(-1);
  constexpr int letters[26] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
  for (int i = 0; i < 26; ++i) v['A' + i] = letters[i];
  for (int i = 0; i < 10; ++i) v['0' + i] = letters[i];
  return v;
}();
// Even places: digits 0-9, letters 0-25.
constexpr std::array<int, 256> kEvenValues = [] {
  std::array<int, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 26; ++i) v['A' + i] = i;
  for (int i = 0; i < 10; ++i) v['0' + i] = i;
  return v;
}();
// Omocodia: the letters that stand for the digits 0-9.
constexpr std::string_view kOmocodia = "LMNPQRSTUV";

// A digit of a date place: the digit itself or its omocodia letter; -1 otherwise.
int omocodicDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The rank in kOmocodia is the digit itself: 'L' gives 0, 'P' gives 3, 'V' gives 9.
  size_t i = kOmocodia.find(c);
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

int strictDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

const RE2& textPattern() {
  // The places that hold digits also accept the omocodia letters, and the ninth place only the
  // twelve month letters. Only capitals match, so a caller that wants lower-case codes found must
  // upper-case the text first.
  static const RE2 re(
      R"(\b([A-Z]{6}[\dLMNPQRSTUV]{2}[A-EHLMPR-T][\dLMNPQRSTUV]{2}[A-Z][\dLMNPQRSTUV]{3}[A-Z])\b)", RE2::Quiet);
  return re;
}
const RE2& namePattern() {
  // Stricter than the text pattern: the code must open the name, be followed by "_" and have plain
  // digits in its number places.
  static const RE2 re(R"(^([A-Z]{6}\d{2}[A-EHLMPR-T]\d{2}[A-Z]\d{3}[A-Z])_)", RE2::Quiet);
  return re;
}

// Every match of the text pattern: (code, byte offset).
std::vector<std::pair<std::string, size_t>> textMatches(std::string_view s) {
  // Codes are copied out as strings, so the result stays valid when the searched text was a
  // temporary.
  std::vector<std::pair<std::string, size_t>> out;
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece m[2];
  size_t pos = 0;
  // The search restarts at pos but still sees the whole text, so \b can judge the character just
  // before pos.
  while (pos < s.size() && textPattern().Match(input, pos, s.size(), RE2::UNANCHORED, m, 2)) {
    size_t at = static_cast<size_t>(m[1].data() - s.data());
    out.emplace_back(std::string(m[1].data(), m[1].size()), at);
    pos = at + m[1].size();
  }
  return out;
}

// The words that tell whose code stands next to them (lower case, plain substrings).
const std::vector<std::string>& patientWords() {
  static const std::vector<std::string> w = {
      "sig.",     "sig ",      "sig.ra",      "sigra ",      "sigr.",        "paziente", "paz.",
      " paz ",    "assistito", "assistita",   "degente",     "cognome",      "nome",     "dati anagrafici",
      "anagrafica", "data nascita", "nato il", "nata il",    "nato/a",       "residenza", "residente"};
  return w;
}
const std::vector<std::string>& doctorWords() {
  static const std::vector<std::string> w = {
      "dott.",     "dott ",      "dottor",    "dr.",        "dr ",         "direttore",  "medico curante",
      "medico di base", "mmg",  "specialista", "consulente", "firma",     "firmato da", "firmatario",
      "radiologo", "cardiologo", "neurologo", "geriatra",   "chirurgo",    "anestesista", "patologo",
      "endocrinologo", "infermier", "resp.",  "responsabile"};
  return w;
}
const std::vector<std::string>& organisationWords() {
  static const std::vector<std::string> w = {
      "p.iva",    "p. iva",  "partita iva", "azienda",    "asl ",        "olven",       "asfo",
      "asuiud",   "s.p.a.",  "s.p.a",       "spa ",       "s.r.l.",      "s.r.l",       "srl ",
      "ospedale", "casa di cura", "presidio", "sede legale", "iscrizione albo", "registro imprese",
      "r.e.a.",   "rea "};
  return w;
}

// The weights work against each other: away from both ends, one occurrence near a patient word
// scores 1 + 5 = 6, with a doctor word as well 3, with an organisation word instead of the
// doctor's 1, which still just wins.
constexpr int kOccurrencePoints = 1;
constexpr int kPatientWordPoints = 5;
constexpr int kDoctorWordPoints = -3;
constexpr int kOrganisationWordPoints = -5;
constexpr int kHeadPoints = -2;
constexpr int kTailPoints = -2;
constexpr size_t kContextMargin = 30;
constexpr size_t kHeadPercent = 5;
constexpr size_t kHeadFloor = 1024;
constexpr size_t kShortText = 2048;
constexpr int kMinWinningScore = 1;

// Size in bytes of the zone at each end of a text where a code loses points. 2000 bytes give 100;
// 10000 give 1024, since 5% is only 500; 40000 give 2000. The floor applies only above 2048 bytes,
// so the two zones never overlap.
size_t headLength(size_t textLen) {
  size_t share = textLen * kHeadPercent / 100;
  return textLen <= kShortText ? share : std::max(kHeadFloor, share);
}

}  // namespace

startup::LoadResult initCfcheck() {
  for (const RE2* re : {&textPattern(), &namePattern()})
    if (!re->ok()) return startup::StopStart(Errorf("cfcheck: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"oddValues", 36}, {"evenValues", 36}, {"omocodia", kOmocodia.size()}};
}

// Expects capitals: a lower-case letter has the value -1 in both tables and fails the code.
// Omocodia letters count with their own letter value, not that of the digit they replace.
bool isValidCFCheckDigit(std::string_view cf) {
  if (cf.size() != 16) return false;
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) {
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    unsigned char c = static_cast<unsigned char>(cf[i]);
    // i counts from 0, so an even i is an odd place of the algorithm.
    int v = (i % 2 == 0) ? kOddValues[c] : kEvenValues[c];
    if (v < 0) return false;
    sum += v;
  }
  return cf[15] == 'A' + sum % 26;
}

// Two digits carry no century: the 2000s are taken unless that year is still to come. With now in
// 2025, 25 gives 2025 and 26 gives 1926.
int cfBirthYear(int yy, Time now) { return 2000 + yy <= ToLocal(now).year ? 2000 + yy : 1900 + yy; }

// Accepts surrounding blanks, either case and omocodia letters. It verifies neither the check
// letter nor that the day exists in the month.
std::optional<CFAnagrafici> DecodeCFAnagrafici(std::string_view cf, Time now) {
  std::string s = text::ToUpper(text::TrimSpace(cf));
  if (s.size() != 16) return std::nullopt;
  int y1 = omocodicDigit(s[6]), y2 = omocodicDigit(s[7]), d1 = omocodicDigit(s[9]), d2 = omocodicDigit(s[10]);
  if (y1 < 0 || y2 < 0 || d1 < 0 || d2 < 0) return std::nullopt;
  auto month = cfMonthLetters.find(s[8]);
  if (month == cfMonthLetters.end()) return std::nullopt;
  CFAnagrafici a;
  int dd = d1 * 10 + d2;
  // Women's days are stored with 40 added: 55 is a woman born on the 15th, 15 a man born on the
  // same day.
  a.sex = dd > 40 ? "F" : "M";
  a.day = dd > 40 ? dd - 40 : dd;
  a.month = month->second;
  a.year = cfBirthYear(y1 * 10 + y2, now);
  return a;
}

std::optional<int> CalcolaEtaDaCF(std::string_view cf, Time now) {
  auto a = DecodeCFAnagrafici(cf, now);
  if (!a) return std::nullopt;
  CivilDate today = ToLocal(now);
  int age = today.year - a->year;
  // The year's difference counts one too many until the birthday; on the birthday itself the new
  // age already holds.
  if (today.month < a->month || (today.month == a->month && today.day < a->day)) --age;
  return age;
}

// Narrower than DecodeCFAnagrafici: blanks are not trimmed, an omocodia letter in a date place
// gives nullopt, and the date has to exist.
std::optional<Time> dataNascitaDaCF(std::string_view cf, Time now) {
  if (cf.size() != 16) return std::nullopt;
  std::string s = text::AsciiUpper(cf);
  int y1 = strictDigit(s[6]), y2 = strictDigit(s[7]), d1 = strictDigit(s[9]), d2 = strictDigit(s[10]);
  if (y1 < 0 || y2 < 0 || d1 < 0 || d2 < 0) return std::nullopt;
  constexpr std::string_view kMonths = "ABCDEHLMPRST";
  // The rank of the letter plus one is the month: 'H' has rank 5 and gives June.
  size_t m = kMonths.find(s[8]);
  if (m == std::string_view::npos) return std::nullopt;
  int day = d1 * 10 + d2;
  if (day > 40) day -= 40;
  if (day < 1 || day > 31) return std::nullopt;
  // MakeUTC refuses a day past the month's end.
  auto t = MakeUTC(cfBirthYear(y1 * 10 + y2, now), static_cast<int>(m) + 1, day, 0, 0, 0);
  if (!t) return std::nullopt;
  return *t;
}

bool IsCFTecnico(std::string_view cf) {
  if (cf.size() != 16) return false;
  std::string s = text::AsciiUpper(cf);
  if (!s.starts_with("STP") && !s.starts_with("ENI")) return false;
  // The prefix takes three of the 16 characters, so 13 digits must follow.
  return std::all_of(s.begin() + 3, s.end(), [](char c) { return text::IsAsciiDigit(c); });
}

std::string TipoCFTecnico(std::string_view cf) { return IsCFTecnico(cf) ? text::AsciiUpper(cf.substr(0, 3)) : ""; }

// Both separators are recognised, so Windows paths work on any platform. The check letter is not
// verified here.
std::string extractCFFromName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string base = text::ToUpper(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::string cf;
  if (!RE2::PartialMatch(base, namePattern(), &cf)) return "";
  return cf;
}

std::vector<std::string> extractCFFromText(std::string_view t) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (auto& [code, _] : textMatches(text::ToUpper(t)))
    if (isValidCFCheckDigit(code) && seen.insert(code).second) out.push_back(std::move(code));
  return out;
}

// Three-letter key of a name: consonants in order, then vowels, then 'X' as padding. "Rosa" gives
// "RSO", "Fo" gives "FOX", and an empty name "XXX".
std::string cfNameKey(std::string_view name) {
  std::string up = text::ToUpper(name);
  auto isVowel = [](char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; };
  std::string key;
  for (char c : up) {
    if (key.size() == 3) break;
    if (c >= 'A' && c <= 'Z' && !isVowel(c)) key += c;
  }
  for (char c : up) {
    if (key.size() == 3) break;
    if (isVowel(c)) key += c;
  }
  key.resize(3, 'X');
  return key;
}

std::vector<CFMatch> collectCFMatches(const std::vector<std::string>& texts) {
  std::vector<CFMatch> out;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    if (t.empty()) continue;
    // The text is searched as it stands, not upper-cased, so offsets refer to the caller's own
    // bytes and lower-case codes are not collected.
    for (auto& [code, at] : textMatches(t))
      if (isValidCFCheckDigit(code)) out.push_back({std::move(code), i, at, t.size()});
  }
  return out;
}

std::string contextWindow(std::string_view text, size_t offset, size_t length, size_t margin) {
  // Both ends are clamped to the text; the unsigned subtraction would wrap for a code nearer the
  // start than the margin.
  size_t from = offset > margin ? offset - margin : 0;
  size_t to = std::min(text.size(), offset + length + margin);
  if (from >= to) return "";
  return text::ToLowerKeep(text.substr(from, to - from));
}

// The texts must be the list the matches were collected from, because each match refers to its
// text by index. A word group counts once per occurrence of the code, however many of its words
// are near.
std::vector<CFScore> scoreCFMatches(const std::vector<CFMatch>& matches, const std::vector<std::string>& texts) {
  std::map<std::string, int> scores;
  for (const auto& m : matches) {
    int& s = scores[m.code];
    s += kOccurrencePoints;
    std::string w = contextWindow(texts[m.text], m.offset, m.code.size(), kContextMargin);
    if (text::ContainsAny(w, patientWords())) s += kPatientWordPoints;
    if (text::ContainsAny(w, doctorWords())) s += kDoctorWordPoints;
    if (text::ContainsAny(w, organisationWords())) s += kOrganisationWordPoints;
    size_t head = headLength(m.textLen);
    if (m.offset < head) s += kHeadPoints;
    if (m.offset >= m.textLen - head) s += kTailPoints;
  }
  std::vector<CFScore> out;
  for (auto& [code, score] : scores) out.push_back({code, score});
  // The map yields codes in order and the stable sort keeps that order among equal scores.
  std::stable_sort(out.begin(), out.end(), [](const CFScore& a, const CFScore& b) { return a.score > b.score; });
  return out;
}

CFScore DetectPatientCFScored(const std::vector<std::string>& texts) {
  std::map<std::string, int> summed;
  for (const auto& t : texts)
    for (const auto& [code, score] : ScoreCFInText(t)) summed[code] += score;
  return BestScoredCF(summed);
}

std::vector<std::pair<std::string, int>> ScoreCFInText(std::string_view text) {
  if (text.empty()) return {};
  std::string t(text);
  std::vector<std::pair<std::string, int>> out;
  for (const CFScore& s : scoreCFMatches(collectCFMatches({t}), {t})) out.emplace_back(s.code, s.score);
  // Back to code order, dropping the best-first order of scoreCFMatches.
  std::sort(out.begin(), out.end());
  return out;
}

CFScore BestScoredCF(const std::map<std::string, int>& summed) {
  // Best first, ties in code order: the first of the highest.
  const std::pair<const std::string, int>* best = nullptr;
  for (const auto& e : summed)
    if (best == nullptr || e.second > best->second) best = &e;
  if (best == nullptr) return {};
  // Below the minimum no code is named, but the score is still returned. A code seen once in the
  // head zone with no telling words has 1 - 2 = -1 and does not win.
  if (best->second < kMinWinningScore) return {"", best->second};
  return {best->first, best->second};
}

}  // namespace breluna::engine
