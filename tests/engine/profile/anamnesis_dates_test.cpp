#include "engine/profile/anamnesis_dates.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

const std::string A = "VRDNNA50C52F205O";
const std::string B = "BNCLCU75B10L219M";

DocParsed Doc(std::string name, std::string text = "") {
  DocParsed d;
  d.NomeFile = std::move(name);
  d.Testo = std::move(text);
  return d;
}

using AnamnesisDatesTest = testutil::StartedEngineIn2026;

TEST_F(AnamnesisDatesTest, PatientCodeOfTheDocuments) {
  struct Case {
    const char* what;
    std::vector<DocParsed> docs;
    std::string want;
  } cases[] = {
      {"no documents", {}, ""},
      {"three names of A, one of B", {Doc(A + "_1.pdf"), Doc(A + "_2.pdf"), Doc(A + "_3.pdf"), Doc(B + "_4.pdf")}, A},
      {"one name of A only", {Doc(A + "_1.pdf"), Doc("referto.pdf")}, A},
      {"one name each: the texts decide", {Doc(A + "_1.pdf", "cf " + B), Doc(B + "_2.pdf", "cf " + B)}, B},
      {"one name each, texts silent", {Doc(A + "_1.pdf"), Doc(B + "_2.pdf")}, ""},
      {"a name with a wrong check letter is no name",
       {Doc("VRDNNA50C52F205A_1.pdf", "cf " + B), Doc("x.pdf", "cf " + B)}, B},
      {"texts A, A, B", {Doc("1.pdf", A + " e " + A), Doc("2.pdf", A), Doc("3.pdf", B)}, A},
      {"A in one text only", {Doc("1.pdf", A + " " + A), Doc("2.pdf", B)}, ""},
      {"texts tied: byte order", {Doc("1.pdf", A + " " + B), Doc("2.pdf", B + " " + A)}, B},
      {"lower case in texts is not seen", {Doc("1.pdf", "vrdnna50c52f205o"), Doc("2.pdf", "vrdnna50c52f205o")}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detectPatientCF(BuildRecord(c.docs, {})), c.want) << c.what;
}

TEST_F(AnamnesisDatesTest, BirthYear) {
  struct Case {
    const char* cf;
    int year;
  } cases[] = {
      {"RSSMRA85A01H501Z", 1985}, {"RSSMRA05A01H501H", 2005}, {"RSSMRA29A01H501P", 1929},
      {"RSSMRA8LA01H501F", 0},    {" rssmra26a01h501x ", 2026}, {"RSSMRA8", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bornYearFromCF(c.cf, kToday), c.year) << c.cf;

  auto born = [](std::vector<DocParsed> docs) { return detectBirthYear(BuildRecord(docs, {}), kToday); };
  EXPECT_EQ(born({Doc(A + "_1.pdf", "nata il 12/05/1951")}), 1950);
  EXPECT_EQ(born({Doc("1.pdf", "referto"), Doc("2.pdf", "Paziente nata il 12/05/1950")}), 1950);
  EXPECT_EQ(born({Doc("1.pdf", "data di nascita: 1-2-1948")}), 1948);
  EXPECT_EQ(born({Doc("1.pdf", "ricovero il 12/05/1950")}), 0);
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

ProfiloCondizione KwCond(std::string nome, std::vector<std::string> keywords) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  for (auto& k : keywords) c.Derivazioni.push_back({.File = "a.pdf", .Keyword = std::move(k)});
  return c;
}

TEST_F(AnamnesisDatesTest, KeywordIndexDerivationsFirstThenCatalogue) {
  std::vector<ProfiloCondizione> conds = {
      KwCond("condizione_ignota", {" Gonartrosi Destra ", "x", "gonartrosi destra"}),
      KwCond("gonartrosi_coxartrosi", {"gonartrosi"}),
      KwCond("ipertensione", {}),
      KwCond("ipertensione", {}),
      KwCond("fatto_illecito", {}),
  };
  std::vector<kwOwner> index = buildKeywordIndex(conds);
  auto owner = [&](std::string_view kw) {
    for (const auto& o : index)
      if (o.kw == kw) return o.idx;
    return -9;
  };
  ASSERT_GE(index.size(), 3u);
  EXPECT_EQ(index[0].kw, "gonartrosi destra");  // trimmed, lower-cased, once; "x" is too short
  EXPECT_EQ(index[0].idx, 0);
  EXPECT_EQ(index[1].kw, "gonartrosi");
  EXPECT_EQ(owner("gonartrosi destra"), 0) << "a derivation keyword comes before the catalogue's";
  EXPECT_EQ(owner("gonartrosi bilaterale"), 1);
  EXPECT_EQ(owner("ipertensione arteriosa"), 3) << "of two conditions with one name, the later owns its keywords";
  EXPECT_EQ(owner("ipertensione"), 3);
  EXPECT_EQ(owner("paziente"), 3) << "first word of a keyword of two words, 8 bytes";
  EXPECT_EQ(owner("in"), -9) << "a first word shorter than 6 bytes is not indexed";
  EXPECT_EQ(owner("x"), -9);
  // A first word that is a side is a side, whatever keyword it begins («sinistro stradale»).
  EXPECT_EQ(owner("sinistro stradale"), 4);
  EXPECT_EQ(owner("investito"), 4);
  EXPECT_EQ(owner("sinistro"), -9);
  EXPECT_TRUE(buildKeywordIndex({KwCond("condizione_ignota", {})}).empty());
}

TEST_F(AnamnesisDatesTest, ClosestKeywordPrefersTheLeftWithinTheClause) {
  std::vector<kwOwner> index = {{"ipertensione arteriosa", 0}, {"gonartrosi", 1}, {"artrosi", 2}};
  struct Case {
    std::string text, word;
    int want;
  } cases[] = {
      {"ipertensione arteriosa e gonartrosi destra", "destra", 1},
      // 11 bytes to the left beat 3 to the right, which count 10 more; 17 to the left do not.
      {"ipertensione arteriosa e da anni lieve e gonartrosi", "lieve", 0},
      {"ipertensione arteriosa e da molti anni lieve gonartrosi", "lieve", 1},
      {"gonartrosi destra", "gonartrosi", 1},  // the span itself is a keyword: covered
      {"gonartrosi. destra", "destra", -1},    // ". " ends the clause
      {"gonartrosi 3.5 destra", "destra", 1},  // a decimal point does not
      {"gonartrosi; destra", "destra", -1},
      {"gonartrosi\ndestra", "destra", -1},
      {"gonartrosi, destra", "destra", 1},    // a comma does not
      {"osteoartrosi destra", "destra", -1},  // "artrosi" is not a word of its own here
      {"gonartrosi" + std::string(81, ' ') + "destra", "destra", -1},  // beyond the window
  };
  for (const auto& c : cases) {
    size_t s = c.text.find(c.word);
    EXPECT_EQ(closestKwOwnerAt(c.text, s, s + c.word.size(), index, 80, 10), c.want) << c.text;
  }
  // Equal distances: the earlier index entry wins.
  std::vector<kwOwner> twice = {{"gonartrosi", 4}, {"gonartrosi", 5}};
  EXPECT_EQ(closestKwOwnerAt("gonartrosi destra", 11, 17, twice, 80, 10), 4);
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

Time Utc(int y, int m, int d) { return *MakeUTC(y, m, d, 0, 0, 0); }

ProfiloCondizione SentenceCond(std::string nome, std::string kw, std::vector<std::pair<std::string, std::string>> fileSentences) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  for (auto& [file, sentence] : fileSentences)
    c.Derivazioni.push_back({.File = file, .Keyword = kw, .FraseVerbatim = sentence});
  return c;
}

std::vector<int> Years(const ProfiloCondizione& c) {
  std::vector<int> out;
  for (const auto& s : c.Storia) out.push_back(ToLocal(s.Data).year);
  return out;
}

TEST_F(AnamnesisDatesTest, BuilderRunDatesTheConditionFromItsSentence) {
  ClinicalProfile p;
  p.Condizioni = {SentenceCond("x_diabete", "diabete mellito tipo 2", {{"lettera.pdf", "Diabete mellito tipo 2 dal 2008."}})};
  collectAllDates(p, kToday);
  const auto& c = p.Condizioni[0];
  EXPECT_EQ(c.DataPrimaDiagnosi, Utc(2008, 1, 1));
  ASSERT_EQ(c.Storia.size(), 1u);
  EXPECT_EQ(c.Storia[0].Label, "Diabete mellito tipo 2 dal 2008.");
  EXPECT_EQ(c.Storia[0].Data, Utc(2008, 1, 1));
  EXPECT_EQ(c.Storia[0].Sorgente, "lettera.pdf");
}

TEST_F(AnamnesisDatesTest, YearsGoToTheirNearestKeyword) {
  std::string s = "Ipertensione arteriosa (2012), diabete (2015)";
  ClinicalProfile p;
  p.Condizioni = {SentenceCond("x_iper", "ipertensione arteriosa", {{"a.pdf", s}}),
                  SentenceCond("x_dm", "diabete", {{"a.pdf", s}})};
  collectAllEvents(p, kToday);
  EXPECT_EQ(Years(p.Condizioni[0]), std::vector<int>{2012});
  EXPECT_EQ(Years(p.Condizioni[1]), std::vector<int>{2015});
}

// A condition that took over another one's mentions (a heart failure holding the infarction's
// words) is not dated by the year written beside them: the infarction, whose own rule holds the
// words, takes it. The near-miss: each condition with its own year in one sentence.
TEST_F(AnamnesisDatesTest, AKeywordTakenOverDatesItsOwnCondition) {
  struct Case {
    std::string sentence;
    std::vector<int> failure, infarction;
  } cases[] = {
      {"Pregresso infarto miocardico nel 2009, insufficienza cardiaca cronica con FE 30%.", {}, {2009}},
      {"Insufficienza cardiaca nota dal 2014; pregresso infarto miocardico nel 2009.", {2014}, {2009}},
  };
  for (const auto& c : cases) {
    ProfiloCondizione failure = SentenceCond("scompenso_cardiaco", "insufficienza cardiaca", {{"a.pdf", c.sentence}});
    failure.Derivazioni.push_back({.File = "a.pdf", .Keyword = "pregresso infarto miocardico", .FraseVerbatim = c.sentence});
    ClinicalProfile p;
    p.Condizioni = {failure, SentenceCond("pregresso_ima", "infarto miocardico", {{"a.pdf", c.sentence}})};
    collectAllDates(p, kToday);
    EXPECT_EQ(Years(p.Condizioni[0]), c.failure) << c.sentence;
    EXPECT_EQ(Years(p.Condizioni[1]), c.infarction) << c.sentence;
    if (c.failure.empty()) EXPECT_TRUE(IsZero(p.Condizioni[0].DataPrimaDiagnosi)) << c.sentence;
  }
}

TEST_F(AnamnesisDatesTest, YearsThatAreNoEvents) {
  struct Case {
    const char* what;
    std::string file, sentence;
  } cases[] = {
      {"citation", "a.pdf", "nefropatia secondo le linee guida KDIGO 2012 in stadio 3"},
      {"laboratory series", "a.pdf", "nefropatia: 2019 creatinina 1,2"},
      {"keyword across a semicolon", "a.pdf", "nefropatia; 2012 ricovero"},
      {"no keyword within 80 bytes", "a.pdf", "nefropatia" + std::string(90, ' ') + "x 2012"},
      {"before 1920", "a.pdf", "nefropatia 1919"},
      {"after next year", "a.pdf", "nefropatia 2028"},
      {"filled certificate", "certificato_inps.pdf", "nefropatia dal 2012"},
      {"portal download", "referto_portale.pdf", "nefropatia dal 2012"},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = {SentenceCond("x_nefro", "nefropatia", {{c.file, c.sentence}})};
    collectAllEvents(p, kToday);
    EXPECT_TRUE(p.Condizioni[0].Storia.empty()) << c.what;
  }
  ClinicalProfile p;
  p.Condizioni = {SentenceCond("x_nefro", "nefropatia", {{"a.pdf", "nefropatia 2027"}})};
  collectAllEvents(p, kToday);
  EXPECT_EQ(Years(p.Condizioni[0]), std::vector<int>{2027}) << "next year still counts";
}

TEST_F(AnamnesisDatesTest, OneEventPerFileAndYear) {
  ClinicalProfile p;
  p.Condizioni = {SentenceCond("x_dm", "diabete",
                               {{"a.pdf", "diabete dal 2008"}, {"A.pdf", "diabete noto nel 2008"}, {"b.pdf", "diabete 2008"}})};
  collectAllEvents(p, kToday);
  collectAllEvents(p, kToday);  // the driver's second run recognises the builder's events
  ASSERT_EQ(Years(p.Condizioni[0]), (std::vector<int>{2008, 2008}));
  EXPECT_EQ(p.Condizioni[0].Storia[0].Sorgente, "a.pdf");
  EXPECT_EQ(p.Condizioni[0].Storia[1].Sorgente, "b.pdf");
}

TEST_F(AnamnesisDatesTest, ClauseDateOnTheReportsOwnDayIsNoOnset) {
  auto run = [](bool withDocuments) {
    ClinicalProfile p;
    ProfiloCondizione c;
    c.Nome = "x_dm";
    c.Contesto = "diabete diagnosticato il 10/03/2015";
    c.Derivazioni.push_back({.File = "a.pdf", .Keyword = "diabete"});
    p.Condizioni = {c};
    if (withDocuments) {
      DocParsed d = Doc("a.pdf", "referto");
      d.DataDocumento = *MakeDate(2015, 3, 10);
      p.Documenti = {d};
      p.Referti = BuildRecord(p.Documenti, {});
    }
    collectAllDates(p, kToday);
    return p.Condizioni[0].DataPrimaDiagnosi;
  };
  EXPECT_EQ(run(false), Utc(2015, 3, 10));
  EXPECT_EQ(run(true), Time{});
}

TEST_F(AnamnesisDatesTest, AnamnesisSectionOfAReportGivesDatesAndEvents) {
  std::string text =
      "Lettera di dimissione\nAnamnesi patologica remota: ipertensione arteriosa nota dal 2004; pregresso "
      "ricovero nel 2011 per ipertensione arteriosa.\nTerapia in atto: ramipril 5 mg\nControllo 2024.";
  auto [section, at] = findAnamnesisSection(text);
  EXPECT_EQ(at, text.find("\nAnamnesi"));
  EXPECT_EQ(section.find("terapia"), std::string::npos);
  EXPECT_NE(section.find("nota dal 2004"), std::string::npos);
  EXPECT_EQ(findAnamnesisSection("Esame obiettivo: nella norma").first, "");

  ClinicalProfile p;
  ProfiloCondizione c;
  c.Nome = "x_iper";
  c.Derivazioni.push_back({.File = "lettera.pdf", .Keyword = "ipertensione arteriosa"});
  p.Condizioni = {c};
  DocParsed d = Doc("lettera.pdf", text);
  d.DataDocumento = *MakeDate(2024, 2, 1);
  p.Documenti = {d};
  p.Referti = BuildRecord(p.Documenti, {});
  collectAllDates(p, kToday);
  EXPECT_EQ(p.Condizioni[0].DataPrimaDiagnosi, Utc(2004, 1, 1));
  EXPECT_EQ(Years(p.Condizioni[0]), (std::vector<int>{2004, 2011}));
}

// A year written of a relative's illness is no date of the patient's, whether the report's
// anamnesis or the condition's own sentence writes it, before or after the relative is named;
// the patient's own year in the same report still dates the condition.
TEST_F(AnamnesisDatesTest, ARelativesYearDatesNoneOfThePatientsConditions) {
  struct Case {
    const char* what;
    std::string section;   // the report's text, with its anamnesis
    std::string sentence;  // the condition's own sentence, "" for none
    int onset;             // the first diagnosis year, 0 for none
    std::vector<int> years;
  } cases[] = {
      {"a brother's dated illness, then the patient's own",
       "Visita nefrologica\nAnamnesi familiare: il fratello ha avuto una nefropatia diabetica nel 2004.\n"
       "Anamnesi patologica remota: nefropatia diabetica nota dal 2019.\nEsame obiettivo: edemi declivi.",
       "", 2019, {2019}},
      {"the relative named after the illness, across a line break",
       "Anamnesi: nefropatia diabetica nella nonna materna,\ndiagnosticata nel 2004; nefropatia diabetica "
       "della paziente nota dal 2019.",
       "", 2019, {2019}},
      {"a cousin's year inside the condition's sentence", "Referto ambulatoriale.",
       "Nefropatia diabetica dal 2019, cugina con nefropatia diabetica trapiantata nel 2004.", 2019, {2019}},
      {"near miss: the patient's own years, no relative",
       "Anamnesi patologica remota: nefropatia diabetica nota dal 2004; ricovero per nefropatia diabetica nel 2019.",
       "", 2004, {2004, 2019}},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    ProfiloCondizione cond = SentenceCond("x_nefro", "nefropatia diabetica", {{"v.pdf", c.sentence}});
    p.Condizioni = {cond};
    DocParsed d = Doc("v.pdf", c.section);
    d.DataDocumento = *MakeDate(2026, 1, 20);
    p.Documenti = {d};
    p.Referti = BuildRecord(p.Documenti, {});
    collectAllDates(p, kToday);
    const auto& got = p.Condizioni[0];
    EXPECT_EQ(got.DataPrimaDiagnosi, c.onset ? Utc(c.onset, 1, 1) : Time{}) << c.what;
    EXPECT_EQ(Years(got), c.years) << c.what;
  }
}

TEST_F(AnamnesisDatesTest, ClauseLimits) {
  std::string t = "a; diabete noto dal 2001. ipertensione";
  size_t s = t.find("diabete");
  auto [from, to] = clipToClause(t, s, s + 7, 0, t.size());
  EXPECT_EQ(t.substr(from, to - from), " diabete noto dal 2001");
  std::string decimal = "hba1c 7.5 diabete";
  s = decimal.find("diabete");
  EXPECT_EQ(clipToClause(decimal, s, s + 7, 0, decimal.size()), (std::pair<size_t, size_t>{0, decimal.size()}));
}

TEST_F(AnamnesisDatesTest, FirstDiagnosisIsNeverMovedLater) {
  struct Case {
    Time first;
    std::vector<int> events;
    Time want;
  } cases[] = {
      {Utc(2010, 1, 1), {2014, 2016}, Utc(2010, 1, 1)},
      {Utc(2010, 6, 1), {2010, 2014}, Utc(2010, 1, 1)},
      {Utc(2010, 1, 1), {2010, 2014}, Utc(2010, 1, 1)},
      {Utc(2012, 3, 1), {2008}, Utc(2008, 1, 1)},
      {Time{}, {2014, 2016}, Utc(2014, 1, 1)},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    ProfiloCondizione cond;
    cond.Nome = "x";
    cond.DataPrimaDiagnosi = c.first;
    for (int y : c.events) cond.Storia.push_back({.Label = "e", .Data = Utc(y, 1, 1), .Sorgente = "a.pdf"});
    p.Condizioni = {cond};
    collectAllEvents(p, kToday);
    EXPECT_EQ(p.Condizioni[0].DataPrimaDiagnosi, c.want) << FormatRFC3339(c.first);
  }
}

TEST_F(AnamnesisDatesTest, BirthDatesAreScrubbed) {
  ClinicalProfile p;
  p.CF = "VRDNNA50E52F205S";  // born 12/05/1950
  Time dates[] = {*MakeDate(1950, 5, 12), Utc(1950, 1, 1), *MakeDate(1949, 8, 3), *MakeDate(1950, 5, 13)};
  for (Time t : dates) {
    ProfiloCondizione c;
    c.Nome = "x";
    c.Data = c.DataPrimaDiagnosi = c.DataUltimaMenzione = t;
    c.Storia = {{.Label = "e", .Data = t}, {.Label = "senza data"}};
    p.Condizioni.push_back(c);
  }
  scrubBirthDateFromConditions(p, kToday);
  for (int i = 0; i < 3; ++i) {
    const auto& c = p.Condizioni[i];
    EXPECT_TRUE(IsZero(c.Data) && IsZero(c.DataPrimaDiagnosi) && IsZero(c.DataUltimaMenzione)) << i;
    ASSERT_EQ(c.Storia.size(), 1u) << i;
    EXPECT_EQ(c.Storia[0].Label, "senza data");
  }
  EXPECT_EQ(p.Condizioni[3].Data, dates[3]);
  EXPECT_EQ(p.Condizioni[3].Storia.size(), 2u);
}

TEST_F(AnamnesisDatesTest, KnownBirthYearDropsItsEvents) {
  ClinicalProfile p;
  p.Eta = 76;  // born 1950
  ProfiloCondizione c = SentenceCond("x_dm", "diabete", {{"a.pdf", "diabete 1950, poi diabete 1990"}});
  c.DataPrimaDiagnosi = *MakeDate(1950, 7, 1);
  c.Storia = {{.Label = "nascita", .Data = Utc(1950, 1, 1), .Sorgente = "b.pdf"}};
  p.Condizioni = {c};
  collectAllEvents(p, kToday);
  EXPECT_EQ(Years(p.Condizioni[0]), std::vector<int>{1990});
  EXPECT_EQ(p.Condizioni[0].DataPrimaDiagnosi, Utc(1990, 1, 1));
}

TEST_F(AnamnesisDatesTest, ElderlyPatientKeepsRecentEvents) {
  // A code with the year digits 25 reads as 2025 on its own; the written birth date settles 1925.
  const std::string cf = "RSSMRA25E12H501Z";
  std::vector<DocParsed> docs = {Doc("1.pdf", "Paziente " + cf + " nato il 12/05/1925"),
                                 Doc("2.pdf", "Sig. " + cf + "\nAnamnesi: fibrillazione atriale dal 2025.")};
  EXPECT_EQ(bornYearFromCF(cf, kToday), 2025);
  EXPECT_EQ(detectBirthYear(BuildRecord(docs, {}), kToday), 1925);

  ClinicalProfile p;
  p.CF = cf;
  p.Documenti = docs;
  p.Referti = BuildRecord(docs, {});
  ProfiloCondizione c = SentenceCond("x_fa", "fibrillazione atriale", {{"2.pdf", "fibrillazione atriale dal 2025."}});
  c.Data = *MakeDate(2020, 2, 3);
  p.Condizioni = {c};
  CollectAnamnesisEvents(p, kToday);
  EXPECT_EQ(Years(p.Condizioni[0]), std::vector<int>{2025});
  EXPECT_EQ(p.Condizioni[0].Data, *MakeDate(2020, 2, 3));
}

TEST_F(AnamnesisDatesTest, SnippetsAreCutWholeCharacters) {
  std::string atHundred = std::string(100, 'a') + " " + std::string(99, 'b');
  std::string noLateBlank = std::string(50, 'a') + " " + std::string(149, 'b');
  std::string accented = std::string(119, 'a') + "\xc3\xa8" + std::string(20, 'b');  // "è" at bytes 119-120
  struct Case {
    std::string in, want;
  } cases[] = {
      {atHundred, std::string(100, 'a') + "..."},
      {noLateBlank, noLateBlank.substr(0, 120) + "..."},
      {accented, std::string(119, 'a') + "..."},
      {"  breve  ", "breve"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncSnippet(c.in, 120), c.want);

  // A window that starts inside a word: the broken word goes, the label is whole characters.
  std::string sentence = "\xc3\xa8" + std::string(70, 'x') + " diabete 2008";
  ClinicalProfile p;
  p.Condizioni = {SentenceCond("x_dm", "diabete", {{"a.pdf", sentence}})};
  collectAllEvents(p, kToday);
  ASSERT_EQ(p.Condizioni[0].Storia.size(), 1u);
  EXPECT_EQ(p.Condizioni[0].Storia[0].Label, "…diabete 2008");
}

// The tagger's windows run the patient's identity block into the clinical text once the line
// breaks are gone; a history step quotes the clause of its year as written, or, when the year
// is a report date or a birth date, the clause of the condition's keyword.
TEST_F(AnamnesisDatesTest, HistoryTextsAreTheReportsClausesWithoutIdentity) {
  struct Case {
    const char* what;
    std::string sentence, kw;
    std::vector<std::pair<int, std::string>> want;
  };
  const Case cases[] = {
      {"the year's sentence, cut where the window ends",
       "ipertensione arteriosa in trattamento da circa vent’anni. Diabete mellito tipo 2 diagnosticato nel 2012, in "
       "terapia con metformina e",
       "diabete mellito tipo 2",
       {{2012, "Diabete mellito tipo 2 diagnosticato nel 2012, in terapia con metformina…"}}},
      {"the visit's date field",
       "Paziente: VERDI ANNA nata il 12/03/1950 Data visita: 02/04/2025 Motivo della visita: disturbi della memoria "
       "riferiti dai familiari da circa un anno.",
       "disturbi della memoria",
       {{2025, "Motivo della visita: disturbi della memoria riferiti dai familiari da circa un anno."}}},
      {"a report heading's date",
       "AMBULATORIO DI CARDIOLOGIA Visita cardiologica del 10/04/2019 Anamnesi: cardiopatia ischemica in terapia.",
       "cardiopatia ischemica",
       {{2019, "Anamnesi: cardiopatia ischemica in terapia."}}},
      {"the exam's date field of a scan",
       "ECOGRAFIA ADDOME COMPLETO Paziente: VERDI ANNA nata il 12/03/1950 Data esame: 15/04/2025 Fegato di "
       "dimensioni nei limiti, ecostruttura diffusamente iperecogena come da steatosi epatica.",
       "fegato",
       {{2025, "Fegato di dimensioni nei limiti, ecostruttura diffusamente iperecogena come da steatosi epatica."}}},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Eta = 76;  // born in 1950 by the clock of the test: that year is no event
    p.Condizioni = {SentenceCond("x_c", c.kw, {{"a.pdf", c.sentence}})};
    collectAllEvents(p, kToday);
    std::vector<std::pair<int, std::string>> got;
    for (const auto& s : p.Condizioni[0].Storia) got.emplace_back(ToLocal(s.Data).year, s.Label);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// A GP's list separates its items with dashes and runs into the next heading once the line
// breaks are gone: the year of an operation in the list is no neighbour's, nor that of the
// condition after the heading; a year written with its own item, or after a heading's colon,
// stays the item's.
TEST_F(AnamnesisDatesTest, AListItemsYearIsItsOwn) {
  struct Case {
    std::string sentence, kw;
    std::vector<int> want;
  } cases[] = {
      {"gotta - appendicectomia (1960) - ernia iatale - gozzo", "ernia iatale", {}},
      {"gotta \u2013 appendicectomia (1960) \u2013 ernia iatale", "ernia iatale", {}},
      {"isterectomia (1995) anamnesi patologica prossima: scompenso cardiaco cronico", "scompenso cardiaco", {}},
      {"ipertensione arteriosa dal 2004 - osteoporosi - gotta", "ipertensione arteriosa", {2004}},
      {"ipertensione arteriosa: dal 2004, in terapia", "ipertensione arteriosa", {2004}},
      {"anamnesi patologica prossima: dal 2017 malattia di parkinson", "malattia di parkinson", {2017}},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = {SentenceCond("x_c", c.kw, {{"a.pdf", c.sentence}})};
    collectAllEvents(p, kToday);
    std::vector<int> got;
    for (const auto& s : p.Condizioni[0].Storia) got.push_back(ToLocal(s.Data).year);
    EXPECT_EQ(got, c.want) << c.sentence;
  }
}

// Two items joined by «e» under one onset both date from it; a singular participle, a comma, a
// linking word or an onset of each item's own keeps each year to its item.
TEST_F(AnamnesisDatesTest, AnOnsetClosingTwoJoinedItemsDatesBoth) {
  struct Case {
    std::string sentence;
    int first, second;  // the onset year of each condition, 0 for none
  } cases[] = {
      {"Glaucoma cronico ad angolo aperto e diabete mellito tipo 2 noti dal 2007.", 2007, 2007},
      {"Glaucoma e diabete mellito di tipo 2 dal 2007.", 2007, 2007},
      {"Glaucoma e diabete mellito tipo 2 diagnosticato nel 2007.", 0, 2007},
      {"Glaucoma e diabete mellito tipo 2 noto dal 2007.", 0, 2007},
      {"Glaucoma, diabete mellito tipo 2 dal 2007.", 0, 2007},
      {"Glaucoma con diabete mellito tipo 2 dal 2007.", 0, 2007},
      {"Glaucoma noto dal 2012 e diabete mellito tipo 2 dal 2007.", 2012, 2007},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni = {SentenceCond("glaucoma", "glaucoma", {{"a.pdf", c.sentence}}),
                    SentenceCond("diabete_tipo2", "diabete mellito", {{"a.pdf", c.sentence}})};
    collectAllDates(p, kToday);
    auto year = [](const ProfiloCondizione& x) { return IsZero(x.DataPrimaDiagnosi) ? 0 : ToLocal(x.DataPrimaDiagnosi).year; };
    EXPECT_EQ(year(p.Condizioni[0]), c.first) << c.sentence;
    EXPECT_EQ(year(p.Condizioni[1]), c.second) << c.sentence;
  }
}

}  // namespace
}  // namespace breluna::engine
