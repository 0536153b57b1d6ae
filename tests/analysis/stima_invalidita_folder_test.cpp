// The invalidity estimate on small folders of reports: each condition graded by the stage its
// reports give (seizure frequency, CDR, KDIGO), a relative's disease left out, and every item
// saying what its percentage rests on.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class StimaInvaliditaCartelle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    started_ = StartQuietly();
  }
  static std::optional<engine::InvaliditaStimaResult> Stima(const std::string& folder) {
    auto got = QuietProfileOf("stima_invalidita/" + folder);
    if (!got) return std::nullopt;
    return engine::BuildInvaliditaStima(got->profile);
  }
  void SetUp() override { ASSERT_TRUE(started_); }
  static inline bool started_ = false;
};

TEST_F(StimaInvaliditaCartelle, EachConditionByTheStageItsReportsGive) {
  struct Atteso {
    std::string nome;
    double pct;
    bool daVerificare, fallback;
  };
  struct Case {
    std::string folder;
    std::vector<Atteso> contate;         // the items expected among the admitted ones
    std::vector<std::string> assenti;    // names that must not be admitted
    std::vector<std::string> escluse;    // name: reason
  } cases[] = {
      // Monthly generalised seizures (2003, 40); the weekly migraine attacks of the same report
      // do not raise the epilepsy's frequency, and a sister's febrile seizures are not hers.
      {"epilessia_mensile", {{"epilessia", 40, true, false}}, {}, {}},
      // The same grade written as a count per month with a slash («2-3/mese»), beside a monthly
      // vitamin vial that is no seizure count.
      {"epilessia_conteggio_con_barra", {{"epilessia", 40, true, false}}, {}, {}},
      // Seizure-free since 2019 (2008, 5): not the monthly seizures of earlier years.
      {"epilessia_libera_da_crisi", {{"epilessia", 5, true, false}}, {}, {}},
      // CDR 2 written as the stage: severe dementia (1003), not the initial one.
      {"demenza_cdr2", {{"alzheimer", 100, true, false}}, {}, {}},
      // No CDR, "di grado moderato" in the conclusion: not the initial dementia either, and the
      // mother's mild dementia does not set the grade.
      {"demenza_moderata", {{"alzheimer", 100, true, false}}, {}, {}},
      // G3b with no nephrotic syndrome: no voice of its own, the gravity table, marked as such;
      // never the nephrotic syndrome's 81.
      {"irc_g3b", {{"irc", 30, false, true}}, {}, {}},
      // Hypertensive kidney disease at G3a: the initial insufficiency of chronic kidney disease
      // (6462); the hypertension that damaged the kidney is graded through it, not again.
      {"irc_ipertensiva_g3a",
       {{"irc", 21, true, false}},
       {"ipertensione"},
       {"ipertensione: ipertensione essenziale: nessuna voce propria nel DM 1992; si gradua il danno d'organo che ha "
        "prodotto, con la sua voce"}},
      // A polycystic kidney with its chronic disease is one kidney item, the stage's voice: G4
      // the severe insufficiency (9207), G3a the initial one (6462) even below the 30 the
      // gravity table would give the polycystic kidney alone.
      {"rene_policistico_g4", {{"irc", 71, true, false}}, {"rene_policistico"}, {}},
      {"rene_policistico_g3a", {{"irc", 21, true, false}}, {"rene_policistico"}, {}},
      // A peripheral neuropathy of grade 1 is the decree's mild polyneuropathy (7329); the
      // failing pump beside it keeps its class III written before the ejection fraction (6443).
      // A neuropathy whose reports write no grade is never the medium voice (7330) in silence:
      // the mildest one, marked as a grade to verify.
      {"neuropatia_primo_grado",
       {{"polineuropatia", 20, true, false}, {"scompenso_cardiaco", 71, false, false}},
       {},
       {}},
      {"neuropatia_senza_grado",
       {{"polineuropatia", 20, true, false}, {"scompenso_cardiaco", 71, false, false}},
       {},
       {}},
      // Three or four focal seizures a month, one of them spreading to both sides: the focal
      // voice with monthly seizures (2004); ten years without seizures: the mild voice (2008).
      {"epilessia_focale_e_ansia", {{"epilessia", 41, true, false}}, {}, {}},
      {"epilessia_ferma_da_anni", {{"epilessia", 5, true, false}}, {}, {}},
      // The mother's breast cancer is no impairment of the patient; her own diseases stay.
      {"familiarita",
       {{"asma", 10, true, false}, {"ipotiroidismo", 10, true, false}},
       {"familiarita_oncologica"},
       {"familiarita_oncologica: anamnesi familiare: non e' una menomazione del paziente"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto s = Stima(c.folder);
    ASSERT_TRUE(s.has_value());
    for (const auto& a : c.contate) {
      SCOPED_TRACE(a.nome);
      auto m = std::find_if(s->Minorazioni.begin(), s->Minorazioni.end(),
                            [&](const engine::MinoraIP& x) { return x.CondNome == a.nome; });
      ASSERT_NE(m, s->Minorazioni.end());
      EXPECT_EQ(m->IPPct, a.pct);
      EXPECT_EQ(m->DaVerificare, a.daVerificare);
      EXPECT_EQ(m->Fallback, a.fallback);
    }
    for (const auto& n : c.assenti)
      EXPECT_TRUE(std::none_of(s->Minorazioni.begin(), s->Minorazioni.end(),
                               [&](const engine::MinoraIP& x) { return x.CondNome == n; }))
          << n;
    for (const auto& e : c.escluse)
      EXPECT_TRUE(std::any_of(s->Escluse.begin(), s->Escluse.end(),
                              [&](const engine::CondEsclusaIT& x) { return x.Nome + ": " + x.Motivo == e; }))
          << e;
  }
}

// The voice follows what the reports write of the disease: its complications, its BMI class,
// its NYHA class, a cancer over, an acute episode over, an incontinence total or not, a sight
// measured or not. Each folder has a near miss of the same
// disease the other way.
TEST_F(StimaInvaliditaCartelle, TheVoiceFollowsWhatTheReportsWrite) {
  struct Case {
    std::string folder;
    std::string nome;                // the condition looked at
    std::optional<double> pct;       // admitted with this percentage; absent: excluded
    std::string motivoContiene = {};  // part of the exclusion reason
    bool q1 = false, q2 = false;     // the neoplasia and gravity questions
    bool fuoriDalProfilo = false;    // over before the estimate: no condition of the profile at all
  } cases[] = {
      // Operated in 2016, adjuvant chemotherapy completed, yearly scans without relapse: no
      // cancer in progress, no oncology voice, no yes to the questions.
      {"colon_libero_da_malattia", "neoplasia_attiva", std::nullopt, "trattamento concluso"},
      {"mammella_in_chemioterapia", "neoplasia_mammella", 11, "", true, true},
      // «senza complicanze», a good HbA1c and no organ damage: class I (9307), not the
      // microangiopathic class III.
      {"diabete_senza_complicanze", "diabete_tipo2", 10},
      {"diabete_con_nefropatia", "nefropatia_diabetica", 41},
      // Rehydrated back to a normal creatinine, the letter's own diagnosis calling it resolved:
      // no condition left to estimate; still recovering: counted.
      {"ira_reidratata", "insufficienza_renale_acuta", std::nullopt, "", false, false, true},
      {"ira_in_corso", "insufficienza_renale_acuta", 30},
      // BMI 42,3 is the class above 40 (7103), BMI 32,9 the class 30-35 (7101).
      {"obesita_bmi_42", "obesita", 41},
      {"obesita_bmi_33", "obesita", 11},
      // The severe voice of pulmonary hypertension is its NYHA class III-IV.
      {"ipertensione_polmonare_nyha2", "ipertensione_polmonare", 30},
      {"ipertensione_polmonare_nyha3", "ipertensione_polmonare", 91},
      // Parkinson's disease by its Hoehn-Yahr stage: 4 is the severe extrapyramidal voice
      // (7346), 2 the modest one (7348). Stage 4 with a Tinetti test at high fall risk cannot
      // walk safely without help (Q2); stage 4 with a safe balance still can.
      {"parkinson_hy4_cadute", "parkinson", 91, "", false, true},
      {"parkinson_hy4_senza_cadute", "parkinson", 91},
      {"parkinson_hy2", "parkinson", 41},
      // One heart, graded by its NYHA class and ejection fraction: the failure stays, the old
      // infarction and the atrial fibrillation are inside it.
      {"cuore_una_funzione", "scompenso_cardiaco", 71},
      {"cuore_una_funzione", "fibrillazione_atriale", std::nullopt, "stessa menomazione"},
      {"cuore_una_funzione", "pregresso_ima", std::nullopt, "stessa menomazione"},
      // The total-incontinence voice (6203) only for an incontinence written total and permanent;
      // an urge incontinence with sporadic leaks gets no percentage, to verify.
      {"incontinenza_sporadica", "incontinenza_urinaria", std::nullopt, "grado da verificare"},
      {"rene_policistico_e_incontinenza_totale", "incontinenza_urinaria", 41},
      // A glaucoma graded by nothing the reports write (a tone only) is to verify, not 15%; with
      // the visus written the gravity table stands as before.
      {"glaucoma_senza_visus", "glaucoma", std::nullopt, "da verificare"},
      {"glaucoma_con_visus", "glaucoma", 15},
      // The grade the reports give the main impairment. A bipolar disorder at GAF 42, out of work,
      // with a relative holding money and drugs: the voice of no possible activity (2203), not the
      // gravity table; at GAF 72, working full time, the mild one (2201).
      {"bipolare_gaf_grave", "disturbo_bipolare", 71},
      {"bipolare_gaf_lieve", "disturbo_bipolare", 15},
      // No GAF, but a job lost and a support administrator holding the pension, a brother giving
      // the drugs: the same severe voice. A job lost to a closing firm by a patient who manages her
      // money and drugs alone says no grade: the gravity table, not a voice.
      {"bipolare_senza_gaf_sostegno", "disturbo_bipolare", 71},
      {"bipolare_senza_gaf_autonomo", "disturbo_bipolare", 30},
      // An intellectual disability takes the depth its reports write: a Down syndrome measured at
      // a full-scale IQ of 27 the severe insufficiency (1004), not its usual medium voice; a mental
      // retardation written «di grado medio» the medium one (1006), not the mild one. An IQ the
      // report calls normal, after a doubt of a cognitive delay, gives no insufficiency at all. A
      // chromosomal anomaly is a gravity of the 2007 decree whatever its depth.
      {"down_qi_molto_basso", "sindrome_down", 91, "", false, true},
      {"ritardo_mentale_di_grado_medio", "ritardo_mentale", 61},
      {"qi_nella_norma_senza_deficit", "ritardo_mentale", std::nullopt, "", false, false, true},
      // A major depressive episode written severe, with suicidal thoughts and an admission to the
      // psychiatric ward, takes the severe voice (2209), as does one with no grade word but a
      // Hamilton score of 26 and suicidal thoughts; a mild episode in partial remission, suicidal
      // thoughts denied, stays the mild voice (2206).
      {"depressione_episodio_grave", "depressione_maggiore", 71},
      {"depressione_segni_di_gravita", "depressione_maggiore", 71},
      {"depressione_lieve_in_remissione", "depressione_maggiore", 30},
      // A chronic schizophrenia with repeated admissions, the last a compulsory one, and a social
      // life lost takes the voice of the disorder of behaviour and social relations (1209); one
      // briefly admitted after stopping its drug, working and living with a partner, stays the
      // mildest voice (1208): an admission alone grades nothing.
      {"schizofrenia_ricoveri_e_vita_sociale_persa", "schizofrenia", 71},
      {"schizofrenia_ricovero_breve_vita_sociale_conservata", "schizofrenia", 31},
      // «Hoehn e Yahr 4 in OFF, 2 in ON»: the scale spelled with «e», the OFF stage counts (7346);
      // 2,5 in OFF stays the modest voice (7348).
      {"parkinson_off_e_on", "parkinson", 91},
      {"parkinson_mezzo_stadio", "parkinson", 41},
      // A type 1 diabetes on an insulin pump is class II (9308), not the class I of 10% that the
      // threshold would leave out; a type 2 on metformin that needs no insulin stays class I.
      {"diabete_tipo1_microinfusore", "diabete_tipo1", 21},
      {"diabete_tipo2_senza_insulina", "diabete_tipo2", 10},
      // Focal seizures that generalise about monthly: the localised epilepsy's monthly voice (2004).
      {"epilessia_focale_farmacoresistente", "epilessia", 41},
      // A chronic respiratory failure on long-term oxygen is the gravest respiratory voice (6009)
      // and the one item of the lungs; oxygen only on exertion leaves the emphysema's voice.
      {"bpco_ossigeno_continuo", "insufficienza_respiratoria_cronica", 91},
      {"bpco_ossigeno_continuo", "enfisema_polmonare", std::nullopt, "stessa menomazione"},
      {"bpco_ossigeno_sotto_sforzo", "enfisema_polmonare", 65},
      {"bpco_ossigeno_sotto_sforzo", "insufficienza_respiratoria_cronica", std::nullopt, "stessa menomazione"},
      // A stroke graded by its deficits: the hemiparesis written of medium grade (7302) and the
      // aphasia by its own voice (3002), two functions, two items; the stroke itself and the
      // carotid stenosis that caused it are not counted again. A carotid stenosis that never
      // caused a stroke is an item of its own.
      {"ictus_deficit_e_causa", "emiplegia", 41},
      {"ictus_deficit_e_causa", "afasia", 61},
      {"ictus_deficit_e_causa", "postumi_ictus", std::nullopt, "graduata dai deficit"},
      {"ictus_deficit_e_causa", "stenosi_carotidea", std::nullopt, "graduata dai deficit"},
      {"stenosi_carotidea_senza_ictus", "stenosi_carotidea", 15},
      // The anaemia and the secondary hyperparathyroidism of a G4 kidney have no voice of their
      // own: graded inside the kidney's (9207). An aplastic anaemia transfused every three weeks
      // has its own voice (9315) beside the same kidney.
      {"rene_con_anemia_e_paratiroidi", "irc", 71},
      {"rene_con_anemia_e_paratiroidi", "anemia", std::nullopt, "conseguenza di"},
      {"rene_con_anemia_e_paratiroidi", "iperparatiroidismo_secondario", std::nullopt, "conseguenza di"},
      {"anemia_con_trasfusioni_e_rene", "anemia_aplastica", 25},
      {"anemia_con_trasfusioni_e_rene", "irc", 71},
      // A diabetic retinopathy without a visus is the diabetes with complications (9309), not a
      // figure of sight; with the visus written the gravity table stands as for any eye disease.
      {"retinopatia_diabetica_senza_visus", "retinopatia_diabetica", 41},
      {"retinopatia_diabetica_con_visus", "retinopatia_diabetica", 30},
      // A hip arthrosis written severe, with a walk of a hundred metres on a stick: the stiff hip's
      // voice (7217), the walking disorder inside it; an initial one walked for kilometres stays on
      // the gravity table.
      {"anca_artrosi_grave", "gonartrosi_coxartrosi", 31},
      {"anca_artrosi_grave", "disturbi_deambulazione", std::nullopt, "conseguenza di"},
      {"anca_artrosi_lieve", "gonartrosi_coxartrosi", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf("stima_invalidita/" + c.folder);
    ASSERT_TRUE(got.has_value());
    const engine::ClinicalProfile& p = got->profile;
    auto s = engine::BuildInvaliditaStima(p);
    auto m = std::find_if(s.Minorazioni.begin(), s.Minorazioni.end(),
                          [&](const engine::MinoraIP& x) { return x.CondNome == c.nome; });
    if (c.pct) {
      ASSERT_NE(m, s.Minorazioni.end()) << c.nome;
      EXPECT_EQ(m->IPPct, *c.pct);
    } else if (c.fuoriDalProfilo) {
      EXPECT_EQ(m, s.Minorazioni.end()) << c.nome;
      EXPECT_TRUE(std::none_of(p.Condizioni.begin(), p.Condizioni.end(),
                               [&](const engine::ProfiloCondizione& x) { return x.Nome == c.nome; }))
          << c.nome;
    } else {
      EXPECT_EQ(m, s.Minorazioni.end()) << c.nome << " " << m->IPPct;
      EXPECT_TRUE(std::any_of(s.Escluse.begin(), s.Escluse.end(), [&](const engine::CondEsclusaIT& x) {
        return x.Nome == c.nome && x.Motivo.find(c.motivoContiene) != std::string::npos;
      })) << c.motivoContiene;
    }
    engine::QuesitiInput in;
    for (const auto& cond : p.Condizioni) in.Codici.push_back(cond.CodiceICD9);
    in.Condizioni = p.Condizioni;
    in.ValoriLab = p.ValoriLab;
    in.Terapie = p.Terapie;
    auto q = engine::CheckQuesiti(in);
    EXPECT_EQ(q[0].Suggerito, c.q1) << q[0].Motivazione;
    EXPECT_EQ(q[1].Suggerito, c.q2) << q[1].Motivazione;
  }
}

// A breast cancer free of disease, or written as past, while the aromatase inhibitor a report
// naming it prescribes still goes on, is under adjuvant treatment: the estimate counts it and the
// neoplasia question is proposed, as the texts write it «in corso di ormonoterapia». The same
// cancer whose endocrine course a report gives as ended stays over.
TEST_F(StimaInvaliditaCartelle, AnEndocrineCourseGoingKeepsItsTumourInProgress) {
  struct Case {
    std::string folder, nome;
    bool contata, q1;
  } cases[] = {
      {"mammella_ormonoterapia_in_corso", "neoplasia_mammella", true, true},
      {"mammella_ormonoterapia_terminata", "neoplasia_remissione", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf("stima_invalidita/" + c.folder);
    ASSERT_TRUE(got.has_value());
    const engine::ClinicalProfile& p = got->profile;
    auto s = engine::BuildInvaliditaStima(p);
    const bool contata = std::any_of(s.Minorazioni.begin(), s.Minorazioni.end(),
                                     [&](const engine::MinoraIP& x) { return x.CondNome == c.nome; });
    EXPECT_EQ(contata, c.contata);
    if (!c.contata)
      EXPECT_TRUE(std::any_of(s.Escluse.begin(), s.Escluse.end(), [&](const engine::CondEsclusaIT& x) {
        return x.Nome == c.nome && x.Motivo.find("trattamento concluso") != std::string::npos;
      }));
    engine::QuesitiInput in;
    for (const auto& cond : p.Condizioni) in.Codici.push_back(cond.CodiceICD9);
    in.Condizioni = p.Condizioni;
    in.ValoriLab = p.ValoriLab;
    in.Terapie = p.Terapie;
    auto q = engine::CheckQuesiti(in);
    EXPECT_EQ(q[0].Suggerito, c.q1) << q[0].Motivazione;
  }
}

// A tumour that has spread (stage IV, brain and bone metastases, immunotherapy going on) takes
// the decree's voice of a neoplasia of unfavourable prognosis (9325), and the estimate counts the
// figure the condition's own listing gives, whichever of the tumour and its metastases it keeps.
// A lung cancer of the same clinic whose staging denies any secondary lesion keeps its own figure:
// the oncology voice its performance status gives (9322), never a gravity guess.
TEST_F(StimaInvaliditaCartelle, ASpreadTumourHasOneFigureEverywhere) {
  struct Case {
    std::string folder;
    std::string codDM;  // the voice of the counted tumour
  } cases[] = {
      {"polmone_metastasi_cerebrali_ossee", "9325"},
      {"polmone_senza_metastasi_in_chemioterapia", "9322"},
      // The spread written only inside the TNM formula («cT3N2M1»), and a tumour written
      // unresectable under a first-line course, are the same unfavourable voice; a stomach
      // operated radically, on adjuvant chemotherapy, keeps the mild one.
      {"stomaco_stadio_iv_in_chemioterapia", "9325"},
      {"vie_biliari_prima_linea", "9325"},
      {"stomaco_operato_in_adiuvante", "9322"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf("stima_invalidita/" + c.folder);
    ASSERT_TRUE(got.has_value());
    const engine::ClinicalProfile& p = got->profile;
    auto s = engine::BuildInvaliditaStima(p);
    size_t tumours = 0;
    for (const auto& m : s.Minorazioni) {
      auto cond = std::find_if(p.Condizioni.begin(), p.Condizioni.end(), [&](const engine::ProfiloCondizione& x) {
        return x.Nome == m.CondNome && x.Label == m.Label;
      });
      ASSERT_NE(cond, p.Condizioni.end()) << m.Label;
      if (!engine::isOncologicalCondName(cond->Nome)) continue;
      ++tumours;
      const engine::InpsPctResult listed = engine::LookupInpsPctWithProfile(p, *cond);
      EXPECT_EQ(m.IPPct, listed.Pct) << m.Label;
      EXPECT_EQ(listed.CodDM, c.codDM) << m.Label;
    }
    EXPECT_EQ(tumours, 1u);
  }
}

// A dementia that leaves the patient dependent in every basic activity (all six lost, or a
// continuous assistance through the day) is an item of gravity; a mild one, whose report counts no
// activity lost and denies the need of a continuous assistance, is not.
TEST_F(StimaInvaliditaCartelle, ADementiaTotallyDependentIsAGravity) {
  struct Case {
    std::string folder;
    bool q2;
  } cases[] = {
      {"demenza_adl_tutte_perse", true},
      {"demenza_assistenza_nelle_24_ore", true},
      {"demenza_lieve_autonoma", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto got = QuietProfileOf("stima_invalidita/" + c.folder);
    ASSERT_TRUE(got.has_value());
    const engine::ClinicalProfile& p = got->profile;
    engine::QuesitiInput in;
    for (const auto& cond : p.Condizioni) in.Codici.push_back(cond.CodiceICD9);
    in.Condizioni = p.Condizioni;
    in.ValoriLab = p.ValoriLab;
    in.Terapie = p.Terapie;
    in.Autonomia = engine::ExtractFunctionalStatus(p);
    auto q = engine::CheckQuesiti(in);
    EXPECT_EQ(q[1].Suggerito, c.q2) << q[1].Motivazione;
  }
}

// One impairment is counted once whatever the labels the reports give it: a tumour with its
// metastases is one oncology item, a bipolar disorder with its depressive and psychotic episodes
// one psychiatric item; one organ's function is one item, whatever diseases of it the reports
// name (a maculopathy with low vision, glaucoma and cataract; a heart failure with an old
// infarction, atrial fibrillation and a defibrillator; COPD with emphysema and respiratory
// failure; a polycystic kidney with its chronic kidney disease). Near misses: two tumours of two
// organs, a bipolar disorder beside an obsessive-compulsive one, sight beside hearing, the heart
// beside the lungs, the kidney beside a total urinary incontinence, are two items each.
TEST_F(StimaInvaliditaCartelle, OneImpairmentCountedOnce) {
  struct Case {
    std::string folder;
    std::vector<std::string> apparati;  // body systems to look at
    size_t items;                       // admitted items in those systems
  } cases[] = {
      {"pancreas_con_metastasi", {"oncologico"}, 1},
      {"due_tumori_primitivi", {"oncologico"}, 2},
      {"bipolare_con_episodi", {"psichiatrico", "altro"}, 1},
      {"bipolare_e_ossessivo", {"psichiatrico", "altro"}, 2},
      {"vista_una_funzione", {"sensoriale"}, 1},
      {"vista_e_udito", {"sensoriale"}, 2},
      {"cuore_una_funzione", {"cardiovascolare"}, 1},
      {"polmoni_una_funzione", {"respiratorio"}, 1},
      {"cuore_e_bpco", {"cardiovascolare", "respiratorio"}, 2},
      {"rene_policistico_g4", {"renale"}, 1},
      {"rene_policistico_g3a", {"renale"}, 1},
      {"rene_policistico_e_incontinenza_totale", {"renale", "altro"}, 2},
      {"bpco_ossigeno_continuo", {"respiratorio"}, 1},
      {"rene_con_anemia_e_paratiroidi", {"renale", "ematologico", "endocrino", "altro"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto s = Stima(c.folder);
    ASSERT_TRUE(s.has_value());
    std::string seen;
    size_t n = 0;
    for (const auto& m : s->Minorazioni)
      if (std::ranges::find(c.apparati, m.Apparato) != c.apparati.end()) {
        ++n;
        seen += m.Label + "; ";
      }
    EXPECT_EQ(n, c.items) << seen;
  }
}

}  // namespace
}  // namespace breluna::analysis
