/*
 * Checks how findings tagged in single reports are merged into one clinical profile, and how that
 * profile is written as JSON. Most tests build tags by hand with Tag and Cond, pass them to
 * BuildProfile together with a clock value, and read the resulting lists, looking conditions up by
 * name with Find. The order of the tags is part of many cases, because the first mention often
 * settles a tie. The fixture runs the startup steps once before its tests. One test starts from
 * real report files instead, passing them through parser, conversion and tagger before the same
 * builder.
 */
#include "engine/pipeline/profile_passes.h"

#include <gtest/gtest.h>

#include <set>

#include "analysis/conversion.h"
#include "analysis/init.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/profile/profile_finishing.h"
#include "engine/knowledge/clinical_display.h"
#include "common/text.h"
#include "engine/tagging/metatag.h"
#include "engine/pipeline/startup_steps.h"
#include "parser/parse_file.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

// The result of MakeDate is dereferenced without a check, so only real calendar dates may be
// passed.
Time Day(int y, int m, int d) { return *MakeDate(y, m, d); }

// An omitted date stays a value-initialised Time, which the tests use for "no date". DocDate is
// not set here, so a test that depends on the date of the report has to fill it in itself.
ClinicalTag Tag(std::string cat, std::string nome, std::string valore, std::string file = "referto.pdf", Time data = {}) {
  ClinicalTag t;
  t.Categoria = std::move(cat);
  t.Nome = std::move(nome);
  t.Valore = std::move(valore);
  t.Sorgente = std::move(file);
  t.Data = data;
  return t;
}

// The matched word is always the fixed "kw"; a test in which that word matters must overwrite
// Valore afterwards.
ClinicalTag Cond(std::string nome, std::string file, Time data, std::string contesto = "", std::string sezione = "") {
  ClinicalTag t = Tag("condizione", nome, "kw", std::move(file), data);
  t.Contesto = std::move(contesto);
  t.Sezione = std::move(sezione);
  return t;
}

// The pointer leads into p.Condizioni, so it holds only while the profile lives and its list is
// unchanged. Null means no condition has that name, which several tests expect for findings that
// were dropped.
const ProfiloCondizione* Find(const ClinicalProfile& p, std::string_view nome) {
  for (const auto& c : p.Condizioni)
    if (c.Nome == nome) return &c;
  return nullptr;
}

class BuildProfileTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, not before each test, so the tests share what startup prepares
  // and must not alter it.
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(BuildProfileTest, EmptyProfileAndItsJSON) {
  ClinicalProfile p = BuildProfile({}, Now());
  EXPECT_TRUE(p.Condizioni.empty() && p.ValoriLab.empty() && p.Terapie.empty() && p.Procedure.empty());
  EXPECT_TRUE(p.CodiciICD9.empty() && p.Sezioni.empty() && !p.Lifestyle);
  Json j = ToJson(p);
  // An empty list must appear as an empty array rather than be left out, so a reader of the JSON
  // can index these keys without a check.
  for (const char* key : {"condizioni", "valori_lab", "terapie", "procedure", "diagnosi_verbatim", "codici_icd9"}) {
    ASSERT_TRUE(j.contains(key)) << key;
    EXPECT_TRUE(j[key].is_array() && j[key].empty()) << key;
  }
  EXPECT_TRUE(j["sezioni"].is_object() && j["sezioni"].empty());
  // The five checkbox keys are present as false even when no tag was given.
  Json want = {{"competenza_anffas", false}, {"fatto_illecito_terzi", false}, {"gravita_dm_2007", false},
               {"intrasportabilita", false}, {"neoplasia_in_atto", false}};
  EXPECT_EQ(j["checkbox"], want);
  // Eight is the six arrays above plus "sezioni" and "checkbox".
  EXPECT_EQ(j.size(), 8u) << DumpJSON(j);  // nothing optional, and never the documents
  // With a document really present, the missing key shows that documents are withheld on purpose
  // and not just skipped for being empty.
  p.Documenti.push_back(DocParsed{});
  EXPECT_FALSE(ToJson(p).contains("documenti"));
}

TEST_F(BuildProfileTest, ConditionJSONWritesDatesAndModifiersAlways) {
  ProfiloCondizione c;
  c.Nome = "x";
  c.Data = Day(2024, 3, 10);
  Json j = ToJson(c);
  EXPECT_EQ(j["data"], "2024-03-10T00:00:00Z");
  // A missing date is written as null with its key kept, and the modifiers as an empty object,
  // while the fields in the loop below vanish when they are empty.
  EXPECT_TRUE(j["data_prima_diagnosi"].is_null());
  EXPECT_TRUE(j["data_ultima_menzione"].is_null());
  EXPECT_EQ(j["modifiers"], Json::object());
  for (const char* key : {"specialita", "contesto", "derivazioni", "storia", "confidence", "checkbox_only", "fonte_manuale"})
    EXPECT_FALSE(j.contains(key)) << key;
  c.Modifiers.Lato = "dx";
  c.Confidence = 80;
  j = ToJson(c);
  // Inside the modifiers only the values that are set are written: the side appears alone, without
  // empty entries for the others.
  EXPECT_EQ(j["modifiers"], Json({{"lato", "dx"}}));
  EXPECT_EQ(j["confidence"], 80);
}

// One text is kept for each section name, the newest by date, and on equal dates the first one
// given. Diagnoses are also collected one by one in DiagnosiVerbatim, so a text that loses its
// place in Sezioni is still kept there.
TEST_F(BuildProfileTest, SectionsKeepNewestTextAndEveryDiagnosis) {
  std::vector<ClinicalTag> tags = {
      Tag("sezione", "diagnosi", "prima", "a.pdf", Day(2024, 1, 1)),
      Tag("sezione", "diagnosi", "seconda stessa data", "b.pdf", Day(2024, 1, 1)),
      Tag("sezione", "diagnosi", "   ", "c.pdf", Day(2023, 1, 1)),
      Tag("sezione", "anamnesi", "vecchia", "a.pdf", Day(2020, 1, 1)),
      Tag("sezione", "anamnesi", "nuova", "b.pdf", Day(2022, 1, 1)),
      Tag("sezione", "anamnesi", "piu' vecchia", "c.pdf", Day(2019, 1, 1)),
      Tag("sezione", "epicrisi", "decorso regolare", "a.pdf", Day(2024, 1, 1)),
      Tag("sezione", "terapia_in_corso", "ramipril", "a.pdf", Day(2024, 1, 1)),
  };
  ClinicalProfile p = BuildProfile(tags, Now());
  // Both texts carry 2024-01-01, so the later one in the list does not replace "prima".
  EXPECT_EQ(p.Sezioni["diagnosi"], "prima");
  // The 2020 text is replaced by the one from 2022, and the one from 2019 that follows changes
  // nothing.
  EXPECT_EQ(p.Sezioni["anamnesi"], "nuova");
  // Three diagnosis tags were given; the one holding only spaces is left out, which leaves two.
  ASSERT_EQ(p.DiagnosiVerbatim.size(), 2u);
  EXPECT_EQ(p.DiagnosiVerbatim[1].Testo, "seconda stessa data");
  EXPECT_EQ(p.DiagnosiVerbatim[1].Sorgente, "b.pdf");
  // Of the sections given here only the epicrisis reaches the narrative list; history and current
  // therapy do not.
  ASSERT_EQ(p.NarrativeVerbatim.size(), 1u);
  EXPECT_EQ(p.NarrativeVerbatim[0].Testo, "decorso regolare");
}

TEST_F(BuildProfileTest, ConditionFromCatalogueExplicitCodeAndUnknownName) {
  // An explicit code travels in the tag's value and its wording in the context; the profile must
  // take code and label from there.
  ClinicalTag explicitCode = Tag("condizione", "icd9_explicit_7140", "714.0");
  explicitCode.Contesto = "Artrite reumatoide sieropositiva";
  ClinicalProfile p = BuildProfile({Cond("ipertensione", "a.pdf", {}), explicitCode, Cond("fatto_illecito", "a.pdf", {}),
                                    Cond("malattia_inventata_x", "a.pdf", {})}, Now());
  const auto* ipert = Find(p, "ipertensione");
  ASSERT_NE(ipert, nullptr);
  // The expected code and label are read from the catalogue rather than written out, so an edit of
  // the catalogue entry does not break the test.
  EXPECT_EQ(ipert->CodiceICD9, conditionCodes.at("ipertensione").Codice);
  EXPECT_EQ(ipert->Label, conditionCodes.at("ipertensione").Label);
  // A catalogue condition may have no specialty; an empty string is then expected.
  EXPECT_EQ(ipert->Specialita, conditionSpecialty.count("ipertensione") ? conditionSpecialty.at("ipertensione") : "");
  const auto* ex = Find(p, "icd9_explicit_7140");
  ASSERT_NE(ex, nullptr);
  EXPECT_EQ(ex->CodiceICD9, "714.0");
  EXPECT_EQ(ex->Label, "Artrite reumatoide sieropositiva");
  EXPECT_EQ(Find(p, "fatto_illecito")->Label, "Esiti di fatto illecito di terzi");
  // A name without a catalogue entry is kept: its underscores become spaces, its first letter a
  // capital, and its code stays empty.
  EXPECT_EQ(Find(p, "malattia_inventata_x")->Label, "Malattia inventata x");
  EXPECT_EQ(Find(p, "malattia_inventata_x")->CodiceICD9, "");
}

TEST_F(BuildProfileTest, ActiveNeoplasmTakesTheCancerPhraseAsLabel) {
  // A site that no code variant names, so that the phrase is the label that stays.
  ClinicalTag t = Cond("neoplasia_attiva", "a.pdf", {}, "Adenocarcinoma della mammella sinistra in chemioterapia");
  // Replaces the fixed "kw" with the cancer word that also opens the context phrase.
  t.Valore = "adenocarcinoma";
  ClinicalProfile p = BuildProfile({t}, Now());
  ASSERT_EQ(p.Condizioni.size(), 1u);
  EXPECT_NE(p.Condizioni[0].Label, conditionCodes.at("neoplasia_attiva").Label);
  // Only the beginning is checked, so how much of the phrase's tail the label keeps is left open.
  EXPECT_TRUE(p.Condizioni[0].Label.starts_with("Adenocarcinoma della mammella")) << p.Condizioni[0].Label;
}

// Four mentions of one condition become one entry. The dates are out of order and two mentions
// come from history sections, so the first date, the last mention, the sources and the context
// each follow their own rule.
TEST_F(BuildProfileTest, MentionsMergeSourcesDatesAndDerivations) {
  ClinicalTag first = Cond("diabete_tipo2", "anamnesi.pdf", Day(2015, 6, 1), "diabete noto", "anamnesi");
  ClinicalTag laterHistory = Cond("diabete_tipo2", "b.pdf", Day(2023, 1, 1), "diabete in anamnesi", "APR");
  ClinicalTag older = Cond("diabete_tipo2", "c.pdf", Day(2010, 1, 1), "diabete dal 2010", "diagnosi");
  older.DocDate = Day(2022, 5, 5);
  ClinicalTag laterBody = Cond("diabete_tipo2", "anamnesi.pdf", Day(2024, 2, 2), "diabete noto");
  ClinicalProfile p = BuildProfile({first, laterHistory, older, laterBody}, Now());
  ASSERT_EQ(p.Condizioni.size(), 1u);
  const auto& c = p.Condizioni[0];
  EXPECT_EQ(c.Data, Day(2010, 1, 1));                // earliest reliable date
  EXPECT_EQ(c.DataUltimaMenzione, Day(2024, 2, 2));  // history sections never move it
  // Files are listed in order of first appearance, and "anamnesi.pdf" only once although two
  // mentions come from it.
  EXPECT_EQ(c.Sorgenti, (std::vector<std::string>{"anamnesi.pdf", "b.pdf", "c.pdf"}));
  // Derivations are not merged: there is one for each mention, in input order, so index 2 is the
  // mention from 2010.
  ASSERT_EQ(c.Derivazioni.size(), 4u);
  EXPECT_EQ(c.Derivazioni[2].File, "c.pdf");
  EXPECT_EQ(c.Derivazioni[2].Sezione, "diagnosi");
  EXPECT_EQ(c.Derivazioni[2].FraseVerbatim, "diabete dal 2010");
  EXPECT_TRUE(c.Derivazioni[2].Verbatim);
  // The fourth mention repeats "diabete noto", which the context already holds, so only three
  // phrases are joined.
  EXPECT_EQ(c.Contesto, "diabete noto | diabete in anamnesi | diabete dal 2010");

  // The first mention sets the last-mention date whatever its section; a later one in a
  // history section leaves it.
  p = BuildProfile({first, laterHistory}, Now());
  // The mention of 2023 stands in section "APR", so 2015 stays. The profile has just been
  // reassigned, so the reference c taken above must not be used any more; the condition is read
  // from p again.
  EXPECT_EQ(p.Condizioni[0].DataUltimaMenzione, Day(2015, 6, 1));
}

TEST_F(BuildProfileTest, UnreliableDateAddsEverythingButTheDate) {
  ClinicalTag a = Cond("ipertensione", "a.pdf", Day(2024, 1, 1), "iperteso");
  ClinicalTag b = Cond("ipertensione", "b.pdf", Day(2001, 1, 1), "ipertensione arteriosa");
  // The flag has to hold back both dates of this mention: 2001 would otherwise become the earliest
  // date, and the report date of 2025 the last mention.
  b.DataInaffidabile = true;
  b.DocDate = Day(2025, 1, 1);
  b.Modifiers.Qualificatori = {"essenziale"};
  ClinicalProfile p = BuildProfile({a, b}, Now());
  const auto& c = p.Condizioni.at(0);
  EXPECT_EQ(c.Data, Day(2024, 1, 1));
  EXPECT_EQ(c.DataUltimaMenzione, Day(2024, 1, 1));
  // Source, derivation, context and qualifier of the unreliable mention are still taken over; only
  // the two dates ignore it.
  EXPECT_EQ(c.Sorgenti.size(), 2u);
  EXPECT_EQ(c.Derivazioni.size(), 2u);
  EXPECT_EQ(c.Contesto, "iperteso | ipertensione arteriosa");
  EXPECT_EQ(c.Modifiers.Qualificatori, std::vector<std::string>{"essenziale"});

  p = BuildProfile({b}, Now());  // an unreliable first mention leaves no date at all
  EXPECT_TRUE(IsZero(p.Condizioni.at(0).Data));
  EXPECT_TRUE(IsZero(p.Condizioni.at(0).DataUltimaMenzione));
}

// The 4000 bytes are a threshold tested before appending, not a cap on the result. At 3999 the
// whole addition still goes in, 3 bytes of separator and 5 of "altro", giving 4007; at 4000
// nothing more is added.
TEST_F(BuildProfileTest, ContextStopsGrowingAt4000Bytes) {
  struct Case {
    size_t firstLen;
    std::string second;
    std::string wantSuffix;
    size_t wantLen;
  };
  Case cases[] = {
      {3999, "altro", " | altro", 3999 + 8},
      {4000, "altro", "", 4000},
      {50, "xxxx", "", 50},  // already contained: not appended again
  };
  for (const auto& c : cases) {
    ClinicalProfile p = BuildProfile({Cond("ipertensione", "a.pdf", {}, std::string(c.firstLen, 'x')), Cond("ipertensione", "b.pdf", {}, c.second)}, Now());
    const std::string& ctx = p.Condizioni.at(0).Contesto;
    // The length is what proves the cases where nothing is appended, since the suffix check passes
    // for any text when the suffix is empty.
    EXPECT_EQ(ctx.size(), c.wantLen) << c.firstLen;
    EXPECT_TRUE(ctx.ends_with(c.wantSuffix)) << c.firstLen;
  }
}

// The date decides first. Only when it does not, as with two undated statements, does the rank
// apply: "no" over "pregresso" over "attivo", whichever came first. An undated statement does not
// displace a dated one, as the last case shows with an undated "no".
TEST_F(BuildProfileTest, HabitsRankDenialOverPastOverCurrent) {
  struct Case {
    std::string first;
    Time firstDate;
    std::string second;
    Time secondDate;
    std::string want;
  };
  Case cases[] = {
      {"no", {}, "attivo", {}, "no"},
      {"attivo", {}, "no", {}, "no"},
      {"attivo", {}, "pregresso", {}, "pregresso"},
      {"no", Day(2020, 1, 1), "attivo", Day(2024, 1, 1), "attivo"},  // a newer statement wins
      {"attivo", Day(2024, 1, 1), "no", Day(2020, 1, 1), "attivo"},   // an older one never does
      {"attivo", Day(2024, 1, 1), "no", {}, "attivo"},
  };
  for (const auto& c : cases) {
    ClinicalProfile p = BuildProfile({Tag("abitudine", "fumo", c.first, "a.pdf", c.firstDate), Tag("abitudine", "fumo", c.second, "b.pdf", c.secondDate)}, Now());
    ASSERT_TRUE(p.Lifestyle);
    EXPECT_EQ(p.Lifestyle->Fumo.Status, c.want) << c.first << " then " << c.second;
    EXPECT_TRUE(p.Lifestyle->Alcol.Status.empty());
  }
  // A habit outside the six known items still creates the lifestyle block, but leaves the status
  // of each item empty.
  ClinicalProfile p = BuildProfile({Tag("abitudine", "caffe", "attivo")}, Now());
  ASSERT_TRUE(p.Lifestyle);
  Json j = ToJson(p)["lifestyle"];
  for (const char* item : {"fumo", "alcol", "sostanze", "attivita_fisica", "dieta", "ossigenoterapia"}) EXPECT_EQ(j[item]["status"], "") << item;
}

TEST_F(BuildProfileTest, TherapiesAndProcedures) {
  ClinicalTag t1 = Tag("terapia", "ramipril", "ramipril", "b.pdf");
  t1.Contesto = "ramipril 5 mg";
  t1.Therapy = std::make_shared<TherapyItem>(TherapyItem{.PrincipioAttivo = "ramipril", .Dose = "5 mg"});
  // This mention has no drug item attached, so it can add a source and a derivation but no entry
  // in Farmaci.
  ClinicalTag t2 = Tag("terapia", "ramipril", "triatec", "a.pdf");
  t2.Contesto = "triatec";
  ClinicalTag t3 = Tag("terapia", "ramipril", "ramipril", "b.pdf");
  ClinicalTag t4 = Tag("terapia", "metformina", "metformina", "a.pdf");

  ClinicalTag p1 = Tag("procedura", "coronarografia", "", "a.pdf");
  // An item with empty text comes first on purpose: the later mention must be able to supply both
  // text and date.
  p1.Procedure = std::make_shared<ProceduraItem>(ProceduraItem{.Testo = ""});
  ClinicalTag p2 = Tag("procedura", "coronarografia", "", "b.pdf");
  p2.Procedure = std::make_shared<ProceduraItem>(ProceduraItem{.Testo = "coronarografia 2019", .Data = Day(2019, 4, 1)});
  ClinicalTag p3 = Tag("procedura", "appendicectomia", "", "c.pdf", Day(2001, 1, 1));

  ClinicalProfile p = BuildProfile({t1, t2, t3, t4, p1, p2, p3}, Now());
  ASSERT_EQ(p.Terapie.size(), 2u);
  // Classes come out sorted by name, so metformina precedes ramipril although it was tagged last.
  EXPECT_EQ(p.Terapie[0].Nome, "metformina");
  const auto& r = p.Terapie[1];
  EXPECT_EQ(r.Tipo, "farmaco");
  // Unlike for conditions, the contexts are not joined: the first one stays and "triatec" is not
  // added.
  EXPECT_EQ(r.Contesto, "ramipril 5 mg");
  // Sources keep the order of mention and are not sorted; the second mention from b.pdf adds none.
  EXPECT_EQ(r.Sorgenti, (std::vector<std::string>{"b.pdf", "a.pdf"}));
  ASSERT_EQ(r.Derivazioni.size(), 3u);
  EXPECT_EQ(r.Derivazioni[1].Keyword, "triatec");
  ASSERT_EQ(r.Farmaci.size(), 1u);
  EXPECT_EQ(r.Farmaci[0].Dose, "5 mg");

  ASSERT_EQ(p.Procedure.size(), 2u);
  EXPECT_EQ(p.Procedure[0].Nome, "appendicectomia");
  EXPECT_EQ(p.Procedure[0].Data, Day(2001, 1, 1));  // from the tag when the item has none
  EXPECT_EQ(p.Procedure[1].Testo, "coronarografia 2019");
  EXPECT_EQ(p.Procedure[1].Data, Day(2019, 4, 1));
  EXPECT_EQ(p.Procedure[1].Sorgenti, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  // A procedure without text leaves the key out rather than writing an empty string.
  EXPECT_FALSE(ToJson(p.Procedure[0]).contains("testo"));
}

// A course its report bounds in time is over once its days have run out well before the
// analysis; the same course written days ago, a longer one still running and a drug with no
// bound stay current.
TEST_F(BuildProfileTest, BoundedCourseEndsWithItsDays) {
  // A fixed analysis date keeps the outcome independent of the day the test runs.
  const Time now = Day(2026, 3, 1);
  auto course = [](std::string classe, std::string drug, std::string posologia, Time written) {
    ClinicalTag t = Tag("terapia", std::move(classe), drug, "visita.pdf", written);
    t.DocDate = written;
    t.Therapy = std::make_shared<TherapyItem>(TherapyItem{.PrincipioAttivo = drug, .Posologia = std::move(posologia)});
    return t;
  };
  // Seven days from 2 October 2025 end on the 9th, months before the analysis, while seven days
  // from 24 February 2026 reach into March. The second case spells its number as a word, the
  // fourth counts in months and runs until September 2026, and the last gives no duration and so
  // never runs out.
  struct Case {
    ClinicalTag tag;
    bool current;
  } cases[] = {
      {course("antibiotico", "levofloxacina", "500 mg 1 cp per 7 giorni", Day(2025, 10, 2)), false},
      {course("corticosteroide", "prednisone", "25 mg per due settimane", Day(2025, 11, 20)), false},
      {course("antibiotico", "levofloxacina", "500 mg 1 cp per 7 giorni", Day(2026, 2, 24)), true},
      {course("antiaggregante", "clopidogrel", "75 mg per 12 mesi", Day(2025, 9, 1)), true},
      {course("statina", "atorvastatina", "20 mg la sera", Day(2024, 1, 15)), true},
  };
  for (const auto& c : cases) {
    ClinicalProfile p = BuildProfile({c.tag}, now);
    SCOPED_TRACE(c.tag.Valore + " " + c.tag.Therapy->Posologia);
    EXPECT_EQ(p.Terapie.size(), c.current ? 1u : 0u);
    // An ended course is moved to the past therapies, not lost, so exactly one of the two lists
    // holds it.
    EXPECT_EQ(p.TerapiePregresse.size(), c.current ? 0u : 1u);
  }
}

// The newest oncology visit ends an anticancer course of a class it does not name, unless a report
// of its day still gives an anticancer course as going on («in chemioterapia»): that names the
// regimen, not which of its classes ended, and the targeted drug of the maintenance goes on.
TEST_F(BuildProfileTest, AGenericCourseGoingOnEndsNoOtherClass) {
  const Time now = Day(2026, 3, 1);
  // Presents a tag as coming from an oncology visit of the given day. Both type fields and the
  // report date are set, so that the two visits can be told apart by age.
  auto oncology = [](ClinicalTag t, Time day) {
    t.DocDate = day;
    t.TipoSorgente = "visita";
    t.TipoReferto = "Visita Oncologica";
    return t;
  };
  // The targeted drug is named only in the older visit of 10 January; whether it stays current
  // depends on what the visit of 10 February says.
  ClinicalTag targeted = oncology(Tag("terapia", "target_therapy", "bevacizumab", "visita.pdf", Day(2026, 1, 10)), Day(2026, 1, 10));
  targeted.Therapy = std::make_shared<TherapyItem>(TherapyItem{.PrincipioAttivo = "bevacizumab"});
  struct Case {
    const char* what;
    ClinicalTag newer;
    bool current;
  } cases[] = {
      {"the newer report still gives the chemotherapy as going on",
       oncology(Tag("terapia", "chemioterapia", "chemioterapia", "controllo.pdf", Day(2026, 2, 10)), Day(2026, 2, 10)), true},
      {"the newer visit names no anticancer course",
       oncology(Cond("neoplasia_attiva", "controllo.pdf", Day(2026, 2, 10)), Day(2026, 2, 10)), false},
  };
  for (const auto& c : cases) {
    ClinicalProfile p = BuildProfile({targeted, c.newer}, now);
    // Looks for the class by name instead of counting entries, because the newer report may bring
    // a therapy of its own into the list.
    const bool current = std::ranges::any_of(p.Terapie, [](const ProfiloTerapia& t) { return t.Nome == "target_therapy"; });
    EXPECT_EQ(current, c.current) << c.what;
  }
}

// Drug mentions merge inside a class, a class named after a drug folds into the class that
// holds it, and a class without any of its usual indications is marked orphan.
TEST_F(BuildProfileTest, TherapyDrugsMergeFoldAndOrphans) {
  auto Therapy = [](std::string classe, std::string file, TherapyItem item) {
    ClinicalTag t = Tag("terapia", classe, item.PrincipioAttivo, file);
    // The drug item carries its own source besides the tag's, and the merged Sorgente checked
    // below is built from these.
    item.Sorgente = file;
    t.Therapy = std::make_shared<TherapyItem>(std::move(item));
    return t;
  };
  ClinicalProfile p = BuildProfile({
      Cond("ipertensione", "a.pdf", {}),
      Therapy("ace_inibitore", "a.pdf", {.PrincipioAttivo = "Ramipril"}),
      Therapy("ace_inibitore", "b.pdf", {.PrincipioAttivo = " ramipril ", .Dose = "5 mg"}),
      Therapy("ace_inibitore", "a.pdf", {.PrincipioAttivo = "ramipril"}),
      Therapy("metformina", "b.pdf", {.PrincipioAttivo = "metformina", .Posologia = "1 cp x 2"}),
      Therapy("ipoglicemizzante", "a.pdf", {.PrincipioAttivo = "Metformina"}),
      Therapy("levotiroxina", "c.pdf", {.PrincipioAttivo = "levotiroxina"}),
  }, Now());
  // Six mentions under four class names give three entries, because the class "metformina" folds
  // into the one that holds that drug.
  ASSERT_EQ(p.Terapie.size(), 3u);
  const ProfiloTerapia& ace = p.Terapie[0];
  EXPECT_EQ(ace.Nome, "ace_inibitore");
  ASSERT_EQ(ace.Farmaci.size(), 1u);
  // Drug names are compared without regard to case or outer spaces, and the spelling of the first
  // mention is kept.
  EXPECT_EQ(ace.Farmaci[0].PrincipioAttivo, "Ramipril");
  EXPECT_EQ(ace.Farmaci[0].Dose, "5 mg");
  EXPECT_EQ(ace.Farmaci[0].Sorgente, "b.pdf; a.pdf");  // the report of the dose first
  // The hypertension among the conditions is the indication that keeps this class from being an
  // orphan.
  EXPECT_FALSE(ace.Orfana);

  const ProfiloTerapia& ipo = p.Terapie[1];  // "metformina" folded into it
  EXPECT_EQ(ipo.Nome, "ipoglicemizzante");
  ASSERT_EQ(ipo.Farmaci.size(), 1u);
  // The posology was given only in the folded class, so folding must carry the details over and
  // not just drop the duplicate drug.
  EXPECT_EQ(ipo.Farmaci[0].Posologia, "1 cp x 2");
  // The sources of the class that stays come first, although the folded one was mentioned earlier.
  EXPECT_EQ(ipo.Sorgenti, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_EQ(ipo.Derivazioni.size(), 2u);
  EXPECT_TRUE(ipo.Orfana);  // no diabetes among the conditions

  EXPECT_EQ(p.Terapie[2].Nome, "levotiroxina");
  // No condition in this profile calls for the drug, so it is marked, yet it stays in the list.
  EXPECT_TRUE(p.Terapie[2].Orfana);
  EXPECT_EQ(ToJson(p)["terapie"][2]["orfana"], true);
}

TEST_F(BuildProfileTest, FunctionalPhrasesAndMeasuredItems) {
  // The spaces and the capital are deliberate: this mention must fall together with the plain
  // "barthel" of the others.
  ClinicalTag a = Tag("functional_cda2", " Barthel ", "60", "a.pdf", Day(2023, 1, 1));
  a.Contesto = "Indice di Barthel 60";
  ClinicalTag b = Tag("functional_cda2", "barthel", "45", "b.pdf", Day(2024, 1, 1));
  b.Contesto = "INDICE DI BARTHEL 60";
  ClinicalTag c = Tag("functional_cda2", "barthel", "70", "c.pdf", Day(2022, 1, 1));
  ClinicalTag blank = Tag("functional_cda2", "tinetti", " ", "c.pdf");
  blank.Contesto = "Tinetti non eseguibile";
  ClinicalProfile p = BuildProfile({a, b, c, blank}, Now());
  // Phrases that differ only in case count as one and keep the first spelling. The Tinetti phrase
  // is kept although its value is blank, but a blank value gives no measured item, hence the
  // single entry below.
  EXPECT_EQ(p.FunctionalCDA2, (std::vector<std::string>{"Indice di Barthel 60", "Tinetti non eseguibile"}));
  ASSERT_EQ(p.ValoriLab.size(), 1u);
  const auto& v = p.ValoriLab[0];
  EXPECT_EQ(v.Nome, "barthel");
  // The newest measurement wins whatever its position: 45 from 2024 beats 60 from 2023, and 70
  // from 2022 does not displace it.
  EXPECT_EQ(v.Valore, "45");
  EXPECT_EQ(v.Sorgente, "b.pdf");
  // The values that lost still leave their derivations, one for each of the three mentions.
  ASSERT_EQ(v.Derivazioni.size(), 3u);
  EXPECT_EQ(v.Derivazioni[0].Sezione, "CDA2");
  // Three dated values of a functional scale do not form a laboratory series.
  EXPECT_TRUE(p.LabSeries.empty());
}

// The scores see the profile's conditions, its measured items and the ATC codes of its drugs;
// age and sex are not known yet while the profile is built.
TEST_F(BuildProfileTest, ExtendedScoresFromConditionsValuesAndDrugs) {
  ClinicalTag aspirina = Tag("terapia", "antiaggregante", "cardioaspirin", "a.pdf");
  aspirina.Therapy = std::make_shared<TherapyItem>(TherapyItem{.PrincipioAttivo = "acido acetilsalicilico", .ATCCode = "B01AC06"});
  ClinicalTag barthel = Tag("functional_cda2", "barthel", "45", "b.pdf");
  ClinicalProfile p = BuildProfile({Cond("fibrillazione_atriale", "a.pdf", {}), Cond("scompenso_cardiaco", "a.pdf", {}),
                                    aspirina, barthel}, Now());
  std::vector<std::string> keys;
  for (const auto& [k, _] : p.ScoreClinici) keys.push_back(k);
  // The tags name no score except Barthel; the other three follow from the two conditions and the
  // drug.
  EXPECT_EQ(keys, (std::vector<std::string>{"Barthel", "CHA2DS2-VASc", "Charlson", "HAS-BLED"}));
  // The aspirin alone gives this point, which the builder can know only from the therapy.
  EXPECT_EQ(p.ScoreClinici.at("HAS-BLED").Fattori, (std::vector<std::string>{"D=1 antiaggreganti/FANS"}));
  EXPECT_EQ(p.ScoreClinici.at("Barthel").Stadio, "Moderata dipendenza");
  Json j = ToJson(p);
  // The one point comes from the heart failure, as atrial fibrillation itself scores nothing. The
  // text must say that the result is partial while age and sex are missing.
  EXPECT_EQ(j["score_clinici"]["CHA2DS2-VASc"]["descrizione"],
            "CHA₂DS₂-VASc 1/9 (parziale: età/sesso non disponibili): Rischio tromboembolico intermedio, "
            "considerare anticoagulazione");
}

TEST_F(BuildProfileTest, CatalogueCheckboxesAreSetAndNeverReset) {
  // The metastatic neoplasm sets two boxes. Hypertension follows it and sets neither, and must not
  // clear them.
  ClinicalProfile p = BuildProfile({Cond("neoplasia_metastatica", "a.pdf", {}), Cond("ipertensione", "a.pdf", {})}, Now());
  EXPECT_TRUE(p.Checkbox.at("neoplasia_in_atto"));
  EXPECT_TRUE(p.Checkbox.at("gravita_dm_2007"));
  EXPECT_FALSE(p.Checkbox.at("intrasportabilita"));
  EXPECT_EQ(p.Checkbox.size(), 5u);
}

// Needs no fixture, since merging works on the two values alone. For the time, "risolta" wins from
// either side; otherwise the first non-empty value stays, so "recente" is not replaced by
// "cronico".
TEST(ConditionModifiersMerge, FirstValuesStayResolvedTimeWinsListsUnion) {
  struct Case {
    std::string a, b, want;
  };
  Case times[] = {{"pregressa", "risolta", "risolta"}, {"risolta", "pregressa", "risolta"}, {"", "in atto", "in atto"}, {"recente", "cronico", "recente"}};
  for (const auto& c : times) {
    ConditionModifiers m{.TempoQualitativo = c.a};
    m.Merge({.TempoQualitativo = c.b});
    EXPECT_EQ(m.TempoQualitativo, c.want) << c.a << " + " << c.b;
  }
  ConditionModifiers m{.Lato = "dx", .Sedi = {"femore", "anca"}, .Qualificatori = {"cronica"}};
  m.Merge({.Lato = "sn", .Stadio = "stadio II", .Sedi = {"anca", "ginocchio"}, .Qualificatori = {"cronica", "lieve"}});
  // A conflicting side does not overwrite the first one, while the stage, empty until now, is
  // filled in.
  EXPECT_EQ(m.Lato, "dx");
  EXPECT_EQ(m.Stadio, "stadio II");
  // Lists are united in order of first appearance: "anca" is in both and is kept once, in its old
  // place.
  EXPECT_EQ(m.Sedi, (std::vector<std::string>{"femore", "anca", "ginocchio"}));
  EXPECT_EQ(m.Qualificatori, (std::vector<std::string>{"cronica", "lieve"}));
}

TEST_F(BuildProfileTest, LabelsAndReviewAccessors) {
  struct Case {
    std::string nome, want;
  };
  // An empty name must give an empty label. The accented cases check that a first letter of more
  // than one byte is capitalised as a whole character.
  Case cases[] = {{"diabete_tipo2", "Diabete tipo2"}, {"fatto_illecito", "Esiti di fatto illecito di terzi"}, {"", ""}, {"ulcera_é", "Ulcera é"}, {"éritema", "Éritema"}};
  for (const auto& c : cases) EXPECT_EQ(HumanReadableLabel(c.nome), c.want) << c.nome;

  ProfiloCondizione c{.Label = "Diabete", .CodiceICD9 = "250.00"};
  EXPECT_EQ(c.EffectiveCodice(), "250.00");
  EXPECT_EQ(c.EffectiveLabel(), "Diabete");
  // An override takes precedence without replacing the original fields; while it is empty, the
  // accessors return the original code and label.
  c.CodiceOverride = "250.02";
  c.LabelOverride = "Diabete scompensato";
  EXPECT_EQ(c.EffectiveCodice(), "250.02");
  EXPECT_EQ(c.EffectiveLabel(), "Diabete scompensato");
  // Only the exact word "rifiutata" means rejected: a capital, a leading space or the masculine
  // ending does not count.
  for (const char* s : {"Rifiutata", " rifiutata", "rifiutato"}) {
    c.Stato = s;
    EXPECT_FALSE(c.IsRejected()) << s;
  }
  c.Stato = "rifiutata";
  EXPECT_TRUE(c.IsRejected());
}

// Because the match is by prefix, "Anamnesi patologica remota" counts as history just like
// "anamnesi". Names that are empty or only spaces do not.
TEST(HistoricalSection, ByPrefixOfTheTrimmedLowerCasedName) {
  for (const char* s : {"anamnesi", " Anamnesi patologica remota", "storia clinica", "APR", "aps", "familiarita", "Familiare"})
    EXPECT_TRUE(isHistoricalSection(s)) << s;
  for (const char* s : {"", "  ", "diagnosi", "corpo", "CDA2-orderNote"}) EXPECT_FALSE(isHistoricalSection(s)) << s;
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// The written reports of the demonstration patient (the scans are left out to keep OCR out of
// the test): each condition once, with the files that name it, and none of the denied ones.
TEST_F(BuildProfileTest, DemonstrationReportsGiveEachConditionOnceWithItsSources) {
  std::string demo = testutil::SourceDir() + "/demo/Referti demo/";
  std::vector<ClinicalTag> tags;
  // The analysis part has its own initialisation besides the startup of the fixture, and it runs
  // here before any report is parsed.
  ASSERT_TRUE(analysis::Init().has_value());
  log::SetStderrEnabled(false);
  for (const char* f : {"VRDNNA50C52F205O_lettera_dimissione.pdf", "visita_cardiologica.docx", "visita_diabetologica.rtf"}) {
    auto doc = parser::ParseFile(demo + f);
    ASSERT_TRUE(doc) << f;
    // The tags of the three reports are gathered in one list, because mentions can be merged
    // across files only inside a single BuildProfile call.
    for (auto& t : TagDocument(analysis::parsedDocToDocParsed(*doc))) tags.push_back(std::move(t));
  }
  log::SetStderrEnabled(true);
  ClinicalProfile p = BuildProfile(tags, Now());
  std::set<std::string> names;
  for (const auto& c : p.Condizioni) {
    // Inserting a name a second time reports false, so this fails on any condition listed twice.
    EXPECT_TRUE(names.insert(c.Nome).second) << c.Nome;
    EXPECT_FALSE(c.Sorgenti.empty()) << c.Nome;
    // A set drops repeats, so equal sizes mean that no file is listed twice.
    EXPECT_EQ(std::set<std::string>(c.Sorgenti.begin(), c.Sorgenti.end()).size(), c.Sorgenti.size()) << c.Nome;
    // A file can name a condition more than once, so there may be more derivations than sources,
    // but never fewer.
    EXPECT_EQ(c.Derivazioni.size() >= c.Sorgenti.size(), true) << c.Nome;
  }
  // The diabetes is named inside the polyneuropathy's causal chain, so the etiology-chain dedup
  // takes it out of the list and records it.
  const ProfiloCondizione* diabete = nullptr;
  // The pointer leads into p.FilteredConds and stays valid because p is not changed for the rest
  // of the test.
  for (const auto& f : p.FilteredConds)
    if (f.Cond.Nome == "diabete_tipo2") diabete = &f.Cond;
  ASSERT_NE(diabete, nullptr);
  EXPECT_EQ(Find(p, "diabete_tipo2"), nullptr);
  // Mentions are merged before the deduplication removes the condition, so the recorded entry
  // still carries all three files.
  EXPECT_EQ(diabete->Sorgenti.size(), 3u);
  // The diabetology visit names the polyneuropathy: the variant with neurological complications.
  EXPECT_EQ(diabete->CodiceICD9, "250.60");
  // The chain names the diabetes by the disease alone, not by the complications its code lists;
  // the nephropathy, written as the diabetes's own form, needs no chain and stays.
  ASSERT_NE(Find(p, "polineuropatia_diabetica"), nullptr);
  EXPECT_TRUE(Find(p, "polineuropatia_diabetica")->Label.ends_with(" (in Diabete mellito tipo 2)"))
      << Find(p, "polineuropatia_diabetica")->Label;
  ASSERT_NE(Find(p, "nefropatia_diabetica"), nullptr);
  EXPECT_EQ(Find(p, "nefropatia_diabetica")->Label, "Diabete mellito tipo 2 con nefropatia");
  EXPECT_NE(Find(p, "scompenso_cardiaco"), nullptr);
  EXPECT_NE(Find(p, "familiarita_oncologica"), nullptr);
  // The reports deny these findings, so they must not come out as conditions.
  for (const char* denied : {"parkinson", "retinopatia", "retinopatia_diabetica", "cardiopatia_ischemica"}) EXPECT_EQ(Find(p, denied), nullptr) << denied;
  EXPECT_FALSE(p.DiagnosiVerbatim.empty());

  // Finished: gravest catalogue entry first, every condition readable, nothing lost silently.
  ASSERT_FALSE(p.Condizioni.empty());
  EXPECT_EQ(p.Condizioni[0].Nome, "scompenso_cardiaco");
  for (size_t i = 0; i < p.Condizioni.size(); ++i) {
    const auto& c = p.Condizioni[i];
    EXPECT_FALSE(text::TrimSpace(c.Label).empty()) << c.Nome;
    // A label equal to the internal name would mean that no readable text had been found for the
    // condition.
    EXPECT_NE(c.Label, c.Nome);
    if (i > 0) {
      // Gravity must not rise from one entry to the next; equal values are allowed, and their
      // order is not checked.
      EXPECT_GE(catalogueGravity(p.Condizioni[i - 1].Nome), catalogueGravity(c.Nome)) << c.Nome;
    }
  }
  // The causes named inside a causal-chain label are recorded under the etiology chains; the
  // generic polyneuropathy is subsumed by the diabetic one, the oedema the heart failure explains
  // is no condition of its own, the femur fracture «trattata con endoprotesi» is written once,
  // as its outcome, and the generic valvulopathy of the echocardiography sentence gives way to the
  // mitral one.
  bool polyneuropathySubsumed = false, oedemaSubsumed = false, treatedFractureOnce = false, valveOnce = false;
  for (const auto& f : p.FilteredConds) {
    if (f.Cond.Nome == "polineuropatia" || f.Cond.Nome == "edema_periferico" ||
        f.Cond.Nome == "frattura_femore" || f.Cond.Nome == "valvulopatia") {
      // These four names must be recorded by the aggregator and anything else by the etiology
      // chains, so a drop by a different filter fails here. The conditional expression below picks
      // one of the four flags, and the assignment sets the one chosen.
      EXPECT_EQ(f.FilterName, "aggregator_dedup") << f.Cond.Nome;
      (f.Cond.Nome == "polineuropatia"     ? polyneuropathySubsumed
       : f.Cond.Nome == "edema_periferico" ? oedemaSubsumed
       : f.Cond.Nome == "valvulopatia"     ? valveOnce
                                           : treatedFractureOnce) = true;
    } else {
      EXPECT_EQ(f.FilterName, "etiology_chain_dedup") << f.Cond.Nome;
    }
  }
  // The loop alone would also pass if nothing had been filtered; the flags prove that each
  // expected drop really took place.
  EXPECT_TRUE(polyneuropathySubsumed);
  EXPECT_TRUE(oedemaSubsumed);
  EXPECT_EQ(Find(p, "edema_periferico"), nullptr);
  EXPECT_NE(Find(p, "polineuropatia_diabetica"), nullptr);
  EXPECT_TRUE(treatedFractureOnce);
  EXPECT_TRUE(valveOnce);
  EXPECT_NE(Find(p, "valvulopatia_mitralica"), nullptr);
  // The fracture removed above lives on as its outcome, so the finding itself is not lost.
  EXPECT_NE(Find(p, "esiti_frattura"), nullptr);
}

}  // namespace
}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// The oncology aggregation runs inside the builder and records what it drops under its name: an
// unspecified neoplasia (199.1) beside a lymphoma goes; alone it stays.
TEST_F(BuildProfileTest, OncologyAggregationRecordsItsDrops) {
  ClinicalProfile p = BuildProfile({Cond("neoplasia_attiva", "a.pdf", Day(2025, 1, 10)),
                                    Cond("linfoma", "b.pdf", Day(2025, 2, 10))}, Now());
  EXPECT_EQ(Find(p, "neoplasia_attiva"), nullptr) << DumpJSON(ToJson(p));
  ASSERT_NE(Find(p, "linfoma"), nullptr);
  // Exactly one drop is expected, so the lymphoma was not recorded as filtered and no second
  // filter touched the neoplasia.
  ASSERT_EQ(p.FilteredConds.size(), 1u);
  EXPECT_EQ(p.FilteredConds[0].Cond.Nome, "neoplasia_attiva");
  EXPECT_EQ(p.FilteredConds[0].FilterName, "aggregazione_oncologica");

  // The same tag without the lymphoma is the counter-check: the neoplasia is dropped because of
  // its company, not for its own sake.
  ClinicalProfile alone = BuildProfile({Cond("neoplasia_attiva", "a.pdf", Day(2025, 1, 10))}, Now());
  EXPECT_NE(Find(alone, "neoplasia_attiva"), nullptr);
  EXPECT_TRUE(alone.FilteredConds.empty());
}

}  // namespace
}  // namespace breluna::engine
