// The therapy a folder gives as taken now: every drug of a list a GP prints on two lines, in each
// format the record comes in; an SGLT2 inhibitor under its own class, so that heart failure
// without diabetes gets no glucose-lowering therapy and no diabetes; the dose a newer visit sets;
// an as-needed drug of an older discharge letter left out once a newer report lists the drugs,
// while one the newest report gives as needed stays, as needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/old_format.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct TerapiaDellaCartella {
  std::string terapia;                // the certificate's therapy line, lower case
  std::vector<std::string> classi;    // the current therapy classes
  std::vector<std::string> malattie;  // the conditions' names
};

class TerapiaAttuale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(started_); }

  static const TerapiaDellaCartella& Of(const std::string& folder) {
    static std::map<std::string, TerapiaDellaCartella> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 7, 1)));
    EXPECT_TRUE(got.has_value()) << folder;
    TerapiaDellaCartella out;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      out.terapia = text::ToLower(compose::ComposeTerapiaV2(p).value_or(""));
      for (const auto& t : p.Terapie) out.classi.push_back(t.Nome);
      for (const auto& c : p.Condizioni) out.malattie.push_back(c.Nome);
    }
    return cache.emplace(folder, std::move(out)).first->second;
  }
  static bool Has(const std::vector<std::string>& v, std::string_view s) { return std::ranges::find(v, s) != v.end(); }
  static inline bool started_ = false;
};

// A GP record whose «Terapia in atto:» runs onto a second line after a semicolon: the drugs of
// both lines, with their strengths and times a day, whether the record is an RTF, a DOCX or a PDF.
TEST_F(TerapiaAttuale, AGpListOnTwoLinesGivesEveryDrugInEachFormat) {
  for (const char* format : {"rtf", "docx", "pdf"}) {
    const auto& c = Of(std::string("terapia_mmg_a_capo/") + format);
    for (const char* drug : {"denosumab 60 mg sc ogni 6 mesi", "pantoprazolo", "olmesartan", "paracetamolo 1 g x 3",
                             "pregabalin 75 mg x 2", "febuxostat 80 mg", "acido acetilsalicilico 100 mg"})
      EXPECT_TRUE(text::Contains(c.terapia, drug)) << format << ": " << drug << " / " << c.terapia;
    EXPECT_FALSE(Has(c.classi, "bifosfonato")) << format << ": denosumab is no bisphosphonate";
  }
}

// Dapagliflozin for heart failure in a patient who denies diabetes is an SGLT2 inhibitor: no
// glucose-lowering class, no diabetes. The same drug beside metformin in a diabetic keeps the
// diabetes the visit writes.
TEST_F(TerapiaAttuale, AnSglt2InhibitorIsNoGlucoseLoweringClassOfItsOwn) {
  const auto& scompenso = Of("glifozina_senza_diabete");
  EXPECT_TRUE(Has(scompenso.classi, "sglt2_inibitore"));
  EXPECT_FALSE(Has(scompenso.classi, "ipoglicemizzante"));
  for (const auto& m : scompenso.malattie) EXPECT_FALSE(text::Contains(m, "diabete")) << m;
  EXPECT_TRUE(text::Contains(scompenso.terapia, "dapagliflozin 10 mg")) << scompenso.terapia;

  const auto& diabete = Of("glifozina_nel_diabete");
  EXPECT_TRUE(Has(diabete.malattie, "diabete_tipo2"));
  EXPECT_TRUE(Has(diabete.classi, "sglt2_inibitore"));
  EXPECT_TRUE(text::Contains(diabete.terapia, "dapagliflozin 10 mg")) << diabete.terapia;
}

// «Si aumenta glargine a 30 UI» in the newer visit's conclusions gives the dose taken now, not the
// 24 UI of the older list.
TEST_F(TerapiaAttuale, TheNewerVisitSetsTheDose) {
  const auto& c = Of("glargine_aumentata");
  EXPECT_TRUE(text::Contains(c.terapia, "insulina glargine 30 ui")) << c.terapia;
  EXPECT_FALSE(text::Contains(c.terapia, "24 ui")) << c.terapia;
  EXPECT_TRUE(text::Contains(c.terapia, "metformina 1000 mg")) << c.terapia;
}

// A sleeping pill and a painkiller «al bisogno» only in a discharge letter are no current therapy
// once a newer visit lists the drugs without them; the drugs that visit lists stay. A sleeping pill
// the newest visit gives as needed stays, and says so.
TEST_F(TerapiaAttuale, AnAsNeededDrugBelongsToTheReportThatGaveIt) {
  const auto& vecchio = Of("al_bisogno_solo_in_dimissione");
  EXPECT_FALSE(text::Contains(vecchio.terapia, "lorazepam")) << vecchio.terapia;
  EXPECT_FALSE(text::Contains(vecchio.terapia, "paracetamolo")) << vecchio.terapia;
  EXPECT_TRUE(text::Contains(vecchio.terapia, "apixaban 5 mg x 2")) << vecchio.terapia;
  EXPECT_TRUE(text::Contains(vecchio.terapia, "bisoprololo 2,5 mg")) << vecchio.terapia;

  const auto& recente = Of("al_bisogno_nel_referto_recente");
  EXPECT_TRUE(text::Contains(recente.terapia, "lorazepam 1 mg al bisogno")) << recente.terapia;
  EXPECT_TRUE(text::Contains(recente.terapia, "apixaban 5 mg x 2")) << recente.terapia;
}

// The newest report's therapy is the one taken now. A dose its conclusions change after its own
// list («Glargine portata a 18 UI la sera») is the dose, and a drug they stop («sospesa
// metformina») is gone though an older list holds it; the insulins a newer discharge list starts
// are written with every dose of their schedule, and the oral drug they replace is gone. Near-miss:
// a dose only to be changed if the glucose stays high («glargine da portare a 16 UI») leaves the
// listed dose, and the drug written unchanged stays.
TEST_F(TerapiaAttuale, TheNewestReportGivesTheTherapyAndItsDoses) {
  struct Case {
    const char* folder;
    std::vector<const char*> presenti, assenti;
  } cases[] = {
      {"glargine_portata_e_metformina_sospesa",
       {"insulina glargine 18 ui la sera", "ramipril 5 mg"},
       {"14 ui", "metformina"}},
      {"insulina_nella_terapia_nuova",
       {"insulina lispro 6 ui a colazione, 8 ui a pranzo, 6 ui a cena", "insulina degludec 20 ui", "bisoprololo 2,5 mg"},
       {"gliclazide"}},
      {"glargine_da_portare_se_serve",
       {"insulina glargine 12 ui", "metformina 850 mg"},
       {"16 ui"}},
  };
  for (const auto& c : cases) {
    const auto& t = Of(c.folder);
    for (const char* p : c.presenti) EXPECT_TRUE(text::Contains(t.terapia, p)) << c.folder << ": " << p << " / " << t.terapia;
    for (const char* a : c.assenti) EXPECT_FALSE(text::Contains(t.terapia, a)) << c.folder << ": " << a << " / " << t.terapia;
  }
}

}  // namespace
}  // namespace breluna::analysis
