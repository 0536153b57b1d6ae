// The laboratory series of the profile: every analyte measured in the reports becomes a time
// series with its reference range (in the series' unit) and the trend of its last two points,
// which the page shows as an arrow. Built once per profile, after the values are ordered:
//
//   sortValoriLab(profile.ValoriLab);
//   profile.LabSeries = buildLabSeries(labs.points, labs.units);
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// One series per analyte, in ascending byte order of the name; analytes flagged as not for
// display (BMI, ANA, peso, altezza, the clinical scales) get none. The reference is the interval
// the newest report printed (RefFonte "referto"), else the range table's in the series' unit
// ("tabella", an open upper bound left out), else none; each point says whether it is out of
// range by its report's flag, its report's interval or the table, and says nothing when none can. The points lists are sorted by date in place
// (stably: points of the same instant keep their tag order); the series keep copies, dropping a
// point with the same instant and value as the point kept before it. Empty for no points.
std::vector<LabTimeSeries> buildLabSeries(std::map<std::string, std::vector<LabDataPoint>>& points,
                                          const std::map<std::string, std::string>& units);

// "single" for fewer than two points; otherwise from the last two, p then l: from p = 0 "up"
// when l > 0, else "stable"; else the relative change above 5% "up", below -5% "down", else
// "stable".
std::string labTrend(const std::vector<LabDataPoint>& punti);

// Orders the values by name (byte order).
void sortValoriLab(std::vector<ProfiloValore>& values);

}  // namespace breluna::engine
