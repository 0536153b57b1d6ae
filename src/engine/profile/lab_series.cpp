#include "engine/profile/lab_series.h"

#include <algorithm>
#include <cmath>

#include "engine/knowledge/lab_vocabulary.h"
#include "engine/tagging/lab_unit_reconcile.h"

namespace breluna::engine {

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
    ReconciledRange range = reconcileLabRange(name, s.Unita);
    if (range.Ok) {
      s.RefMin = range.Min;
      s.RefMax = range.Max;
    } else {
      s.UnitNote = range.Message;
    }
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
