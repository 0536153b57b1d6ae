#include "engine/profile/lab_series.h"

#include <algorithm>
#include <cmath>

#include "engine/knowledge/lab_vocabulary.h"
#include "engine/tagging/lab_unit_reconcile.h"

namespace breluna::engine {

namespace {
// Whether a value lies out of range, by the first that can tell: its report's flag, its report's
// interval, the range table in a unit that compares. Nothing when none can.
std::optional<bool> fuoriRange(const std::string& name, const LabDataPoint& p, const std::string& seriesUnit) {
  if (!p.Flag.empty()) return true;
  auto outside = [&](std::optional<double> lo, std::optional<double> hi) {
    return (lo && p.Valore < *lo) || (hi && p.Valore > *hi);
  };
  if (p.RefMin || p.RefMax) return outside(p.RefMin, p.RefMax);
  ReconciledRange r = reconcileLabRange(name, p.Unita.empty() ? seriesUnit : p.Unita);
  if (!r.Ok || (!r.Min && !r.Max)) return std::nullopt;
  std::optional<double> hi = r.Max && *r.Max < 900 ? r.Max : std::nullopt;
  return outside(r.Min, hi);
}
}  // namespace

std::vector<LabTimeSeries> buildLabSeries(std::map<std::string, std::vector<LabDataPoint>>& points,
                                          const std::map<std::string, std::string>& units) {
  std::vector<LabTimeSeries> out;
  for (auto& [name, list] : points) {  // a std::map walks its names in byte order
    if (const LabRangeEntry* r = labRangeOf(name); r && r->NonLabDisplay) continue;
    std::stable_sort(list.begin(), list.end(), [](const LabDataPoint& a, const LabDataPoint& b) { return a.Data < b.Data; });
    LabTimeSeries s;
    s.Nome = name;
    for (const auto& p : list) {
      if (!s.Punti.empty() && s.Punti.back().Data == p.Data && s.Punti.back().Valore == p.Valore) continue;
      s.Punti.push_back(p);
    }
    if (auto u = units.find(name); u != units.end()) s.Unita = u->second;
    // The newest value is shown in its own unit, and judged against what its own report printed.
    if (!s.Punti.empty() && !s.Punti.back().Unita.empty()) s.Unita = s.Punti.back().Unita;
    const LabDataPoint* printed = nullptr;
    for (auto p = s.Punti.rbegin(); p != s.Punti.rend() && !printed; ++p)
      if ((p->RefMin || p->RefMax) && (p->Unita.empty() || stessaUnita(p->Unita, s.Unita)))
        printed = &*p;
    ReconciledRange range = reconcileLabRange(name, s.Unita);
    if (printed) {
      s.RefMin = printed->RefMin;
      s.RefMax = printed->RefMax;
      s.RefFonte = "referto";
    } else if (range.Ok) {
      s.RefMin = range.Min;
      // 900 and above stand for an open upper bound («eGFR ≥ 60»), which the page shows as «60+».
      if (range.Max && *range.Max < 900) s.RefMax = range.Max;
      s.RefFonte = "tabella";
    } else {
      s.UnitNote = range.Message;
    }
    for (auto& p : s.Punti) p.Fuori = fuoriRange(name, p, s.Unita);
    s.Trend = labTrend(s.Punti);
    out.push_back(std::move(s));
  }
  return out;
}

std::string labTrend(const std::vector<LabDataPoint>& punti) {
  if (punti.size() < 2) return "single";
  double p = punti[punti.size() - 2].Valore, l = punti.back().Valore;
  if (p == 0) return l > 0 ? "up" : "stable";
  double change = (l - p) / std::abs(p);
  if (change > 0.05) return "up";
  if (change < -0.05) return "down";
  return "stable";
}

void sortValoriLab(std::vector<ProfiloValore>& values) {
  std::stable_sort(values.begin(), values.end(), [](const ProfiloValore& a, const ProfiloValore& b) { return a.Nome < b.Nome; });
}

}  // namespace breluna::engine
