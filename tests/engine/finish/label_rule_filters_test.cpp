#include "engine/finish/label_rule_filters.h"

#include <gtest/gtest.h>

#include <map>

#include "../log_capture.h"
#include "../with_document.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/refine/resolved_temporal.h"

namespace breluna::engine {
namespace {

class LabelRuleFiltersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

ProfiloCondizione Cond(std::string nome, std::string contesto = "", std::vector<Derivazione> der = {}) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = c.Nome;
  c.Contesto = std::move(contesto);
  c.Derivazioni = std::move(der);
  return c;
}

Derivazione Der(std::string keyword, std::string frase, std::string tipo = "") {
  Derivazione d;
  d.Keyword = std::move(keyword);
  d.FraseVerbatim = std::move(frase);
  d.TipoReferto = std::move(tipo);
  return d;
}

std::vector<std::string> Names(const std::vector<ProfiloCondizione>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.Nome);
  return out;
}

TEST_F(LabelRuleFiltersTest, DirectEvidenceLooksOnlyAtTheCorpus) {
  const std::vector<ProfiloCondizione> conds = {Cond("retinopatia_diabetica"), Cond("gastrite"),
                                                Cond("nefropatia_diabetica")};
  testutil::LogLines log;
  EXPECT_EQ(Names(ApplyDirectEvidenceFilter(conds, "diabete noto ")), (std::vector<std::string>{"gastrite"}));
  EXPECT_TRUE(log.Any("[direct_evidence_filter] DROP \"retinopatia_diabetica\" — nessun marker fra [oculistic fundus "
                      "fag oct retinopati campo visivo esame del fundus] nel corpus"));
  EXPECT_EQ(ApplyDirectEvidenceFilter(conds, "Esame del FUNDUS negativo ").size(), 2u);
  EXPECT_EQ(ApplyDirectEvidenceFilter(conds, "controllo con doct ").size(), 2u);  // "oct" inside a word
  EXPECT_EQ(ApplyDirectEvidenceFilter(conds, "microalbuminuria 45 ").size(), 2u);
  EXPECT_EQ(conds.size(), 3u);
}

TEST_F(LabelRuleFiltersTest, ResolvedTemporal) {
  struct Case {
    const char *nome, *contesto;
    bool kept;
  } cases[] = {
      {"cataratta", "intervento di cataratta nel 2019", false},
      {"cataratta", "pregressa cataratta, ora in progressione", true},  // activity outweighs the pattern
      {"cataratta", "cataratta bilaterale", true},
      {"Cataratta", "Cataratta operata nel 2018", false},
      {"polmonite", "polmonite risolta", true},  // not eligible
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplyResolvedTemporalFilter({Cond(c.nome, c.contesto)}).size(), c.kept ? 1u : 0u) << c.contesto;
}

// A GP's sheet printed as lines without full stops gives its tags one context running over
// every list: the filter reads the sentences the record bounds for the condition's own mentions.
// An ulcer among the current problems stays beside a list of problems over; the same ulcer under
// that list goes, and a condition the record does not name is read by its context as before.
TEST_F(LabelRuleFiltersTest, ResolvedTemporalReadsTheRecordsOwnSentences) {
  const std::string foglio =
      "Problemi in corso: ernia inguinale destra (2024) Problemi risolti: calcolosi renale (2015) Terapia: nessuna";
  auto referto = [](std::string frase) {
    RefertoAnnotato r;
    Menzione m;
    m.Tipo = "condizione";
    m.Nome = "ernia_inguinale";
    m.Frase = std::move(frase);
    r.Menzioni.push_back(m);
    return std::vector<RefertoAnnotato>{r};
  };
  struct Case {
    std::vector<RefertoAnnotato> referti;
    bool kept;
  } cases[] = {
      {referto("Problemi in corso: ernia inguinale destra (2024)"), true},
      {referto("Problemi risolti: ernia inguinale destra (2019)"), false},
      {{}, false},  // no record: the context alone, which holds the heading of the list over
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplyResolvedTemporalFilter({Cond("ernia_inguinale", foglio)}, c.referti).size(), c.kept ? 1u : 0u)
        << (c.referti.empty() ? "" : c.referti[0].Menzioni[0].Frase);
}

TEST_F(LabelRuleFiltersTest, ResolvedStateDocumentAndItsAbsence) {
  ASSERT_TRUE(loadResolvedTemporal().has_value());
  const auto& r = resolvedTemporal;
  EXPECT_EQ(r.MinKeywordLen, 5);
  EXPECT_EQ(r.PrefixGapMax, 42);
  EXPECT_EQ(r.SentenceBoundary, ".;\n");
  const size_t sizes[] = {r.PostfixMarkers.size(), r.PrefixMarkers.size(), r.ProcedureMarkers.size(),
                          r.ConnectorTokens.size(), r.ActivityMarkers.size(), r.LatoDxTokens.size(),
                          r.LatoSnTokens.size(), r.LatoBilatTokens.size()};
  EXPECT_EQ(std::vector<size_t>(std::begin(sizes), std::end(sizes)), (std::vector<size_t>{16, 25, 17, 28, 24, 9, 9, 6}));
  EXPECT_EQ(r.LatoDxTokens[1], " dx");  // blanks inside tokens count

  // Without the document the filter runs without its activity guard.
  const auto active = Cond("cataratta", "pregressa cataratta, ora in progressione");
  EXPECT_EQ(ApplyResolvedTemporalFilter({active}).size(), 1u);
  EXPECT_FALSE(testutil::WithDocument("resolved_temporal.json", "[1,", loadResolvedTemporal).has_value());
  EXPECT_TRUE(resolvedTemporal.ActivityMarkers.empty());
  EXPECT_EQ(ApplyResolvedTemporalFilter({active}).size(), 0u);
  ASSERT_TRUE(loadResolvedTemporal().has_value());
}

TEST_F(LabelRuleFiltersTest, Uncertainty) {
  struct Case {
    const char* what;
    ProfiloCondizione cond;
    bool kept;
  } cases[] = {
      {"all suspected", Cond("erisipela", "sospetta erisipela", {Der("erisipela", "sospetta erisipela")}), false},
      {"one documented",
       Cond("erisipela", "sospetta erisipela", {Der("erisipela", "sospetta erisipela"), Der("erisipela", "erisipela documentata")}),
       true},
      {"trimmed marker matches a longer word", Cond("erisipela", "erisipela sospettata"), false},
      {"pathology cue", Cond("carcinoma", "quadro istologico compatibile con carcinoma"), true},
      {"cue by report type", Cond("carcinoma", "", {Der("carcinoma", "compatibile con carcinoma", "Anatomia patologica")}),
       true},
      {"suspicion is not neutralised", Cond("carcinoma", "sospetto carcinoma, in attesa di istologico"), false},
      {"other sentence",
       Cond("carcinoma", "", {Der("carcinoma", "Sospetta erisipela. Carcinoma confermato.")}), true},
      {"no evidence at all", Cond("erisipela"), true},
      {"not blocked", Cond("gastrite", "sospetta gastrite"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyUncertaintyFilter({c.cond}).size(), c.kept ? 1u : 0u) << c.what;
}

TEST_F(LabelRuleFiltersTest, ClauseOfMarkerAndKeyword) {
  const std::string t = "sospetta erisipela. carcinoma confermato; altro";
  EXPECT_TRUE(stessaProposizione(t, 0, {}));
  EXPECT_TRUE(stessaProposizione(t, 0, {"erisipela"}));
  EXPECT_FALSE(stessaProposizione(t, 0, {"carcinoma"}));
  EXPECT_TRUE(stessaProposizione(t, 0, {"  ", "melanoma"}));  // no keyword in the text
  EXPECT_TRUE(stessaProposizione(t, 0, {"carcinoma", "ERISIPELA"}));
}

ClinicalTag CondTag(std::string nome, std::string contesto) {
  ClinicalTag t;
  t.Categoria = "condizione";
  t.Nome = std::move(nome);
  t.Valore = "kw";
  t.Sorgente = "referto.pdf";
  t.Data = *MakeDate(2024, 3, 1);
  t.Contesto = std::move(contesto);
  return t;
}

TEST_F(LabelRuleFiltersTest, ProfileRecordsEachRemovalWithItsFilter) {
  ClinicalProfile p = BuildProfile({CondTag("retinopatia_diabetica", "complicanze microvascolari del diabete"),
                                    CondTag("cataratta", "intervento di cataratta nel 2019"),
                                    CondTag("erisipela", "sospetta erisipela"),
                                    CondTag("nefropatia_diabetica", "nefropatia diabetica con microalbuminuria")}, Now());
  std::map<std::string, std::string> filtered;
  for (const auto& f : p.FilteredConds) filtered[f.Cond.Nome] = f.FilterName + ": " + f.Reason;
  EXPECT_EQ(filtered["retinopatia_diabetica"], "direct_evidence: Manca evidenza diretta specialistica nei referti");
  EXPECT_EQ(filtered["cataratta"], "resolved_temporal: Risolto/operato/post-evento (contesto temporal-resolved nei referti)");
  EXPECT_EQ(filtered["erisipela"], "uncertainty: Diagnosi sospetta/da confermare (marker di incertezza nel referto)");
  EXPECT_EQ(Names(p.Condizioni), (std::vector<std::string>{"nefropatia_diabetica"}));
}

}  // namespace
}  // namespace breluna::engine
