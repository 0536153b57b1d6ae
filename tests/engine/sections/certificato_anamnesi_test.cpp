#include "engine/sections/certificato_anamnesi.h"

#include <gtest/gtest.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/analysis_now.h"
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
      {"® | amputazione transtibiale sinistra", true},        // an OCR'd stamp or table rule
      {"amputazione transtibiale sinistra ¢ 2019", true},
      {"amputazione transtibiale sinistra (2019)", false},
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
  const Time now = Date(2022, 1, 10);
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
      // A phrase that says a condition is treated needs a current therapy of its kind.
      // The undated condition opens the text under its own heading, never after the newest date.
      {"five entries, full", five, false, {},
       "Data da precisare: Ipertensione arteriosa. 2015: Diabete mellito tipo 2 in controllo glicemico. "
       "03/2018: Cardiopatia ischemica. 15/03/2021: Fibrillazione atriale. 20/11/2021: Frattura del femore (recente)."},
      {"five entries, full, with their therapies", five, false,
       {.Terapie = {Therapy("antiaggregante"), Therapy("anticoagulante"), Therapy("calcio_antagonista")}},
       "Data da precisare: Ipertensione arteriosa in terapia antipertensiva. 2015: Diabete mellito tipo 2 in "
       "controllo glicemico. 03/2018: Cardiopatia ischemica in terapia cardiologica. 15/03/2021: Fibrillazione "
       "atriale in terapia anticoagulante. 20/11/2021: Frattura del femore (recente).\nTerapie in corso: "
       "antiaggregante, calcio-antagonista."},
      {"five entries, compact", five, true, {},
       "Data da precisare: Ipertensione arteriosa. 2015: Diabete mellito tipo 2. 03/2018: Cardiopatia ischemica. "
       "03/2021: FA. 11/2021: Frattura del femore."},
      // Without a dated condition the undated ones need no heading.
      {"undated only", {{Time{}, "Ipertensione arteriosa", "ipertensione"}, {Time{}, "Steatosi epatica", "steatosi_epatica"}}, false,
       {}, "Ipertensione arteriosa; Steatosi epatica."},
      // A chronic condition dated last month is not "recente"; a recent 1 January is the year.
      {"chronic and recent", {{Date(2021, 12, 10), "Fibrillazione atriale", "fibrillazione_atriale"},
                              {Date(2021, 1, 1), "Frattura di polso", "frattura_polso"}}, false, {},
       "10/12/2021: Fibrillazione atriale. 2021: Frattura di polso."},
      // One month, one clause: the first entry's date (day 1) decides the prefix.
      {"one month", {{Date(2021, 3, 1), "Frattura di polso", "frattura_polso"},
                     {Date(2021, 3, 20), "Trauma cranico", "trauma_cranico"}}, false, {},
       "03/2021: Frattura di polso; Trauma cranico."},
      {"no entries", {}, false, {.Terapie = {Therapy("anticoagulante"), Therapy("insulina")}},
       "Terapie in corso: anticoagulante, insulina."},
      // Linked items go to their condition (the drug in parentheses); "insulina", already in the
      // label, is not written again; the rest closes the text, minor classes only to reach three.
      // A kidney disease on dialysis is not «in trattamento conservativo» unless a report says so.
      {"linked and unlinked", {{Date(2019, 5, 1), "Insufficienza renale cronica", "irc"},
                               {Date(2020, 1, 1), "Diabete mellito tipo 2 insulinotrattato con insulina", "diabete_tipo2"}},
       false, withDialysis,
       "05/2019: Insufficienza renale cronica, dialisi, in terapia con epoietina (Eprex 4000 "
       "UI/sett). 2020: Diabete mellito tipo 2 insulinotrattato con insulina in controllo glicemico.\n"
       "Terapie in corso: anticoagulante (Apixaban), statina, sartano. Procedure eseguite: colecistectomia."},
      {"linked and unlinked, compact", {{Date(2019, 5, 1), "Insufficienza renale cronica", "irc"}}, true, withDialysis,
       "05/2019: IRC, dialisi, in terapia con epoietina (Eprex 4000 UI/sett).\n"
       "Terapie in corso: insulina, anticoagulante (Apixaban), statina, sartano. Procedure eseguite: colecistectomia."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildAnamnesiTimeline(c.entries, c.compact, At(now, c.profile)), c.want);
  }
}

// A long history: clauses stop once the text passes the limit, and the therapy line is written
// only while there is room for it.
TEST_F(Anamnesi, TimelineStopsAtItsLimit) {
  const Time now = Date(2022, 1, 10);
  std::vector<timelineEntry> many;
  for (int y = 1990; y < 2020; ++y) many.push_back({Date(y, 6, 1), "Episodio di lombosciatalgia acuta destra", "lombalgia"});
  ClinicalProfile p{.Terapie = {Therapy("anticoagulante")}};
  for (bool compact : {false, true}) {
    std::string t = buildAnamnesiTimeline(many, compact, At(now, p));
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
      {"a drug named twice counts once, a class is named as a class",
       {.Terapie = {Therapy("target_therapy")},
        .FarmaciDettaglio = {Detail("insulina", "Insulina_glargine"), Detail("insulina", "insulina_glargine"),
                             Detail("statina", "Atorvastatina")}},
       "In trattamento con insulina (Insulina glargine), terapia a bersaglio molecolare."},
      // The opioid class is stored under one of its drugs: a patient on tapentadol takes no morphine.
      {"a class stored under one of its drugs",
       {.Terapie = {Therapy("morfina")}, .FarmaciDettaglio = {Detail("morfina", "Tapentadolo", "50 mg x 2")}},
       "In trattamento con oppioidi (Tapentadolo)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildAnamnesiTherapySummary(c.profile), c.want);
  }
}

ProfiloCondizione Condition(const char* nome, const char* label, Time diagnosed = {}, int gravity = 1) {
  return {.Nome = nome, .Label = label, .Gravity = gravity, .DataPrimaDiagnosi = diagnosed};
}

// An earlier certificate among the sources makes the request a re-assessment; its file name
// carries the day of that recognition.
SezioneVerbatim EarlierCertificate(const char* fileName) {
  return {.Testo = "Certificato medico introduttivo.", .Sorgente = fileName};
}

// The rule-based anamnesi from what the profile holds: nothing, only the reports' own section,
// only the re-assessment, conditions the timeline must leave out, and the closing sentences.
TEST_F(Anamnesi, FallbackAnamnesi) {
  const Time now = Date(2022, 1, 10);
  ClinicalProfile withTherapyLine;
  withTherapyLine.Condizioni = {Condition("diabete_tipo2", "Diabete mellito tipo 2", Date(2015, 1, 1))};
  withTherapyLine.Terapie = {Therapy("insulina"), Therapy("dialisi")};
  ClinicalProfile withoutTherapyLine = withTherapyLine;
  withoutTherapyLine.Terapie.clear();
  withoutTherapyLine.FarmaciDettaglio = {Detail("anticoagulante", "Apixaban", "5 mg x 2")};

  struct Case {
    const char* name;
    ClinicalProfile profile;
    const char* want;
  } cases[] = {
      {"first request, nothing known", {}, ""},
      {"the reports' own section, without the patient's name",
       {.Sezioni = {{"anamnesi", "Paziente: Alfa Beta\nIpertensione arteriosa da dieci anni."}}},
       "Ipertensione arteriosa da dieci anni."},
      {"the section filtered like any certificate text",
       {.Sezioni = {{"anamnesi", "Dispnea significativa da sforzo. Si consiglia di ridurre il sale."}}},
       "Dispnea da sforzo."},
      {"re-assessment without a date and without conditions",
       {.NarrativeVerbatim = {{.Testo = "Richiesta per aggravamento.", .Sorgente = "visita.pdf"}}},
       "Quadro in peggioramento progressivo rispetto al precedente riconoscimento."},
      // The family history and a checkbox-only condition belong to the form; a label said again
      // in other case, or for the most part, is left out, and the entry taken first stays.
      {"conditions the timeline leaves out",
       {.Condizioni = {Condition("ipertensione", "Ipertensione arteriosa", Date(2010, 1, 1)),
                       Condition("familiarita_oncologica", "Familiarità oncologica positiva"),
                       Condition("intrasportabilita", "Intrasportabilità"),
                       Condition("ipertensione_nota", "IPERTENSIONE ARTERIOSA"),
                       Condition("gonartrosi_coxartrosi", "Gonartrosi bilaterale", Date(2012, 1, 1)),
                       Condition("artrosi", "Gonartrosi bilaterale severa")}},
       "2010: Ipertensione arteriosa. 2012: Gonartrosi bilaterale."},
      // The key therapies close the text, unless the timeline's therapy line already tells what
      // is taken.
      {"key therapies after the timeline", withoutTherapyLine,
       "2015: Diabete mellito tipo 2 in controllo glicemico. In trattamento con anticoagulante (Apixaban)."},
      {"no key-therapy sentence after the therapy line", withTherapyLine,
       "2015: Diabete mellito tipo 2 in controllo glicemico, in terapia con insulina.\nTerapie in corso: dialisi."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GenerateFallbackAnamnesi(At(now, c.profile)), c.want);
  }
}

// A re-assessment with the date of the earlier recognition: the timeline tells what came after
// it; the earlier conditions, at most five, are named in one closing sentence when it fits.
TEST_F(Anamnesi, FallbackAnamnesiAfterAnEarlierRecognition) {
  const Time now = Date(2022, 1, 10);
  const std::string opening =
      "Dal precedente riconoscimento di invalidità civile (03/2019) si documenta la seguente evoluzione. ";
  ClinicalProfile p;
  p.NarrativeVerbatim = {EarlierCertificate("certificato_7_15-03-2019_inps.pdf")};
  const char* earlier[] = {"Gotta", "Psoriasi", "Asma bronchiale", "Glaucoma", "Emicrania", "Anemia sideropenica"};
  for (int i = 0; i < 6; ++i)
    p.Condizioni.push_back(Condition(Sprintf("precedente_%d", i).c_str(), earlier[i], Date(2010 + i, 6, 1)));
  p.Condizioni.push_back(Condition("frattura_polso", "Frattura di polso", Date(2020, 6, 1)));
  p.Condizioni.push_back(Condition("trauma_cranico", "Trauma cranico"));
  EXPECT_EQ(GenerateFallbackAnamnesi(At(now, p)),
            opening + "Data da precisare: Trauma cranico. 06/2020: Frattura di polso. Patologie già riconosciute "
                      "al precedente accertamento: Gotta, Psoriasi, Asma bronchiale, Glaucoma, Emicrania.");

  // Every condition before the recognition: all of them are told, none named as recognised.
  ClinicalProfile allEarlier = p;
  allEarlier.Condizioni.resize(2);
  EXPECT_EQ(GenerateFallbackAnamnesi(At(now, allEarlier)), opening + "06/2010: Gotta. 06/2011: Psoriasi.");

  // A timeline that leaves no room for the sentence goes without it; the opening still fits.
  ClinicalProfile crowded = p;
  crowded.Condizioni.push_back(Condition("esiti_lunghi", ("Esiti " + std::string(820, 'x')).c_str()));
  const std::string text = GenerateFallbackAnamnesi(At(now, crowded));
  EXPECT_TRUE(text.starts_with(opening)) << text;
  EXPECT_EQ(text.find("Patologie già riconosciute"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gotta"), std::string::npos) << text;
}

// More than twenty conditions: the heaviest stay, at equal weight the newest dated first and the
// undated last; the timeline then tells them oldest first.
TEST_F(Anamnesi, PrioritizeTopEntries) {
  ClinicalProfile p;
  p.Condizioni = {Condition("leggera", "", {}, 0), Condition("pesante", "", {}, 2), Condition("pesante", "", {}, 5)};
  const std::vector<timelineEntry> entries = {
      {Date(2015, 1, 1), "uno", "leggera"},        // no gravity in the profile nor the catalogue: 1
      {Time{}, "due", "pesante"},                   // the later condition of the name: 5
      {Date(2016, 1, 1), "tre", "sconosciuta"},     // 1
      {Date(2018, 1, 1), "quattro", "pesante"},     // 5, newer than the undated one
      {Date(2017, 1, 1), "cinque", "leggera"},      // 1, newest of the light ones
      {Time{}, "sei", "sconosciuta"},               // 1, undated: last
  };
  auto labels = [](const std::vector<timelineEntry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.label);
    return out;
  };
  EXPECT_EQ(labels(prioritizeTopEntries(entries, 6, p)), labels(entries));
  EXPECT_EQ(labels(prioritizeTopEntries(entries, 5, p)),
            (std::vector<std::string>{"quattro", "due", "cinque", "tre", "uno"}));
  EXPECT_EQ(labels(prioritizeTopEntries(entries, 2, p)), (std::vector<std::string>{"quattro", "due"}));

  // Through the anamnesi: 25 conditions, the five lightest (gravity 1, the oldest) left out.
  ClinicalProfile many;
  const char* words[] = {"alfa",  "beta",  "gamma", "delta",   "epsilon", "zeta",  "eta",   "theta", "iota",
                         "kappa", "lambda", "ottone", "rame",  "ferro",   "omicron", "zinco", "rho",   "sigma",
                         "tau",   "upsilon", "phi", "rubino",     "psi",     "omega", "digamma"};
  for (int i = 0; i < 25; ++i)
    many.Condizioni.push_back(Condition(Sprintf("patologia_%s", words[i]).c_str(), Sprintf("Patologia %s", words[i]).c_str(),
                                        Date(1990 + i, 1, 1), i < 7 ? 1 : 3));
  const std::string text = GenerateFallbackAnamnesi(At(kToday, many));
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(text::Contains(text, Sprintf("Patologia %s.", words[i])), i >= 5) << words[i] << "\n" << text;
  EXPECT_TRUE(text.starts_with("1995: Patologia zeta. 1996: Patologia eta.")) << text;
}

// The full timeline one character beyond its limit is written in the compact form.
TEST_F(Anamnesi, FallbackAnamnesiCompactTimeline) {
  const Time now = Date(2022, 1, 10);
  ClinicalProfile p;
  p.Condizioni.push_back(Condition("fibrillazione_atriale", "Fibrillazione atriale", Date(2000, 1, 1)));
  // The FA clause in the full form: "2000: Fibrillazione atriale." (no therapy, so no phrase of
  // one), after the undated clause.
  std::string filler;
  auto fullLength = [&] { return buildAnamnesiTimeline({{Date(2000, 1, 1), "Fibrillazione atriale", "fibrillazione_atriale"},
                                                       {Time{}, filler, "storia_lunga"}},
                                                      false, At(now, p))
                                   .size(); };
  filler = "Storia " + std::string(800, 'x');
  filler += std::string(951 - fullLength(), 'x');
  ASSERT_EQ(fullLength(), 951u);
  p.Condizioni.push_back(Condition("storia_lunga", filler.c_str()));
  EXPECT_EQ(GenerateFallbackAnamnesi(At(now, p)), "Data da precisare: " + filler + ". 2000: FA.");
  p.Condizioni.back().Label.pop_back();
  EXPECT_EQ(GenerateFallbackAnamnesi(At(now, p)),
            "Data da precisare: " + p.Condizioni.back().Label + ". 2000: Fibrillazione atriale.");
}

// The certificate's limit: 1000 characters, cut at a sentence end, and 1000 bytes, never inside
// a letter.
TEST_F(Anamnesi, TextLimits) {
  std::string sentences;
  while (text::RuneCount(sentences) < 1200) sentences += "Dispnea da sforzo per brevi tragitti. ";
  ClinicalProfile longSection{.Sezioni = {{"anamnesi", sentences}}};
  const std::string cut = GenerateFallbackAnamnesi(At(kToday, longSection));
  EXPECT_LE(text::RuneCount(cut), 1000u);
  EXPECT_GT(text::RuneCount(cut), 900u);
  EXPECT_TRUE(cut.ends_with("tragitti.")) << cut;

  // Under 1000 characters, over 1000 bytes: only the byte cut applies.
  std::string accented;
  while (text::RuneCount(accented) < 990) accented += "Autonomia già ridotta, più cadute. ";
  accented = std::string(text::CutRunes(accented, 990));
  ASSERT_GT(accented.size(), 1000u);
  const std::string capped = GenerateFallbackAnamnesi(At(kToday, ClinicalProfile{.Sezioni = {{"anamnesi", accented}}}));
  EXPECT_LE(capped.size(), 1000u);
  EXPECT_TRUE(text::IsValidUTF8(capped));
  EXPECT_TRUE(accented.starts_with(capped)) << capped;

  std::string exact(1000, 'a'), over = std::string(600, 'b') + ". " + std::string(399, 'c'), wide = accented;
  EnforceTextLimits(&exact, &over, nullptr);
  EXPECT_EQ(exact, std::string(1000, 'a'));
  EXPECT_EQ(over, std::string(600, 'b') + ".");
  // A text within 1000 characters but over 1000 bytes still ends within 1000 bytes.
  EnforceTextLimits(nullptr, nullptr, &wide);
  EXPECT_LE(wide.size(), 1000u);
  EXPECT_TRUE(accented.starts_with(wide));
}

}  // namespace
}  // namespace breluna::engine
