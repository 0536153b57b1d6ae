#include "engine/knowledge/icd9_labels.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/jsondoc.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class ICD9Labels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  void TearDown() override { ASSERT_TRUE(startup::Run().has_value()); }

  // Builds the table from a fixture text in place of the shipped one.
  static size_t LoadFixture(const std::string& text) {
    const jsondoc::Source src = [&](std::string_view n) -> std::optional<std::string> {
      if (n == kICD9LabelsDocument) return text;
      return std::nullopt;
    };
    auto r = loadICD9Labels(src);
    EXPECT_TRUE(r.has_value());
    return r->at(0).size;
  }
};

TEST_F(ICD9Labels, ShippedTableHoldsTheOfficialDiagnosisList) {
  // The official list of diagnosis codes (Italian 2007 version with the national additions) has
  // 16,284 codes, each once.
  const auto& trace = startup::LastTrace().knowledge;
  auto step = std::find_if(trace.begin(), trace.end(), [](const auto& t) { return t.number == 40; });
  ASSERT_NE(step, trace.end());
  ASSERT_EQ(step->tables.size(), 1u);
  EXPECT_EQ(step->tables[0].size, 16284u);

  struct Case {
    const char* code;
    const char* label;
  } cases[] = {
      {"250.00", "DIABETE MELLITO,TIPO II O NON SPECIFICATO,NON DEFINITO SE SCOMPENSATO,SENZA MENZIONE DI COMPLICAZIONI"},
      {"428.0", "INSUFFICIENZA CARDIACA CONGESTIZIA NON SPECIFICATA (SCOMPENSO CARDIACO CONGESTIZIO NON SPECIFICATO)"},
      {"401.9", "IPERTENSIONE ESSENZIALE NON SPECIFICATA"},
      {"V10.3", "ANAMNESI PERSONALE DI TUMORE MALIGNO DELLA MAMMELLA"},
      {" v85.51 ", "INDICE DI MASSA CORPOREA, PEDIATRICO, INFERIORE AL 50 PERCENTILE PER ETÀ"},
      {"017.1", "ERITEMA NODOSO CON REAZIONE D'IPERSENSIBILITÀ IN CORSO DI TUBERCOLOSI"},
      {"e800.0", "INCIDENTE FERROVIARIO RIGUARDANTE LA COLLISIONE CON MATERIALE ROTABILE IMPIEGATO FERROVIARIO"},
      {"icd9cm", ""},  // the header is never stored
      {"25000", ""},   // matched as written: no dot is added
      {"250.0 0", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ICD9OfficialLabel(c.code), c.label) << c.code;
}

TEST_F(ICD9Labels, LoaderRulesAndWindows1252Conversion) {
  const std::string text =
      "\"icd9cm;descrizione\";;\r\n"
      "\"001.0;Colera da Vibrio cholerae\";;\r\n"
      "\"v85.51;DELL\x92" "ETA\x91" "X\x93" "Y\x94\";;\r\n"        // 0x92, 0x91, 0x93, 0x94 converted
      "\"100.1;A\x81" "B\x8d" "C\x8f" "D\x90" "E\x9d\";;\r\n"       // bytes without a character stay
      "\"100.2;CAF\xe9 \x80 5\";;\r\n"                               // 0xE9 kept as stored; 0x80 -> €
      "\"100.3;CAF\xe9\";;\r\n"                                      // nothing to convert: as stored
      "\"100.4;CAVIT\xc3\x80 \xe2\x80\x99 \xc2\x92\";;\r\n"          // UTF-8 À, ’ and U+0092 untouched
      "\"100.5;PARTE A; PARTE B\";;\r\n"                              // a semicolon of its own
      "\"100.6;PRIMA\";;\r\n"
      "\"100.6;SECONDA\";;\r\n"                                       // a later line replaces
      "\"100.7;\";;\r\n"                                              // empty description
      "\";SENZA CODICE\";;\r\n"
      "SENZA SEPARATORE\r\n"
      "  \"100.8 ; CON SPAZI \"  \n"
      ";;\r\n;;\r\n\r\n";
  EXPECT_EQ(LoadFixture(text), 9u);
  struct Case {
    const char* code;
    std::string label;
  } cases[] = {
      {"001.0", "Colera da Vibrio cholerae"},
      {"V85.51", "DELL\u2019ETA\u2018X\u201cY\u201d"},
      {"100.1", "A\x81" "B\x8d" "C\x8f" "D\x90" "E\x9d"},
      {"100.2", "CAF\xe9 \u20ac 5"},
      {"100.3", "CAF\xe9"},
      {"100.4", "CAVIT\u00c0 \u2019 \u0092"},
      {"100.5", "PARTE A; PARTE B"},
      {"100.6", "SECONDA"},
      {"100.7", ""},
      {"100.8", "CON SPAZI"},
      {"icd9cm", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ICD9OfficialLabel(c.code), c.label) << c.code;
}

TEST_F(ICD9Labels, BeforeTheTableIsBuiltEveryLookupIsEmpty) {
  ASSERT_NE(ICD9OfficialLabel("401.9"), "");
  ASSERT_TRUE(initICD9Labels().has_value());
  EXPECT_EQ(ICD9OfficialLabel("401.9"), "");
  EXPECT_EQ(ICD9OfficialLabel("250.00"), "");
}

}  // namespace
}  // namespace breluna::engine
