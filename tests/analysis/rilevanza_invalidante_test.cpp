// One decision of what weighs for civil invalidity, read alike by the estimate and by the
// diagnosi's two groups: a condition the estimate leaves out (an acute episode over, a
// self-limiting infection, a condition written mild and not limiting) is never listed among the
// invalidating ones, and a condition the texts weigh for how the patient walks has a voice in
// the estimate. Each folder beside a near miss where the same words mean something else.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/folder_profile.h"
#include "common/timeutil.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/sections/decide_certificate_facts.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct RilevanzaLetta {
  engine::InvaliditaStimaResult stima;
  std::vector<std::string> invalidanti, altre;  // the diagnosi's groups, by condition name
};

class RilevanzaInvalidante : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
  static const RilevanzaLetta& Of(const std::string& folder) {
    static std::map<std::string, RilevanzaLetta> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    RilevanzaLetta r;
    if (got) {
      r.stima = engine::BuildInvaliditaStima(got->profile);
      const auto& d = engine::FactsOf(got->profile).Diagnosi;
      for (const auto& v : d.Invalidanti) r.invalidanti.push_back(v.Nome);
      for (const auto& v : d.Altre) r.altre.push_back(v.Nome);
    }
    return cache.emplace(folder, std::move(r)).first->second;
  }
};

TEST_F(RilevanzaInvalidante, TheEstimateAndTheDiagnosiReadOneDecision) {
  struct Caso {
    const char* folder;
    const char* nome;
    std::optional<double> pct;  // admitted with this percentage; absent: left out
    const char* motivo;         // part of the reason it was left out
    bool invalidante;           // among the diagnosi's invalidating conditions
    bool daVerificare = false;  // the admitted voice must be marked as a grade to verify
    bool nellaDiagnosi = true;  // written in the diagnosi, whatever its group
  } casi[] = {
      // A respiratory failure of a pneumonia, resolved on room air before discharge, and the
      // pneumonia itself: events, not impairments. The atrial fibrillation of the same letter
      // stays.
      {"rilevanza/acuti_risolti_alla_dimissione", "insufficienza_respiratoria_acuta", std::nullopt, "episodio acuto", false},
      {"rilevanza/acuti_risolti_alla_dimissione", "polmonite", std::nullopt, "acuta autolimitante", false},
      {"rilevanza/acuti_risolti_alla_dimissione", "fibrillazione_atriale", 30, "", true},
      // An acute kidney injury and a urinary sepsis of an admission a year before the newest
      // report: neither weighs beside the Parkinson's disease the newest report grades. The
      // kidney injury, the stay's closed episode the newer report follows, is told only by the
      // history, no more by the diagnosi.
      {"rilevanza/acuto_di_un_ricovero_lontano", "insufficienza_renale_acuta", std::nullopt, "episodio acuto", false, false,
       false},
      {"rilevanza/acuto_di_un_ricovero_lontano", "infezione_urinaria", std::nullopt, "acuta autolimitante", false},
      {"rilevanza/acuto_di_un_ricovero_lontano", "parkinson", 91, "", true},
      // Near miss: an acute failure on a chronic one, the acidosis over but the hypoxaemia and
      // the home oxygen going on: the chronic failure stays the invalidating item.
      {"rilevanza/respiro_cronico_che_resta", "insufficienza_respiratoria_cronica", 91, "", true},
      // The acute failure of a COPD on home oxygen is the chronic disease's flare, graded in its
      // item.
      {"rilevanza/bpco_in_ossigeno_riacutizzata", "insufficienza_respiratoria_acuta", std::nullopt, "riacutizzazione",
       false},
      // A neuropathy the neurologist calls mild, asymptomatic, without functional consequences
      // and not limiting: neither a voice nor an invalidating line. Near miss: a G2 neuropathy
      // that makes walking difficult keeps its graded voice.
      {"rilevanza/neuropatia_lieve_non_limitante", "polineuropatia", std::nullopt, "senza limiti funzionali", false},
      {"rilevanza/neuropatia_lieve_non_limitante", "scompenso_cardiaco", 41, "", true},
      {"rilevanza/neuropatia_g2_che_limita_il_passo", "polineuropatia", 45, "", true},
      // A knee arthrosis walked on with a cane for at most 300 metres is the impairment the
      // diagnosi leads with, and the estimate gives it the knee's mildest stiffness voice, to be
      // graded by the physician. Near miss: an initial one walked for kilometres without aids
      // has no voice and is no invalidating line.
      {"rilevanza/ginocchio_con_bastone", "gonartrosi_coxartrosi", 10, "", true, true},
      {"rilevanza/ginocchio_senza_limiti", "gonartrosi_coxartrosi", std::nullopt, "senza limiti funzionali", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.folder) + ": " + c.nome);
    const RilevanzaLetta& r = Of(c.folder);
    const auto& m = r.stima.Minorazioni;
    auto at = std::ranges::find(m, std::string(c.nome), &engine::MinoraIP::CondNome);
    if (c.pct) {
      ASSERT_NE(at, m.end());
      EXPECT_EQ(at->IPPct, *c.pct);
      if (c.daVerificare) EXPECT_TRUE(at->DaVerificare);
    } else {
      EXPECT_EQ(at, m.end()) << at->IPPct;
      EXPECT_TRUE(std::ranges::any_of(r.stima.Escluse, [&](const engine::CondEsclusaIT& e) {
        return e.Nome == c.nome && e.Motivo.find(c.motivo) != std::string::npos;
      })) << c.motivo;
    }
    const bool listed = std::ranges::find(r.invalidanti, std::string(c.nome)) != r.invalidanti.end();
    EXPECT_EQ(listed, c.invalidante);
    // Whatever its group, a condition of the folder is still written in the diagnosi, but for
    // the closed episode of a past stay.
    if (!c.invalidante)
      EXPECT_EQ(std::ranges::find(r.altre, std::string(c.nome)) != r.altre.end(), c.nellaDiagnosi);
  }
}

// One impairment is one item of the estimate: the foot drop a polyneuropathy leaves is graded
// in the neuropathy's voice, and a chronic respiratory failure, the COPD behind it and its
// emphysema are one breathing function. Near miss: a COPD beside a lung cancer under
// chemotherapy are two diseases of one organ, two items.
TEST_F(RilevanzaInvalidante, OneImpairmentIsOneItem) {
  struct Caso {
    const char* folder;
    std::vector<std::string> contate;  // admitted, each once
    std::vector<std::string> unaVolta;  // left out as counted inside another item
  } casi[] = {
      {"rilevanza/neuropatia_g2_che_limita_il_passo", {"polineuropatia"}, {"paralisi_arto", "disturbi_deambulazione"}},
      // The failure graded by its FEV1 is the item that measures the function.
      {"rilevanza/bpco_e_respiro_cronico", {"insufficienza_respiratoria_cronica"}, {"bpco", "enfisema_polmonare"}},
      {"rilevanza/bpco_e_tumore_del_polmone", {"bpco", "neoplasia_attiva"}, {}},
      // A COPD on home oxygen is one breathing function, graded by the oxygen it needs.
      {"rilevanza/bpco_in_ossigeno_riacutizzata", {"ossigenoterapia_domiciliare"}, {"bpco"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.folder);
    const RilevanzaLetta& r = Of(c.folder);
    for (const auto& n : c.contate)
      EXPECT_EQ(std::ranges::count(r.stima.Minorazioni, n, &engine::MinoraIP::CondNome), 1) << n;
    for (const auto& n : c.unaVolta) {
      EXPECT_EQ(std::ranges::count(r.stima.Minorazioni, n, &engine::MinoraIP::CondNome), 0) << n;
      EXPECT_TRUE(std::ranges::any_of(r.stima.Escluse, [&](const engine::CondEsclusaIT& e) {
        return e.Nome == n && (e.Motivo.find("contata una volta") != std::string::npos);
      })) << n;
    }
  }
}

}  // namespace
}  // namespace breluna::analysis
