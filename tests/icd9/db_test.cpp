#include "icd9/db.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/jsondoc.h"
#include "icd9/chapters.h"
#include "icd9/init.h"

namespace breluna::icd9 {
namespace {

std::vector<std::string> Codes(const std::vector<Codice>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.Codice);
  return out;
}

DB Small() {
  return DB::FromCodes({
      {"249", "DIABETE MELLITO SECONDARIO", "categoria"},
      {"250", "DIABETE MELLITO", "categoria"},
      {"250.0", "DIABETE MELLITO SENZA MENZIONE DI COMPLICANZE", "sottocategoria"},
      {"250.00", "DIABETE MELLITO TIPO II O NON SPECIFICATO, NON DEFINITO SE SCOMPENSATO", "sottoclassificazione"},
      {"250.01", "DIABETE MELLITO TIPO 1, NON DEFINITO SE SCOMPENSATO", "sottoclassificazione"},
      {"V10.3", "ANAMNESI PERSONALE DI TUMORE MALIGNO DELLA MAMMELLA", "sottocategoria"},
      {"V12.50", "ANAMNESI PERSONALE DI MALATTIA DEL SISTEMA CIRCOLATORIO, NON SPECIFICATA (CODICE 250)", "sottoclassificazione"},
      {"428.0", "INSUFFICIENZA CARDIACA CONGESTIZIA NON SPECIFICATA", "sottocategoria"},
      {"401.9", "IPERTENSIONE ESSENZIALE NON SPECIFICATA", "sottocategoria"},
      {"V45.01", "PORTATORE DI PACEMAKER CARDIACO", "sottoclassificazione"},
      {"250.0", "DUPLICATO", "sottocategoria"},
  });
}

TEST(ICD9DB, LookupValidateCounts) {
  DB db = Small();
  EXPECT_EQ(db.Count(), 10u);  // the repeated code is skipped
  auto [c, found] = db.Lookup(" v10.3 ");
  ASSERT_TRUE(found);
  EXPECT_EQ(c.Codice, "V10.3");
  EXPECT_FALSE(db.Lookup("V10").second);
  EXPECT_FALSE(db.Lookup("").second);
  EXPECT_EQ(db.Lookup("250.0").first.Descrizione, "DIABETE MELLITO SENZA MENZIONE DI COMPLICANZE");
  EXPECT_TRUE(db.Validate("428.0"));
  EXPECT_FALSE(db.Validate("428"));
  EXPECT_EQ(db.CountByTipo("categoria"), 2u);
  EXPECT_EQ(db.CountByTipo("Categoria"), 0u);  // compared exactly
  EXPECT_EQ(DB().Search("250", 0).size(), 0u);
}

TEST(ICD9DB, SearchRanks) {
  DB db = Small();
  struct Case {
    const char* query;
    int limit;
    std::vector<std::string> want;
  } cases[] = {
      // Exact, then the codes it begins, then descriptions (or codes) that hold it.
      {"250", 0, {"250", "250.0", "250.00", "250.01", "V12.50"}},
      {"  ", 0, {}},
      // "di" is a stop word; "ii" matches "TIPO II" and "tipo 2" alike, both sides normalised.
      // "ii" is read as "2", so the description that quotes code 250 also holds one word.
      {"diabete di tipo II", 0, {"250.00", "250.01", "249", "250", "250.0", "V12.50"}},
      // A one-byte word is not searched; partial matches in catalogue order.
      {"diabete tipo 1 scompensato", 0, {"250.00", "250.01", "249", "250", "250.0"}},
      // Stop words only: searched as they are.
      {"di la", 0, {"V10.3", "V12.50", "249", "250", "250.0", "250.00", "250.01", "428.0", "V45.01"}},
      {"cardiaca, (congestizia)", 0, {"428.0"}},
      {"v45", 0, {"V45.01"}},
      {"250", 2, {"250", "250.0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Codes(db.Search(c.query, c.limit)), c.want) << c.query;
}

TEST(ICD9DB, TokensAndNormalisation) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokenize("diabete di tipo II"), (V{"diabete", "tipo", "II"}));
  EXPECT_EQ(tokenize("di la"), (V{"di", "la"}));
  EXPECT_EQ(tokenize("(tumore), a [mammella]."), (V{"tumore", "mammella"}));
  EXPECT_EQ(tokenize(""), V{});
  EXPECT_EQ(normalizeText("tipo ii"), "tipo 2");
  EXPECT_EQ(normalizeText("i i"), "1 i");  // the second numeral shares the blank: left as written
  EXPECT_EQ(normalizeText("stadio iv e xii"), "stadio 4 e 12");
  EXPECT_EQ(normalizeText("città più"), "citta piu");
  EXPECT_EQ(normalizeText("vitamina"), "vitamina");
}

TEST(ICD9DB, Limits) {
  std::vector<Codice> many;
  for (int i = 0; i < 150; ++i) {
    std::string code = std::to_string(1000 + i);
    code.insert(code.begin(), 'V');
    many.push_back({code, "VOCE DI PROVA", "categoria"});
  }
  DB db = DB::FromCodes(std::move(many));
  EXPECT_EQ(db.Search("prova", 0).size(), 100u);
  EXPECT_EQ(db.Search("prova", -3).size(), 100u);
  EXPECT_EQ(db.Search("prova", 120).size(), 120u);
  EXPECT_EQ(db.SearchPrefix("v1", 0).size(), 20u);
  EXPECT_EQ(Codes(db.SearchPrefix(" v100", 3)), (std::vector<std::string>{"V1000", "V1001", "V1002"}));
  EXPECT_TRUE(db.SearchPrefix(" ", 5).empty());
}

// The official list: every code once, each kind by the digits after the point, and each code in
// exactly one block of the chapters document.
TEST(ICD9DB, OfficialDiagnoses) {
  ASSERT_TRUE(Init().has_value());
  auto db = BuildDB();
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->Count(), 16284u);
  const size_t cat = db->CountByTipo(kTipoCategoria), sub = db->CountByTipo(kTipoSottocategoria),
               cls = db->CountByTipo(kTipoSottoclassificazione);
  EXPECT_EQ(cat + sub + cls, db->Count());
  EXPECT_EQ(cat, 918u + 85u + 159u);
  EXPECT_EQ(db->Lookup("250.00").first.Tipo, kTipoSottoclassificazione);
  EXPECT_EQ(db->Lookup("e800.0").first.Tipo, kTipoSottocategoria);

  auto first = Codes(db->Search("scompenso cardiaco", 4));
  EXPECT_EQ(first, (std::vector<std::string>{"428", "428.0", "428.1", "428.9"}));

  // A category as (group letter, number); a block "a-b" holds the categories from a to b.
  auto key = [](std::string_view code) {
    std::string_view cat = code.substr(0, code.find('.'));
    char group = std::isdigit(static_cast<unsigned char>(cat[0])) ? 'N' : cat[0];
    if (group != 'N') cat.remove_prefix(1);
    return std::pair{group, std::stoi(std::string(cat))};
  };
  std::vector<std::pair<std::pair<char, int>, std::pair<char, int>>> blocks;
  for (const auto& ch : Chapters().Diagnoses.Chapters)
    for (const auto& b : ch.Blocks) {
      auto dash = b.Code.find('-');
      blocks.push_back({key(b.Code.substr(0, dash)), key(b.Code.substr(dash + 1))});
    }
  for (const auto& c : db->Lista()) {
    if (c.Codice.starts_with("043")) continue;  // national COVID-19 codes, outside the 2007 edition
    auto k = key(c.Codice);
    int n = 0;
    for (const auto& [from, to] : blocks) n += k.first == from.first && k >= from && k <= to;
    EXPECT_EQ(n, 1) << c.Codice;
  }
}

TEST(ICD9Chapters, ParsedAtStart) {
  ASSERT_TRUE(Init().has_value());
  const auto& f = Chapters();
  ASSERT_EQ(f.Diagnoses.Chapters.size(), 19u);
  ASSERT_EQ(f.Procedures.Chapters.size(), 18u);
  size_t db = 0, pb = 0;
  for (const auto& c : f.Diagnoses.Chapters) db += c.Blocks.size();
  for (const auto& c : f.Procedures.Chapters) pb += c.Blocks.size();
  EXPECT_EQ(db, 159u);
  EXPECT_EQ(pb, 100u);
  EXPECT_EQ(f.Diagnoses.Chapters.front().Code, "001-139");
  EXPECT_EQ(f.Diagnoses.Chapters.front().Label, "Malattie infettive e parassitarie");
  EXPECT_EQ(f.Diagnoses.Chapters.back().Code, "E000-E999");
  EXPECT_EQ(f.Procedures.Chapters.front().Blocks.front().Code, "00-00");
  EXPECT_EQ(f.Procedures.Chapters.back().Code, "87-99");

  for (const char* bad : {"{", R"({"diagnoses": {"chapters": [{"code": 1}]}})"}) {
    const jsondoc::Source src = [&](std::string_view n) -> std::optional<std::string> {
      if (n == kChaptersDocument) return bad;
      return std::nullopt;
    };
    auto s = Init(src);
    ASSERT_FALSE(s.has_value()) << bad;
    EXPECT_TRUE(s.error().message.starts_with("icd9: cannot parse embedded chapters JSON: ")) << s.error().message;
  }
  ASSERT_TRUE(Init().has_value());
}

}  // namespace
}  // namespace breluna::icd9
