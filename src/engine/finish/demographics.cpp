#include "engine/finish/demographics.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/refine/label_code_agreement.h"
#include "engine/scores/scores.h"
#include "engine/knowledge/fiscal_code.h"
#include "engine/tagging/demografia_scritta.h"

namespace breluna::engine {
namespace {

constexpr int kMaxAge = 129;

// What one code gave the profile: an age and/or a sex where they were missing.
struct Gained {
  bool age = false, sex = false;
};
Gained applyCode(ClinicalProfile& p, const std::string& cf, Time now) {
  Gained g;
  if (p.CF.empty()) p.CF = cf;
  if (p.Eta == 0)
    if (auto age = CalcolaEtaDaCF(cf, now); age && *age > 0) p.Eta = *age, g.age = true;
  if (p.Sesso.empty())
    if (auto a = DecodeCFAnagrafici(cf, now)) p.Sesso = a->sex, g.sex = true;
  return g;
}

bool incomplete(const ClinicalProfile& p) { return p.Sesso.empty() || p.Eta == 0; }
bool anyKnown(const ClinicalProfile& p) { return !p.Sesso.empty() || p.Eta > 0; }

// Drops the conditions impossible for the patient's sex, recording each; a condition that keeps
// its general code instead of the other sex's variant takes it in the certificate's code list too.
void applySexFilter(ClinicalProfile& p) {
  std::vector<ProfiloCondizione> kept = ApplySexRestrictionFilter(p.Condizioni, p.Sesso);
  std::map<std::string, std::string> recoded;  // the variant's code -> the general one
  std::set<std::string> dropped;
  for (const auto& c : p.Condizioni) {
    auto k = std::ranges::find_if(kept, [&](const ProfiloCondizione& x) { return x.Nome == c.Nome && x.Label == c.Label; });
    if (k == kept.end()) {
      p.FilteredConds.push_back({c, "sex_restriction", "Cond sesso-incompatibile con il paziente (filtro r4_sex_restriction)"});
      dropped.insert(c.CodiceICD9);
    } else if (k->CodiceICD9 != c.CodiceICD9) {
      recoded[c.CodiceICD9] = k->CodiceICD9;
    }
  }
  p.Condizioni = std::move(kept);
  std::set<std::string> stillCoded;
  for (const auto& c : p.Condizioni) stillCoded.insert(c.CodiceICD9);
  for (auto& k : p.CodiciICD9)
    if (auto r = recoded.find(k.Codice); r != recoded.end()) k.Codice = r->second;
  std::erase_if(p.CodiciICD9, [&](const CodiceICD9& k) { return dropped.contains(k.Codice) && !stillCoded.contains(k.Codice); });
}

}  // namespace

startup::LoadResult initDemographics() { return initDemografiaScritta(); }

int computeAgeFromDOB(int day, int month, int year, Time now) {
  if (year < 1901 || year > 2029 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  if (day > DaysInMonth(year, month)) return 0;
  // Completed years by month and day: comparing days of the year would age a person born after
  // February of a leap year one day late (and the other way round).
  CivilDate today = ToLocal(now);
  int age = today.year - year;
  if (today.month < month || (today.month == month && today.day < day)) --age;
  return age >= 1 && age <= kMaxAge ? age : 0;
}

TextDemographics extractDemographicsFromText(const std::vector<DemografiaScritta>& letture, Time now) {
  TextDemographics out;
  // A birth date in any report before a stated age in any: an age written of an event («operato
  // a età 40 anni») is weaker than a date of birth in another report.
  for (const auto& l : letture) {
    if (out.sex.empty()) out.sex = l.Sesso;
    if (out.age == 0) out.age = computeAgeFromDOB(l.NascitaGiorno, l.NascitaMese, l.NascitaAnno, now);
    if (out.age == 0) out.age = computeAgeFromDOB(l.NascitaInLettereGiorno, l.NascitaInLettereMese, l.NascitaInLettereAnno, now);
  }
  for (const auto& l : letture) {
    if (out.age > 0) break;
    out.age = l.EtaDichiarata;
  }
  // The sex the forms of address and agreement give, where every form found agrees and at least
  // two are found.
  if (out.sex.empty()) {
    int woman = 0, man = 0;
    for (const auto& l : letture) woman += l.FormeFemminili, man += l.FormeMaschili;
    if (woman >= 2 && man == 0) out.sex = "F";
    if (man >= 2 && woman == 0) out.sex = "M";
  }
  return out;
}

DemographicsResolution ResolveDemographicsCF(ClinicalProfile& p, std::string_view cfIn,
                                             const std::vector<DemografiaScritta>& letture, Time now) {
  DemographicsResolution r;
  // 1. The code the caller gave.
  std::string cf = text::AsciiUpper(text::TrimSpace(cfIn));
  if (!cf.empty() && cf.size() != 16) {
    r.Steps[0] = "invalid_length";
  } else if (!cf.empty()) {
    p.CF = cf;
    auto age = CalcolaEtaDaCF(cf, now);
    if (age && *age >= 0) p.Eta = *age;
    auto a = DecodeCFAnagrafici(cf, now);
    p.Sesso = a ? a->sex : "";
    bool ok = age && *age >= 0 && a;
    r.Steps[0] = ok ? "ok" : "decode_failed";
    if (ok) r.ResolvedBy = "step1";
  }
  // 2 and 3. The code of the documents, then the best-scored code of the texts.
  auto fromCode = [&](int step, const std::string& code) {
    bool knownBefore = anyKnown(p);
    Gained g = applyCode(p, code, now);
    bool got = g.age || g.sex;
    r.Steps[step] = got ? "resolved" : "decode_failed";
    if (got && !knownBefore && r.ResolvedBy == "none") r.ResolvedBy = Sprintf("step%d", step + 1);
  };
  if (incomplete(p)) {
    if (p.Referti.empty()) {
      r.Steps[1] = "no_documents";
    } else if (std::string code = detectPatientCF(p.Referti); code.empty()) {
      r.Steps[1] = "no_match";
    } else {
      fromCode(1, code);
    }
  }
  if (incomplete(p)) {
    std::map<std::string, int> summed;
    for (const auto& l : letture)
      for (const auto& [code, score] : l.PunteggiCF) summed[code] += score;
    CFScore best = BestScoredCF(summed);
    if (best.code.empty()) r.Steps[2] = "no_match";
    else fromCode(2, best.code);
  }
  // 4. Sex and age written in the texts.
  if (incomplete(p)) {
    TextDemographics t = extractDemographicsFromText(letture, now);
    bool took = false;
    if (p.Sesso.empty() && !t.sex.empty()) p.Sesso = t.sex, took = true;
    if (p.Eta == 0 && t.age > 0) p.Eta = t.age, took = true;
    if (!took) r.Steps[3] = "no_match";
    else r.Steps[3] = (p.Eta > 0 && !p.Sesso.empty()) ? "resolved" : "partial";
    if (took && r.ResolvedBy == "none") r.ResolvedBy = "step4";
  }
  r.AgeKnown = p.Eta > 0;
  r.SexKnown = !p.Sesso.empty();
  r.CFKnown = !p.CF.empty();
  if (!p.Sesso.empty()) applySexFilter(p);
  return r;
}

void SetDemographicsFromCF(ClinicalProfile& p, std::string_view cf, const std::vector<DemografiaScritta>& letture, Time now) {
  int eta = p.Eta;
  std::string sesso = p.Sesso;
  ResolveDemographicsCF(p, cf, letture, now);
  if ((p.Eta != eta || p.Sesso != sesso) && !p.ScoreClinici.empty()) RecalcScoreEstesi(p);
}

}  // namespace breluna::engine
