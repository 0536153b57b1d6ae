#include "engine/sections/certificate_label.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(CertificateLabel, CleansForTheCertificate) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Gastrite NAS", "Gastrite"},
      {"Diabete - tipo 2", "Diabete, tipo 2"},
      {"Insufficienza renale (eGFR < 30) cronica", "Insufficienza renale cronica"},
      {"Anemia (Hb ≤ 10)", "Anemia"},
      {"Artrosi (ginocchio)", "Artrosi (ginocchio)"},
      {"Cataratta operata di", "Cataratta"},
      {"Carcinoma mammario sottoposta a ;", "Carcinoma mammario"},
      {"Ernia trattata con intervento di.", "Ernia"},
      {"Ipertensione —", "Ipertensione"},
      {"Diabete (HbA1c > 7", "Diabete (HbA1c > 7"},  // unclosed: left as it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanLabelForCertificate(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace breluna::engine
