#include "engine/knowledge/section_pii.h"

#include <gtest/gtest.h>


namespace breluna::engine {
namespace {

TEST(StripSectionPII, RemovesNamesLabelledLinesAndTimeStamps) {
  ASSERT_TRUE(initTypes().has_value());
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Paziente: Alfa Beta\nDiagnosi: diabete", "Diagnosi: diabete"},
      {"Diagnosi: diabete\nMEDICO : Dr. Gamma\nTerapia: metformina", "Diagnosi: diabete\n\nTerapia: metformina"},
      {"controllo (12/03/2024 10:45) regolare", "controllo regolare"},
      {"Situazione attuale osservazione Dr. Alfa (reparto). Paziente stabile", "Paziente stabile"},
      {"situazione  attuale\nosservazione dott.ssa Delta\nstabile", "stabile"},
      // The title in any case; only capitalised words are names, so clinical words stay.
      {"visto dal dott. Alfa Beta in data", "visto dal in data"},
      {"visto dal DOTT. Alfa per diabete", "visto dal per diabete"},
      {"firma Dr.ssa Èlia Rossi Bianchi Verdi ieri", "firma Verdi ieri"},
      {"firma dr Rossi Bianchi Verdi Neri", "firma Neri"},
      {"inviato dalla drssa Ñuñez", "inviato dalla"},
      {"dottore Alfa", "dottore Alfa"},
      {"ecodr. Alfa", "ecodr. Alfa"},
      {"  nulla   da\tsegnalare  ", "nulla da\tsegnalare"},
      {"Nome: Alfa\nCognome: Beta", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripSectionPII(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace breluna::engine
