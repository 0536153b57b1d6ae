// The Italian fiscal code (codice fiscale): the published check character, the birth data it
// carries, the temporary technical codes, the codes found in file names and texts, and the scored
// choice of the patient's code among the codes of a set of texts. The tagger, the profile and the
// demographics read these; the check that every document of a folder belongs to one patient is a
// step of the analysis's selection (analysis/selection.h).
//
//   if (isValidCFCheckDigit(cf)) ...                     // exact 16 bytes, upper case only
//   if (auto a = DecodeCFAnagrafici(cf, now)) a->year ...  // birth date and sex, omocodia allowed
//   PatientCFScore best = DetectPatientCFScored(texts);  // fallback when no code is known
//
// Places 7-8, 10-11 and 13-15 may carry the letters L M N P Q R S T U V in place of the digits
// 0-9 (omocodia). The two-digit birth year is read in one way everywhere: 20yy when that year is
// not after the year of the analysis's «now», else 19yy. A code cannot tell 1925 from 2025;
// the rule favours the child.
//
// Nothing here fails or has side effects: a code that does not decode gives nullopt, a code not
// found gives "" or an empty list.
#pragma once
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

// True when cf is exactly 16 bytes and its 16th character is the check character of the first
// 15. Nothing is trimmed or upper-cased: a lower-case letter makes it false.
bool isValidCFCheckDigit(std::string_view cf);

// The four-digit year of the two year digits yy (0-99) of a fiscal code.
int cfBirthYear(int yy, Time now);

struct CFAnagrafici {
  int year = 0, month = 0, day = 0;
  std::string sex;  // "M" or "F"
};
// Birth date and sex of a code (trimmed and upper-cased first; omocodia letters read as digits).
// The day is not checked against the month (00 and 35 pass): the sex is what matters here.
// nullopt when the code is not 16 bytes, a digit place holds another character, or the month
// letter is unknown.
std::optional<CFAnagrafici> DecodeCFAnagrafici(std::string_view cf, Time now);

// The age in completed years on the day of `now`; nullopt when DecodeCFAnagrafici fails.
std::optional<int> CalcolaEtaDaCF(std::string_view cf, Time now);

// The birth date as midnight UTC, with stricter rules: digits only in the date places (an
// omocodic code gives nullopt) and a real calendar day (day 00, or 31 in a 30-day month, gives
// nullopt: never rolled over).
std::optional<Time> dataNascitaDaCF(std::string_view cf, Time now);

// A temporary technical code: 16 bytes, "STP" or "ENI" (any case) and 13 digits.
bool IsCFTecnico(std::string_view cf);
// "STP" or "ENI" for a technical code, else "".
std::string TipoCFTecnico(std::string_view cf);

// The code in strict form (no omocodia) at the very start of the file name (last element of the
// path, either separator), followed by "_"; upper-cased; the check character is not tested.
// "" when the name does not begin that way.
std::string extractCFFromName(std::string_view path);

// The codes with a valid check character in the upper-cased text (omocodia allowed, ASCII word
// boundaries), first-seen order, without repeats.
std::vector<std::string> extractCFFromText(std::string_view text);

// The three-letter key that a surname contributes to a fiscal code: its first three consonants
// (ASCII letters other than A E I O U), then its vowels A E I O U, then "X" as filler ("Ferro"
// -> "FRR", "Bo" -> "BOX", "" -> "XXX"). Accented letters, blanks and apostrophes are skipped.
// Of a first name only the first letter is ever compared, which the first-name rule shares.
std::string cfNameKey(std::string_view name);

// One occurrence of a code in a text.
struct CFMatch {
  std::string code;
  size_t text = 0;    // index of its text
  size_t offset = 0;  // byte offset in that text
  size_t textLen = 0;
};
// Every occurrence with a valid check character, in text order; codes in lower case are not
// seen (the texts are not upper-cased here).
std::vector<CFMatch> collectCFMatches(const std::vector<std::string>& texts);
// The window from margin bytes before the occurrence to margin bytes after its end, clipped,
// lower-cased.
std::string contextWindow(std::string_view text, size_t offset, size_t length, size_t margin);

struct CFScore {
  std::string code;
  int score = 0;
};
// The codes with their summed scores, best first (ties: byte order). Each occurrence: +1; a
// patient word within 30 bytes +5, a doctor word -3, an organisation word -5; -2 in the head
// and -2 in the tail of its text (5 % of the text, at least 1024 bytes for texts over 2048).
std::vector<CFScore> scoreCFMatches(const std::vector<CFMatch>& matches, const std::vector<std::string>& texts);

// The best-scored code of the texts, or "" with the best score (0 when no code) when no code
// reaches 1.
CFScore DetectPatientCFScored(const std::vector<std::string>& texts);

// One text's share of scoreCFMatches: each code with the scores of its occurrences in that text
// summed, in code order. The scores of several texts add up code by code.
std::vector<std::pair<std::string, int>> ScoreCFInText(std::string_view text);
// DetectPatientCFScored on scores already summed over the texts (code order, each code once).
CFScore BestScoredCF(const std::map<std::string, int>& summed);

// Stage 1 of the module: compiles its two expressions.
startup::LoadResult initCfcheck();

}  // namespace breluna::engine
