#include "engine/knowledge/form_detector.h"

#include <algorithm>

#include <re2/re2.h>

#include "common/text.h"

namespace breluna::engine {
namespace {

int countMatches(const RE2& re, std::string_view s) {
  int n = 0;
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= s.size() && re.Match(input, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    ++n;
    size_t end = static_cast<size_t>(m.data() - s.data()) + m.size();
    pos = m.empty() ? end + 1 : end;
  }
  return n;
}

}  // namespace

std::pair<bool, int> detectFormTemplate(std::string_view textIn) {
  if (textIn.size() < 100) return {false, 0};
  static const RE2 kBullet(R"((?i)(?:^|\s)(?:o|n|u|a|□|☐|\*)\s+[a-z]{4,})");
  static const RE2 kEmptyField(R"(\((?:stadio|grado|child|dal|dal\s*:)\s*\))");
  static const RE2 kHeading(
      R"((?i)malattie?\s+(?:renali|neurologiche|ematologiche|endocrinologiche|reumatiche|cardiovascolari|autoimmuni|metaboliche|cromosomiche|infettive|oncologiche|respiratorie|epatiche|psichiatriche|del\s+sistema\s+nervoso))");
  std::string lower = text::ToLower(textIn);
  int score = 0;
  if (countMatches(kBullet, lower) > 4) score += 40;
  if (countMatches(kEmptyField, lower) > 1) score += 35;
  if (countMatches(kHeading, lower) > 1) score += 30;
  return {score >= 50, score};
}

std::vector<ClinicalTag> filterFormTemplateTags(std::vector<ClinicalTag> tags, std::string_view text) {
  if (!detectFormTemplate(text).first) return tags;
  std::erase_if(tags, [](const ClinicalTag& t) { return t.Categoria == "condizione" || t.Categoria == "terapia"; });
  return tags;
}

}  // namespace breluna::engine
