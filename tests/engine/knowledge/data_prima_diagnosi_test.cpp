#include "engine/knowledge/data_prima_diagnosi.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using DataPrimaDiagnosiTest = testutil::StartedEngineIn2026;

Time Utc(int y, int m, int d) { return *MakeUTC(y, m, d, 0, 0, 0); }

TEST_F(DataPrimaDiagnosiTest, OnsetDatesOfAClause) {
  struct Case {
    const char* clause;
    Time want;
  } cases[] = {
      {"Diabete noto dal 03/2015", Utc(2015, 3, 1)},
      {"ipertensione dal 12.05.2010", Utc(2010, 5, 12)},
      {"diagnosticato il 03-04-2012", Utc(2012, 4, 3)},
      {"Esordio nel 2019", Utc(2019, 1, 1)},
      // The bare word with its date.
      {"linfoma follicolare, diagnosi 2018", Utc(2018, 1, 1)},
      {"linfoma follicolare, diagnosi settembre\n2018", Utc(2018, 9, 1)},
      {"esordio nel marzo 2019", Utc(2019, 3, 1)},
      {"diagnosticata il 3 marzo 2019", Utc(2019, 3, 3)},
      {"Diagnosi: 04/2017 (biopsia)", Utc(2017, 4, 1)},
      {"diagnosi nel 2012", Utc(2012, 1, 1)},
      // The date in brackets right after the word.
      {"sclerosi multipla recidivante-remittente, diagnosi (11/2016)", Utc(2016, 11, 1)},
      // Near-miss: a diagnosis that a year does not follow gives none.
      {"diagnosi di linfoma confermata dalla biopsia", Time{}},
      {"anno: 1999", Utc(1999, 1, 1)},
      {"dal '98", Utc(1998, 1, 1)},
      {"dal '05", Utc(2005, 1, 1)},
      {"negli anni '80", Utc(1985, 1, 1)},
      {"anni 20", Utc(2025, 1, 1)},  // the middle of the decade is already past in 2026
      {"anni 10", Utc(2015, 1, 1)},
      // The 31st of February is no date, and no other form reads that clause.
      {"dal 31/02/2015", Time{}},
      // Years run from 1920 to next year.
      {"dal 2027", Utc(2027, 1, 1)},
      {"dal 2028", Time{}},
      {"dal 1919", Time{}},
      {"negli anni 1980", Time{}},
      // Only the leftmost match of a form counts: a refused year hides a later valid one.
      {"dal 1900, poi nota dal 2015", Time{}},
      {"diabete mellito tipo 2", Time{}},
      {"", Time{}},
  };
  for (const auto& c : cases) EXPECT_EQ(extractDataPrimaDiagnosi(c.clause, kToday), c.want) << c.clause;
}

// Every onset a clause writes, where it stands: the month in words and a period of life are
// onsets too; a month in words without an onset phrase, or a year after next, is none.
TEST_F(DataPrimaDiagnosiTest, OnsetMentionsOfAClause) {
  struct Case {
    const char* clause;
    std::vector<std::pair<std::string, Time>> want;  // the phrase as written and its date
  } cases[] = {
      {"bpco nota dal 2019, in ossigenoterapia dal settembre 2025",
       {{"nota dal 2019", Utc(2019, 1, 1)}, {"dal settembre 2025", Utc(2025, 9, 1)}}},
      {"tiroidite diagnosticata il 3 marzo 2019", {{"diagnosticata il 3 marzo 2019", Utc(2019, 3, 3)}}},
      // The bare word before a month in words, the year on the next line.
      {"linfoma follicolare, diagnosi settembre\n2018", {{"diagnosi settembre\n2018", Utc(2018, 9, 1)}}},
      {"asma dall'infanzia, rinite dal 2010", {{"dall'infanzia", Time{}}, {"dal 2010", Utc(2010, 1, 1)}}},
      {"emicrania sin dall'adolescenza", {{"sin dall'adolescenza", Time{}}}},
      // A period of life however it is written; a span counted back from today is none.
      {"crisi comiziali esordite in adolescenza, l'ultima nel 2022",
       {{"in adolescenza", Time{}}, {"nel 2022", Utc(2022, 1, 1)}}},
      {"dermatite atopica nell'infanzia", {{"nell'infanzia", Time{}}}},
      {"cefalea in giovane età", {{"in giovane età", Time{}}}},
      {"balbuzie da piccolo", {{"da piccolo", Time{}}}},
      {"gonalgia da un anno", {}},
      {"controllo a febbraio 2025", {}},
      {"nel luglio 2028", {}},
      {"dal 31 febbraio 2020", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, Time>> got;
    std::string_view clause(c.clause);
    for (const auto& m : onsetMentions(clause, kToday))
      got.emplace_back(std::string(clause.substr(m.start, m.end - m.start)), m.date);
    EXPECT_EQ(got, c.want) << c.clause;
  }
  EXPECT_TRUE(onsetMentions("da sempre stitico", kToday).at(0).lifePeriod);
}

// An age the condition began at is an onset whose date waits for the birth year; a span of years
// («fuma da 40 anni») or an age written for an event («a 40 anni stapedectomia») is none.
TEST_F(DataPrimaDiagnosiTest, AnAgeIsAnOnsetWithoutItsYear) {
  struct Case {
    const char* clause;
    std::vector<std::pair<std::string, int>> want;  // the phrase as written and the age
  } cases[] = {
      {"ipoacusia neurosensoriale dall'età di 40 anni", {{"dall'età di 40 anni", 40}}},
      {"diabete diagnosticato all'eta di 52 anni, ipertensione dal 2010", {{"all'eta di 52 anni", 52}}},
      {"asma bronchiale sin dai 6 anni", {{"sin dai 6 anni", 6}}},
      {"fumatore da 40 anni", {}},
      {"a 40 anni intervento di stapedectomia", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, int>> got;
    std::string_view clause(c.clause);
    for (const auto& m : onsetMentions(clause, kToday))
      if (m.ageYears > 0) {
        EXPECT_TRUE(IsZero(m.date)) << c.clause;
        got.emplace_back(std::string(clause.substr(m.start, m.end - m.start)), m.ageYears);
      }
    EXPECT_EQ(got, c.want) << c.clause;
  }
}

// A year written for one item of a list does not date the next item: the date's item has words of
// its own. «[…]» marks the year, «<…>» the words it might date. Near misses: a year its item gives
// alone, a year after the words (what befell them), no comma nor «e» at all.
TEST_F(DataPrimaDiagnosiTest, YearOfAnotherItemOfAList) {
  struct Case {
    const char* text;
    bool another;
  } cases[] = {
      {"tonsillectomia nel [1998], <gastrite cronica>", true},
      {"pregressa tiroidectomia eseguita il [2007], <ipotiroidismo>", true},
      {"nel [2016] appendicectomia, <diverticolosi>", true},
      {"nel [2013], <ictus ischemico>", false},
      {"<ictus ischemico>, diagnosticato nel [2013]", false},
      {"<linfoma follicolare>, trattato con chemioterapia nel [2019]", false},
      {"nel [2013] <ictus ischemico>", false},
      {"anamnesi: nel [2013], <ictus ischemico>", false},
      // An «e» after a year that ends words of their own opens the next item; a year that opens
      // the list, or one after the words, still stands.
      {"cataratta operata nel [2012] e <glaucoma cronico>", true},
      {"retinopatia trattata con fotocoagulazione nel [2018] e da <polineuropatia sensitiva>", true},
      {"ipertensione arteriosa nota dal [2009] ed <osteoporosi>", true},
      {"nel [2016] diagnosi di diabete e <ipertensione arteriosa>", false},
      {"riscontrati nel [2016] diabete e <ipertensione arteriosa>", false},
      {"dal [2011] <fibrillazione atriale>", false},
      {"infarto nel [2017] trattato con angioplastica e <impianto di stent>", false},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    auto take = [&](char open, char close) {
      const size_t a = t.find(open);
      t.erase(a, 1);
      const size_t b = t.find(close);
      t.erase(b, 1);
      return std::pair{a, b};
    };
    // Both pairs are taken out in text order so that the offsets stay right.
    const bool yearFirst = t.find('[') < t.find('<');
    std::pair<size_t, size_t> year, words;
    if (yearFirst) year = take('[', ']'), words = take('<', '>');
    else words = take('<', '>'), year = take('[', ']');
    EXPECT_EQ(dateOfAnotherItem(t, year.first, year.second, words.first, words.second), c.another) << c.text;
  }
}

// The date in brackets is the start of a care or a therapy, not the condition's onset, when its
// item runs «since» it after words of care; an onset word, a support that is a condition of its
// own or a one-off event keeps it an onset.
TEST_F(DataPrimaDiagnosiTest, DateOfACareThatBegan) {
  struct Case {
    const char* text;
    bool care;
  } cases[] = {
      {"gozzo multinodulare in terapia soppressiva con levotiroxina dal [2017]", true},
      {"paziente seguita presso il nostro ambulatorio dal [2022]", true},
      {"asma bronchiale, in carico al servizio di pneumologia dal [2015]", true},
      {"glaucoma cronico, in trattamento con latanoprost dal [marzo 2020]", true},
      {"diabete mellito in terapia insulinica dal [03/2014]", true},
      {"morbo di parkinson noto dal [2016], in terapia con levodopa dal 2018", false},
      {"morbo di parkinson noto dal 2016, in terapia con levodopa dal [2018]", true},
      {"in terapia con warfarin per fibrillazione atriale nota dal [2011]", false},
      {"diagnosi di artrite reumatoide nel [2012], da allora in terapia con metotrexato", false},
      {"insufficienza renale cronica in trattamento emodialitico dal [2021]", false},
      {"bpco in ossigenoterapia domiciliare dal [2023]", false},
      {"carcinoma della prostata trattato con prostatectomia nel [2010]", false},
      {"cardiopatia ischemica dal [2009]", false},
      // A «since» that opens its item with the care after it; right after the name it is the onset.
      {"diabete mellito non insulino-dipendente, dal [2023] in terapia insulinica basal-bolus", true},
      {"dmt2, dal [2021] in insulinoterapia", true},
      {"diabete mellito tipo 2 dal [2010] in terapia con metformina", false},
      {"ipertensione arteriosa, diabete dal [2010] in terapia con metformina", false},
      {"diabete mellito tipo 2, dal [2016]", false},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    const size_t a = t.find('[');
    t.erase(a, 1);
    const size_t b = t.find(']');
    t.erase(b, 1);
    EXPECT_EQ(datesCareStart(t, a, b), c.care) << c.text;
  }
}

// The day of a check-up, a visit or a stay is an event of the care; an onset word in the same
// item keeps the date the condition's.
TEST_F(DataPrimaDiagnosiTest, DayOfACheckUp) {
  struct Case {
    const char* text;
    bool checkUp;
  } cases[] = {
      {"glaucoma cronico, ultima visita oculistica nel [2022]", true},
      {"cardiopatia ipertensiva con ultimo controllo ecocardiografico nel [2021]", true},
      {"bpco, ricoverato presso la pneumologia nel [2018] per riacutizzazione", true},
      {"gotta, accesso in pronto soccorso nel [2020]", true},
      {"glaucoma cronico diagnosticato a una visita oculistica nel [2015]", false},
      {"morbo di crohn noto dal [2007], controlli semestrali", false},
      {"epilessia con esordio nel [1999]", false},
      // The reader tells the stay; whose event the stay was is the caller's to weigh.
      {"ricoverato dal [14/09/2025] per ictus ischemico", true},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    const size_t a = t.find('[');
    t.erase(a, 1);
    t.erase(t.find(']'), 1);
    EXPECT_EQ(datesACheckUp(t, a), c.checkUp) << c.text;
  }
}

TEST_F(DataPrimaDiagnosiTest, DecadeInTheFutureIsRefused) {
  // In 2023 "anni 20" would be 2025, after next year.
  EXPECT_EQ(extractDataPrimaDiagnosi("negli anni 20", *MakeDate(2023, 6, 15)), Time{});
}

}  // namespace
}  // namespace breluna::engine
