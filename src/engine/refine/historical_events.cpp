#include "engine/refine/historical_events.h"

#include <algorithm>
#include <re2/re2.h>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {

namespace {

HistoricalEvents events;

// How far around a year a treatment verb still speaks of that event.
constexpr size_t kVerbReach = 100;
// How far past the marker's end the keyword may stand, beyond its own length.
constexpr size_t kSurgicalSlack = 40;

const RE2& yearPattern() {
  static const RE2 re(R"(\b(19[7-9]\d|20[0-9]\d)\b)", RE2::Quiet);
  return re;
}

bool containsAny(std::string_view text, const std::vector<std::string>& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const std::string& p) { return !p.empty() && text::Contains(text, p); });
}

void downgrade(ProfiloCondizione& c, int cap) {
  c.SoloAnamnesi = true;
  c.Gravity = std::min(c.Gravity, cap);
}

bool healed(const ProfiloCondizione& c) {
  if (!events.GuarigioneConditions.contains(c.Nome) || c.Contesto.empty()) return false;
  return containsAny(text::ToLower(c.Contesto), events.GuarigioneMarkers);
}

// The keyword follows the marker closely, within the same clause.
bool afterSurgicalMarker(const Derivazione& d, const std::vector<std::string>& markers) {
  if (d.FraseVerbatim.empty() || d.Keyword.empty()) return false;
  const std::string sentence = text::ToLower(d.FraseVerbatim);
  const std::string keyword = text::ToLower(d.Keyword);
  for (const auto& marker : markers) {
    for (size_t at = sentence.find(marker); at != std::string::npos; at = sentence.find(marker, at + marker.size())) {
      const size_t start = at + marker.size();
      const std::string_view stretch = std::string_view(sentence).substr(start, keyword.size() + kSurgicalSlack);
      const size_t k = stretch.find(keyword);
      if (k == std::string_view::npos) continue;
      if (stretch.substr(0, k).find_first_of(".;\n") == std::string_view::npos) return true;
    }
  }
  return false;
}

}  // namespace

const HistoricalEvents& historicalEvents() { return events; }

startup::LoadResult initHistoricalEvents() {
  events = {};
  if (!yearPattern().ok()) return startup::StopStart(Errorf("historical_events: %s", yearPattern().error()));
  return startup::TableSizes{};
}

startup::LoadResult loadHistoricalEvents() {
  events = {};
  auto doc = jsondoc::LoadObject("historical_events.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  HistoricalEvents e;
  try {
    const long long years = doc->value("threshold_years", 5LL);
    const long long cap = doc->value("gravity_cap", 4LL);
    e.ThresholdYears = years < 1 ? 5 : static_cast<int>(years);
    e.GravityCap = cap < 1 ? 4 : static_cast<int>(cap);
  } catch (const Json::exception& ex) {
    return startup::DocumentFailed(Error(ex.what()));
  }
  auto verbs = jsondoc::ReadStringList(*doc, "resolution_verbs");
  auto conds = jsondoc::ReadStringList(*doc, "historical_conditions");
  auto markers = jsondoc::ReadStringList(*doc, "guarigione_markers");
  auto healing = jsondoc::ReadStringList(*doc, "guarigione_conditions");
  for (const auto* r : {&verbs, &conds, &markers, &healing})
    if (!*r) return startup::DocumentFailed(r->error());
  e.ResolutionVerbs = std::move(*verbs);
  e.HistoricalConditions = {conds->begin(), conds->end()};
  e.GuarigioneMarkers = std::move(*markers);
  e.GuarigioneConditions = {healing->begin(), healing->end()};
  events = std::move(e);
  return startup::TableSizes{{"resolution_verbs", events.ResolutionVerbs.size()},
                             {"historical_conditions", events.HistoricalConditions.size()},
                             {"guarigione_markers", events.GuarigioneMarkers.size()},
                             {"guarigione_conditions", events.GuarigioneConditions.size()}};
}

int historicalEventYear(const ProfiloCondizione& c, Time now) {
  if (!events.HistoricalConditions.contains(c.Nome) || c.Contesto.empty()) return 0;
  const std::string lower = text::ToLower(c.Contesto);
  const int latest = ToLocal(now).year - events.ThresholdYears;
  re2::StringPiece input(lower);
  re2::StringPiece year;
  while (RE2::FindAndConsume(&input, yearPattern(), &year)) {
    const int y = std::stoi(std::string(year));
    if (y > latest) continue;
    const size_t at = static_cast<size_t>(year.data() - lower.data());
    const size_t from = at > kVerbReach ? at - kVerbReach : 0;
    const size_t to = std::min(lower.size(), at + year.size() + kVerbReach);
    if (containsAny(std::string_view(lower).substr(from, to - from), events.ResolutionVerbs)) return y;
  }
  return 0;
}

std::vector<ProfiloCondizione>& applyHistoricalDowngrade(std::vector<ProfiloCondizione>& conds, Time now) {
  for (auto& c : conds) {
    int year = historicalEventYear(c, now);
    if (year == 0 && !healed(c)) continue;
    downgrade(c, events.GravityCap);
    if (c.Derivazioni.empty()) continue;
    auto& rules = c.Derivazioni.front().Regole;
    const std::string tag = Sprintf("historical_event:%d", year);
    if (std::find(rules.begin(), rules.end(), tag) == rules.end()) rules.push_back(tag);
  }
  return conds;
}

std::vector<ProfiloCondizione>& applySurgicalHistoryDowngrade(std::vector<ProfiloCondizione>& conds) {
  const auto& vocab = negationPatterns();
  if (vocab.surgicalHistoryMarkers.empty()) return conds;
  for (auto& c : conds) {
    if (c.SoloAnamnesi || vocab.surgicalHistorySkipConditions.contains(c.Nome) || c.Derivazioni.empty()) continue;
    const bool all = std::all_of(c.Derivazioni.begin(), c.Derivazioni.end(), [&](const Derivazione& d) {
      return afterSurgicalMarker(d, vocab.surgicalHistoryMarkers);
    });
    if (!all) continue;
    downgrade(c, events.GravityCap);
    c.Derivazioni.front().Regole.push_back(Sprintf("surgical_history:%s", "pregresso_intervento"));
  }
  return conds;
}

}  // namespace breluna::engine
