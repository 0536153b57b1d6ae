#include "engine/finish/icd9_catalogue_check.h"

#include <map>

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(NormalizeICD9Test, Writings) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"4019", "401.9"},   {"25000", "250.00"}, {"v103", "V10.3"},   {"E8120", "E812.0"}, {" 401.9", "401.9"},
      {"401.9a", "401.9A"}, {"401", "401"},      {"V10", "V10"},       {"401999", "401999"}, {"40 19", "401.9"},
      {"V", "V"},           {"E81A", "E81A"},    {"", ""},             {"ABC12", "ABC12"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeICD9(c.in), c.want) << "'" << c.in << "'";
}

// A catalogue of a few codes with their descriptions.
ICD9Lookup Catalogue(std::map<std::string, std::string, std::less<>> codes) {
  return [codes = std::move(codes)](std::string_view c) -> std::pair<std::string, bool> {
    auto it = codes.find(c);
    if (it == codes.end()) return {"", false};
    return {it->second, true};
  };
}

std::vector<CodiceICD9> Codes(std::initializer_list<const char*> cs) {
  std::vector<CodiceICD9> out;
  for (const char* c : cs) out.push_back({.Codice = c, .Descrizione = std::string("input ") + c, .Gravita = 3, .Primario = true});
  return out;
}

std::vector<std::string> Taken(const PostCheckICD9& r) {
  std::vector<std::string> out;
  for (const auto& c : r.Codici) out.push_back(c.Codice);
  return out;
}

TEST(PostProcessCodiciICD9Test, Cases) {
  const auto catalogue = Catalogue({{"401.9", "IPERTENSIONE ESSENZIALE NON SPECIFICATA"},
                                    {"401", "IPERTENSIONE ESSENZIALE"},
                                    {"250", "DIABETE MELLITO"},
                                    {"250.1", "DIABETE CON CHETOACIDOSI"},
                                    {"250.9", "DIABETE CON COMPLICAZIONI NON SPECIFICATE"},
                                    {"V10.3", "ANAMNESI PERSONALE DI TUMORE DELLA MAMMELLA"},
                                    {"428.0", "INSUFFICIENZA CARDIACA CONGESTIZIA"},
                                    {"496", "OSTRUZIONI CRONICHE DELLE VIE RESPIRATORIE"},
                                    {"401.9X", "CODICE DI PROVA CON SUFFISSO"}});
  struct Case {
    const char* what;
    std::vector<CodiceICD9> in;
    std::vector<std::string> codes;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"compact writing", Codes({"4019"}), {"401.9"}, {"Codice 4019 → 401.9 (formato compatto normalizzato)"}},
      {"repeat after blanks", Codes({"401.9", " 401.9"}), {"401.9"}, {}},
      {"repeat still warns of its writing", Codes({"401.9", "4019"}), {"401.9"},
       {"Codice 4019 → 401.9 (formato compatto normalizzato)"}},
      {"lower-case supplementary code", Codes({"v103"}), {"V10.3"}, {"Codice v103 → V10.3 (formato compatto normalizzato)"}},
      {"point after the category", Codes({"4280"}), {"428.0"},
       {"Codice 4280 → 428.0 (formato compatto normalizzato)"}},
      {"too many digits for a point: NOS", Codes({"401999"}), {"401.9"}, {"Codice 401999 → 401.9 (usato codice NOS)"}},
      {"point added where the writing is not plain digits", Codes({"4019x"}), {"401.9X"},
       {"Codice 4019x → 401.9X (aggiunto punto decimale)"}},
      {"base code, then its repeat dropped", Codes({"250.00", "250"}), {"250"}, {"Codice 250.00 → 250 (codice base)"}},
      {"base code taken, NOS next", Codes({"250.1", "250.10"}), {"250.1", "250.9"},
       {"Codice 250.10 → 250.9 (usato codice NOS)"}},
      {"NOS code", Codes({"401.7"}), {"401.9"}, {"Codice 401.7 → 401.9 (usato codice NOS)"}},
      {"NOS taken, general next", Codes({"401.9", "401.7"}), {"401.9", "401"},
       {"Codice 401.7 → 401 (usato codice generale)"}},
      {"unknown code kept", Codes({"999.99"}), {"999.99"},
       {"Codice 999.99 non trovato nel DB ICD-9-CM — verificare manualmente"}},
      {"empty input", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PostCheckICD9 r = PostProcessCodiciICD9(c.in, catalogue);
    EXPECT_EQ(Taken(r), c.codes);
    EXPECT_EQ(r.Warnings, c.warnings);
  }
}

TEST(PostProcessCodiciICD9Test, RecordsCarryTheCatalogueOrTheInput) {
  const auto catalogue = Catalogue({{"401.9", "IPERTENSIONE ESSENZIALE NON SPECIFICATA"}});
  PostCheckICD9 r = PostProcessCodiciICD9(Codes({"4019", "999.1"}), catalogue);
  ASSERT_EQ(r.Codici.size(), 2u);
  EXPECT_EQ(r.Codici[0].Descrizione, "IPERTENSIONE ESSENZIALE NON SPECIFICATA");
  EXPECT_TRUE(r.Codici[0].Validato);
  EXPECT_EQ(r.Codici[1].Descrizione, "input 999.1");
  EXPECT_FALSE(r.Codici[1].Validato);
  for (const auto& c : r.Codici) {
    EXPECT_EQ(c.Gravita, 0);
    EXPECT_FALSE(c.Primario);
  }
}

TEST(PostProcessCodiciICD9Test, AtMostFiveCodes) {
  const auto catalogue = Catalogue({{"401.9", ""}, {"250", ""}, {"428.0", ""}, {"496", ""}, {"V10.3", ""},
                                    {"585.4", ""}, {"332.0", ""}});
  PostCheckICD9 r =
      PostProcessCodiciICD9(Codes({"401.9", "250", "428.0", "496", "V10.3", "585.4", "332.0"}), catalogue);
  EXPECT_EQ(Taken(r), (std::vector<std::string>{"401.9", "250", "428.0", "496", "V10.3"}));
  EXPECT_EQ(r.Warnings, std::vector<std::string>{"Troppi codici ICD-9 (7), mantenuti i primi 5"});
}

}  // namespace
}  // namespace breluna::engine
