// For the analysis tests that read small folders of their own: the engine started, and a folder's
// profile read, without the run's log lines on the terminal.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "analysis/analyze_full.h"
#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "engine/inps/quesiti.h"
#include "testutil.h"

namespace breluna::analysis {

inline bool StartQuietly() {
  log::SetStderrEnabled(false);
  const bool ok = app::RunStartup().has_value();
  log::SetStderrEnabled(true);
  return ok;
}

// The profile of the folder tests/analysis/data/<folder>, by the analysis's steps (StepsAt(day):
// the analysis run on that day).
inline Result<engine::ProfileOutcome> QuietProfileOf(const std::string& folder, const Steps& steps = RealSteps()) {
  log::SetStderrEnabled(false);
  auto got = ProfileOfFolder(testutil::SourceDir() + "/tests/analysis/data/" + folder, steps);
  log::SetStderrEnabled(true);
  return got;
}

// The certificate questions' input as the analysis gives it from a profile: its codes, reports,
// conditions, laboratory values and therapies.
inline engine::QuesitiInput QuesitiOf(const engine::ClinicalProfile& p) {
  engine::QuesitiInput in;
  for (const auto& c : p.Condizioni) in.Codici.push_back(c.CodiceICD9);
  in.Referti = p.Referti;
  in.Condizioni = p.Condizioni;
  in.ValoriLab = p.ValoriLab;
  in.Terapie = p.Terapie;
  return in;
}

// The whole analysis of the folder tests/analysis/data/<folder>, as the application runs it (by
// `steps`, as above); an empty one (and a failure recorded) when it fails.
inline FullAnalysis QuietAnalysisOf(std::string_view folder, const Steps& steps = RealSteps()) {
  auto got = AnalyzeFullEx(testutil::SourceDir() + "/tests/analysis/data/" + std::string(folder), {}, nullptr, steps);
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
  return got ? std::move(*got) : FullAnalysis{};
}

// A date as the tests compare it (dd/mm/yyyy), "" for none.
inline std::string DataScritta(Time t) { return IsZero(t) ? "" : FormatDMY(t); }

// The profile's condition of that name, or null.
inline const engine::ProfiloCondizione* CondizioneDiNome(const engine::ClinicalProfile& p, std::string_view nome) {
  for (const auto& c : p.Condizioni)
    if (c.Nome == nome) return &c;
  return nullptr;
}

// Each named condition of the profile has the onset given (dd/mm/yyyy, "" for none).
inline void ExpectOnsets(const engine::ClinicalProfile& profile,
                         std::span<const std::pair<const char*, const char*>> cases) {
  for (const auto& [nome, onset] : cases) {
    const engine::ProfiloCondizione* cond = CondizioneDiNome(profile, nome);
    ASSERT_NE(cond, nullptr) << nome;
    EXPECT_EQ(DataScritta(cond->DataPrimaDiagnosi), onset) << nome;
  }
}

// A suite over small folders: the engine started once, the run's log lines kept off the terminal
// while each test runs.
class QuietFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
  void SetUp() override { log::SetStderrEnabled(false); }
  void TearDown() override { log::SetStderrEnabled(true); }
};

}  // namespace breluna::analysis
