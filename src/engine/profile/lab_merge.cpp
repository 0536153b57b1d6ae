#include "engine/profile/lab_merge.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/lab_inference.h"
#include "engine/knowledge/lab_vocabulary.h"
#include "engine/knowledge/unita_grafia.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/lab_unit_reconcile.h"
#include "engine/tagging/lab_values.h"

namespace breluna::engine {

namespace {

// Whether a value read by the laboratory vocabulary (parseLabValue, as the lab-value normaliser
// reads it) is whole.
bool whole(double v) { return std::floor(v) == v; }

// How much newer a value on oxygen may be than a room-air one that still grades the failure.
constexpr auto kRoomAirStands = std::chrono::hours(24 * 366);

int sourceRank(std::string_view kind) { return kind == "visita" ? 1 : kind == "analisi" ? 2 : 0; }

long long thousandths(double v) { return std::llround(v * 1000); }

bool sameDay(Time a, Time b) {
  CivilDate x = ToLocal(a), y = ToLocal(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

// The same instant six calendar months earlier; a day past the end of the month rolls over
// into the next one (31 August -> 3 March, or 2 March in a leap year).
Time sixMonthsBefore(Time t) {
  CivilDate c = ToLocal(t);
  int month = c.month - 6, year = c.year;
  if (month < 1) month += 12, --year;
  int dim = DaysInMonth(year, month);
  auto base = MakeDateTime(year, month, std::min(c.day, dim), c.hour, c.minute, c.second);
  if (!base) return t;
  return *base + std::chrono::hours(24) * std::max(0, c.day - dim);
}

// The report's verdict as a tag carries it (a flag cell or a structured interpretation code):
// "H", "L", "A", or "" for none or normal.
std::string flagDelReferto(std::string_view interp) {
  std::string f = flagNormalizzato(interp);
  if (!f.empty()) return f;
  std::string code = text::ToUpper(text::TrimSpace(interp));
  if (code.empty() || code == "N") return "";
  if (code.starts_with("H") || code == ">") return "H";
  if (code.starts_with("L") || code == "<") return "L";
  return "A";
}

// One reading written twice on the same day: the same number, or the same quantity in two units
// («PCR 0,4 mg/dL» in the table, «PCR 4,0 mg/L» where the prose reader converted it).
bool sameReading(const std::string& name, const LabDataPoint& a, const LabDataPoint& b) {
  if (std::abs(a.Valore - b.Valore) < 0.01) return true;
  if (stessaUnita(a.Unita, b.Unita)) return false;
  auto [okA, va] = reconcileLabValue(name, a.Unita, a.Valore);
  auto [okB, vb] = reconcileLabValue(name, b.Unita, b.Valore);
  return okA && okB && std::abs(va - vb) <= 0.01 * std::max(std::abs(va), std::abs(vb));
}

}  // namespace

void dateRepeatedAdmissionValues(std::vector<ClinicalTag>& tags) {
  for (auto& t : tags) {
    if (t.Categoria != "lab" || t.Sezione != kSezioneIngressoAcuto || IsZero(t.Data) || t.Data != t.DocDate) continue;
    auto value = parseLabValue(t.Valore);
    if (!value) continue;
    const ClinicalTag* measured = nullptr;
    for (const auto& o : tags) {
      if (o.Categoria != "lab" || o.Nome != t.Nome || o.Sorgente == t.Sorgente || IsZero(o.Data) || !(o.Data < t.Data))
        continue;
      auto other = parseLabValue(o.Valore);
      if (!other || std::abs(*other - *value) >= 0.01 || !stessaUnita(o.Unita, t.Unita)) continue;
      if (!measured || o.Data > measured->Data) measured = &o;
    }
    if (measured) t.Data = measured->Data;
  }
}

void mergeLabTag(LabTables& labs, const ClinicalTag& t) {
  std::string name = t.Nome;
  if (auto it = labSynonyms.find(name); it != labSynonyms.end()) name = it->second;
  std::string value = t.Valore;
  while (!value.empty() && (value.back() == '.' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
  auto num = parseLabValue(value);
  if (t.Unita.empty()) {
    const LabRangeEntry* range = labRangeOf(name);
    bool year = num && whole(*num) && *num >= 1900 && *num <= 2100 && range && !range->Unita.empty();
    if (year || labsUnitRequired.contains(name)) return;
  }
  Derivazione d;
  d.File = t.Sorgente;
  d.TipoReferto = t.TipoReferto;
  d.Sezione = t.Sezione;
  d.Keyword = name;
  d.FraseVerbatim = t.Contesto;
  d.Verbatim = true;

  if (t.DataInaffidabile) labs.uncertainFiles.insert(t.Sorgente);
  if (num) labs.pointMentions.try_emplace({name, t.Sorgente, t.Data, thousandths(*num)}, d);
  auto held = labs.retained.find(name);
  bool wins = held == labs.retained.end();
  if (!wins) {
    const ProfiloValore& old = held->second;
    const std::string& oldKind = labs.sourceKind[name];
    int rNew = sourceRank(t.TipoSorgente), rOld = sourceRank(oldKind);
    const bool oldUncertain = labs.uncertain.contains(name);
    // A value of a report of uncertain date (a reprint, an undated copy) is never the current one
    // beside a reliably dated value, whatever date it seems to carry.
    // A gas value read on added oxygen does not grade a respiratory failure: another report's
    // room-air value of the same year stands beside a newer one on oxygen, and takes the place
    // of an older one. Within one report the tagger has already chosen.
    const bool oldOxygen = valoreInOssigeno(old), newOxygen = t.Sezione == kSezioneInOssigeno;
    const bool airOfTheYear = newOxygen != oldOxygen && t.Sorgente != old.Sorgente && !IsZero(t.Data) && !IsZero(old.Data) &&
                              (newOxygen ? t.Data - old.Data : old.Data - t.Data) <= kRoomAirStands;
    if (t.DataInaffidabile != oldUncertain) wins = oldUncertain;
    else if (airOfTheYear) wins = oldOxygen;
    else if (t.Data == old.Data) wins = rNew > rOld;
    else if (labsNewestWins.contains(name)) wins = t.Data > old.Data;
    else wins = t.Data > old.Data && !(oldKind == "analisi" && rNew < rOld);
  }
  if (wins) {
    ProfiloValore v;
    v.Nome = name;
    v.Valore = value;
    v.Unita = t.Unita;
    v.Data = t.Data;
    v.Sorgente = t.Sorgente;
    v.Derivazioni = {std::move(d)};
    labs.retained[name] = std::move(v);
    labs.sourceKind[name] = t.TipoSorgente;
    if (t.DataInaffidabile) labs.uncertain.insert(name);
    else labs.uncertain.erase(name);
  } else {
    held->second.Derivazioni.push_back(std::move(d));
  }
  if (num && t.Sezione == kSezioneIngressoAcuto) labs.admissionPoints.insert({name, t.Sorgente, t.Data});
  if (num) {
    LabDataPoint point{*num, t.Data, t.Sorgente};
    point.Unita = t.Unita;
    point.Flag = flagDelReferto(t.Interp);
    if (auto r = leggiRiferimento(t.Riferimento)) point.RefMin = r->Min, point.RefMax = r->Max;
    auto& pts = labs.points[name];
    auto dup = std::find_if(pts.begin(), pts.end(), [&](const LabDataPoint& p) {
      return sameDay(p.Data, t.Data) && sameReading(name, p, point);
    });
    if (dup == pts.end()) {
      pts.push_back(std::move(point));
    } else if (dup->Flag.empty() && !dup->RefMin && !dup->RefMax && (!point.Flag.empty() || point.RefMin || point.RefMax)) {
      // The same reading from the report's table, which says what the laboratory thinks of it.
      *dup = std::move(point);
    }
  }
  if (!t.Unita.empty()) labs.units[name] = t.Unita;
}

void applyRecentLabMaximum(LabTables& labs, Time now) {
  static const char* const kRecentMax[] = {"HbA1c", "INR", "troponina", "PCR", "creatinina", "BNP", "NT-proBNP", "BNP_proB"};
  const Time since = sixMonthsBefore(now);
  for (const char* name : kRecentMax) {
    auto held = labs.retained.find(name);
    auto pts = labs.points.find(name);
    if (held == labs.retained.end() || pts == labs.points.end()) continue;
    const LabDataPoint* best = nullptr;
    const bool reliable = !labs.uncertain.contains(name);
    for (const auto& p : pts->second) {
      if (reliable && labs.uncertainFiles.contains(p.Sorgente)) continue;
      if (labs.admissionPoints.contains({name, p.Sorgente, p.Data}) &&
          std::ranges::any_of(pts->second, [&](const LabDataPoint& q) { return q.Data > p.Data; }))
        continue;
      if (!IsZero(p.Data) && p.Data >= since && (!best || p.Valore > best->Valore)) best = &p;
    }
    if (!best) continue;
    ProfiloValore& v = held->second;
    if (std::string shortest = FormatFloatShortest(best->Valore); shortest != v.Valore) {
      v.Valore = shortest;
      v.Data = best->Data;
      v.Sorgente = best->Sorgente;
      // The value is cited from the report that holds it: the mention that gave this very point
      // comes first, even when a newer report's value had taken the place of that report's
      // mentions; else that report's mentions come first.
      auto own = labs.pointMentions.find({name, best->Sorgente, best->Data, thousandths(best->Valore)});
      if (own != labs.pointMentions.end()) {
        std::erase_if(v.Derivazioni, [&](const Derivazione& d) {
          return d.File == own->second.File && d.FraseVerbatim == own->second.FraseVerbatim && d.Sezione == own->second.Sezione;
        });
        v.Derivazioni.insert(v.Derivazioni.begin(), own->second);
      } else {
        std::stable_partition(v.Derivazioni.begin(), v.Derivazioni.end(),
                              [&](const Derivazione& d) { return d.File == best->Sorgente; });
      }
    }
  }
}

void gradeValoriLab(std::vector<ProfiloValore>& values, const LabTables& labs) {
  for (auto& val : values) {
    auto pts = labs.points.find(val.Nome);
    if (pts == labs.points.end() || pts->second.empty()) {
      val.Confidence = "media";
      val.NumOccorrenze = 1;
      continue;
    }
    const auto& points = pts->second;
    val.NumOccorrenze = static_cast<int>(points.size());
    auto num = parseLabValue(val.Valore);
    if (!num) {
      val.Confidence = "media";
      continue;
    }
    const double v = *num;
    int close = 0;
    for (const auto& p : points)
      if (v != 0 && p.Valore != 0 && std::max(p.Valore / v, v / p.Valore) <= 1.1) ++close;
    val.Confidence = close >= 2 ? "alta" : (points.size() == 1 || close == 1) ? "media" : "bassa";
    // A reading far from the median of three or more is the one misread. Of two readings the
    // median is their mean and names neither: a newer figure far from an older one is the course
    // of the disease (a FEV1 or a MMSE fallen since), which grades the patient now.
    if (points.size() >= 3) {
      std::vector<double> all;
      for (const auto& p : points) all.push_back(p.Valore);
      double m = medianFloat(std::move(all));
      if (m > 0 && std::max(v / m, m / v) > 1.5) {
        val.Sospetto = true;
        val.Confidence = "bassa";
      }
    }
    if (const LabRangeEntry* r = labRangeOf(val.Nome)) {
      // A measure normal from its floor up (an open upper bound: eGFR, FEV1 and DLCO in % of the
      // predicted) falls with the disease as far as its physical limit: an eGFR of 17 is a kidney
      // near dialysis, not a misread. Only a closed range makes a figure far below it doubtful.
      const bool openAbove = r->RefMax >= 900;
      if ((r->AbsMax > 0 && v > r->AbsMax) || (r->AbsMin > 0 && v > 0 && v < r->AbsMin) ||
          (!openAbove && r->RefMin > 0 && v > 0 && v < 0.3 * r->RefMin))
        val.Sospetto = true;
    }
  }
  // The same text read for three or more analytes is more likely a column misread than a result.
  std::map<std::string, std::vector<ProfiloValore*>> byText;
  for (auto& val : values)
    if (!val.Valore.empty() && labRangeOf(val.Nome)) byText[val.Valore].push_back(&val);
  for (auto& [_, group] : byText) {
    if (group.size() < 3) continue;
    for (ProfiloValore* val : group) {
      val->Sospetto = true;
      val->Confidence = "bassa";
    }
  }
}

std::optional<double> Fev1PercentoDelTeorico(const ClinicalProfile& profile) {
  for (const ProfiloValore& v : profile.ValoriLab) {
    if (v.Nome != "FEV1" || v.Sospetto || text::TrimSpace(v.Unita) != "%") continue;
    const std::optional<double> fev1 = text::ParseDecimal(v.Valore);
    if (!fev1 || *fev1 <= 0 || *fev1 > 150) return std::nullopt;
    return fev1;
  }
  return std::nullopt;
}

}  // namespace breluna::engine
