/*
 * Checks the engine's start as a whole: the order and numbering of its step lists, what a broken
 * document does to the run, and the tables left behind. A start walks stage 1, then stage 2, whose
 * step 12 runs the nested knowledge list. Tests give it a document source that swaps in chosen
 * texts, and may swap single loaders in a copy of the lists. They then read the returned status,
 * the captured log, the last run's trace and the engine's tables. Trace and tables outlive a run,
 * so a new start replaces what the one before left.
 */
#include "engine/pipeline/startup_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <spdlog/sinks/ostream_sink.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "engine/knowledge/conditions.h"
#include "engine/pipeline/knowledge_steps.h"
#include "engine/tagging/modifiers.h"
#include "engine/refine/staging_label_sync.h"
#include "engine/log_capture.h"

namespace breluna::engine::startup {
namespace {

using LogCapture = testutil::LogLines;

enum class List { Stage1, Stage2, Knowledge };

// The engine's lists, copied so that a test replaces the loaders of single entries; step 12 of
// this stage 2 runs this copy's knowledge list.
class Lists {
 public:
  // The entry copied from the engine still carries the engine's own loader. Without this
  // rebinding, a loader replaced in knowledge_ would not be reached by the run.
  Lists() {
    Entry(List::Stage2, kKnowledgeStep).load = [this](const jsondoc::Source& docs) {
      return RunKnowledgeLoadingOf(knowledge_, docs);
    };
  }
  // The loader set in the constructor holds this. A copied object would have a step 12 that runs
  // the knowledge list of the object it came from.
  Lists(const Lists&) = delete;
  Lists& operator=(const Lists&) = delete;
  // Swaps the loader and leaves the entry's failure rule and message as the engine has them. The
  // same DocumentFailed therefore stops the start at knowledge entry 8 and is merely logged at
  // entry 33.
  void Replace(List list, int number, Loader load) { Entry(list, number).load = std::move(load); }
  Status Run(const jsondoc::Source& docs) const { return RunStages(stage1_, stage2_, knowledge_, docs); }

 private:
  // Searches by number, not by position, because the two differ in the knowledge list: number 21
  // sits at index 20. An absent number throws, so a mistyped test ends with an error instead of
  // running with nothing replaced.
  Step& Entry(List list, int number) {
    auto& steps = list == List::Stage1 ? stage1_ : list == List::Stage2 ? stage2_ : knowledge_;
    auto it = std::ranges::find(steps, number, &Step::number);
    if (it == steps.end()) throw std::out_of_range("no entry " + std::to_string(number));
    return *it;
  }
  std::vector<Step> stage1_ = Stage1Steps(), stage2_ = Stage2Steps(), knowledge_ = KnowledgeSteps();
};

// Runs the start with some documents replaced, the engine's lists or a test's, and records every
// document asked for.
class StartupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Leave the engine as the program starts it, for the tests that follow.
    ASSERT_TRUE(startup::Run().has_value());
  }
  // Runs one start with the given texts in place of the documents of those names. For other names
  // the source returns nullopt, which leaves the shipped document in use, so RunWith({}) is an
  // ordinary start that also records its reads. A null lists runs the engine's own entries.
  Status RunWith(std::map<std::string, std::string> docs, const Lists* lists = nullptr) {
    requested.clear();
    const jsondoc::Source src = [&](std::string_view name) -> std::optional<std::string> {
      requested.emplace_back(name);
      if (auto it = docs.find(std::string(name)); it != docs.end()) return it->second;
      return std::nullopt;
    };
    return lists ? lists->Run(src) : startup::Run(src);
  }
  static const StepTrace& Find(const std::vector<StepTrace>& list, int number) {
    auto it = std::find_if(list.begin(), list.end(), [&](const StepTrace& t) { return t.number == number; });
    EXPECT_NE(it, list.end()) << number;
    return *it;
  }
  // Names in the order asked during the latest RunWith, repeats included and shipped documents
  // too: back() is the last one read.
  std::vector<std::string> requested;
};

// A loader that reads its document and reports a parse failure as a document failure.
Loader ParsesDocument(std::string name, int* calls = nullptr) {
  // The name is held by value, but calls is a plain pointer, so the counter has to outlive the
  // run. It goes up before the parse, so a count of 0 means that the loader was not entered.
  return [name, calls](const jsondoc::Source& docs) -> LoadResult {
    if (calls) ++*calls;
    auto doc = jsondoc::Load(docs, name);
    if (!doc) return DocumentFailed(doc.error());
    // For an object the size is its number of members: {"reasons": []} gives 1, although the array
    // is empty.
    return TableSizes{{"entries", doc->size()}};
  };
}

TEST(StartupOrder, ListsAreCompleteAndInFileOrder) {
  const auto& s1 = Stage1Steps();
  const auto& s2 = Stage2Steps();
  const auto& kn = KnowledgeSteps();
  ASSERT_EQ(s2.size(), 72u);
  ASSERT_EQ(kn.size(), 52u);
  for (size_t i = 0; i < s1.size(); ++i) {
    // Number equals index here and in stage 2; the knowledge list counts from 1, so its entry n is
    // kn[n - 1].
    EXPECT_EQ(s1[i].number, int(i));
    if (i > 0) {
      EXPECT_LT(s1[i - 1].name, s1[i].name) << "stage 1 modules run in file-name byte order";
    }
  }
  for (size_t i = 0; i < s2.size(); ++i) {
    EXPECT_EQ(s2[i].number, int(i));
    // A module with two steps has two adjacent entries; otherwise byte order of file names.
    if (i > 0) {
      EXPECT_LE(s2[i - 1].name, s2[i].name) << i;
    }
  }
  for (size_t i = 0; i < kn.size(); ++i) EXPECT_EQ(kn[i].number, int(i) + 1);

  EXPECT_EQ(s2[12].name, "conditions");
  EXPECT_TRUE(s2[12].load) << "step 12 runs the knowledge loading";
  EXPECT_EQ(kn[0].name, "loadConditions");
  EXPECT_EQ(kn[42].name, "loadMedicalPluralExpander");
  // The expanders rewrite the keyword lists in this order, each on what the earlier left.
  std::vector<std::string_view> expanders;
  // Numbers 44 to 49 are indexes 43 to 48. Entry 43, checked above as kn[42], comes right before
  // them.
  for (int n = 44; n <= 49; ++n) expanders.push_back(kn[n - 1].name);
  EXPECT_EQ(expanders, (std::vector<std::string_view>{"espandiOrtografiaAccenti", "espandiOrtografiaTrattino",
                                                      "espandiOrtografiaSigle", "espandiAbbreviazioneK",
                                                      "expandFractureQualifiers", "expandKeywordsToPlural"}));
  EXPECT_EQ(kn[51].name, "loadRejectionReasons");
  // Both readers of text_filters.json are entries of their own, each with its own line.
  EXPECT_EQ(kn[20].document, "text_filters.json");
  EXPECT_EQ(kn[28].document, "text_filters.json");
  EXPECT_NE(kn[20].message, kn[28].message);
}

TEST_F(StartupTest, ShippedDocumentsStartAndTheTraceListsEveryStep) {
  ASSERT_TRUE(RunWith({}).has_value());
  const Trace& t = LastTrace();
  ASSERT_EQ(t.stage2.size(), 72u);
  ASSERT_EQ(t.knowledge.size(), 52u);
  EXPECT_EQ(Find(t.stage2, 12).state, State::Done);
  EXPECT_EQ(Find(t.knowledge, 1).state, State::Done);
  for (const auto& st : t.stage2) EXPECT_NE(st.state, State::Failed) << st.name;
  for (const auto& st : t.knowledge) EXPECT_NE(st.state, State::Failed) << st.name;
  // Every knowledge entry without a loader is a named no-op, not a placeholder document.
  for (const auto& st : t.knowledge) {
    if (st.state == State::Pending) {
      EXPECT_TRUE(st.tables.empty()) << st.name;
    }
  }
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "conditions.json"), 1);

  Json j = TraceToJson(t);
  ASSERT_EQ(j["stage2"].size(), 72u);
  const Json& s12 = j["stage2"][12];
  EXPECT_EQ(s12["module"], "conditions");
  EXPECT_EQ(s12["state"], "done");
  ASSERT_EQ(s12["steps"].size(), 52u);
  EXPECT_EQ(s12["steps"][0]["operation"], "loadConditions");
  EXPECT_EQ(s12["steps"][0]["failure"], "core");
  // Compared with the live table, not with a fixed number, so the catalogue may grow without a
  // change here.
  EXPECT_EQ(s12["steps"][0]["tables"]["conditionRules"], conditionRules.size());
  for (const auto& st : j["stage2"]) {
    std::string state = st["state"];
    EXPECT_TRUE(state == "done" || state == "pending") << st["module"] << ": " << state;
  }
}

TEST_F(StartupTest, MalformedCatalogueStopsTheStartBeforeAnyLaterLoader) {
  // The counters watch both lists past the failure: entries 2 and 52 are the next and the last of
  // the knowledge list, and step 13 is what stage 2 would run after step 12.
  int knowledgeLater = 0, stage2Later = 0;
  Lists lists;
  lists.Replace(List::Knowledge, 2, ParsesDocument("lab_inference.json", &knowledgeLater));
  lists.Replace(List::Knowledge, 52, ParsesDocument("rejection_reasons.json", &knowledgeLater));
  lists.Replace(List::Stage2, 13, ParsesDocument("confini_struttura.json", &stage2Later));

  const std::string broken = R"([{"nome": "ipertensione", "keywords": ["a",]}])";
  // The comma after "a" breaks the text. Parsing it here yields the parser's own message, so the
  // expectation below does not fix its wording.
  auto parseError = jsondoc::Parse(broken);
  ASSERT_FALSE(parseError.has_value());

  auto s = RunWith({{"conditions.json", broken}}, &lists);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "conditions.json: " + parseError.error().message);
  EXPECT_EQ(knowledgeLater, 0);
  EXPECT_EQ(stage2Later, 0);
  // Steps before 12 read their own documents; nothing is read after the catalogue.
  ASSERT_FALSE(requested.empty());
  EXPECT_EQ(requested.back(), "conditions.json");
  EXPECT_EQ(std::count(requested.begin(), requested.end(), "conditions.json"), 1);
  EXPECT_TRUE(conditionRules.empty()) << "nothing of a broken catalogue is usable";

  const Trace& t = LastTrace();
  EXPECT_EQ(Find(t.knowledge, 1).state, State::Failed);
  EXPECT_EQ(Find(t.knowledge, 2).state, State::NotRun);
  // The failure climbs one level: knowledge entry 1 fails, so step 12, which ran the list, counts
  // as failed too and step 13 is not reached. Step 11 had finished and keeps Done.
  EXPECT_EQ(Find(t.stage2, 12).state, State::Failed);
  EXPECT_EQ(Find(t.stage2, 13).state, State::NotRun);
  EXPECT_EQ(Find(t.stage2, 11).state, State::Done);
}

TEST_F(StartupTest, OptionalDocumentLogsOneLinePerStepThatReadsIt) {
  int later = 0;
  Lists lists;
  // Both entries get the same plain reader, so the two different log lines come from the entries
  // and not from their loaders.
  lists.Replace(List::Knowledge, 21, ParsesDocument("text_filters.json"));
  lists.Replace(List::Knowledge, 29, ParsesDocument("text_filters.json"));
  lists.Replace(List::Knowledge, 52, ParsesDocument("rejection_reasons.json", &later));
  // Step 71 is the last of stage 2. Together with knowledge entry 52 it brings later to 2, which
  // shows that both lists ran to their end.
  lists.Replace(List::Stage2, 71, [&]() -> LoadResult { ++later; return TableSizes{}; });

  const std::string broken = "{\"patterns\": [";
  std::string err = jsondoc::Parse(broken).error().message;
  LogCapture logs;
  auto s = RunWith({{"text_filters.json", broken}, {"rejection_reasons.json", "{\"reasons\": []}"}}, &lists);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(logs.Count("WARN: text_filters.json: " + err), 1);
  EXPECT_EQ(logs.Count("WARN: verbatim sections in text_filters.json: " + err), 1);
  EXPECT_EQ(later, 2) << "the start goes on after an optional document";
  const Trace& t = LastTrace();
  EXPECT_EQ(Find(t.knowledge, 21).state, State::Failed);
  EXPECT_EQ(Find(t.knowledge, 29).state, State::Failed);
  EXPECT_EQ(Find(t.knowledge, 52).state, State::Done);
  EXPECT_EQ(Find(t.knowledge, 52).tables.at(0).size, 1u);
}

// The alert rules are core; the stage-agreement and casing documents are optional and leave
// their tables empty.
TEST_F(StartupTest, ScoreAndAlertDocuments) {
  const std::string broken = "{\"x\": [";
  const std::string err = jsondoc::Parse(broken).error().message;
  auto s = RunWith({{"alert_rules.json", broken}});
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "alert_rules.json: " + err);

  LogCapture logs;
  s = RunWith({{"staging_label_sync.json", broken},
               {"stadio_casing_acronyms.json", broken},
               {"cardiac_phenotype.json", broken},
               {"fe_recency.json", broken}});
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(logs.Count("[fe_recency] parse error: " + err), 1);
  EXPECT_EQ(logs.Count("[staging_label_sync] parse error: " + err), 1);
  EXPECT_EQ(logs.Count("[stadio_casing] parse error: " + err), 1);
  EXPECT_EQ(logs.Count("[cardiac_phenotype] parse error: " + err), 1);
  EXPECT_TRUE(stagingScales().empty());
  // The label says stage II and the KDIGO score G4. With the scales table empty there is nothing
  // to match them by, so the label has to come back unchanged.
  ClinicalProfile p;
  p.Condizioni.push_back(ProfiloCondizione{.Nome = "irc", .Label = "IRC stadio II"});
  p.ScoreClinici["KDIGO"] = ScoreClinico{.Nome = "KDIGO", .Stadio = "G4"};
  EnforceStagingLabelSync(p);
  EXPECT_EQ(p.Condizioni[0].Label, "IRC stadio II");
}

// How each entry's failure rule turns a loader failure into a stop or a logged line.
TEST_F(StartupTest, FailureRules) {
  struct Case {
    const char* what;
    List list;
    int number;
    // What the replaced loader returns. DocumentFailed leaves the outcome to the entry's failure
    // rule; StopStart ends the run even where the document is optional.
    LoadResult result;
    std::string wantStop;  // "" = the start completes
    std::string wantLog;
  };
  Error parse("syntax error at 3");
  // The expected texts show where the document name comes from. At knowledge entry 8 "syntax error
  // at 3" becomes "lab_ranges.json: syntax error at 3". At knowledge entry 39 and stage 2 step 30
  // the loader's message already names the document and gets no second prefix. Entry 29 reads an
  // optional document, yet its StopStart ends the run with the bare pattern error. Entries 33 and
  // 43 let the start complete, each logging in its own format.
  Case cases[] = {
      {"core %v", List::Knowledge, 8, DocumentFailed(parse), "lab_ranges.json: syntax error at 3", ""},
      {"core %w", List::Knowledge, 37, DocumentFailed(parse), "anti_sections.json: syntax error at 3", ""},
      {"core in stage 2", List::Stage2, 45, DocumentFailed(parse), "negation_patterns.json: syntax error at 3", ""},
      {"optional", List::Knowledge, 33, DocumentFailed(parse), "",
       "WARN: experimental_pathologies.json: syntax error at 3 (uso registry hardcoded)"},
      {"optional without WARN", List::Knowledge, 43, DocumentFailed(parse), "",
       "[medical_plural_expander] parse error: syntax error at 3"},
      {"content check of a core document", List::Knowledge, 39,
       StopStart(Error("confidence_config.json: base=0 threshold_high=1 threshold_mid=2 (high deve essere > mid)")),
       "confidence_config.json: base=0 threshold_high=1 threshold_mid=2 (high deve essere > mid)", ""},
      {"bad pattern of an optional document", List::Knowledge, 29, StopStart(Error("missing ): (a")),
       "missing ): (a", ""},
      {"own messages", List::Stage2, 30, DocumentFailed(Error("invalidante_rules.json: regola senza codice")),
       "invalidante_rules.json: regola senza codice", ""},
      {"content check in stage 2", List::Stage2, 18,
       StopStart(Error("[documentation_depth] pesi devono sommare a 100, got 90")),
       "[documentation_depth] pesi devono sommare a 100, got 90", ""},
      {"stage 1 pattern", List::Stage1, 34, StopStart(Error("invalid perl operator: (?<")), "invalid perl operator: (?<", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Capture and lists are made anew for each case, so neither a log line nor a replaced loader
    // carries over to the next.
    LogCapture logs;
    Lists lists;
    lists.Replace(c.list, c.number, [&c]() { return c.result; });
    auto s = RunWith({}, &lists);
    if (c.wantStop.empty()) {
      EXPECT_TRUE(s.has_value());
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().message, c.wantStop);
    }
    if (!c.wantLog.empty()) {
      EXPECT_EQ(logs.Count(c.wantLog), 1);
    }
    const Trace& t = LastTrace();
    const auto& list = c.list == List::Stage1 ? t.stage1 : c.list == List::Stage2 ? t.stage2 : t.knowledge;
    // Failed is recorded in both outcomes, whether the start stopped there or went on.
    EXPECT_EQ(Find(list, c.number).state, State::Failed);
  }
  // %w keeps the parse error as the cause.
  Lists lists;
  // Entry 37 again, now for the error chain: the outer message has the document prefix, while
  // Root() leads back to the bare parse error.
  lists.Replace(List::Knowledge, 37, [&]() -> LoadResult { return DocumentFailed(parse); });
  auto s = RunWith({}, &lists);
  ASSERT_FALSE(s.has_value());
  ASSERT_TRUE(s.error().cause);
  EXPECT_EQ(s.error().Root().message, "syntax error at 3");
}

TEST_F(StartupTest, RunningAgainRebuildsTheSameTables) {
  ASSERT_TRUE(RunWith({}).has_value());
  size_t rules = conditionRules.size(), sites = bodySites.size(), codes = codeToCondition.size();
  ASSERT_TRUE(RunWith({}).has_value());
  EXPECT_EQ(conditionRules.size(), rules);
  EXPECT_EQ(bodySites.size(), sites);
  EXPECT_EQ(codeToCondition.size(), codes);
  // Equal sizes alone would not reveal stale keys in a table that overwrites by key. A catalogue
  // of one rule without codes does: a code still in codeToCondition must come from an earlier run.
  ASSERT_TRUE(RunWith({{"conditions.json", R"([{"nome": "solo"}])"}}).has_value());
  ASSERT_EQ(conditionRules.size(), 1u);
  EXPECT_EQ(conditionRules[0].Nome, "solo");
  EXPECT_TRUE(codeToCondition.empty()) << "a later run replaces, never adds";
}

TEST(FixedTables, BodySitesLongestFirstEqualLengthsInWrittenOrder) {
  ASSERT_TRUE(startup::Run().has_value());
  ASSERT_EQ(bodySites.size(), 110u);
  // The lengths are 23, 23, 21, 21, 16, 16, 16, 14, 14, 14. Among the ties "collo del femore"
  // stands before "ampolla di vater", so a sort that breaks ties alphabetically fails here.
  std::vector<std::string> first(bodySites.begin(), bodySites.begin() + 10);
  EXPECT_EQ(first, (std::vector<std::string>{"arto inferiore sinistro", "arto superiore sinistro",
                                             "arto inferiore destro", "arto superiore destro", "collo del femore",
                                             "ampolla di vater", "retroperitoneale", "arto inferiore",
                                             "arto superiore", "retroperitoneo"}));
  // These 23 codes fill indexes 87 to 109 of the 110, and d10 to d12 fill 84 to 86.
  std::vector<std::string> twoByte = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "d1", "d2", "d3", "d4", "d5",
                                      "d6", "d7", "d8", "d9", "l1", "l2", "l3", "l4", "l5", "s1", "s2"};
  std::vector<std::string> last(bodySites.end() - twoByte.size(), bodySites.end());
  EXPECT_EQ(last, twoByte);
  std::vector<std::string> threeByteCodes(bodySites.end() - twoByte.size() - 3, bodySites.end() - twoByte.size());
  EXPECT_EQ(threeByteCodes, (std::vector<std::string>{"d10", "d11", "d12"}))
      << "d10 … d12 precede every two-byte code";
  for (size_t i = 1; i < bodySites.size(); ++i) EXPECT_GE(bodySites[i - 1].size(), bodySites[i].size()) << i;
  // Longer entries come first, so a scan in this order finds the longer site in a text.
  auto pos = [](std::string_view s) { return std::find(bodySites.begin(), bodySites.end(), s) - bodySites.begin(); };
  EXPECT_LT(pos("arto inferiore sinistro"), pos("arto inferiore"));
  EXPECT_LT(pos("collo del femore"), pos("femore"));
}

TEST(FixedTables, StageNumeralsKnowOneToFiveOnly) {
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(stadioArabicToRoman.size(), 5u);
  EXPECT_EQ(stadioArabicToRoman.at("4"), "IV");
  EXPECT_EQ(stadioRomanToNumber.at("V"), 5);
  for (const char* k : {"6", "0", "VI"}) {
    EXPECT_FALSE(stadioArabicToRoman.contains(k)) << k;
    EXPECT_FALSE(stadioRomanToNumber.contains(k)) << k;
  }
  // Round trip: "4" gives "IV", "IV" gives 4, and 4 printed is "4" again. Changing one table
  // without the other breaks this.
  for (const auto& [arabic, roman] : stadioArabicToRoman)
    EXPECT_EQ(std::to_string(stadioRomanToNumber.at(roman)), arabic);
}

}  // namespace
}  // namespace breluna::engine::startup
