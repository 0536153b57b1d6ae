/*
 * Checks how a document gets its source label and its producer family. The label comes from the
 * file name, the first header lines or the custodian OID, with an empty string when nothing
 * matches; the family comes from the CDA custodian, the source flags or the text. The expected
 * labels depend on two JSON documents, source_mappings.json and oid_regioni_italia.json, whose
 * entry counts are pinned here too. The last test loads broken copies of both in a child process,
 * since a loaded document stays in place for the life of the process.
 */
#include "parser/fonte.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"

namespace breluna::parser {
namespace {

// A short code such as CRO counts only as a word of its own: CRO_2024.PDF gives CRO Aviano, while
// MICROBIOLOGIA, Microsoft and macrocitosi hold the same three letters inside a longer word and
// give nothing. Lower-case names still match, as referto_cattinara.pdf does, but the
// sixteen-character code that opens an FSE name must be in capitals.
TEST(Fonte, FromFileName) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"MICROBIOLOGIA 23-05-2025.PDF", ""},
      {"CRO_2024.PDF", "CRO Aviano"},
      {"VISITA CRO.PDF", "CRO Aviano"},
      {"Microsoft Word.pdf", ""},
      {"macrocitosi.pdf", ""},
      {"referto_cattinara.pdf", "OLVEN - Cattinara/Maggiore"},
      {"MAGGIORENNE.PDF", ""},
      {"policlinico_triestino_rx.pdf", "Policlinico Triestino"},
      {"export_millewin.pdf", "Millewin (MMG)"},
      {"RSSMRA80A01H501U_2.16.840.1.113883.2.9.2.60_lettera.pdf", "FSE (struttura HL7)"},
      {"RSSMRA80A01H501U_lettera.pdf", "FSE"},
      {"RSSMRA80A01H501U_lettera_2024.pdf", ""},
      {"rssmra80a01h501u_lettera.pdf", ""},
      {"lettera.pdf", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractFonteFromFilename(c.name), c.want) << c.name;
}

// The word_boundary cases show what bounds a word: an underscore, a dot, a blank or the end of the
// name does, a letter or a digit does not. In MICROCRO_CRO.PDF the matches at offsets 2 and 5
// touch letters, so the search must go on to the one at offset 9, between the underscore and the
// dot.
TEST(Fonte, PatternStrategies) {
  struct Case {
    std::string name, pattern, strategy;
    bool want;
  } cases[] = {
      {"REFERTO CRO.PDF", "CRO", "word_boundary", true},
      {"MICROCRO_CRO.PDF", "CRO", "word_boundary", true},  // a later occurrence is bounded
      {"MACROCITOSI.PDF", "CRO", "word_boundary", false},
      {"CRO2.PDF", "CRO", "word_boundary", false},
      {"ABC.PDF", "ABC", "prefix", true},
      {"XABC.PDF", "ABC", "prefix", false},
      {"X.PDF", ".PDF", "suffix", true},
      {"XABCX", "ABC", "", true},
      {"XABCX", "ABC", "substring", true},
      {"XABCX", "ABC", "fuzzy", true},  // unknown: logged, read as substring
      {"XABCX", "", "substring", false},
  };
  for (const auto& c : cases) {
    // The strategy is printed with the name because XABCX runs under several of them, and the name
    // alone would not tell which one failed.
    EXPECT_EQ(matchesPattern(c.name, c.pattern, c.strategy), c.want) << c.name << " " << c.strategy;
  }
}

TEST(Fonte, FromHeaderLines) {
  // Puts the given line at exactly position lineNo by writing lineNo - 1 filler lines before it:
  // withLine(5, ...) writes fillers 1 to 4. The filler and the closing line match no source, so a
  // label found can only come from the line under test.
  auto withLine = [](int lineNo, const std::string& line) {
    std::string s;
    for (int i = 1; i < lineNo; ++i) s += "riga di intestazione " + std::to_string(i) + "\n";
    return s + line + "\nAnamnesi: nulla di rilevante.\n";
  };
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"regional service on line 5", withLine(5, "Servizio Sanitario Regionale"),
       "Struttura SSR (struttura non identificata)"},
      {"regional service on line 12", withLine(12, "SERVIZIO SANITARIO REGIONALE"),
       "Struttura SSR (struttura non identificata)"},
      {"regional service on line 13", withLine(13, "Servizio Sanitario Regionale"), ""},
      {"specific before generic", "ASL 3 Genovese\nPresidio Ospedaliero Cattinara\n", "OLVEN - Cattinara/Maggiore"},
      {"local health authority", "Azienda ASL Roma 1\n", "ASL/AUSL/ATS (struttura territoriale)"},
      // A hospital's name that another city's hospital shares names it only beside its city.
      {"a shared name beside its city", "Ospedale Cardarelli - Napoli\nU.O.C. Cardiologia\n", "AORN Cardarelli (Napoli)"},
      {"a shared name in another city", "LABORATORIO ANALISI - Ospedale Cardarelli Campobasso\n", ""},
      {"the structure's own name needs no city", "A.O.R.N. Antonio Cardarelli\nReparto di Medicina\n",
       "AORN Cardarelli (Napoli)"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lookupFonteFromHeader(c.text), c.want) << c.name;
}

// The OID is compared whole once the blanks around it are removed. The code ending in .30 is
// Lombardia, yet .30.4 finds nothing and .30947 has a label of its own, so a prefix comparison
// would break both cases.
TEST(Fonte, FromCustodianOID) {
  struct Case {
    std::string oid, want;
  } cases[] = {
      {"2.16.840.1.113883.2.9.2.30947", "FSE IRCCS Policlinico San Donato (Lombardia)"},
      {"2.16.840.1.113883.2.9.2.30", "FSE Lombardia"},
      {" 2.16.840.1.113883.2.9.2.60 ", "FSE Friuli Venezia Giulia"},
      {"2.16.840.1.113883.2.9.2.30.4", ""},
      {"2.16.840.1.113883.2.9.2.999", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lookupFonteFromCDA2OID(c.oid), c.want) << c.oid;
}

TEST(Fonte, ProducerFamily) {
  // CDA2 has to be given a value before its fields are set through the arrow. withText leaves it
  // unset, which is what lets those documents reach the checks on flags and text.
  auto withCDA = [](std::string name, std::string oid) {
    ParsedDocument d;
    d.CDA2 = CDA2Result{};
    d.CDA2->CustodianName = std::move(name);
    d.CDA2->CustodianOID = std::move(oid);
    return d;
  };
  auto withText = [](std::string text) {
    ParsedDocument d;
    d.Testo = std::move(text);
    return d;
  };
  // Each of these documents carries a second hint besides the one expected to win, fixing the
  // order of the checks: the CDA custodian comes before the Millewin flag, and either flag settles
  // the family whatever the text says.
  ParsedDocument millewinCDA = withCDA("ASL Roma", "");
  millewinCDA.SorgenteMillewin = true;
  ParsedDocument millewin = withText("olven");
  millewin.SorgenteMillewin = true;
  ParsedDocument portale = withText("olven");
  portale.SorgentePortale = true;

  // Only the start of the text is searched: with 3000 filler bytes in front, poliambulatorio
  // begins just past the limit and gives no family, though the same word at the start gives
  // ClinichePrivate.
  struct Case {
    std::string name;
    ParsedDocument doc;
    Vendor want;
  } cases[] = {
      {"custodian named OLVEN", withCDA("Azienda OLVEN", "1.2.3"), "OLVEN_FSE"},
      {"custodian university authority", withCDA("Azienda Sanitaria Universitaria X", ""), "OLVEN_FSE"},
      {"custodian OID of the region", withCDA("X", "2.16.840.1.113883.2.9.2.060.1"), "OLVEN_FSE"},
      {"other custodian", withCDA("ASST Niguarda", "2.16.840.1.113883.2.9.2.30"), "PSS_FSE2_Generico"},
      {"CDA wins over the GP record", millewinCDA, "PSS_FSE2_Generico"},
      {"GP record by name", millewin, "Lab_Millewin"},
      {"portal by name", portale, "Portale_INPS"},
      {"vaccination record", withText("Anagrafe vaccinale regionale\nolven"), "ONIT"},
      {"authority in the text", withText("Azienda Sanitaria Universitaria Giuliano"), "OLVEN_FSE"},
      {"GP printout in the text", withText("Scheda paziente MILLE"), "Lab_Millewin"},
      {"portal printout", withText("INPS - Certificato medico"), "Portale_INPS"},
      {"private clinic", withText("Poliambulatorio Salute"), "ClinichePrivate"},
      {"beyond 3000 bytes", withText(std::string(3000, 'x') + "poliambulatorio"), ""},
      {"nothing", withText("referto"), ""},
      {"no text", ParsedDocument{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectVendor(c.doc), c.want) << c.name;
}

TEST(Fonte, DocumentCounts) {
  auto doc = jsondoc::Load("source_mappings.json");
  ASSERT_TRUE(doc);
  const Json& m = (*doc)["mappings"];
  // Sums over the whole list, so a pattern dropped from an entry shows up, while one moved from
  // one entry to another does not.
  size_t filePatterns = 0, headerPatterns = 0;
  for (const Json& e : m) {
    filePatterns += e["patterns"].size();
    headerPatterns += e["header_patterns"].size();
  }
  // These figures change with the data: adding or removing a mapping or a pattern means updating
  // them in the same change.
  EXPECT_EQ(m.size(), 44u);
  EXPECT_EQ(filePatterns, 10u);
  EXPECT_EQ(headerPatterns, 164u);
  // The label for an unidentified structure must stay the last entry of the list.
  EXPECT_EQ(m.back()["fonte"], "Struttura SSR (struttura non identificata)");

  auto oid = jsondoc::Load("oid_regioni_italia.json");
  ASSERT_TRUE(oid);
  EXPECT_EQ((*oid)["regioni"].size(), 21u);
  EXPECT_EQ((*oid)["custodians_specific"]["entries"].size(), 5u);
}

}  // namespace
}  // namespace breluna::parser

namespace breluna::parser {
namespace {

TEST(Fonte, UnreadableDocumentsFindNoLabel) {
  // Both documents load once per process: a fresh child process sees the broken ones.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, as a failed expectation inside it would not reach the
  // parent. The last argument is matched against the child's stderr, so the load error must also
  // be logged.
  EXPECT_EXIT(
      {
        const jsondoc::Source broken = [](std::string_view name) -> std::optional<std::string> {
          // A lone bracket is unfinished JSON: the document is found but fails to parse, unlike
          // the nullopt returned for other names.
          if (name == "source_mappings.json" || name == "oid_regioni_italia.json") return std::string("[");
          return std::nullopt;
        };
        loadSourceMappings(broken);
        loadOIDRegioni(broken);
        bool ok = extractFonteFromFilename("CRO_2024.PDF").empty() &&
                  extractFonteFromFilename("RSSMRA80A01H501U_lettera.pdf").empty() &&
                  lookupFonteFromHeader("Servizio Sanitario Regionale").empty() &&
                  lookupFonteFromCDA2OID("2.16.840.1.113883.2.9.2.30").empty() && !isGenericFSEFonte("");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "errore caricamento source_mappings.json");
}

}  // namespace
}  // namespace breluna::parser
