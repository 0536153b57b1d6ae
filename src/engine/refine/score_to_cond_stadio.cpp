/*
 * Copies score readings written as a scale and a value, such as "NYHA III", into the stage of the
 * condition that the scale measures. Each phrase is split by the compiled pattern, its scale is
 * looked up in a fixed table, and the reading goes to one matching condition, whose stage is
 * edited in place. The pattern must be compiled by the init function first: until then every
 * phrase parses as empty and no stage changes.
 */
#include "engine/refine/score_to_cond_stadio.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/tagging/stadio_casing.h"

namespace breluna::engine {
namespace {

// The scale is a single token of letters, digits and hyphens; whatever follows the first run of
// spaces is the value. "Child-Pugh B" gives "Child-Pugh" and "B", while "NYHA" alone or "HbA1c:
// 7%" does not match.
constexpr const char* kScorePhrasePattern = R"(^([A-Za-z][A-Za-z0-9-]*)\s+(.+?)\s*$)";

std::unique_ptr<RE2>& ScorePhrase() {
  static std::unique_ptr<RE2> re;
  return re;
}

// Scale → substrings of the names of the conditions it measures, in lookup order.
struct VerbatimScoreRow {
  const char* score;
  std::vector<const char*> conds;
};
const std::vector<VerbatimScoreRow>& verbatimScoreTable() {
  static const std::vector<VerbatimScoreRow> rows = {
      {"EDSS", {"sclerosi_multipla", "sm_remittente"}},
      {"Hoehn-Yahr", {"parkinson"}},
      {"mRS", {"postumi_cerebrovascolari", "esiti_ictus", "ictus"}},
      {"NIHSS", {"ictus", "postumi_cerebrovascolari", "esiti_ictus"}},
      {"Fontaine", {"arteriopatia", "aoai"}},
      {"CEAP", {"insufficienza_venosa", "varici"}},
      {"GOLD", {"bpco", "broncopneumopatia"}},
      {"KDIGO", {"irc", "insufficienza_renale", "nefropat"}},
      {"NYHA", {"scompenso", "cardiopatia_ischemica", "cardiopatia"}},
      {"CDR", {"demenza", "alzheimer", "deterioramento_cognitivo"}},
      {"FE", {"scompenso", "cardiopatia_ischemica", "cardiopatia"}},
      {"FEV1", {"bpco", "broncopneumopatia", "asma"}},
      {"eGFR", {"irc", "insufficienza_renale", "nefropat"}},
      {"HbA1c", {"diabete"}},
      {"BNP", {"scompenso", "cardiopatia_ischemica", "cardiopatia"}},
      {"MELD", {"cirrosi_epatica", "epatopatia"}},
      {"Child-Pugh", {"cirrosi_epatica", "epatopatia"}},
  };
  return rows;
}

}  // namespace

startup::LoadResult initScoreToCondStadio() {
  ScorePhrase() = std::make_unique<RE2>(kScorePhrasePattern, RE2::Quiet);
  if (!ScorePhrase()->ok())
    return startup::StopStart(Errorf("score_to_cond_stadio: %s: %s", kScorePhrasePattern, ScorePhrase()->error()));
  return startup::TableSizes{{"verbatimScoreTable", verbatimScoreTable().size()}};
}

// Returns two empty strings when the phrase does not match or the pattern is not compiled yet; the
// caller skips such a phrase.
std::pair<std::string, std::string> parseScoreLabel(const std::string& phrase) {
  std::string name, value;
  if (!ScorePhrase() || !RE2::FullMatch(text::TrimSpace(phrase), *ScorePhrase(), &name, &value)) return {};
  return {std::string(text::TrimSpace(name)), std::string(text::TrimSpace(value))};
}

void ApplyVerbatimScoresToCondStadio(std::vector<ProfiloCondizione>& conditions, const std::vector<std::string>& phrases) {
  if (conditions.empty() || phrases.empty()) return;
  for (const auto& phrase : phrases) {
    auto [name, value] = parseScoreLabel(phrase);
    if (name.empty() || value.empty()) continue;
    const std::string lowerName = text::ToLower(name);
    const VerbatimScoreRow* row = nullptr;
    // The whole scale name must be equal, ignoring case, so "FEV1" cannot pick the "FE" row.
    for (const auto& r : verbatimScoreTable())
      if (text::ToLower(r.score) == lowerName) {
        row = &r;
        break;
      }
    if (!row) continue;
    for (auto& c : conditions) {
      const std::string nome = text::ToLower(c.Nome);
      bool target = false;
      for (const char* sub : row->conds) target = target || text::Contains(nome, sub);
      if (!target) continue;
      std::string& stadio = c.Modifiers.Stadio;
      // A stage that already names the scale is kept, so once "NYHA II" is in it a later "NYHA
      // III" adds nothing.
      if (!text::Contains(text::ToLower(stadio), lowerName)) {
        // The report's own figure already in the stage without its scale («58%» read beside the
        // keyword) takes the scale's name in its place: the same figure is not written twice.
        bool named = false;
        // Only a value with a digit can replace a bare part: with "FE 58%", the stage "lieve, 58%"
        // becomes "lieve, FE 58%". A value such as "III" is appended instead.
        if (std::any_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
          std::vector<std::string> parts;
          for (std::string_view part : text::Split(stadio, ",")) {
            std::string kept(text::TrimSpace(part));
            if (!named && text::ToLower(kept) == text::ToLower(value)) {
              kept = name + " " + value;
              named = true;
            }
            parts.push_back(std::move(kept));
          }
          // The stage is rebuilt only after a replacement; otherwise its own separators stay as
          // written.
          if (named) stadio = text::Join(parts, ", ");
        }
        if (!named) stadio = stadio.empty() ? name + " " + value : stadio + ", " + name + " " + value;
        stadio = normalizeStadioCasing(stadio);
      }
      // Reached even when the stage was left alone, so the reading never moves on to a later
      // condition.
      break;  // only the first matching condition is the target
    }
  }
}

}  // namespace breluna::engine
