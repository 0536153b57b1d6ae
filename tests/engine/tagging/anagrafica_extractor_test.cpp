#include "engine/tagging/anagrafica_extractor.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/started_engine.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {
namespace {

constexpr const char* kAnna = "VRDNNA50C52F205O";  // F, 12/03/1950, Milano

using AnagraficaTest = testutil::StartedEngineIn2026;

TEST_F(AnagraficaTest, BirthPlaceFromTheRegistry) {
  struct Case {
    const char* cf;
    const char* place;
  } cases[] = {
      {kAnna, "MILANO"},
      {"vrdnna50c52f205o", "MILANO"},
      {"RSSMRA80A01Z100A", "ALBANIA"},
      {"RSSMRA80A01Z110B", "FRANCIA"},
      {"RSSMRA80A01Z149X", "CROAZIA"},           // the check character is not needed here
      {"RSSMRA80A01Z154X", "FEDERAZIONE RUSSA"},
      {"RSSMRA80A01Z999X", "APOLIDE"},
      {"RSSMRA80A01A001X", "ABANO TERME"},       // the name of the code's active row
      {"RSSMRA80A01A009X", "ABBAZIA"},           // a suppressed municipality: its latest name
      {"VRDNNA50C52F2L5Z", ""},                  // omocodia letters in the place are not read
      {"STP1234567890123", ""},
      {"RSSMRA80A01H50", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(luogoNascitaDaCF(c.cf), c.place) << c.cf;
}

TEST_F(AnagraficaTest, HelpersTable) {
  EXPECT_EQ(cleanAnagraficaToken("  ..Rossi   Mario;: "), "Rossi Mario");
  EXPECT_EQ(normalizeDateForAnagrafica(" 3-5-1950 "), "03/05/1950");
  EXPECT_EQ(normalizeDateForAnagrafica("3.5.50"), "03/05/50");
  EXPECT_EQ(normalizeDateForAnagrafica("12/1950"), "12/1950");
  EXPECT_EQ(truncateMatch(" Paziente:\n  Verdi\tAnna "), "Paziente: Verdi Anna");
  std::string longMatch(100, 'a');
  EXPECT_EQ(truncateMatch(longMatch), std::string(77, 'a') + "...");
  for (const char* ok : {"Verdi", "Bo", "D'Angelo"}) EXPECT_TRUE(isPlausibleNameToken(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"V", "Nascita", "VIA", std::string(31, 'a')})
    EXPECT_FALSE(isPlausibleNameToken(bad)) << bad;
  for (const char* place : {"milano", "Forlì", "SPRINGFIELD", "SAN DONÀ"}) EXPECT_TRUE(isComuneNotoOrAllCaps(place)) << place;
  for (const char* place : {"Springfield", "", "  ", "...", "PARIS 2"}) EXPECT_FALSE(isComuneNotoOrAllCaps(place)) << place;
  EXPECT_TRUE(looksConsistentWithCF("VRDNNA50C52F205", "Mario", "Rossi"));  // 15 characters: not judged
  EXPECT_TRUE(looksConsistentWithCF("vrdnna50c52f205o", "Nadia", "Verdi"));
  EXPECT_TRUE(looksConsistentWithCF(kAnna, "", "Verdi"));
  EXPECT_FALSE(looksConsistentWithCF(kAnna, "Anna", "Rossi"));
  EXPECT_FALSE(looksConsistentWithCF(kAnna, "Maria", "Verdi"));
}

DocParsed Doc(std::string name, std::string text) {
  DocParsed d;
  d.NomeFile = std::move(name);
  d.Testo = std::move(text);
  return d;
}

// Each document as the tagger records it: its file and what it writes of the patient.
std::vector<RefertoAnnotato> Record(const std::vector<DocParsed>& docs) {
  std::vector<RefertoAnnotato> out;
  for (const auto& d : docs) {
    RefertoAnnotato r;
    r.NomeFile = d.NomeFile;
    r.Anagrafica = LeggiAnagrafica(d);
    out.push_back(std::move(r));
  }
  return out;
}

// The record as JSON, or null when absent: every field and source at once.
Json Extract(std::string_view cf, const std::vector<DocParsed>& docs) {
  auto a = ExtractAnagrafica(cf, Record(docs), kToday);
  return a ? ToJson(*a) : Json(nullptr);
}

TEST_F(AnagraficaTest, FiscalCodeAndCDAHeader) {
  DocParsed cda = Doc("fse.pdf", "");
  cda.CDA2PatientFamily = "VERDI";
  cda.CDA2PatientBirthTime = *MakeUTC(1950, 3, 13, 0, 0, 0);  // disagrees with the code
  DocParsed names = Doc("visita.pdf", "Referto\nPaziente: Verdi Anna Maria\nVisita di controllo");

  Json want = {{"nome", "Anna Maria"},
               {"cognome", "VERDI"},
               {"data_nascita", "12/03/1950"},
               {"luogo_nascita", "MILANO"},
               {"sources",
                {{"cognome", {{"file", "fse.pdf"}, {"match", "(da CDA2 recordTarget)"}}},
                 {"data_nascita", {{"file", "(da CF)"}, {"match", "vrdnna50c52f205o"}}},
                 {"luogo_nascita", {{"file", "(da CF cod catastale)"}, {"match", "F205"}}},
                 {"nome", {{"file", "visita.pdf"}, {"match", "Paziente: Verdi Anna Maria"}}}}}};
  EXPECT_EQ(Extract("vrdnna50c52f205o", {cda, names}), want);

  // Without a code the header's birth time is used.
  Json noCF = Extract("", {cda});
  EXPECT_EQ(noCF["data_nascita"], "13/03/1950");
  EXPECT_EQ(noCF["sources"]["data_nascita"], Json({{"file", "fse.pdf"}, {"match", "(da CDA2 birthTime)"}}));

  // A technical code decodes nothing: the flags alone make no record.
  EXPECT_EQ(Extract("stp1234567890123", {Doc("a.pdf", "referto")}), Json(nullptr));
  Json stp = Extract("STP1234567890123", {Doc("a.pdf", "Tel. 0382 123456")});
  EXPECT_EQ(stp["is_cf_tecnico"], true);
  EXPECT_EQ(stp["tipo_cf_tecnico"], "STP");
  EXPECT_FALSE(stp.contains("data_nascita"));

  Json abroad = Extract("RSSMRA80A01Z110B", {});
  EXPECT_EQ(abroad["is_italiano_nato_estero"], true);
  EXPECT_EQ(abroad["sources"]["luogo_nascita"], Json({{"file", "(da CF cod estero Z*)"}, {"match", "Z110"}}));
  EXPECT_EQ(Extract("", {}), Json(nullptr));
}

TEST_F(AnagraficaTest, NamesFromTexts) {
  std::string farTitle = "Firmato dott. Neri", late(2000, 'x');
  farTitle.append(90, ' ').append("\nPaziente: Verdi Anna\n");
  late.append("\nPaziente: Verdi Anna\n");
  struct Case {
    const char* what;
    const char* cf;
    const char* text;
    const char* cognome;
    const char* nome;
  } cases[] = {
      {"surname and name lines", kAnna, "Cognome: Verdi\nNome: Anna\n", "Verdi", "Anna"},
      {"surname and name lines against another code", "RSSMRA80A01H501X", "Cognome: Verdi\nNome: Anna\n", "", ""},
      {"surname and name lines without a code", "", "Cognome: Verdi\nNome: Anna\n", "Verdi", "Anna"},
      {"cognome e nome", "", "Cognome e nome: Verdi Anna\n", "Verdi", "Anna"},
      {"paziente and one word", "", "Paziente: Verdi\n", "", ""},
      {"paziente and three words", "", "Paziente: Verdi Anna Maria\n", "Verdi", "Anna Maria"},
      {"courtesy title", "", "Gentile Sig.ra Verdi Anna,\n", "Verdi", "Anna"},
      {"a doctor's title within 80 bytes", "", "Firmato dott. Neri\nPaziente: Verdi Anna\n", "", ""},
      {"a doctor's title further away", "", farTitle.c_str(), "Verdi", "Anna"},
      {"an examination caught as a name", "", "Sig. Verdi Anna TAC\n", "", ""},
      {"a later expression after a refused one", "", "Paziente: Verdi\nSig. Verdi Anna\n", "Verdi", "Anna"},
      {"only in the first 2000 bytes", "", late.c_str(), "", ""},
      // A patient block laid out as a table: the next field's label is never part of the name.
      {"a table row with the sex", "", "Paziente: ROSSI MARIA   Sesso: F\n", "ROSSI", "MARIA"},
      {"cognome e nome before the birth date", "", "Cognome e nome: ROSSI MARIA Data di nascita: 12/03/1950\n", "ROSSI", "MARIA"},
      {"a name before the birth place", "", "Paziente: Rossi Maria Nata a Milano il 12/03/1950\n", "Rossi", "Maria"},
      {"a name before the code", "", "Paziente: ROSSI MARIA C.F. RSSMRA50C52F205X\n", "ROSSI", "MARIA"},
      {"a name before the residence", "", "Paziente: ROSSI ANNA MARIA Residenza: Via Roma 1\n", "ROSSI", "ANNA MARIA"},
  };
  for (const auto& c : cases) {
    auto a = ExtractAnagrafica(c.cf, Record({Doc("r.pdf", c.text)}), kToday);
    std::string cognome = a ? a->Cognome : "", nome = a ? a->Nome : "";
    EXPECT_EQ(cognome, c.cognome) << c.what;
    EXPECT_EQ(nome, c.nome) << c.what;
  }
}

TEST_F(AnagraficaTest, OtherFieldsFromTexts) {
  std::string text =
      "Data di nascita: 3-5-1950\n"
      "Luogo di nascita: pavia\n"
      "Residente in Via Roma 12, Pavia\n"
      "Domicilio: via roma 12, pavia\n"
      "Tessera sanitaria: 80380001234567890123\n"
      "ASL di appartenenza: ASST Pavia\n"
      "Medico curante: Dott. Luca Neri\n"
      "Tel. 0382 123456\n"
      "Esenzione: 048 patologia\n";
  Json a = Extract("", {Doc("r.pdf", text)});
  Json want = {{"data_nascita", "03/05/1950"},     {"luogo_nascita", "pavia"},
               {"residenza", "Via Roma 12, Pavia"}, {"tessera_sanitaria", "80380001234567890123"},
               {"asl_appartenenza", "ASST Pavia"},  {"medico_curante", "Dott. Luca Neri"},
               {"telefono", "0382 123456"},         {"esenzioni", "048 patologia"}};
  for (auto& [k, v] : want.items()) EXPECT_EQ(a[k], v) << k;
  EXPECT_FALSE(a.contains("domicilio"));  // the same address as the residence
  EXPECT_EQ(a["sources"]["residenza"], Json({{"file", "r.pdf"}, {"match", "Residente in Via Roma 12, Pavia"}}));

  // A place of birth missing from the registry counts only in capitals; the first document
  // that has a field gives it.
  EXPECT_FALSE(Extract("", {Doc("a.pdf", "nata a Springfield, il 1/1/1950")}).contains("luogo_nascita"));
  Json two = Extract("", {Doc("a.pdf", "nata a SPRINGFIELD, USA"), Doc("b.pdf", "nata a Pavia\nTel. 02 1234567")});
  EXPECT_EQ(two["luogo_nascita"], "SPRINGFIELD");
  EXPECT_EQ(two["sources"]["telefono"]["file"], "b.pdf");
}

// The patient's health authority is what the patient block states as the patient's; the
// authority of a letterhead issued the report and is nobody's «ASL di appartenenza».
TEST_F(AnagraficaTest, HealthAuthorityOnlyFromThePatientBlock) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  } cases[] = {
      {"a letterhead", "ASL di Lecce\nPresidio Ospedaliero Vito Fazzi\nVISITA CARDIOLOGICA\nPaziente: Rossi Mario\n", ""},
      {"a letterhead with a number", "AMBULATORIO DI NEUROLOGIA - ASL 4\nVisita del 02/04/2025\n", ""},
      {"a hospital trust of the letterhead", "Centro Antidiabetico — ASST Pavia\nVISITA DIABETOLOGICA\n", ""},
      {"an authority in the text", "Inviata alla commissione dell'ATS Brianza per la visita collegiale.\n", ""},
      {"the field, whole", "Paziente: Rossi Mario\nASL di appartenenza: ASL Roma 2\nMedico curante: Dott. Bianchi\n", "ASL Roma 2"},
      {"the field, «di» in the name", "ASL di appartenenza: Azienda USL di Bologna\n", "Azienda USL di Bologna"},
      {"the field of a table row", "ASL di residenza: ASL TO3    Medico curante: Dott. Verdi\n", "ASL TO3"},
      {"the field in other words", "Azienda sanitaria dell'assistito - ULSS 6 Euganea; esenzione 013\n", "ULSS 6 Euganea"},
      {"an empty field", "ASL di appartenenza:\nMedico curante: Dott. Verdi\n", ""},
  };
  for (const auto& c : cases) {
    Json a = Extract("", {Doc("r.pdf", c.text)});
    std::string got = a.is_object() ? a.value("asl_appartenenza", std::string()) : "";  // null: nothing found
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST_F(AnagraficaTest, BrokenCadastralTableStopsTheStart) {
  {
    const jsondoc::Source src = [](std::string_view n) -> std::optional<std::string> {
      if (n == kCodiciCatastaliDocument) return "# prova\ncodice;denominazione\nF205;MILANO\nZ1;NESSUNO\n";
      return std::nullopt;
    };
    auto r = initAnagraficaExtractor(src);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().error.message, "codici_catastali.csv: riga 4 non valida: \"Z1;NESSUNO\"");
  }
  ASSERT_TRUE(initAnagraficaExtractor().has_value());
  EXPECT_EQ(luogoNascitaDaCF(kAnna), "MILANO");
}

}  // namespace
}  // namespace breluna::engine
