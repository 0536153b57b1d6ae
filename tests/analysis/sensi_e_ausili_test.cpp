// Devices, the senses and their grade on small folders of one patient each: a hearing aid, a
// denture or a walker is worn, never operated, while a joint replaced or a cochlear implant is an
// operation; sight takes the low-vision law's category from the better eye with correction or
// the binocular field, never from an acuity without correction or from one eye.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "analysis/folder_profile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/scores/categoria_visiva.h"
#include "engine/scores/grado_uditivo.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct SensiCartella {
  engine::ClinicalProfile profile;
  engine::InvaliditaStimaResult stima;
  std::string anamnesi, diagnosi, decorso;  // lower-cased
};

class SensiEAusili : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
  static const SensiCartella& Of(const std::string& folder) {
    static std::map<std::string, SensiCartella> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf("sensi_e_ausili/" + folder, StepsAt(*MakeDate(2026, 3, 2)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    SensiCartella c;
    if (got) {
      c.profile = got->profile;
      c.stima = engine::BuildInvaliditaStima(c.profile);
      c.anamnesi = text::ToLower(compose::ComposeAnamnesiV2(c.profile).value_or(""));
      c.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(c.profile));
      c.decorso = text::ToLower(compose::ComposeDecorsoV2(c.profile).value_or(""));
    }
    return cache.emplace(folder, std::move(c)).first->second;
  }
};

bool hasProcedure(const engine::ClinicalProfile& p, std::string_view nome) {
  return std::ranges::any_of(p.Procedure, [&](const engine::ProfiloProcedura& x) { return x.Nome == nome; });
}

std::string procedureNames(const engine::ClinicalProfile& p) {
  std::string s;
  for (const auto& x : p.Procedure) s += " " + x.Nome;
  return s;
}

// Hearing aids, dentures, glasses, a wrist orthosis and a walker are no operation: no procedure,
// no prosthesis carrier among the conditions, no surgery in the texts. A hip and a knee replaced
// and a cochlear implant are operations; the hearing aid only proposed beside them is none.
TEST_F(SensiEAusili, ADeviceWornIsNoOperation) {
  struct Case {
    std::string folder;
    std::vector<std::string> done, notDone;
  } cases[] = {
      {"ausili_portati", {}, {"protesi", "artroprotesi", "impianto_cocleare"}},
      {"protesi_impiantate", {"artroprotesi", "impianto_cocleare"}, {"protesi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const SensiCartella& f = Of(c.folder);
    for (const auto& n : c.done) EXPECT_TRUE(hasProcedure(f.profile, n)) << n << " in:" << procedureNames(f.profile);
    for (const auto& n : c.notDone) EXPECT_FALSE(hasProcedure(f.profile, n)) << n << " in:" << procedureNames(f.profile);
  }
  const SensiCartella& worn = Of("ausili_portati");
  EXPECT_TRUE(std::ranges::none_of(worn.profile.Condizioni, [](const auto& c) { return c.Nome == "protesi_articolare"; }));
  for (const std::string* t : {&worn.anamnesi, &worn.decorso}) {
    EXPECT_FALSE(text::Contains(*t, "pregresso chirurgico")) << *t;
    EXPECT_FALSE(text::Contains(*t, "procedure eseguite")) << *t;
  }
}

// The category of the better eye with correction, or of the binocular field, names the
// low-vision condition and chooses the estimate's voice: a partial blindness the voice of a
// better eye below 1/20, a low vision the decree's table of both eyes (no fixed figure). An
// acuity without correction beside a corrected one, and the field or the acuity of one eye
// alone, grade nothing.
TEST_F(SensiEAusili, SightGradedByTheBetterEyeWithCorrection) {
  struct Case {
    std::string folder;
    std::string category;  // the score's stage, "" for none
    std::string label;     // a pattern one vision condition's label must match, "" for no check
    double pct;            // the vision item's percentage in the estimate; -1: no check
  } cases[] = {
      // Counting fingers and 1/20 with the best correction: the better eye at 1/20.
      {"vista_cecita_parziale", "cecità parziale", "^Cecità parziale bilaterale$", 91},
      // Good acuity, a binocular field of 8%.
      {"vista_campo_residuo", "cecità parziale", "^Cecità parziale bilaterale$", 91},
      // «grave» in the conclusion, 1/10 and 2/10 with correction: the better eye says medium-severe.
      {"vista_medio_grave", "ipovisione medio-grave", "^Ipovisione binoculare medio-grave$", -1},
      // 1/20 and 1/10 without correction, 5/10 and 4/10 with it: no category.
      {"vista_senza_correzione", "", "", -1},
      // One eye at 1/10 with its field at 15%, the other at 9/10: no category.
      {"vista_un_occhio", "", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const SensiCartella& f = Of(c.folder);
    auto s = f.profile.ScoreClinici.find(std::string(engine::kScoreCategoriaVisiva));
    EXPECT_EQ(s == f.profile.ScoreClinici.end() ? "" : s->second.Stadio, c.category);
    std::string labels;
    bool labelFound = false;
    for (const auto& cond : f.profile.Condizioni) {
      if (cond.Nome != "ipovisione" && cond.Nome != "cecita") continue;
      labels += "\n  " + cond.Label + " [" + cond.CodiceICD9 + "]";
      if (!c.label.empty() && RE2::PartialMatch(cond.Label, c.label)) labelFound = true;
      // Without a category the label is never one of the law's.
      if (c.category.empty()) EXPECT_FALSE(RE2::PartialMatch(cond.Label, "(?i)cecit.+parziale|medio-grave|binoculare (?:grave|lieve)$"));
    }
    if (!c.label.empty()) EXPECT_TRUE(labelFound) << c.label << " in:" << labels;
    const auto& m = f.stima.Minorazioni;
    auto vision = std::ranges::find_if(m, [](const engine::MinoraIP& x) { return x.CondNome == "ipovisione" || x.CondNome == "cecita"; });
    if (c.pct >= 0) {
      ASSERT_NE(vision, m.end()) << labels;
      EXPECT_EQ(vision->IPPct, c.pct);
      EXPECT_TRUE(vision->DaVerificare);
    }
    // Never the partial blindness's voice or a binocular blindness without its category.
    if (!c.category.starts_with("cecità") && vision != m.end())
      EXPECT_LT(vision->IPPct, 91) << vision->Label;
  }
  // The diagnosi names the category the measures give, not the conclusion's word.
  // The diagnosi names the category the measures give, without the conclusion's own word of
  // severity beside it.
  struct Riga {
    std::string folder, line;
  } righe[] = {
      {"vista_medio_grave", "ipovisione binoculare medio-grave(?: bilaterale)?[;.]"},
      {"vista_cecita_parziale", "cecit(?:à|a') parziale bilaterale[;.]"},
  };
  for (const auto& r : righe) EXPECT_TRUE(RE2::PartialMatch(Of(r.folder).diagnosi, r.line)) << Of(r.folder).diagnosi;
}

// A visual field measured in degrees grades an eye disease by the decree's concentric
// restriction: below 10° in both eyes is that voice. The extent a perimetry explores («30°
// centrali») is no field left.
TEST_F(SensiEAusili, AFieldInDegreesGradesTheEye) {
  auto sight = [](const SensiCartella& f) {
    return std::ranges::find_if(f.stima.Minorazioni, [](const engine::MinoraIP& x) {
      return x.CondNome == "glaucoma" || x.CondNome == "ipovisione" || x.CondNome == "cecita";
    });
  };
  const SensiCartella& tubular = Of("vista_campo_in_gradi");
  auto item = sight(tubular);
  ASSERT_NE(item, tubular.stima.Minorazioni.end());
  EXPECT_EQ(item->IPPct, 80) << item->Label;
  EXPECT_EQ(item->MotivoAmmissione, "dm_lookup");
  const SensiCartella& explored = Of("vista_perimetria_esplorata");
  EXPECT_FALSE(engine::campoInGradiDaiReferti(explored.profile).has_value());
}

// A loss measured in both ears takes the grade of the better ear, in the label and the diagnosi;
// its hearing aids stay a device worn, no operation. A loss of one ear beside an ear that hears
// within the norm is no bilateral grade.
TEST_F(SensiEAusili, HearingGradedByTheBetterEar) {
  struct Case {
    std::string folder;
    std::string grade;  // the score's stage, "" for none
    std::string label;  // a pattern the hearing condition's label must match
  } cases[] = {
      {"udito_bilaterale", "medio-grave", "^Ipoacusia neurosensoriale bilaterale di grado medio-grave$"},
      {"udito_unilaterale", "", "^Ipoacusia"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const SensiCartella& f = Of(c.folder);
    auto s = f.profile.ScoreClinici.find(std::string(engine::kScoreGradoUditivo));
    EXPECT_EQ(s == f.profile.ScoreClinici.end() ? "" : s->second.Stadio, c.grade);
    auto hearing = std::ranges::find_if(f.profile.Condizioni, [](const auto& x) { return x.Nome == "ipoacusia" || x.Nome == "sordita"; });
    ASSERT_NE(hearing, f.profile.Condizioni.end());
    EXPECT_TRUE(RE2::PartialMatch(hearing->Label, c.label)) << hearing->Label;
    EXPECT_EQ(text::Contains(text::ToLower(hearing->Label), "bilateral"), !c.grade.empty()) << hearing->Label;
    EXPECT_FALSE(hasProcedure(f.profile, "protesi")) << procedureNames(f.profile);
  }
  EXPECT_TRUE(text::Contains(Of("udito_bilaterale").diagnosi, "bilaterale di grado medio-grave")) << Of("udito_bilaterale").diagnosi;
  // A better ear whose mean threshold passes 68,75 dB has lost over 275 dB on the four
  // frequencies: the decree's voice of that loss, to verify. A medium-severe one asks for the
  // decree's table instead.
  auto hearingItem = [](const SensiCartella& f) {
    return std::ranges::find_if(f.stima.Minorazioni, [](const engine::MinoraIP& x) {
      return x.CondNome == "ipoacusia" || x.CondNome == "sordita";
    });
  };
  const SensiCartella& severe = Of("udito_grave_bilaterale");
  auto item = hearingItem(severe);
  ASSERT_NE(item, severe.stima.Minorazioni.end());
  EXPECT_EQ(item->IPPct, 65) << item->Label;
  EXPECT_TRUE(item->DaVerificare);
  auto medium = hearingItem(Of("udito_bilaterale"));
  if (medium != Of("udito_bilaterale").stima.Minorazioni.end()) EXPECT_LT(medium->IPPct, 65);
  // The other ear written «normoacusico» leaves this ear's loss standing.
  const SensiCartella& oneEar = Of("udito_un_orecchio_normoacusico");
  auto loss = std::ranges::find_if(oneEar.profile.Condizioni, [](const auto& x) { return x.Nome == "ipoacusia"; });
  ASSERT_NE(loss, oneEar.profile.Condizioni.end());
  EXPECT_TRUE(text::Contains(oneEar.diagnosi, "ipoacusia")) << oneEar.diagnosi;
}

}  // namespace
}  // namespace breluna::analysis
