/*
 * Checks how extracted clinical records become flat lists of tags. Most tests fill a record by
 * hand, pass it to its converter with a file name and a document date, and compare the whole list
 * as one string, so a missing, extra or misplaced tag fails. The last two start from document text
 * or demonstration reports and go through EnrichTagsFromDoc. The startup steps must have run
 * first, because drug and analyte names are resolved against data they load. That data is shared
 * by the whole process, so a test that disturbs it has to load it again.
 */
#include "engine/tagging/enrich_tags.h"

#include <gtest/gtest.h>

#include "analysis/conversion.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/tags_of.h"
#include "engine/with_document.h"
#include "parser/parse_file.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

// The result is dereferenced unchecked, so callers must pass a real calendar date.
Time Utc(int y, int m, int d) { return *MakeUTC(y, m, d, 0, 0, 0); }

class EnrichTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one, so changes a test makes to
  // the loaded data stay visible to the tests after it.
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::string Show(const std::vector<ClinicalTag>& tags) {
    std::string out;
    // One tag reads "lab:FC=72 bpm;", and without a unit the blank goes too, as in
    // "terapia:pippolina=;". Dates, context and source are not in the string, so tests check those
    // on the tags themselves.
    for (const auto& t : tags) out += t.Categoria + ":" + t.Nome + "=" + t.Valore + (t.Unita.empty() ? "" : " " + t.Unita) + ";";
    return out;
  }
};

TEST_F(EnrichTest, SmallHelpers) {
  // The last row is the smallest long long. It is written as a subtraction because
  // 9223372036854775808 does not fit the type before the minus sign is applied.
  struct {
    long long n;
    std::string want;
  } ints[] = {{0, "0"}, {-12, "-12"}, {105, "105"}, {-9223372036854775807LL - 1, "-9223372036854775808"}};
  for (const auto& c : ints) EXPECT_EQ(itoa(c.n), c.want);

  // The result is a lower-case key with words joined by underscores. In the first row the meal
  // word before the drug and the strength after it both go, leaving "eutirox"; in the Levodopa row
  // the key ends before the brand in brackets. An empty result means the text is not taken as a
  // drug.
  struct {
    std::string name, want;
  } drugs[] = {
      {"pranzo Eutirox 50 mcg", "eutirox"},
      {"Pantoprazolo DOC", "pantoprazolo"},
      {"Si consiglia controllo", ""},           // a bad start
      {"Paracetamolo firma medico", ""},        // a bad word as a piece
      {"Ab", ""},
      {"  Cardioaspirin* 100", "cardioaspirin"},
      {"Levodopa carbidopa (Sinemet) 1 cp", "levodopa_carbidopa"},
      {"a b c d", ""},                          // one-letter words only
      {"acido acetilsalicilico basso dosaggio extra", "acido_acetilsalicilico_basso"},  // at most three words
      {"Àcido", "àcido"},
  };
  for (const auto& c : drugs) EXPECT_EQ(normalizeFarmacoNome(c.name), c.want) << c.name;
  // A long name is cut to 40 bytes, backing off rather than splitting a character.
  EXPECT_EQ(normalizeFarmacoNome(std::string(45, 'z')), std::string(40, 'z'));
  // Each "à" takes two bytes, so the first one fills bytes 40 and 41. A plain cut at 40 would keep
  // half of it; backing off leaves the 39 letters.
  std::string accented = normalizeFarmacoNome(std::string(39, 'z') + "àà");
  EXPECT_EQ(accented, std::string(39, 'z'));
  EXPECT_TRUE(text::IsValidUTF8(accented));

  // A procedure name ends at its first full stop unless that comes too early: the one after
  // "Coronarografia" follows 14 letters and cuts, the one after "PTCA" follows four and stays.
  // "TAC" is too short to give a name.
  struct {
    std::string text, want;
  } procs[] = {
      {"  Coronarografia. Esito negativo", "coronarografia"},
      {"PTCA. con stent", "ptca._con_stent"},  // a full stop within the first ten bytes stays
      {"TAC", ""},
      {std::string(100, 'b'), std::string(80, 'b')},
  };
  for (const auto& c : procs) EXPECT_EQ(normalizeProcNome(c.text), c.want) << c.text;
  // 79 letters and a two-byte "è" make 81 bytes, so the 80-byte limit falls inside the accented
  // letter and the whole letter is dropped.
  std::string longProc = normalizeProcNome(std::string(79, 'b') + "è");
  EXPECT_EQ(longProc, std::string(79, 'b'));
}

TEST_F(EnrichTest, BrokenFilterRefusesNothing) {
  // Shows that the filter is in force beforehand; otherwise the later false could not be put down
  // to the failed load.
  ASSERT_TRUE(isNonDrugPhrase("si_consiglia_controllo"));
  // The document is valid JSON, but bad_starts holds a number, so the failure is reported as one
  // of content.
  auto broken = testutil::WithDocument("filtro_nomi_farmaco.json", "{\"bad_starts\": 3}", loadFiltroNomiFarmaco);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, startup::LoadFailure::Kind::Document);
  // A failed load leaves no earlier rules behind: the phrase refused a moment ago now passes, and
  // below it even becomes a drug name.
  EXPECT_FALSE(isNonDrugPhrase("si_consiglia_controllo"));
  EXPECT_EQ(normalizeFarmacoNome("Si consiglia controllo"), "si_consiglia_controllo");
  // Loads the real document again, because the filter outlives this test and LetterTags relies on
  // "Si consiglia controllo" being refused.
  ASSERT_TRUE(loadFiltroNomiFarmaco().has_value());
  EXPECT_TRUE(isNonDrugPhrase("si_consiglia_controllo"));
}

TEST_F(EnrichTest, StaySummary) {
  DatiDimissione r;
  r.DataRicovero = Utc(2024, 3, 5);
  r.DataDimissione = Utc(2024, 3, 6);
  r.Reparto = "Medicina Interna";
  r.Ospedale = "Ospedale Civile";
  EXPECT_EQ(riepilogoRicovero(r), "Ricovero dal 05/03/2024 al 06/03/2024 (1 giorno) — Medicina Interna");
  // A stay that begins and ends on the same day counts zero days, and the bracketed length is left
  // out rather than shown as 0.
  r.DataDimissione = Utc(2024, 3, 5);
  EXPECT_EQ(riepilogoRicovero(r), "Ricovero dal 05/03/2024 al 05/03/2024 — Medicina Interna");
  r.DataDimissione = Utc(2024, 3, 15);
  // The hospital is named only when the ward is empty; while both were set above, the ward alone
  // appeared.
  r.Reparto.clear();
  EXPECT_EQ(riepilogoRicovero(r), "Ricovero dal 05/03/2024 al 15/03/2024 (10 giorni) — Ospedale Civile");
  r.Ospedale.clear();
  EXPECT_EQ(riepilogoRicovero(r), "Ricovero dal 05/03/2024 al 15/03/2024 (10 giorni)");
  // Both dates are needed: without the admission date the summary is empty, even though the
  // discharge date is still set.
  r.DataRicovero.reset();
  EXPECT_EQ(riepilogoRicovero(r), "");
}

TEST_F(EnrichTest, LetterTags) {
  const Time d0 = Utc(2024, 1, 1);
  DatiDimissione r;
  r.DiagnosiDimissione = "Scompenso cardiaco";
  r.Anamnesi = "ipertensione";
  // Three kinds of entry: a known drug, tagged under its therapeutic class; a phrase the name
  // filter refuses, which gives no tag; and a treatment that keeps its own normalised name.
  r.Farmaci = {{.Nome = "Metformina", .Dose = "500 mg", .Posologia = "1 cp a pranzo"},
               {.Nome = "Si consiglia controllo"},
               {.Nome = "Ossigenoterapia", .Durata = "per 10 giorni"}};
  // "TAC" normalises to an empty name and yields no tag. The eight items of this record therefore
  // give six tags: two sections, two therapies and two procedures, in that order.
  r.Procedure = {{.Testo = "Ecocardiogramma il 05/03/2024", .Data = Utc(2024, 3, 5)}, {.Testo = "TAC"}, {.Testo = "Coronarografia"}};
  auto tags = dimissioneToTags(r, "lettera.pdf", d0);
  EXPECT_EQ(Show(tags),
            "sezione:diagnosi=Scompenso cardiaco;sezione:anamnesi=ipertensione;terapia:antidiabetico=;"
            "terapia:ossigenoterapia=;procedura:ecocardiogramma_il_05/03/2024=;procedura:coronarografia=;");
  for (const auto& t : tags) EXPECT_EQ(t.Sorgente, "lettera.pdf");
  // No discharge date: sections and drugs carry the document date.
  EXPECT_EQ(tags[0].Data, d0);
  const ClinicalTag& met = tags[2];
  ASSERT_TRUE(met.Therapy);
  EXPECT_EQ(met.Therapy->PrincipioAttivo, "metformina");
  EXPECT_EQ(met.Therapy->ATCCode, "A10BA02");
  EXPECT_EQ(met.Therapy->NomeCommerciale, "Metformina");
  EXPECT_EQ(met.Therapy->Dose, "500 mg");
  // The context joins name, dose and posology with single blanks. Fields left empty add nothing,
  // as the oxygen entry below shows with only a name and a duration.
  EXPECT_EQ(met.Contesto, "Metformina 500 mg 1 cp a pranzo");
  EXPECT_EQ(met.Therapy->DataPrimaMenzione, d0);
  EXPECT_EQ(tags[3].Contesto, "Ossigenoterapia per 10 giorni");
  ASSERT_TRUE(tags[4].Procedure);
  EXPECT_EQ(tags[4].Data, Utc(2024, 3, 5));
  EXPECT_EQ(tags[5].Procedure->Data, d0);  // no date of its own

  // With a discharge date the tags carry it; with both dates the stay summary comes last.
  r.DataRicovero = Utc(2024, 3, 5);
  // Differs from d0, so the check on the first tag proves that the discharge date takes precedence
  // over the document date.
  r.DataDimissione = Utc(2024, 3, 6);
  tags = dimissioneToTags(r, "lettera.pdf", d0);
  EXPECT_EQ(tags[0].Data, Utc(2024, 3, 6));
  EXPECT_EQ(tags.back().Nome, "epicrisi");
  EXPECT_EQ(tags.back().Valore, "Ricovero dal 05/03/2024 al 06/03/2024 (1 giorno)");
  // Without any date a procedure item has none.
  DatiDimissione undated;
  undated.Procedure = {{.Testo = "Coronarografia"}};
  // A default Time stands for an unknown document date. The procedure's optional date must then
  // stay empty instead of holding that default as if it were a real day.
  auto proc = dimissioneToTags(undated, "f", Time{});
  ASSERT_EQ(proc.size(), 1u);
  EXPECT_FALSE(proc[0].Procedure->Data);
}

TEST_F(EnrichTest, VisitTags) {
  DatiVisita v;
  v.DataVisita = Utc(2025, 3, 18);
  v.Conclusioni = "Cardiopatia ipertensiva";
  v.Consigli = "riposo";
  v.Farmaci = {{.Nome = "Metformina", .Dose = "500 mg"}, {.Nome = "Eutirox", .Posologia = "1 cp"}, {.Nome = "Pippolina"}};
  v.ParametriVitali = {{"PA", "135/80", "mmHg"}, {"FC", "72", "bpm"}};
  // The document date is deliberately years away from the visit date, so a tag that fell back on
  // it would fail the date check below.
  auto tags = visitaToTags(v, "visita.docx", Utc(2020, 1, 1));
  EXPECT_EQ(Show(tags),
            "sezione:diagnosi=Cardiopatia ipertensiva;sezione:consigli=riposo;terapia:antidiabetico=;"
            "terapia:ormone_tiroideo=;terapia:pippolina=;lab:PA=135/80 mmHg;lab:FC=72 bpm;");
  for (const auto& t : tags) EXPECT_EQ(t.Data, Utc(2025, 3, 18));
  // Written by its ingredient: no brand; by a brand: the brand as written; unknown: as written.
  EXPECT_EQ(tags[2].Therapy->ATCCode, "A10BA02");
  // The same drug in the discharge letter test keeps "Metformina" as its commercial name; the
  // visit converter leaves the field empty when the written name is the ingredient.
  EXPECT_EQ(tags[2].Therapy->NomeCommerciale, "");
  EXPECT_EQ(tags[3].Therapy->NomeCommerciale, "Eutirox");
  EXPECT_FALSE(tags[3].Therapy->PrincipioAttivo.empty());
  EXPECT_EQ(tags[4].Therapy->NomeCommerciale, "Pippolina");
  EXPECT_EQ(tags[4].Therapy->ATCCode, "");
}

TEST_F(EnrichTest, LaboratoryRecordTags) {
  DatiAnalisi a;
  a.DataPrelievo = Utc(2024, 3, 10);
  // Seven rows give three tags. Besides the two marked rows, the one without a canonical name and
  // the one without a value are dropped. The canonical name becomes the tag name, and the printed
  // name is kept as context.
  a.Valori = {
      {.NomeOriginale = "Urinocoltura", .NomeNorm = "urinocoltura", .Valore = "Positivo"},
      {.NomeOriginale = "Glicemia", .NomeNorm = "glicemia", .Valore = "110", .Unita = "mg/dL", .Data = Utc(2024, 3, 12)},
      {.NomeOriginale = "Glicemia", .NomeNorm = "glicemia", .Valore = "110", .Unita = "%"},   // another unit family
      {.NomeOriginale = "Albumina", .NomeNorm = "albumina", .Valore = "35", .Unita = "g/dL"},  // discarded by the normaliser
      {.NomeOriginale = "Creatinina", .NomeNorm = "creatinina", .Valore = "1,2", .Unita = "mg/dL"},
      {.NomeOriginale = "Xyz", .NomeNorm = "", .Valore = "3"},
      {.NomeOriginale = "Sodio", .NomeNorm = "sodio", .Valore = ""},
  };
  auto tags = analisiToTags(a, "lab.pdf", Utc(2020, 1, 1));
  // The decimal comma of "1,2" comes out as a point, so tag values share one notation whatever the
  // report printed.
  EXPECT_EQ(Show(tags), "lab:urinocoltura=Positivo;lab:glicemia=110 mg/dL;lab:creatinina=1.2 mg/dL;");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].Data, Utc(2024, 3, 10));  // the sampling date
  EXPECT_EQ(tags[1].Data, Utc(2024, 3, 12));  // the row's own date
  for (const auto& t : tags) EXPECT_EQ(t.TipoSorgente, "analisi");
  EXPECT_EQ(tags[1].Contesto, "Glicemia");
}

TEST_F(EnrichTest, ImagingRecordTags) {
  DatiImaging r;
  r.Modalita = "TC";
  r.DistrettoEsame = "torace";
  r.Reperti = "reperti";
  r.Conclusioni = "conclusioni";
  // The second lesion has no site or size. It must still give a tag, with an empty value and its
  // description alone as context, without empty brackets.
  r.Lesioni = {{.Sede = "apicale", .Descrizione = "Nodulo di 12 x 8 mm.", .Dimensione = "12x8 mm"}, {.Sede = "", .Descrizione = "Stenosi."}};
  auto tags = imagingToTags(r, "tc.pdf", Utc(2024, 1, 1));
  EXPECT_EQ(Show(tags),
            "sezione:imaging_reperti=reperti;sezione:imaging_conclusioni=conclusioni;sezione:imaging_lesione=apicale;"
            "sezione:imaging_lesione=;");
  EXPECT_EQ(tags[0].Contesto, "TC torace");
  EXPECT_EQ(tags[2].Contesto, "Nodulo di 12 x 8 mm. (12x8 mm)");
  EXPECT_EQ(tags[3].Contesto, "Stenosi.");
  for (const auto& t : tags) EXPECT_EQ(t.TipoSorgente, "imaging");
}

TEST_F(EnrichTest, DocumentOrderAndStamping) {
  DocParsed doc;
  doc.NomeFile = "lettera.pdf";
  doc.TipoReferto = "Lettera di dimissione";
  doc.DataDocumento = Utc(2024, 3, 7);
  doc.DataInaffidabile = true;
  // The text also contains "Visita cardiologica di controllo", so it could pass for a visit.
  // Reading it as both would give the diagnosis and the drug twice.
  doc.Testo =
      "LETTERA DI DIMISSIONE\nNosologico 1\nVisita cardiologica di controllo\n"
      "Diagnosi alla dimissione: Scompenso cardiaco acuto\n"
      "Terapia alla dimissione:\nMetformina 500 mg 1 cp a pranzo\n"
      "Anamnesi: ex fumatore, nega potus.\n";
  auto tags = EnrichTagsFromDoc(doc);
  // A letter is never also read as a visit; the habits come last.
  EXPECT_EQ(Show(tags),
            "sezione:diagnosi=Scompenso cardiaco acuto;sezione:anamnesi=ex fumatore, nega potus.;terapia:antidiabetico=;"
            "abitudine:fumo=pregresso;abitudine:alcol=no;");
  // These three fields belong to the document rather than to a record, so they must reach the
  // habit tags as well as those from the letter.
  for (const auto& t : tags) {
    EXPECT_TRUE(t.DataInaffidabile);
    EXPECT_EQ(t.TipoReferto, "Lettera di dimissione");
    EXPECT_EQ(t.DocDate, Utc(2024, 3, 7));
  }
  EXPECT_TRUE(EnrichTagsFromDoc(DocParsed{}).empty());
}

// The written reports of the demonstration patient: the letter's sections and drugs, the
// visit's measurements and the letter's "Non fumatrice".
TEST_F(EnrichTest, DemonstrationReports) {
  // Logging to stderr is silenced only while the file is parsed and is back on before the check. A
  // file that fails to parse records a failure and yields an empty list instead of dereferencing
  // nothing.
  auto enrich = [](const char* file) {
    log::SetStderrEnabled(false);
    auto doc = parser::ParseFile(testutil::SourceDir() + "/demo/Referti demo/" + file);
    log::SetStderrEnabled(true);
    EXPECT_TRUE(doc.has_value()) << file;
    return doc ? EnrichTagsFromDoc(analysis::parsedDocToDocParsed(*doc)) : std::vector<ClinicalTag>{};
  };
  auto letter = enrich("VRDNNA50C52F205O_lettera_dimissione.pdf");
  std::string sections;
  for (const auto& t : testutil::TagsOf(letter, "sezione")) sections += t.Nome + ";";
  EXPECT_EQ(sections, "diagnosi;motivo_ricovero;decorso;anamnesi;");
  std::string drugs;
  for (const auto& t : testutil::TagsOf(letter, "terapia")) drugs += t.Nome + ":" + t.Therapy->NomeCommerciale + ";";
  EXPECT_EQ(drugs, "diuretico:Furosemide;betabloccante:Bisoprololo;anticoagulante:Apixaban;antidiabetico:Metformina;"
                   "insulina:Insulina glargine;");
  auto habits = testutil::TagsOf(letter, "abitudine");
  // Has to stop the test on a mismatch, since the next line reads the first element.
  ASSERT_EQ(habits.size(), 1u);
  EXPECT_EQ(habits[0].Nome + "=" + habits[0].Valore, "fumo=no");

  auto visit = enrich("visita_cardiologica.docx");
  std::string labs;
  for (const auto& t : testutil::TagsOf(visit, "lab")) labs += t.Nome + "=" + t.Valore + " " + t.Unita + ";";
  EXPECT_EQ(labs, "PA=135/80 mmHg;FC=72 bpm;");
}

}  // namespace
}  // namespace breluna::engine
