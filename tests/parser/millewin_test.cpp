/*
 * Feeds hand-written GP printouts to the parser and compares the recognised flag, print date,
 * problems and therapies with expected values. Recognition comes first: text that fails it yields
 * no problems, so the other tests build on a record heading plus a part heading. Section headings
 * decide how the lines below them are read. Repeated problems keep their first line, while
 * repeated ingredients are settled by prescription date when one is printed. An empty Time stands
 * for a date that is absent or not valid.
 */
#include "parser/millewin.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"

namespace breluna::parser {
namespace {

// Dereferences the result of MakeUTC unchecked, so the arguments must form a real calendar date.
// Expected values for impossible dates are written as Time{} instead.
Time UTC(int y, int mo, int d) { return *MakeUTC(y, mo, d, 0, 0, 0); }

// The first line identifies the record and the second opens the problem list, so a row appended
// here is both recognised and read as a problem. Dropping either line would make the cases below
// fail for the wrong reason.
const std::string kHead = "Cartella clinica di VERDI ANNA\nLista dei problemi\n";

// A record title and a part title are both required, in upper or lower case, and may share one
// line as in the third case. The fourth has a part without a record and the fifth a record without
// a part; both are refused.
TEST(IsMillewinExport, NeedsARecordAndOneOfItsParts) {
  struct Case {
    std::string text;
    bool want;
  };
  Case cases[] = {
      {"CARTELLA CLINICA DI Verdi Anna\nTerapia continuativa\n", true},
      {"Studio di Medicina Generale Dott. Neri\nProfilo del paziente", true},
      {"cartella clinica di x - farmaci continuativi", true},
      {"Lista dei problemi\n(250.00) Diabete", false},
      {"Cartella clinica di Verdi Anna", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMillewinExport(c.text), c.want) << c.text;
  // The parser applies the same gate itself: this row is well formed, yet without a record heading
  // it gives neither the flag nor a problem.
  EXPECT_FALSE(ParseMillewinExport("Lista dei problemi\n(250.00) Diabete mellito (Attivo)\n").IsMillewin);
  EXPECT_TRUE(ParseMillewinExport("Lista dei problemi\n(250.00) Diabete mellito (Attivo)\n").Problemi.empty());
}

TEST(ParseMillewinExport, ProblemLines) {
  // With read false the remaining fields are placeholders and are not compared.
  struct Case {
    std::string line;
    bool read;
    std::string code, descr, stato;
    Time date;
  };
  // A year alone becomes 1 January and a month with year the first of that month. Numeric dates
  // are day first: 3/4/75 is 3 April 1975 and 3/4/25 is 3 April 2025. An unknown month, 31 April
  // or the year 1899 leaves the date empty, but the bracket is still cut from the description.
  // Dangling words at the end go too: "Dislipidemia di tipo e" becomes "Dislipidemia". Rows are
  // dropped when nothing but a state follows the code, or when the code starts with a letter,
  // lacks its dot or lacks its brackets.
  Case cases[] = {
      {"(250.00) Diabete mellito tipo 2 (2015) (Attivo)", true, "250.00", "Diabete mellito tipo 2", "Attivo", UTC(2015, 1, 1)},
      {"(401.9) Ipertensione arteriosa (Mar 2018)", true, "401.9", "Ipertensione arteriosa", "", UTC(2018, 3, 1)},
      {"(401.9) Ipertensione arteriosa (mar 2018)", true, "401.9", "Ipertensione arteriosa", "", UTC(2018, 3, 1)},
      {"(401.9) Ipertensione arteriosa (Xyz 2018)", true, "401.9", "Ipertensione arteriosa", "", Time{}},
      {"(715.9) Artrosi (3/4/75)", true, "715.9", "Artrosi", "", UTC(1975, 4, 3)},
      {"(715.9) Artrosi (3/4/25)", true, "715.9", "Artrosi", "", UTC(2025, 4, 3)},
      {"(715.9) Artrosi (03/04/2001) (Risolto)", true, "715.9", "Artrosi", "Risolto", UTC(2001, 4, 3)},
      {"(715.9) Artrosi (31/04/2001)", true, "715.9", "Artrosi", "", Time{}},
      {"(715.9) Artrosi (1899)", true, "715.9", "Artrosi", "", Time{}},
      {"  (414.01)   Cardiopatia   ischemica con aspetti di. (Cronico)", true, "414.01", "Cardiopatia ischemica", "Cronico", Time{}},
      {"(272.4) Dislipidemia di tipo e", true, "272.4", "Dislipidemia", "", Time{}},
      {"(714.0) (Attivo)", false, "", "", "", Time{}},
      {"(714.0) (remissione)", false, "", "", "", Time{}},
      {"(V45.81) Bypass aortocoronarico", false, "", "", "", Time{}},
      {"250.00 Diabete mellito", false, "", "", "", Time{}},
      {"(2500) Diabete mellito", false, "", "", "", Time{}},
  };
  for (const auto& c : cases) {
    MillewinExport mw = ParseMillewinExport(kHead + c.line + "\n");
    ASSERT_TRUE(mw.IsMillewin);
    if (!c.read) {
      EXPECT_TRUE(mw.Problemi.empty()) << c.line;
      continue;
    }
    // Stops the test here on a wrong count, because indexing an empty list below would be
    // undefined behaviour.
    ASSERT_EQ(mw.Problemi.size(), 1u) << c.line;
    const ProblemaMMG& p = mw.Problemi[0];
    EXPECT_EQ(p.ICD9, c.code) << c.line;
    EXPECT_EQ(p.Descrizione, c.descr) << c.line;
    EXPECT_EQ(p.Stato, c.stato) << c.line;
    EXPECT_EQ(p.DataDiagnosi, c.date) << c.line;
  }
}

TEST(ParseMillewinExport, WholeDocument) {
  // Mixes rows to keep with repeats and with lines that must add nothing, such as the bracketed
  // name in the letterhead and the street address after the last drug.
  std::string text =
      "STUDIO MEDICO ASSOCIATO [NERI]\n"
      "Cartella clinica di VERDI ANNA: stampa\n"
      "Data stampa 05/02/25\n"
      "Lista dei problemi\n"
      "(250.00) Diabete mellito tipo 2 (Attivo)\n"
      "(250.00) Diabete mellito tipo 2 (2015) (Attivo)\n"
      "(401.9) Ipertensione arteriosa (2010)\n"
      "Dr. (401.9) Ipertensione arteriosa\n"
      "Terapia continuativa\n"
      "METFORALMILLE 1000MG*60CPR [METFORMINA] (1 cpr x 2/die)\n"
      "  GLUCOPHAGE 500 MG [METFORMINA]\n"
      "ASPIRINA*30CPR 100MG [ACIDO ACETILSALICILICO] ( 1 cpr/die )\n"
      "LASIX [FUROSEMIDE]\n"
      "Lasix 25 mg [FUROSEMIDE]\n"
      "Via dei Mille 12\n";
  MillewinExport mw = ParseMillewinExport(text);
  ASSERT_TRUE(mw.IsMillewin);
  // The print date is read day first with a two-digit year: 05/02/25 is 5 February 2025.
  EXPECT_EQ(mw.DataStampa, UTC(2025, 2, 5));
  ASSERT_EQ(mw.Problemi.size(), 2u) << "the repeated problem keeps its first line";
  EXPECT_EQ(mw.Problemi[0].ICD9, "250.00");
  // The repeated row does carry 2015, but its date is not merged into the first one, which stays
  // undated.
  EXPECT_EQ(mw.Problemi[0].DataDiagnosi, Time{});
  EXPECT_EQ(mw.Problemi[1].ICD9, "401.9");
  // Five drug rows hold three ingredients: the second METFORMINA and the second FUROSEMIDE rows
  // are dropped.
  ASSERT_EQ(mw.Terapie.size(), 3u);
  EXPECT_EQ(mw.Terapie[0].PrincipioAttivo, "METFORMINA");
  EXPECT_EQ(mw.Terapie[0].NomeCommerciale, "METFORALMILLE 1000MG*60CPR");
  EXPECT_EQ(mw.Terapie[0].Dose, "1000MG");
  EXPECT_EQ(mw.Terapie[0].Posologia, "1 cpr x 2/die");
  EXPECT_EQ(mw.Terapie[1].PrincipioAttivo, "ACIDO ACETILSALICILICO");
  EXPECT_EQ(mw.Terapie[1].Dose, "30CPR") << "the first dose expression, even the pack size";
  // The blanks just inside the brackets are trimmed from the posology.
  EXPECT_EQ(mw.Terapie[1].Posologia, "1 cpr/die");
  EXPECT_EQ(mw.Terapie[2].NomeCommerciale, "LASIX");
  // The first LASIX row has no dose and still wins; the 25 mg of the later undated row does not
  // fill the gap.
  EXPECT_EQ(mw.Terapie[2].Dose, "");
  EXPECT_EQ(mw.Terapie[2].Posologia, "");
}

// Rows dated by prescription: of one ingredient the newest row gives the dose, whichever order the
// printout lists them in; an undated row never replaces a dated one.
TEST(ParseMillewinExport, DatedRowsKeepTheNewestPrescription) {
  // FUROSEMIDE lists its newest row first and ATORVASTATINA lists it second, so both printing
  // orders are covered. The undated 80MG row comes last, where a rule of "last row wins" would
  // pick it.
  std::string text =
      "STUDIO DI MEDICINA GENERALE DOTT. ROSSI\n"
      "Cartella clinica di BIANCHI LUIGI: stampa\n"
      "Data stampa 02/03/2026\n"
      "Terapia continuativa\n"
      "14/11/2025 LASIX 25MG*30CPR [FUROSEMIDE] (1 cpr/die)\n"
      "03/04/2025 LASIX 50MG*30CPR [FUROSEMIDE] (1 cpr/die)\n"
      "03/04/2025 TORVAST 40MG*30CPR [ATORVASTATINA] (1 cpr la sera)\n"
      "20/01/2026 TORVAST 20MG*30CPR [ATORVASTATINA] (1 cpr la sera)\n"
      "TORVAST 80MG*30CPR [ATORVASTATINA]\n";
  MillewinExport mw = ParseMillewinExport(text);
  ASSERT_EQ(mw.Terapie.size(), 2u);
  EXPECT_EQ(mw.Terapie[0].PrincipioAttivo, "FUROSEMIDE");
  EXPECT_EQ(mw.Terapie[0].Dose, "25MG");
  EXPECT_EQ(mw.Terapie[0].DataPrescrizione, UTC(2025, 11, 14));
  EXPECT_EQ(mw.Terapie[1].PrincipioAttivo, "ATORVASTATINA");
  // The row of 20/01/2026 replaces that of 03/04/2025, and the undated 80MG row then leaves it
  // alone.
  EXPECT_EQ(mw.Terapie[1].Dose, "20MG");
  // Name, dose and date come from the same winning row, and the leading date is not part of the
  // name.
  EXPECT_EQ(mw.Terapie[1].NomeCommerciale, "TORVAST 20MG*30CPR");
  EXPECT_EQ(mw.Terapie[1].DataPrescrizione, UTC(2026, 1, 20));
}

// Each problem takes the date printed on its own row, whichever layout the GP software prints:
// the date first, the date a column at the end, or the date wrapped onto the next line with the
// rest of the description. A row that prints no date stays undated: neither the row below's date
// nor the print date is its.
TEST(ParseMillewinExport, EachRowKeepsItsOwnDate) {
  // One expected problem; an empty date means the row must stay undated.
  struct Row {
    std::string icd9, descr, stato;
    Time date;
  };
  struct Case {
    std::string what, list;
    std::vector<Row> want;
  } cases[] = {
      {"date first",
       "Data        Problema                                Stato\n"
       "14/09/2009  (493.90) Asma bronchiale                  Attivo\n"
       "06/2016     (244.9) Ipotiroidismo post-chirurgico     Cronico\n"
       "2021        (365.11) Glaucoma cronico ad angolo aperto\n",
       {{"493.90", "Asma bronchiale", "Attivo", UTC(2009, 9, 14)},
        {"244.9", "Ipotiroidismo post-chirurgico", "Cronico", UTC(2016, 6, 1)},
        {"365.11", "Glaucoma cronico ad angolo aperto", "", UTC(2021, 1, 1)}}},
      {"date last, a column of its own",
       "(493.90) Asma bronchiale                 14/09/2009   Attivo\n"
       "(585.3) Malattia renale cronica stadio 3\n"
       "(244.9) Ipotiroidismo                     2016\n",
       {{"493.90", "Asma bronchiale", "Attivo", UTC(2009, 9, 14)},
        {"585.3", "Malattia renale cronica stadio 3", "", Time{}},
        {"244.9", "Ipotiroidismo", "", UTC(2016, 1, 1)}}},
      {"date on the wrapped line",
       "(571.5) Cirrosi epatica\n"
       "        post-alcolica          (Ott 2018) (Attivo)\n"
       "(250.00) Diabete mellito tipo 2\n"
       "        (2012)\n"
       "(401.9) Ipertensione arteriosa (2005)\n",
       {{"571.5", "Cirrosi epatica post-alcolica", "Attivo", UTC(2018, 10, 1)},
        {"250.00", "Diabete mellito tipo 2", "", UTC(2012, 1, 1)},
        {"401.9", "Ipertensione arteriosa", "", UTC(2005, 1, 1)}}},
      // Near miss: an undated row followed by a dated one, and a line of the next part with a date.
      {"undated rows stay undated",
       "(585.3) Malattia renale cronica\n"
       "(493.90) Asma bronchiale (2009)\n"
       "(715.9) Artrosi\n"
       "Terapia continuativa\n"
       "03/04/2025 LASIX 25MG*30CPR [FUROSEMIDE]\n",
       {{"585.3", "Malattia renale cronica", "", Time{}},
        {"493.90", "Asma bronchiale", "", UTC(2009, 1, 1)},
        {"715.9", "Artrosi", "", Time{}}}},
  };
  for (const auto& c : cases) {
    // A print date is present in each case, so a row that wrongly borrowed it would differ from
    // the expected empty Time.
    MillewinExport mw = ParseMillewinExport("Cartella clinica di NERI LUCIA: stampa\nData stampa 11/01/2026\n"
                                            "Lista dei problemi\n" + c.list);
    // The count must match before the loop indexes both lists. It also shows that the column
    // titles, wrapped lines and therapy row are not taken for problems.
    ASSERT_EQ(mw.Problemi.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const ProblemaMMG& p = mw.Problemi[i];
      EXPECT_EQ(p.ICD9, c.want[i].icd9) << c.what << " #" << i;
      EXPECT_EQ(p.Descrizione, c.want[i].descr) << c.what << " #" << i;
      EXPECT_EQ(p.Stato, c.want[i].stato) << c.what << " #" << i;
      EXPECT_EQ(p.DataDiagnosi, c.want[i].date) << c.what << " #" << i;
    }
  }
}

TEST(ParseMillewinExport, PrintDates) {
  struct Case {
    std::string line;
    Time want;
  };
  // Slash, dash and dot all separate the parts. Two-digit years turn at 50: 49 gives 2049 and 50
  // gives 1950. 31 February and day 0 give no date, and neither does a date after another label.
  Case cases[] = {
      {"DATA  STAMPA 5-2-2025", UTC(2025, 2, 5)},
      {"data stampa 05.02.49", UTC(2049, 2, 5)},
      {"Data stampa 05/02/50", UTC(1950, 2, 5)},
      {"Data stampa 31/02/2025", Time{}},
      {"Data stampa 00/02/2025", Time{}},
      {"Stampato il 05/02/2025", Time{}},
  };
  // The line is appended without a newline, so the label must also be found on an unterminated
  // last line.
  for (const auto& c : cases) EXPECT_EQ(ParseMillewinExport(kHead + c.line).DataStampa, c.want) << c.line;
}

}  // namespace
}  // namespace breluna::parser
