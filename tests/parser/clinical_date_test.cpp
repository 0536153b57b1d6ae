#include "parser/clinical_date.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"

namespace breluna::parser {
namespace {

Time utc(int y, int m, int d) { return *MakeUTC(y, m, d, 0, 0, 0); }

std::string pad(size_t n) {
  std::string s;
  while (s.size() < n) s += "testo clinico senza date utili per la ricerca.\n";
  return s.substr(0, n);
}

// The analysis's «now» bounds the year.
TEST(ClinicalDate, Extraction) {
  const Time now = utc(2025, 6, 1);
  // A 6000-byte text with a labelled date only between bytes 3000 and 4000.
  std::string middle = pad(3500) + "Data della visita: 02/05/2024\n";
  middle += pad(6000 - middle.size());
  std::string middleWithTail = middle.substr(0, 5900) + "\n11/11/2024";

  struct Case {
    std::string name, text;
    Time want;
  } cases[] = {
      {"day first", "Data esecuzione: 3/4/2023", utc(2023, 4, 3)},
      {"visit date beats report date",
       "Data del referto: 10/05/2024\nData della visita: 02/05/2024", utc(2024, 5, 2)},
      {"impossible labelled date skipped for the next pattern",
       "Data esecuzione: 31/02/2024\nData del referto: 10/05/2024", utc(2024, 5, 10)},
      {"leap day exists", "Data esame: 29/02/2024", utc(2024, 2, 29)},
      {"birth phrase masked", "Mario Rossi nato il 01/02/1950\nTrieste 12/03/2024", utc(2024, 3, 12)},
      {"birth with an elided article is no report date", "Paziente Bianchi Anna, nata l'11/09/1948\nEsame obiettivo nella norma.",
       Time{}},
      {"birth with the place is no report date", "Sig. Neri Paolo nato a San Donà di Piave il 03/07/1951 - ECG a riposo",
       Time{}},
      {"birth masked, the signature date taken", "Nato l’11/09/1948.\nReferto firmato\n\nMilano 05.02.2025", utc(2025, 2, 5)},
      {"birth abbreviation masked", "D.d.n. 01/02/1950 - controllo 15.06.2023", utc(2023, 6, 15)},
      {"birth written «n.» is no report date", "Paz.: CONTI ELENA - n. 22/08/1971\nEcografia dell'addome", Time{}},
      // A word that only ends in «-nata» introduces no birth date: the course ended that day.
      {"«terminata il» is no birth label", "Radioterapia terminata il 14/10/2024, buona tolleranza.", utc(2024, 10, 14)},
      {"registry line «FEM -» is a birth date", "BERTI LUISA FEM - 03/05/1949\nSpirometria 18/06/2025", utc(2025, 6, 18)},
      {"birth date of the fiscal code passed over, the signature date taken",
       "CONTI ELENA | 22/08/1971 | CNTLNE71M62F205Z\nEcografia dell'addome: nella norma.\nMilano 03.05.2025",
       utc(2025, 5, 3)},
      {"omocodia letters in the fiscal code", "Pz Conti Elena 22/08/1971 CNTLNE7MM62F2P5Z\nEsame obiettivo.", Time{}},
      {"a date that is not the fiscal code's birth date stays the report's",
       "FERRI LUCA 10/10/2024 FRRLCU80A01H501U\nVisita di controllo.", utc(2024, 10, 10)},
      {"a stay's span dates the letter at its discharge", "Ricoverata dal 11/03/2025 al 29/03/2025.\nDiagnosi: polmonite.",
       utc(2025, 3, 29)},
      {"a span written with a dash", "Periodo di degenza: 02/01/2025 - 20/02/2025\nDecorso regolare.", utc(2025, 2, 20)},
      {"an earlier stay told in a visit leaves the visit its date",
       "Visita del 12/09/2024.\nIn anamnesi ricovero dal 01/02/2023 al 10/02/2023 per scompenso.", utc(2024, 9, 12)},
      {"place and date", "Visita ambulatoriale.\nTrieste, lì 07-01-2025", utc(2025, 1, 7)},
      {"a rehabilitation stay's span", "Degenza riabilitativa dal 03/02/2025 al 28/02/2025\nDimesso a domicilio.",
       utc(2025, 2, 28)},
      {"a bare date after the patient's name is the birth date when a later one exists",
       "FERRARI GIOVANNI 14/02/1939\nEcografia renale: reni nella norma.\nVarese 03/10/2025", utc(2025, 10, 3)},
      {"the name with a label and a dash", "Paziente: Galli Teresa - 30.06.1944\nControllo pressorio 11/04/2024",
       utc(2024, 4, 11)},
      {"the name's date stays the report's without a date ten years later",
       "Mancini Luca 08/05/2023\nVisita ortopedica nella norma. Controllo il 08/05/2024", utc(2023, 5, 8)},
      {"a table of dated columns is as recent as its newest column",
       "LABORATORIO ANALISI\nEsame        02/02/2022   11/07/2024   30/09/2025\nSodio  140  138  136",
       utc(2025, 9, 30)},
      {"two dates on a line are no table", "Controllo 02/02/2022 rispetto al 11/07/2024.\nNulla da segnalare.",
       utc(2022, 2, 2)},
      {"a table dated by month and year shows the name's date is a birth date",
       "REFERTO CUMULATIVO\nBARBIERI ELENA 17/06/1958\nEsame   03/2021   11/2025\nSodio  139  137", Time{}},
      {"a month and year less than ten years later keeps the name's date",
       "Neri Paolo 08/05/2023\nEsame   03/2024   11/2025\nSodio  139  137", utc(2023, 5, 8)},
      {"a heading that is no name keeps its date", "Ecografia addome 14/02/2010\nReferto confrontato il 03/10/2025",
       utc(2010, 2, 14)},

      {"two-digit year never taken", "Data visita: 12/03/24", Time{}},
      {"year 1919 refused", "Data visita: 12/03/1919", Time{}},
      {"two years ahead refused", "Data visita: 12/03/2027", Time{}},
      {"next year accepted", "Data visita: 12/03/2026", utc(2026, 3, 12)},
      {"no date", "Referto senza alcuna data.", Time{}},
      {"6000 bytes: middle labelled date not seen", middle, Time{}},
      {"6000 bytes: plain date in the last 1500", middleWithTail, utc(2024, 11, 11)},
  };
  for (const auto& c : cases) EXPECT_EQ(extractClinicalDate(c.text, now), c.want) << c.name;
  // Without a «now» the year has no upper bound: a caller that does not date the report.
  EXPECT_EQ(extractClinicalDate("Data visita: 12/03/2027", Time{}), utc(2027, 3, 12));
}

// A report signed with the month in words is dated by it; the day it was printed again is no
// clinical date. Near misses: a birth date in words, a month and year without a day in the body,
// a print date beside the report's own labelled date.
TEST(ClinicalDate, MonthInWordsAndPrintDates) {
  struct Case {
    std::string name, text;
    Time want;
  } cases[] = {
      {"place, day and month in words", "Visita di controllo.\nConclusioni: stabile.\nCremona, 14 novembre 2024", utc(2024, 11, 14)},
      {"place with lì", "Ecografia addome nella norma.\nLecco, lì 2 aprile 2025\nIl medico", utc(2025, 4, 2)},
      {"label and month in words", "Data della visita: 9 gennaio 2025\nEsame obiettivo nella norma.", utc(2025, 1, 9)},
      {"bare label opening a line", "Laboratorio analisi\nData 27 marzo 2025\nCreatinina 1,3 mg/dL", utc(2025, 3, 27)},
      {"bare label naming the report", "Data referto 5 maggio 2025\nRx torace negativo.", utc(2025, 5, 5)},
      {"in data within the body dates an event, not the report",
       "Riferisce caduta in data 3 febbraio 2025 con trauma al polso.\nControllo clinico.", Time{}},
      {"the written date beats a date in the body",
       "Ricoverato dal 03/01/2025 presso altra sede.\nTrento, 20 febbraio 2025", utc(2025, 2, 20)},
      {"a labelled numeric date still comes first", "Data visita: 12/03/2025\nTrento, 20 febbraio 2025", utc(2025, 3, 12)},
      {"month and year in the body is no report date", "Tiroidite diagnosticata nel marzo 2019.\nControllo annuale.",
       Time{}},
      {"birth date in words is no report date", "Paziente: Bassi Anna, nata il 4 luglio 1958\nEsame nella norma.", Time{}},
      {"birth on its own line", "Rossi Carla\nnata a Lodi, 4 luglio 1958\nVisita nella norma.", Time{}},
      {"a print date alone leaves the report undated", "RISTAMPA\nTSH 9,4 mUI/L\nStampato il 01/05/2025 alle 10:12", Time{}},
      {"data di stampa of a duplicate", "Duplicato del referto di laboratorio\nData di stampa: 02/05/2025\nGlicemia 96",
       Time{}},
      {"a print date after the reprint's own date",
       "Ristampa\nStampato il 02/05/2025\nData prelievo: 10/01/2023\nGlicemia 96", utc(2023, 1, 10)},
      {"a print date before the reprint's signature date", "Ristampa\nData stampa: 02/05/2025\nEsito negativo.\nPavia 11.01.2024",
       utc(2024, 1, 11)},
      // A reprint that names its original's day is of that day, written in figures or in words,
      // before or after the print's; a duplicate «emesso» on a day is printed that day.
      {"a reprint's original day after its print day",
       "Ristampa del 03/04/2025 - referto originale del 21/10/2022\nEcografia renale.\nBrescia, 03/04/2025", utc(2022, 10, 21)},
      {"a reprint's original day in words", "Ristampato in data 03/04/2025, originale del 9 marzo 2023\nRx torace.",
       utc(2023, 3, 9)},
      {"a duplicate issued on a day", "Duplicato emesso il 03/04/2025 del referto del 21/10/2022\nRx bacino.", utc(2022, 10, 21)},
      // Near miss: a report that is no reprint and says its copy conforms to the original keeps
      // its own labelled day.
      {"a certified copy is dated by its own label",
       "Copia conforme all'originale del 12/01/2025\nData visita: 20/01/2025\nVisita nella norma.", utc(2025, 1, 20)},
      // The day a certified copy was issued is the copy's, never the visit's it copies.
      {"a certified copy's issue day", "Copia conforme all'originale rilasciata il 20/05/2025\nVisita eseguita il 14/03/2024\n"
       "Cammina senza ausili.", utc(2024, 3, 14)},
      {"a record printed, not reprinted, is dated by its print", "Stampa cartella clinica\nData stampa: 02/05/2025\nIpertensione",
       utc(2025, 5, 2)},
      // A report signed by place and numeric date on its own line is of that day, whatever print
      // date its header carries; a name and birth date opening a line is no signature.
      {"a signature line beats a print date in the header",
       "Data di stampa: 14/04/2025\nEcografia tiroidea: nodulo di 9 mm.\nBorgo Valsugana, 03/09/2021 - Dott. Neri", utc(2021, 9, 3)},
      {"a signature line alone", "Spirometria nella norma.\nSan Michele all'Adige, 18/02/2025\nIl medico", utc(2025, 2, 18)},
      {"a name and birth date opening a line", "Paziente:\nGretti Nives, 12/08/1941\nControllo stabile.\n05/03/2025", utc(2025, 3, 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(extractClinicalDate(c.text, utc(2025, 6, 1)), c.want) << c.name;
}

// A stay is dated by its end: whatever words a ward uses for the entry («ammissione», «ingresso»,
// «accettazione», «entrata») and for the exit («dimissione», «dimiss.», «uscita»), and whichever
// comes first on the page, the letter records the discharge. Near misses: a visit or an
// examination that tells an earlier stay keeps its own date; a stay not yet ended is dated by its
// entry.
TEST(ClinicalDate, AStayIsDatedByItsDischarge) {
  struct Case {
    std::string name, text;
    Time want;
  } cases[] = {
      {"entry and exit labelled as admission and discharge",
       "SPDC Ospedale di Valle\nData di ammissione: 05/01/2026\nData di dimissione: 22/01/2026\nEpisodio maniacale.",
       utc(2026, 1, 22)},
      {"labels without preposition or colon", "Data ammissione 09/10/2025   Data dimissione 30/10/2025\nDecorso regolare.",
       utc(2025, 10, 30)},
      {"entry and exit", "Data di ingresso 14/11/2025 - Data di uscita 02/12/2025\nDiagnosi: delirium.", utc(2025, 12, 2)},
      {"bare labels on their own lines", "Ingresso: 14/11/2025\nUscita: 02/12/2025\nDisturbo psicotico breve.",
       utc(2025, 12, 2)},
      {"acceptance and an abbreviated discharge", "Data accettazione: 01/09/2025\nData dimiss.: 19/09/2025\nPolmonite.",
       utc(2025, 9, 19)},
      {"a bare discharge label", "Accettazione: 01/09/2025   Dimissione: 19/09/2025\nScompenso cardiaco.", utc(2025, 9, 19)},
      {"the ward named before the span", "Ricovero in SPDC dal 03/04/2026 fino al 24/04/2026.\nDisturbo bipolare.",
       utc(2026, 4, 24)},
      {"the span after the ward in a sentence",
       "Il paziente è stato ricoverato presso il nostro reparto dal 04/03/2025 al 18/03/2025 per scompenso.",
       utc(2025, 3, 18)},
      {"entry and exit with «entrata»", "Entrata: 07/02/2026 Uscita: 16/02/2026\nFrattura di femore.", utc(2026, 2, 16)},
      {"near miss: a visit that tells an earlier discharge",
       "Data visita: 12/09/2025\nIn anamnesi dimissione: 02/02/2024 dalla cardiologia.", utc(2025, 9, 12)},
      {"near miss: a stay not yet ended is dated by its entry",
       "Data di ammissione: 11/05/2026\nData di dimissione: \nIn corso di degenza.", utc(2026, 5, 11)},
      {"near miss: an outing is no discharge", "Visita del 20/01/2026\nUscita in permesso: 18/01/2026.", utc(2026, 1, 20)},
  };
  for (const auto& c : cases) EXPECT_EQ(extractClinicalDate(c.text, utc(2026, 6, 1)), c.want) << c.name;
}

// A report of several visits in turn is of its newest visit, and is read newest visit first under
// its heading; a plan of a later check, or a single visit, leaves the report as written.
TEST(ClinicalDate, AReportOfSeveralVisitsIsOfItsNewest) {
  const Time now = utc(2026, 6, 1);
  const std::string findingsA = "Lieve ipostenia all'arto inferiore sinistro, deambulazione autonoma senza ausili.\n";
  const std::string findingsB = "Ipostenia marcata, cammina solo con deambulatore e con l'aiuto di una persona.\n";
  struct Case {
    std::string name, text;
    Time want;
    bool reordered;
  } cases[] = {
      {"a first visit and a check", "CENTRO SCLEROSI MULTIPLA\nPrima visita 11/01/2022\n" + findingsA +
                                        "Controllo 03/03/2026:\n" + findingsB,
       utc(2026, 3, 3), true},
      {"three visits, the newest in the middle", "AMBULATORIO\nVisita 10/10/2023\n" + findingsA +
                                                    "Rivalutazione del 20/02/2026\n" + findingsB +
                                                    "Follow-up 01/06/2024\n" + findingsA,
       utc(2026, 2, 20), true},
      {"near miss: the next check planned on the last line",
       "Data visita: 12/01/2026\n" + findingsA + "Prossimo controllo: 12/07/2026\n", utc(2026, 1, 12), false},
      {"near miss: a bare check line without findings of its own",
       "Visita del 15/01/2026\n" + findingsA + "Controllo: 15/04/2026\nDott. Rossi\n", utc(2026, 1, 15), false},
      {"near miss: two headings of one day", "Prima visita 05/05/2025\n" + findingsA + "Controllo 05/05/2025\n" + findingsB,
       utc(2025, 5, 5), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractClinicalDate(c.text, now), c.want) << c.name;
    const std::string read = NewestVisitFirst(c.text, now);
    EXPECT_EQ(read != c.text, c.reordered) << c.name;
    if (c.reordered) {
      EXPECT_LT(read.find(findingsB), read.find(findingsA)) << c.name << ": " << read;
    }
  }
}

// A report is of the day it was written or signed, never of a day it cites: an operation, an
// earlier visit, a planned check, the first row of a serial table. A report holding only cited
// days stays undated. Near misses: an operation's own record opening with its day, a visit's
// heading, a form's label, a sentence that gives the visit's own day, two dates of a sentence.
TEST(ClinicalDate, TheReportsOwnDayNotACitedOne) {
  const Time now = utc(2026, 6, 1);
  struct Case {
    std::string name, text;
    Time want;
  } cases[] = {
      {"a signature beats an operation told in data",
       "Controllo post-operatorio.\nSottoposta a tiroidectomia totale in data 05/05/2025, buon compenso.\nModena, 20/01/2026\n"
       "Dott. Ferri",
       utc(2026, 1, 20)},
      {"a dated label beats an earlier visit told in a sentence",
       "Paziente gi\u00e0 noto al nostro ambulatorio, alla precedente visita del 03/03/2025 stabile.\nData: 11/02/2026\n",
       utc(2026, 2, 11)},
      {"an exam done on a day told in the body gives way to the signature",
       "Pneumologia\nIl paziente ha poi eseguito in data 02/10/2025 una TC del torace.\nRovigo, 14/01/2026", utc(2026, 1, 14)},
      {"only cited days: undated",
       "Riferisce caduta accidentale con frattura del polso destro il 12/12/2024.\nUltimo controllo ortopedico 30/06/2025.",
       Time{}},
      {"only an operation told and a planned check: undated",
       "Paziente operato di protesi d'anca, intervento del 07/04/2025.\nProssimo controllo previsto il 07/10/2026.", Time{}},
      {"a serial table is as recent as its newest row",
       "ANDAMENTO PONDERALE\nData | Peso (kg) | Note\n14/02/2025 | 88 | basale\n20/06/2025 | 84 |\n09/01/2026 | 79 | a "
       "target\n",
       utc(2026, 1, 9)},
      {"a table's two dated columns and a month column",
       "Esame | 05/2025 | 10/10/2025 | 12/01/2026\nCreatinina | 1,1 | 1,4 | 1,9\n", utc(2026, 1, 12)},
      {"a serial table under the report's own date keeps the own date",
       "Data: 15/01/2026\nData | FEV1 %\n11/03/2024 | 64\n02/12/2025 | 58\n", utc(2026, 1, 15)},
      {"near miss: an operation's record opens with its day",
       "VERBALE OPERATORIO\nIntervento del 18/11/2025\nColecistectomia laparoscopica senza complicanze.", utc(2025, 11, 18)},
      {"near miss: the form's label of the operation", "Data intervento: 18/11/2025\nColecistectomia laparoscopica.",
       utc(2025, 11, 18)},
      {"near miss: a sentence giving the visit's own day",
       "Si certifica che il paziente \u00e8 stato visitato in data 09/01/2026 presso questo ambulatorio.", utc(2026, 1, 9)},
      {"near miss: one date opening a line of prose is no serial table",
       "12/11/2025 visita di controllo: quadro stabile, prosegue terapia.\n03/2026 prossimo esame.", utc(2025, 11, 12)},
  };
  for (const auto& c : cases) EXPECT_EQ(extractClinicalDate(c.text, now), c.want) << c.name;
}

TEST(ClinicalDate, Conversion) {
  const Time now = utc(2025, 6, 1);
  struct Case {
    std::string d, m, y;
    Time want;
  } cases[] = {
      {"3", "4", "2023", utc(2023, 4, 3)}, {" 03 ", "04", "2023", utc(2023, 4, 3)}, {"31", "02", "2024", Time{}},
      {"31", "04", "2024", Time{}},         {"0", "4", "2024", Time{}},             {"1", "13", "2024", Time{}},
      {"1", "1", "1920", utc(1920, 1, 1)}, {"31", "12", "2026", utc(2026, 12, 31)}, {"1", "1", "2027", Time{}},
      {"123", "1", "2024", Time{}},        {"1", "1", "02024", Time{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseItalianDate(c.d, c.m, c.y, now), c.want) << c.d << "/" << c.m << "/" << c.y;
}

}  // namespace
}  // namespace breluna::parser
