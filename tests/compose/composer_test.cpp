#include "compose/composer.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "compose/decorso_ctx.h"
#include "started_composer.h"

namespace breluna::compose {
namespace {

using testutil::Cond;

std::string Ok(const Result<std::string>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : "";
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

DiagnosiEntry D(std::string label, std::string q = "", bool history = false, int gravity = 5) {
  return {label, label, std::move(q), gravity, history};
}

class ComposerTest : public testutil::StartedComposer {};

TEST_F(ComposerTest, DiagnosiPutsHistoryUnderOneHeading) {
  struct Case {
    std::vector<DiagnosiEntry> entries;
    std::string want;
  } cases[] = {
      {{D("A", "q"), D("B"), D("C", "", true), D("D", "", true)}, "A q; B; in anamnesi: C, D"},
      {{D("C", "", true), D("D", "x", true)}, "in anamnesi: C, D x"},
      {{D("Esiti d'intervento & protesi")}, "Esiti d'intervento & protesi"},  // printed unescaped
      {{}, ""},
  };
  for (const auto& c : cases) {
    TemplateInput in;
    in.DiagnosiEntries = c.entries;
    EXPECT_EQ(Ok(ComposeSection(Sezione::Diagnosi, in)), c.want);
  }
}

// Labels keep their own case for stages, acronyms and units inside a sentence, a decimal comma
// stays a comma, and no internal name or unit annotation reaches the text.
TEST_F(ComposerTest, RunningTextKeepsLabelsAsWritten) {
  struct Case {
    std::string label, want;
  } labels[] = {
      {"Malattia renale cronica stadio G3b", "malattia renale cronica stadio G3b"},
      {"Diabete mellito tipo 2 scompensato, HbA1c 7,2%", "diabete mellito tipo 2 scompensato — HbA1c 7,2%"},
      {"Diabete mellito tipo 2, HbA1c 7, 2%", "diabete mellito tipo 2 — HbA1c 7,2%"},
      {"Cardiomiopatia dilatativa NYHA III, FE 45%", "cardiomiopatia dilatativa NYHA III — FE 45%"},
      {"BPCO GOLD 3", "BPCO GOLD 3"},
      {"Morbo di Parkinson", "morbo di Parkinson"},
      {"Èpatopatia cronica", "èpatopatia cronica"},
  };
  for (const auto& c : labels) EXPECT_EQ(joinComorbidita({D(c.label)}), c.want) << c.label;

  EXPECT_EQ(joinLabs({{"saturazione_O2", "91", "%"}, {"egfr", "34.5", "mL/min/{1.73m2}"}, {"HbA1c", "7.2", "%"}}),
            "saturazione O2 91%, eGFR 34,5 mL/min/1,73m2, HbA1c 7,2%");

  TemplateInput in;
  in.Eta = 64;
  in.DecorsoCtx.CondPrincipale = D("Malattia renale cronica stadio G4", "", false, 8);
  in.DecorsoCtx.Comorbidita = {D("Cardiopatia ischemica, FE 38%")};
  const std::string decorso = Ok(ComposeSection(Sezione::Decorso, in));
  EXPECT_EQ(decorso, "Paziente di 64 anni con malattia renale cronica stadio G4, in comorbidita' con cardiopatia "
                     "ischemica — FE 38%.");
}

// Every picture the decorso can name survives the evaluative-word filter whole: a filter that cut
// one of its words would leave a fragment such as «in quadro clinico».
TEST_F(ComposerTest, PicturePhrasesSurviveTheFilter) {
  engine::ClinicalProfile p;
  for (int gravity : {9, 8, 7, 6}) {
    const std::string quadro = buildDecorsoCtx({D("Cardiopatia", "", false, gravity)}, p).QuadroClinico;
    ASSERT_FALSE(quadro.empty()) << gravity;
    EXPECT_EQ(applyClinicalTextFilterIfEnabled("in " + quadro + "."), "in " + quadro + ".") << gravity;
  }
}

TEST_F(ComposerTest, DecorsoSentences) {
  TemplateInput in;
  in.Eta = 70;
  in.DecorsoCtx.CondPrincipale = D("Scompenso cardiaco NYHA III", "", false, 8);
  in.DecorsoCtx.QuadroClinico = "quadro clinico severo";
  in.DecorsoCtx.Comorbidita = {D("X"), D("Y")};
  EXPECT_EQ(Ok(ComposeSection(Sezione::Decorso, in)),
            "Paziente di 70 anni con scompenso cardiaco NYHA III in quadro clinico severo, in comorbidita' con x e y.");

  // An evaluative word of a label is filtered out and the punctuation closes up.
  in.DecorsoCtx.QuadroClinico = "quadro clinico di media gravita'";
  in.DecorsoCtx.Comorbidita = {D("Stenosi carotidea significativa, asintomatica")};
  EXPECT_EQ(Ok(ComposeSection(Sezione::Decorso, in)),
            "Paziente di 70 anni con scompenso cardiaco NYHA III in quadro clinico di media gravita', in comorbidita' "
            "con stenosi carotidea — asintomatica.");
  in.DecorsoCtx.Comorbidita.clear();

  in.Eta = 0;
  in.DecorsoCtx.QuadroClinico.clear();
  in.DecorsoCtx.CondPrincipale.QualifierInline = "in compenso";
  in.DecorsoCtx.StatoFunzionale = "Autonomo nelle ADL";
  in.DecorsoCtx.PrognosiTesto = "riservata";
  EXPECT_EQ(Ok(ComposeSection(Sezione::Decorso, in)),
            "Paziente con scompenso cardiaco NYHA III in compenso. Autonomo nelle ADL. Prognosi: riservata.");

  // No main condition: the sentence says so, then the rest in its order.
  in.Eta = 81;
  in.DecorsoCtx.CondPrincipale = {};
  in.DecorsoCtx.CondMinori = {D("Pregresso IMA")};
  in.DecorsoCtx.TerapieAttiveDecorso = {{"anticoagulanti", "apixaban"}, {"diuretici", "furosemide"}};
  in.DecorsoCtx.LabValuesRecenti = {{"eGFR", "34", "mL/min"}, {"NT-proBNP", "1620", ""}};
  in.DecorsoCtx.ScoreClinici = {{"MMSE", "22/30", "lieve"}};
  in.DecorsoCtx.StatoFunzionale.clear();
  EXPECT_EQ(Ok(ComposeSection(Sezione::Decorso, in)),
            "Paziente di 81 anni senza condizione principale univoca rilevata. Concomita inoltre pregresso IMA. "
            "In trattamento con anticoagulanti, diuretici. Gli esami recenti documentano eGFR 34 mL/min, NT-proBNP "
            "1620. Score clinici documentati: MMSE 22/30. Prognosi: riservata.");
  // The verb agrees in number with the conditions it introduces.
  in.DecorsoCtx.CondMinori = {D("Pregresso IMA"), D("Gastrite cronica")};
  EXPECT_TRUE(Ok(ComposeSection(Sezione::Decorso, in)).contains(" Concomitano inoltre pregresso IMA e gastrite cronica. "));
  // One condition whose name is plural takes the plural verb too.
  in.DecorsoCtx.CondMinori = {D("Esiti di frattura vertebrale")};
  EXPECT_TRUE(Ok(ComposeSection(Sezione::Decorso, in)).contains(" Concomitano inoltre esiti di frattura vertebrale. "));
  EXPECT_EQ(Ok(ComposeSection(Sezione::Decorso, TemplateInput{})), "");

  // Therapy classes read as classes: no stored name, no drug standing for its class.
  in.DecorsoCtx.CondMinori.clear();
  in.DecorsoCtx.LabValuesRecenti.clear();
  in.DecorsoCtx.ScoreClinici.clear();
  in.DecorsoCtx.TerapieAttiveDecorso = {{"target_therapy", "trastuzumab"}, {"morfina", "tapentadolo"}, {"ormonoterapia", ""}};
  EXPECT_EQ(Ok(ComposeSection(Sezione::Decorso, in)),
            "Paziente di 81 anni senza condizione principale univoca rilevata. In trattamento con terapia a bersaglio "
            "molecolare, oppioidi, ormonoterapia. Prognosi: riservata.");
}

TEST_F(ComposerTest, AnamnesiGroups) {
  TemplateInput in;
  in.Aggravamento = {true, "Si richiede aggravamento rispetto alla visita del 07/03/2019."};
  in.EntriesPerAnno = {{"2015", {{"a", "Ipertensione arteriosa", "in terapia"}}},
                       {"03/2018", {{"b", "Diabete mellito tipo 2", ""}, {"c", "Obesità", ""}}}};
  EXPECT_EQ(Ok(ComposeSection(Sezione::Anamnesi, in)),
            "Si richiede aggravamento rispetto alla visita del 07/03/2019.\n2015: Ipertensione arteriosa, in terapia. "
            "03/2018: Diabete mellito tipo 2; Obesita'.");

  in.Aggravamento = {};
  in.EntriesPerAnno = {{"", {{"a", "Gonartrosi", ""}, {"b", "Ipoacusia", ""}}}};
  in.TumorMarkerNarrative = "PSA nei limiti";
  in.TerapieAttive = {{"antipertensivi", "ramipril"}, {"antipertensivi", "amlodipina"}, {"statine", "atorvastatina"}};
  in.ProcedurePregresse = {"colecistectomia", "Colecistectomia", "intervento_chirurgico", "protesi_anca"};
  EXPECT_EQ(Ok(ComposeSection(Sezione::Anamnesi, in)),
            "Gonartrosi; Ipoacusia. Si segnala PSA nei limiti. Terapie in corso: antipertensivi, statine. Procedure "
            "eseguite: colecistectomia, protesi anca.");
}

TEST_F(ComposerTest, LongSectionsAreCompactedThenCut) {
  // 980 characters at first: rendered again without qualifiers, though it would fit.
  TemplateInput in;
  EntriesAnno g{"2020", {}};
  for (int i = 0; i < 10; ++i) g.Conds.push_back({"x", Repeat("a", 50), Repeat("q", 45)});
  in.EntriesPerAnno = {g};
  const std::string first = "2020: " + Repeat("a", 50) + ", " + Repeat("q", 45);
  ASSERT_GT(text::RuneCount(first) * 10, 950u);
  std::string out = Ok(ComposeSection(Sezione::Anamnesi, in));
  EXPECT_EQ(out.find('q'), std::string::npos) << out;

  // 200 long accented conditions in every section: within the limit, valid UTF-8.
  const std::string label = "Insufficienza renale cronica più è à ò ù con complicanze ";
  TemplateInput big;
  big.Eta = 80;
  big.DecorsoCtx.CondPrincipale = D(label + "principale", "grave", false, 9);
  for (int i = 0; i < 200; ++i) {
    const std::string l = label + std::to_string(i);
    big.EntriesPerAnno.push_back({std::to_string(1900 + i), {{"c" + std::to_string(i), l, "stabile"}}});
    big.DiagnosiEntries.push_back(D(l, "stabile", i % 2 == 0, i % 9));
    big.DecorsoCtx.Comorbidita.push_back(D(l, "", false, i % 9));
    big.DecorsoCtx.CondMinori.push_back(D(l, "", true, i % 9));
  }
  for (Sezione s : {Sezione::Anamnesi, Sezione::Diagnosi, Sezione::Decorso}) {
    std::string t = Ok(ComposeSection(s, big));
    EXPECT_FALSE(t.empty());
    EXPECT_LE(text::RuneCount(t), kHardLimitRunes);
    EXPECT_TRUE(text::IsValidUTF8(t));
  }
  // The anamnesi keeps 20 conditions: unknown to the catalogue, all weigh alike, so the first 20.
  std::string a = Ok(ComposeSection(Sezione::Anamnesi, big));
  EXPECT_NE(a.find("1919: "), std::string::npos) << a;
  EXPECT_EQ(a.find("1920: "), std::string::npos) << a;

  // The same through the profile entry points.
  engine::ClinicalProfile p;
  p.Eta = 80;
  for (int i = 0; i < 200; ++i) p.Condizioni.push_back(Cond("cond_" + std::to_string(i), label + std::to_string(i), 1 + i % 9));
  for (auto fn : {ComposeAnamnesiV2, ComposeAnamnesiVecchioV2, ComposeDiagnosiV2, ComposeDecorsoV2}) {
    std::string t = Ok(fn(p));
    EXPECT_LE(text::RuneCount(t), kHardLimitRunes);
    EXPECT_TRUE(text::IsValidUTF8(t));
  }
}

TEST_F(ComposerTest, TruncateAtSentence) {
  auto at = [](std::string s, size_t pos, std::string_view mark) { return s.replace(pos, mark.size(), mark); };
  const std::string words = Repeat("abcd ", 240);  // 1200 characters, a blank every fifth
  struct Case {
    std::string in, want;
  } cases[] = {
      {"breve. testo", "breve. testo"},
      {at(words, 900, ". "), words.substr(0, 900) + "."},
      // A ". " before the middle does not count; the last "; " after it does.
      {at(at(words, 400, ". "), 700, "; "), at(words, 400, ". ").substr(0, 700) + "; …"},
      {at(Repeat("x", 1200), 600, ", "), Repeat("x", 600) + ", …"},
      {Repeat("x", 1200), Repeat("x", 999) + "…"},
      {Repeat("è", 1200), Repeat("è", 999) + "…"},
      {words, words.substr(0, 994) + " …"},  // the last blank within the final ten
  };
  for (const auto& c : cases) {
    std::string out = truncateAtSentence(c.in, 1000);
    EXPECT_EQ(out, c.want);
    EXPECT_LE(text::RuneCount(out), 1000u);
    EXPECT_TRUE(text::IsValidUTF8(out));
  }
}

TEST_F(ComposerTest, PunctuationAndJoins) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a , ; b", "a, b"}, {"a: , b", "a: b"},   {"a , .", "a."},      {"a — .", "a."},
      {"a   b", "a b"},    {", a; b", "a; b"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizePunctuation(c.in), c.want) << c.in;

  EXPECT_EQ(joinComorbidita({D("Diabete mellito, complicato")}), "diabete mellito — complicato");
  EXPECT_EQ(joinComorbidita({D("A"), D(" "), D("B"), D("C")}), "a, b e c");
  EXPECT_EQ(joinProcedures({"colecistectomia", "Colecistectomia", "intervento_chirurgico"}), "colecistectomia");
  EXPECT_EQ(joinTherapies({{"statine", "a"}, {"Statine", "b"}, {"statine", "c"}}), "statine, Statine");
  EXPECT_EQ(joinLabs({{"Hb", "9.1", "g/dL"}, {"INR", "2.4", ""}}), "Hb 9,1 g/dL, INR 2,4");
  EXPECT_EQ(joinScores({{"NYHA", "III", "dispnea"}}), "NYHA III");
  // A stage written with its scale's name is not prefixed again.
  EXPECT_EQ(joinScores({{"GOLD", "GOLD 3", ""}, {"LVEF", "30 (hfref severo)", ""}}), "GOLD 3, LVEF 30 (hfref severo)");
  EXPECT_EQ(lower("ÈTÀ NYHA"), "ètà nyha");
  EXPECT_EQ(upper("ètà"), "ÈTÀ");
  EXPECT_EQ(capitalize("abc"), "Abc");
  EXPECT_EQ(capitalize("èbc"), "èbc");
  EXPECT_EQ(capitalize(""), "");
}

TEST_F(ComposerTest, BrokenTemplatesAreErrors) {
  engine::ClinicalProfile p;
  p.Condizioni = {Cond("ipertensione", "Ipertensione arteriosa", 5)};
  // The embedded templates but one, which reads as given (nullopt: there is none).
  auto replacing = [](std::string name, std::optional<std::string> text) -> TemplateSource {
    return [name, text](const std::string& n) { return n == name ? text : EmbeddedTemplates()(n); };
  };
  {
    auto r = ComposeSection(Sezione::Diagnosi, buildTemplateInput(p, true), replacing("diagnosi", "{{#entries}}{{label}}"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("parse template diagnosi: ")) << r.error().message;
    EXPECT_TRUE(r.error().cause);
  }
  {
    auto r = ComposeSection(Sezione::Decorso, buildTemplateInput(p, true), replacing("decorso", std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("read template decorso: ")) << r.error().message;
  }
  {
    auto r = ComposeSection(Sezione::Anamnesi, buildTemplateInput(p, false), replacing("anamnesi", "{{/gruppi}}"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("parse template: ")) << r.error().message;
  }
  // A template replaced for one composition is not replaced for the next.
  EXPECT_TRUE(ComposeDiagnosiV2(p).has_value());
  EXPECT_TRUE(ComposeSection(Sezione::Decorso, buildTemplateInput(p, true)).has_value());
}

// A diabetes and the kidney disease its labels give to it are one pair, each word group once: the
// stage (with or without «KDIGO»), the grade the label adds, the cause the kidney names and the
// diabetes's own nephropathy words. The near misses stay two: a kidney disease of another cause,
// one whose words the pair would lose (dialysis), and a kidney disease with no cause beside a
// diabetes whose label names no kidney damage.
TEST(DiabetesKidneyPairWording, EachGroupOnceOrNoPair) {
  struct Case {
    const char *diabetes, *kidney;
    std::optional<std::string> pair;
  } cases[] = {
      {"Diabete mellito tipo 2 con nefropatia G3b",
       "Malattia renale cronica stadio G3b (moderata) da diabete mellito tipo 2 con nefropatia",
       "Diabete mellito tipo 2 complicato da nefropatia diabetica (MRC stadio G3b, moderata)"},
      {"Diabete mellito tipo 1", "Malattia renale cronica stadio G4 (KDIGO G4) secondaria a nefropatia diabetica",
       "Diabete mellito tipo 1 complicato da nefropatia diabetica (MRC stadio G4)"},
      {"Diabete mellito tipo 2 con nefropatia", "Malattia renale cronica stadio G3a A2",
       "Diabete mellito tipo 2 complicato da nefropatia diabetica (MRC stadio G3a A2)"},
      {"Diabete mellito tipo 2 con retinopatia", "Nefropatia diabetica",
       "Diabete mellito tipo 2 con retinopatia, complicato da nefropatia diabetica"},
      {"Diabete mellito tipo 2", "Malattia renale cronica stadio G3b da nefroangiosclerosi ipertensiva", std::nullopt},
      {"Diabete mellito tipo 2 con nefropatia", "Malattia renale cronica stadio G5 in dialisi peritoneale", std::nullopt},
      {"Diabete mellito tipo 2", "Malattia renale cronica stadio G3a", std::nullopt},
      {"Broncopneumopatia cronica ostruttiva GOLD 3", "Malattia renale cronica stadio G3b da nefropatia diabetica",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kidney);
    EXPECT_EQ(DiabetesWithItsKidney(c.diabetes, c.kidney), c.pair);
  }
}

}  // namespace
}  // namespace breluna::compose
