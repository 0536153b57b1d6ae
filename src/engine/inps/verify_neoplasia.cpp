#include "engine/inps/verify_neoplasia.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/regex_scan.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

// Mentions of a tumour that are not an active one, blanked in this order. The first also takes
// the typographic apostrophe, since reports write «familiarita’» as often as «familiarita'».
constexpr std::array<std::string_view, 6> kBlankingPatterns = {
    R"((?i)familiarit[àa]['`’]?\s+(?:per\s+)?(?:oncologic|neoplasi|carcinom|tumor|famiglia|patologi))",
    R"((?i)anamnesi\s+familiare\s+(?:positiva\s+)?(?:per\s+)?(?:oncologic|neoplasi|carcinom|tumor))",
    R"((?i)anamnesi\s+personale\s+di\s+(?:oncologic|neoplasi|carcinom|tumor)[^\n.]*)",
    R"((?i)(?:carcinoma\s+)?(?:baso[- ]?cellular|spino[- ]?cellular|basaliom)\w*(?:\s+cutane[ao])?(?:\s+(?:in\s+follow[\- ]?up|cute|della\s+cute))?)",
    R"((?i)(?:neoplasia|tumor|carcinom|melanom|linfom|leucem|mielom)\w*(?:\s+\w+){0,4}\s+in\s+remissione)",
    R"((?i)(?:pregress[oa]|esiti\s+di|storia\s+di|postum[oi]\s+di)\s+(?:\w+\s+){0,3}(?:neoplasia|tumor|carcinom|melanom|linfom|leucem|mielom|sarcom|adenocarcinom)[\w\s]*)",
};
constexpr std::string_view kAdvancedStage = R"((?i)stadio\s+(?:iii|iv)\b)";
constexpr std::array<std::string_view, 9> kTumourStems = {"carcinom", "adenocarcin", "tumor",   "neoplas", "linfom",
                                                          "leucem",   "mielom",      "sarcom", "melanom"};
constexpr std::array<std::string_view, 3> kOncologyCare = {"visita oncolog", "controllo oncolog", "reparto oncolog"};
constexpr size_t kStageWindow = 80;

struct Tables {
  std::vector<std::unique_ptr<RE2>> blanking;
  std::unique_ptr<RE2> advancedStage;
  std::vector<std::string> markers;
};

Tables& T() {
  static Tables t;
  return t;
}

}  // namespace

startup::LoadResult initVerifyNeoplasia() {
  Tables t;
  auto compile = [](std::string_view p) -> std::expected<std::unique_ptr<RE2>, startup::LoadFailure> {
    auto re = std::make_unique<RE2>(p, RE2::Quiet);
    if (!re->ok()) return startup::StopStart(Errorf("verify_neoplasia: %s: %s", p, re->error()));
    return re;
  };
  for (auto p : kBlankingPatterns) {
    auto re = compile(p);
    if (!re) return std::unexpected(re.error());
    t.blanking.push_back(std::move(*re));
  }
  auto stage = compile(kAdvancedStage);
  if (!stage) return std::unexpected(stage.error());
  t.advancedStage = std::move(*stage);
  T() = std::move(t);
  return startup::TableSizes{{"blanking_patterns", T().blanking.size()}, {"tumour_stems", kTumourStems.size()}};
}

void setActiveNeoplasiaMarkers(std::vector<std::string> markers) { T().markers = std::move(markers); }

std::string blankNonActiveNeoplasia(std::string_view text) {
  std::string s = text::ToLowerKeep(text);
  for (const auto& re : T().blanking) RE2::GlobalReplace(&s, *re, " ");
  return s;
}

bool VerifyNeoplasiaInText(std::string_view anamnesi, std::string_view decorso, std::string_view diagnosi) {
  std::string joined;
  joined.reserve(anamnesi.size() + decorso.size() + diagnosi.size() + 2);
  joined.append(anamnesi).append("\n").append(decorso).append("\n").append(diagnosi);
  if (joined == "\n\n") return false;
  const std::string s = blankNonActiveNeoplasia(joined);

  if (std::ranges::any_of(T().markers, [&](const std::string& m) { return !m.empty() && text::Contains(s, m); }))
    return true;

  bool advanced = false;
  if (T().advancedStage) {
    regex::ForEachMatch(*T().advancedStage, s, [&](std::span<const std::string_view> m) {
      if (advanced) return;
      const size_t start = static_cast<size_t>(m[0].data() - s.data());
      const size_t from = start > kStageWindow ? start - kStageWindow : 0;
      const size_t to = std::min(s.size(), start + m[0].size() + kStageWindow);
      std::string_view window(s.data() + from, to - from);
      advanced = std::ranges::any_of(kTumourStems, [&](std::string_view stem) { return text::Contains(window, stem); });
    });
  }
  if (advanced) return true;
  return std::ranges::any_of(kOncologyCare, [&](std::string_view p) { return text::Contains(s, p); });
}

}  // namespace breluna::engine
