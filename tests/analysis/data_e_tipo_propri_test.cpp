#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/analyze_full.h"
#include "analysis/run_analysis.h"
#include "testutil.h"
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

class OwnDateAndType : public QuietFolderTest {};

std::string ownDateDMY(Time t) { return IsZero(t) ? "" : FormatDMY(t); }

std::map<std::string, const engine::DocParsed*> documentsByName(const FullAnalysis& a) {
  std::map<std::string, const engine::DocParsed*> docs;
  if (a.profile)
    for (const auto& d : a.profile->Documenti) docs[d.NomeFile] = &d;
  return docs;
}

// A surgeon's check is of the day it is signed, not of the operation or the colonoscopy it tells;
// a serial table of kidney function is as recent as its newest row; notes that only cite an
// operation and an earlier visit stay undated and marked so. Near miss: a reprint keeps the day
// of its examination, not the day it was printed.
TEST_F(OwnDateAndType, AReportIsDatedByItsOwnDay) {
  FullAnalysis a = QuietAnalysisOf("data_propria_non_citata");
  auto docs = documentsByName(a);
  ASSERT_EQ(docs.size(), 4u);
  struct Case {
    const char* file;
    const char* date;  // dd/mm/yyyy, "" for undated
    bool uncertain;
  } cases[] = {
      {"controllo_chirurgico.rtf", "12/01/2026", false},
      {"andamento_renale.rtf", "08/01/2026", false},
      {"lettera_del_paziente.rtf", "", true},
      {"ristampa_ecografia.rtf", "27/10/2025", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(docs.count(c.file)) << c.file;
    EXPECT_EQ(ownDateDMY(docs[c.file]->DataDocumento), c.date) << c.file;
    EXPECT_EQ(docs[c.file]->DataInaffidabile, c.uncertain) << c.file;
  }
}

// An oncologist's report for the invalidity claim is a clinical report, an echocardiogram titled
// under the oncology follow-up an instrumental examination among the attachments. Near misses:
// the commission's own record stays a verdict, and the oncology visit that quotes an
// echocardiogram and names the commission stays a visit.
TEST_F(OwnDateAndType, AReportIsWhatItsTitleAndAuthorMakeIt) {
  FullAnalysis a = QuietAnalysisOf("tipo_relazione_non_verbale");
  auto docs = documentsByName(a);
  ASSERT_EQ(docs.size(), 4u);
  struct Case {
    const char* file;
    const char* tipo;
  } cases[] = {
      {"relazione_oncologica.rtf", "Relazione Clinica"},
      {"ecocardiogramma_di_controllo.rtf", "Ecocardiografia"},
      {"verbale_accertamento.rtf", "Verbale Commissione INPS"},
      {"visita_oncologica.rtf", "Visita Oncologica"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(docs.count(c.file)) << c.file;
    EXPECT_EQ(docs[c.file]->TipoReferto, c.tipo) << c.file;
  }
  AnalysisResult r = runAnalysis(Config{}, nullptr,
                                 AnalysisRequest{.Dir = testutil::SourceDir() + "/tests/analysis/data/tipo_relazione_non_verbale"});
  bool echoAttached = false;
  for (const auto& al : r.Allegati)
    if (al.NomeFile == "ecocardiogramma_di_controllo.rtf") {
      echoAttached = true;
      EXPECT_EQ(al.Tipo, engine::TipoAllegato::ACCERTAMENTO_STRUMENTALE);
    }
  EXPECT_TRUE(echoAttached);
}

}  // namespace
}  // namespace breluna::analysis
