#include "engine/sections/certificato_anamnesi.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

Time Date(int y, int m, int d) { return *MakeDate(y, m, d); }

ProfiloTerapia Therapy(const char* nome) { return {.Nome = nome}; }
ProfiloProcedura Procedure(const char* nome) { return {.Nome = nome}; }
TherapyDetail Detail(const char* classe, const char* farmaco, const char* posologia = "") {
  return {.Classe = classe, .Farmaco = farmaco, .Posologia = posologia};
}

class Anamnesi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(Anamnesi, CompactLabelShortensKnownLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"Insufficienza renale cronica in fibrillazione atriale", "IRC in FA"},
      {"cardiopatia ischemica cronica", "cardiopatia ischemica cronica"},  // no lower-case twin
      {"Cardiopatia ischemica cronica", "Cardiopatia ischemica"},
      {"Broncopneumopatia cronica ostruttiva e insufficienza respiratoria cronica", "BPCO e insuff. resp. cronica"},
      {"PEG: gastrostomia endoscopica percutanea", "PEG: PEG"},
      {"Ipoacusia neurosensoriale bilaterale", "Ipoacusia NS bilaterale"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(compactLabel(in), want) << in;
}

TEST_F(Anamnesi, SentenceHelpers) {
  EXPECT_EQ(extractSentences("Paziente in buone condizioni. Riferisce dispnea da sforzo.\nok\n  Breve. Troppo corto.  "),
            (std::vector<std::string>{"Paziente in buone condizioni", "Riferisce dispnea da sforzo.", "Troppo corto."}));
  EXPECT_TRUE(extractSentences("ok\n\n").empty());

  struct Cover {
    const char* sentence;
    const char* text;
    bool want;
  } covers[] = {
      {"e di un po", "niente", true},  // no word of 4 bytes or more
      {"", "niente", true},
      {"dispnea da sforzo ingravescente", "riferita dispnea e sforzo", true},   // 2 of 3
      {"dispnea da sforzo ingravescente", "riferita dispnea", false},           // 1 of 3 (0.33)
      {"dolore toracico atipico notturno", "dolore toracico", true},            // 2 of 4
  };
  for (const auto& c : covers) EXPECT_EQ(isSubstantiallyCovered(c.sentence, c.text), c.want) << c.sentence;

  EXPECT_TRUE(containsClinicalInfo("esiti di frattura del femore"));
  EXPECT_TRUE(containsClinicalInfo("in trattamento dialitico"));
  EXPECT_FALSE(containsClinicalInfo("si reca a domicilio con i familiari"));
}

TEST_F(Anamnesi, TruncatedVerbatimPhrases) {
  const std::pair<const char*, bool> cases[] = {
      {"operato per ernia (D.", true},
      {"riscontro di lesione a carico di L", true},
      {"BPCO e IRC", true},
      {"  ab  ", true},                                   // four bytes or fewer once trimmed
      {"esiti di colecistectomia laparoscopica nel 2015", false},
      {"frattura di L1 trattata con cifoplastica", false},  // one capital word only
      {"protesi anca destra per coxartrosi", false},
      {"frattura femoredx composta", true},                 // side stuck to the word
      {"rato per ernia inguinale", true},                   // cut first syllable
      {"lesione di incerta natura al polmone", true},       // vague phrase
      {"migliaora la deambulazione", true},                  // OCR misspelling
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(isVerbatimTruncated(in), want) << in;
}

TEST_F(Anamnesi, SpecificDrugOfAClass) {
  const std::vector<TherapyDetail> details = {Detail("anticoagulante", "Anticoagulante"),
                                              Detail("anticoagulante", "Apixaban", "5 mg x 2"),
                                              Detail("anticoagulante", "Warfarin"), Detail("beta_bloccanti", "Bisoprololo")};
  EXPECT_EQ(specificDrugName("anticoagulante", details), "Apixaban 5 mg x 2");
  EXPECT_EQ(specificDrugName("beta_bloccanti", details), "Bisoprololo");
  EXPECT_EQ(specificDrugName("insulina", details), "");
  EXPECT_EQ(specificDrugName("anticoagulante", {Detail("anticoagulante", "")}), "");
}

// The timelines at a fixed "now": grouping by month, the three date forms, qualifiers and
// "(recente)" only in the full form, linked procedures and therapies, the closing lines.
TEST_F(Anamnesi, Timeline) {
  ScopedClock clock(Date(2022, 1, 10));
  const std::vector<timelineEntry> five = {
      {Date(2015, 1, 1), "Diabete mellito tipo 2", "diabete_tipo2"},
      {Date(2018, 3, 1), "Cardiopatia ischemica", "cardiopatia_ischemica"},
      {Date(2021, 3, 15), "Fibrillazione atriale", "fibrillazione_atriale"},
      {Date(2021, 11, 20), "Frattura del femore", "frattura_femore"},
      {Time{}, "Ipertensione arteriosa", "ipertensione"},
  };
  ClinicalProfile withDialysis;
  withDialysis.Procedure = {Procedure("dialisi"), Procedure("colecistectomia")};
  withDialysis.Terapie = {Therapy("epoietina"), Therapy("insulina"), Therapy("statina"), Therapy("anticoagulante"),
                          Therapy("sartano")};
  withDialysis.FarmaciDettaglio = {Detail("epoietina", "Eprex", "4000 UI/sett"), Detail("anticoagulante", "Apixaban")};

  struct Case {
    const char* name;
    std::vector<timelineEntry> entries;
    bool compact;
    ClinicalProfile profile;
    const char* want;
  } cases[] = {
      {"five entries, full", five, false, {},
       "2015: Diabete mellito tipo 2 in controllo glicemico. 03/2018: Cardiopatia ischemica in terapia cardiologica. "
       "15/03/2021: Fibrillazione atriale in terapia anticoagulante. 20/11/2021: Frattura del femore (recente). "
       "Ipertensione arteriosa in terapia antipertensiva."},
      {"five entries, compact", five, true, {},
       "2015: Diabete mellito tipo 2. 03/2018: Cardiopatia ischemica. 03/2021: FA. 11/2021: Frattura del femore. "
       "Ipertensione arteriosa."},
      // A chronic condition dated last month is not "recente"; a recent 1 January is the year.
      {"chronic and recent", {{Date(2021, 12, 10), "Fibrillazione atriale", "fibrillazione_atriale"},
                              {Date(2021, 1, 1), "Frattura di polso", "frattura_polso"}}, false, {},
       "10/12/2021: Fibrillazione atriale in terapia anticoagulante. 2021: Frattura di polso."},
      // One month, one clause: the first entry's date (day 1) decides the prefix.
      {"one month", {{Date(2021, 3, 1), "Frattura di polso", "frattura_polso"},
                     {Date(2021, 3, 20), "Trauma cranico", "trauma_cranico"}}, false, {},
       "03/2021: Frattura di polso; Trauma cranico."},
      {"no entries", {}, false, {.Terapie = {Therapy("anticoagulante"), Therapy("insulina")}},
       "Terapie in corso: anticoagulante, insulina."},
      // Linked items go to their condition (the drug in parentheses); "insulina", already in the
      // label, is not written again; the rest closes the text, minor classes only to reach three.
      {"linked and unlinked", {{Date(2019, 5, 1), "Insufficienza renale cronica", "irc"},
                               {Date(2020, 1, 1), "Diabete mellito tipo 2 insulinotrattato con insulina", "diabete_tipo2"}},
       false, withDialysis,
       "05/2019: Insufficienza renale cronica in trattamento conservativo, dialisi, in terapia con epoietina (Eprex 4000 "
       "UI/sett). 2020: Diabete mellito tipo 2 insulinotrattato con insulina in controllo glicemico.\n"
       "Terapie in corso: anticoagulante (Apixaban), statina, sartano. Procedure eseguite: colecistectomia."},
      {"linked and unlinked, compact", {{Date(2019, 5, 1), "Insufficienza renale cronica", "irc"}}, true, withDialysis,
       "05/2019: IRC, dialisi, in terapia con epoietina (Eprex 4000 UI/sett).\n"
       "Terapie in corso: insulina, anticoagulante (Apixaban), statina, sartano. Procedure eseguite: colecistectomia."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildAnamnesiTimeline(c.entries, c.compact, c.profile), c.want);
  }
}

// A long history: clauses stop once the text passes the limit, and the therapy line is written
// only while there is room for it.
TEST_F(Anamnesi, TimelineStopsAtItsLimit) {
  ScopedClock clock(Date(2022, 1, 10));
  std::vector<timelineEntry> many;
  for (int y = 1990; y < 2020; ++y) many.push_back({Date(y, 6, 1), "Episodio di lombosciatalgia acuta destra", "lombalgia"});
  ClinicalProfile p{.Terapie = {Therapy("anticoagulante")}};
  for (bool compact : {false, true}) {
    std::string t = buildAnamnesiTimeline(many, compact, p);
    const size_t limit = compact ? 900 : 950;
    EXPECT_GT(t.size(), limit);
    EXPECT_LT(t.size(), limit + 60);  // the last clause written began within the limit
    EXPECT_EQ(t.find("Terapie in corso"), std::string::npos);
  }
}

TEST_F(Anamnesi, TherapySummary) {
  struct Case {
    const char* name;
    ClinicalProfile profile;
    const char* want;
  } cases[] = {
      {"drugs of a class, then a class without",
       {.Terapie = {Therapy("dialisi"), Therapy("anticoagulante")},
        .FarmaciDettaglio = {Detail("anticoagulante", "Apixaban", "5 mg x 2"), Detail("anticoagulante", "Warfarin"),
                             Detail("anticoagulante", "Edoxaban")}},
       "In trattamento con anticoagulante (Apixaban, Warfarin), dialisi."},
      {"minor classes only", {.Terapie = {Therapy("statina"), Therapy("sartano")}}, ""},
      {"a drug named twice counts once, classes with underscores read as blanks",
       {.Terapie = {Therapy("target_therapy")},
        .FarmaciDettaglio = {Detail("insulina", "Insulina_glargine"), Detail("insulina", "insulina_glargine"),
                             Detail("statina", "Atorvastatina")}},
       "In trattamento con insulina (Insulina glargine), target therapy."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildAnamnesiTherapySummary(c.profile), c.want);
  }
}

}  // namespace
}  // namespace breluna::engine
