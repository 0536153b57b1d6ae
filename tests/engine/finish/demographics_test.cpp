#include "engine/finish/demographics.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/started_engine.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "engine/tagging/demografia_scritta.h"
#include "analysis/conversion.h"
#include "engine/knowledge/fiscal_code.h"
#include "engine/tagging/record.h"
#include "parser/parse_file.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

constexpr const char* kAnna = "VRDNNA50C52F205O";  // F, 12/03/1950

using DemographicsTest = testutil::StartedEngineIn2026;

// Each text as the tagger reads it with its report.
std::vector<DemografiaScritta> Letture(const std::vector<std::string>& texts) {
  std::vector<DemografiaScritta> out;
  for (const auto& t : texts) out.push_back(LeggiDemografia(t));
  return out;
}

TEST_F(DemographicsTest, AgeFromBirthDate) {
  struct Case {
    int day, month, year, age;
  } cases[] = {
      {3, 3, 1950, 76},  {15, 6, 1950, 76}, {16, 6, 1950, 75}, {15, 6, 2025, 1},
      {16, 6, 2025, 0},  // not a year old yet
      {31, 2, 1950, 0},  // impossible date, never rolled over into March
      {29, 2, 1952, 74}, {1, 13, 1950, 0}, {0, 1, 1950, 0}, {1, 1, 1900, 0}, {1, 1, 1896, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(computeAgeFromDOB(c.day, c.month, c.year, kToday), c.age) << c.day << "/" << c.month << "/" << c.year;
  // On the birthday of a person born after February of a leap year the year is complete.
  EXPECT_EQ(computeAgeFromDOB(3, 3, 1952, *MakeDate(2026, 3, 3)), 74);  // the birthday
}

TEST_F(DemographicsTest, SexAndAgeFromTexts) {
  std::string beyondHead(1024, 'x');
  beyondHead.append(" sesso: M");
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    const char* sex;
    int age;
  } cases[] = {
      {"sex letter", {"Sesso: f"}, "F", 0},
      {"sex word", {"Paziente MASCHIO"}, "M", 0},
      {"birth date in digits", {"Data di nascita: 03/03/1950"}, "", 76},
      {"birth date with the month in words", {"nato il 3 marzo 1950"}, "", 76},
      {"feminine form in words", {"nata il 3 marzo 1950"}, "", 76},
      {"feminine form in digits", {"nata il 03/03/1950"}, "", 76},
      {"stated age", {"età 72 anni"}, "", 72},
      {"impossible date, then stated age", {"data di nascita 31/02/1950, età 72 anni"}, "", 72},
      {"month 13, then stated age", {"data di nascita 12/13/1950 - anni 72"}, "", 72},
      {"stated age 0", {"età 0 anni"}, "", 0},
      {"stated age 130", {"età 130 anni"}, "", 0},
      {"in two texts", {"sesso: F", "", "donna di 80 anni", "sesso: M età 30"}, "F", 80},
      {"only the first 1024 bytes", {beyondHead}, "", 0},
      // An age in months is an event of infancy; a birth date in any report comes before a
      // stated age.
      {"age in months only", {"Operato a età 7 mesi per difetto interatriale."}, "", 0},
      {"age in months, then in years", {"età 7 mesi all'intervento; attualmente età 31 anni"}, "", 31},
      {"stated age of an event, birth date in a later report",
       {"Intervento cardiochirurgico a età 40 anni.", "Data di nascita: 03/03/1950"}, "", 76},
      // Forms of address and agreement give the sex when at least two agree and none disagrees.
      {"a man's forms", {"Sig. Bruno Fabbri, visita del 02/05/2026", "Il paziente riferisce dispnea da sforzo."}, "M", 0},
      {"a woman's forms", {"Sig.ra Lina Gatti", "La paziente è autonoma nelle ADL."}, "F", 0},
      {"one form only", {"Il paziente riferisce dispnea."}, "", 0},
      {"a relative's form disagrees",
       {"Sig.ra Lina Gatti", "La paziente vive sola; il fratello, nato a Bari, è cardiopatico."}, "", 0},
      {"a written sex comes first", {"Sesso: M", "La paziente", "Sig.ra Gatti"}, "M", 0},
  };
  for (const auto& c : cases) {
    TextDemographics d = extractDemographicsFromText(Letture(c.texts), kToday);
    EXPECT_EQ(d.sex, c.sex) << c.what;
    EXPECT_EQ(d.age, c.age) << c.what;
  }
}

DocParsed Named(std::string name) {
  DocParsed d;
  d.NomeFile = std::move(name);
  return d;
}

TEST_F(DemographicsTest, SourcesInOrder) {
  std::string filler(2000, 'x');
  std::string annaInText = filler + " paziente " + kAnna + " " + filler;
  using Steps = std::array<std::string, 4>;
  struct Case {
    const char* what;
    std::string cf;
    std::vector<DocParsed> docs;
    std::vector<std::string> texts;
    Steps steps;
    std::string by, wantCF, wantSex;
    int wantAge;
  } cases[] = {
      {"given code, trimmed and upper-cased", " vrdnna50c52f205o ", {}, {"sesso: M"},
       {"ok", "skipped", "skipped", "skipped"}, "step1", kAnna, "F", 76},
      {"given code of 15 characters: the documents decide", "VRDNNA50C52F205",
       {Named(std::string(kAnna) + "_a.pdf")}, {}, {"invalid_length", "resolved", "skipped", "skipped"}, "step2", kAnna,
       "F", 76},
      {"a code that does not decode stays; the texts give age and sex", "RSSMRA80X01H501Q", {}, {annaInText},
       {"decode_failed", "no_documents", "resolved", "skipped"}, "step3", "RSSMRA80X01H501Q", "F", 76},
      {"free text only", "", {}, {"Sesso: M, età 40 anni"}, {"not_provided", "no_documents", "no_match", "resolved"},
       "step4", "", "M", 40},
      {"free text, sex only", "", {Named("referto.pdf")}, {"sesso: M"}, {"not_provided", "no_match", "no_match", "partial"},
       "step4", "", "M", 0},
      {"nothing anywhere", "", {}, {"referto"}, {"not_provided", "no_documents", "no_match", "no_match"}, "none", "", "",
       0},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Documenti = c.docs;
    p.Referti = BuildRecord(c.docs, {});
    DemographicsResolution r = ResolveDemographicsCF(p, c.cf, Letture(c.texts), kToday);
    EXPECT_EQ(r.Steps, c.steps) << c.what;
    EXPECT_EQ(r.ResolvedBy, c.by) << c.what;
    EXPECT_EQ(p.CF, c.wantCF) << c.what;
    EXPECT_EQ(p.Sesso, c.wantSex) << c.what;
    EXPECT_EQ(p.Eta, c.wantAge) << c.what;
    EXPECT_EQ(r.AgeKnown, c.wantAge > 0) << c.what;
    EXPECT_EQ(r.CFKnown, !c.wantCF.empty()) << c.what;
  }

  // A code found later in the texts never replaces the code already set.
  ClinicalProfile p;
  p.CF = "BNCLCU75B10L219M";
  SetDemographicsFromCF(p, "", Letture({annaInText}), kToday);
  EXPECT_EQ(p.CF, "BNCLCU75B10L219M");
  EXPECT_EQ(p.Sesso, "F");
}

// The written reports of the demonstration patient, as the analysis reads them: one patient's
// code across the folder, age and sex from it, birth date and place from it.
TEST_F(DemographicsTest, DemonstrationReports) {
  std::string demo = testutil::SourceDir() + "/demo/Referti demo/";
  std::vector<DocParsed> docs;
  std::vector<analysis::DocInput> inputs;
  log::SetStderrEnabled(false);
  for (const char* f : {"VRDNNA50C52F205O_lettera_dimissione.pdf", "VRDNNA50C52F205O_referto_laboratorio_fse_2025-09-15.pdf",
                        "visita_cardiologica.docx", "visita_diabetologica.rtf"}) {
    auto doc = parser::ParseFile(demo + f);
    ASSERT_TRUE(doc) << f;
    docs.push_back(analysis::parsedDocToDocParsed(*doc));
    inputs.push_back({doc->NomeFile, doc->Testo, {}});
  }
  log::SetStderrEnabled(true);
  analysis::CFCoerenzaResult coherence = analysis::CheckCFCoerenza(inputs);
  EXPECT_TRUE(coherence.Coerente);
  EXPECT_EQ(coherence.CFPaziente, kAnna);
  EXPECT_TRUE(coherence.FileSospetti.empty());

  ClinicalProfile p;
  p.Documenti = docs;
  p.Referti = BuildRecord(docs, {});
  std::vector<DemografiaScritta> letture;
  for (const auto& r : p.Referti) letture.push_back(r.Demografia);
  SetDemographicsFromCF(p, "", letture, kToday);
  EXPECT_EQ(p.CF, kAnna);
  EXPECT_EQ(p.Sesso, "F");
  EXPECT_EQ(p.Eta, 76);

  auto a = ExtractAnagrafica(p.CF, p.Referti, kToday);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->DataNascita, "12/03/1950");
  EXPECT_EQ(a->Sources["data_nascita"].File, "(da CF)");
  EXPECT_EQ(a->LuogoNascita, "MILANO");
  EXPECT_EQ(a->Sources["luogo_nascita"].File, "(da CF cod catastale)");
}

}  // namespace
}  // namespace breluna::engine
