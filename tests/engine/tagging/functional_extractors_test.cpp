#include "engine/tagging/functional_extractors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/embedded.h"
#include "common/timeutil.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/tagging/record.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;

class FunctionalExtractors : public testutil::StartedEngineIn2026 {};

struct Report {
  std::optional<Time> date;  // none: an undated report
  std::string text;
};

ClinicalProfile WithReports(const std::vector<Report>& reports) {
  ClinicalProfile p;
  for (size_t i = 0; i < reports.size(); ++i) {
    DocParsed d;
    d.NomeFile = "referto_" + std::to_string(i) + ".pdf";
    d.DataDocumento = reports[i].date.value_or(Time{});
    d.Testo = reports[i].text;
    p.Documenti.push_back(std::move(d));
  }
  p.Referti = BuildRecord(p.Documenti, {});
  return p;
}

Time Day(int y, int m, int d) { return *MakeDate(y, m, d); }

// A scale written on admission gives way to its discharge value in the same report, in a table,
// in the sentence or later in the text; alone, it stays. The condition excerpts, which may hold
// only the admission clause, add no admission value back.
TEST_F(FunctionalExtractors, DischargeValueOverAdmissionValue) {
  struct Case {
    const char* name;
    std::string text, context;
    Strings want;
  } cases[] = {
      {"later in the text", "All'ingresso NIHSS 15. Decorso regolare. Scala NIHSS alla dimissione 7.",
       "all'ingresso NIHSS 15", {"NIHSS 7"}},
      {"in the sentence", "Barthel all'ingresso 25/100, alla dimissione 50/100.", "", {"Barthel 50"}},
      {"admission value alone", "All'ingresso NIHSS 15, poi trasferito.", "", {"NIHSS 15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p = WithReports({{Day(2025, 4, 2), c.text}});
    if (!c.context.empty()) {
      ProfiloCondizione cond;
      cond.Nome = "ictus";
      cond.Contesto = c.context;
      p.Condizioni.push_back(cond);
    }
    EXPECT_EQ(ExtractFunctionalVerbatim(p), c.want);
  }
}

// Newest report first; an old report's values carry its month and year; the same value is
// reported once, from the newest report that gives it.
TEST_F(FunctionalExtractors, ReportsNewestFirstWithTheAgeOfOldValues) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    Strings want;
  } cases[] = {
      {"older value marked",
       {{Day(2022, 2, 10), "MMSE 18/30"}, {Day(2024, 1, 20), "MMSE 22/30"}},
       {"MMSE 22/30", "MMSE 18/30 (rilevato 02/2022)"}},
      {"same value once, unmarked",
       {{Day(2022, 2, 10), "MMSE 22/30"}, {Day(2024, 1, 20), "MMSE 22/30"}},
       {"MMSE 22/30"}},
      {"exactly twelve months: no mark",
       {{Day(2024, 3, 15), "Barthel 60"}, {Day(2023, 3, 15), "Barthel 45"}},
       {"Barthel 60", "Barthel 45"}},
      {"a day more: marked",
       {{Day(2024, 3, 15), "Barthel 60"}, {Day(2023, 3, 14), "Barthel 45"}},
       {"Barthel 60", "Barthel 45 (rilevato 03/2023)"}},
      // 29 February less twelve months runs over to 1 March, so 28 February is older.
      {"month arithmetic runs over",
       {{Day(2024, 2, 29), "EDSS 4,5"}, {Day(2023, 2, 28), "EDSS 3,5"}, {Day(2023, 3, 1), "EDSS 4"}},
       {"EDSS 4,5", "EDSS 4", "EDSS 3,5 (rilevato 02/2023)"}},
      {"no dated report: no mark",
       {{std::nullopt, "NYHA III"}, {std::nullopt, "NYHA II"}},
       {"NYHA iii", "NYHA ii"}},
      {"undated report last and never marked",
       {{std::nullopt, "ECOG 2"}, {Day(2020, 1, 1), "ECOG 1"}, {Day(2024, 6, 1), "ECOG 0"}},
       {"ECOG PS 0", "ECOG PS 1 (rilevato 01/2020)", "ECOG PS 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractFunctionalVerbatim(WithReports(c.reports)), c.want);
  }
}

// Within one text: the rules in priority order, then the phrases; each pattern at most once.
TEST_F(FunctionalExtractors, OneTextScalesThenPhrases) {
  struct Case {
    const char* text;
    Strings want;
  } cases[] = {
      {"Paziente non deambulante autonomamente.", {"non deambulante", "non deambulante autonomamente"}},
      {"MMSE: 24 all'ingresso; alla dimissione MMSE 24/30.", {"MMSE 24/30"}},
      {"MMSE 24/30 a marzo, MMSE 26/30 a giugno.", {"MMSE 24/30", "MMSE 26/30"}},
      // Priority, not the order of the text: ADL, Barthel, MMSE, NYHA, BMI, FE.
      {"FE 35%. BMI 27,5. NYHA classe III. MMSE 20/30. Barthel index: 45/100. ADL 3/6.",
       {"ADL 3/6", "Barthel 45", "MMSE 20/30", "NYHA iii", "BMI 27,5", "FE 35%"}},
      {"Elevato rischio di cadute; CEAP C4, stadio GOLD 3, MoCA 18.",
       {"MoCA 18/30", "rischio cadute elevato", "GOLD 3", "CEAP C4"}},
      {"Mobilità ridotta, utilizza deambulatore.", {"utilizza deambulatore", "mobilità ridotta"}},
      {"Nessuna scala riportata.", {}},
      // The Parkinson's stage by its initials or with «e»; a word ending in the same letters is
      // no stage.
      // Per motor state: the OFF stage grades and says so, the ON stage beside it.
      {"Stadio H&Y 4 in OFF, 3 in ON.", {"Hoehn-Yahr 4 in OFF (3 in ON)"}},
      {"Hoehn e Yahr 2 nei periodi ON, 3 nei periodi OFF.", {"Hoehn-Yahr 3 in OFF (2 in ON)"}},
      {"H&Y 3 in fase OFF.", {"Hoehn-Yahr 3 in OFF"}},
      // The phase of a relapsing disease stays with its score; a plain score stays plain.
      {"EDSS 5,5 in fase di ricaduta, deambula con appoggio.", {"EDSS 5,5 in fase di ricaduta"}},
      {"EDSS 3,0 stabile rispetto al precedente controllo.", {"EDSS 3,0"}},
      {"Stadio di Hoehn e Yahr 2,5.", {"Hoehn-Yahr 2,5"}},
      {"Scala H & Y: 3.", {"Hoehn-Yahr 3"}},
      {"Terapia con DOPA-HY 3 compresse.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtractFunctionalVerbatim(WithReports({{Day(2025, 1, 10), c.text}})), c.want);
  }
}

// Inside the builder the profile has no documents: only the conditions' contexts and the CDA2
// entries are read, after any report, and never marked.
TEST_F(FunctionalExtractors, ContextsAndStructuredEntriesLast) {
  ClinicalProfile p;
  p.Condizioni.push_back({.Nome = "scompenso_cardiaco", .Contesto = "scompenso cardiaco NYHA II"});
  p.Condizioni.push_back({.Nome = "ipertensione"});
  p.FunctionalCDA2 = {"Barthel: 45/100", "MMSE: 22/30"};
  EXPECT_EQ(ExtractFunctionalVerbatim(p), (Strings{"Barthel 45", "MMSE 22/30", "NYHA ii"}));

  p.FunctionalCDA2 = {"ADL: 4/6", "IADL: 5/8"};  // the scale's name must be followed by a blank
  EXPECT_EQ(ExtractFunctionalVerbatim(p), (Strings{"NYHA ii"}));

  ClinicalProfile withReports = WithReports({{Day(2019, 5, 2), "NYHA III"}, {Day(2025, 5, 2), "BMI 31"}});
  withReports.Condizioni = p.Condizioni;
  EXPECT_EQ(ExtractFunctionalVerbatim(withReports), (Strings{"BMI 31", "NYHA iii (rilevato 05/2019)", "NYHA ii"}));

  EXPECT_TRUE(ExtractFunctionalVerbatim(ClinicalProfile{}).empty());
}

TEST_F(FunctionalExtractors, SuffixKeepsTheHeadThatFits) {
  const std::string a(150, 'a'), b(60, 'b'), c(10, 'c');
  EXPECT_EQ(FormatFunctionalSuffix({a, b, c}), a);  // 152 + 62 > 200: b and everything after it left out
  EXPECT_EQ(FormatFunctionalSuffix({}), "");
  EXPECT_EQ(FormatFunctionalSuffix({"MMSE 22/30", "NYHA iii"}), "MMSE 22/30, NYHA iii");
  const std::string fits(98, 'x');  // two of them: 200 exactly, 198 bytes joined
  EXPECT_EQ(FormatFunctionalSuffix({fits, fits, "z"}).size(), 198u);
  EXPECT_EQ(FormatFunctionalSuffix({std::string(199, 'x')}), "");
}

// A shipped pattern that did not compile would only be logged and its rule would quietly lose
// it: every rule, pattern and phrase of the shipped table must be loaded, whatever their number.
TEST_F(FunctionalExtractors, ShippedRulesAllCompile) {
  auto doc = embedded::Read("functional_extractors.json");
  ASSERT_TRUE(doc);
  const auto shipped = nlohmann::json::parse(*doc, nullptr, true, true);
  size_t patterns = 0;
  for (const auto& rule : shipped["rules"]) patterns += rule["patterns"].size();
  ASSERT_GT(patterns, 0u);

  testutil::LogLines log;
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_FALSE(log.Any("[functional_extractors] regex error")) << log.Lines().size();
  const auto& steps = startup::LastTrace().stage2;
  auto step = std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.name == "functional_extractors"; });
  ASSERT_NE(step, steps.end());
  ASSERT_EQ(step->tables.size(), 3u);
  EXPECT_EQ(step->tables[0].size, shipped["rules"].size());
  EXPECT_EQ(step->tables[1].size, patterns);
  EXPECT_EQ(step->tables[2].size, shipped["qualitative_phrases"].size());
}

TEST_F(FunctionalExtractors, BadPatternIsLoggedAndOnlyItIsLeftOut) {
  testutil::LogLines log;
  auto r = testutil::WithDocument("functional_extractors.json", R"js({"recency_months": 0, "rules": [
      {"patterns": ["(?i)\\bMMSE\\s*(\\d{1,2}", "(?i)\\bMMSE\\s*:?\\s*(\\d{1,2})"], "label": "MMSE {value}/30", "priority": 2},
      {"patterns": ["(?i)\\bNYHA"], "label": "NYHA {value}", "priority": 1}],
      "qualitative_phrases": ["allettato"]})js",
                                   loadFunctionalExtractors);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(log.Any(R"([functional_extractors] regex error "(?i)\\bMMSE\\s*(\\d{1,2}": missing ))")) << log.Lines().size();
  // The pattern without a group yields nothing; a setting of 0 counts as twelve months.
  EXPECT_EQ(ExtractFunctionalVerbatim(WithReports({{Day(2025, 6, 1), "NYHA II, MMSE 21, allettato"},
                                                   {Day(2024, 5, 31), "MMSE 19"}})),
            (Strings{"MMSE 21/30", "allettato", "MMSE 19/30 (rilevato 05/2024)"}));
  ASSERT_TRUE(loadFunctionalExtractors().has_value());
}

TEST_F(FunctionalExtractors, MalformedDocumentIsLoggedAndFindsNothing) {
  testutil::LogLines log;
  ASSERT_TRUE(testutil::StartWithDocument("functional_extractors.json", R"({"rules": [)").has_value());
  EXPECT_TRUE(log.Any("[functional_extractors] parse error: "));
  EXPECT_TRUE(ExtractFunctionalVerbatim(WithReports({{Day(2025, 1, 1), "MMSE 22/30, allettato"}})).empty());
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(ExtractFunctionalVerbatim(WithReports({{Day(2025, 1, 1), "MMSE 22/30"}})), Strings{"MMSE 22/30"});
}

// The functional status as the reports give it: one finding per scale from the newest report,
// the discharge value of a rehabilitation stay over its admission value, and nothing from a
// mention that is denied, planned or about another matter.
TEST_F(FunctionalExtractors, StatusNewestPerScaleDischargeOverAdmissionNoDenials) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    Strings want;  // Text of each finding, in the status order
  } cases[] = {
      {"rehabilitation stay read at discharge",
       {{Day(2025, 3, 20), "All'ingresso Barthel 30/100. Alla dimissione indice di Barthel 75/100, deambula con "
                           "l'ausilio di due stampelle."}},
       {"deambula con due stampelle", "Barthel 75/100"}},
      {"admission value written last still gives way",
       {{Day(2025, 3, 20), "Barthel alla dimissione 80/100 (Barthel all'ingresso 40/100)."}},
       {"Barthel 80/100"}},
      {"newest report wins, scales of a report over a year older left out",
       {{Day(2023, 2, 1), "EDSS 2,0. Barthel 95/100. Rankin modificata 1."},
        {Day(2025, 6, 3), "EDSS: 4.5, deambula con bastone."}},
       {"deambula con bastone", "EDSS 4,5"}},
      {"newest report wins, scales of a report within the year kept",
       {{Day(2024, 8, 1), "EDSS 2,0. Barthel 95/100. Rankin modificata 1."},
        {Day(2025, 6, 3), "EDSS: 4.5, deambula con bastone."}},
       {"deambula con bastone", "Barthel 95/100", "mRS 1", "EDSS 4,5"}},
      {"not walking in the newer report",
       {{Day(2022, 1, 1), "Deambula con deambulatore."}, {Day(2025, 1, 1), "Paziente allettata, non deambulante."}},
       {"non deambulante"}},
      {"supports in use",
       {{Day(2025, 5, 5), "In ossigenoterapia domiciliare a 2 l/min. Si sposta in carrozzina. ADL 2/6, IADL 1/8."},
        {Day(2025, 4, 1), "Paziente in trattamento emodialitico trisettimanale."}},
       {"in carrozzina", "ADL 2/6", "IADL 1/8", "in ossigenoterapia domiciliare a 2 L/min", "in trattamento dialitico"}},
      {"denied, planned or past",
       {{Day(2025, 5, 5),
         "Non necessita di ossigenoterapia domiciliare. Non in trattamento dialitico; in previsione di futura "
         "emodialisi. Deambula senza ausili. Sospesa ossigenoterapia domiciliare."}},
       {}},
  };
  for (const auto& c : cases) {
    Strings got;
    for (const auto& f : ExtractFunctionalStatus(WithReports(c.reports))) got.push_back(f.Text);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A support or a state the report does not give the patient now is no status of his: a relative's
// dialysis, a fistula only planned for a future dialysis, oxygen stopped, crutches of the past,
// wherever the words that say so stand in the clause. The near-miss of each is the same support
// written as in use.
TEST_F(FunctionalExtractors, StatusOnlyWhatThePatientHasNow) {
  struct Case {
    const char* text;
    Strings want;
  } cases[] = {
      {"Il fratello maggiore e' in trattamento emodialitico da anni.", {}},
      {"Il paziente e' in trattamento emodialitico da anni.", {"in trattamento dialitico"}},
      {"Programmato allestimento di fistola per il successivo ingresso in emodialisi trisettimanale.", {}},
      {"Prosegue regolarmente emodialisi trisettimanale tramite fistola al braccio sinistro.", {"in trattamento dialitico"}},
      {"Ossigenoterapia domiciliare notturna sospesa a maggio per il miglioramento degli scambi.", {}},
      {"Ossigenoterapia domiciliare notturna a 2 l/min, ben tollerata.", {"in ossigenoterapia domiciliare a 2 L/min"}},
      {"In passato deambulava con il girello, dopo la riabilitazione cammina da solo.", {}},
      {"Da due mesi deambula con il girello.", {"deambula con girello"}},
      {"La madre si sposta in carrozzina.", {}},
      {"Si sposta in carrozzina anche in casa.", {"in carrozzina"}},
  };
  for (const auto& c : cases) {
    Strings got;
    for (const auto& f : ExtractFunctionalStatus(WithReports({{Day(2025, 9, 9), c.text}}))) got.push_back(f.Text);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// The findings the certificate quotes as written follow the same rule: a relative's score, a
// test only requested and a state of the past give nothing, the patient's own do; a state that is
// itself a denial («non autosufficiente») stays unless something outside it governs it.
TEST_F(FunctionalExtractors, VerbatimOnlyWhatThePatientHasNow) {
  struct Case {
    const char* text;
    Strings want;
  } cases[] = {
      {"La madre, seguita per demenza, ha MMSE 14/30.", {}},
      {"MMSE 23/30 alla visita odierna.", {"MMSE 23/30"}},
      {"Il padre e' allettato.", {}},
      {"Paziente allettato.", {"allettato"}},
      {"Paziente non autosufficiente.", {"non autosufficiente"}},
      {"La sorella convivente e' non autosufficiente.", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractFunctionalVerbatim(WithReports({{Day(2025, 9, 9), c.text}})), c.want) << c.text;
}

// The autonomy the reports describe in words is read as they write it: the aid with the person
// who watches, the distance walked, the stairs, the help the daily activities need, a continuous
// assistance, the oxygen's flow and hours. The near-miss of each is the same words about a test,
// a relative or a denial, which give nothing.
TEST_F(FunctionalExtractors, StatusAidsDistanceStairsHelpAndOxygenAsWritten) {
  struct Case {
    const char* text;
    Strings want;
  } cases[] = {
      {"Cammina con il quadripode e la supervisione di un familiare, per un massimo di 50 metri.",
       {"deambula con quadripode e la supervisione di un familiare", "autonomia di marcia un massimo di 50 metri"}},
      {"Al test del cammino di sei minuti ha percorso 320 metri.", {}},
      {"Deambula lentamente, 6MWT 280 m.", {}},
      {"Non e' in grado di salire le scale.", {"non sale le scale"}},
      {"Sale le scale con l'appoggio del corrimano.", {"sale le scale con l'appoggio del corrimano"}},
      {"Sale le scale senza difficolta'.", {}},
      {"Necessita di aiuto per il bagno e la vestizione.", {"necessita di aiuto per il bagno e la vestizione"}},
      {"Non necessita di aiuto nelle attivita' di base.", {}},
      {"Richiede sorveglianza costante per il vagabondaggio notturno.", {"necessita di sorveglianza costante"}},
      {"La figlia convivente garantisce assistenza continua.", {}},
      {"Ossigenoterapia domiciliare con flusso di 1,5 l/min per 15 ore/die.",
       {"in ossigenoterapia domiciliare con flusso di 1,5 L/min per 15 ore/die"}},
      {"Ossigenoterapia domiciliare sospesa da giugno.", {}},
  };
  for (const auto& c : cases) {
    Strings got;
    for (const auto& f : ExtractFunctionalStatus(WithReports({{Day(2025, 9, 9), c.text}}))) got.push_back(f.Text);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST_F(FunctionalExtractors, StatusSentenceDatesEachFinding) {
  const auto findings = ExtractFunctionalStatus(
      WithReports({{Day(2025, 3, 20), "Alla dimissione Barthel 70/100."}, {std::nullopt, "Scala di Rankin modificata 3."}}));
  EXPECT_EQ(FormatFunctionalStatus(findings), "Stato funzionale: Barthel 70/100 (03/2025), mRS 3");
  EXPECT_EQ(FormatFunctionalStatus({}), "");
}

}  // namespace
}  // namespace breluna::engine
