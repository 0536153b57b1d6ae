#include <gtest/gtest.h>

#include "common/msgfmt.h"
#include "common/timeutil.h"
#include "engine/refine/resolved_temporal.h"
#include "engine/started_engine.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

class ResolvedTemporalResolverTest : public testutil::StartedEngineIn2026 {
 protected:
  static ClinicalProfile Profile(const std::string& name, const std::vector<std::string>& texts) {
    ClinicalProfile p;
    for (const auto& t : texts) {
      DocParsed d;
      d.Testo = t;
      p.Documenti.push_back(d);
    }
    ProfiloCondizione c;
    c.Nome = name;
    c.Label = name;
    c.CodiceICD9 = "366.9";
    p.Condizioni = {c};
    p.CodiciICD9 = {{"366.9", "x"}};
    p.Referti = BuildRecord(p.Documenti, {});
    return p;
  }
};

TEST_F(ResolvedTemporalResolverTest, DropsResolvedConditionsUnlessActiveOrOtherSide) {
  const std::string dx = "Cataratta operata all'occhio destro.";
  const std::string sn = "Cataratta all'occhio sinistro.";
  struct Case {
    const char* what;
    const char* name;
    std::vector<std::string> texts;
    bool removed;
  };
  const Case cases[] = {
      {"operated both eyes, plain elsewhere", "cataratta", {"Cataratta operata bilateralmente.", "Cataratta."}, true},
      {"operated right, plain left", "cataratta", {dx, sn}, false},
      {"plus operated left", "cataratta", {dx, sn, "Cataratta operata all'occhio sinistro."}, true},
      {"activity in a sentence", "cataratta", {"Cataratta operata.", "Cataratta in fase attiva."}, false},
      {"postfix cut by the full stop", "cataratta", {"Cataratta. Operata nel 2020"}, false},
      {"prefix marker", "ernia_inguinale", {"Esiti di ernia inguinale"}, true},
      {"procedure in the sentence", "ernia_inguinale", {"Ernioplastica per ernia inguinale destra"}, true},
      {"procedure in another sentence", "ernia_inguinale", {"Ernioplastica nel 2019. Ernia inguinale"}, false},
      {"not eligible", "polmonite", {"Esiti di polmonite"}, false},
  };
  for (const auto& k : cases) {
    ClinicalProfile p = Profile(k.name, k.texts);
    ResolveTemporalResolved(p);
    EXPECT_EQ(p.Condizioni.empty(), k.removed) << k.what;
    EXPECT_EQ(p.CodiciICD9.empty(), k.removed) << k.what;
    if (k.removed) {
      ASSERT_EQ(p.FilteredConds.size(), 1u) << k.what;
      EXPECT_EQ(p.FilteredConds[0].FilterName, "reperto_risolto");
    }
  }
}

// What the reports assert of each mention reaches the step: a healing written further on in the
// sentence than the step's own markers reach still makes the condition over, and a relative's
// illness keeps none of the patient's active; a relapse written now keeps it current.
TEST_F(ResolvedTemporalResolverTest, OverAsTheRecordAssertsIt) {
  const std::string healed = "Ulcera duodenale bulbare documentata alla gastroscopia del 2018 e guarita dopo terapia eradicante.";
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    bool removed;
  } cases[] = {
      {"healed far from its name", {healed}, true},
      {"and a relapse now", {healed, "Recidiva di ulcera duodenale alla gastroscopia di controllo."}, false},
      {"and a mother's ulcer", {healed, "La madre soffre di ulcera duodenale."}, true},
      {"and an ulcer active now", {healed, "Ulcera duodenale in fase attiva alla gastroscopia odierna."}, false},
  };
  for (const auto& k : cases) {
    ClinicalProfile p = Profile("ulcera_peptica", k.texts);
    ResolveTemporalResolved(p);
    EXPECT_EQ(p.Condizioni.empty(), k.removed) << k.what;
  }
}

// Any condition, not only the ones that usually pass: what the newest report naming it asserts
// decides. Healed there and given as present only by an older report, it is over; given as present
// again later or in a report without a date, relapsed in the newest, only past («pregressa»), a
// relative's, a tumour, a chronic disease or an outcome of its own («esiti»), it stays.
TEST_F(ResolvedTemporalResolverTest, HealedInTheNewestReport) {
  struct Report {
    int year;
    std::string text;
  };
  struct Case {
    const char* what;
    const char* name;
    std::vector<Report> reports;
    bool removed;
  } cases[] = {
      {"healed after the letter of the episode", "osteomielite",
       {{2017, "Osteomielite calcaneare in trattamento antibiotico."},
        {2024, "Osteomielite calcaneare, trattata per sei settimane e guarita."}},
       true},
      {"listed again after the healing", "osteomielite",
       {{2020, "Osteomielite calcaneare, trattata per sei settimane e guarita."}, {2024, "Problemi attivi: osteomielite calcaneare."}},
       false},
      {"healed, then relapsed in the same report", "osteomielite",
       {{2024, "Osteomielite calcaneare guarita nel 2019. Da marzo recidiva di osteomielite calcaneare."}},
       false},
      {"only past", "osteomielite", {{2024, "Pregressa osteomielite calcaneare."}}, false},
      {"an undated report still lists it", "osteomielite",
       {{0, "Problemi attivi: osteomielite calcaneare."}, {2024, "Osteomielite calcaneare, trattata per sei settimane e guarita."}},
       false},
      {"healing denied", "versamento_pleurico", {{2024, "Versamento pleurico destro non ancora riassorbito."}}, false},
      {"reabsorbed", "versamento_pleurico",
       {{2023, "Versamento pleurico destro."}, {2024, "Versamento pleurico destro, completamente riassorbito."}}, true},
      {"a sister's healed, the patient's present", "osteomielite",
       {{2024, "La sorella ha avuto una osteomielite, guarita. Osteomielite tibiale in terapia."}}, false},
      // A fracture only called healed leaves nothing to certify; the outcomes written keep it.
      {"a fracture healed with nothing left written", "esiti_frattura",
       {{2024, "Frattura di tibia, trattata con gesso e guarita."}}, true},
      {"an outcome names the past itself", "esiti_frattura",
       {{2024, "Esiti di frattura di tibia, consolidata con accorciamento dell'arto."}}, false},
      {"a decompensation resolved leaves the heart failure", "scompenso_cardiaco",
       {{2023, "Scompenso cardiaco cronico in classe NYHA II."},
        {2024, "Scompenso cardiaco, trattato con diuretico endovena e risolto in quattro giorni."}},
       false},
      {"a tumour's remission is left to the oncology steps", "linfoma",
       {{2024, "Linfoma di Hodgkin, trattato con chemioterapia e guarito."}}, false},
      {"a specific name healed by the general one", "delirium",
       {{2024, "Delirium ipocinetico nei primi giorni della degenza, poi delirium risolto."}}, true},
      // A deficit ends when its function is written restored after its last mention.
      {"swallowing restored later in the letter", "disfagia",
       {{2024, "All'ingresso disfagia ai liquidi; alla dimissione deglutizione efficace."}}, true},
      {"restored in a newer report", "disfagia",
       {{2023, "Disfagia orofaringea."}, {2024, "Si alimenta per os in modo autonomo."}}, true},
      {"named again by a newer report", "disfagia",
       {{2023, "All'ingresso disfagia ai liquidi; alla dimissione deglutizione efficace."},
        {2024, "Disfagia per i liquidi, addensanti ai pasti."}},
       false},
      {"the restoration denied", "disfagia", {{2024, "Disfagia orofaringea; deglutizione non efficace al test del bolo."}}, false},
      {"restored only in part", "disfagia", {{2024, "Disfagia; alla dimissione dieta libera per i soli cibi frullati."}}, false},
  };
  for (const auto& k : cases) {
    ClinicalProfile p;
    for (const auto& r : k.reports) {
      DocParsed d;
      d.Testo = r.text;
      d.NomeFile = Sprintf("referto_%d.pdf", r.year);
      if (r.year > 0) d.DataDocumento = *MakeDate(r.year, 6, 1);
      p.Documenti.push_back(d);
    }
    ProfiloCondizione c;
    c.Nome = k.name;
    c.Label = k.name;
    c.CodiceICD9 = "730.27";
    p.Condizioni = {c};
    p.CodiciICD9 = {{"730.27", "x"}};
    p.Referti = BuildRecord(p.Documenti, {});
    ResolveTemporalResolved(p);
    EXPECT_EQ(p.Condizioni.empty(), k.removed) << k.what;
    if (k.removed) {
      ASSERT_EQ(p.FilteredConds.size(), 1u) << k.what;
      EXPECT_EQ(p.FilteredConds[0].FilterName, "reperto_risolto") << k.what;
    }
  }
}

TEST_F(ResolvedTemporalResolverTest, SentenceAndSide) {
  const std::string t = "prima frase. cataratta occhio destro; altro";
  const size_t s = t.find("cataratta");
  EXPECT_EQ(resTempSentence(t, s, s + 9), " cataratta occhio destro");
  EXPECT_EQ(occLatoAt(" cataratta occhio destro"), "dx");
  EXPECT_EQ(occLatoAt("destro e sinistro"), "bilat");
  EXPECT_EQ(occLatoAt("cataratta"), "");
  EXPECT_TRUE(resTempGapOnlyConnectors(" della recente "));
  EXPECT_FALSE(resTempGapOnlyConnectors(" grave "));
}

}  // namespace
}  // namespace breluna::engine
