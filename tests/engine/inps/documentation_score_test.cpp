/*
 * Pins the points, detail texts, suggestions and labels of the documentation score, first category
 * by category and then as a whole. The scoring tests build a ScoreInput by hand, run one category
 * scorer or Engine::Score, and read the result through helpers that find a sub-score by ID and
 * flatten suggestions to strings. Document ages count back from a fixed moment, so the outcome
 * does not depend on the day of the run. The label test builds on the figures of the category
 * tests: maxima of 25, 20, 30 and 25 points, 100 together.
 */
#include "engine/inps/documentation_score.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/timeutil.h"
#include "engine/knowledge/icd9_codes.h"

namespace breluna::engine {
namespace {

using std::chrono::hours;

// The first three digits are kept wherever they stand: V45.1 loses its letter and point and gives
// 451, so a V code and a numeric code can share a family.
TEST(Icd9Prefix3, FirstThreeDigitsSkippingEverythingElse) {
  for (auto [code, want] : {std::pair{"250.00", "250"}, {"V45.1", "451"}, {"E880.9", "880"}, {"453", "453"},
                            {"V4", ""}, {"", ""}, {"4.5.3.8", "453"}})
    EXPECT_EQ(icd9Prefix3(code), want) << code;
}

// The analysis's «now» is noon of 15 June 2026; documents are dated back from it.
class DocumentationScoreTest : public ::testing::Test {
 protected:
  // Fixed instead of read from the clock: the cases sit on exact day limits (90, 91, 365, 366),
  // which a moving «now» could cross between building a document and scoring it.
  const Time now_ = *MakeDateTime(2026, 6, 15, 12, 0, 0);

  // daysAgo may be fractional or negative: -20 gives a date after now_. The file name comes from
  // the type, so two documents of one type share it unless the test renames them.
  RefertInfo Doc(std::string tipo, double daysAgo) {
    auto age = std::chrono::duration_cast<Time::duration>(std::chrono::duration<double, std::ratio<86400>>(daysAgo));
    return {.NomeFile = tipo + ".pdf", .Data = now_ - age, .Tipo = tipo};
  }
  static std::vector<CodiceICD9> Codes(std::vector<std::string> codes, bool validated = true) {
    std::vector<CodiceICD9> out;
    for (auto& c : codes) out.push_back({.Codice = std::move(c), .Validato = validated});
    return out;
  }
  static std::shared_ptr<const ClinicalProfile> ProfileCoded(std::vector<std::string> codes) {
    auto p = std::make_shared<ClinicalProfile>();
    // Braced initialisers run left to right, so the name copies c before c is moved into the code;
    // the code must stay the last use of c.
    for (auto& c : codes) p->Condizioni.push_back({.Nome = "cond_" + c, .CodiceICD9 = std::move(c)});
    return p;
  }
};

// Returns a reference into c, so the category score must outlive its use. A missing ID records a
// non-fatal failure and yields a static empty sub-score, which lets the test go on.
const SubScore& Sub(const CategoryScore& c, std::string_view id) {
  for (const auto& s : c.SubScores)
    if (s.ID == id) return s;
  ADD_FAILURE() << "no sub-score " << id;
  static const SubScore none;
  return none;
}

// "priority | action | impact" of each suggestion.
std::vector<std::string> Suggested(const CategoryScore& c) {
  std::vector<std::string> out;
  for (const auto& s : c.Suggestions) out.push_back(s.Priority + " | " + s.Action + " | " + s.Impact);
  return out;
}

// 10 + 5 + 20 + 25 = 60. Parts with nothing to judge are given in full (coherence without a
// profile 5, texts left to manual entry 10), while the parts that need a document or a code give
// 0.
TEST_F(DocumentationScoreTest, EmptyDossierScoresOnlyTheAlwaysFullParts) {
  ScoreResult s = Engine{}.Score({});
  EXPECT_EQ(s.Recenza.Score, 10);
  EXPECT_EQ(s.Codici.Score, 5);
  EXPECT_EQ(s.Completezza.Score, 20);
  EXPECT_EQ(s.Conformita.Score, 25);
  EXPECT_EQ(s.Total, 60);
  EXPECT_EQ(s.Label, "Documentazione incompleta");
  EXPECT_EQ(Sub(s.Recenza, "recenza_principale").Detail, "Nessun referto caricato");
  EXPECT_EQ(Sub(s.Codici, "icd9_coerenza").Detail, "Nessun profilo clinico — punteggio pieno");
  EXPECT_EQ(Sub(s.Completezza, "comp_testi").Detail, "Compilazione manuale — punteggio pieno");
  EXPECT_EQ(Sub(s.Conformita, "conf_limiti").Detail, "Tutti i limiti rispettati");
  std::vector<std::string> alerts;
  for (const auto& a : s.Alerts) alerts.push_back(a.Level + " | " + a.Message + " | " + a.Action + " | " + a.Source);
  EXPECT_EQ(alerts, (std::vector<std::string>{
                        "error | Caricare almeno un referto clinico | +15 punti Recenza | ",
                        "error | Inserire almeno un codice ICD-9-CM validato | +5 punti Codici | ",
                        "error | Caricare documentazione sanitaria | +10 punti Completezza | ",
                    }));

  // The JSON keys, with the empty suggestion lists left out.
  Json j = ToJson(s);
  // The expected order is not alphabetical, so the object has to keep insertion order; with sorted
  // keys «alerts» would come first.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "label", "recenza", "codici", "completezza", "conformita", "alerts"}));
  EXPECT_FALSE(j["conformita"].contains("suggestions"));
  EXPECT_EQ(j["recenza"]["sub_scores"][0]["id"], "recenza_principale");
  EXPECT_EQ(j["alerts"][0].dump(), R"({"level":"error","message":"Caricare almeno un referto clinico","action":"+15 punti Recenza"})");
}

// Points are 15 up to 90 days, then fall in a line to 0 at 365: 15 × (365 − age) / 275. At 91 days
// that is 14.95, rounded to 15, so the suggestion offers +0; at 227.5 days it is 7.5, rounded up
// to 8, while the detail cuts the age to 227. Past 365 days the suggestion changes from updating
// to expired.
TEST_F(DocumentationScoreTest, RecencyOfTheNewestClinicalDocument) {
  struct Case {
    std::vector<RefertInfo> docs;
    int score;
    std::string detail;
    std::vector<std::string> suggestions;
  };
  const std::string update = "Richiedere documentazione clinica aggiornata (< 90 giorni)";
  const std::string expired = "alta | Documentazione scaduta — richiedere referti aggiornati | +15 punti Recenza";
  // Data is left at its default, which the scorer must report as «senza data» and not as an age in
  // days.
  RefertInfo undated{.NomeFile = "x.pdf", .Tipo = "Visita Specialistica"};
  const Case cases[] = {
      {{Doc("Visita Specialistica", 90)}, 15, "Ultimo doc: 90 gg fa (entro 90 gg)", {}},
      {{Doc("Visita Specialistica", 91)}, 15, "Ultimo doc: 91 gg fa (soglia 90 gg)", {"media | " + update + " | +0 punti Recenza"}},
      {{Doc("Visita Specialistica", 227.5)}, 8, "Ultimo doc: 227 gg fa (soglia 90 gg)", {"media | " + update + " | +7 punti Recenza"}},
      {{Doc("Visita Specialistica", 365)}, 0, "Ultimo doc: 365 gg fa (soglia 90 gg)", {"media | " + update + " | +15 punti Recenza"}},
      {{Doc("Visita Specialistica", 366)}, 0, "Ultimo doc: 366 gg fa (>365 gg, scaduto)", {expired}},
      {{Doc("Lettera di Dimissione", -20)}, 15, "Ultimo doc: -20 gg fa (entro 90 gg)", {}},
      // A discharge letter of a year ago decides over a laboratory report of last week.
      {{Doc("Referto Laboratorio", 7), Doc("Lettera di Dimissione", 400)}, 0, "Ultimo doc: 400 gg fa (>365 gg, scaduto)", {expired}},
      // Without clinical documents the newest of all decides.
      {{Doc("Referto Laboratorio", 7), Doc("Referto Imaging", 200)}, 15, "Ultimo doc: 7 gg fa (entro 90 gg)", {}},
      // An undated document cannot prove recency.
      {{undated}, 0, "Ultimo doc: senza data (>365 gg, scaduto)", {expired}},
  };
  for (const auto& c : cases) {
    CategoryScore r = scoreRecenza({.Referti = c.docs, .Now = now_});
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(Sub(r, "recenza_principale").Score, c.score);
    EXPECT_EQ(Sub(r, "recenza_principale").Detail, c.detail);
    EXPECT_EQ(Suggested(r), c.suggestions);
    EXPECT_EQ(r.Score, c.score + 10);
  }
}

TEST_F(DocumentationScoreTest, LatestClinicalDocumentKeepsTheFirstOfEqualDates) {
  // The laboratory report is the newest but loses by its type; b has the same date as a, and only
  // a strictly newer document may replace the one already found.
  RefertInfo a = Doc("Visita Specialistica", 30), b = Doc("Relazione Clinica", 30), lab = Doc("Referto Laboratorio", 1);
  a.NomeFile = "a.pdf";
  b.NomeFile = "b.pdf";
  std::vector<RefertInfo> docs = {lab, a, b};
  EXPECT_EQ(latestClinicalReferto(docs)->NomeFile, "a.pdf");
  EXPECT_EQ(latestClinicalReferto({}), nullptr);
}

TEST_F(DocumentationScoreTest, Codes) {
  struct Case {
    std::string name;
    ScoreInput in;
    std::vector<int> scores;  // almeno_uno, specificita, coerenza, copertura
    std::vector<std::string> details;
    std::vector<std::string> suggestions;
  };
  // Suggested when the mean rating is below 0.7. Five digits rate 1, four 0.7 and three about 0.3:
  // 250.00, 250.0 and 250 average 0.67, which is 3.3 of 5 points, rounded to 3, hence +2. Adding
  // 0.7 three times as doubles falls just short of 2.1, so a plain sum compared with the limit
  // would go wrong.
  const std::string specific = "media | Usare codici ICD-9 a 5 cifre per maggiore specificità (es. 250.00 invece di 250)";
  // Coverage gives 1, 3, 4 and 5 points for one, two, three and four codes. One or two codes bring
  // this suggestion (+4, +2); three codes also lack a point but bring none.
  const std::string more = "bassa | Considerare l'aggiunta di codici ICD-9 per patologie concomitanti";
  const std::string coherence = "bassa | Verificare coerenza tra codici ICD-9 e condizioni rilevate nei referti";
  // No codes against a profile earn 0 for coherence, yet no profile at all earns the full 5, so
  // the two must not be confused. Unvalidated codes lose the first part alone: specificity and
  // coverage still count them.
  const Case cases[] = {
      {"three codes of one family",
       {.Codici = Codes({"250.00", "250.0", "250"})},
       {5, 3, 5, 4},
       {"3 codici validati", "Specificità media: 67%", "Nessun profilo clinico — punteggio pieno", "3 codici ICD-9 inseriti"},
       {specific + " | +2 punti Codici"}},
      // Three ratings of 0.7 average to exactly 0.7: no suggestion.
      {"four digits each",
       {.Codici = Codes({"250.0", "401.1", "428.0"})},
       {5, 4, 5, 4},
       {"3 codici validati", "Specificità media: 70%", "Nessun profilo clinico — punteggio pieno", "3 codici ICD-9 inseriti"},
       {}},
      {"none validated",
       {.Codici = Codes({"428.20"}, false)},
       {0, 5, 5, 1},
       {"Codici presenti ma nessuno validato nel DB", "Specificità media: 100%", "Nessun profilo clinico — punteggio pieno",
        "1 codici ICD-9 inseriti"},
       {"alta | Verificare i codici ICD-9-CM inseriti — nessuno trovato nel database ufficiale | +5 punti Codici",
        more + " | +4 punti Codici"}},
      // Half the codes in the profile's families: 2.5 rounds up to 3, 50% below 80%.
      {"half coherent",
       {.Codici = Codes({"428.20", "585.30"}), .Profilo = ProfileCoded({"428.0", "250.00"})},
       {5, 5, 3, 3},
       {"2 codici validati", "Specificità media: 100%", "50% codici coerenti con profilo", "2 codici ICD-9 inseriti"},
       {coherence + " | +2 punti Codici", more + " | +2 punti Codici"}},
      // One code of eight in the profile's families: 12.5% rounds to 13%, 0.625 points to 1.
      {"one of eight coherent",
       {.Codici = Codes({"428.20", "100.00", "101.00", "102.00", "103.00", "104.00", "105.00", "106.00"}),
        .Profilo = ProfileCoded({"428.0"})},
       {5, 5, 1, 5},
       {"8 codici validati", "Specificità media: 100%", "13% codici coerenti con profilo", "8 codici ICD-9 inseriti"},
       {coherence + " | +4 punti Codici"}},
      {"a profile with conditions but no codes",
       {.Profilo = ProfileCoded({"428.0"})},
       {0, 0, 0, 0},
       {"Nessun codice ICD-9 inserito", "Nessun codice", "Nessun codice da confrontare", "0 codici ICD-9 inseriti"},
       {"alta | Inserire almeno un codice ICD-9-CM validato | +5 punti Codici"}},
      // A profile whose conditions carry no code has no family to disagree with.
      {"an uncoded profile",
       {.Codici = Codes({"428.20", "585.30", "250.00", "401.10"}), .Profilo = ProfileCoded({""})},
       {5, 5, 5, 5},
       {"4 codici validati", "Specificità media: 100%", "100% codici coerenti con profilo", "4 codici ICD-9 inseriti"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CategoryScore r = scoreCodici(c.in);
    std::vector<int> scores;
    std::vector<std::string> details;
    for (const auto& s : r.SubScores) {
      scores.push_back(s.Score);
      details.push_back(s.Detail);
    }
    EXPECT_EQ(scores, c.scores);
    EXPECT_EQ(details, c.details);
    EXPECT_EQ(Suggested(r), c.suggestions);
  }
  // The profile is a temporary that lives until the end of the full expression, so the raw pointer
  // is valid during the call.
  EXPECT_DOUBLE_EQ(profileCodeMatchRate(Codes({"428.20", "585.30"}), ProfileCoded({"428.0"}).get()), 0.5);
  EXPECT_DOUBLE_EQ(profileCodeMatchRate(Codes({"428.20"}), nullptr), 1);
}

TEST_F(DocumentationScoreTest, CompletenessOfTextsAndAttachments) {
  // One text is too short, one in range, one too long. All are filled, so the text part is full;
  // one right length in three earns 5/3, rounded to 2, and the short text offers the other 3
  // points. The long one offers no points, just no truncation.
  ScoreInput in{.LenAnamnesi = 49, .LenDecorso = 500, .LenDiagnosi = 1200};
  CategoryScore r = scoreCompletezza(in);
  EXPECT_EQ(Sub(r, "comp_testi").Score, 10);
  EXPECT_EQ(Sub(r, "comp_testi").Detail, "Tutti i campi compilati");
  EXPECT_EQ(Sub(r, "comp_lunghezze").Score, 2);
  EXPECT_EQ(Sub(r, "comp_lunghezze").Detail, "1/3 campi con lunghezza 50-1000 char");
  EXPECT_EQ(Suggested(r), (std::vector<std::string>{
                              "media | Ampliare il testo di: Anamnesi (min 50 caratteri) | +3 punti Completezza",
                              "media | Ridurre il testo di: Diagnosi (max 1000 caratteri) | Evita troncamento",
                              "alta | Caricare documentazione sanitaria | +10 punti Completezza",
                          }));

  in = {.Allegati = {Allegato{}, Allegato{}}, .LenDiagnosi = 50};
  // The assignment above replaced the whole input, so the earlier lengths of anamnesi and decorso
  // are gone. Diagnosi alone is worth 4 of 10; its 50 characters are still in range, and lengths
  // are judged over the filled fields, 1 of 1, for the full 5.
  r = scoreCompletezza(in);
  EXPECT_EQ(Sub(r, "comp_testi").Score, 4);
  EXPECT_EQ(Sub(r, "comp_testi").Detail, "Mancano: Anamnesi, Decorso");
  EXPECT_EQ(Sub(r, "comp_lunghezze").Score, 5);
  EXPECT_EQ(Sub(r, "comp_lunghezze").Detail, "1/1 campi con lunghezza 50-1000 char");
  EXPECT_EQ(Sub(r, "comp_slot").Detail, "2 allegati caricati");
  EXPECT_EQ(Suggested(r), (std::vector<std::string>{"alta | Compilare: Anamnesi, Decorso | +6 punti Completezza"}));
  EXPECT_EQ(r.Score, 4 + 5 + 10 + 5);
}

TEST_F(DocumentationScoreTest, PortalLimitsAndWhodas) {
  auto attachment = [](double mb) { return Allegato{.DimensioneMB = mb}; };
  // One code over the limit of five, which costs 2 of 5 points; one file too large costs 1 more, 5
  // − 2 − 1 = 2. The size limit is strict: of 2.5 and 2.0 MB only the first counts.
  const std::vector<std::string> six = {"401.1", "250.00", "428.0", "585.3", "427.31", "414.01"};
  struct Case {
    std::string name;
    ScoreInput in;
    int limiti;
    std::string detail;
    std::vector<std::string> suggestions;
  };
  const Case cases[] = {
      {"six codes", {.Codici = Codes(six)}, 3, "6 codici ICD-9 (max 5)", {"media | Selezionare max 5 codici ICD-9 | +2 punti Conformità"}},
      {"six codes and a large file",
       {.Allegati = {attachment(2.5), attachment(2.0)}, .Codici = Codes(six)},
       2,
       "6 codici ICD-9 (max 5); 1 file >2MB",
       {"media | Selezionare max 5 codici ICD-9 | +2 punti Conformità",
        "media | Ridurre 1 file oltre il limite di 2 MB | +1 punto Conformità"}},
      {"exactly 2 MB", {.Allegati = {attachment(2.0)}}, 5, "Tutti i limiti rispettati", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CategoryScore r = scoreConformita(c.in);
    EXPECT_EQ(Sub(r, "conf_limiti").Score, c.limiti);
    EXPECT_EQ(Sub(r, "conf_limiti").Detail, c.detail);
    EXPECT_EQ(Suggested(r), c.suggestions);
  }

  // These points are lost when the assessment on documents is asked for and the questionnaire is
  // missing; a dossier that does not ask for it keeps the category's full 25.
  CategoryScore r = scoreConformita({.ValutazioneSuAtti = true});
  EXPECT_EQ(Sub(r, "conf_whodas").Score, 0);
  EXPECT_EQ(Sub(r, "conf_whodas").Detail, "Valutazione su atti richiesta ma WHODAS non compilato");
  EXPECT_EQ(Suggested(r), (std::vector<std::string>{"alta | Compilare il questionario WHODAS 2.0 (obbligatorio per "
                                                    "valutazione su atti) | +5 punti Conformità"}));
  r = scoreConformita({.ValutazioneSuAtti = true, .WHODAS = true});
  EXPECT_EQ(Sub(r, "conf_whodas").Score, 5);
  EXPECT_EQ(Sub(r, "conf_whodas").Detail, "Questionario WHODAS 2.0 compilato");
}

// Dossiers built to land on the label thresholds: a recent visit's recency points r (0..15) on
// top of a rich dossier (r + 85) or of a poor one (r + 39).
TEST_F(DocumentationScoreTest, LabelByTotal) {
  // The visit's age that gives r recency points.
  auto visitFor = [&](int r) { return Doc("Visita Specialistica", 90 + 275.0 * (15 - r) / 15); };
  // The 85 are 10 of recency, 20 of codes, 30 of completeness and 25 of conformity.
  auto rich = [&](int r) {
    return ScoreInput{.Referti = {visitFor(r)},
                      .Allegati = {Allegato{}},
                      .Codici = Codes({"428.20", "585.30", "250.00", "401.10"}),
                      .Now = now_};
  };
  auto poor = [&](int r) {
    // A profile with conditions and no codes, a short diagnosi alone, no attachments, WHODAS due.
    return ScoreInput{.Referti = {visitFor(r)}, .Profilo = ProfileCoded({"428.0"}), .LenDiagnosi = 10, .ValutazioneSuAtti = true, .Now = now_};
  };
  // From 85, losing the attachment takes 10 and the missing WHODAS 5, which lands exactly on 70.
  ScoreInput seventy = rich(0);
  seventy.Allegati.clear();
  seventy.ValutazioneSuAtti = true;
  ScoreInput sixtyNine = seventy;
  sixtyNine.Codici.pop_back();  // coverage 4 of 5
  struct Case {
    ScoreInput in;
    int total;
    std::string label;
  };
  // Neighbouring totals on both sides of each limit: 90/89 and 70/69 show that 90 and 70 belong to
  // the better label, 41/40 that 40 belongs to the worse one.
  const Case cases[] = {
      {rich(15), 100, "Documentazione ottimale"},        {rich(5), 90, "Documentazione ottimale"},
      {rich(4), 89, "Documentazione sufficiente"},       {seventy, 70, "Documentazione sufficiente"},
      {sixtyNine, 69, "Documentazione incompleta"},      {poor(2), 41, "Documentazione incompleta"},
      {poor(1), 40, "Documentazione a rischio rigetto"}, {poor(0), 39, "Documentazione a rischio rigetto"},
  };
  for (const auto& c : cases) {
    ScoreResult s = Engine{}.Score(c.in);
    EXPECT_EQ(s.Total, c.total);
    EXPECT_EQ(s.Label, c.label) << c.total;
    // Ties the two lists together: each suggestion of the four categories must give one alert.
    size_t suggestions = 0;
    for (const CategoryScore* cat : {&s.Recenza, &s.Codici, &s.Completezza, &s.Conformita})
      suggestions += cat->Suggestions.size();
    EXPECT_EQ(s.Alerts.size(), suggestions) << c.total;
  }
}

TEST(DocumentationScoreAlerts, LevelFollowsPriority) {
  ScoreResult s;
  // The «alta» entry stands after the «bassa» one and stays there: alerts follow the category
  // order, then the order inside the category, and are not sorted by level.
  s.Codici.Suggestions = {{"bassa", "b", "+1 punti Codici"}, {"alta", "a", "+5 punti Codici"}};
  s.Recenza.Suggestions = {{"media", "m", "+2 punti Recenza"}};
  s.Conformita.Suggestions = {{"", "x", "y"}};
  std::vector<std::string> got;
  for (const auto& a : collectAlerts(s)) got.push_back(a.Level + ":" + a.Message + ":" + a.Action);
  EXPECT_EQ(got, (std::vector<std::string>{"warning:m:+2 punti Recenza", "info:b:+1 punti Codici", "error:a:+5 punti Codici",
                                           "info:x:y"}));
}

}  // namespace
}  // namespace breluna::engine
