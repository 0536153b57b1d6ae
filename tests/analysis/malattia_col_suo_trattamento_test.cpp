// A disease written with what was done for it keeps its own name in every text: a coronary disease
// treated with an angioplasty is the heart disease (its voice, its class), never «Presenza di
// angioplastica» standing for it; a cancer operated years ago is history named with its organ,
// never a class of organs. Near miss: where the reports name the disease more precisely
// (a three-vessel coronary disease), that name leads, the treatment only beside it.
#include <gtest/gtest.h>

#include "common/text.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

class MalattiaColSuoTrattamento : public QuietFolderTest {};

TEST_F(MalattiaColSuoTrattamento, TheDiseaseIsNamedNotItsTreatment) {
  struct Case {
    const char* folder;
    const char* nome;                     // the condition
    const char* code;                     // its code
    std::vector<std::string> written;     // lower-cased words the texts hold
    std::vector<std::string> notWritten;  // lower-cased words no text holds
  } cases[] = {
      {"malattia_col_suo_trattamento/cardiopatia_con_stent", "cardiopatia_ischemica", "414.9",
       {"cardiopatia ischemica cronica trattata con angioplastica coronarica"}, {"presenza di angioplastica"}},
      {"malattia_col_suo_trattamento/coronaropatia_trivasale_con_stent", "cardiopatia_ischemica", "414.01",
       {"aterosclerosi coronarica"}, {"presenza di angioplastica"}},
      {"malattia_col_suo_trattamento/prostata_operata_anni_fa", "neoplasia_remissione", "V10.46",
       {"tumore maligno della prostata"}, {"organi genitali"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    FullAnalysis a = QuietAnalysisOf(c.folder);
    ASSERT_TRUE(a.profile);
    const engine::ProfiloCondizione* cond = nullptr;
    for (const auto& x : a.profile->Condizioni)
      if (x.Nome == c.nome) cond = &x;
    ASSERT_NE(cond, nullptr) << c.nome;
    EXPECT_EQ(text::TrimSpace(cond->CodiceICD9), c.code) << cond->Label;
    const std::string all =
        text::ToLower(a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso);
    for (const auto& w : c.written) EXPECT_TRUE(text::Contains(all, w)) << w << " in " << all;
    for (const auto& w : c.notWritten) EXPECT_FALSE(text::Contains(all, w)) << w << " in " << all;
  }
}

}  // namespace
}  // namespace breluna::analysis
