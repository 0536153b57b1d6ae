#include "engine/refine/historical_events.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class HistoricalEventsTest : public testutil::StartedEngineIn2026 {
 protected:
  static ProfiloCondizione Cond(std::string nome, std::string context, int gravity = 8) {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Contesto = std::move(context);
    c.Gravity = gravity;
    c.Derivazioni.emplace_back();
    return c;
  }
  static Derivazione Mention(std::string sentence, std::string keyword) {
    Derivazione d;
    d.FraseVerbatim = std::move(sentence);
    d.Keyword = std::move(keyword);
    return d;
  }
};

TEST_F(HistoricalEventsTest, DatedTreatedEventsAndHealedFractures) {
  const std::string pad(140, 'x');
  struct Case {
    const char* what;
    ProfiloCondizione c;
    const char* tag;  // nullptr: stays active
  };
  const Case cases[] = {
      {"treated in 2014", Cond("infarto_miocardico", "STEMI 2014 trattato con PTCA"), "historical_event:2014"},
      {"2023 is too recent", Cond("infarto_miocardico", "STEMI 2023 trattato con PTCA"), nullptr},
      {"verb 150 bytes after", Cond("infarto_miocardico", "STEMI 2014 " + pad + " trattato con PTCA"), nullptr},
      {"verb 90 bytes before", Cond("infarto_miocardico", "trattato con PTCA " + std::string(72, 'x') + " 2014"),
       "historical_event:2014"},
      {"not a whole-word year", Cond("infarto_miocardico", "STEMI 20145 trattato con PTCA"), nullptr},
      {"first qualifying year decides", Cond("ictus_ischemico", "nel 2010 ictus; nel 2015 trattato con trombolisi"),
       "historical_event:2010"},
      {"not a historical condition", Cond("diabete_tipo2", "esordito con chetoacidosi nel 2001"), nullptr},
      {"healed femur", Cond("frattura_femore", "Mezzi di sintesi correttamente posizionata"), "historical_event:0"},
      {"consolidated vertebra", Cond("frattura_vertebrale", "frattura consolidata"), "historical_event:0"},
      {"vertebra not yet consolidated", Cond("frattura_vertebrale", "frattura non ancora consolidata"), nullptr},
      {"femur still consolidating", Cond("frattura_femore", "frattura in via di consolidazione"), nullptr},
  };
  for (const auto& k : cases) {
    std::vector<ProfiloCondizione> conds{k.c};
    applyHistoricalDowngrade(conds, kToday);
    const auto& c = conds[0];
    if (k.tag == nullptr) {
      EXPECT_FALSE(c.SoloAnamnesi) << k.what;
      EXPECT_EQ(c.Gravity, 8) << k.what;
      EXPECT_TRUE(c.Derivazioni[0].Regole.empty()) << k.what;
    } else {
      EXPECT_TRUE(c.SoloAnamnesi) << k.what;
      EXPECT_EQ(c.Gravity, 4) << k.what;
      EXPECT_EQ(c.Derivazioni[0].Regole, std::vector<std::string>{k.tag}) << k.what;
    }
  }
  // Running twice does not repeat the tag.
  std::vector<ProfiloCondizione> twice{Cond("infarto_miocardico", "IMA 2012, sottoposto a PTCA")};
  applyHistoricalDowngrade(twice, kToday);
  applyHistoricalDowngrade(twice, kToday);
  EXPECT_EQ(twice[0].Derivazioni[0].Regole.size(), 1u);
}

// A fracture is healed by a consolidation its own clause writes: it goes to the history and is
// marked healed for the texts and the estimate. Another fracture's «consolidata», or a consolidation
// not come, heals none; sequelae stay what they are.
TEST_F(HistoricalEventsTest, FractureHealedInItsOwnClause) {
  struct Case {
    const char* what;
    const char* nome;
    const char* sentence;
    const char* keyword;
    bool healed;
  } cases[] = {
      {"own clause", "frattura_vertebrale", "frattura vertebrale di L2 nel 2024, trattata con busto, consolidata",
       "frattura vertebrale", true},
      {"another fracture's word", "frattura_vertebrale",
       "frattura di omero consolidata; frattura vertebrale di L2 recente", "frattura vertebrale", false},
      {"not yet", "frattura_vertebrale", "frattura vertebrale di L2 non ancora consolidata", "frattura vertebrale",
       false},
      {"sequelae are not healed", "esiti_frattura", "esiti di frattura di polso consolidata", "esiti di frattura",
       false},
  };
  for (const auto& k : cases) {
    ProfiloCondizione c = Cond(k.nome, k.sentence);
    c.Derivazioni = {Mention(k.sentence, k.keyword)};
    std::vector<ProfiloCondizione> conds{c};
    applyHistoricalDowngrade(conds, kToday);
    EXPECT_EQ(conds[0].Modifiers.TempoQualitativo == "guarita", k.healed) << k.what;
    if (k.healed) EXPECT_TRUE(conds[0].SoloAnamnesi) << k.what;
  }
}

// A lesion the reports name only through the operation that took it away is healed; one also
// named as a lesion of its own, or a condition the operation does not take away, stays.
TEST_F(HistoricalEventsTest, LesionTakenAwayByItsOperation) {
  struct Case {
    const char* what;
    const char* nome;
    std::vector<std::pair<const char*, const char*>> mentions;  // sentence, keyword
    bool healed;
  } cases[] = {
      {"operation only", "lesione_meniscale", {{"meniscectomia laterale sinistra nel 2009", "meniscectomia"}}, true},
      {"sequelae of the operation", "lesione_meniscale", {{"esiti di meniscectomia mediale", "esiti di meniscectomia"}},
       true},
      {"a lesion of its own beside it", "lesione_meniscale",
       {{"meniscectomia laterale sinistra nel 2009", "meniscectomia"}, {"lesione meniscale mediale destra", "lesione meniscale"}},
       false},
      {"not taken away by its operation", "ernia_discale", {{"microdiscectomia L4-L5 nel 2015", "microdiscectomia"}}, false},
  };
  for (const auto& k : cases) {
    ProfiloCondizione c = Cond(k.nome, "");
    c.Derivazioni.clear();
    for (const auto& [sentence, keyword] : k.mentions) c.Derivazioni.push_back(Mention(sentence, keyword));
    std::vector<ProfiloCondizione> conds{c};
    applyHistoricalDowngrade(conds, kToday);
    EXPECT_EQ(conds[0].Modifiers.TempoQualitativo == "guarita", k.healed) << k.what;
    EXPECT_EQ(conds[0].SoloAnamnesi, k.healed) << k.what;
  }
}

// The healing or past word the tagger recorded moves any condition into the history, with the
// personal-history code of its family where there is one, when a mention writes the word in the
// keyword's own clause and no mention shows activity. A tumour is left to the oncology passes.
TEST_F(HistoricalEventsTest, ConditionTheReportCallsHealedBecomesHistory) {
  struct Case {
    const char* what;
    const char* nome;
    const char* code;
    const char* tempo;
    const char* sentence;
    const char* keyword;
    const char* wantCode;  // nullptr: stays active with its own code
  } cases[] = {
      {"tuberculosis treated and healed", "tbc_polmonare", "011.90", "guarita",
       "tubercolosi polmonare nel 1997, trattata e guarita", "tubercolosi polmonare", "V12.01"},
      {"pleurisy healed, another infection", "pleurite", "012.00", "guarita", "pleurite tubercolare guarita",
       "pleurite tubercolare", "V12.01"},
      {"pneumonia resolved", "polmonite", "486", "risolta", "polmonite basale destra risolta dopo antibiotico",
       "polmonite", "V12.61"},
      {"resolved acute failure keeps its code, as history", "insufficienza_respiratoria", "518.81", "risolta",
       "insufficienza respiratoria acuta, risolta con ossigenoterapia", "insufficienza respiratoria", "518.81"},
      // Near misses.
      {"the word belongs to another sentence", "tbc_polmonare", "011.90", "guarita",
       "frattura guarita. Tubercolosi polmonare in trattamento", "tubercolosi polmonare", nullptr},
      {"activity wins", "tbc_polmonare", "011.90", "guarita",
       "tubercolosi polmonare guarita, ora recidiva in atto", "tubercolosi polmonare", nullptr},
      {"a tumour is not touched here", "neoplasia_attiva", "174.9", "guarita",
       "carcinoma mammario guarito", "carcinoma mammario", nullptr},
      {"no word recorded", "tbc_polmonare", "011.90", "", "tubercolosi polmonare trattata", "tubercolosi polmonare",
       nullptr},
  };
  for (const auto& k : cases) {
    ProfiloCondizione c;
    c.Nome = k.nome;
    c.CodiceICD9 = k.code;
    c.Label = "etichetta";
    c.Gravity = 8;
    c.Modifiers.TempoQualitativo = k.tempo;
    c.Contesto = k.sentence;
    c.Derivazioni = {Mention(k.sentence, k.keyword)};
    std::vector<ProfiloCondizione> conds{c};
    applyHistoricalDowngrade(conds, kToday);
    if (!k.wantCode) {
      EXPECT_FALSE(conds[0].SoloAnamnesi) << k.what;
      EXPECT_EQ(conds[0].CodiceICD9, k.code) << k.what;
      continue;
    }
    EXPECT_TRUE(conds[0].SoloAnamnesi) << k.what;
    EXPECT_EQ(conds[0].Gravity, 4) << k.what;
    EXPECT_EQ(conds[0].CodiceICD9, k.wantCode) << k.what;
    EXPECT_EQ(conds[0].Derivazioni[0].Regole, std::vector<std::string>{std::string("resolved_modifier:") + k.tempo})
        << k.what;
  }
}

TEST_F(HistoricalEventsTest, SurgicalHistoryNeedsEveryMentionAfterAMarker) {
  const auto after = Mention("Pregresso intervento per fibroma uterino", "fibroma uterino");
  const auto plain = Mention("Fibroma uterino di 3 cm", "fibroma uterino");
  const auto stopped = Mention("Pregresso intervento per ernia. Fibroma uterino", "fibroma uterino");
  struct Case {
    const char* what;
    const char* name;
    std::vector<Derivazione> mentions;
    bool downgraded;
  };
  const Case cases[] = {
      {"one after the marker, one plain", "fibroma_uterino", {after, plain}, false},
      {"both after the marker", "fibroma_uterino", {after, after}, true},
      {"full stop between marker and keyword", "fibroma_uterino", {stopped}, false},
      {"second occurrence of the marker", "fibroma_uterino",
       {Mention("operata per colecisti; operata per fibroma uterino", "fibroma uterino")}, true},
      {"skipped condition", "neoplasia_attiva", {Mention("operata di carcinoma mammario", "carcinoma mammario")}, false},
      {"keyword too far", "fibroma_uterino",
       {Mention("operata per " + std::string(60, 'x') + " fibroma uterino", "fibroma uterino")}, false},
  };
  for (const auto& k : cases) {
    ProfiloCondizione c = Cond(k.name, "");
    c.Derivazioni = k.mentions;
    std::vector<ProfiloCondizione> conds{c};
    applySurgicalHistoryDowngrade(conds);
    EXPECT_EQ(conds[0].SoloAnamnesi, k.downgraded) << k.what;
    EXPECT_EQ(conds[0].Gravity, k.downgraded ? 4 : 8) << k.what;
    if (k.downgraded)
      EXPECT_EQ(conds[0].Derivazioni[0].Regole, std::vector<std::string>{"surgical_history:pregresso_intervento"});
  }
}

TEST_F(HistoricalEventsTest, MalformedDocumentStopsTheStart) {
  testutil::WithDocument("historical_events.json", "[1,", [](const jsondoc::Source& docs) {
    auto r = startup::Run(docs);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with("historical_events.json: ")) << r.error().message;
  });
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(historicalEvents().ResolutionVerbs.size(), 24u);
  EXPECT_EQ(historicalEvents().HistoricalConditions.size(), 34u);
}

}  // namespace
}  // namespace breluna::engine
