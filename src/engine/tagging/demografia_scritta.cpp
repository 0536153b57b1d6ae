#include "engine/tagging/demografia_scritta.h"

#include <map>
#include <memory>
#include <string>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/fiscal_code.h"
#include "parser/clinical_date.h"

namespace breluna::engine {
namespace {

constexpr size_t kTextHead = 1024;
constexpr int kMaxAge = 129;

// The month names of written birth dates; built in stage 1.
std::map<std::string, int> monthNames;

// "nata il" reads like "nato il": the feminine form is the common one in reports of women.
struct DemografiaPatterns {
  RE2 sex{R"((?i)\b(?:sesso\s*[:=]?\s*([MF])|(FEM|MAS|MASCHIO|FEMMINA))\b)", RE2::Quiet};
  // The birth-date labels are the date finder's, so a line it skips as a birth date is the one
  // read here; only the month in words is this reader's own.
  RE2 birthWords{std::string("(?i)") + std::string(parser::kBirthLabel) +
                     R"(\s*[:=]?\s*(\d{1,2})\s+(gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\s+(\d{4}))",
                 RE2::Quiet};
  // The form the reports use of the patient: «Sig.ra», «la paziente», «nata il» for a woman;
  // «Sig. Rossi», «il paziente», «nato il» for a man. A single form may be a relative's («la
  // madre, nata a …»), so the demographics take the sex only where the forms agree.
  RE2 womanForms{R"((?i)\b(?:sig\.?ra|signora|la\s+paziente|la\s+sig|nata\s+(?:il|a)\s|paziente\s+di\s+sesso\s+femminile))",
                 RE2::Quiet};
  RE2 manForms{R"(\b(?:(?i:sig)\.\s+\p{Lu}|(?i:signor)\s|(?i:il\s+paziente)|(?i:nato\s+(?:il|a)\s)|(?i:paziente\s+di\s+sesso\s+maschile)))",
               RE2::Quiet};
  // A stated age in years; «età 5 mesi» is the age at some event of infancy, never the patient's.
  RE2 statedAge{
      R"((?i)(?:et[àa]\s*[:=]?\s*(\d{1,3})\b(?:\s*(?:aa|anni)\b)?(?:\s*(mes[ei]|giorni|settimane)\b)?|(?:di\s+)?anni\s+(\d{1,3})|(?:paziente|pz\.?|assistit[oa]|sig(?:\.|nor)\w*\.?|uomo|donna|maschio|femmina|soggetto|persona)[\s,]+(?:di\s+)?(\d{2,3})\s*(?:aa|anni)\b))",
      RE2::Quiet};
};
std::unique_ptr<DemografiaPatterns> demografiaPatterns;

int toInt(const std::string& s) { return static_cast<int>(text::ParseInt(s).value_or(0)); }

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

}  // namespace

startup::LoadResult initDemografiaScritta() {
  monthNames = {{"gennaio", 1}, {"febbraio", 2}, {"marzo", 3},     {"aprile", 4},   {"maggio", 5},    {"giugno", 6},
                {"luglio", 7},  {"agosto", 8},   {"settembre", 9}, {"ottobre", 10}, {"novembre", 11}, {"dicembre", 12}};
  demografiaPatterns = std::make_unique<DemografiaPatterns>();
  for (const RE2* re : std::initializer_list<const RE2*>{&demografiaPatterns->sex, &demografiaPatterns->womanForms, &demografiaPatterns->manForms,
                                                         &demografiaPatterns->birthWords, &demografiaPatterns->statedAge, &parser::WrittenBirthDate()})
    if (!re->ok()) return startup::StopStart(Errorf("profilo_clinico: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"monthNames", monthNames.size()}};
}

DemografiaScritta LeggiDemografia(std::string_view full) {
  DemografiaScritta out;
  if (full.empty()) return out;
  out.PunteggiCF = ScoreCFInText(full);
  if (!demografiaPatterns) return out;
  const DemografiaPatterns& re = *demografiaPatterns;
  std::string_view t = text::CutBytes(full, kTextHead);
  re2::StringPiece in(t.data(), t.size());
  std::string letter, word;
  if (RE2::PartialMatch(in, re.sex, &letter, &word)) {
    if (!letter.empty()) out.Sesso = text::AsciiUpper(letter);
    else out.Sesso.assign(1, text::AsciiUpper(word).starts_with("F") ? 'F' : 'M');
  }
  std::string d, m, y;
  if (RE2::PartialMatch(in, parser::WrittenBirthDate(), &d, &m, &y))
    out.NascitaGiorno = toInt(d), out.NascitaMese = toInt(m), out.NascitaAnno = toInt(y);
  if (RE2::PartialMatch(in, re.birthWords, &d, &m, &y))
    if (auto it = monthNames.find(text::AsciiLower(m)); it != monthNames.end())
      out.NascitaInLettereGiorno = toInt(d), out.NascitaInLettereMese = it->second, out.NascitaInLettereAnno = toInt(y);
  out.EtaDichiarata = statedAgeOf(t, re.statedAge);
  re2::StringPiece whole(full.data(), full.size());
  while (RE2::FindAndConsume(&whole, re.womanForms)) ++out.FormeFemminili;
  whole = re2::StringPiece(full.data(), full.size());
  while (RE2::FindAndConsume(&whole, re.manForms)) ++out.FormeMaschili;
  return out;
}

}  // namespace breluna::engine
