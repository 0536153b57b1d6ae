/*
 * Runs the document tagger on short Italian clinical sentences and checks which condition tags
 * come out, and above all which do not. Most tests build a DocParsed in memory, pass it to
 * TagDocument and reduce the tags to a yes or no for one condition name; one goes through a real
 * PDF and the parser first. Others check whole-document filters, the fields stamped on the tags,
 * and header and footer offsets that must stay right while the text is repaired and collapsed.
 * TagDocument is called here only after startup::Run has succeeded, through the fixture or in the
 * test itself.
 */
#include "engine/tagging/metatag.h"

#include <gtest/gtest.h>

#include "analysis/conversion.h"
#include "common/timeutil.h"
#include "common/log.h"
#include "engine/pipeline/startup_steps.h"
#include "parser/parse_file.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

// Shared setup and helpers for the tagger tests. Startup runs once for the suite, not once per
// test, so the tests share what it sets up and build their own documents.
class TagDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  // Fills the fields that SectionsDatesAndStamping later expects back on the tags: the report type
  // and the date, 10 May 2024. The neutral file name matters too, because a name such as
  // certificato_inps.pdf is enough to make the tagger return nothing. Zone offsets keep their
  // defaults, so a test about zones must set them itself.
  static DocParsed Doc(std::string text, std::string name = "visita.pdf") {
    DocParsed d;
    d.NomeFile = std::move(name);
    d.Testo = std::move(text);
    d.TipoReferto = "Visita Cardiologica";
    d.DataDocumento = *MakeDate(2024, 5, 10);
    return d;
  }
  // Keeps tag order and repeated names, and drops the other categories, such as "sezione" and
  // "terapia".
  static std::vector<std::string> Conditions(const std::vector<ClinicalTag>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags)
      if (t.Categoria == "condizione") out.push_back(t.Nome);
    return out;
  }
  // Looks at conditions only: a therapy or section tag of the same name does not count. A false
  // answer therefore does not mean that the document gave no tags.
  static bool Has(const std::vector<ClinicalTag>& tags, const std::string& name) {
    auto c = Conditions(tags);
    return std::find(c.begin(), c.end(), name) != c.end();
  }
};

TEST_F(TagDocumentTest, RealCatalogueOnShortSentences) {
  struct Case {
    std::string text, condition;
    bool want;
  };
  // The first and last rows state the condition. The three between them mention one that is
  // excluded, belongs to the father or is only suspected, and must give no tag. "iperteso" also
  // shows that an adjective leads to the condition's name.
  Case cases[] = {
      {"Paziente iperteso in terapia con ramipril.", "ipertensione", true},
      {"Si esclude diabete mellito.", "diabete_tipo2", false},
      {"Padre diabetico.", "diabete_tipo2", false},
      {"Sospetta BPCO, da confermare con spirometria.", "bpco", false},
      {"Diagnosi: fibrillazione atriale permanente in terapia anticoagulante.", "fibrillazione_atriale", true},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
  // tells which sentence broke.
  for (const auto& c : cases) EXPECT_EQ(Has(TagDocument(Doc(c.text)), c.condition), c.want) << c.text;
}

// As word processors and PDFs write them: typographic apostrophes after an elided article and
// typographic quotes around a diagnosis do not hide it; a word formed with "anti" names a
// therapy, not the condition.
TEST_F(TagDocumentTest, TypographicPunctuationAndTheAntiPrefix) {
  // The antithrombotic sentence stands twice because a row checks one condition, and the text
  // could wrongly give either the venous or the arterial one. The last three rows are the
  // counterweight: the plain words "epilettico", "Trombosi" and "Depressione" must still tag, so
  // the "anti" rule cannot be met by dropping the keywords.
  struct Case {
    std::string text, condition;
    bool want;
  } cases[] = {
      {"Paziente con un\u2019ipertensione arteriosa scarsamente controllata.", "ipertensione", true},
      {"Ricovero per riacutizzazione dell\u2019insufficienza renale cronica.", "irc", true},
      {"Diagnosi: \u00abfibrillazione atriale\u00bb permanente.", "fibrillazione_atriale", true},
      {"Diagnosi: \u201cfibrillazione atriale\u201d permanente.", "fibrillazione_atriale", true},
      {"Diagnosi: \u2018fibrillazione atriale\u2019 permanente.", "fibrillazione_atriale", true},
      {"Diagnosi: fibrillazione atriale\u2026 in TAO.", "fibrillazione_atriale", true},
      {"In profilassi antitrombotica con enoxaparina dopo l\u2019intervento.", "trombosi_venosa", false},
      {"In profilassi antitrombotica con enoxaparina dopo l\u2019intervento.", "trombosi_arteriosa", false},
      {"Terapia antidepressiva sospesa per intolleranza.", "depressione", false},
      {"Nevralgia del trigemino in terapia con un antiepilettico.", "epilessia", false},
      {"Paziente epilettico in terapia con levetiracetam.", "epilessia", true},
      {"Trombosi venosa profonda femorale destra.", "trombosi_venosa", true},
      {"Depressione maggiore in trattamento.", "depressione", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Has(TagDocument(Doc(c.text)), c.condition), c.want) << c.text;
}

// Keywords that name something else in their sentence: each class in the wrong sense and in the
// right one.
TEST_F(TagDocumentTest, AmbiguousKeywordsOnlyInTheirClinicalSense) {
  // cls only labels the failure message. Rows work in pairs: "14 atm" is a balloon pressure and
  // gives nothing, while "ATM dolente" with a jaw click gives the condition. In the hedge rows one
  // sentence has two outcomes: the reservation in brackets removes OSAS but must leave BPCO
  // standing.
  struct Case {
    std::string cls, text, condition;
    bool want;
  } cases[] = {
      {"unit", "Dolore toracico: PTCA su IVA, dilatazione con pallone a 14 atm, stent medicato.", "sindrome_costen",
       false},
      {"unit", "Dolore all'apertura della bocca, ATM dolente con click bilaterale.", "sindrome_costen", true},
      {"organ function", "Ecocardiogramma: moderata depressione della funzione sistolica del ventricolo sinistro.",
       "depressione", false},
      {"organ function", "Depressione in trattamento con sertralina da due anni.", "depressione", true},
      {"shared term", "FAV omerale sinistra ben funzionante, tempi di tamponamento prolungati.", "fatto_illecito", false},
      {"shared term", "Dolorabilit\u00e0 alla percossa delle logge renali.", "fatto_illecito", false},
      {"shared term", "Tamponamento a un semaforo mentre era alla guida, cervicalgia.", "fatto_illecito", true},
      {"shared term", "Riferisce percosse subite dal coniuge, contusioni multiple.", "fatto_illecito", true},
      {"shared term", "Stroke volume 62 ml, gittata cardiaca conservata.", "ictus", false},
      {"shared term", "Pregresso stroke ischemico nel 2019 con esiti motori.", "ictus", true},
      {"hedge", "Diagnosi: BPCO (con riserva per OSAS).", "apnee_ostruttive_sonno", false},
      {"hedge", "Diagnosi: BPCO (con riserva per OSAS).", "bpco", true},
      {"hedge", "Diagnosi: OSAS in CPAP notturna.", "apnee_ostruttive_sonno", true},
      {"literature", "Nello studio registrativo il farmaco ha mostrato una bassa percentuale di neuropatia periferica.",
       "polineuropatia", false},
      {"literature", "Neuropatia periferica sensitivo-motoria agli arti inferiori.", "polineuropatia", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Has(TagDocument(Doc(c.text)), c.condition), c.want) << c.cls << ": " << c.text;
}

// Treatments that are denied, only planned or discussed, conditions a negation excludes as a
// list, and the ward names of a letterhead are none of the patient's conditions.
TEST_F(TagDocumentTest, NegatedPlannedAndInstitutionalMentions) {
  // Reach is what these rows pin down. In the list rows "escludere" governs the items after the
  // commas, yet in "Escluse altre cause. Nota calcolosi renale" the full stop ends it and the
  // second sentence tags. In the ward rows the letterhead line gives no tag, but it must not
  // suppress the same condition when a diagnosis line below repeats it.
  struct Case {
    const char* cls;
    std::string text;
    const char* condition;
    bool want;
  } cases[] = {
      {"denied", "Non indicazione attuale a terapia dialitica.", "dialisi", false},
      {"denied", "Al momento non vi è indicazione a trattamento dialitico.", "dialisi", false},
      {"denied", "Paziente non candidabile a trapianto renale per età.", "trapianto_organo", false},
      {"denied", "Il paziente non necessita di trattamento dialitico.", "dialisi", false},
      {"denied", "Dal 2023 in trattamento dialitico trisettimanale.", "dialisi", true},
      {"planned", "Avviato il percorso informativo sulle tecniche dialitiche e sul trapianto renale.", "trapianto_organo",
       false},
      {"planned", "Si invia per valutazione per trapianto renale.", "trapianto_organo", false},
      {"planned", "Paziente candidabile a trapianto renale da donatore vivente.", "trapianto_organo", false},
      {"planned", "Confezionamento di FAV in previsione di emodialisi.", "dialisi", false},
      {"planned", "Trapianto renale da programmare dopo il completamento degli accertamenti.", "trapianto_organo", false},
      {"planned", "Portatore di trapianto renale dal 2015.", "trapianto_organo", true},
      {"list", "Gli accertamenti hanno permesso di escludere le più comuni cause, in particolare la glomerulonefrite, "
               "la calcolosi renale e l'infezione urinaria.",
       "calcolosi_renale", false},
      {"list", "Gli accertamenti hanno permesso di escludere le più comuni cause, in particolare la glomerulonefrite, "
               "la calcolosi renale e l'infezione urinaria.",
       "infezione_urinaria", false},
      {"list", "Escluse altre cause. Nota calcolosi renale sinistra.", "calcolosi_renale", true},
      {"ward", "U.O.C. Nefrologia e Dialisi - Centro Trapianti\nVisita di controllo: paziente stabile.", "dialisi", false},
      {"ward", "Ambulatorio Scompenso Cardiaco\nVisita di controllo: paziente asintomatico.", "scompenso_cardiaco", false},
      {"ward", "Ambulatorio Scompenso Cardiaco\nDiagnosi: scompenso cardiaco cronico in classe NYHA II.",
       "scompenso_cardiaco", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Has(TagDocument(Doc(c.text)), c.condition), c.want) << c.cls << ": " << c.text;
}

// The same read from a PDF whose text layer has the typographic characters (WinAnsi bytes).
TEST_F(TagDocumentTest, TypographicPunctuationInAPdfTextLayer) {
  testutil::TempDir dir;
  // The escapes are single WinAnsi bytes: 92 is the closing apostrophe, AB and BB the angle
  // quotes. The literal is split after \xAB because a hex escape takes in as many hex digits as
  // follow, and the "f" of "fibrillazione" is one. "\x92i" needs no split, since "i" is not a hex
  // digit.
  std::string path = dir.Write("visita_cardiologica.pdf",
                               testutil::TextPDF({{"VISITA CARDIOLOGICA",
                                                   "Paziente con un\x92ipertensione arteriosa scarsamente controllata.",
                                                   "Diagnosi: \xAB" "fibrillazione atriale\xBB permanente.",
                                                   "Riacutizzazione dell\x92insufficienza renale cronica."}}));
  // Logging to stderr is silenced for the parse alone. It is switched back on before the first
  // ASSERT, which returns from the test on failure and would otherwise leave later tests without
  // log output.
  log::SetStderrEnabled(false);
  auto doc = parser::ParseFile(path);
  log::SetStderrEnabled(true);
  ASSERT_TRUE(doc) << doc.error().message;
  // Checks the reader before the tagger: byte 92 must have arrived as U+2019. If it has not, the
  // test stops here and the failure points to the text extraction, not to the keyword matching.
  ASSERT_NE(doc->Testo.find("un\u2019ipertensione"), std::string::npos) << doc->Testo;
  auto tags = TagDocument(analysis::parsedDocToDocParsed(*doc));
  for (const char* c : {"ipertensione", "fibrillazione_atriale", "irc"}) EXPECT_TRUE(Has(tags, c)) << c;
}

// The same body, with two plain diagnoses, goes into most of these documents, so an empty result
// can only come from the marker added to it. Empty means no tag of any category, which is stricter
// than Has.
TEST_F(TagDocumentTest, DocumentFiltersYieldNothing) {
  std::string body = "Diagnosi: ipertensione arteriosa e diabete mellito tipo 2.";
  struct Case {
    DocParsed doc;
  };
  // Only the file name marks this one; its text is the plain body.
  DocParsed cert = Doc(body, "certificato_inps.pdf");
  DocParsed vacc = Doc("Certificato vaccinale. " + body);
  DocParsed form = Doc("Scheda di valutazione multidimensionale. " + body);
  // Here the marker is in Intestazione alone, so the filter has to read that field as well as the
  // text.
  DocParsed header = Doc(body);
  header.Intestazione = "SCHEDA DI VALUTAZIONE MULTIDIMENSIONALE";
  DocParsed templ = Doc("prova prova 01/01/1900 " + body);
  // A coded exemption with no text behind it must not give a tag on its own.
  DocParsed exemptionsOnly = Doc("");
  exemptionsOnly.CDA2Exemptions.push_back({"013", "Diabete mellito", {}, {}});
  for (const auto* d : {&cert, &vacc, &form, &header, &templ, &exemptionsOnly})
    EXPECT_TRUE(TagDocument(*d).empty()) << d->NomeFile << ": " << d->Testo;
  // The control case: "Valutazione multidimensionale" without "Scheda di" is ordinary prose. It
  // also proves that the body does give tags when no filter applies.
  EXPECT_FALSE(TagDocument(Doc("Valutazione multidimensionale in corso. " + body)).empty());
  // A letter that mentions a form in its body is no form: it keeps its diagnoses.
  DocParsed letter = Doc("LETTERA DI DIMISSIONE\n\n" + body +
                         "\nDecorso: regolare.\nStato funzionale\nNella valutazione multidimensionale con scheda "
                         "Valgraf il paziente risulta parzialmente autonomo.");
  EXPECT_TRUE(Has(TagDocument(letter), "ipertensione"));
  letter.Intestazione = letter.Testo;  // a header zone that runs into the body
  EXPECT_TRUE(Has(TagDocument(letter), "ipertensione"));
  // The form's title still counts on the second line, below the name of the institution.
  EXPECT_TRUE(TagDocument(Doc("Azienda Sanitaria\nSCHEDA VALGRAF\n" + body)).empty());
}

TEST_F(TagDocumentTest, SectionsDatesAndStamping) {
  // The blank line separates two headed sections, which the section count at the end relies on.
  DocParsed d = Doc("Anamnesi: diabete mellito tipo 2 dal 2012 in terapia con metformina.\n\nConclusioni: quadro stabile.");
  d.DataInaffidabile = true;
  auto tags = TagDocument(d);
  // Points into tags, so that vector must not change while dm is in use. If several tags had this
  // name, the last would be kept.
  const ClinicalTag* dm = nullptr;
  int sections = 0;
  for (const auto& t : tags) {
    if (t.Nome == "diabete_tipo2") dm = &t;
    if (t.Categoria == "sezione") ++sections;
    // The unreliable-date flag, report type and document date are expected on every tag, section
    // tags included, not just on the diabetes one.
    EXPECT_TRUE(t.DataInaffidabile);
    EXPECT_EQ(t.TipoReferto, "Visita Cardiologica");
    EXPECT_EQ(t.DocDate, d.DataDocumento);
  }
  // ASSERT, because the lines below dereference dm and a missing tag would crash the run.
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->Sezione, "anamnesi");
  // "dal 2012" gives a year only, which becomes 1 January 2012. The finding's own date wins over
  // the document's, which stays in DocDate.
  EXPECT_EQ(dm->Data, *MakeUTC(2012, 1, 1, 0, 0, 0));
  EXPECT_EQ(dm->TipoSorgente, "visita");
  ASSERT_TRUE(dm->Provenance);
  EXPECT_EQ(dm->Provenance->Primary[0].SourceType, "direct_keyword");
  EXPECT_GE(sections, 2);
}

TEST_F(TagDocumentTest, FamilyCancerHistoryAndSectionExcerptLimits) {
  // The denial in "Nega allergie" belongs to the next sentence and must not cancel the mother's
  // carcinoma. Below, "Nega" governs the family history itself and does.
  auto fam = TagDocument(Doc("Anamnesi familiare: madre con carcinoma mammario. Nega allergie."));
  EXPECT_TRUE(Has(fam, "familiarita_oncologica"));
  auto neg = TagDocument(Doc("Nega familiarità per carcinoma del colon."));
  EXPECT_FALSE(Has(neg, "familiarita_oncologica"));
  // Three letters after the heading are too short an excerpt for a section tag, even though the
  // heading is recognised elsewhere.
  auto shortSection = TagDocument(Doc("Diagnosi: HTA\n\naltro testo qui"));
  for (const auto& t : shortSection) EXPECT_NE(t.Categoria, "sezione");
}

// Accents lost to "?" or to a wrong code page are repaired before matching; a real question
// after a word is read as written.
TEST_F(TagDocumentTest, DamagedAccentsAreReadAsWritten) {
  // What follows the mark decides. In "sordit? neurosensoriale" a lower-case word goes on with the
  // sentence, so the mark is a lost accent; in "sordit? Non" a capital opens a new one, so it
  // stays a question. EF BF BD is the UTF-8 replacement character, the third form of damage
  // covered.
  struct Case {
    std::string text, nome;
    bool found;
  } cases[] = {
      {"Diagnosi: sordit? neurosensoriale bilaterale.", "sordita", true},
      {"Diagnosi: cecitÃ  bilaterale da glaucoma.", "cecita", true},  // "à" after a code-page slip
      {"In anamnesi comizialit\xEF\xBF\xBD in terapia.", "epilessia", true},
      {"Diagnosi: sordit? Non protesizzata.", "sordita", false},  // a doubt closing the sentence stays
  };
  for (const auto& c : cases) EXPECT_EQ(Has(TagDocument(Doc(c.text)), c.nome), c.found) << c.text;
  auto tags = TagDocument(Doc("Ictus? Da escludere. Diagnosi: cardiopatia ischemica cronica."));
  // Without this the loop below would pass when the tag is missing, having compared nothing.
  ASSERT_TRUE(Has(tags, "cardiopatia_ischemica"));
  for (const auto& t : tags)
    if (t.Nome == "cardiopatia_ischemica") EXPECT_NE(t.Contesto.find("Ictus? Da escludere"), std::string::npos);
}

// The reader's zone offsets count bytes of the damaged text: the repair shortens a letterhead
// (18 bytes of a triple-converted "à" become 2) and lengthens a body ("?" becomes "à"), and the
// zones must follow, or a finding next to them falls inside.
TEST_F(TagDocumentTest, ZoneOffsetsFollowTheRepair) {
  const std::string tripleA = "\xC3\x83\xC6\x92\xC3\x86\xE2\x80\x99\xC3\x83\xE2\x80\x9A\xC3\x82\xC2\xA0";
  // Four damaged letters, each shrinking from 18 bytes to 2, make the repaired header 64 bytes
  // shorter. An offset left as it was would reach 64 bytes into the next line, past the end of
  // "Diagnosi: fibrillazione atriale", and the finding would be lost as letterhead.
  std::string header = "AZIENDA OSPEDALIERA CITT" + tripleA + " DI UNIVERSIT" + tripleA + " - ATTIVIT" + tripleA +
                       " AMBULATORIALE - QUALIT" + tripleA + "\n";
  DocParsed d = Doc(header + "Diagnosi: fibrillazione atriale permanente.\nFirmato digitalmente");
  d.HeaderEnd = static_cast<int>(header.size());
  EXPECT_TRUE(Has(TagDocument(d), "fibrillazione_atriale"));

  std::string body;
  // Thirty repairs add one byte each, as "à" takes two in UTF-8. The finding starts at byte 750
  // and the footer at 773; after the repair the finding starts at 780, so an unmoved footer offset
  // would swallow it whole.
  for (int i = 0; i < 30; ++i) body += "Attivit? fisica ridotta. ";
  body += "Fibrillazione atriale.\n";
  d.Testo = body + "Firmato digitalmente dal medico responsabile";
  // d is reused from the header case, so its old header end is cleared and only the footer offset
  // is under test.
  d.HeaderEnd = 0;
  d.FooterStart = static_cast<int>(body.size());
  EXPECT_TRUE(Has(TagDocument(d), "fibrillazione_atriale"));
}

// Needs no fixture, as the function takes just the report type. A discharge letter counts as a
// visit, and a type that is neither laboratory nor visit, such as an ultrasound, gives "altro".
TEST(ClassifyDocSource, ByReportTypeWords) {
  EXPECT_EQ(classifyDocSource("Referto di Laboratorio"), "analisi");
  EXPECT_EQ(classifyDocSource("Lettera di dimissione"), "visita");
  EXPECT_EQ(classifyDocSource("Ecografia"), "altro");
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// Zone offsets come from the reader's text; the tagger works on the collapsed text. A finding
// right after the header must not fall into the header range because blanks were collapsed.
TEST(TagDocumentZones, HeaderOffsetFollowsTheCollapsedText) {
  // This test stands outside the fixture and so starts up by itself. In a full run the fixture has
  // already done so, which means Run must also succeed when called again in the same process.
  ASSERT_TRUE(startup::Run().has_value());
  // Runs of blanks and line breaks make up about half of this header. Once they are collapsed, the
  // raw offset would extend over the diagnosis that follows.
  std::string header = "OSPEDALE          DEMO\n\n\n\n\n        REPARTO       DI        CARDIOLOGIA\n\n\n\n";
  DocParsed d;
  d.NomeFile = "visita.pdf";
  d.Testo = header + "Diagnosi: fibrillazione atriale permanente.";
  d.HeaderEnd = static_cast<int>(header.size());
  auto tags = TagDocument(d);
  bool found = false;
  for (const auto& t : tags) found = found || t.Nome == "fibrillazione_atriale";
  EXPECT_TRUE(found);
  // Leaves only "ente." outside the header, so the whole finding lies within it. This is the
  // opposite check: moving the offset must not amount to ignoring the zone.
  d.HeaderEnd = static_cast<int>(d.Testo.size() - 5);  // header covering the finding: dropped
  tags = TagDocument(d);
  for (const auto& t : tags) EXPECT_NE(t.Nome, "fibrillazione_atriale");
}

}  // namespace
}  // namespace breluna::engine
