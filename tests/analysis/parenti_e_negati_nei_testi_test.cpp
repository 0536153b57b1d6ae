// A relative's illness, and what a report denies in a list, reach no text the physician reads:
// not the anamnesi, the diagnosi or the decorso, not the red flags, the questions' reasons or the
// invalidity estimate. The patient's own findings written beside them stay, with their years.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/analyze_full.h"
#include "analysis/run_analysis.h"
#include "common/text.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class ParentiENegatiNeiTesti : public QuietFolderTest {};

struct CasoParentiNegati {
  std::string folder;
  std::vector<std::string> propri;       // the patient's conditions, kept
  std::vector<std::string> scritti;      // words the certificate texts keep (as written)
  std::vector<std::string> altrui;       // conditions denied or a relative's: no condition, no estimate item
  std::vector<std::string> paroleAltrui; // lower-case words in no text, flag or question reason
  bool neoplasiaInAtto = false;          // Q1 proposed
};

// What one folder's whole analysis writes, as the application runs it and as the certificate
// aids read it.
void verificaCasoParentiNegati(const CasoParentiNegati& c) {
  SCOPED_TRACE(c.folder);
  const std::string dir = testutil::SourceDir() + "/tests/analysis/data/" + c.folder;
  FullAnalysis full = QuietAnalysisOf(c.folder);
  ASSERT_TRUE(full.profile) << c.folder;
  const AnalysisResult run = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = dir});
  ASSERT_TRUE(run.Estrazione.has_value());
  ASSERT_TRUE(run.Stima.has_value());

  const auto& conds = full.profile->Condizioni;
  auto inProfile = [&](const std::string& n) {
    return std::ranges::any_of(conds, [&](const auto& x) { return x.Nome == n; });
  };
  auto counted = [&](const std::string& n) {
    return std::ranges::any_of(run.Stima->Minorazioni, [&](const auto& m) { return m.CondNome == n; });
  };
  for (const auto& n : c.propri) EXPECT_TRUE(inProfile(n)) << n;
  for (const auto& n : c.altrui) {
    EXPECT_FALSE(inProfile(n)) << n;
    EXPECT_FALSE(counted(n)) << n;
  }

  // Every text the physician reads: the page's certificate texts, the analysis's own (with the
  // old-format anamnesi), the red flags and the questions' reasons.
  std::vector<std::string> read = {full.texts.Anamnesi, full.texts.Diagnosi, full.texts.Decorso,
                                   run.Estrazione->Anamnesi, run.Estrazione->Diagnosi, run.Estrazione->Decorso,
                                   run.Estrazione->AnamnesiVecchio};
  for (const auto& f : full.patient.Flags) read.push_back(f.T + " " + f.D);
  for (const auto& q : run.Quesiti) read.push_back(q.Motivazione);
  for (const auto& t : read)
    for (const auto& w : c.paroleAltrui) EXPECT_FALSE(text::Contains(text::ToLower(t), w)) << w << " in: " << t;
  const std::string certificate = full.texts.Anamnesi + "\n" + full.texts.Diagnosi + "\n" + full.texts.Decorso;
  for (const auto& w : c.scritti) EXPECT_TRUE(text::Contains(certificate, w)) << w << " in: " << certificate;

  const auto q1 = std::ranges::find(run.Quesiti, std::string("Q1"), &Quesito::Codice);
  ASSERT_NE(q1, run.Quesiti.end());
  EXPECT_EQ(q1->Suggerito, c.neoplasiaInAtto) << q1->Motivazione;
  EXPECT_EQ(run.Estrazione->NeoplasiaInAtto, c.neoplasiaInAtto);
}

TEST_F(ParentiENegatiNeiTesti, ARelativesIllnessReachesNoTextThePatientsOwnStays) {
  const CasoParentiNegati cases[] = {
      // An aunt's stomach cancer, a grandfather's leukaemia and the family's colon tumours; the
      // patient, «come la madre», was operated for her own breast cancer in 2021, which keeps its
      // year and its operation.
      {"parenti_nei_testi/come_la_madre",
       {"neoplasia_mammella", "ipertensione"},
       {"2021: Carcinoma della mammella sinistra", "quadrantectomia"},
       {"neoplasia_stomaco", "leucemia_acuta", "leucemia_mieloide", "leucemia_linfatica", "neoplasia_attiva"},
       {"stomaco", "leucemia", "colon"},
       true},
      // A family table (father's lung cancer, mother's Parkinson's, brother's infarction) and a
      // line «Familiarità per diabete mellito e per ipertensione»: the patient's own diabetes in
      // the next section stays, dated, and the hypertension stays the family's.
      {"parenti_nei_testi/tabella_dei_parenti",
       {"diabete_tipo2", "gonartrosi_coxartrosi"},
       {"2012: Diabete mellito tipo 2"},
       {"ipertensione", "parkinson", "infarto_miocardico", "pregresso_ima", "neoplasia_attiva"},
       {"polmon", "parkinson", "infarto", "ipertensione"}},
      // An «A.F.:» comma list that runs over four lines without naming the relative again.
      {"parenti_nei_testi/famiglia_su_piu_righe",
       {"bpco", "osteoporosi"},
       {"Broncopneumopatia cronica ostruttiva", "Osteoporosi"},
       {"linfoma", "neoplasia_mammella", "neoplasia_attiva", "alzheimer", "demenza", "ipertensione"},
       {"linfoma", "mammar", "mastectomia", "alzheimer", "demenz", "ipertes"}},
  };
  for (const auto& c : cases) verificaCasoParentiNegati(c);
}

TEST_F(ParentiENegatiNeiTesti, ADeniedListGivesNothingWhatPersistsStays) {
  const CasoParentiNegati cases[] = {
      // «non …, non …» in a row, «Patologie escluse …: a, b, c», «Negativo per: a, b», «in assenza
      // di segni di», «si esclude», and a CT's «escluse lesioni secondarie». What persists after an
      // excluded acute phase («esclusa la fase acuta, persiste emiparesi sinistra») and what «non
      // solo … ma anche» adds stay.
      {"negati_in_elenco/visita_e_tac",
       {"emiplegia", "fibrillazione_atriale", "ipertensione"},
       {"emiparesi sinistra", "Fibrillazione atriale permanente"},
       {"diabete_tipo2", "epatite_cronica", "cardiopatia_ischemica", "epilessia", "parkinson", "cirrosi_epatica",
        "sclerosi_multipla", "demenza", "irc", "scompenso_cardiaco", "trombosi_venosa", "neoplasia_metastatica",
        "neoplasia_attiva"},
       {"diabet", "parkinson", "cirros", "sclerosi multipla", "demenz", "renale", "scompenso", "trombosi",
        "metasta", "epiless"}},
      // The same denials as a GP record's table row and a headed line; the problems below them,
      // and the back pain that persists after the excluded bone secondaries, stay.
      {"negati_in_elenco/scheda_a_righe",
       {"gotta", "ipotiroidismo", "lombalgia_cronica"},
       {"Gotta", "Ipotiroidismo", "Lombalgia cronica"},
       {"scompenso_cardiaco", "bpco", "epilessia", "cirrosi_epatica", "parkinson", "sclerosi_multipla",
        "neoplasia_metastatica"},
       {"scompenso", "bronc", "epiless", "cirros", "parkinson", "sclerosi", "metasta"}},
      // Every member of «non …, non …, né …», of «assenza di … e di …» and of «…: assente» is
      // denied, and so is a finding named as the last part of a compound word, hyphen or slash
      // («non epato-splenomegalia», «epato/splenomegalia: assente»), which makes no enlarged spleen
      // of another name. Kept: dizziness «non più … da anni, ma ora … ricomparse», the headache of
      // «non solo … ma anche …» and a hypothyroidism «non trattato».
      {"negazioni_in_elenco/epatopatia_e_milza",
       {"epatite_cronica", "ipertensione", "vertigine", "cefalea_cronica", "lombalgia_cronica", "ipotiroidismo"},
       {"Vertigine", "Cefalea cronica", "Ipotiroidismo subclinico"},
       {"ipersplenismo", "varici_esofagee", "encefalopatia_epatica", "trombosi_portale", "fibrillazione_atriale",
        "irc"},
       {"splen", "varici", "encefalopatia", "trombosi", "fibrillazione", "renale"}},
  };
  for (const auto& c : cases) verificaCasoParentiNegati(c);
}

}  // namespace
}  // namespace breluna::analysis
