/*
 * Rates how well a set of reports documents a patient, as a score from 0 to 1, a level and a
 * banner text for the lower levels. ComputeCoverageScore makes one pass over the reports, using
 * isDiagnosticSource to decide which ones count towards volume and recency, then weighs the
 * totals. The current time is passed in, so the result depends only on the arguments.
 */
#include "engine/refine/coverage_score.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::engine {
namespace {

// Lower-case markers of a diagnostic report type, tried as substrings.
constexpr std::array<std::string_view, 12> kDiagnosticMarkers = {
    "lettera di dimissione", "visita",           "verbale di pronto soccorso", "verbale ps",
    "referto di laboratorio", "referto radiologico", "esame istologico",        "istologico",
    "biopsia",               "esame autopsia",   "patient summary",            "nota di consulto"};

constexpr size_t kUsableTextBytes = 100;
constexpr size_t kUntypedDiagnosticBytes = 200;
// Large enough to fall in the oldest band: no recency points and, with three or more diagnostic
// reports, the over-24-months banner.
constexpr int kNoDatedDocument = 999;

// Whole 30-day months from `latest` to `now`; negative for a date in the future.
int monthsBetween(Time latest, Time now) {
  // Both divisions drop the remainder: 389 days give 12 months and 390 give 13.
  const double hours = std::chrono::duration<double, std::ratio<3600>>(now - latest).count();
  const long long days = static_cast<long long>(std::trunc(hours / 24));
  return static_cast<int>(days / 30);
}

// The first matching case wins, so too few reports are mentioned before old ones.
std::string bannerReason(int diagnostic, int months) {
  if (diagnostic == 0)
    return "Nessun referto diagnostico autoritativo (visita/dimissione/PS/lab) tra i documenti caricati. Si consiglia "
           "compilazione manuale.";
  if (diagnostic <= 2)
    return "Documentazione clinica sparsa (meno di 3 referti diagnostici). Possibile sottostima delle condizioni. Si "
           "consiglia integrazione referti.";
  if (months >= 25)
    return "Ultima documentazione clinica disponibile oltre 24 mesi fa. Possibile sottostima delle condizioni attive. Si "
           "consiglia integrazione referti recenti.";
  if (months >= 13)
    return "Ultima documentazione clinica disponibile oltre 12 mesi fa. Verificare condizioni attive con referti "
           "aggiornati.";
  return "Documentazione clinica limitata. Possibile sottostima delle condizioni. Si consiglia verifica manuale.";
}

}  // namespace

bool isDiagnosticSource(const RefertoAnnotato& d) {
  // These flags exclude a report before its type is looked at, even when the type holds a marker.
  if (d.SorgenteMillewin || d.SorgentePortale || d.DataInaffidabile) return false;
  const std::string tipo = text::ToLower(d.TipoReferto);
  for (std::string_view m : kDiagnosticMarkers)
    if (text::Contains(tipo, m)) return true;
  // A type that is present but matches no marker is refused whatever the text length; only a blank
  // type is judged by length.
  return text::TrimSpace(d.TipoReferto).empty() && d.LunghezzaTesto >= kUntypedDiagnosticBytes;
}

CoverageScore ComputeCoverageScore(const std::vector<RefertoAnnotato>& docs, Time now) {
  CoverageScore s;
  if (docs.empty()) {
    s.Level = "low";
    s.BannerReason = "Nessun referto caricato.";
    return s;
  }
  int diagnostic = 0, cda2 = 0, usableText = 0;
  Time latest{};
  for (const auto& d : docs) {
    if (isDiagnosticSource(d)) {
      ++diagnostic;
      // Only diagnostic reports with a date move the latest date.
      if (!IsZero(d.Data) && (IsZero(latest) || d.Data > latest)) latest = d.Data;
    }
    if (d.Strutturato) ++cda2;
    if (d.LunghezzaTesto >= kUsableTextBytes) ++usableText;
  }
  const double n = static_cast<double>(docs.size());
  // Volume reaches its full value at five diagnostic reports.
  const double volume = std::min(1.0, diagnostic / 5.0);
  const int months = IsZero(latest) ? kNoDatedDocument : monthsBetween(latest, now);
  const double recency = months <= 12 ? 0.25 : months <= 24 ? 0.125 : 0;
  // The parts add up to at most 1: 0.15 text, 0.25 recency, 0.4 volume, 0.2 structured. Five
  // usable reports, three of them diagnostic, the latest 14 months old and none structured, give
  // 0.15 + 0.125 + 0.24 = 0.515, "medium".
  double score = 0.15 * (usableText / n) + recency + 0.4 * volume;
  if (cda2 > 0) score += 0.2;
  s.Score = std::clamp(score, 0.0, 1.0);
  s.Level = s.Score < 0.33 ? "low" : s.Score < 0.66 ? "medium" : "high";
  s.NDocsDiagnostic = diagnostic;
  s.NDocsCDA2 = cda2;
  s.MonthsSinceLastDoc = months;
  s.AvgTextQuality = usableText / std::max(1.0, n);
  if (s.Level != "high") s.BannerReason = bannerReason(diagnostic, months);
  return s;
}

}  // namespace breluna::engine
