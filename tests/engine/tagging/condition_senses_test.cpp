// Words read in the sense the report gives them: an abbreviation of another field, a disease word
// inside a longer medical word, a cause written beside a fracture, a device or a plan, a relative's
// illness, and symptoms that are part of another disease or already over.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"

namespace breluna::engine {
namespace {

class ConditionSenses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::vector<ClinicalTag> Tag(std::string text) {
    DocParsed d;
    d.NomeFile = "referto.pdf";
    d.Testo = std::move(text);
    d.TipoReferto = "Lettera di Dimissione";
    d.DataDocumento = *MakeDate(2025, 10, 7);
    return TagDocument(d);
  }
  static bool Has(const std::vector<ClinicalTag>& tags, std::string_view nome) {
    return std::any_of(tags.begin(), tags.end(),
                       [&](const ClinicalTag& t) { return t.Categoria == "condizione" && t.Nome == nome; });
  }
  struct Case {
    const char* text;
    const char* condition;
    bool want;
  };
  static void Check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(Has(Tag(c.text), c.condition), c.want) << c.condition << ": " << c.text;
  }
};

// The diabetes type is the one written, in any of its spellings (roman numeral, «DM», «di tipo»);
// insulin alone does not make a type 2 diabetes a type 1.
TEST_F(ConditionSenses, DiabetesTypeAsWritten) {
  Check({
      {"Chetoacidosi all'esordio; DM tipo I in microinfusore dal 2009.", "diabete_tipo1", true},
      {"Chetoacidosi all'esordio; DM tipo I in microinfusore dal 2009.", "diabete_tipo2", false},
      {"Diabete di tipo I con frequenti ipoglicemie notturne.", "diabete_tipo1", true},
      {"DM di tipo 1 dall'infanzia, HbA1c 7,9%.", "diabete_tipo1", true},
      {"DM tipo II in terapia insulinica basale con glargine da tre anni.", "diabete_tipo2", true},
      {"DM tipo II in terapia insulinica basale con glargine da tre anni.", "diabete_tipo1", false},
  });
}

// An abbreviation counts only in its own sense, and a laboratory value near it is no kidney disease.
TEST_F(ConditionSenses, AbbreviationsInTheirOwnSense) {
  Check({
      {"E.O. neurologico: forza MRC 4/5 al quadricipite sinistro. Creatinina 0,9 mg/dl, eGFR 81.", "irc", false},
      {"Stenia conservata (MRC 5 ai quattro arti), filtrato glomerulare 92 ml/min.", "irc", false},
      {"MRC in stadio 4, seguita in ambulatorio nefrologico per la preparazione alla dialisi.", "irc", true},
      {"BPCO in stadio GOLD 3, IRC in ossigenoterapia domiciliare a 2 l/min.", "irc", false},
      {"Pneumologia: BPCO severa e IRC ipossiemica, insufficienza mitralica lieve.", "irc", false},
      {"IRC in stadio 3b su base nefroangiosclerotica, creatinina 1,9 mg/dl.", "irc", true},
      {"IRA ipossiemica da polmonite, trattata con CPAP; diuresi conservata.", "insufficienza_renale_acuta", false},
      {"Cardiomiopatia ipocinetica: posta indicazione a impianto di ICD in prevenzione primaria.",
       "aritmia_ventricolare", false},
      {"Portatore di defibrillatore impiantabile dal 2021, nessun intervento registrato.", "aritmia_ventricolare",
       false},
      {"Holter ECG: run di tachicardia ventricolare non sostenuta di 8 battiti.", "aritmia_ventricolare", true},
      {"Allergia al mezzo di contrasto iodato (orticaria generalizzata).", "insufficienza_renale_acuta", false},
      {"Allergia al mezzo di contrasto iodato (orticaria generalizzata).", "allergia_farmaci", true},
      {"Dopo la coronarografia nefropatia da mezzo di contrasto, creatinina salita a 2,6 mg/dl.",
       "insufficienza_renale_acuta", true},
      {"Bypass aortocoronarico nel 2018 (IMA sx su IVA, safena su MO), stent medicato su CDx.", "pregresso_ima",
       false},
      {"Bypass aortocoronarico nel 2018 (IMA sx su IVA, safena su MO), stent medicato su CDx.",
       "infarto_miocardico", false},
      {"Pregresso IMA inferiore nel 2016 trattato con PTCA e stent sulla coronaria destra.", "pregresso_ima", true},
      {"Parametri: FR 16 atti/min, PAPs 28 mmHg, K 4,1 mEq/l; accesso per cause da definire.", "neoplasia_attiva",
       false},
      {"Parametri: FR 16 atti/min, PAPs 28 mmHg, K 4,1 mEq/l; accesso per cause da definire.",
       "ipertensione_polmonare", false},
      // OLT is also long-term oxygen therapy, and PEG the polyethylene glycol of a bowel preparation:
      // the abbreviation is the transplant or the tube only where its sentence says so.
      {"Enfisema polmonare severo, in OLT a 1,5 l/min nelle 24 ore.", "trapianto_organo", false},
      {"Anamnesi remota: broncopneumopatia cronica ostruttiva in OLT.", "trapianto_organo", false},
      {"In anamnesi: OLT. Riferisce dispnea per sforzi moderati.", "trapianto_organo", false},
      {"Esiti di OLT eseguito nel 2015 per cirrosi alcolica, in terapia con tacrolimus.", "trapianto_organo", true},
      {"Trapianto ortotopico di fegato (OLT) nel 2012 per epatocarcinoma su cirrosi HCV.", "trapianto_organo",
       true},
      {"Pulizia intestinale con PEG in quattro litri, adeguata; colonscopia senza lesioni.", "peg_portatore",
       false},
      {"Nutrizione enterale tramite PEG posizionata nel 2024 per disfagia post-ictale.", "peg_portatore", true},
      // PTA is also the pure-tone average of an audiogram, and hearing aids are «protesi» too.
      {"Audiometria tonale: PTA 0,5-4 kHz 55 dB HL bilaterale. Protesizzato da tre anni con beneficio.",
       "protesi_articolare", false},
      {"Controllo ortopedico: PTA destra ben posizionata, coxartrosi sinistra in evoluzione.", "protesi_articolare",
       true},
      // A severe low vision, one tenth in the better eye, is no blindness of both eyes; a written
      // blindness is.
      {"Visus corretto OD 1/10, OS 2/10: ipovisione grave bilaterale da maculopatia.", "cecita", false},
      {"Visus corretto OD 1/10, OS 2/10: ipovisione grave bilaterale da maculopatia.", "ipovisione", true},
      {"Paziente decimista per atrofia ottica, visus 1/10 nell'occhio migliore.", "cecita", false},
      {"Cecità assoluta bilaterale da retinopatia: non percezione della luce in entrambi gli occhi.", "cecita",
       true},
      // PTA is also the angioplasty of an artery.
      {"Arteriopatia obliterante degli arti inferiori: nel 2023 PTA con stent della poplitea sinistra.",
       "protesi_articolare", false},
      {"Eseguita PTA tibiale anteriore destra per ischemia critica, buon esito.", "protesi_articolare", false},
      {"Esiti di PTA sinistra per frattura del collo del femore, deambula con un bastone.", "protesi_articolare",
       true},
      {"Psoriasi cutanea in terapia topica. Esami: PSA 2,1 ng/ml, PCT 0,04 ng/ml.", "artropatia_psoriasica", false},
      {"Psoriasi cutanea in terapia topica. Esami: PSA 2,1 ng/ml, PCT 0,04 ng/ml.", "porfiria", false},
      {"PsA con dattilite del secondo dito, in terapia con metotrexate.", "artropatia_psoriasica", true},
      {"Due mesi fa cardioversione elettrica esterna efficace; ECG odierno: ritmo sinusale.", "fibrillazione_atriale",
       false},
      {"FA parossistica da due anni, in terapia con apixaban; ultima cardioversione un anno fa.",
       "fibrillazione_atriale", true},
      // A periarticular osteoporosis is a radiographic sign of an arthritis, not the bone disease.
      {"Rx mani: erosioni marginali delle MCF e osteoporosi iuxta-articolare, compatibili con artrite.",
       "osteoporosi", false},
      {"Rx piedi: osteopenia periarticolare delle metatarsofalangee.", "osteoporosi", false},
      {"DXA lombare: T-score -3,1, osteoporosi; frattura vertebrale di L1 nel 2022.", "osteoporosi", true},
  });
}

// A disease word glued to a prefix that makes another condition's word names that condition.
TEST_F(ConditionSenses, WordsInsideLongerMedicalWords) {
  Check({
      {"RM encefalo: leucoencefalopatia di origine microangiopatica, Fazekas 2.", "encefalopatia", false},
      {"RM encefalo: leucoencefalopatia di origine microangiopatica, Fazekas 2.", "encefalopatia_vascolare", true},
      {"Esiti di encefalopatia post-anossica dopo arresto cardiaco nel 2020.", "encefalopatia", true},
      {"Portatrice di neuropacemaker sacrale per incontinenza urinaria da urgenza.", "portatore_pacemaker", false},
      {"Esame istologico: linfosarcoma del linfonodo inguinale sinistro.", "linfoma", true},
      {"Esame istologico: linfosarcoma del linfonodo inguinale sinistro.", "neoplasia_attiva", false},
  });
}

// A fracture «da fragilità» is the bone's fragility, in either spelling, never the frail elderly patient.
TEST_F(ConditionSenses, FragilityFracturesAreBoneDisease) {
  Check({
      {"Paziente anziana con fratture vertebrali da fragilita' di D11 e L2.", "fragilita_geriatrica", false},
      {"Paziente anziana con fratture vertebrali da fragilità di D11 e L2.", "fragilita_geriatrica", false},
      {"Paziente anziana con fratture vertebrali da fragilita' di D11 e L2.", "crollo_vertebrale", true},
      {"Paziente anziana con fratture vertebrali da fragilità di D11 e L2.", "crollo_vertebrale", true},
      {"Anziana fragile e sarcopenica, cadute ricorrenti nell'ultimo anno.", "fragilita_geriatrica", true},
  });
}

// Osteophytes belong to the joint of the examination.
TEST_F(ConditionSenses, OsteophytesOfTheirOwnJoint) {
  Check({
      {"Rx ginocchio sinistro: osteofitosi marginale dei capi articolari femoro-tibiali.", "spondiloartrosi", false},
      {"Rx ginocchio sinistro: osteofitosi marginale dei capi articolari femoro-tibiali.", "gonartrosi_coxartrosi",
       true},
      {"Rx rachide lombare: osteofitosi marginale dei somi vertebrali L3-L5.", "spondiloartrosi", true},
      {"Rx rachide lombare: osteofitosi marginale dei somi vertebrali L3-L5.", "gonartrosi_coxartrosi", false},
  });
}

// A relative's illness is family history: «ca» and «k» are cancer only as whole words.
TEST_F(ConditionSenses, FamilyHistoryIsNoConditionOfThePatient) {
  struct Case {
    const char* text;
    bool family;
  } cases[] = {
      {"Anamnesi familiare: padre deceduto per cause cardiache a 72 anni.", false},
      {"Anamnesi familiare: madre deceduta per carenze nutrizionali in eta' avanzata.", false},
      {"Anamnesi familiare: padre deceduto per ca polmonare.", true},
      {"Anamnesi familiare: madre deceduta per k mammario a 60 anni.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Has(Tag(c.text), "familiarita_oncologica"), c.family) << c.text;
  Check({
      {"Anamnesi familiare: madre diabetica in insulina, fratello con BPCO.\nAnamnesi patologica: ipertensione.",
       "bpco", false},
      {"Anamnesi familiare: madre diabetica in insulina, fratello con BPCO.\nAnamnesi patologica: ipertensione.",
       "diabete_tipo1", false},
      {"Anamnesi: nonno BPCO, zio paterno: sclerosi multipla. Appendicectomia in giovane eta'.", "bpco", false},
      {"Anamnesi: nonno BPCO, zio paterno: sclerosi multipla. Appendicectomia in giovane eta'.", "sclerosi_multipla",
       false},
      {"Anamnesi: nonno di quattro nipoti. BPCO in terapia con tiotropio.", "bpco", true},
      {"Riferisce la figlia BPCO riacutizzata da una settimana, in terapia con tiotropio.", "bpco", true},
  });
}

// A symptom over «con buon recupero», a walking aid and the insomnia of a depressed mood are no
// diagnosis of their own; the lasting disorder still is.
TEST_F(ConditionSenses, SymptomsAndFunctionalStates) {
  Check({
      {"Nel 2022 episodio di vertigine soggettiva con buon recupero spontaneo.", "vertigine", false},
      {"Vertigine soggettiva persistente da tre mesi, in attesa di visita ORL.", "vertigine", true},
      {"Lipotimia al mattino con completo recupero in pochi minuti.", "sincope", false},
      {"Deambula con bastone per gonalgia, autonoma nelle ADL.", "disturbi_deambulazione", false},
      {"Andatura a piccoli passi, marcia instabile con frequenti cadute.", "disturbi_deambulazione", true},
      {"Disturbo della deambulazione da esiti di poliomielite, cammina con due canadesi.", "disturbi_deambulazione",
       true},
      {"Esame psichico: umore deflesso, anedonia, insonnia iniziale, non ideazione suicidaria.", "insonnia_cronica",
       false},
      {"Insonnia di addormentamento da anni, in terapia con zolpidem la sera.", "insonnia_cronica", true},
      // The evening restlessness and disorientation of a dementia are its own symptoms, not an acute
      // confusional state; a delirium the report names stays.
      {"Demenza di grado moderato: irrequietezza serale (sundowning), a tratti confuso e disorientato.", "delirium",
       false},
      {"Nel post-operatorio delirium ipercinetico trattato con aloperidolo.", "delirium", true},
      // A kidney failure the letter calls functional or transient is the stay's, not a chronic
      // disease; one graded by its filtration is.
      {"Scompenso riacutizzato. Insufficienza renale funzionale, creatinina da 2,2 a 1,4 mg/dl.", "irc", false},
      {"Insufficienza renale transitoria in corso di disidratazione.", "irc", false},
      {"Insufficienza renale moderata, eGFR 38 ml/min.", "irc", true},
      // A leukoaraiosis the scan calls mild is a finding of age, no vascular encephalopathy; a
      // marked one is.
      {"RM encefalo: leucoaraiosi periventricolare di grado lieve (Fazekas 1).", "encefalopatia_vascolare", false},
      {"TC: modesta leucoaraiosi sottocorticale, non lesioni focali.", "encefalopatia_vascolare", false},
      {"RM: leucoaraiosi confluente periventricolare (Fazekas 3) e lacune ischemiche.", "encefalopatia_vascolare",
       true},
  });
}

// A replacement advised against was never placed; an illness named beside a piece of advice is
// still the patient's.
TEST_F(ConditionSenses, AReplacementAdvisedAgainstIsNoneCarried) {
  Check({
      {"Protesi totale di ginocchio sinistro: controindicata al momento per BMI 41 e cardiopatia.",
       "protesi_articolare", false},
      {"Indicazione ad artroprotesi d'anca sconsigliata dall'anestesista.", "protesi_articolare", false},
      {"Portatrice di protesi totale di ginocchio sinistro dal 2019, buona articolarita'.", "protesi_articolare",
       true},
      {"FANS sconsigliati per insufficienza renale cronica stadio 3b.", "irc", true},
  });
}

// A normality written for the other side of a paired organ does not deny this side's finding; one
// written for both sides, or without a side, still does.
TEST_F(ConditionSenses, TheOtherSideIsNormalNotThisOne) {
  Check({
      {"Audiometria tonale: ipoacusia percettiva sinistra di grado medio; orecchio destro normoacusico.",
       "ipoacusia", true},
      {"Conclusioni: deficit uditivo monolaterale a sinistra.\nOrecchio dx: udito nella norma.", "ipoacusia", true},
      {"Cataratta corticonucleare OD in lista per facoemulsificazione; OS cristallino in sede e trasparente.",
       "cataratta", true},
      {"Lesione a tutto spessore del sovraspinato di destra. Spalla sinistra: cuffia dei rotatori integra.",
       "lesione_cuffia_rotatori", true},
      {"Riferita ipoacusia da qualche mese. Audiometria nella norma bilateralmente.", "ipoacusia", false},
      {"Ipoacusia destra riferita dal paziente, audiometria nella norma.", "ipoacusia", false},
      {"Cataratta iniziale OD? Cristallino in sede e trasparente in entrambi gli occhi.", "cataratta", false},
  });
}

}  // namespace
}  // namespace breluna::engine
