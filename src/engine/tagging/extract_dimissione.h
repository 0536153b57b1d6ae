// Drug lines of discharge letters and specialist visits: a therapy section lists the drugs to
// take at home, one or several per line — a name, a strength, a posology ("1 cp ore 8"),
// sometimes a duration or an as-needed clause — with the posology often broken onto the next
// line. estraiFarmaci reads a discharge letter's section, estraiFarmaciVisita a visit's (which
// also keeps a bare known drug name written in prose); extractDosePosologyNearDrug reads the dose
// and posology that follow a drug mention anywhere in a text.
//
//   for (const FarmacoEstratto& f : estraiFarmaci(sezioneTerapia)) ...
//   auto [dose, posologia] = extractDosePosologyNearDrug(prepared, pos, keyword.size());
//
// Pure functions over the start-up tables (drug table, therapy keywords); patterns compiled once.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct FarmacoEstratto {
  std::string Nome;       // the drug as written
  std::string Dose;       // strength with its unit
  std::string Posologia;
  std::string Durata;     // lower case
  bool AlBisogno = false;
};
// Keys "nome", "dose", "posologia", "durata" (the last three omitted when empty), "al_bisogno".
Json ToJson(const FarmacoEstratto& f);

// The pieces of a line split at every ", " followed by a capital A-Z (the separator belongs to
// no piece); the line itself when there is no such place.
std::vector<std::string> splitFarmaciLine(std::string_view line);
// Trimmed non-empty lines; a line that starts with a count and a unit of administration ("1 cp")
// is appended, after a blank, to the previous line.
std::vector<std::string> joinContinuationLines(const std::vector<std::string>& lines);
// One drug piece read by the strength-line or the form-line pattern; an empty record when
// neither reads it.
FarmacoEstratto parseSingleFarmaco(std::string_view piece);

// The drugs of a discharge letter's therapy section, in order of appearance.
std::vector<FarmacoEstratto> estraiFarmaci(std::string_view section);
// The drugs of a visit's therapy section; a piece no pattern reads still gives its first known
// drug word (matchKnownDrug) as a drug without dose or posology.
std::vector<FarmacoEstratto> estraiFarmaciVisita(std::string_view section);
// The first word of the piece, longer than 2 bytes once trimmed of punctuation and lower-cased,
// that is a key of the drug table or a therapy keyword; "" when none.
std::string matchKnownDrug(std::string_view piece);

// Dose and posology written right after the mention [start, start+length): both empty when the
// mention does not end before the end of the text or nothing follows it; a concentration
// ("5 mg/ml") is no dose.
std::pair<std::string, std::string> extractDosePosologyNearDrug(std::string_view text, size_t start, size_t length);

// A discharge letter: two or more of its ten marker phrases in the first 3000 bytes; never a
// text under 100 bytes.
bool isDimissioneLetter(std::string_view text);
// The first of the first eight lines that names a hospital, trimmed; "" when none does.
std::string estraiOspedale(std::string_view text);
// The first day/month/year date of the text; nullopt when none or impossible (31/02).
std::optional<Time> estraiPrimaData(std::string_view text);

// Stage 1: compiles the drug-line expressions; one that does not compile stops the start.
startup::LoadResult initExtractDimissione();

}  // namespace breluna::engine
