// The grade of a hearing loss read from the sentences of an audiometry: the mean threshold of
// each ear with its side written before or after it, never a single frequency, and the grade
// of the better ear.
#include "engine/scores/grado_uditivo.h"

#include <gtest/gtest.h>

namespace breluna::engine {
namespace {

TEST(GradoUditivoFrasi, EachEarItsMeanThreshold) {
  struct Case {
    const char* sentence;  // lower case, as the record gives it
    double destra, sinistra;
  } cases[] = {
      {"audiometria tonale: soglia media od 62 db, os 58 db.", 62, 58},
      {"ipoacusia neurosensoriale bilaterale, soglia media 72 db hl a destra e 75 db hl a sinistra.", 72, 75},
      {"pta orecchio destro 45 db; orecchio sinistro 90 db.", 45, 90},
      {"perdita uditiva media di 65 db bilateralmente.", 65, 65},
      // One ear only, or single frequencies without a mean.
      {"soglia media os 80 db, orecchio destro nella norma.", -1, 80},
      {"audiometria: caduta sui toni acuti con soglia di 70 db a 4000 hz in od e os.", -1, -1},
      // No audiometry in the sentence: a noise level is no threshold.
      {"esposizione professionale a rumore di 95 db in od.", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    const SoglieUditive s = soglieNellaFrase(c.sentence);
    EXPECT_DOUBLE_EQ(s.destra, c.destra);
    EXPECT_DOUBLE_EQ(s.sinistra, c.sinistra);
  }
}

TEST(GradoUditivoFrasi, TheBetterEarsGrade) {
  struct Case {
    double db;
    const char* grade;
  } cases[] = {{15, ""}, {20, ""}, {35, "lieve"}, {50, "medio"}, {58, "medio-grave"}, {70, "medio-grave"},
               {75, "grave"}, {95, "profondo"}};
  for (const auto& c : cases) EXPECT_EQ(gradoDaSoglia(c.db), c.grade) << c.db;
}

}  // namespace
}  // namespace breluna::engine
