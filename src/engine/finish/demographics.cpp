#include "engine/finish/demographics.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/refine/label_code_agreement.h"
#include "engine/scores/scores.h"
#include "engine/knowledge/fiscal_code.h"
#include "parser/clinical_date.h"

namespace breluna::engine {
namespace {

constexpr size_t kTextHead = 1024;
constexpr int kMaxAge = 129;

// The month names of written birth dates; built in stage 1.
std::map<std::string, int> monthNames;

// "nata il" reads like "nato il": the feminine form is the common one in reports of women.
struct Patterns {
  RE2 sex{R"((?i)\b(?:sesso\s*[:=]?\s*([MF])|(FEM|MAS|MASCHIO|FEMMINA))\b)", RE2::Quiet};
  // The birth-date labels are the date finder's, so a line it skips as a birth date is the one
  // read here; only the month in words is this reader's own.
  RE2 birthWords{std::string("(?i)") + std::string(parser::kBirthLabel) +
                     R"(\s*[:=]?\s*(\d{1,2})\s+(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\s+(\d{4}))",
                 RE2::Quiet};
  // The form the reports use of the patient: «Sig.ra», «la paziente», «nata il» for a woman;
  // «Sig. Rossi», «il paziente», «nato il» for a man. A single form may be a relative's («la
  // madre, nata a …»), so the sex is taken only where the forms agree (see below).
  RE2 womanForms{R"((?i)\b(?:sig\.?ra|signora|la\s+paziente|la\s+sig|nata\s+(?:il|a)\s|paziente\s+di\s+sesso\s+femminile))",
                 RE2::Quiet};
  RE2 manForms{R"(\b(?:(?i:sig)\.\s+\p{Lu}|(?i:signor)\s|(?i:il\s+paziente)|(?i:nato\s+(?:il|a)\s)|(?i:paziente\s+di\s+sesso\s+maschile)))",
               RE2::Quiet};
  // A stated age in years; «età 5 mesi» is the age at some event of infancy, never the patient's.
  RE2 statedAge{
      R"((?i)(?:et[àa]\s*[:=]?\s*(\d{1,3})\b(?:\s*(?:aa|anni)\b)?(?:\s*(mes[ei]|giorni|settimane)\b)?|(?:di\s+)?anni\s+(\d{1,3})|(?:paziente|pz\.?|assistit[oa]|sig(?:\.|nor)\w*\.?|uomo|donna|maschio|femmina|soggetto|persona)[\s,]+(?:di\s+)?(\d{2,3})\s*(?:aa|anni)\b))",
      RE2::Quiet};
};
std::unique_ptr<Patterns> patterns;

int toInt(const std::string& s) { return static_cast<int>(text::ParseInt(s).value_or(0)); }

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

startup::LoadResult initDemographics() {
  monthNames = {{"gennaio", 1}, {"febbraio", 2}, {"marzo", 3},     {"aprile", 4},   {"maggio", 5},    {"giugno", 6},
                {"luglio", 7},  {"agosto", 8},   {"settembre", 9}, {"ottobre", 10}, {"novembre", 11}, {"dicembre", 12}};
  patterns = std::make_unique<Patterns>();
  for (const RE2* re : std::initializer_list<const RE2*>{&patterns->sex, &patterns->womanForms, &patterns->manForms,
                                                         &patterns->birthWords, &patterns->statedAge, &parser::WrittenBirthDate()})
    if (!re->ok()) return startup::StopStart(Errorf("profilo_clinico: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"monthNames", monthNames.size()}};
}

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

// The first stated age in years of a text, 0 when none: «età 5 mesi» is skipped, a later «età
// 22 anni» is read.
int statedAgeOf(std::string_view t, const RE2& re) {
  re2::StringPiece in(t.data(), t.size());
  std::string g[4];
  while (RE2::FindAndConsume(&in, re, &g[0], &g[1], &g[2], &g[3])) {
    if (!g[1].empty()) continue;  // months, days or weeks
    for (const std::string* s : {&g[0], &g[2], &g[3]})
      if (!s->empty()) {
        int age = toInt(*s);
        return age >= 1 && age <= kMaxAge ? age : 0;
      }
  }
  return 0;
}

// The sex the forms of address and agreement give, where every form found agrees and at least
// two are found; "" otherwise.
std::string sexOfForms(const std::vector<std::string>& texts, const Patterns& re) {
  int woman = 0, man = 0;
  for (const auto& t : texts) {
    re2::StringPiece in(t);
    while (RE2::FindAndConsume(&in, re.womanForms)) ++woman;
    in = re2::StringPiece(t);
    while (RE2::FindAndConsume(&in, re.manForms)) ++man;
  }
  if (woman >= 2 && man == 0) return "F";
  if (man >= 2 && woman == 0) return "M";
  return "";
}

TextDemographics extractDemographicsFromText(const std::vector<std::string>& texts, Time now) {
  TextDemographics out;
  if (!patterns) return out;
  const Patterns& re = *patterns;
  // A birth date in any text before a stated age in any: an age written of an event («operato a
  // età 40 anni») is weaker than a date of birth in another report.
  for (const auto& full : texts) {
    if (full.empty()) continue;
    std::string_view t = text::CutBytes(full, kTextHead);
    re2::StringPiece in(t.data(), t.size());
    if (out.sex.empty()) {
      std::string letter, word;
      if (RE2::PartialMatch(in, re.sex, &letter, &word)) {
        if (!letter.empty()) out.sex = text::AsciiUpper(letter);
        else out.sex.assign(1, text::AsciiUpper(word).starts_with("F") ? 'F' : 'M');
      }
    }
    if (out.age == 0) {
      std::string d, m, y;
      if (RE2::PartialMatch(in, parser::WrittenBirthDate(), &d, &m, &y)) out.age = computeAgeFromDOB(toInt(d), toInt(m), toInt(y), now);
    }
    if (out.age == 0) {
      std::string d, m, y;
      if (RE2::PartialMatch(in, re.birthWords, &d, &m, &y))
        if (auto it = monthNames.find(text::AsciiLower(m)); it != monthNames.end())
          out.age = computeAgeFromDOB(toInt(d), it->second, toInt(y), now);
    }
  }
  for (const auto& full : texts) {
    if (out.age > 0) break;
    out.age = statedAgeOf(text::CutBytes(full, kTextHead), re.statedAge);
  }
  if (out.sex.empty()) out.sex = sexOfForms(texts, re);
  return out;
}

DemographicsResolution ResolveDemographicsCF(ClinicalProfile& p, std::string_view cfIn,
                                             const std::vector<std::string>& texts, Time now) {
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
    CFScore best = DetectPatientCFScored(texts);
    if (best.code.empty()) r.Steps[2] = "no_match";
    else fromCode(2, best.code);
  }
  // 4. Sex and age written in the texts.
  if (incomplete(p)) {
    TextDemographics t = extractDemographicsFromText(texts, now);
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

void SetDemographicsFromCF(ClinicalProfile& p, std::string_view cf, const std::vector<std::string>& texts, Time now) {
  int eta = p.Eta;
  std::string sesso = p.Sesso;
  ResolveDemographicsCF(p, cf, texts, now);
  if ((p.Eta != eta || p.Sesso != sesso) && !p.ScoreClinici.empty()) RecalcScoreEstesi(p);
}

}  // namespace breluna::engine
