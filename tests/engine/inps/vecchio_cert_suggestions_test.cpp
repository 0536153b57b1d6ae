/*
 * Checks the suggestions drawn from a clinical profile: the purposes a certificate may serve, the
 * tick boxes, the attendance allowance and intellectual disability. Small builders make profiles
 * from conditions, scores or report texts, and tables of cases pair each profile with the exact
 * reasons expected. A box or answer is "SI" when it has reasons and "non_mi_esprimo" when it has
 * none, so the reasons carry the result. Many cases sit in pairs on either side of a threshold.
 * The last test runs the profile pass itself and looks at what it stores.
 */
#include "engine/inps/vecchio_cert_suggestions.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

using Strings = std::vector<std::string>;

class VecchioCertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

ProfiloCondizione Cond(std::string nome, std::string code = "", int gravity = 4, std::string label = "") {
  ProfiloCondizione c;
  // The label falls back to a copy of the name, so it has to be set before the next line moves the
  // name away. Swapping the two lines would leave such labels without their text.
  c.Label = label.empty() ? nome : std::move(label);
  c.Nome = std::move(nome);
  c.CodiceICD9 = std::move(code);
  c.Gravity = gravity;
  return c;
}

// The default age of 70 lies above the working ages, which end at 67, and below the 79 and over
// used for the geriatric rules. Cases that give no age therefore test the conditions alone.
ClinicalProfile Profile(std::vector<ProfiloCondizione> conds, int eta = 70) {
  ClinicalProfile p;
  p.Condizioni = std::move(conds);
  p.Eta = eta;
  return p;
}

// Leaves the condition list empty, so a reason found in such a profile can come only from its
// scores.
ClinicalProfile Scored(std::map<std::string, ScoreClinico> scores, int eta = 70) {
  ClinicalProfile p = Profile({}, eta);
  p.ScoreClinici = std::move(scores);
  return p;
}

ClinicalProfile WithText(std::string testo) {
  ClinicalProfile p;
  p.Documenti.push_back({.NomeFile = "visita.pdf", .Testo = std::move(testo)});
  // The record is built from the documents, so it must follow the push above. Built earlier, it
  // would hold no report and the text cases would find nothing.
  p.Referti = BuildRecord(p.Documenti, {});
  return p;
}

// One report per text, each with its date (0 for an undated reprint).
struct Dated {
  int year;
  std::string testo;
};
ClinicalProfile WithReports(const std::vector<Dated>& reports) {
  ClinicalProfile p;
  int n = 0;
  for (const auto& r : reports) {
    // The running number gives each report its own file name, so that several reports in one
    // profile stay distinct.
    DocParsed d{.NomeFile = "referto_" + std::to_string(++n) + ".pdf", .Testo = r.testo};
    // A dated report falls on 1 June of its year, which is enough to order reports by year. Year 0
    // leaves the date unset and marks it unreliable instead.
    if (r.year) d.DataDocumento = *MakeDate(r.year, 6, 1);
    else d.DataInaffidabile = true;
    p.Documenti.push_back(std::move(d));
  }
  p.Referti = BuildRecord(p.Documenti, {});
  return p;
}

// Keeps the order in which the purposes are suggested, so the tables check that order too.
Strings Purposes(const ClinicalProfile& p) {
  Strings out;
  for (const auto& f : SuggerisciFinalitaRilascio(p)) out.push_back(f.Finalita);
  return out;
}

TEST_F(VecchioCertTest, PurposesByConditionsAndAge) {
  struct Case {
    std::string name;
    ClinicalProfile p;
    Strings purposes;
  };
  // Age adds to an invalidating condition: at 16 both work and school purposes appear, at 0
  // neither, and work stops between 67 and 68. Blindness of gravity 2 brings only its own purpose,
  // without the civil invalidity that graver conditions bring. Blindness and deafness together add
  // a third purpose after their own two.
  const Case cases[] = {
      {"no conditions", Profile({}, 16), {}},
      {"age 16, one invalidating condition", Profile({Cond("epilessia", "", 4)}, 16),
       {"invalidita_civile", "handicap", "disabilita", "inclusione_scolastica"}},
      {"age 0", Profile({Cond("cardiopatia_congenita", "", 6)}, 0), {"invalidita_civile", "handicap"}},
      {"age 67", Profile({Cond("irc", "", 5)}, 67), {"invalidita_civile", "handicap", "disabilita"}},
      {"age 68", Profile({Cond("irc", "", 5)}, 68), {"invalidita_civile", "handicap"}},
      {"total blindness of gravity 2 alone", Profile({Cond("cecita", "369.00", 2)}), {"cecita"}},
      {"blindness and prelingual deafness",
       Profile({Cond("cecita", "369.4", 2), Cond("sordita", "389.18", 2)}),
       {"cecita", "sordita", "sordocecita"}},
      {"partial blindness is no purpose", Profile({Cond("ipovisione", "369.1", 2)}), {}},
      {"oncological family history does not invalidate", Profile({Cond("familiarita_oncologica", "", 5)}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Purposes(c.p), c.purposes) << c.name;
}

TEST_F(VecchioCertTest, PurposeReasons) {
  std::vector<ProfiloCondizione> conds;
  // Five conditions of gravity 3 all invalidate, yet the reason names just the first three labels,
  // in profile order.
  for (std::string n : {"a", "b", "c", "d", "e"}) conds.push_back(Cond(n, "", 3, "Label " + n));
  // Gravity 2 keeps this condition from invalidating, and its place at the end keeps it out of the
  // labels listed. Its code 428.0 must still be found for the second purpose.
  conds.push_back(Cond("scompenso_cardiaco", "428.0", 2, "Scompenso cardiaco"));
  auto f = SuggerisciFinalitaRilascio(Profile(conds, 40));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Reasons, Strings{"Cond invalidanti documentate: Label a, Label b, Label c"});
  // The decree code of any condition, invalidating or not, names the L.104 severe paragraph.
  EXPECT_EQ(f[1].Reasons, Strings{"Patologia cronica + criteri D.M. 2/8/2007 (esclusione visite controllo) — verifica "
                                  "L.104 art. 3 c. 3 grave"});
  EXPECT_EQ(f[2].Reasons,
            Strings{"Eta' lavorativa (40 anni) + cond invalidante: candidato collocamento mirato L. 68/1999 (>=46% IT)"});

  // With no decree code the handicap reason falls back to the general wording, and at 12 the third
  // purpose is school inclusion in place of work.
  f = SuggerisciFinalitaRilascio(Profile({Cond("epilessia", "", 4, "Epilessia")}, 12));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].Reasons, Strings{"Patologia cronica documentata — la commissione INPS valuta L.104 art. 3 c. 1 (non "
                                  "grave) vs c. 3 (grave)"});
  EXPECT_EQ(f[2].Reasons, Strings{"Eta' scolare (12 anni) + cond invalidante: accertamento per inclusione scolastica "
                                  "(L. 107/2015)"});

  f = SuggerisciFinalitaRilascio(Profile({Cond("cecita", "369.00", 2, "Cecita'"), Cond("sordita", "389.7", 2, "Sordita'")}));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Reasons, Strings{"Cecita' (369.00)"});
  EXPECT_EQ(f[1].Reasons, Strings{"Sordita' (389.7)"});
  EXPECT_EQ(f[2].Reasons, Strings{"Compresenza cecita' totale + sordita' prelinguale (L. 24 giugno 2010 n. 107)"});
}

// One box of each profile: its reasons, and "SI" exactly when it has some.
struct BoxCase {
  std::string name;
  ClinicalProfile p;
  Strings reasons;
};
// The pointer to member picks which box to read, so one table format serves several boxes. Value
// and reasons are compared separately, which catches a box that says "SI" without a reason or
// gives a reason without "SI".
void ExpectBox(const std::vector<BoxCase>& cases, CheckboxBox CheckboxSuggestions::*box) {
  for (const auto& c : cases) {
    CheckboxBox got = SuggerisciCheckboxes(c.p).*box;
    EXPECT_EQ(got.Reasons, c.reasons) << c.name;
    EXPECT_EQ(got.Valore, c.reasons.empty() ? "non_mi_esprimo" : "SI") << c.name;
  }
}

TEST_F(VecchioCertTest, GravityBox) {
  // The names differ by number so that each entry is a condition of its own, and the shared code
  // 401.1 gives no gravity reason by itself. Only age and count can then tick the box.
  auto plain = [](int n) {
    std::vector<ProfiloCondizione> conds;
    for (int i = 0; i < n; ++i) conds.push_back(Cond("cond_" + std::to_string(i), "401.1"));
    return conds;
  };
  // Adds one entry that exists only to tick a box. It must not count as a documented condition:
  // four plain ones plus this one at 85 stay below the five needed.
  auto withCheckboxOnly = [&](int n) {
    auto conds = plain(n);
    conds.push_back(Cond("intrasportabilita"));
    conds.back().CheckboxOnly = true;
    return conds;
  };
  const std::string geriatric = "Polipatologia cronica in eta' geriatrica";
  // The count needed falls with age: five at 85, four at 92, three at 95. The cases at 79 and 94
  // miss by age alone. For 342.92 the label decides, since the same code ticks the box for a
  // plegia and not for a paresis.
  ExpectBox({
      {"decree code", Profile({Cond("scompenso_cardiaco", "428.0", 7, "Scompenso cardiaco")}),
       {"Scompenso cardiaco (428.0)"}},
      {"hemiplegia code", Profile({Cond("emiplegia", "342.92", 8, "Emiplegia sinistra")}), {"Emiplegia sinistra (342.92)"}},
      {"the same code of a hemiparesis", Profile({Cond("emiplegia", "342.92", 8, "Emiparesi sinistra")}), {}},
      {"85, five conditions", Profile(plain(5), 85), {geriatric + " (85 anni, 5 cond documentate)"}},
      {"85, four conditions and a checkbox-only one", Profile(withCheckboxOnly(4), 85), {}},
      {"79, five conditions", Profile(plain(5), 79), {}},
      {"92, four conditions", Profile(plain(4), 92), {geriatric + " (92 anni, 4 cond documentate)"}},
      {"94, three conditions", Profile(plain(3), 94), {}},
      {"95, three conditions", Profile(plain(3), 95), {geriatric + " (95 anni, 3 cond documentate)"}},
  }, &CheckboxSuggestions::Gravita);
}

TEST_F(VecchioCertTest, NeoplasiaBox) {
  struct Case {
    ProfiloCondizione cond;
    bool si;
  };
  // A condition gets in by its name or by its code: "leucemia" needs no code, and 208.9 counts
  // under an unrelated name, while 209.0 is already outside. The label can still rule it out, as
  // with "Esiti di", "in remissione" or "libero da malattia", even where the code is that of a
  // tumour.
  const Case cases[] = {
      {Cond("neoplasia_polmone", "162.9", 8, "Esiti di neoplasia polmonare"), false},
      {Cond("ca_mammella", "174.9", 8, "Carcinoma della mammella"), true},
      {Cond("storia_neoplasia", "V10.3", 3, "Storia di tumore della mammella"), false},
      {Cond("linfoma_hodgkin", "", 8, "Linfoma di Hodgkin"), true},
      {Cond("leucemia", "", 8, "Leucemia"), true},
      {Cond("leucemia_linfatica", "", 8, "Leucemia linfatica cronica"), false},  // neither listed nor coded
      {Cond("mieloma", "203.00", 8, "Mieloma multiplo in remissione"), false},
      {Cond("familiarita_oncologica", "V16.3", 1, "Familiarita' oncologica"), false},
      {Cond("policitemia", "208.9", 4, "Leucemia NAS"), true},
      {Cond("iperplasia", "209.0", 4, "Tumore neuroendocrino"), false},
      // The box reads a tumour as the neoplasia question does: free of disease is not in progress.
      {Cond("neoplasia_attiva", "153.9", 8, "Adenocarcinoma del sigma libero da malattia"), false},
      {Cond("neoplasia_attiva", "153.9", 8, "Adenocarcinoma del sigma in chemioterapia"), true},
  };
  for (const auto& c : cases) {
    CheckboxBox box = SuggerisciCheckboxes(Profile({c.cond})).NeoplasticaInAtto;
    EXPECT_EQ(box.Valore, c.si ? "SI" : "non_mi_esprimo") << c.cond.Label;
    // The brackets are printed even when the condition has no code, so an uncoded leukaemia gives
    // "Leucemia ()".
    if (c.si) EXPECT_EQ(box.Reasons, Strings{c.cond.Label + " (" + c.cond.CodiceICD9 + ")"});
  }

  // Seven distinct tumours: the box keeps five reasons.
  std::vector<ProfiloCondizione> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(Cond("neoplasia_" + std::to_string(i), "", 8, "Tumore " + std::to_string(i)));
  // Repeats the first tumour at the end. The expected list still opens with a single "Tumore 0"
  // and stops at five.
  seven.push_back(seven[0]);
  auto reasons = SuggerisciCheckboxes(Profile(seven)).NeoplasticaInAtto.Reasons;
  EXPECT_EQ(reasons, (Strings{"Tumore 0 ()", "Tumore 1 ()", "Tumore 2 ()", "Tumore 3 ()", "Tumore 4 ()"}));
}

TEST_F(VecchioCertTest, CannotBeMovedBox) {
  // Barthel must be below 40. The value 39.6 is compared with its decimals and passes, then is
  // shown cut down to 39, not rounded to 40. An ADL of 0 is read as absent, not as the worst
  // score. Repeated conditions give one reason, placed where the first one stood.
  ExpectBox({
      {"Barthel 40", Scored({{"Barthel", {.Valore = 40}}}), {}},
      {"Barthel 39.6", Scored({{"Barthel", {.Valore = 39.6}}}), {"Barthel 39/100 (dipendenza grave)"}},
      {"ADL 2 and frailty 7", Scored({{"ADL", {.Valore = 2}}, {"FRAILTY", {.Valore = 7}}}),
       {"ADL 2/6 (autonomia gravemente compromessa)", "Frailty 7 (molto fragile)"}},
      {"ADL 0 is no value", Scored({{"ADL", {.Valore = 0}}, {"FRAILTY", {.Valore = 6.9}}}), {}},
      {"bedridden twice, then SLA",
       Profile({Cond("allettamento"), Cond("sla"), Cond("allettamento")}),
       {"Allettamento documentato", "SLA avanzata"}},
  }, &CheckboxSuggestions::Intrasportabile);
}

TEST_F(VecchioCertTest, AttendanceAllowance) {
  struct Case {
    std::string name;
    ClinicalProfile p;
    Strings walking, daily;
  };
  // Takes the description before the stage, the reverse of the field order in ScoreClinico. A case
  // that has only a stage must pass an empty description first.
  auto score = [](double v, std::string descrizione = "", std::string stadio = "") {
    return ScoreClinico{.Valore = v, .Stadio = std::move(stadio), .Descrizione = std::move(descrizione)};
  };
  // Each case lists the walking reasons, then the daily-life ones, and the two are independent:
  // ECOG 4 gives both, ECOG 3 only the second. One condition can give two walking reasons, by name
  // and by code, as coded paraplegia does. Cutoffs are tested from both sides, such as Karnofsky
  // 30 and 40 for walking, IADL 6 and 5 of 8 for daily life, and dementia of gravity 6 and 5.
  const Case cases[] = {
      {"total blindness", Profile({Cond("cecita", "369.00", 2, "Cecita' bilaterale")}), {"Cecita' totale 369.00"}, {}},
      {"blindness of one eye", Profile({Cond("cecita", "369.05", 2)}), {}, {}},
      {"paraplegia coded", Profile({Cond("paraplegia", "344.1", 8, "Paraplegia")}), {"Paraplegia", "Paraplegia (344.1)"}, {}},
      {"status after amputation", Profile({Cond("amputazione", "V49.84", 8, "Amputazione")}), {"Amputazione (V49.84)"}, {}},
      {"bedridden twice", Profile({Cond("allettamento"), Cond("allettamento")}), {"Allettamento documentato"},
       {"Allettamento documentato"}},
      {"severe dementia by code", Profile({Cond("demenza_senile", "290.0", 6, "Demenza senile")}), {},
       {"Demenza senile (290.0, gravity 6)"}},
      {"moderate dementia by code", Profile({Cond("demenza_senile", "290.0", 5)}), {}, {}},
      {"Barthel 40", Scored({{"Barthel", score(40)}}), {}, {}},
      {"Barthel 39", Scored({{"Barthel", score(39)}}), {}, {"Barthel 39 (severa dipendenza)"}},
      {"ECOG 4", Scored({{"ECOG", score(4)}}), {"ECOG PS 4 (totalmente disabile, costretto a letto)"},
       {"ECOG PS 4 (incapace di cura di sé)"}},
      {"ECOG 3 with its stage", Scored({{"ECOG", score(3, "", "PS3")}}), {},
       {"ECOG PS PS3 (letto/sedia >50% del tempo, autonomia compromessa)"}},
      {"Karnofsky 30", Scored({{"Karnofsky", score(30)}}), {"Karnofsky KPS 30% (severamente disabile)"},
       {"Karnofsky KPS 30% (richiede assistenza considerevole)"}},
      {"KPS 40", Scored({{"KPS", score(40)}}), {}, {"Karnofsky KPS 40% (richiede assistenza considerevole)"}},
      // Scales in ascending name order; a description is shown in place of the value.
      {"cognitive scales",
       Scored({{"MoCA", score(18)}, {"CDR", score(2, "", "2")}, {"MMSE", score(10, "MMSE 10/30")}, {"IADL", score(1)},
               {"NPI", score(40)}, {"Test dell'orologio", score(3)}}),
       {},
       {"CDR 2 (demenza moderata-grave, Hughes et al., 1982)", "ADL 1 (perdita autonomia funzionale)",
        "MMSE MMSE 10/30 (demenza severa)",
        "MoCA 18/30 (deterioramento cognitivo significativo, cutoff <26 secondo Nasreddine et al., 2005)",
        "NPI 40/144 (disturbi comportamentali significativi)", "Clock Drawing 3/10 (deficit cognitivo-esecutivo)"}},
      {"CDR 1 and a CDR-SB name", Scored({{"CDR", score(1)}, {"CDR-SB", score(9)}}), {}, {}},
      {"IADL 6/8 in a report", WithText("Valutazione: IADL 6/8 funzioni perse."), {},
       {"IADL 6/8 funzioni perse (perdita totale autonomia strumentale)"}},
      {"IADL 5/8 in a report", WithText("Valutazione: IADL: 5/8 funzioni perse."), {}, {}},
      // Only the first match of each expression counts.
      {"first IADL only", WithText("IADL 2/8 funzioni perse; oggi IADL 7/8 funzioni perse"), {}, {}},
      {"BADL 4/6 in capitals", WithText("BADL = 4 / 6 FUNZIONI PERSE"), {},
       {"BADL 4/6 funzioni perse (perdita autonomia base)"}},
      {"a count that does not read", WithText("IADL 99999999999999999999/8 funzioni perse"), {}, {}},
      // A relative's assessment, or one only planned, is no reason of the patient's; the same
      // count with the relative named in another clause is.
      {"the sister's IADL", WithText("La sorella convivente presenta IADL 7/8 funzioni perse."), {}, {}},
      {"BADL of the mother, named after it", WithText("BADL 5/6 funzioni perse nella madre."), {}, {}},
      {"an IADL to assess", WithText("Da eseguire valutazione IADL 7/8 funzioni perse al domicilio."), {}, {}},
      {"near miss: the patient's IADL, assisted by her son", WithText("IADL 7/8 funzioni perse. Assistita dal figlio."),
       {}, {"IADL 7/8 funzioni perse (perdita totale autonomia strumentale)"}},
      // The newest dated report that counts the lost functions is the patient's state now, in
      // whatever order the folder lists them. Near misses: a newer count that is worse, and an
      // undated reprint beside a dated report.
      {"an older count, improved since",
       WithReports({{2025, "Valutazione geriatrica: IADL 3/8 funzioni perse."}, {2023, "Scheda: IADL 7/8 funzioni perse."}}),
       {}, {}},
      {"an older count, listed last",
       WithReports({{2023, "Scheda: IADL 7/8 funzioni perse."}, {2025, "Valutazione geriatrica: IADL 3/8 funzioni perse."}}),
       {}, {}},
      {"near miss: the newer count is worse",
       WithReports({{2023, "Scheda: IADL 3/8 funzioni perse."}, {2025, "Valutazione geriatrica: IADL 7/8 funzioni perse."}}),
       {}, {"IADL 7/8 funzioni perse (perdita totale autonomia strumentale)"}},
      {"near miss: an undated reprint beside a dated count",
       WithReports({{0, "Copia: IADL 2/8 funzioni perse."}, {2024, "Valutazione: IADL 6/8 funzioni perse."}}),
       {}, {"IADL 6/8 funzioni perse (perdita totale autonomia strumentale)"}},
      {"90 with paraplegia", Profile({Cond("paraplegia")}, 90), {"Paraplegia"},
       {"Compromissione autonomia AVQ in eta' geriatrica (90 anni) con impossibilita' deambulare"}},
      {"89 with paraplegia", Profile({Cond("paraplegia")}, 89), {"Paraplegia"}, {}},
      // The hemiplegia entry and its code hold the paresis too: a paresis the label names as
      // written keeps the patient walking; the plegia does not.
      {"hemiparesis after a head injury",
       Profile({Cond("emiplegia", "342.91", 8, "Emiparesi destra (emisfero dominante)")}), {}, {}},
      {"hemiparesis after a stroke",
       Profile({Cond("emiplegia", "438.22", 8, "Emiparesi sinistra da malattia cerebrovascolare (emisfero non dominante)")}),
       {}, {}},
      {"near miss: hemiplegia",
       Profile({Cond("emiplegia", "342.91", 8, "Emiplegia destra (emisfero dominante)")}),
       {"Emiplegia", "Emiplegia destra (emisfero dominante) (342.91)"}, {}},
      // A multiple sclerosis keeps the patient from walking only at the wheelchair steps of
      // its EDSS; the name alone, or a low step, says nothing of walking.
      {"multiple sclerosis at EDSS 3", [&] {
         // The profile needs both a condition and a score, which neither builder gives alone, so a
         // lambda called on the spot assembles it inside the table.
         ClinicalProfile p = Profile({Cond("sclerosi_multipla", "340", 6)});
         p.ScoreClinici["EDSS"] = score(3, "EDSS 3.0: Disabilità moderata, deambulazione autonoma", "3.0");
         return p;
       }(), {}, {}},
      {"multiple sclerosis of unknown step", Profile({Cond("sclerosi_multipla", "340", 6)}), {}, {}},
      {"multiple sclerosis at EDSS 7.5", [&] {
         ClinicalProfile p = Profile({Cond("sclerosi_multipla", "340", 6)});
         // No description is given here, so the reason has to take its 7.5 from the value or the
         // stage.
         p.ScoreClinici["EDSS"] = score(7.5, "", "7.5");
         return p;
       }(), {"Sclerosi multipla con EDSS 7.5 (deambulazione non possibile senza carrozzina)"}, {}},
  };
  for (const auto& c : cases) {
    AccompagnamentoSuggestion a = SuggerisciAccompagnamento(c.p);
    EXPECT_EQ(a.DeambulazioneReasons, c.walking) << c.name;
    EXPECT_EQ(a.AttiQuotidianiReasons, c.daily) << c.name;
    // The answer is derived from the expected reasons, so a case cannot list reasons and expect
    // silence.
    EXPECT_EQ(a.ImpossibilitataDeambulare, c.walking.empty() ? "non_mi_esprimo" : "SI") << c.name;
    EXPECT_EQ(a.NonInGradoAttiQuotidiani, c.daily.empty() ? "non_mi_esprimo" : "SI") << c.name;
  }
}

TEST_F(VecchioCertTest, IntellectualDisability) {
  // Spaces around the code are ignored, and a bare "299" or a trailing dot as in "319." is
  // accepted. "3180" is refused: the category must end at the dot or at the end of the text, so
  // comparing the first three digits would not be enough.
  for (auto [code, want] : {std::pair{"317", true}, {"318.1", true}, {" 299.00 ", true}, {"319.", true},
                            {"3180", false}, {"299", true}, {"300.0", false}, {"", false}, {"V79.2", false}})
    EXPECT_EQ(isDisabilitaIntellettivaICD9(code), want) << code;

  auto d = SuggerisciDisabilitaIntellettiva(
      Profile({Cond("ansia", "300.0"), Cond("autismo", " 299.00", 6, "Disturbo autistico"), Cond("ritardo", "318.1")}));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Presente);
  // The code is handed back as the profile holds it, leading space included, while the reason
  // below shows it trimmed. Anxiety is skipped and autism is chosen over the later 318.1, so the
  // first match in profile order wins.
  EXPECT_EQ(d->CodiceICD9, " 299.00");
  EXPECT_EQ(d->Descrizione, "Disturbo autistico");
  EXPECT_EQ(d->Reason, "Condizione documentata con codice ICD-9 di disabilità intellettiva/relazionale (299.00)");
  EXPECT_FALSE(SuggerisciDisabilitaIntellettiva(Profile({Cond("ansia", "300.0")})));
}

// The profile pass stores the suggestions only when one of them says something, and the boxes
// only when one is "SI".
TEST_F(VecchioCertTest, ProfileKeepsOnlySuggestionsThatSaySomething) {
  // With no documents there is nothing to suggest, so the field stays unset and its key is left
  // out of the JSON altogether, not written as null.
  ProfileOutcome out = FinishProfile(StartProfile({}, {}), {});
  EXPECT_FALSE(out.profile.VecchioCertSuggestions);
  EXPECT_FALSE(ToJson(out.profile).contains("vecchio_cert_suggestions"));

  ProfileInputs in;
  // Only the raw document is supplied. Unlike WithText, this test builds no record by hand, so the
  // pass has to get from the text to the suggestion by itself.
  in.docs.push_back({.NomeFile = "valutazione.pdf", .Testo = "Scala IADL 7/8 funzioni perse"});
  out = FinishProfile(StartProfile({}, in.now), in);
  ASSERT_TRUE(out.profile.VecchioCertSuggestions);
  Json j = ToJson(out.profile)["vecchio_cert_suggestions"];
  // The whole text is compared, so key order counts as well. The walking answer is written though
  // it says nothing, but its empty reason list is left out, and so are the boxes, none of which is
  // "SI".
  EXPECT_EQ(j.dump(), R"j({"accompagnamento":{"impossibilitata_deambulare":"non_mi_esprimo","non_in_grado_atti_quotidiani":"SI",)j"
                      R"j("atti_quotidiani_reasons":["IADL 7/8 funzioni perse (perdita totale autonomia strumentale)"]}})j");
}

}  // namespace
}  // namespace breluna::engine
