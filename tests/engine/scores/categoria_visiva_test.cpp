// The category of sight read from the sentences of an eye visit: each eye's acuity with
// correction (never one written without it), the binocular field as a percentage (never the
// field of one eye), and the law's category from the better eye and the field.
#include "engine/scores/categoria_visiva.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(CategoriaVisivaFrasi, EachEyeWithItsCorrection) {
  struct Case {
    const char* sentence;  // lower case, as the record gives it
    double od, os;         // -1: that eye has no corrected acuity in the sentence
  } cases[] = {
      {"visus: od 1/20, os 1/10 con correzione.", 0.05, 0.1},
      {"visus od 7/10 corretto, os 6/10 corretto.", 0.7, 0.6},
      {"visus con la migliore correzione: od conta dita a un metro, os 1/20.", 0.02, 0.05},
      {"visus od motu mano, os percezione della luce, non migliorabili con lenti.", 0.005, 0},
      {"esame: visus od 1/20 non migliorabile con lenti, os 1/10 non migliorabile con lenti.", 0.05, 0.1},
      {"visus corretto od 2 decimi, os 0,3.", 0.2, 0.3},
      // Without correction next to with it: the corrected one, each eye its own.
      {"visus naturale od 1/20, os 1/50; con correzione od 2/10, os 1/10.", 0.2, 0.1},
      {"visus od 1/10 senza correzione, 3/10 con correzione; os 4/10 corretto.", 0.3, 0.4},
      // Only without correction, or no correction said: nothing graded.
      {"visus naturale od 1/10, os 1/20.", -1, -1},
      {"visus od 1/10, os 2/10.", -1, -1},
      // A lens's power is no acuity, and a date holds no fraction.
      {"visus corretto od 10/10 con -0,75 sf, os 9/10 (controllo del 12/05/2025).", 1.0, 0.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const AcuitaCorretta a = acuitaCorrettaNellaFrase(c.sentence);
    EXPECT_DOUBLE_EQ(a.od, c.od);
    EXPECT_DOUBLE_EQ(a.os, c.os);
  }
}

TEST(CategoriaVisivaFrasi, TheBinocularFieldOnly) {
  struct Case {
    const char* sentence;
    double pct;
  } cases[] = {
      {"campo visivo computerizzato: residuo perimetrico binoculare 8%.", 8},
      {"campo visivo binoculare (esterman) con residuo pari al 27,5%.", 27.5},
      {"campo visivo od: residuo perimetrico 20%, os nella norma.", -1},
      {"campo visivo binoculare nella norma.", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_DOUBLE_EQ(residuoBinocularePct(c.sentence), c.pct);
  }
}

// The residual field in degrees each eye keeps, the eye named before or right after its figure;
// a loss in degrees or the extent an exam explores is no field left, and a figure with no eye is
// read for none.
TEST(CategoriaVisivaFrasi, TheResidualFieldInDegrees) {
  struct Case {
    const char* sentence;
    double od, os;
  } cases[] = {
      {"campo visivo: restringimento concentrico con campo residuo di 7° in od e di 6° in os.", 7, 6},
      {"campo visivo residuo tubulare: od 12°, os 9°.", 12, 9},
      {"campo visivo ristretto ai 5 gradi centrali in entrambi gli occhi.", 5, 5},
      {"campo visivo residuo od 20° os 25°.", 20, 25},
      {"perimetria computerizzata 30° centrali: residuo perimetrico ampio od.", -1, -1},
      {"campo visivo ridotto di 30° nel settore nasale od, residuo ampio.", -1, -1},
      {"campo visivo residuo di 10°.", -1, -1},
      {"campo visivo nella norma, visus 10/10 od.", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const CampoInGradi f = campoResiduoInGradi(c.sentence);
    EXPECT_DOUBLE_EQ(f.od, c.od);
    EXPECT_DOUBLE_EQ(f.os, c.os);
  }
}

// A field written as a bound («< 10 gradi», «inferiore a 10°») stays under its figure; the same
// figure written plainly is the figure itself.
TEST(CategoriaVisivaFrasi, AFieldWrittenUnderItsFigure) {
  struct Case {
    const char* sentence;
    double od, os;
    bool odSotto, osSotto;
  } cases[] = {
      {"campo visivo: restringimento concentrico in entrambi gli occhi, campo residuo < 10 gradi.", 10, 10, true, true},
      {"campo visivo residuo inferiore a 10° in od, di 15° in os.", 10, 15, true, false},
      {"campo visivo residuo: od meno di 5 gradi, os 20 gradi.", 5, 20, true, false},
      {"campo visivo residuo di 10 gradi in entrambi gli occhi.", 10, 10, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const CampoInGradi f = campoResiduoInGradi(c.sentence);
    EXPECT_DOUBLE_EQ(f.od, c.od);
    EXPECT_DOUBLE_EQ(f.os, c.os);
    EXPECT_EQ(f.odSotto, c.odSotto);
    EXPECT_EQ(f.osSotto, c.osSotto);
  }
}

TEST(CategoriaVisivaFrasi, TheGraverOfAcuityAndField) {
  struct Case {
    double better, field;
    const char* key;
  } cases[] = {
      {0.005, -1, "cecita_assoluta"},  {0, -1, "cecita_assoluta"},      {0.02, -1, "cecita_parziale"},
      {0.05, -1, "cecita_parziale"},   {0.1, -1, "ipovisione_grave"},   {0.2, -1, "ipovisione_medio_grave"},
      {0.3, -1, "ipovisione_lieve"},   {0.4, -1, ""},                   {-1, 2, "cecita_assoluta"},
      {-1, 8, "cecita_parziale"},      {-1, 29, "ipovisione_grave"},    {-1, 45, "ipovisione_medio_grave"},
      {-1, 55, "ipovisione_lieve"},    {-1, 60, ""},                    {0.8, 8, "cecita_parziale"},
      {0.1, 55, "ipovisione_grave"},   {-1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.better) + " / " + std::to_string(c.field));
    EXPECT_EQ(categoriaLegge138(c.better, c.field), c.key);
  }
}

}  // namespace
}  // namespace breluna::engine
