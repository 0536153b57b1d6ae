// A patient with a tumour under way of one organ and a past one of another, both told in one
// report: each tumour keeps its own organ, surgery, stage, histology and year in the texts, the
// past one is history in the estimate and the questions, and the scars its radiotherapy left
// count only with a loss of function written. Near misses: one tumour whose surgery,
// stage and remission are written in several clauses keeps them all.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

struct Letti {
  std::string anamnesi, diagnosi, decorso;  // lower case
  engine::InvaliditaStimaResult stima;
  bool q1 = false;
};

class TumoriDiDueOrgani : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    started_ = StartQuietly();
  }
  void SetUp() override { ASSERT_TRUE(started_); }

  static const Letti& Of(const std::string& folder) {
    static std::map<std::string, Letti> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 11, 2)));
    EXPECT_TRUE(got.has_value()) << folder;
    Letti l;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      l.anamnesi = text::ToLower(compose::ComposeAnamnesiV2(p).value_or(""));
      l.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      l.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      l.stima = engine::BuildInvaliditaStima(p);
      engine::QuesitiInput in;
      for (const auto& c : p.Condizioni) in.Codici.push_back(c.CodiceICD9);
      in.Condizioni = p.Condizioni;
      in.ValoriLab = p.ValoriLab;
      l.q1 = engine::CheckQuesiti(in)[0].Suggerito;
    }
    return cache.emplace(folder, std::move(l)).first->second;
  }
  static inline bool started_ = false;
};

constexpr const char* kRene = "tumori_di_due_organi/rene_attivo_tiroide_guarita";
constexpr const char* kColonProstata = "tumori_di_due_organi/colon_attivo_prostata_operata";
constexpr const char* kColonSolo = "tumori_di_due_organi/colon_operato_un_tumore";
constexpr const char* kRettoGuarito = "tumori_di_due_organi/colon_guarito_dopo_punto_e_virgola";
constexpr const char* kPancreasProstata = "stima_invalidita/due_tumori_primitivi";
constexpr const char* kParentePoiPaziente = "tumori_di_due_organi/parente_poi_paziente";
constexpr const char* kParenteOperato = "tumori_di_due_organi/parente_operato_paziente_no";
constexpr const char* kSoloIlParente = "tumori_di_due_organi/solo_il_parente";
constexpr const char* kEndometrioGuarito = "tumori_di_due_organi/endometrio_in_remissione_altra_frase";
constexpr const char* kEndometrioParziale = "tumori_di_due_organi/endometrio_remissione_parziale";
constexpr const char* kAttinicaReperto = "tumori_di_due_organi/attinica_solo_reperto";
constexpr const char* kAttinicaDeficit = "tumori_di_due_organi/attinica_con_deficit";
constexpr const char* kColonDueReferti = "tumori_di_due_organi/colon_ora_tiroide_in_altro_referto";
constexpr const char* kPolmoneOra = "tumori_di_due_organi/polmone_ora_prostata_irradiata";
constexpr const char* kRettoIrradiato = "tumori_di_due_organi/retto_irradiato_ora";
constexpr const char* kPolmoneMammella = "tumori_di_due_organi/polmone_metastatico_mammella_guarita";
constexpr const char* kMammellaRicaduta = "tumori_di_due_organi/mammella_ricaduta_ossea";
constexpr const char* kVescicaGuarita = "tumori_di_due_organi/vescica_pregressa_guarita";
constexpr const char* kVescicaRecidiva = "tumori_di_due_organi/vescica_recidiva_dopo_punto_e_virgola";

// What each text writes of each tumour: a pattern over one item of the lower-cased text (an item
// ends at «;» or at a full stop), and whether some item holds it.
TEST_F(TumoriDiDueOrgani, EachTumourWithItsOwnFeatures) {
  struct Case {
    const char* folder;
    const char* testo;  // "diagnosi", "decorso" or "anamnesi"
    const char* pattern;
    bool present;
  } cases[] = {
      // The kidney cancer is there, under way, without the thyroid's operation or histology.
      {kRene, "diagnosi", R"(tumore maligno del rene)", true},
      {kRene, "diagnosi", R"(rene[^;.]*intervento chirurgico)", false},
      {kRene, "diagnosi", R"(rene[^;.]*papillare)", false},
      {kRene, "decorso", R"(rene[^;.]*(intervento chirurgico|papillare))", false},
      {kRene, "anamnesi", R"(rene, tiroidectomia)", false},
      // The kidney keeps its stage and M1, written beside its lung metastases; the roman stage
      // with no sub-letter stays as written.
      {kRene, "diagnosi", R"(rene[^;]*stadio iv\b[^;]*m1)", true},
      {kRene, "decorso", R"(rene[^;]*stadio iv\b)", true},
      // The thyroid cancer in remission is history, never a tumour under way.
      {kRene, "diagnosi", R"(^patologie con rilevanza invalidante:[^\n]*tiroide)", false},
      // The colon cancer keeps its stage with its sub-letter and does not take the prostate's
      // operation or grade.
      {kColonProstata, "diagnosi", R"(colon[^;]*stadio iiib)", true},
      {kColonProstata, "diagnosi", R"(colon[^;]*(intervento chirurgico|gleason))", false},
      {kColonProstata, "decorso", R"(colon[^;]*stadio iii)", true},
      // Pancreas and prostate under way together: the pancreas keeps its TNM, the prostate its
      // Gleason, neither the other's.
      {kPancreasProstata, "diagnosi", R"(pancreas[^;]*t4)", true},
      {kPancreasProstata, "diagnosi", R"(pancreas[^;]*gleason)", false},
      {kPancreasProstata, "diagnosi", R"(prostata[^;]*gleason)", true},
      {kPancreasProstata, "diagnosi", R"(prostata[^;]*t4)", false},
      // Two reports: the thyroid operated in 2019 (its outcomes), the colon with liver
      // metastases now. The colon stays with its metastases; the thyroid's outcomes take no
      // chemotherapy.
      {kColonDueReferti, "diagnosi", R"(^patologie con rilevanza invalidante:[^\n]*colon[^;]*metastasi epatiche)", true},
      {kColonDueReferti, "anamnesi", R"(esiti di tumore maligno della tiroide[^.;]*chemioterapia)", false},
      // The prostate's radiotherapy of 2014 is no therapy of the lung cancer now; a radiotherapy
      // given now, in the same words without a past year, is.
      {kPolmoneOra, "anamnesi", R"(polmone[^.;]*radioterapia)", false},
      {kPolmoneOra, "diagnosi", R"(polmone[^;]*stadio iiib)", true},
      {kRettoIrradiato, "anamnesi", R"(retto[^.;]*radioterapia)", true},
      {kPolmoneMammella, "diagnosi", R"(^patologie con rilevanza invalidante:[^\n]*polmone[^;]*stadio iva)", true},
      {kPolmoneMammella, "diagnosi", R"(^patologie con rilevanza invalidante:[^\n]*mammell)", false},
      // A relative's tumour written first does not hide the patient's, nor lend it its year or
      // its operation.
      {kParentePoiPaziente, "diagnosi", R"(^patologie con rilevanza invalidante:[^\n]*prostata)", true},
      {kParentePoiPaziente, "anamnesi", R"(2009[^.]*prostata)", false},
      // Its Gleason pattern is written whole, not cut at the plus.
      {kParentePoiPaziente, "diagnosi", R"(prostata[^;]*gleason 4\+3)", true},
      {kParenteOperato, "diagnosi", R"(retto)", true},
      {kParenteOperato, "diagnosi", R"(retto[^;]*intervento chirurgico)", false},
      // Near miss of a remission written in a later sentence: a partial one leaves the tumour.
      {kEndometrioParziale, "diagnosi", R"(utero)", true},
      // A radiation fibrosis the scan shows, with a normal spirometry, is no invalidating
      // condition; with the restrictive deficit written beside it, it is.
      {kAttinicaReperto, "diagnosi", R"(^patologie con rilevanza invalidante:[^\n]*radioterapia)", false},
      {kAttinicaDeficit, "diagnosi", R"(^patologie con rilevanza invalidante:[^\n]*radioterapia)", true},
      // Near miss: one colon cancer operated and staged in two sentences keeps both.
      {kColonSolo, "diagnosi", R"(colon[^;]*intervento chirurgico)", true},
      {kColonSolo, "diagnosi", R"(colon[^;]*stadio iii)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.testo + " " + c.pattern);
    const Letti& l = Of(c.folder);
    const std::string& t = std::string_view(c.testo) == "diagnosi" ? l.diagnosi
                           : std::string_view(c.testo) == "decorso" ? l.decorso
                                                                     : l.anamnesi;
    if (t.empty()) {
      ADD_FAILURE() << "no text";
      continue;
    }
    RE2 re(std::string("(?m)") + c.pattern);
    EXPECT_EQ(RE2::PartialMatch(t, re), c.present) << t;
  }
}

// The estimate and the neoplasia question count the tumour under way, never the one the reports
// call healed; a tumour alone in remission (its remission written after a semicolon, or in a
// later sentence of the same organ) is history.
TEST_F(TumoriDiDueOrgani, OnlyTheTumourUnderWayIsCounted) {
  struct Case {
    const char* folder;
    std::vector<std::string> contati;  // words of the labels of the oncology items admitted
    std::vector<std::string> esclusi;  // words no admitted item's label may hold
    bool q1;
  } cases[] = {
      {kRene, {"rene"}, {"tiroide"}, true},
      {kColonProstata, {"colon"}, {"prostata", "genitali"}, true},
      {kPancreasProstata, {"pancreas", "prostata"}, {}, true},
      {kRettoGuarito, {}, {"retto", "gastrointestinale", "neoplasia"}, false},
      {kParentePoiPaziente, {"prostata"}, {}, true},
      {kColonDueReferti, {"colon"}, {"tiroide"}, true},
      // The bone metastases are the lung cancer's: the breast cancer free of disease is history.
      // Near miss: with no other tumour, bone metastases of the breast cancer keep it under way.
      {kPolmoneMammella, {"polmone"}, {"mammella", "mammario"}, true},
      {kMammellaRicaduta, {"mammari"}, {}, true},
      // The lymphoma in remission is history; the radiation's sequelae count only with the loss
      // of function written.
      {kAttinicaReperto, {}, {"radioterapia", "linfatici"}, false},
      {kAttinicaDeficit, {"radioterapia"}, {"linfatici"}, false},
      // The remission written in the conclusion, sentences after the operated tumour.
      {kEndometrioGuarito, {}, {"utero", "endometrio", "neoplasia", "tumore"}, false},
      // Near miss: the relative's tumour alone is no tumour of the patient.
      {kSoloIlParente, {}, {"prostata", "neoplasia", "tumore"}, false},
      // A tumour of a site with a condition of its own, written past and healed in its sentence,
      // is history. Near miss: the same past tumour relapsed after a semicolon is under way.
      {kVescicaGuarita, {}, {"vescica", "urotelial", "urinari"}, false},
      {kVescicaRecidiva, {"vescica"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Letti& l = Of(c.folder);
    std::string seen;
    for (const auto& m : l.stima.Minorazioni)
      if (m.IPPct > 0) seen += text::ToLower(m.Label) + "; ";
    for (const auto& w : c.contati) EXPECT_TRUE(text::Contains(seen, w)) << w << " in " << seen;
    for (const auto& w : c.esclusi) EXPECT_FALSE(text::Contains(seen, w)) << w << " in " << seen;
    EXPECT_EQ(l.q1, c.q1) << seen;
  }
  // The healed tumour is one history item, named with its organ, never also a tumour in course.
  const Letti& guarita = Of(kVescicaGuarita);
  EXPECT_TRUE(text::Contains(guarita.anamnesi, "tumore maligno della vescica")) << guarita.anamnesi;
  for (const std::string* t : {&guarita.diagnosi, &guarita.decorso})
    EXPECT_FALSE(text::Contains(*t, "carcinoma uroteliale")) << *t;
  EXPECT_TRUE(text::Contains(Of(kVescicaRecidiva).diagnosi, "carcinoma uroteliale della vescica")) << Of(kVescicaRecidiva).diagnosi;
  // The kidney cancer spread to the lungs is one item, graded as the stage it has reached.
  size_t oncologici = 0;
  for (const auto& m : Of(kRene).stima.Minorazioni)
    if (m.Apparato == "oncologico") {
      ++oncologici;
      EXPECT_GE(m.IPPct, 70) << m.Label;
    }
  EXPECT_EQ(oncologici, 1u);
}

}  // namespace
}  // namespace breluna::analysis
