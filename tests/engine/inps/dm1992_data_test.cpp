// The shipped DM 1992 documents: the table's figures, the mapping's figures, and that every
// decree code the mapping gives is a voice of the table with a percentage the voice allows.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "common/jsondoc.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/pipeline/startup_steps.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

class DM1992DataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static Json Doc(const char* name) {
    auto d = jsondoc::Load(name);
    EXPECT_TRUE(d.has_value()) << name;
    return d ? *d : Json();
  }
};

TEST_F(DM1992DataTest, TableA) {
  Json t = Doc("dm_1992_table.json");
  const Json& entries = t["entries"];
  ASSERT_EQ(entries.size(), 430u);
  EXPECT_EQ(t["total_entries"], 430);
  int fixed = 0, bands = 0, lastBand = 0;
  std::map<std::string, int> times;
  std::set<std::string> allegata;
  for (const auto& e : entries) {
    std::string cod = e["cod_dm"];
    EXPECT_EQ(cod.size(), 4u) << cod;
    times[cod]++;
    const bool isFixed = e.contains("pct_fissa");
    EXPECT_NE(isFixed, e.contains("pct_min")) << cod << ": a fixed value or a band";
    int lo = isFixed ? e["pct_fissa"].get<int>() : e["pct_min"].get<int>();
    int hi = isFixed ? lo : e["pct_max"].get<int>();
    EXPECT_LE(0, lo) << cod;
    EXPECT_LE(lo, hi) << cod;
    EXPECT_LE(hi, 100) << cod;
    (isFixed ? fixed : bands)++;
    if (e.value("tabella_allegata", false)) allegata.insert(cod);
    // The decree's order: by band of ten points, then by code.
    int band = lo <= 10 ? 0 : (lo - 1) / 10;
    EXPECT_GE(band, lastBand) << cod;
    lastBand = band;
    std::string d = e["descrizione"];
    EXPECT_FALSE(d.empty()) << cod;
  }
  EXPECT_EQ(fixed, 247);
  EXPECT_EQ(bands, 183);
  EXPECT_EQ(allegata, (std::set<std::string>{"4005", "5031"}));
  // One voice per code, the loader refusing any other table: under 2208 the extract's voice.
  std::set<std::string> twice;
  for (const auto& [cod, n] : times)
    if (n > 1) twice.insert(cod);
  EXPECT_EQ(twice, std::set<std::string>{});
  EXPECT_EQ(dm1992Entries.size(), 430u);
  EXPECT_EQ(dm1992Entries.at("2208").Descrizione, "SINDROME DEPRESSIVA ENDOREATTIVA GRAVE");
  EXPECT_EQ(dm1992Entries.at("2208").PctMin, 31);
  EXPECT_EQ(dm1992Entries.at("8203").Descrizione, "ILEOSTOMIA DEFINITIVA");
  EXPECT_EQ(dm1992Entries.at("1002").PctMin, 61);
  EXPECT_EQ(dm1992Entries.at("1003").PctFissa, 100);
  EXPECT_EQ(dm1992Entries.at("4005").PctMax, 59);
  EXPECT_EQ(dm1992Entries.at("5031").PctMax, 100);
  // Every code of the public extract is named in the review status.
  std::set<std::string> reviewed;
  for (const auto& c : t["_review_status"]["estratto_pubblico"]) reviewed.insert(c.get<std::string>());
  EXPECT_EQ(reviewed.size(), 82u);
  for (const auto& c : reviewed) EXPECT_TRUE(dm1992Entries.count(c)) << c;
}

TEST_F(DM1992DataTest, MappingFiguresAndAgreementWithTheTable) {
  Json m = Doc("icd9_to_dm_1992.json")["mappings"];
  int rows = 0, withCodes = 0, single = 0, noDM = 0, neither = 0, suffixed = 0, emptyLabels = 0;
  std::multimap<std::string, const Json*> voices;
  Json t = Doc("dm_1992_table.json");
  for (const auto& e : t["entries"]) voices.emplace(e["cod_dm"].get<std::string>(), &e);
  for (const auto& [key, row] : m.items()) {
    if (jsondoc::IsCommentKey(key)) continue;
    ++rows;
    std::string code = key.substr(0, key.find('_'));
    suffixed += code != key;
    EXPECT_NE(ICD9OfficialLabel(code), "") << key << " is not an ICD-9-CM code";
    const Json& codes = row.contains("dm_codes") ? row["dm_codes"] : Json::array();
    if (!codes.empty()) {
      ++withCodes;
      single += codes.size() == 1;
      EXPECT_LE(codes.size(), 8u) << key;  // the eight epilepsy voices
    } else if (!row.value("no_dm_entry", "").empty()) {
      ++noDM;
    } else {
      ++neither;
    }
    for (const auto& c : codes) {
      std::string cod = c["cod_dm"];
      int pct = c["pct_fissa"].is_null() ? 0 : c["pct_fissa"].get<int>();
      std::string label = c["stadio_match"];
      emptyLabels += label.empty();
      if (cod.empty()) {
        // A stage the table has no voice for: it names the stage and claims no percentage.
        EXPECT_EQ(pct, 0) << key;
        EXPECT_FALSE(label.empty()) << key;
        continue;
      }
      auto [from, to] = voices.equal_range(cod);
      ASSERT_NE(from, to) << key << ": " << cod << " is no voice of the table";
      bool allowed = false;
      for (auto it = from; it != to; ++it) {
        const Json& v = *it->second;
        allowed |= v.contains("pct_fissa") ? pct == v["pct_fissa"].get<int>()
                                           : v["pct_min"].get<int>() <= pct && pct <= v["pct_max"].get<int>();
      }
      if (pct == 0) {
        allowed |= label.empty() || label.ends_with("required");
      }
      EXPECT_TRUE(allowed) << key << ": " << cod << " " << pct << " (" << label << ")";
    }
  }
  EXPECT_EQ(rows, 335);
  EXPECT_EQ(withCodes, 116);
  EXPECT_EQ(single, 62);
  EXPECT_EQ(noDM, 70);
  EXPECT_EQ(neither, 149);
  EXPECT_EQ(suffixed, 2);
  EXPECT_EQ(emptyLabels, 7);

  const Json& list = m["_default_no_dm_entry"]["icd9_prefixes"];
  std::vector<std::string> codes;
  for (const auto& c : list) {
    std::string s = c;
    if (!jsondoc::IsCommentKey(s)) codes.push_back(s);
  }
  EXPECT_EQ(list.size(), 660u);
  EXPECT_EQ(codes.size(), 608u);
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 583u);
  for (const auto& c : codes) EXPECT_NE(ICD9OfficialLabel(c), "") << c << " is not an ICD-9-CM code";
}

// The rows the lookup's behaviour is written against. Chronic kidney disease has the voices of
// its own stages (none for G3b), Crohn's disease the four classes of the extract, COPD no voice
// (no source gives one for the bronchitic form), and cognitive sequelae of cerebrovascular
// disease none of the hemiparesis voices of their family.
TEST_F(DM1992DataTest, NamedRows) {
  struct Row {
    std::string key;
    std::vector<std::tuple<std::string, int, std::string>> codes;
  } rows[] = {
      {"428", {{"6441", 21, "NYHA_I"}, {"6442", 41, "NYHA_II"}, {"6443", 71, "NYHA_III"}, {"6444", 100, "NYHA_IV"}}},
      {"414", {{"6445", 11, "NYHA_I"}, {"6446", 41, "NYHA_II"}, {"6447", 71, "NYHA_III"}, {"6448", 100, "NYHA_IV"}}},
      {"585", {{"6462", 21, "lieve"}, {"", 0, "moderato"}, {"9207", 71, "grave"}, {"9203", 91, "dialitica"}}},
      {"555", {{"6458", 15, "lieve"}, {"6459", 21, "classe_II"}, {"6460", 41, "moderato"}, {"6461", 61, "grave"}}},
      {"438.0", {}},
      {"492", {{"6457", 65, "enfisematosa"}}},
      {"290", {{"1002", 61, "iniziale"}, {"1003", 100, "grave"}}},
      {"332", {{"7348", 41, "moderato"}, {"7346", 91, "grave"}}},
      {"199.1", {{"9322", 11, "favorevole_modesta"}, {"9323", 70, "favorevole_grave"}, {"9325", 100, "infausta"}}},
      {"250",
       {{"9309", 41, "complicato_microangiopatia"}, {"9310", 51, "insulino_dipendente_mediocre"},
        {"9311", 91, "complicato_grave"}, {"9308", 21, "insulino_trattato"}, {"9307", 10, "senza_complicanze"}}},
      {"278.01",
       {{"7101", 0, "scale_required"}, {"7101", 11, "bmi_30_35"}, {"7102", 21, "bmi_35_40"},
        {"7103", 41, "bmi_oltre_40"}}},
      {"496", {}},
      {"335.20", {{"7301", 0, "stadio_funzionale_required"}}},
      {"340", {{"7344", 51, "default"}}},
      {"V43.65", {{"7221", 0, ""}}},
      {"401", {}},
  };
  for (const auto& r : rows) {
    const DM1992Mapping* m = lookupICD9Mapping(r.key);
    ASSERT_NE(m, nullptr) << r.key;
    ASSERT_EQ(m->DMCodes.size(), r.codes.size()) << r.key;
    for (size_t i = 0; i < r.codes.size(); ++i) {
      EXPECT_EQ(m->DMCodes[i].CodDM, std::get<0>(r.codes[i])) << r.key;
      EXPECT_EQ(m->DMCodes[i].PctFissa, std::get<1>(r.codes[i])) << r.key;
      EXPECT_EQ(m->DMCodes[i].StadioMatch, std::get<2>(r.codes[i])) << r.key;
    }
  }
  EXPECT_EQ(lookupICD9Mapping("401")->NoDMEntry,
            "ipertensione essenziale isolata non e' invalidante in DM 1992 (richiede danno d'organo: cardiopatia "
            "ipertensiva, IRC, retinopatia, ictus). Filtrare se isolata.");
  EXPECT_EQ(dm1992Entries.at("6457").PctFissa, 65) << "the public extract's voice";
  EXPECT_EQ(dm1992Entries.at("9323").PctFissa, 70) << "the public extract's voice";
}

// Every shipped voice states its provenance; a verified one names the copy it was read in, and
// the lookup's flag follows the voice it draws from.
TEST_F(DM1992DataTest, EveryVoiceHasAProvenance) {
  Json t = Doc("dm_1992_table.json");
  int verified = 0, unverified = 0;
  for (const auto& e : t["entries"]) {
    std::string cod = e["cod_dm"];
    std::string prov = e.value("provenienza", "");
    if (prov == "verificata") {
      ++verified;
      EXPECT_FALSE(e.value("fonte_verifica", "").empty()) << cod << ": a verified voice names its source";
    } else {
      EXPECT_EQ(prov, "da_verificare") << cod;
      ++unverified;
    }
    // The label alone once made a reconstructed voice look like a checked one.
    EXPECT_NE(e.value("_fonte", ""), "DM 5/2/1992, Terza parte") << cod;
  }
  EXPECT_EQ(verified + unverified, 430);
  EXPECT_EQ(t["_review_status"]["verificate"], verified);
  EXPECT_EQ(t["_review_status"]["da_verificare"], unverified);
  EXPECT_GT(verified, 0);
  EXPECT_GT(unverified, 0);
  // The two rows of the extract whose sources disagree stay to verify.
  EXPECT_TRUE(dm1992Entries.at("1202").DaVerificare);
  EXPECT_TRUE(dm1992Entries.at("6406").DaVerificare);
  EXPECT_TRUE(dm1992Entries.at("6421").DaVerificare) << "printed 40-50, where every band starts at x1";

  // Through the lookup: every single-code mapping row that gives a voice's own percentage.
  int seenFlagged = 0, seenClean = 0;
  for (const auto& [key, m] : icd9ToDM1992) {
    if (m.DMCodes.size() != 1 || m.DMCodes[0].PctFissa == 0 || key.find('_') != std::string::npos) continue;
    ProfiloCondizione cond;
    cond.Nome = "voce_" + key;
    cond.CodiceICD9 = key;
    cond.Gravity = 5;
    InpsPctResult r = lookupInpsPctIsolated({}, cond);
    if (r.Source != kSourceDMLookup) continue;
    ASSERT_EQ(r.CodDM, m.DMCodes[0].CodDM) << key;
    EXPECT_EQ(r.Pct, m.DMCodes[0].PctFissa) << key;
    EXPECT_EQ(r.DaVerificare, dm1992Entries.at(r.CodDM).DaVerificare) << key << " -> " << r.CodDM;
    (r.DaVerificare ? seenFlagged : seenClean)++;
  }
  EXPECT_GT(seenFlagged, 0);
  EXPECT_GT(seenClean, 0);
}

// The public extract beside the sources is what verifies a voice: every voice marked verified is
// a row of it, word for word and value for value, and every row of it is the voice of its code
// (its doubtful rows too, marked to verify). Skipped when the shared data is not there.
TEST_F(DM1992DataTest, VerifiedVoicesAreRowsOfThePublicExtract) {
  const std::string csv = testutil::ReadFile(testutil::SourceDir() + "/../shared/data/dm1992/tabella_a.csv");
  if (csv.empty()) GTEST_SKIP() << "../shared/data/dm1992/tabella_a.csv not found beside the sources";
  struct Row {
    std::string descrizione;
    int lo = 0, hi = 0;
    bool fissa = false;
  };
  std::map<std::string, Row> extract;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ls(line);
    for (std::string x; std::getline(ls, x, ';');) f.push_back(x);
    ASSERT_GE(f.size(), 5u) << line;
    EXPECT_TRUE(extract.emplace(f[0], Row{f[1], std::stoi(f[2]), std::stoi(f[3]), f[4] == "1"}).second) << f[0];
  }
  ASSERT_GT(extract.size(), 80u);

  auto sameValues = [](const DM1992Entry& e, const Row& r) {
    if (r.fissa) return e.PctFissa == r.lo && !e.PctMin && !e.PctMax;
    return !e.PctFissa && e.PctMin == r.lo && e.PctMax == r.hi;
  };
  int verified = 0;
  for (const auto& [cod, e] : dm1992Entries) {
    if (e.DaVerificare) continue;
    ++verified;
    auto row = extract.find(cod);
    ASSERT_NE(row, extract.end()) << cod << " is marked verified but is no row of the public extract";
    EXPECT_EQ(e.Descrizione, row->second.descrizione) << cod;
    EXPECT_TRUE(sameValues(e, row->second)) << cod;
  }
  EXPECT_GT(verified, 0);
  for (const auto& [cod, r] : extract) {
    auto e = dm1992Entries.find(cod);
    ASSERT_NE(e, dm1992Entries.end()) << cod << " of the public extract is missing from the table";
    EXPECT_EQ(e->second.Descrizione, r.descrizione) << cod;
    EXPECT_TRUE(sameValues(e->second, r)) << cod;
  }
}

}  // namespace
}  // namespace breluna::engine
