#include "engine/sections/aggravamento.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/tagging/metatag.h"

namespace breluna::engine {
namespace {

// The negation guard reads the vocabulary loaded at start.
class Aggravamento : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

Time utc(int y, int m, int d) { return *MakeUTC(y, m, d, 0, 0, 0); }

SezioneVerbatim sezione(std::string testo, std::string sorgente = "referto.pdf") {
  return {.Testo = std::move(testo), .Sorgente = std::move(sorgente)};
}

TEST_F(Aggravamento, CompiledAtStart) {
  const auto& stage1 = startup::LastTrace().stage1;
  auto it = std::ranges::find_if(stage1, [](const auto& s) { return s.name == "aggravamento"; });
  ASSERT_NE(it, stage1.end());
  EXPECT_EQ(it->state, startup::State::Done);
}

TEST_F(Aggravamento, DetectTipoCertificato) {
  struct Case {
    const char* name;
    std::vector<SezioneVerbatim> narrative, diagnosi;
    std::string tipo;
    std::vector<std::string> evidenze;
    bool verbale = false, certificato = false;
    int64_t num = 0;
    Time data{};
  } cases[] = {
      {"no sections", {}, {}, "PRIMA_RICHIESTA", {}},
      {"commission verbale",
       {sezione("Conclusioni: invalidita' riconosciuta al 67%.", "Verbale commissione INPS 2019.pdf")},
       {},
       "AGGRAVAMENTO",
       {"Verbale commissione precedente: Verbale commissione INPS 2019.pdf"},
       true,
       false,
       0,
       utc(2019, 7, 1)},
      {"two earlier certificates: the later date",
       {sezione("Diabete mellito.", "pz/Certificato_123_15-03-2021_x.pdf"),
        sezione("Diabete mellito.", "certificato_77_02-05-2019_y.pdf")},
       {},
       "AGGRAVAMENTO",
       {"Certificato precedente: pz/Certificato_123_15-03-2021_x.pdf",
        "Certificato precedente: certificato_77_02-05-2019_y.pdf"},
       false,
       true,
       2,
       utc(2021, 3, 15)},
      {"a day that does not exist: counted, no date",
       {sezione("Diabete mellito.", "certificato_123_31-02-2021_x.pdf")},
       {},
       "AGGRAVAMENTO",
       {"Certificato precedente: certificato_123_31-02-2021_x.pdf"},
       false,
       true,
       1},
      {"a folder named like a certificate",
       {sezione("Diabete mellito.", "certificato_old/referto.pdf")},
       {},
       "PRIMA_RICHIESTA",
       {}},
      {"a folder named like a verbale",
       {sezione("Diabete mellito.", "Verbale commissione/visita.pdf")},
       {},
       "AGGRAVAMENTO",
       {"Verbale commissione precedente: Verbale commissione/visita.pdf"},
       true},
      {"diagnosis section: three verbale phrases only, no line, no date",
       {},
       {sezione("Diabete mellito.", "verbale commissione.pdf"), sezione("Diabete.", "Verbale L.104 2018.pdf")},
       "AGGRAVAMENTO",
       {},
       true},
      {"diagnosis section named only \"verbale commissione\"",
       {},
       {sezione("Diabete mellito.", "verbale commissione.pdf")},
       "PRIMA_RICHIESTA",
       {}},
      {"exemption code", {sezione("Esenzione: C48. Diabete mellito.")}, {}, "AGGRAVAMENTO",
       {"Esenzione invalido civile rilevata: c48"}},
      {"not exemption codes", {sezione("esenzione 048; esenzione c00")}, {}, "PRIMA_RICHIESTA", {}},
      {"negated keywords do not count",
       {sezione("Nessun aggravamento rispetto al controllo."), sezione("Non si osserva peggioramento progressivo.")},
       {},
       "PRIMA_RICHIESTA",
       {}},
      {"after a negated occurrence the search goes on",
       {sezione("Nessun aggravamento dei sintomi. Peggioramento progressivo della deambulazione, si presenta domanda di revisione.")},
       {},
       "AGGRAVAMENTO",
       {"Keyword aggravamento: peggioramento progressivo"}},
      // A worsening of the disease is its course, not a request on an earlier recognition.
      {"course of a disease", {sezione("Ricovero per aggravamento della dispnea."),
                               sezione("Peggioramento progressivo della deambulazione.")},
       {}, "PRIMA_RICHIESTA", {}},
      {"worsening of the recognised invalidity", {sezione("Visita per aggravamento dell'invalidità civile.")}, {},
       "AGGRAVAMENTO", {"Keyword aggravamento: aggravamento"}},
      {"no word boundary", {sezione("Si richiede AGGRAVAMENTOX")}, {}, "AGGRAVAMENTO", {"Keyword aggravamento: aggravamento"}},
      {"narrative keyword before the diagnosis one; list order among keywords",
       {sezione("Richiesta di rinnovo invalidità e aggravamento.")},
       {sezione("Precedente riconoscimento 2015.")},
       "AGGRAVAMENTO",
       {"Keyword aggravamento: aggravamento"}},
      {"accented keyword", {}, {sezione("Già riconoscimento IC al 46%.")}, "AGGRAVAMENTO",
       {"Keyword aggravamento: già riconoscimento ic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.NarrativeVerbatim = c.narrative;
    p.DiagnosiVerbatim = c.diagnosi;
    auto [tipo, ev] = DetectTipoCertificato(p);
    EXPECT_EQ(tipo, c.tipo);
    EXPECT_EQ(ev.Evidenze, c.evidenze);
    EXPECT_EQ(ev.HasVerbale, c.verbale);
    EXPECT_EQ(ev.HasCertificatoPrecedente, c.certificato);
    EXPECT_EQ(ev.NumCertificatiPrecedenti, c.num);
    EXPECT_EQ(ev.DataUltimoRiconoscimento, c.data);
    bool keyword = false, esenzione = false;
    for (const auto& e : c.evidenze) {
      keyword |= e.starts_with("Keyword");
      esenzione |= e.starts_with("Esenzione");
    }
    EXPECT_EQ(ev.HasKeyword, keyword);
    EXPECT_EQ(ev.HasEsenzione, esenzione);
  }
}

// A file named like an earlier certificate is no report: it gives no condition and no report
// section, but its narrative reaches the detector, which reads the date in its name.
TEST_F(Aggravamento, AnEarlierCertificateFileReachesTheDetector) {
  DocParsed cert;
  cert.NomeFile = "Certificato_123_15-03-2021_x.pdf";
  cert.TipoReferto = "Certificato INPS compilato";
  cert.Testo =
      "CERTIFICATO MEDICO INTRODUTTIVO\nDiagnosi: diabete mellito tipo 2 in terapia insulinica.\n"
      "Conclusioni: quadro stabile, diabete mellito tipo 2 con retinopatia, deambulazione autonoma.\n";
  ASSERT_TRUE(TagDocument(cert).empty());
  std::vector<ClinicalTag> tags = EarlierCertificateSections(cert);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Nome, "conclusioni");

  DocParsed visita = cert;
  visita.NomeFile = "visita_oculistica.pdf";
  visita.TipoReferto = "Visita oculistica";
  visita.Testo = "Conclusioni: cataratta bilaterale, visus ridotto in occhio destro.\n";
  EXPECT_TRUE(EarlierCertificateSections(visita).empty());
  for (auto& t : TagDocument(visita)) tags.push_back(std::move(t));

  ClinicalProfile p = BuildProfile(tags, Now());
  for (const auto& c : p.Condizioni) EXPECT_NE(c.Nome, "diabete_tipo2");
  EXPECT_EQ(p.Sezioni["conclusioni"], "cataratta bilaterale, visus ridotto in occhio destro.");
  for (const auto& d : p.DiagnosiVerbatim) EXPECT_NE(d.Sorgente, cert.NomeFile) << d.Testo;
  ASSERT_EQ(p.NarrativeVerbatim.size(), 2u);

  auto [tipo, ev] = DetectTipoCertificato(p);
  EXPECT_EQ(tipo, "AGGRAVAMENTO");
  EXPECT_EQ(ev.NumCertificatiPrecedenti, 1);
  EXPECT_EQ(ev.DataUltimoRiconoscimento, utc(2021, 3, 15));
  EXPECT_EQ(ev.Evidenze, std::vector<std::string>{"Certificato precedente: Certificato_123_15-03-2021_x.pdf"});
}

TEST_F(Aggravamento, DateOfAnEarlierRecognitionInASourceName) {
  struct Case {
    const char* source;
    Time want;
  } cases[] = {
      {"Certificato_123_15-03-2021_x.pdf", utc(2021, 3, 15)},
      {"archivio/CERTIFICATO_9_01-12-2020_.pdf", utc(2020, 12, 1)},
      {"certificato_1_31-02-2021_commissione INPS 2018.pdf", utc(2018, 7, 1)},  // no such day: the year
      {"Verbale commissione  inps 2019.pdf", utc(2019, 7, 1)},
      {"certificato_15-03-2021_x.pdf", Time{}},  // no number before the date
      {"referto.pdf", Time{}},
  };
  for (const auto& c : cases) EXPECT_EQ(estraiDataPrecedenteRiconoscimento(c.source), c.want) << c.source;
}

}  // namespace
}  // namespace breluna::engine
