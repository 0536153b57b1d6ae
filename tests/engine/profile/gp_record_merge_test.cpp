/*
 * Checks how a GP's printed record, its problem list and drug list, is merged into a clinical
 * profile built from reports, and how one drug is kept per therapeutic class. The helpers build
 * small profiles and GP lines; the tests pass them to the merge functions and compare therapies as
 * short strings and conditions field by field. Both fixture names stand for the same started
 * engine, whose catalogue tables are shared state that a new start replaces. The last test runs
 * the same rules through the whole pass list, from document text to warnings.
 */
#include "engine/profile/gp_record_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "../start_with_document.h"
#include "../started_engine.h"
#include "common/jsondoc.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/profile_passes.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;

// The result of MakeDate is dereferenced without a check, so the arguments must form a real
// calendar date.
Time D(int y, int m, int d) { return *MakeDate(y, m, d); }

struct Drug {
  std::string ingrediente;
  // Empty means the report gave no date. It goes unchanged into DataPrimaMenzione, which decides
  // between drugs of one class.
  std::optional<Time> data;
};

// Only the ingredient, source and first mention of a drug are filled in; ATC code, dose and status
// keep their defaults, so a value found there after a merge came from the merge.
ProfiloTerapia Therapy(std::string nome, std::vector<Drug> drugs) {
  ProfiloTerapia t;
  t.Nome = std::move(nome);
  t.Sorgenti = {"referto.pdf"};
  for (auto& d : drugs) {
    TherapyItem it;
    it.PrincipioAttivo = d.ingrediente;
    it.Sorgente = "referto.pdf";
    it.DataPrimaMenzione = d.data;
    t.Farmaci.push_back(std::move(it));
  }
  return t;
}

// Each therapy as "name[drug,drug]".
Strings Shape(const ClinicalProfile& p) {
  Strings out;
  for (const auto& t : p.Terapie) {
    std::string s = t.Nome + "[";
    // The comma goes before every drug but the first: two drugs give "a[x,y]", and a therapy
    // without drugs gives "a[]".
    for (size_t i = 0; i < t.Farmaci.size(); ++i) s += (i ? "," : "") + t.Farmaci[i].PrincipioAttivo;
    out.push_back(s + "]");
  }
  return out;
}

// The gravity of 3, the single source and the single derivation are the starting values that the
// merge tests count from: two merges of one problem must give three derivations and still gravity
// 3.
ProfiloCondizione Condition(std::string nome, std::string code, std::string label = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  // Falls back to c.Nome and not to nome, which was moved from on the line before.
  c.Label = label.empty() ? c.Nome : std::move(label);
  c.CodiceICD9 = std::move(code);
  c.Gravity = 3;
  c.Sorgenti = {"lettera.pdf"};
  c.Derivazioni = {Derivazione{.File = "lettera.pdf"}};
  return c;
}

// A default Time stands for a problem printed without a date, and an empty stato for one without a
// status.
parser::ProblemaMMG Problem(std::string code, std::string descr, Time date = {}, std::string stato = "") {
  return {std::move(code), std::move(descr), date, std::move(stato)};
}

// The dose and posology are the same for each drug made here. The default brand turns up again as
// the Contesto of a therapy the merge creates.
parser::FarmacoMMG GpDrug(std::string ingrediente, std::string brand = "BRAND") {
  return {std::move(ingrediente), std::move(brand), "5MG", "1 cpr/die"};
}

// Serialises the whole profile, so a comparison of two dumps notices a change in whatever field
// the JSON holds, not just in those a test names.
std::string Dump(const ClinicalProfile& p) { return DumpJSON(ToJson(p)); }

// Returns the first condition of that name, or null. The pointer goes into p.Condizioni, so it
// holds only until that vector is changed.
const ProfiloCondizione* Find(const ClinicalProfile& p, std::string_view nome) {
  for (const auto& c : p.Condizioni)
    if (c.Nome == nome) return &c;
  return nullptr;
}

// Counts the derivations that came from the GP record by adding the comparison's 0 or 1. The file
// name must match exactly, upper-case extension included.
int MmgDerivations(const ProfiloCondizione& c) {
  int n = 0;
  for (const auto& d : c.Derivazioni) n += d.File == "millewin.PDF";
  return n;
}

using TherapyClassMutex = testutil::StartedEngineIn2026;
using GpRecordMerge = testutil::StartedEngineIn2026;

TEST_F(TherapyClassMutex, ShippedClassesLoad) {
  // Without this flag the test would pass when no stage has the number 42, as the loop would then
  // check nothing.
  bool found = false;
  for (const auto& st : startup::LastTrace().stage2) {
    if (st.number != 42) continue;
    found = true;
    EXPECT_EQ(st.name, "millewin_integration");
    EXPECT_EQ(st.state, startup::State::Done);
    // This one has to stop the test, because the next lines index both tables.
    ASSERT_EQ(st.tables.size(), 2u);
    EXPECT_EQ(st.tables[0].size, 7u);
    EXPECT_EQ(st.tables[1].size, 64u);
  }
  EXPECT_TRUE(found);
}

// The lookup ignores case and outer blanks, and the molecule must be followed by a blank, an
// underscore or the end of the name. So "rivaroxaban 20 mg" has a class, while "ramiprilato",
// which merely begins with the same letters, has none. An ingredient without a class gives an
// empty string.
TEST_F(TherapyClassMutex, ClassOfAnIngredient) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"RAMIPRIL", "ACE_ARB"},
      {" Ramipril ", "ACE_ARB"},
      {"losartan", "ACE_ARB"},
      {"ramipril/idroclorotiazide", ""},  // no blank after the molecule
      {"rivaroxaban 20 mg", "DOAC"},
      {"warfarin sodico", "AVK"},          // through "warfarin"
      {"warfarin_sodico", "AVK"},
      {"EDOXABAN TOSILATO", "DOAC"},
      {"atorvastatina", "STATINE"},
      {"ramiprilato", ""},
      {"sacubitril_valsartan", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(moleculaClasse(c.in), c.want) << "'" << c.in << "'";
}

// Within a class the drug with the latest first mention stays. A missing date loses to a date, and
// a tie goes to the drug that comes later in the profile. A therapy is dropped only when the
// removal took its last drug; one that had no drugs from the start stays.
TEST_F(TherapyClassMutex, KeepsTheLatestDrugOfEachClass) {
  const Time jan10 = D(2025, 1, 10), may13 = D(2025, 5, 13);
  struct Case {
    const char* what;
    std::vector<ProfiloTerapia> in;
    Strings want;
  } cases[] = {
      {"a later first mention wins; the emptied therapy goes",
       {Therapy("a", {{"rivaroxaban", jan10}}), Therapy("b", {{"apixaban", may13}})},
       {"b[apixaban]"}},
      {"the loser's therapy keeps its other drugs",
       {Therapy("a", {{"rivaroxaban", jan10}, {"bisoprololo", jan10}}), Therapy("b", {{"apixaban", may13}})},
       {"a[bisoprololo]", "b[apixaban]"}},
      {"the date decides, not the place",
       {Therapy("a", {{"apixaban", may13}}), Therapy("b", {{"rivaroxaban", jan10}})},
       {"a[apixaban]"}},
      {"equal dates: the later therapy",
       {Therapy("a", {{"rivaroxaban", jan10}}), Therapy("b", {{"apixaban", jan10}})},
       {"b[apixaban]"}},
      {"no dates, one therapy: the later drug",
       {Therapy("a", {{"rivaroxaban", {}}, {"apixaban", {}}})},
       {"a[apixaban]"}},
      {"a dated drug beats an undated one",
       {Therapy("a", {{"rivaroxaban", jan10}}), Therapy("b", {{"apixaban", {}}})},
       {"a[rivaroxaban]"}},
      {"an ACE inhibitor and a sartan are one class",
       {Therapy("a", {{"RAMIPRIL", {}}}), Therapy("b", {{"losartan", {}}})},
       {"b[losartan]"}},
      {"different classes both stay; so does a therapy without drugs",
       {Therapy("a", {{"ramipril", {}}}), Therapy("b", {{"atorvastatina", {}}}), Therapy("dialisi", {})},
       {"a[ramipril]", "b[atorvastatina]", "dialisi[]"}},
      {"a therapy found by keyword alone survives a removal",
       {Therapy("chemioterapia", {}), Therapy("a", {{"simvastatina", jan10}}), Therapy("b", {{"atorvastatina", may13}})},
       {"chemioterapia[]", "b[atorvastatina]"}},
      {"classes are independent",
       {Therapy("a", {{"warfarin", may13}, {"omeprazolo", jan10}}), Therapy("b", {{"apixaban", jan10}, {"pantoprazolo", may13}})},
       {"a[warfarin]", "b[apixaban,pantoprazolo]"}},
      {"no therapies", {}, {}},
  };
  for (auto& c : cases) {
    ClinicalProfile p;
    // Works on a copy, since the call removes drugs and therapies in place.
    p.Terapie = c.in;
    ApplyTherapyClassMutex(p);
    EXPECT_EQ(Shape(p), c.want) << c.what;
  }
}

TEST_F(TherapyClassMutex, UnreadableClassesRemoveNothing) {
  // Text that is no JSON, a list where an object is expected, and one molecule claimed by two
  // classes, the second time with a capital letter. Each time the start still succeeds, logs a
  // warning and leaves no classes at all, not even those that could be read.
  const char* broken[] = {
      "{not json",
      R"({"classi": ["DOAC"]})",
      R"({"classi": {"DOAC": {"molecules": ["apixaban"]}, "ALTRO": {"molecules": ["Apixaban"]}}})",
  };
  for (const char* doc : broken) {
    SCOPED_TRACE(doc);
    // Has to exist before the start below, whose warnings it collects.
    testutil::LogLines log;
    ASSERT_TRUE(testutil::StartWithDocument("therapy_class_mutex.json", doc).has_value());
    EXPECT_TRUE(log.Any("WARN: therapy_class_mutex.json: "));
    EXPECT_EQ(moleculaClasse("apixaban"), "");

    ClinicalProfile p;
    // The two statins would shrink to the one of 2025 if the classes were loaded.
    p.Terapie = {Therapy("a", {{"simvastatina", D(2024, 1, 1)}}), Therapy("b", {{"atorvastatina", D(2025, 1, 1)}}),
                 Therapy("c", {{"rivaroxaban", {}}})};
    ApplyTherapyClassMutex(p);
    EXPECT_EQ(Shape(p), (Strings{"a[simvastatina]", "b[atorvastatina]", "c[rivaroxaban]"}));
    // Without classes the GP's apixaban pushes out no rivaroxaban. It still lands under
    // "anticoagulante", so the therapy's name does not depend on the class document.
    addMillewinTerapia(p, {GpDrug("APIXABAN")}, Time{});
    EXPECT_EQ(Shape(p), (Strings{"a[simvastatina]", "b[atorvastatina]", "c[rivaroxaban]", "anticoagulante[apixaban]"}));
  }
  // Starts again with the shipped documents, because the broken one replaced the table that
  // moleculaClasse reads.
  ASSERT_TRUE(startup::Run().has_value());
  EXPECT_EQ(moleculaClasse("apixaban"), "DOAC");
}

// The catalogue links code 272.4 to "dislipidemia", so the problem finds the condition by name
// even when the profile has another code or none. The merge fills an empty code but never
// overwrites one, and keeps the earlier first diagnosis. A missing date on either side gives way
// to the known one: no date and 1 June 2015 give 1 June 2015.
TEST_F(GpRecordMerge, ProblemJoinsTheConditionOfItsCatalogueCode) {
  struct Case {
    std::string code;
    Time first;
    Time problemDate;
    std::string wantCode;
    Time wantFirst;
  } cases[] = {
      {"", D(2020, 1, 1), D(2015, 6, 1), "272.4", D(2015, 6, 1)},  // code filled, earlier date kept
      {"272.0", D(2010, 1, 1), D(2015, 6, 1), "272.0", D(2010, 1, 1)},
      {"", Time{}, D(2015, 6, 1), "272.4", D(2015, 6, 1)},
      {"272.4", D(2020, 1, 1), Time{}, "272.4", D(2020, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + FormatRFC3339(c.first) + " " + FormatRFC3339(c.problemDate));
    ClinicalProfile p;
    p.Condizioni = {Condition("dislipidemia", c.code, "Dislipidemia mista"), Condition("ipertensione", "401.9")};
    p.Condizioni[0].DataPrimaDiagnosi = c.first;
    const auto problem = Problem("272.4", "Ipercolesterolemia", c.problemDate);
    // The same problem again, as from a second printout: one more derivation, one source.
    EXPECT_EQ(addMillewinLP(p, {problem}), 1);
    // The second call returns 1 again: the result counts problems that were merged, whether or not
    // they brought anything new.
    EXPECT_EQ(addMillewinLP(p, {problem}), 1);
    ASSERT_EQ(p.Condizioni.size(), 2u);
    const ProfiloCondizione& d = p.Condizioni[0];
    EXPECT_EQ(d.CodiceICD9, c.wantCode);
    EXPECT_EQ(d.DataPrimaDiagnosi, c.wantFirst);
    EXPECT_EQ(d.Sorgenti, (Strings{"lettera.pdf", "millewin.PDF"}));
    // One derivation from the letter plus one for each of the two merges, whereas the source list
    // above names the GP file just once.
    ASSERT_EQ(d.Derivazioni.size(), 3u);
    EXPECT_EQ(MmgDerivations(d), 2);
    // Label and gravity stay as the report gave them; the catalogue's values are for conditions
    // the merge creates.
    EXPECT_EQ(d.Label, "Dislipidemia mista");
    EXPECT_EQ(d.Gravity, 3);
    EXPECT_EQ(MmgDerivations(p.Condizioni[1]), 0);
  }
}

TEST_F(GpRecordMerge, ProblemOfACatalogueConditionNotInTheProfileCreatesIt) {
  ClinicalProfile p;
  p.Condizioni = {Condition("diabete_tipo2", "250.00")};
  // 401.9 belongs to two catalogue conditions: the description's words choose.
  EXPECT_EQ(addMillewinLP(p, {Problem("272.4", "Ipercolesterolemia familiare", D(2018, 3, 1)),
                              Problem("401.9", "Ipertensione arteriosa", D(2012, 1, 1))}),
            2);
  ASSERT_EQ(p.Condizioni.size(), 3u);
  // New conditions are appended in the order of the problem list, after those already there, hence
  // index 1 here and 2 below.
  const ProfiloCondizione& c = p.Condizioni[1];
  EXPECT_EQ(c.Nome, "dislipidemia");
  // Label, specialty and gravity are compared with the loaded tables and not with literals, so new
  // wording in the catalogue does not break the test.
  EXPECT_EQ(c.Label, conditionCodes.at("dislipidemia").Label);
  EXPECT_EQ(c.CodiceICD9, "272.4");
  EXPECT_EQ(c.Specialita, conditionSpecialty.at("dislipidemia"));
  EXPECT_EQ(c.Gravity, conditionGravity.at("dislipidemia"));
  // The GP's own wording is kept as context and as verbatim phrase, while the label comes from the
  // catalogue.
  EXPECT_EQ(c.Contesto, "Ipercolesterolemia familiare");
  EXPECT_EQ(c.Evidenza, "lista_problemi_mmg");
  EXPECT_EQ(c.Sorgenti, Strings{"millewin.PDF"});
  EXPECT_EQ(c.Data, D(2018, 3, 1));
  EXPECT_EQ(c.DataPrimaDiagnosi, D(2018, 3, 1));
  ASSERT_EQ(c.Derivazioni.size(), 1u);
  const Derivazione& d = c.Derivazioni[0];
  EXPECT_EQ(d.File, "millewin.PDF");
  EXPECT_EQ(d.TipoReferto, "Cartella Clinica MMG");
  EXPECT_FALSE(d.Principale);
  EXPECT_EQ(d.Sezione, "lista_problemi_mmg");
  EXPECT_EQ(d.Keyword, "272.4");
  EXPECT_EQ(d.FraseVerbatim, "Ipercolesterolemia familiare");
  EXPECT_EQ(d.PosByte, 0);
  EXPECT_EQ(d.Regole, Strings{"millewin:lista_problemi"});
  EXPECT_TRUE(d.Verbatim);
  EXPECT_EQ(p.Condizioni[2].Nome, "ipertensione");
}

TEST_F(GpRecordMerge, CodesTheCatalogueDoesNotKnowMeetTheProfilesCodes) {
  // The cases below need codes that the catalogue lacks. With a 716 entry the problem could be
  // matched through the catalogue, and the comparison with the profile's own codes would go
  // untested.
  for (const auto& [nome, code] : conditionCodes) ASSERT_FALSE(code.Codice.starts_with("716")) << nome;
  struct Case {
    std::string profileCode, problemCode, want;
  } cases[] = {
      {"716.00", "716.0", "artropatia"},  // one subdivision digit more
      {"716.1", "716.10", "artropatia"},  // trailing zeros dropped
      {"716.9", "716", "artropatia"},     // the code without its subdivision
      {"716", "716.9", "artropatia"},     // and the other way
      {"716.0", "716.00", "mmg_716_00"},  // never one digit fewer
      {"716.9", "716.8", "mmg_716_8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profileCode + " <- " + c.problemCode);
    ClinicalProfile p;
    p.Condizioni = {Condition("artropatia", c.profileCode, "Artropatia")};
    // The capitals, the doubled blank and the trailing dash are there for the label check below: a
    // created condition gets the cleaned description.
    addMillewinLP(p, {Problem(c.problemCode, "ARTROPATIA  POLIDISTRETTUALE -")});
    // A problem that matches nothing creates a condition named "mmg_" plus its code with the dot
    // turned into an underscore: 716.8 becomes mmg_716_8.
    const ProfiloCondizione* got = Find(p, c.want);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(p.Condizioni.size(), c.want == "artropatia" ? 1u : 2u);
    EXPECT_EQ(MmgDerivations(*got), 1);
    if (c.want == "artropatia") {
      // A match on a near code leaves the profile's code alone: 716.00 is not shortened to the
      // problem's 716.0.
      EXPECT_EQ(got->CodiceICD9, c.profileCode);
      EXPECT_EQ(got->Label, "Artropatia");
    } else {
      EXPECT_EQ(got->Label, "Artropatia polidistrettuale");
      EXPECT_EQ(got->CodiceICD9, c.problemCode);
      // With no catalogue entry to copy from, gravity is 5 and the specialty stays empty.
      EXPECT_EQ(got->Gravity, 5);
      EXPECT_EQ(got->Specialita, "");
    }
  }
}

// The second 716.90 joins the condition the first one created. The label stays that of the first
// line, and the date comes from the second, as the first had none. The problem without a code is
// skipped and not counted, so three lines give 2.
TEST_F(GpRecordMerge, OneUnknownCodeMakesOneCondition) {
  ClinicalProfile p;
  EXPECT_EQ(addMillewinLP(p, {Problem("716.90", "Artropatia"), Problem("", "Senza codice"),
                              Problem("716.90", "Artropatia delle mani", D(2019, 1, 1))}),
            2);
  ASSERT_EQ(p.Condizioni.size(), 1u);
  EXPECT_EQ(p.Condizioni[0].Nome, "mmg_716_90");
  EXPECT_EQ(p.Condizioni[0].Label, "Artropatia");
  EXPECT_EQ(p.Condizioni[0].Derivazioni.size(), 2u);
  EXPECT_EQ(p.Condizioni[0].Sorgenti, Strings{"millewin.PDF"});
  EXPECT_EQ(p.Condizioni[0].DataPrimaDiagnosi, D(2019, 1, 1));
}

// A problem marked "Risolto" may add a derivation to a condition the profile already has, but
// creates none. Just 272.4 is therefore counted, and 427.31 is left out although the catalogue
// knows it.
TEST_F(GpRecordMerge, AHealedProblemCreatesNoCondition) {
  ClinicalProfile p;
  p.Condizioni = {Condition("dislipidemia", "272.4")};
  EXPECT_EQ(addMillewinLP(p, {Problem("550.90", "Ernia inguinale", D(2016, 1, 1), "Risolto"),
                              Problem("272.4", "Dislipidemia", D(2016, 1, 1), "Risolto"),
                              Problem("427.31", "Fibrillazione atriale", {}, "Risolto")}),
            1);
  ASSERT_EQ(p.Condizioni.size(), 1u);
  EXPECT_EQ(MmgDerivations(p.Condizioni[0]), 1);
}

// The label is put in sentence case, accented letters included. Sizes such as "2x3 cm", question
// marks, side marks and everything from a "+" on are dropped, and so are loose dashes and
// punctuation at the ends. A hyphen inside a word stays, as in "follow-up". A description made
// only of punctuation gives an empty label.
TEST_F(GpRecordMerge, LabelOfAnUnmatchedProblem) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"IPERTENSIONE ARTERIOSA  ESSENZIALE -", "Ipertensione arteriosa essenziale"},
      {"Nodulo tiroideo 2x3 cm", "Nodulo tiroideo"},
      {"Nodulo epatico 1,5 X 2 cm in follow-up", "Nodulo epatico in follow-up"},
      {"Diabete mellito tipo 2 +retinopatia", "Diabete mellito tipo 2"},
      {"Gonartrosi -dx +sx", "Gonartrosi"},
      {"Epatopatia ?? da definire", "Epatopatia da definire"},
      {"Artrosi- ginocchio-", "Artrosi ginocchio"},
      {"  ESITI DI FRATTURA DEL FEMORE, PIÙ VOLTE.  ", "Esiti di frattura del femore, più volte"},
      {" - ; ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalizeDescr(c.in), c.want) << "'" << c.in << "'";
}

TEST_F(GpRecordMerge, ChoiceAmongCatalogueCandidates) {
  EXPECT_EQ(tokenOverlap("a b a c", "a c"), 3);  // repeats of the first text count
  // Words are split at blanks alone, so "ipertensione," with its comma differs from "ipertensione"
  // and only "arteriosa" counts.
  EXPECT_EQ(tokenOverlap("ipertensione, arteriosa", "ipertensione arteriosa"), 1);
  EXPECT_EQ(tokenOverlap("", "a"), 0);

  struct Case {
    Strings candidates;
    const char* descr;
    const char* want;
  } cases[] = {
      {{}, "Ipertensione", ""},
      {{"crisi_ipertensiva"}, "Ipertensione arteriosa", "crisi_ipertensiva"},
      {{"crisi_ipertensiva", "ipertensione"}, "IPERTENSIONE ARTERIOSA", "ipertensione"},
      {{"crisi_ipertensiva", "ipertensione"}, "Pressione alta", "crisi_ipertensiva"},  // all 0: the first
      {{"ipertensione", "crisi_ipertensiva"}, "Pressione alta", "ipertensione"},
  };
  // The candidate that shares the most words with the description wins, whatever the case of the
  // letters, and a tie goes to the first in the list. A score of zero still yields a candidate;
  // only an empty list yields an empty name.
  for (const auto& c : cases) {
    BestCond b = pickBestCond(c.candidates, c.descr, "401.9");
    EXPECT_EQ(b.nome, c.want) << c.descr;
    // The empty name has to be kept away from at(), which throws for a key it does not have.
    EXPECT_EQ(b.label, b.nome.empty() ? "" : conditionCodes.at(b.nome).Label) << c.descr;
  }
}

// The newest statement of a course wins between the reports' history and the GP's printout: a
// drug a report stopped before the printout is current again when the GP lists it; one a report
// stopped after it stays in the history and is not listed as current.
TEST_F(GpRecordMerge, GpListAndTheHistoryOfTheReports) {
  ClinicalProfile p;
  p.TerapiePregresse = {Therapy("ace_inibitore", {{"ramipril", D(2024, 6, 1)}}),
                        Therapy("antidiabetico", {{"metformina", D(2025, 12, 1)}})};
  for (auto& t : p.TerapiePregresse) t.Farmaci[0].Stato = "sospeso";
  // Only ramipril is taken: its stop in June 2024 is older than the printout of 2 October 2025,
  // while metformin's in December 2025 is newer.
  EXPECT_EQ(addMillewinTerapia(p, {GpDrug("RAMIPRIL"), GpDrug("METFORMINA")}, D(2025, 10, 2)), 1);
  EXPECT_EQ(Shape(p), Strings{"ace_inibitore[ramipril]"});
  EXPECT_EQ(p.Terapie[0].Farmaci[0].ATCCode, "C09AA05");
  // The ramipril entry has left the history, so the drug is not listed as both stopped and
  // current.
  ASSERT_EQ(p.TerapiePregresse.size(), 1u);
  EXPECT_EQ(p.TerapiePregresse[0].Farmaci[0].PrincipioAttivo, "metformina");
}

TEST_F(GpRecordMerge, GpDrugsReplaceTheReportDrugsOfTheirClass) {
  ClinicalProfile p;
  p.Terapie = {Therapy("anticoagulante", {{"rivaroxaban", D(2025, 3, 2)}, {"enoxaparina", {}}}),
               Therapy("ipolipemizzante", {{"atorvastatina", {}}}), Therapy("ossigenoterapia", {}),
               Therapy("antidiabetico", {{"metformina", {}}}), Therapy("insulina", {{"insulina_glargine", {}}})};
  const Time printed = D(2025, 10, 2);
  // Six lines go in and 3 is returned: apixaban, rosuvastatin and acetylsalicylic acid are added,
  // metformin and insulin glargine are already in the profile, and the blank ingredient is
  // ignored. The class rule then removes rivaroxaban and atorvastatin; the latter was the only
  // drug of "ipolipemizzante", so that therapy goes too. "ossigenoterapia" had no drugs to begin
  // with and stays.
  EXPECT_EQ(addMillewinTerapia(p,
                               {{"APIXABAN", "ELIQUIS 5MG*56CPR", "5MG", "1 cpr x 2/die"}, GpDrug("ROSUVASTATINA"),
                                GpDrug(" METFORMINA "), GpDrug("INSULINA GLARGINE"), GpDrug("ACIDO ACETILSALICILICO"),
                                GpDrug("  ")},
                               printed),
            3);
  // Each GP line is resolved through the drug table: the table's ingredient and ATC code, under
  // its therapy class (beside the report drugs the class keeps); a molecule a report already
  // names stays one item.
  EXPECT_EQ(Shape(p), (Strings{"anticoagulante[enoxaparina,apixaban]", "ossigenoterapia[]", "antidiabetico[metformina]",
                               "insulina[insulina_glargine]", "statina[rosuvastatina]",
                               "antiaggregante[acido_acetilsalicilico]"}));
  // A therapy that already existed gets the GP file added at the end of its sources.
  EXPECT_EQ(p.Terapie[0].Sorgenti.back(), "millewin.PDF");
  const TherapyItem& f = p.Terapie[0].Farmaci[1];
  EXPECT_EQ(f.ATCCode, "B01AF02");
  EXPECT_EQ(f.NomeCommerciale, "ELIQUIS 5MG*56CPR");
  EXPECT_EQ(f.Dose, "5MG");
  EXPECT_EQ(f.Posologia, "1 cpr x 2/die");
  EXPECT_EQ(f.Sorgente, "millewin.PDF");
  EXPECT_EQ(f.DataPrimaMenzione, printed);
  // This therapy was created by the merge, so its only source is the GP file, its context is the
  // brand name, and it has no derivations.
  const ProfiloTerapia& t = p.Terapie[4];
  EXPECT_EQ(t.Sorgenti, Strings{"millewin.PDF"});
  EXPECT_EQ(t.Contesto, "BRAND");
  EXPECT_EQ(t.Tipo, "farmaco");
  EXPECT_EQ(t.Classe, "");
  EXPECT_TRUE(t.Derivazioni.empty());
  EXPECT_EQ(t.Farmaci[0].ATCCode, "C10AA07");
  EXPECT_EQ(p.Terapie[5].Farmaci[0].ATCCode, "B01AC06");

  // A second printout: its anticoagulant takes the place of the first one's; without a print
  // date the drug has no first mention.
  addMillewinTerapia(p, {GpDrug("RIVAROXABAN")}, Time{});
  // Here the print date does not decide: the undated rivaroxaban replaces the apixaban dated 2
  // October 2025. A drug from the GP list being merged wins over others of its class, unlike in
  // ApplyTherapyClassMutex.
  EXPECT_EQ(Shape(p)[0], "anticoagulante[enoxaparina,rivaroxaban]");
  // The second printout lists no statin, yet the first one's stays. A merge adds and replaces, but
  // does not remove a drug just because the new list lacks it.
  EXPECT_EQ(Shape(p)[4], "statina[rosuvastatina]");
  // A zero print date has to become an empty optional; stored as a date it would beat undated
  // drugs in the class rule.
  EXPECT_FALSE(p.Terapie[0].Farmaci[1].DataPrimaMenzione.has_value());

  // A line the table does not know keeps its written ingredient, under a therapy of its own.
  addMillewinTerapia(p, {GpDrug("PIPPOLINA")}, printed);
  // The therapy's name is "millewin_" plus the ingredient in lower case, while the drug itself
  // keeps the GP's capitals.
  EXPECT_EQ(Shape(p).back(), "millewin_pippolina[PIPPOLINA]");
  EXPECT_EQ(p.Terapie.back().Farmaci[0].ATCCode, "");
}

// Right after a start the code index does not exist yet: analyses that need it at the same
// time all see it whole.
TEST_F(GpRecordMerge, CodeIndexIsBuiltOnceForConcurrentAnalyses) {
  ASSERT_TRUE(startup::Run().has_value());
  // Each thread has a profile of its own, so the engine's tables and the code index are what the
  // threads share. The vector must not grow while they run, as each holds a reference to an
  // element.
  std::vector<ClinicalProfile> profiles(8);
  std::vector<std::thread> threads;
  for (auto& p : profiles)
    threads.emplace_back([&p] {
      addMillewinLP(p, {Problem("401.9", "Ipertensione arteriosa"), Problem("427.31", "Fibrillazione atriale")});
    });
  // The profiles may be read only after all threads have ended.
  for (auto& t : threads) t.join();
  for (const auto& p : profiles) {
    ASSERT_EQ(p.Condizioni.size(), 2u);
    // A thread that met a half-filled index would have treated 401.9 as unknown and created an
    // mmg_ condition instead.
    EXPECT_EQ(p.Condizioni[0].Nome, "ipertensione");
    EXPECT_EQ(p.Condizioni[1].Nome, "fibrillazione_atriale");
  }
}

TEST_F(GpRecordMerge, ExportWithNothingChangesNothing) {
  ClinicalProfile p;
  p.Condizioni = {Condition("dislipidemia", "272.4")};
  p.Terapie = {Therapy("anticoagulante", {{"rivaroxaban", {}}})};
  const std::string before = Dump(p);
  // Two ways to have nothing to merge: a recognised export with empty lists, and filled lists
  // without the IsMillewin mark. Both must return false and leave the profile as it was, even
  // though a print date is present in the first.
  parser::MillewinExport empty{.IsMillewin = true, .DataStampa = D(2025, 10, 2)};
  EXPECT_FALSE(AddMillewinExportToProfile(p, empty));
  parser::MillewinExport notExport{.Problemi = {Problem("401.9", "Ipertensione")}, .Terapie = {GpDrug("APIXABAN")}};
  EXPECT_FALSE(AddMillewinExportToProfile(p, notExport));
  EXPECT_EQ(Dump(p), before);
}

// The pass list merges every printout among the documents and counts only those something was
// taken from; the class step that follows leaves the GP's anticoagulant alone.
TEST_F(GpRecordMerge, PassListCountsTheExportsItMerged) {
  auto doc = [](std::string name, std::string text) {
    DocParsed d;
    d.NomeFile = std::move(name);
    d.Testo = std::move(text);
    // Set on the discharge letter too, which still must not count as a printout: the flag alone is
    // not enough.
    d.SorgenteMillewin = true;
    return d;
  };
  const std::string head = "Cartella clinica di ROSSI GIULIA: stampa\nData stampa 02/10/2025\n";
  ProfileInputs in{.now = D(2026, 6, 15)};
  in.docs = {doc("millewin_vuota.pdf", head + "Lista dei problemi\n"),
             doc("millewin.pdf", head + "Lista dei problemi\n(401.9) Ipertensione arteriosa (2012)\n"
                                        "Terapia continuativa\nELIQUIS 5MG*56CPR [APIXABAN] (1 cpr x 2/die)\n"),
             doc("lettera.pdf", "Lettera di dimissione. Terapia: apixaban.")};
  ProfileOutcome out = FinishProfile(StartProfile({}, in.now), in);
  // Counts by prefix, so a second line with another number would be noticed as well as a repeated
  // one.
  int lines = 0;
  for (const auto& w : out.warnings) lines += w.starts_with("Stampe Millewin");
  EXPECT_EQ(lines, 1);
  EXPECT_NE(std::find(out.warnings.begin(), out.warnings.end(),
                      "Stampe Millewin integrate: 1 (Lista Problemi + Terapia continuativa MMG gold)"),
            out.warnings.end());
  const ProfiloCondizione* c = Find(out.profile, "ipertensione");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(MmgDerivations(*c), 1);
  // The letter names apixaban as well, and the result still holds the drug once.
  EXPECT_EQ(Shape(out.profile), Strings{"anticoagulante[apixaban]"});

  // Takes out the one printout with content and leaves the empty one and the letter. The warning
  // must then be absent altogether, not report a count of 0.
  in.docs.erase(in.docs.begin() + 1);
  out = FinishProfile(StartProfile({}, in.now), in);
  for (const auto& w : out.warnings) EXPECT_FALSE(w.starts_with("Stampe Millewin")) << w;
}

}  // namespace
}  // namespace breluna::engine
