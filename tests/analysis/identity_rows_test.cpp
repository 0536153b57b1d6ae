#include <gtest/gtest.h>

#include <algorithm>

#include "app/startup.h"
#include "common/timeutil.h"
#include "engine/pipeline/profile_passes.h"

namespace breluna::analysis {
namespace {

class IdentityRowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(app::RunStartup().has_value()); }
};

engine::DocParsed Report(std::string name, std::string text) {
  engine::DocParsed d;
  d.NomeFile = std::move(name);
  d.Testo = std::move(text);
  return d;
}

// Documents handed to the pass list as a test or the inspection tool makes them, without the
// reading stage: the rows that take the patient's code, age, sex and personal details, and the
// GP's printout, still find what each report writes. The same code signed by a doctor, and a
// problem list quoted in a letter that is no printout, give the patient nothing.
TEST_F(IdentityRowsTest, WhatTheReportsWriteOfThePatient) {
  struct Case {
    const char* what;
    std::string text;
    std::string cf, sesso;
    int eta;
    std::string cognome, residenza;
    bool hypertensionFromTheGp;
  } cases[] = {
      {"the code in the patient block",
       "AMBULATORIO DI REUMATOLOGIA\nVisita del 08/01/2026\nPaziente: VERDI ANNA   C.F. VRDNNA50C52F205O\n"
       "Residenza: Via dei Mille 12\nLa paziente riferisce rigidita' mattutina delle mani da circa tre mesi.\n"
       "Conclusioni: artralgie infiammatorie, si richiedono indici di flogosi.\n",
       "VRDNNA50C52F205O", "F", 75, "VERDI", "Via dei Mille 12", false},
      {"the same code under the signing doctor",
       "AMBULATORIO DI UROLOGIA\nVisita del 08/01/2026\nIl paziente riferisce nicturia da alcuni mesi.\n"
       "Ecografia vescicale: residuo post-minzionale di 40 ml.\nConclusioni: controllo tra sei mesi.\n\n"
       "Firmato: Dott. Anna Verdi VRDNNA50C52F205O\n",
       "", "", 0, "", "", false},
      {"a GP printout with its problem list",
       "Cartella clinica di VERDI ANNA: stampa\nData stampa 14/07/2025\n\nLista dei problemi\n"
       "(401.9) Ipertensione arteriosa (2009) (Attivo)\n",
       "", "", 0, "", "", true},
      {"the problem list quoted in a letter",
       "Lettera al curante\nLista dei problemi\n(401.9) Ipertensione arteriosa (2009) (Attivo)\n", "", "", 0, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::ProfileInputs in{.now = MakeDate(2026, 1, 15).value()};
    in.docs = {Report("referto.pdf", c.text)};
    engine::ProfileOutcome out = engine::FinishProfile(engine::StartProfile({}, in.now), in);
    const engine::ClinicalProfile& p = out.profile;
    EXPECT_EQ(p.CF, c.cf);
    EXPECT_EQ(p.Sesso, c.sesso);
    EXPECT_EQ(p.Eta, c.eta);
    EXPECT_EQ(p.Anagrafica ? p.Anagrafica->Cognome : "", c.cognome);
    EXPECT_EQ(p.Anagrafica ? p.Anagrafica->Residenza : "", c.residenza);
    bool fromGp = std::any_of(p.Condizioni.begin(), p.Condizioni.end(),
                              [](const engine::ProfiloCondizione& k) { return k.CodiceICD9.starts_with("401"); });
    EXPECT_EQ(fromGp, c.hypertensionFromTheGp);
  }
}

}  // namespace
}  // namespace breluna::analysis
