// Therapy and procedure keywords of the document tagger.
#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/therapy_status.h"
#include "tags_of.h"

namespace breluna::engine {
namespace {

class TherapyTagsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static DocParsed Doc(std::string text) {
    DocParsed d;
    d.NomeFile = "visita.pdf";
    d.Testo = std::move(text);
    d.DataDocumento = *MakeDate(2024, 5, 10);
    return d;
  }
  static std::vector<ClinicalTag> Of(const std::vector<ClinicalTag>& tags, std::string_view cat) {
    return testutil::TagsOf(tags, cat);
  }
  static std::vector<std::string> Values(const std::vector<ClinicalTag>& tags, std::string_view cat) {
    std::vector<std::string> out;
    for (const auto& t : Of(tags, cat)) out.push_back(t.Nome + ":" + t.Valore);
    return out;
  }
};

TEST_F(TherapyTagsTest, KeywordsTagOncePerKeyword) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      // Two keywords of one class give two tags; one keyword twice gives one.
      {"In terapia con ramipril ed enalapril. Sospeso ramipril.", {"ace_inibitore:ramipril", "ace_inibitore:enalapril"}},
      // The first record of a keyword decides its class in the tagger.
      {"Neuropatia in terapia con gabapentin.", {"antiepilettico:gabapentin"}},
      {"Paziente in dialisi trisettimanale presso il reparto di dialisi.", {"dialisi:in dialisi"}},
      {"Ricoverata presso la Dialisi.", {}},                      // the bare word is no keyword
      {"Allergia a amoxicillina.", {}},                           // an allergy is no therapy
      {"Nessuna terapia. In attesa di insulinoterapia.", {}},     // hypothetical
      {"Terapia: furosemide25 mg", {}},                           // no word boundary
      // A regimen named by its letters is a chemotherapy; two or three letters count only in
      // capitals with a regimen's context, never the «TC» of a scan or the «EC» of a finding.
      {"Schema FEC x 3 cicli, poi docetaxel.", {"chemioterapia:fec", "chemioterapia:docetaxel"}},
      {"In corso il 2° ciclo di R-CHOP.", {"chemioterapia:r-chop"}},
      {"TC torace del 12/03: negativa. EC: ritmo sinusale. AC: toni validi.", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Values(TagDocument(Doc(c.text)), "terapia"), c.want) << c.text;
}

// A drug the patient no longer takes is no current therapy: the phrase before it governs the
// drugs of its sentence (a list after a colon too) up to a new clause, a word right after it
// governs that drug only, and a later current mention keeps the drug.
TEST_F(TherapyTagsTest, DrugsNoLongerTakenAreNoTherapy) {
  struct Case {
    std::string text;
    std::vector<std::string> present, absent;  // keywords
  } cases[] = {
      {"Profilassi precedenti inefficaci o non tollerate: propranololo, amitriptilina (sonnolenza). "
       "In terapia con ramipril.",
       {"ramipril"}, {"amitriptilina"}},
      {"Metformina sospesa (eGFR inferiore a 30). Prosegue furosemide.", {"furosemide"}, {"metformina"}},
      {"Sospeso ramipril per iperkaliemia.", {}, {"ramipril"}},
      {"Ha interrotto atorvastatina per mialgie.", {}, {"atorvastatina"}},
      {"Non più in terapia con warfarin.", {}, {"warfarin"}},
      {"In passato trattato con metformina, attualmente linagliptin.", {"linagliptin"}, {"metformina"}},
      {"Precedente terapia con ramipril.", {}, {"ramipril"}},
      {"Già trattato con amitriptilina senza beneficio.", {}, {"amitriptilina"}},
      {"Sospesa la metformina, introdotto linagliptin.", {"linagliptin"}, {"metformina"}},
      // The word after a drug governs that drug, not the one before the comma.
      {"Furosemide 25 mg al mattino, ramipril sospeso.", {"furosemide"}, {"ramipril"}},
      // Suspended once, then prescribed again at discharge: current.
      {"Sospeso ramipril durante il ricovero. Terapia alla dimissione: ramipril 2,5 mg.", {"ramipril"}, {}},
      // A dose with a decimal point does not end the sentence that governs the drug.
      {"Sospesi metformina 1.000 mg e atorvastatina.", {}, {"metformina", "atorvastatina"}},
      // The drugs a report lists as earlier lines or as failed trials; the current one beside them.
      {"Precedenti linee: levetiracetam, lamotrigina. In terapia con lacosamide 100 mg x 2.", {"lacosamide"},
       {"levetiracetam", "lamotrigina"}},
      {"Linee precedenti di profilassi: topiramato. Attualmente lacosamide 50 mg.", {"lacosamide"}, {"topiramato"}},
      {"Farmaci falliti: sertralina e paroxetina; ora citalopram 20 mg.", {"citalopram"}, {"sertralina", "paroxetina"}},
      {"Farmaci gia' provati: levetiracetam. Prosegue lamotrigina 100 mg.", {"lamotrigina"}, {"levetiracetam"}},
  };
  // A drug no longer taken is kept for the history with its status, never as a current course.
  for (const auto& c : cases) {
    std::set<std::string> current;
    std::map<std::string, std::string> stato;
    for (const auto& t : Of(TagDocument(Doc(c.text)), "terapia")) {
      stato[t.Valore] = t.StatoTerapia;
      if (t.StatoTerapia == "in corso") current.insert(t.Valore);
    }
    for (const auto& p : c.present) EXPECT_TRUE(current.contains(p)) << p << " in: " << c.text;
    for (const auto& a : c.absent) {
      EXPECT_FALSE(current.contains(a)) << a << " in: " << c.text;
      if (stato.contains(a)) EXPECT_EQ(stato[a], "sospeso") << a << " in: " << c.text;
    }
  }
}

// A stop written after the drug's own clause, a failed trial, a drug replaced or taken before
// another, and a drug taken up again after a pause: each near-miss uses the same words of a
// drug still taken, or of another one.
TEST_F(TherapyTagsTest, StoppedFailedReplacedOrTakenUpAgain) {
  struct Case {
    std::string text;
    std::vector<std::string> current, notCurrent;  // keywords
  } cases[] = {
      // A participle opening the clause after the drug's dose stops that drug.
      {"Terapia: bisoprololo 2,5 mg 1 cp, interrotto a giugno per ipotensione ortostatica.", {}, {"bisoprololo"}},
      // The participle that governs a drug of its own stops that one only.
      {"Terapia: furosemide 25 mg al mattino, sospeso il warfarin.", {"furosemide"}, {"warfarin"}},
      // «sospeso il 12/04»: a date, not another object.
      {"Terapia: clopidogrel 75 mg, sospeso il 12/04 prima dell'intervento.", {}, {"clopidogrel"}},
      // Paused for a procedure and taken up again: still taken; «ripresa» as the reason is no return.
      {"Terapia: warfarin secondo INR, sospeso per 4 giorni prima della colonscopia, poi ripreso.", {"warfarin"}, {}},
      {"Warfarin sospeso per ripresa del sanguinamento rettale.", {}, {"warfarin"}},
      {"Sospeso ramipril per iperkaliemia, ripresa la furosemide.", {"furosemide"}, {"ramipril"}},
      // Trials that failed, listed after the words that say so.
      {"Tentati senza successo amitriptilina e pregabalin. In terapia con tapentadolo.", {"tapentadolo"},
       {"amitriptilina", "pregabalin"}},
      // Taken before, replaced now.
      {"In precedenza paroxetina, ora citalopram 20 mg.", {"citalopram"}, {"paroxetina"}},
      {"Enalapril sostituito con losartan 50 mg per tosse.", {"losartan"}, {"enalapril"}},
      // Not tolerated then, taken again now; and an intolerance of the next sentence's drug.
      {"Rosuvastatina non tollerata nel 2021, ripresa a giorni alterni.", {"rosuvastatina"}, {}},
      {"In terapia con losartan 50 mg. Rosuvastatina non tollerata per mialgie.", {"losartan"}, {"rosuvastatina"}},
      // An arrow to another drug is a switch; an arrow to a number is a new dose of the same drug.
      {"Terapia: ramipril 5 mg -> olmesartan 20 mg per tosse.", {"olmesartan"}, {"ramipril"}},
      {"Terapia: ramipril 5 -> 10 mg/die per valori pressori elevati.", {"ramipril"}, {}},
      // «STOP da» after the drug stops it; a stop of something else in its own sentence does not.
      {"Atorvastatina: STOP dal 03/2024 per mialgie.", {}, {"atorvastatina"}},
      {"Terapia: atorvastatina 20 mg; fumo: stop da due anni.", {"atorvastatina"}, {}},
      // Taken up again «il giorno successivo»: a time, not another object of the participle.
      {"Terapia: warfarin sospeso 5 giorni prima della colonscopia, ripreso il giorno successivo.", {"warfarin"}, {}},
      {"Terapia: warfarin sospeso prima della colonscopia, ripreso il ramipril.", {"ramipril"}, {"warfarin"}},
      // Washed out or switched to another drug: over; a switch only weighed is not made yet.
      {"Duloxetina in wash-out, da aprile introdotta vortioxetina 10 mg/die.", {}, {"duloxetina"}},
      {"Pregabalin 75 mg x 2: shift a gabapentin 300 mg x 3 per sedazione.", {"gabapentin"}, {"pregabalin"}},
      {"Sertralina in switch verso escitalopram 10 mg.", {"escitalopram"}, {"sertralina"}},
      {"Terapia: pregabalin 75 mg x 2 (valutare switch a gabapentin).", {"pregabalin"}, {}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> stato;
    for (const auto& t : Of(TagDocument(Doc(c.text)), "terapia")) stato[t.Valore] = t.StatoTerapia;
    for (const auto& k : c.current) EXPECT_EQ(stato[k], "in corso") << k << " in: " << c.text;
    for (const auto& k : c.notCurrent) EXPECT_NE(stato[k], "in corso") << k << " in: " << c.text;
  }
}

// Each mention carries the status its report gives the course (the report is dated 2024): a
// finished course, a taper that ends, a stay-only course and a planned one are not current;
// near-misses with the same words stay current.
TEST_F(TherapyTagsTest, MentionStatusFromTheReport) {
  struct Case {
    std::string text, keyword, stato;
  } cases[] = {
      {"Chemioterapia adiuvante con paclitaxel completata nel 2019.", "paclitaxel", "concluso"},
      {"Pregressa chemioterapia per linfoma.", "chemioterapia", "concluso"},
      // Drugs joined by a bare «e» share the clause that closes them.
      {"Chemioterapia con epirubicina e paclitaxel completata nel 2019.", "epirubicina", "concluso"},
      {"Tamoxifene per 5 anni dal 2013 al 2018.", "tamoxifene", "concluso"},
      {"Terapia domiciliare: prednisone 25 mg per 3 giorni, poi 12,5 mg per 3 giorni, poi sospendere.", "prednisone",
       "concluso"},
      // A list read as one line: the taper belongs to the drug it follows, not to the one before.
      {"Terapia alla dimissione: pantoprazolo 20 mg 1 cp prima di colazione prednisone 25 mg per 3 giorni, poi "
       "sospendere.",
       "pantoprazolo", "in corso"},
      {"Terapia alla dimissione: pantoprazolo 20 mg 1 cp prima di colazione prednisone 25 mg per 3 giorni, poi "
       "sospendere.",
       "prednisone", "concluso"},
      {"Programmato avvio di letrozolo 2,5 mg al termine della radioterapia.", "letrozolo", "programmato"},
      {"Sospeso ramipril per tosse.", "ramipril", "sospeso"},
      // A participle clause after the list closes every drug of the course; one that names its own
      // object («… la radioterapia») leaves the drug running, as does a present passive.
      {"Radiochemioterapia con cisplatino settimanale, portata a termine nel 2020.", "cisplatino", "concluso"},
      {"Prosegue pembrolizumab, ultimata nel 2023 la radioterapia.", "pembrolizumab", "in corso"},
      {"Insulina glargine viene praticata ogni sera dal marito.", "insulina glargine", "in corso"},
      {"Insulina glargine praticata fino al 2019.", "insulina glargine", "concluso"},
      // A course carried on until a point is over; one that goes on until it is not yet.
      {"Terapia con trastuzumab proseguita fino al completamento di un anno, nel 2021.", "trastuzumab", "concluso"},
      {"Terapia con trastuzumab, prosegue fino al completamento di un anno.", "trastuzumab", "in corso"},
      // Near-misses: a bounded course still running, a completion word that belongs to another
      // clause, a past year that dates the diagnosis.
      {"Tamoxifene per 5 anni, iniziato nel 2022: prosegue.", "tamoxifene", "in corso"},
      {"In terapia con apixaban 5 mg x 2, eseguito ecocardiogramma.", "apixaban", "in corso"},
      {"Diabete noto dal 2010 in terapia con metformina 500 mg.", "metformina", "in corso"},
      {"Cardiopatia ischemica pregressa con infarto nel 2015 trattato con PTCA, in terapia con bisoprololo.",
       "bisoprololo", "in corso"},
      // The follow-up that comes after a course, and a sentence of its own that opens with the
      // course's end, close it; a follow-up after surgery with the course running, and a participle
      // that governs another object, do not.
      {"In follow-up dopo chemioterapia adiuvante con capecitabina.", "capecitabina", "concluso"},
      {"Sorveglianza oncologica post-radioterapia.", "radioterapia", "concluso"},
      {"Chemioterapia adiuvante FOLFOX per 8 cicli. Terminata nel 2023.", "chemioterapia", "concluso"},
      {"Follow-up dopo chirurgia, in corso chemioterapia adiuvante.", "chemioterapia", "in corso"},
      {"Chemioterapia con paclitaxel settimanale, 4a dose. Completata la stadiazione con PET.", "paclitaxel", "in corso"},
      // A drug of the table named outside a list where the report stops it is read, stopped; the
      // one that replaces another is read, current; taken «fino al» a past time is over.
      {"Alendronato sospeso nel 2023 dopo cinque anni.", "alendronato", "sospeso"},
      {"Ha assunto rosuvastatina fino al 03/2024, poi dieta.", "rosuvastatina", "sospeso"},
      {"Rosuvastatina interrotta per mialgie, switch a ezetimibe 10 mg.", "ezetimibe", "in corso"},
      {"Ramipril sostituito con olmesartan 20 mg per tosse.", "olmesartan", "in corso"},
      {"Ha assunto ramipril regolarmente fino a oggi.", "ramipril", "in corso"},
      {"Terapia: rosuvastatina 10 mg fino al prossimo controllo lipidico.", "rosuvastatina", "in corso"},
      // A course named as the time of another event: after it, it is over; during it, over only
      // when the sentence dates the event in an earlier year and nothing runs now.
      {"Episodio ansioso nel 2019, comparso durante la chemioterapia, risolto con supporto psicologico.",
       "chemioterapia", "concluso"},
      {"Astenia marcata dopo la radioterapia, oggi in lento recupero.", "radioterapia", "concluso"},
      {"Nausea di grado 1 durante la chemioterapia, controllata con ondansetron.", "chemioterapia", "in corso"},
      {"Nel 2022 diagnosi; oggi nausea durante la chemioterapia in corso.", "chemioterapia", "in corso"},
      // A stop the sentence says was never undone is a stop; a treatment of an illness the next
      // clause calls healed ended with it. Near-misses: a resumption, a treatment still running.
      {"Sertralina sospesa nel 2022 per iponatriemia, non piu' ripresa.", "sertralina", "sospeso"},
      {"Sertralina sospesa nel 2022 per iponatriemia, poi ripresa a dose ridotta.", "sertralina", "in corso"},
      {"Polmonite nel 2021 trattata con levofloxacina, risolta senza esiti.", "levofloxacina", "concluso"},
      {"Gotta trattata con allopurinolo, in buon compenso.", "allopurinolo", "in corso"},
      // A count of the cycles given below those planned is a course under way, however the count
      // is worded; the same count reaching the plan closes it.
      {"Chemioterapia con gemcitabina: eseguiti 2 dei 4 cicli programmati.", "gemcitabina", "in corso"},
      {"Radioterapia sul letto tumorale, completate 12 sedute su 25.", "radioterapia", "in corso"},
      {"Chemioterapia con gemcitabina: eseguiti 4 dei 4 cicli programmati.", "gemcitabina", "concluso"},
      // A treatment told with a past participle and bounded to days or weeks is the short course
      // of an episode told; the same course prescribed, or said to go on, is current.
      {"Ricaduta a febbraio, trattata con metilprednisolone 1 g ev per 5 giorni, con recupero.", "metilprednisolone",
       "concluso"},
      {"Polmonite curata con levofloxacina 500 mg per 10 giorni, a domicilio.", "levofloxacina", "concluso"},
      {"Si imposta terapia con metilprednisolone 1 g ev per 5 giorni.", "metilprednisolone", "in corso"},
      {"Trattata con metilprednisolone 1 g ev per 5 giorni, tuttora in corso.", "metilprednisolone", "in corso"},
      {"Trattata con levofloxacina 500 mg dal 2020, senza interruzioni.", "levofloxacina", "in corso"},
      // A drug of the table the report says goes on is read, current, outside any list.
      {"Sospeso il carboplatino per piastrinopenia; continua pemetrexed ogni 21 giorni.", "pemetrexed", "in corso"},
      // A drug the report says was taken only in an earlier year was a course of that year; the
      // same words with the report's own year say nothing of an end.
      {"Ha assunto prednisone solo nel 2021, per una polimialgia reumatica.", "prednisone", "concluso"},
      {"Ha assunto prednisone solo nel 2024, a basse dosi.", "prednisone", "in corso"},
      // A regimen written by its letters carries its own completion or course.
      {"Eseguiti 6 cicli di XELOX adiuvante, conclusi nel 2022.", "xelox", "concluso"},
      {"Ha completato la terapia neoadiuvante con EC x 4 cicli nel 2023.", "ec", "concluso"},
      {"In corso il 4° ciclo di ABVD, ben tollerato.", "abvd", "in corso"},
      {"Linfoma trattato nel 2021 con otto cicli di R-CHOP, terapia conclusa nel 2022.", "r-chop", "concluso"},
  };
  for (const auto& c : cases) {
    std::string got = "(none)";
    for (const auto& t : Of(TagDocument(Doc(c.text)), "terapia"))
      if (t.Valore == c.keyword) got = t.StatoTerapia;
    EXPECT_EQ(got, c.stato) << c.text;
  }
}

// The days a course is bounded to, after which it has run out; a schedule whose days repeat in
// cycles («per 21 giorni ogni 28») never runs out on its own.
TEST(TherapyCourseDays, BoundedCourseOrRepeatingCycle) {
  struct Case {
    std::string_view posologia;
    int days;
  } cases[] = {
      {"25 mg 1 cp/die per 10 giorni", 10},
      {"1 cp x 2 per due settimane", 14},
      {"1 cp/die per 3 mesi", 93},
      {"1 cp/die per 21 giorni ogni 28", 0},
      {"1 cp/die per 14 giorni su 21", 0},
      {"1 cp/die", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(giorniDelCiclo(c.posologia), c.days) << c.posologia;
}

// In a discharge letter the «Decorso clinico» speaks of the stay: a drug named only there was
// given in hospital; the same drug in the home therapy is current.
TEST_F(TherapyTagsTest, DischargeCourseIsStayOnly) {
  auto tags = Of(TagDocument(Doc("LETTERA DI DIMISSIONE\nData ricovero: 02/05/2024\nData dimissione: 10/05/2024\n"
                                 "Decorso clinico: trattata con ceftriaxone 2 g ev e furosemide ev.\n"
                                 "Diagnosi di dimissione: polmonite basale destra.\n"
                                 "Terapia alla dimissione:\nFurosemide 25 mg 1 cp al mattino\n")),
                 "terapia");
  std::map<std::string, std::string> stato;
  for (const auto& t : tags) stato[t.Valore] = t.StatoTerapia;
  EXPECT_EQ(stato["ceftriaxone"], "solo durante il ricovero");
  EXPECT_EQ(stato["furosemide"], "in corso");
}

// Any drug of the drug table named in a therapy list or an «in terapia con» clause is found
// with its code, whatever its class; a combination is one drug with the combination's code (the
// longest name wins at one place, so no component is listed again); a table name outside a
// therapy clause (a firm's name that is also a brand) is no drug.
TEST_F(TherapyTagsTest, DrugTableNamesInTherapyClauses) {
  auto drugs = [&](const std::string& text) {
    std::map<std::string, std::string> out;  // principio -> ATC
    for (const auto& t : Of(TagDocument(Doc(text)), "terapia"))
      if (t.Therapy && t.StatoTerapia == "in corso") out[t.Therapy->PrincipioAttivo] = t.Therapy->ATCCode;
    return out;
  };
  auto list = drugs(
      "Terapia domiciliare:\nOlmesartan/amlodipina 20/5 mg 1 cp al mattino\nFebuxostat 80 mg 1 cp/die\n"
      "Tamsulosina 0,4 mg 1 cp la sera\nAimovig 70 mg sc ogni 4 settimane\nTecfidera 240 mg 1 cp x 2\n"
      "Ferro-grad 1 cp/die\nAcido alendronico 70 mg 1 cp a settimana\nInsulina lispro 6 UI ai pasti\n"
      "Lokelma 5 g 1 bustina/die\nTrimbow 2 inalazioni x 2/die\nOssigeno 2 l/min per 16 ore/die\n");
  const std::map<std::string, std::string> want = {
      {"olmesartan_medoxomil_amlodipina", "C09DB02"}, {"febuxostat", "M04AA03"},
      {"tamsulosina", "G04CA02"},  {"erenumab", "N02CD01"},  {"dimetilfumarato", "L04AX07"},
      {"ferroso_solfato", "B03AA07"}, {"acido_alendronico", "M05BA04"}, {"insulina_lispro_da_dna_ricombinante", "A10AB04"},
      {"sodio_zirconio_ciclosilicato", "V03AE10"}, {"beclometasone_formoterolo_glicopirronio", "R03AL09"},
      {"ossigeno", "V03AN01"}};
  for (const auto& [p, atc] : want) {
    ASSERT_TRUE(list.contains(p)) << p;
    EXPECT_EQ(list[p], atc) << p;
  }
  EXPECT_FALSE(list.contains("olmesartan_medoxomil")) << "a component listed on its own";
  EXPECT_FALSE(list.contains("amlodipina")) << "a component listed on its own";

  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"In terapia con amoxicillina/clavulanato 1 g x 3.", {{"amoxicillina_acido_clavulanico", "J01CR02"}}},
      {"In terapia con amoxicillina/acido clavulanico 875/125 mg x 2.", {{"amoxicillina_acido_clavulanico", "J01CR02"}}},
      {"Si associa piperacillina/tazobactam 4,5 g ev x 3.", {{"piperacillina_tazobactam", "J01CR05"}}},
      {"Paziente in terapia con sacubitril/valsartan 49/51 mg x 2.", {{"sacubitril_valsartan", "C09DX04"}}},
      // Each molecule of a combination written by its first word alone: the combination.
      {"In terapia con olmesartan/idroclorotiazide 40/25 mg.", {{"olmesartan_medoxomil_idroclorotiazide", "C09DA08"}}},
      {"Il paziente lavora come autista per la ditta Abba Trasporti.", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(drugs(c.text), c.want) << c.text;
}

TEST_F(TherapyTagsTest, DrugItemFromTheDrugTable) {
  // A list of drugs: each posology ends with its line, although the prepared text joins them.
  auto tags = Of(TagDocument(Doc("Terapia domiciliare:\n- Eliquis 5 mg 1 cp x 2/die\n- Metformina 500 mg 1 cp ai pasti\n"
                                 "Terapia anticoagulante ben tollerata.")),
                 "terapia");
  ASSERT_EQ(tags.size(), 3u);
  const ClinicalTag& eliquis = tags[0];
  EXPECT_EQ(eliquis.Nome, "anticoagulante");
  ASSERT_TRUE(eliquis.Therapy);
  EXPECT_EQ(eliquis.Therapy->PrincipioAttivo, "apixaban");
  EXPECT_EQ(eliquis.Therapy->NomeCommerciale, "eliquis");
  EXPECT_EQ(eliquis.Therapy->ATCCode, "B01AF02");
  EXPECT_EQ(eliquis.Therapy->Dose, "5 mg");
  EXPECT_EQ(eliquis.Therapy->Posologia, "1 cp x 2/die");
  EXPECT_EQ(eliquis.Therapy->Sorgente, "visita.pdf");
  EXPECT_EQ(eliquis.Therapy->DataPrimaMenzione, *MakeDate(2024, 5, 10));
  EXPECT_EQ(eliquis.Data, *MakeDate(2024, 5, 10));
  EXPECT_NE(eliquis.Contesto.find("Eliquis 5 mg"), std::string::npos);
  EXPECT_EQ(tags[1].Valore, "terapia anticoagulante");
  EXPECT_FALSE(tags[1].Therapy) << "a phrase that names no drug carries no item";
  const ClinicalTag& metformina = tags[2];
  ASSERT_TRUE(metformina.Therapy);
  EXPECT_EQ(metformina.Therapy->PrincipioAttivo, "metformina");
  EXPECT_TRUE(metformina.Therapy->NomeCommerciale.empty()) << "written by its ingredient";
  EXPECT_EQ(metformina.Therapy->Dose, "500 mg");
}

// Each drug stands under the class that says what it is: an insulin analogue written by its own
// name, the eye drops for glaucoma, the newer antiepileptic, the anti-hypotensive, memantine (no
// cholinesterase inhibitor), denosumab (an antibody, not a bisphosphonate) and an SGLT2 inhibitor
// (prescribed for heart failure as well as diabetes, so never a glucose-lowering class of its own
// accord). A meal-time scheme is one dose, not its last figure; a transaminase is no insulin.
TEST_F(TherapyTagsTest, EachDrugUnderItsOwnClass) {
  struct Case {
    std::string text;
    std::vector<std::string> want;  // class:written name:dose, in tag order
  } cases[] = {
      {"Terapia in atto: schema basal-bolus con glargine 24 UI la sera e lispro 4-6-6 UI ai pasti.",
       {"insulina:glargine:24 UI", "insulina:lispro:4-6-6 UI"}},
      {"In terapia con detemir 12 UI x 2 e aspart 5 UI ai pasti principali.",
       {"insulina:detemir:12 UI", "insulina:aspart:5 UI"}},
      {"Terapia: degludec 18 UI ore 22; insulina glulisina 5 - 8 - 6 UI ai pasti.",
       {"insulina:degludec:18 UI", "insulina:insulina glulisina:5 - 8 - 6 UI"}},
      {"Terapia in atto: cenobamato 100 mg la sera; midodrina 5 mg x 3; memantina 10 mg x 2.",
       {"antagonista_nmda:memantina:10 mg", "antiepilettico:cenobamato:100 mg", "midodrina:midodrina:5 mg"}},
      {"Terapia in atto: Prolia 60 mg sc ogni 6 mesi; dapagliflozin 10 mg.",
       {"sglt2_inibitore:dapagliflozin:10 mg", "denosumab:prolia:60 mg"}},
      {"Terapia: latanoprost 1 gtt OO la sera; brinzolamide/timololo 1 gtt x 2 ODS; brimonidina 1 gtt OD x 2.",
       {"antiglaucoma:latanoprost:", "antiglaucoma:brimonidina:", "antiglaucoma:brinzolamide/timololo:"}},
      {"Esami: aspartato aminotransferasi 40 U/L, glicemia a digiuno 130 mg/dl.", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& t : Of(TagDocument(Doc(c.text)), "terapia")) {
      EXPECT_EQ(t.StatoTerapia, "in corso") << c.text << " / " << t.Valore;
      got.push_back(t.Nome + ":" + t.Valore + ":" + (t.Therapy ? t.Therapy->Dose : "?"));
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// A drug given at long intervals is dated by its latest dose: «ultima infusione» beside a
// repeating schedule says when the next falls due and the course goes on; the same words after a
// course given for a stated time, or one ended, close it.
TEST_F(TherapyTagsTest, TheLastDoseOfARepeatingScheduleKeepsTheCourse) {
  struct Case {
    std::string text;
    bool current;
  } cases[] = {
      {"In terapia con acido zoledronico 5 mg e.v. una volta l'anno (ultima infusione 02/2024).", true},
      {"Osteoporosi: in terapia con denosumab 60 mg sc ogni 6 mesi, ultima somministrazione a marzo.", true},
      {"Trattata con acido zoledronico 5 mg e.v. per tre anni, ultima infusione nel 2022.", false},
      {"Trattato con acido zoledronico 4 mg e.v. ogni 4 settimane fino al 2021, ultima infusione a giugno 2021.", false},
      {"In terapia con denosumab 60 mg sc ogni 6 mesi, ultima somministrazione a gennaio, poi sospeso per osteonecrosi.",
       false},
  };
  for (const auto& c : cases) {
    auto tags = Of(TagDocument(Doc(c.text)), "terapia");
    const bool current = std::ranges::any_of(tags, [](const ClinicalTag& t) { return t.StatoTerapia == "in corso"; });
    EXPECT_EQ(current, c.current) << c.text;
  }
}

// A therapy list that a line break cuts after a semicolon goes on with the drugs of the next line,
// each with its own strength and times a day; a list closed by a full stop does not take in the
// drug the next line names for another reason.
TEST_F(TherapyTagsTest, AListWrappedAfterASemicolonGoesOn) {
  struct Case {
    std::string text;
    std::vector<std::string> want;  // written name:dose:posology of the current drugs, sorted
  } cases[] = {
      {"Terapia in atto: ramipril 5 mg 1 cp al mattino; Tachipirina 1 g x 3;\n \nfebuxostat 80 mg x 1; colchicina 1 mg.",
       {"colchicina:1 mg:", "febuxostat:80 mg:x 1", "ramipril:5 mg:1 cp al mattino", "tachipirina:1 g:x 3"}},
      {"Terapia in atto: ramipril 5 mg 1 cp al mattino; Tachipirina 1 g x 3.\n \nColchicina 1 mg nel 2019 per attacco gottoso.",
       {"ramipril:5 mg:1 cp al mattino", "tachipirina:1 g:x 3"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& t : Of(TagDocument(Doc(c.text)), "terapia"))
      if (t.StatoTerapia == "in corso" && t.Therapy)
        got.push_back(t.Valore + ":" + t.Therapy->Dose + ":" + t.Therapy->Posologia);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// Letterhead and footer positions come from the reader's text; they are carried into the
// collapsed text, so a drug right below a blank-padded letterhead stays.
TEST_F(TherapyTagsTest, HeaderAndFooterZones) {
  std::string header = "OSPEDALE          DEMO     ramipril\n\n\n\n\n        AMBULATORIO       CARDIOLOGIA\n\n\n\n";
  std::string body = "Terapia: bisoprololo 2,5 mg. Pregressa angioplastica coronarica. ";
  std::string footer = "Farmacia convenzionata: enalapril, pacemaker";
  DocParsed d = Doc(header + body + footer);
  d.HeaderEnd = static_cast<int>(header.size());
  d.FooterStart = static_cast<int>(header.size() + body.size());
  auto tags = TagDocument(d);
  EXPECT_EQ(Values(tags, "terapia"), std::vector<std::string>{"betabloccante:bisoprololo"});
  EXPECT_EQ(Values(tags, "procedura"), std::vector<std::string>{"angioplastica:"});

  d.HeaderEnd = 0;
  d.FooterStart = 0;  // no zones: nothing is excluded
  tags = TagDocument(d);
  EXPECT_EQ(Values(tags, "terapia").size(), 3u);
  EXPECT_EQ(Values(tags, "procedura"), (std::vector<std::string>{"pace_maker:", "angioplastica:"}));
}

TEST_F(TherapyTagsTest, ProceduresOncePerName) {
  auto tags = TagDocument(Doc("Impianto di pacemaker nel 2019 (pace maker bicamerale). Protesi d'anca "
                              "sinistra. In attesa di colecistectomia."));
  auto procs = Of(tags, "procedura");
  // «Protesi d'anca» is the hip replacement only: the longer keyword wins over the bare «protesi».
  ASSERT_EQ(Values(tags, "procedura"), (std::vector<std::string>{"pace_maker:", "artroprotesi:"}));
  EXPECT_EQ(FormatDMY(procs[0].Data), "01/01/2019");  // the date in the keyword's sentence
  EXPECT_EQ(procs[1].Data, *MakeDate(2024, 5, 10));
  EXPECT_NE(procs[0].Contesto.find("impianto di pacemaker"), std::string::npos) << "context from the lower text";
}

// The procedures reports name, each with its year; one only indicated, proposed, on a waiting
// list or denied is a plan, never a procedure done.
TEST_F(TherapyTagsTest, ProceduresDoneAndPlanned) {
  struct Case {
    std::string text;
    std::vector<std::string> want;  // procedure names
    std::string year;               // of the first, when any
  } cases[] = {
      {"Pregressa emicolectomia destra per adenocarcinoma nel 2016.", {"emicolectomia"}, "2016"},
      {"Nel 2021 sottoposta a quadrantectomia sinistra e biopsia del linfonodo sentinella.", {"quadrantectomia", "biopsia"}, "2021"},
      {"Colonscopia del 03/02/2023: diverticolosi del sigma.", {"colonscopia"}, "2023"},
      {"IMA nel 2018 trattato con PTCA e impianto di stent medicato su IVA.", {"stent", "angioplastica"}, "2018"},
      {"Ictus ischemico nel 2022 trattato con trombolisi sistemica.", {"trombolisi"}, "2022"},
      {"Frattura di femore nel 2019 trattata con osteosintesi.", {"osteosintesi"}, "2019"},
      {"Confezionamento di fistola arterovenosa all'arto superiore sinistro nel 2020.", {"accesso_dialitico"}, "2020"},
      {"Portatore di trapianto renale dal 2015.", {"trapianto"}, "2015"},
      // Plans and denials: no procedure done.
      {"Posta indicazione a intervento di emicolectomia sinistra, inserito in lista d'attesa.", {}, ""},
      {"Si propone colonscopia di controllo.", {}, ""},
      {"Gastroscopia da programmare entro 3 mesi.", {}, ""},
      {"Non eseguita biopsia per il rischio emorragico.", {}, ""},
      {"Sarà sottoposto a impianto di defibrillatore il mese prossimo.", {}, ""},
      {"Impianto di pacemaker bicamerale previsto per gennaio.", {}, ""},
      {"Impianto di pacemaker bicamerale eseguito il 03/03/2025; controllo previsto tra sei mesi.", {"pace_maker"}, "2025"},
      // Asked for or advised against, written after the name: no procedure done. A request that
      // only names who asked for an exam done stays done.
      {"Quadro da chiarire con biopsia osteomidollare (richiesta in data odierna).", {}, ""},
      {"Artroprotesi di ginocchio destro: sconsigliata per l'elevato rischio anestesiologico.", {}, ""},
      {"Sostituzione valvolare aortica controindicata per fragilita', si valuta TAVI.", {}, ""},
      {"Sindrome sicca da confermare con biopsia delle ghiandole salivari.", {}, ""},
      {"Lesioni epatiche stabili, da rivalutare per emicolectomia dopo la chemioterapia.", {}, ""},
      {"Biopsia prostatica eseguita il 12/05/2024 su richiesta dell'urologo: adenocarcinoma Gleason 7.", {"biopsia"}, "2024"},
  };
  for (const auto& c : cases) {
    auto procs = Of(TagDocument(Doc(c.text)), "procedura");
    std::vector<std::string> names;
    for (const auto& p : procs) names.push_back(p.Nome);
    std::sort(names.begin(), names.end());
    auto want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << c.text;
    if (!procs.empty() && !c.year.empty()) EXPECT_EQ(FormatDMY(procs[0].Data).substr(6), c.year) << c.text;
  }
}

}  // namespace
}  // namespace breluna::engine
