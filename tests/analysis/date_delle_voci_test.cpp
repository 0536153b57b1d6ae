#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "analysis/analyze_full.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

// The date each item of a patient's history takes, on small folders written as clinics print them.
class ItemDatesOfTheHistory : public QuietFolderTest {};


// A date written right beside a condition is its date: «noto dal 2002» dates the diabetes, not
// the insulin «dal 2014»; a heading «Diagnosi (07/2023)» dates the tumour on the line below it;
// «esiti di emorragia cerebrale talamica sinistra (10/2024) con emiparesi destra, afasia … e
// disfagia» dates the outcome and every deficit it came with, none left «Data da precisare».
// Near misses: «Ipertensione arteriosa nota, cardiopatia ischemica dal 2018» leaves the
// hypertension undated, and «Gonartrosi bilaterale, protesi totale d'anca destra (2017)» gives
// the prosthesis' year to no arthrosis.
TEST_F(ItemDatesOfTheHistory, ADateWrittenBesideAConditionIsItsOwn) {
  FullAnalysis a = QuietAnalysisOf("anni_accanto_alla_voce");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  const std::pair<const char*, const char*> cases[] = {
      {"diabete_tipo2", "01/01/2002"},
      {"neoplasia_attiva", "01/07/2023"},
      {"postumi_ictus", "01/10/2024"},
      {"emiplegia", "01/10/2024"},
      {"afasia", "01/10/2024"},
      {"disfagia", "01/10/2024"},
      {"ipertensione", ""},
  };
  ExpectOnsets(p, cases);
  for (const auto& c : p.Condizioni)
    if (text::Contains(c.Nome, "artrosi")) EXPECT_NE(DataScritta(c.DataPrimaDiagnosi), "01/01/2017") << c.Nome;

  const std::string& anamnesi = a.texts.Anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "2002: Diabete mellito tipo 2")) << anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "07/2023: Tumore maligno della prostata")) << anamnesi;
  const size_t stroke = anamnesi.find("10/2024: ");
  ASSERT_NE(stroke, std::string::npos) << anamnesi;
  // The deficits may be told with the stroke they follow («Esiti di ictus … con emiparesi destra e
  // afasia») or as items of their own: either way under the stroke's date.
  const std::string lower = text::ToLower(anamnesi);
  for (const char* deficit : {"esiti di ictus", "emiparesi destra", "afasia", "disfagia"}) {
    const size_t at = lower.find(deficit);
    EXPECT_TRUE(at != std::string::npos && at > stroke) << deficit << " in " << anamnesi;
  }
  const size_t hypertension = anamnesi.find("Ipertensione arteriosa");
  EXPECT_TRUE(anamnesi.starts_with("Data da precisare: ") && hypertension < anamnesi.find("2002: ")) << anamnesi;
  EXPECT_FALSE(text::Contains(anamnesi, "2014:")) << anamnesi;
  EXPECT_FALSE(text::Contains(anamnesi, "2018: Ipertensione")) << anamnesi;
}

// A node count of a stage («pN2a (6/22)», «3/15 linfonodi»), a score against its maximum («MMSE
// 11/30»), a count of doses («7/8 somministrazioni») and a visus in tenths date nothing: no
// condition, procedure or therapy takes a month of 2022, 2015, 1930 or 2008. Near miss: «Prossimo
// controllo il 4/11» stays what it was, a day of the year with no year of its own.
TEST_F(ItemDatesOfTheHistory, FractionsAndCountsAreNoDates) {
  FullAnalysis a = QuietAnalysisOf("frazioni_non_date");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  ASSERT_NE(CondizioneDiNome(p, "neoplasia_attiva"), nullptr);
  auto ofTheReports = [](Time t) { return IsZero(t) || ToLocal(t).year == 2026; };
  for (const auto& c : p.Condizioni) {
    EXPECT_TRUE(ofTheReports(c.Data)) << c.Nome << " " << DataScritta(c.Data);
    EXPECT_TRUE(ofTheReports(c.DataPrimaDiagnosi)) << c.Nome << " " << DataScritta(c.DataPrimaDiagnosi);
    for (const auto& step : c.Storia) EXPECT_TRUE(ofTheReports(step.Data)) << c.Nome << " " << step.Label;
  }
  for (const auto& pr : p.Procedure)
    if (pr.Data) EXPECT_TRUE(ofTheReports(*pr.Data)) << pr.Nome << " " << DataScritta(*pr.Data);
  for (const auto* list : {&p.Terapie, &p.TerapiePregresse})
    for (const auto& t : *list)
      if (t.Data) EXPECT_TRUE(ofTheReports(*t.Data)) << t.Nome << " " << DataScritta(*t.Data);
  for (const char* year : {"2022", "2015", "1930", "2008", "2010"})
    EXPECT_FALSE(text::Contains(a.texts.Anamnesi, year)) << year << " in " << a.texts.Anamnesi;
}

// A condition the stay found («Riscontro di insufficienza renale cronica stadio 3b» in the course
// of an admission from 08/11/2025) is dated by the admission, as the heart failure it was admitted
// for; a laboratory report that heads its dated columns with «Data prelievo» is as recent as its
// newest column. Near misses: the lung disease the letter gives as «nota dal 2016» keeps 2016, and
// a report labelled «Data prelievo: 03/02/2026» that cites an earlier result keeps its own day.
TEST_F(ItemDatesOfTheHistory, TheStayDatesWhatItFound) {
  FullAnalysis a = QuietAnalysisOf("ricovero_che_data");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  std::map<std::string, std::string> docDates;
  for (const auto& d : p.Documenti) docDates[d.NomeFile] = DataScritta(d.DataDocumento);
  EXPECT_EQ(docDates["esami_laboratorio.rtf"], "12/01/2026");
  EXPECT_EQ(docDates["esami_febbraio.rtf"], "03/02/2026");
  EXPECT_EQ(docDates["lettera_dimissione_medicina.rtf"], "21/11/2025");

  const std::pair<const char*, const char*> cases[] = {
      {"irc", "08/11/2025"},
      {"bpco", "01/01/2016"},
  };
  ExpectOnsets(p, cases);
  const std::string& anamnesi = a.texts.Anamnesi;
  EXPECT_FALSE(text::Contains(anamnesi, "Data da precisare")) << anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "2016: Broncopneumopatia cronica ostruttiva")) << anamnesi;
  EXPECT_TRUE(text::Contains(anamnesi, "Malattia renale cronica")) << anamnesi;
}

}  // namespace
}  // namespace breluna::analysis
