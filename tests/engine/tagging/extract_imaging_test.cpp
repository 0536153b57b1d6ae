#include "engine/tagging/extract_imaging.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/enrich_tags.h"

namespace breluna::engine {
namespace {

class ImagingReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

// A small ultrasound report with every part the reader looks for.
const char* const kReport =
    "Ospedale Civile di Pescara - U.O. Radiologia\n"
    "ECOGRAFIA ADDOME COMPLETO\n"
    "Data esecuzione: 12/03/2024\n"
    "Quesito clinico: dolore in ipocondrio destro\n"
    "Esame eseguito con sonda convex multifrequenza. Paziente a digiuno.\n"
    "Referto\n"
    "Fegato di dimensioni nei limiti. Nodulo di 12 x 8 mm in sede apicale che appare stabile.\n"
    "Aorta addominale con diametro trasverso di 2,5 cm.\n"
    "CONCLUSIONI: nodulo epatico stabile, da controllare.\n"
    "Classe di dose: II\n"
    "Informazione ai sensi del D.Lgs 101/2020 sulle radiazioni ionizzanti.\n"
    "Pescara, 12/03/2024\n"
    "Il Medico Radiologo Dott. Niccolò Bianchi\n";

TEST_F(ImagingReportTest, Detection) {
  const std::string onlyEco =
      "Il paziente ha fatto una ecografia del collo il mese scorso, senza novità di rilievo da segnalare.";
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {onlyEco, false},                                 // 2 points
      {onlyEco + " Allego il referto.", true},          // 2 + 1
      {"LETTERA DI DIMISSIONE\nDiagnosi alla dimissione: polmonite. Eseguita TC torace con mdc; referto "
       "allegato, quesito clinico dispnea.\n",
       false},
      {"TC torace. Referto.", false},  // under 80 bytes
      {kReport, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isImagingReport(c.text), c.want) << c.text;
}

TEST_F(ImagingReportTest, ModalityAndDistrict) {
  struct Case {
    std::string text, modalita, distretto;
  } cases[] = {
      {"Referto\nTC TORACE CON MDC (protocollo standard)\nnulla", "TC", "torace"},
      {"RMN encefalo\n", "RM", "encefalo"},
      {"  Angio TC aorta addominale (urgente) e iliache\n", "angio-TC", "aorta addominale e iliache"},
      {"Ecocardio\n", "Ecocardio", ""},  // not in the modality map: as written, no district
      {"Rx ad\n", "Rx", ""},             // a district of 2 bytes does not count
      {"Il paziente ha eseguita ecografia addome in data odierna.", "ecografia", ""},
      {"Nessun esame strumentale.", "", ""},
  };
  for (const auto& c : cases) {
    auto [m, d] = estraiModalitaDistretto(c.text);
    EXPECT_EQ(m, c.modalita) << c.text;
    EXPECT_EQ(d, c.distretto) << c.text;
  }
}

TEST_F(ImagingReportTest, SectionsEndAtTheNextPartAndDropTheNotice) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"CONCLUSIONI: quadro nei limiti.\nRoma, 12/03/2024\nfirma", "quadro nei limiti."},
      {"Conclusioni:\nesiti stabili.\nAi sensi del D.Lgs 101/2020 classe di dose I.\naltro\nIl Medico Rossi",
       "esiti stabili.\naltro"},
      {"In sintesi: ok\n", ""},  // 2 bytes or fewer
      {"Nessuna sezione qui.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(estraiSezioneImaging(c.text, headerConclusioni()), c.want) << c.text;
}

TEST_F(ImagingReportTest, Findings) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"TC TORACE\nReferto\nParenchima polmonare regolare.\nCONCLUSIONI: negativo.", "Parenchima polmonare regolare."},
      {"Quesito clinico: tosse\nNon lesioni focali apprezzabili.\nMilano, 01/02/2024", "Non lesioni focali apprezzabili."},
      {"Esame eseguito senza mdc. Fegato regolare per forma e volume.\nReferto firmato digitalmente",
       "Fegato regolare per forma e volume."},
      {"Referto\nNulla.\n", ""},  // 9 bytes or fewer
      {"Testo senza riferimenti.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(estraiRepertiImaging(c.text, DatiImaging{}), c.want) << c.text;
}

TEST_F(ImagingReportTest, Lesions) {
  auto one = estraiLesioni("Nodulo di 12 x 8 mm in sede apicale che appare stabile.");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Descrizione, "Nodulo di 12 x 8 mm in sede apicale che appare stabile.");
  EXPECT_EQ(one[0].Dimensione, "12x8 mm");
  EXPECT_EQ(one[0].Sede, "apicale");

  auto diam = estraiLesioni("Formazione cistica del diametro di 15 mm a livello del rene destro con setti.");
  ASSERT_EQ(diam.size(), 1u);
  EXPECT_EQ(diam[0].Dimensione, "15 mm");
  EXPECT_EQ(diam[0].Sede, "rene destro");

  // The same sentence twice (the second in capitals) is one lesion.
  EXPECT_EQ(estraiLesioni("Frattura del radio distale. FRATTURA DEL RADIO DISTALE.").size(), 1u);

  // Four sentences of each of three kinds: a kind's fourth sentence is never read.
  std::string text;
  for (const char* kind : {"Frattura", "Stenosi", "Calcificazione"})
    for (int i = 1; i <= 4; ++i) text += std::string(kind) + " numero " + std::to_string(i) + ". ";
  auto nine = estraiLesioni(text);
  ASSERT_EQ(nine.size(), 9u);
  for (const auto& l : nine) EXPECT_EQ(l.Descrizione.find("numero 4"), std::string::npos) << l.Descrizione;
  // Two more kinds make eleven distinct lesions: the hernia pattern comes first, the tear would
  // be the eleventh and is not collected.
  auto ten = estraiLesioni(text + "Ernia iatale piccola. Lacerazione meniscale.");
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.front().Descrizione, "Ernia iatale piccola.");
  EXPECT_EQ(ten.back().Descrizione, "Calcificazione numero 3.");
}

TEST_F(ImagingReportTest, WholeRecord) {
  auto r = EstraiDatiImaging(kReport, "eco.pdf", Time{});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Struttura, "Ospedale Civile di Pescara - U.O. Radiologia");
  EXPECT_EQ(r->Modalita, "ecografia");
  EXPECT_EQ(r->DistrettoEsame, "addome completo");
  ASSERT_TRUE(r->DataEsame.has_value());
  EXPECT_EQ(FormatDMY(*r->DataEsame), "12/03/2024");
  EXPECT_EQ(r->QuesitoClinico, "dolore in ipocondrio destro\nEsame eseguito con sonda convex multifrequenza. Paziente a "
                               "digiuno.\nReferto\nFegato di dimensioni nei limiti. Nodulo di 12 x 8 mm in sede "
                               "apicale che appare stabile.\nAorta addominale con diametro trasverso di 2,5 cm.");
  EXPECT_EQ(r->Tecnica, "Esame eseguito con sonda convex multifrequenza.");
  EXPECT_EQ(r->Reperti,
            "Fegato di dimensioni nei limiti. Nodulo di 12 x 8 mm in sede apicale che appare stabile.\n"
            "Aorta addominale con diametro trasverso di 2,5 cm.");
  EXPECT_EQ(r->Conclusioni, "nodulo epatico stabile, da controllare.");
  ASSERT_EQ(r->Lesioni.size(), 1u);
  EXPECT_EQ(r->Lesioni[0].Sede, "apicale");
  ASSERT_EQ(r->Misurazioni.size(), 1u);
  EXPECT_EQ(r->Misurazioni[0].Struttura, "diametro trasverso");
  EXPECT_EQ(r->Misurazioni[0].Valore, "2.5 cm");
  EXPECT_EQ(r->ClasseDose, "II");
  EXPECT_FALSE(r->ConMdc);
  EXPECT_EQ(r->Radiologo, "Niccolò Bianchi");  // [A-ZÀ-Ú][a-zà-ú]+ reads ò as one letter

  auto mdc = EstraiDatiImaging(std::string(kReport) + "Studio eseguito con mdc.\n", "", Time{});
  ASSERT_TRUE(mdc.has_value());
  EXPECT_TRUE(mdc->ConMdc);

  EXPECT_FALSE(EstraiDatiImaging("ECOGRAFIA ADDOME\nPaziente non collaborante, esame non eseguibile oggi.", "", Time{})
                   .has_value());  // neither findings nor conclusions
}

TEST_F(ImagingReportTest, TechniqueCutKeepsWholeCharacters) {
  // No full stop within 500 bytes, and a two-byte «à» straddles byte 500.
  std::string text = "Esame eseguito " + std::string(484, 'a') + "àààà fine.";
  std::string t = estraiTecnicaImaging(text);
  EXPECT_EQ(t.size(), 499u);
  EXPECT_TRUE(text::IsValidUTF8(t));

  EXPECT_EQ(estraiTecnicaImaging("Indagine condotta in urgenza. Poi altro."), "Indagine condotta in urgenza.");
  EXPECT_EQ(estraiTecnicaImaging("Nessuna tecnica."), "");
}

TEST_F(ImagingReportTest, EnrichmentTurnsTheReportIntoSectionTags) {
  DocParsed doc;
  doc.NomeFile = "eco.pdf";
  doc.Testo = kReport;
  std::vector<std::string> got;
  for (const auto& t : EnrichTagsFromDoc(doc))
    if (t.TipoSorgente == "imaging") got.push_back(t.Nome + " | " + t.Contesto);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "imaging_reperti | ecografia addome completo",
                     "imaging_conclusioni | ecografia addome completo",
                     "imaging_quesito | ecografia addome completo",
                     "imaging_lesione | Nodulo di 12 x 8 mm in sede apicale che appare stabile. (12x8 mm)",
                 }));
}

}  // namespace
}  // namespace breluna::engine
