#include "engine/sections/certificato_diagnosi.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/knowledge/startup.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/sections/immunofenotipo.h"

namespace breluna::engine {
namespace {

ProfiloCondizione Cond(std::string nome, std::string label, std::string contesto) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Contesto = std::move(contesto);
  return c;
}

ClinicalProfile WithScore(std::string name, std::string stadio) {
  ClinicalProfile p;
  ScoreClinico s;
  s.Nome = name;
  s.Stadio = std::move(stadio);
  p.ScoreClinici[name] = s;
  return p;
}

class DiagnosiQualifier : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(DiagnosiQualifier, ScoredStageAnswersAlone) {
  struct Case {
    const char* cond;
    const char* score;
    const char* stadio;
    const char* context;
    const char* want;
  } cases[] = {
      {"scompenso_cardiaco", "NYHA", "III", "scompenso con grave dispnea, NYHA II", "NYHA III"},
      {"scompenso_cardiaco", "NYHA", "Classe III", "", "NYHA Classe III"},
      {"irc", "KDIGO", "G3b", "con severa riduzione del filtrato", "G3b"},
      {"irc", "KDIGO", "", "con severa riduzione del filtrato", ""},
      {"bpco", "GOLD", "2", "", "2"},
      {"demenza", "CDR", "", "MMSE 22/30", "CDR "},
      {"cirrosi_epatica", "MELD", "14", "", "MELD 14"},
      {"sclerosi_multipla", "EDSS", "4,5", "", "EDSS 4,5"},
      // Another condition's score does not count.
      {"irc", "NYHA", "III", "con severa riduzione del filtrato glomerulare", "con severa riduzione del filtrato"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(diagnosiQualifier(c.cond, c.context, WithScore(c.score, c.stadio)), c.want) << c.cond << " / " << c.score;
}

TEST_F(DiagnosiQualifier, SeverityPhraseOfGradedConditions) {
  struct Case {
    const char *cond, *context, *want;
  } cases[] = {
      {"irc", "Nota: con severa riduzione del filtrato glomerulare residuo e anemia.", "con severa riduzione del filtrato"},
      {"bpco", "con moderata ostruzione bronchiale", "con moderata ostruzione bronchiale"},
      {"bpco", "BPCO GOLD 3 con moderata ostruzione bronchiale", "con moderata ostruzione bronchiale"},
      // Words come lower-cased, with the blanks between them as written.
      {"scompenso_cardiaco", "Con LIEVE riduzione  della FE", "con lieve riduzione  della fe"},
      {"scompenso_cardiaco", "con grave riduzione della FE  al 30%", "con grave riduzione della fe"},
      // Without the phrase the other parts are read.
      {"bpco", "BPCO GOLD 3", "GOLD III"},
      // The phrase of another finding, in a sentence that does not name the condition, is not its own.
      {"irc", "Cardiomiopatia dilatativa con grave disfunzione sistolica. Insufficienza renale cronica stadio 3a.", ""},
      {"irc", "Insufficienza renale cronica con moderata riduzione del filtrato. Cardiopatia con grave disfunzione sistolica.",
       "con moderata riduzione del filtrato"},
      // Outside the graded conditions the phrase is only a severity word.
      {"osteoporosi", "con severa riduzione della massa ossea", "severa"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnosiQualifier(c.cond, c.context, {}), c.want) << c.cond << " / " << c.context;
}

TEST_F(DiagnosiQualifier, PartsJoinedWithoutRepeats) {
  ClinicalProfile p;
  p.Condizioni = {Cond("neoplasia_attiva", "Glioblastoma", "glioblastoma IDH wild-type"),
                  Cond("epilessia", "Epilessia", "crisi focali")};
  struct Case {
    const char *cond, *context, *want;
  } cases[] = {
      {"neoplasia_attiva", "glioblastoma IDH wild-type", "alto grado — IDH wild-type"},
      // The marker's definitions do not list epilepsy; the rule qualifier comes from the tumour.
      {"epilessia", "crisi focali, glioblastoma IDH wild-type", "secondaria a tumore cerebrale"},
      // The valve's context qualifier already says "severa": the severity word is not repeated.
      {"valvulopatia", "insufficienza mitralica severa", "severa"},
      {"valvulopatia", "insufficienza mitralica SEVERA", "SEVERA"},
      {"osteoporosi", "osteoporosi severa", "severa"},
      {"parkinson", "Hoehn & Yahr: 2,5, grave ipomimia", "H&Y 2,5 — grave"},
      {"diabete_tipo2", "diabete in buon compenso", ""},
      {"diabete_tipo2", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnosiQualifier(c.cond, c.context, p), c.want) << c.cond << " / " << c.context;
}

// ---- the rule-based diagnosi ----

// A condition that no table knows, labelled with one made-up word of its own, so neither the
// relevance filter, the deduplication nor the word-overlap test touches it.
ProfiloCondizione Filler(int i, int gravity = 50, size_t extraWords = 0) {
  std::string word;
  for (int k = i; word.size() < 4 || k > 0; k /= 26) word += static_cast<char>('a' + k % 26);
  std::string label = "Morbo" + word;
  for (size_t w = 0; w < extraWords; ++w) label += " ter" + word + std::string(1, static_cast<char>('a' + w % 26)) + "x";
  ProfiloCondizione c = Cond("zz_" + word, label, "");
  c.Gravity = gravity;
  return c;
}

ProfiloCondizione Graded(std::string nome, std::string label, int gravity, std::string contesto = "") {
  ProfiloCondizione c = Cond(std::move(nome), std::move(label), std::move(contesto));
  c.Gravity = gravity;
  return c;
}

ClinicalProfile Of(std::vector<ProfiloCondizione> conds) {
  ClinicalProfile p;
  p.Condizioni = std::move(conds);
  return p;
}

void AddLab(ClinicalProfile& p, std::string nome, std::string valore) {
  ProfiloValore v;
  v.Nome = std::move(nome);
  v.Valore = std::move(valore);
  p.ValoriLab.push_back(std::move(v));
}

std::vector<std::string> Items(std::string_view text) { return text::Split(text, "; "); }
bool HasItemStartingWith(std::string_view text, std::string_view head) {
  for (const auto& it : Items(text))
    if (it.starts_with(head)) return true;
  return false;
}

class FallbackDiagnosi : public DiagnosiQualifier {};

TEST_F(FallbackDiagnosi, NothingToPrint) {
  EXPECT_EQ(GenerateFallbackDiagnosi(ClinicalProfile{}), "");
  EXPECT_EQ(GenerateFallbackDiagnosi(Of({Cond("intrasportabilita", "Intrasportabilita'", "")})), "");
  EXPECT_EQ(GenerateFallbackDiagnosi(Of({Cond("familiarita_oncologica", "Familiarita' oncologica", "")})), "");
}

// Below three conditions nothing is filtered; from three on an always-irrelevant condition is
// gone for good (not even the refill brings it back).
TEST_F(FallbackDiagnosi, RelevanceFilterFromThreeConditions) {
  const auto acufene = Graded("acufene", "Acufene", 5);
  std::string two = GenerateFallbackDiagnosi(Of({Filler(1), acufene}));
  EXPECT_TRUE(HasItemStartingWith(two, "Acufene")) << two;

  std::string three = GenerateFallbackDiagnosi(Of({Filler(1), Filler(2), acufene}));
  EXPECT_FALSE(text::Contains(three, "Acufene")) << three;
  EXPECT_EQ(Items(three).size(), 2u) << three;
}

// Anaemia without any companion that makes it count is set aside, unless the haemoglobin is
// below 8; set aside it only comes back through the refill, bare.
TEST_F(FallbackDiagnosi, AnaemiaCountsOnlyWithLowHaemoglobin) {
  const auto anemia = Graded("anemia", "Anemia", 10, "Anemia sideropenica grave, Hb 7,5 g/dl.");
  const std::string qualifier = diagnosiQualifier("anemia", anemia.Contesto, Of({anemia}));
  ASSERT_FALSE(text::TrimSpace(qualifier).empty());

  auto run = [&](const char* hb) {
    ClinicalProfile p = Of({Filler(1, 80), Filler(2, 70), anemia});
    AddLab(p, "Emoglobina", hb);
    return GenerateFallbackDiagnosi(p);
  };
  const std::string low = run("7,5");
  EXPECT_TRUE(HasItemStartingWith(low, "Anemia ")) << low;  // with its qualifier
  const std::string eight = run("8");
  EXPECT_TRUE(text::Contains(eight, "; Anemia") || eight.starts_with("Anemia")) << eight;
  EXPECT_FALSE(HasItemStartingWith(eight, "Anemia ")) << eight;  // bare label from the refill
}

// A label of exactly `bytes` bytes: the label's own words, padded with one long word.
ProfiloCondizione Sized(ProfiloCondizione c, size_t bytes) {
  c.Label += " ";
  c.Label += std::string(bytes - c.Label.size(), 'x');
  return c;
}

// The refill runs only while more than 200 bytes are free, stops at the first line that does
// not fit, and stops once fewer than 50 bytes remain.
TEST_F(FallbackDiagnosi, RefillKeepsToTheBudget) {
  const auto iperuricemia = Graded("iperuricemia", "Iperuricemia", 1);  // set aside: no companion
  const auto prostata = Graded("ipertrofia_prostatica", "Ipertrofia prostatica", 2);
  struct Case {
    size_t lineBytes;      // each of the eight first-pass lines
    size_t prostataBytes;  // 0: not present
    bool wantProstata, wantIperuricemia;
  } cases[] = {
      {98, 0, false, false},    // 8 × (98 + 2) = 800: 200 bytes left, no refill
      {97, 0, false, true},     // 208 left
      {97, 210, false, false},  // the first set-aside line does not fit: the refill stops there
      {97, 155, true, true},    // 51 left after it: go on
      {97, 157, true, false},   // 49 left after it: stop
  };
  for (const auto& c : cases) {
    std::vector<ProfiloCondizione> conds;
    for (int i = 1; i <= 8; ++i) conds.push_back(Sized(Filler(i, 90), c.lineBytes));
    if (c.prostataBytes) conds.push_back(Sized(prostata, c.prostataBytes));
    conds.push_back(iperuricemia);
    const std::string out = GenerateFallbackDiagnosi(Of(conds));
    EXPECT_EQ(text::Contains(out, "Ipertrofia prostatica"), c.wantProstata) << c.lineBytes << "/" << c.prostataBytes;
    EXPECT_EQ(text::Contains(out, "Iperuricemia"), c.wantIperuricemia) << c.lineBytes << "/" << c.prostataBytes;
  }
}

TEST_F(FallbackDiagnosi, RepeatsOfAnEarlierLineAreNotPrinted) {
  struct Case {
    ProfiloCondizione first, second;
    const char* absent;
  } cases[] = {
      {Graded("zz_a", "Artropatia degenerativa cronica diffusa", 60),
       Graded("zz_b", "Artropatia degenerativa cronica", 50), "Artropatia degenerativa cronica;"},
      {Graded("neoplasia_attiva", "Carcinoma del polmone", 90), Graded("zz_c", "Neoplasia polmonare", 80),
       "Neoplasia polmonare"},
      {Graded("demenza", "Demenza di Alzheimer", 80), Graded("zz_d", "Decadimento cognitivo lieve", 70),
       "Decadimento cognitivo"},
  };
  for (const auto& c : cases) {
    std::string out = GenerateFallbackDiagnosi(Of({c.first, c.second}));
    EXPECT_FALSE(text::Contains(out + ";", c.absent)) << out;
    EXPECT_EQ(Items(out).size(), 1u) << out;
  }
}

TEST_F(FallbackDiagnosi, StageOfTheLabelAndOfTheQualifier) {
  ClinicalProfile kidney = WithScore("KDIGO", "G3b");
  kidney.Condizioni = {Graded("irc", "Insufficienza renale cronica stadio III", 70)};
  EXPECT_EQ(GenerateFallbackDiagnosi(kidney), "Insufficienza renale cronica G3b");

  ClinicalProfile heart = WithScore("NYHA", "III");
  heart.Condizioni = {Graded("scompenso_cardiaco", "Scompenso cardiaco stadio C", 80)};
  EXPECT_EQ(GenerateFallbackDiagnosi(heart), "Scompenso cardiaco stadio C");
  heart.Condizioni[0].Label = "Scompenso cardiaco";
  EXPECT_EQ(GenerateFallbackDiagnosi(heart), "Scompenso cardiaco NYHA III");

  // One scale's stage in two notations is still one stage: the label's stays, alone.
  ClinicalProfile parkinson;
  parkinson.Condizioni = {Graded("parkinson", "Malattia di Parkinson", 80, "Malattia di Parkinson, stadio H&Y IV.")};
  parkinson.Condizioni[0].Modifiers.Stadio = "Hoehn-Yahr 4";
  EXPECT_EQ(GenerateFallbackDiagnosi(parkinson), "Malattia di Parkinson Hoehn-Yahr 4");
}

TEST(CompactMultiDistrictualLabels, CollapsesGroupsThatReachTheirMinimum) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Diabete mellito; Gonartrosi bilaterale; Coxartrosi destra; Spondiloartrosi lombare; Poliartrosi mani; "
       "Ipertensione",
       "Diabete mellito; Ipertensione; Poliartrosi multidistrettuale generalizzata"},
      {"Gonartrosi bilaterale; Coxartrosi destra; Diabete mellito", "Gonartrosi bilaterale; Coxartrosi destra; Diabete mellito"},
      {"Ernia discale L4-L5; Radicolopatia L5; BPCO", "BPCO; Spondiloartropatia multiregionale con radicolopatia"},
      {"Esiti di frattura del femore; Crollo vertebrale D12",
       "Osteoporosi complicata con crolli e fratture da fragilita'"},
      // An item the first group took is not counted again by a later one.
      {"Gonartrosi; Coxartrosi; Spondiloartrosi cervicale con radicolopatia; Cervicalgia",
       "Cervicalgia; Poliartrosi multidistrettuale generalizzata"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(compactMultiDistrictualLabels(c.in), c.want) << c.in;
}

// The groups collapse only in a long text or a crowded list.
TEST_F(FallbackDiagnosi, CompactionOnlyForLongOrCrowdedLists) {
  const std::vector<ProfiloCondizione> joints = {
      Graded("zz_g1", "Gonartrosi bilaterale", 40), Graded("zz_g2", "Coxartrosi destra", 40),
      Graded("zz_g3", "Spondiloartrosi lombare", 40), Graded("zz_g4", "Artrosi regione scapolare", 40)};
  auto run = [&](size_t fillers, size_t words) {
    std::vector<ProfiloCondizione> conds = joints;
    for (size_t i = 0; i < fillers; ++i) conds.push_back(Filler(static_cast<int>(i) + 1, 90, words));
    return GenerateFallbackDiagnosi(Of(std::move(conds)));
  };
  const std::string few = run(2, 0);
  EXPECT_TRUE(text::Contains(few, "Gonartrosi bilaterale")) << few;
  EXPECT_FALSE(text::Contains(few, "Poliartrosi")) << few;

  const std::string longText = run(8, 8);  // over 750 characters, few conditions
  EXPECT_TRUE(text::Contains(longText, "Poliartrosi multidistrettuale generalizzata")) << longText;
  EXPECT_FALSE(text::Contains(longText, "Gonartrosi")) << longText;

  const std::string crowded = run(36, 0);  // 40 conditions, short text
  EXPECT_TRUE(text::Contains(crowded, "Poliartrosi multidistrettuale generalizzata")) << crowded;
  EXPECT_FALSE(text::Contains(run(35, 0), "Poliartrosi")) << "39 conditions";
}

TEST_F(FallbackDiagnosi, PrimarySiteNoteOnce) {
  const std::string ihc =
      "Metastasi epatiche da adenocarcinoma. Immunoistochimica: TTF-1 positivo, napsina A positiva, CK7 positivo, "
      "CK20 negativo, CDX2 negativo.";
  auto profile = [&](std::vector<ProfiloCondizione> conds, std::string verbatim) {
    ClinicalProfile p = Of(std::move(conds));
    p.DiagnosiVerbatim.push_back({std::move(verbatim), "istologico.pdf", {}});
    return p;
  };
  auto site = DetectSedePrimitiva(text::ToLower(ihc));
  ASSERT_TRUE(site.has_value());
  ASSERT_EQ(site->Nome, "polmone");
  ASSERT_NE(site->Confidence, "bassa");

  const auto liver = Graded("neoplasia_metastatica", "Metastasi epatiche", 95);
  const std::string noted = GenerateFallbackDiagnosi(profile({liver}, ihc));
  EXPECT_TRUE(noted.starts_with("Metastasi epatiche [IHC review: marker ")) << noted;
  EXPECT_TRUE(noted.ends_with(" suggeriscono sede primitiva polmone]")) << noted;

  // Already named in the text.
  const std::string named =
      GenerateFallbackDiagnosi(profile({Graded("neoplasia_attiva", "Adenocarcinoma polmonare", 95)}, ihc));
  EXPECT_FALSE(text::Contains(named, "IHC review")) << named;

  // Too weak to be worth a note.
  const std::string weak = "Metastasi linfonodali da carcinoma scarsamente differenziato. TTF-1 positivo.";
  auto weakSite = DetectSedePrimitiva(text::ToLower(weak));
  if (weakSite) {
    EXPECT_EQ(weakSite->Confidence, "bassa");
  }
  EXPECT_FALSE(text::Contains(GenerateFallbackDiagnosi(profile({liver}, weak)), "IHC review"));

  // No room left for it.
  std::vector<ProfiloCondizione> many = {liver};
  for (int i = 1; i <= 12; ++i) many.push_back(Filler(i, 90, 8));
  const std::string full = GenerateFallbackDiagnosi(profile(many, ihc));
  EXPECT_FALSE(text::Contains(full, "IHC review")) << full;
}

// Within 1000 characters and 1000 bytes whatever the profile, ending on a whole item also when
// the bytes, not the characters, are over the limit.
TEST_F(FallbackDiagnosi, LongProfilesStayWithinTheLimits) {
  std::vector<ProfiloCondizione> conds;
  for (int i = 1; i <= 60; ++i) {
    ProfiloCondizione c = Filler(i, 100 - i, 6);
    c.Label += " à—è";
    conds.push_back(std::move(c));
  }
  const std::string out = GenerateFallbackDiagnosi(Of(conds));
  EXPECT_LE(out.size(), 1000u);
  EXPECT_LE(text::RuneCount(out), 1000u);
  EXPECT_TRUE(text::IsValidUTF8(out));
  EXPECT_TRUE(out.ends_with(" à—è")) << out;
}

TEST(CapTo1000, CharactersThenBytes) {
  EXPECT_EQ(capTo1000(std::string(1200, 'a')), std::string(1000, 'a'));
  EXPECT_EQ(capTo1000("breve; testo"), "breve; testo");

  // 900 characters, 1003 bytes, its last "; " in the final 50 bytes: cut there.
  std::string accented;
  for (int i = 0; i < 103; ++i) accented += "è";  // 206 bytes
  std::string mixed = accented + std::string(750, 'x') + "; " + std::string(45, 'y');
  ASSERT_EQ(text::RuneCount(mixed), 900u);
  ASSERT_GT(mixed.size(), 1000u);
  EXPECT_EQ(capTo1000(mixed), accented + std::string(750, 'x'));

  // A "; " further back stays; the text is only cut to its bytes.
  std::string early = accented + "; " + std::string(795, 'x');
  EXPECT_EQ(capTo1000(early).size(), 1000u);
}

TEST(CapTo1000, NeverCutsInsideACharacter) {
  for (std::string_view wide : {"à", "—", "\U0001F600"}) {
    for (size_t pad = 990; pad < 1000; ++pad) {
      std::string t = std::string(pad, 'a');
      while (t.size() < 1010) t += wide;
      t += std::string(1000, 'b');
      const std::string out = capTo1000(t);
      EXPECT_LE(out.size(), 1000u) << wide << pad;
      EXPECT_LE(text::RuneCount(out), 1000u);
      EXPECT_TRUE(text::IsValidUTF8(out)) << wide << pad;
      EXPECT_TRUE(t.starts_with(out));
      EXPECT_GT(out.size(), 996u);
    }
  }
}

}  // namespace
}  // namespace breluna::engine
