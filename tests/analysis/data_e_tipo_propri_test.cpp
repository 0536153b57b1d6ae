#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/analyze_full.h"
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

}  // namespace
}  // namespace breluna::analysis
