#include "engine/sections/esame_obiettivo.h"

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::engine {
namespace {

constexpr size_t kMinFindingRunes = 15;  // shorter texts say too little to quote

std::string dedupKey(std::string_view testo) {
  std::string k = text::ToLower(cleanEOText(testo));
  while (!k.empty() && (k.back() == ' ' || k.back() == '.' || k.back() == ',' || k.back() == ';' || k.back() == ':'))
    k.pop_back();
  return k;
}

const RE2& allergyStatement() {
  static const RE2 re(
      R"re((?i)^[\s\-*•>.,;:]*(?:allergi|intolleran|ipersensibilit)|)re"
      R"re((?:\b(?:allergi[ae]|intolleranz[ae]|ipersensibilit[aà])|\breazione allergica|)re"
      R"re(\b(?:paziente|soggetto|risulta|not[oa]|riferit[oa]|dichiarat[oa])\s+(?:allergic[oa]|intollerante)))re"
      R"re(\s+(?:a|ad|al|allo|alla|alle|ai|agli|all['’]|verso)(?:\s|['’]|$))re",
      RE2::Quiet);
  return re;
}

}  // namespace

bool StatesAnAllergy(std::string_view in) {
  return RE2::PartialMatch(re2::StringPiece(in.data(), in.size()), allergyStatement());
}

startup::LoadResult initEsameObiettivo() {
  if (auto cut = initSezioniObiettive(); !cut) return cut;
  if (!allergyStatement().ok())
    return startup::StopStart(
        Errorf("esame_obiettivo: %s: %s", allergyStatement().pattern(), allergyStatement().error()));
  return startup::TableSizes{};
}

std::vector<RepertoEO> dedupEO(const std::vector<RepertoEO>& findings) {
  std::vector<RepertoEO> kept;
  std::vector<std::string> keys;
  for (const auto& f : findings) {
    std::string key = dedupKey(f.Testo);
    if (key.empty()) continue;
    bool placed = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (text::Contains(keys[i], key)) {
        placed = true;  // already said, by this finding or a longer one
        break;
      }
      if (text::Contains(key, keys[i])) {
        kept[i] = f;  // the longer text in the place of the shorter
        keys[i] = std::move(key);
        placed = true;
        break;
      }
    }
    if (!placed) {
      kept.push_back(f);
      keys.push_back(std::move(key));
    }
  }
  return kept;
}

std::vector<RepertoEO> ExtractEsameObiettivo(const std::vector<RefertoAnnotato>& reports) {
  std::vector<RepertoEO> out;
  for (const auto& r : reports) out.insert(out.end(), r.SezioniObiettive.begin(), r.SezioniObiettive.end());
  return dedupEO(out);
}

std::vector<RepertoEO> SegniObiettiviDeiReferti(const std::vector<RefertoAnnotato>& reports) {
  std::vector<RepertoEO> out;
  std::unordered_set<std::string> seen;  // lower-cased phrases, across all reports
  for (const auto& r : reports)
    for (const auto& sign : r.SegniObiettivi)
      if (seen.insert(text::ToLower(sign.Testo)).second) out.push_back(sign);
  return out;
}

std::vector<RepertoEO> mergeRepertiDedup(const std::vector<RepertoEO>& first, const std::vector<RepertoEO>& second) {
  std::vector<RepertoEO> out;
  std::vector<std::string> taken;
  auto add = [&](const RepertoEO& r) {
    std::string key = text::ToLower(text::TrimSpace(r.Testo));
    if (key.empty()) return;
    for (const auto& k : taken)
      if (text::Contains(k, key)) return;
    taken.push_back(std::move(key));
    out.push_back(r);
  };
  for (const auto& r : first) add(r);
  for (const auto& r : second) add(r);
  return out;
}

std::string stripPhraseCaseInsensitive(std::string_view in, std::string_view phrase) {
  std::string s(in);
  std::string p = text::ToLowerKeep(phrase);
  if (p.empty()) return s;
  for (;;) {
    std::string lower = text::ToLowerKeep(s);
    size_t at = lower.find(p);
    if (at == std::string::npos) return s;
    size_t end = at + p.size();
    while (end < s.size() && (s[end] == ' ' || s[end] == ',' || s[end] == ';')) ++end;
    s.erase(at, end - at);
  }
}

std::vector<RepertoEO> stripEOContradictions(std::vector<RepertoEO> findings,
                                             const std::vector<ProfiloCondizione>& conditions) {
  const auto& contradictions = eoContradictions();
  if (contradictions.empty() || findings.empty()) return findings;
  std::vector<std::string> phrases;
  for (const auto& [key, list] : contradictions) {
    bool present = false;
    for (const auto& c : conditions)
      if (text::Contains(text::ToLower(c.Nome), key) || text::Contains(text::ToLower(c.Label), key)) {
        present = true;
        break;
      }
    if (present) phrases.insert(phrases.end(), list.begin(), list.end());
  }
  if (phrases.empty()) return findings;
  std::vector<RepertoEO> out;
  for (auto& f : findings) {
    std::string s = f.Testo;
    for (const auto& p : phrases) s = stripPhraseCaseInsensitive(s, p);
    s = cleanEOText(s);
    if (text::RuneCount(s) < kMinFindingRunes) continue;
    f.Testo = std::move(s);
    out.push_back(std::move(f));
  }
  return out;
}

void CollectEsameObiettivo(ClinicalProfile& profile) {
  if (profile.Referti.empty()) return;
  std::vector<RepertoEO> sections = ExtractEsameObiettivo(profile.Referti), signs = SegniObiettiviDeiReferti(profile.Referti);
  // A report whose only examination section is the admission's tells its other signs of the
  // same stay's beginning («Motivo del ricovero: dispnea ed edemi declivi»): they are the
  // admission's too, never the patient's state at a later day.
  std::set<std::string> admissionOnly, laterExam;
  for (const auto& s : sections) (IsAdmissionExamination(s) ? admissionOnly : laterExam).insert(s.Sorgente);
  for (auto& s : signs)
    if (admissionOnly.contains(s.Sorgente) && !laterExam.contains(s.Sorgente)) MarkAdmissionExamination(s);
  std::vector<RepertoEO> merged = mergeRepertiDedup(sections, signs);
  // The certificate copies the patient's state now: one report's examination, the newest.
  std::vector<RepertoEO> findings = stripEOContradictions(std::move(merged), profile.Condizioni);
  profile.RepertiObiettivi = CurrentExamination(findings, profile.Referti);
  // The sight of each eye is measured at the eye visit, seldom at the newest one: its newest
  // reading («Acuità visiva corretta: OD 1/20, OS 1/10») is still the patient's sight.
  auto readsAcuity = [](const RepertoEO& f) {
    const std::string l = text::ToLower(text::TrimSpace(f.Testo));
    return l.starts_with("acuit") || l.starts_with("visus");
  };
  if (std::ranges::none_of(profile.RepertiObiettivi, readsAcuity)) {
    const RepertoEO* newest = nullptr;
    for (const auto& f : findings)
      if (readsAcuity(f) && !IsAdmissionExamination(f) && (!newest || f.Data > newest->Data)) newest = &f;
    if (newest) profile.RepertiObiettivi.push_back(*newest);
  }
}

std::vector<RepertoEO> CurrentExamination(const std::vector<RepertoEO>& findings,
                                          const std::vector<RefertoAnnotato>& reports) {
  // The day each report examined the patient: its own date, but an admission's examination
  // belongs to the first day of the stay when the report's record gives it.
  auto stayStart = [&](const std::string& source) {
    for (const auto& r : reports)
      if (r.NomeFile == source && !IsZero(r.InizioRicovero)) return r.InizioRicovero;
    return Time{};
  };
  struct Examined {
    Time day{};
    bool onlyAdmission = true;
  };
  std::map<std::string, Examined> bySource;
  for (const auto& f : findings) {
    if (text::TrimSpace(f.Testo).empty()) continue;
    auto it = bySource.try_emplace(f.Sorgente, Examined{f.Data}).first;
    if (!IsAdmissionExamination(f)) it->second.onlyAdmission = false;
  }
  // An emergency room's examination is the state the episode began in: once a later report has
  // followed the patient, it is no current finding. (An admission's alone still stands: its
  // letter's stay is the patient's last known examination.)
  Time newestReport{};
  for (const auto& r : reports)
    if (!r.DataInaffidabile && !IsZero(r.Data) && r.Data > newestReport) newestReport = r.Data;
  std::erase_if(bySource, [&](const auto& entry) {
    for (const auto& r : reports)
      if (r.NomeFile == entry.first)
        return text::Contains(text::ToLower(r.TipoReferto), "pronto soccorso") && !IsZero(r.Data) && r.Data < newestReport;
    return false;
  });
  const std::string* newest = nullptr;
  Time newestDay{};
  bool newestAdmission = true;
  for (auto& [source, e] : bySource) {
    if (e.onlyAdmission)
      if (Time start = stayStart(source); !IsZero(start) && (IsZero(e.day) || start < e.day)) e.day = start;
    // The later day wins; on the same day an examination that is not the admission's.
    if (!newest || newestDay < e.day || (newestDay == e.day && newestAdmission && !e.onlyAdmission)) {
      newest = &source;
      newestDay = e.day;
      newestAdmission = e.onlyAdmission;
    }
  }
  std::vector<RepertoEO> out;
  if (!newest) return out;
  for (const auto& f : findings)
    if (f.Sorgente == *newest && (newestAdmission || !IsAdmissionExamination(f))) out.push_back(f);
  return out;
}

}  // namespace breluna::engine
