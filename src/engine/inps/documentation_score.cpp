/*
 * Scores how well a certificate's reports, ICD-9 codes, texts and attachments are prepared, out of
 * 100, and says what would raise the score. Engine::Score hands one read-only ScoreInput to four
 * scorers that do not depend on each other. Each scorer builds its SubScores, adds a Suggestion
 * for the shortfalls it can name, and passes both to total, which sums them. The grand total then
 * picks the label, and the suggestions of all four become the alerts, so both steps must follow
 * the scorers. Ages are measured from in.Now, not from the system clock.
 */
#include "engine/inps/documentation_score.h"

#include <chrono>
#include <cmath>
#include <set>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/icd9_codes.h"

namespace breluna::engine {
namespace {

// The portal's limits and the length a certificate text should have.
constexpr int kMaxCodici = 5;
// Compared with a strict "greater than", so a file of exactly 2.0 MB is within the limit.
constexpr double kMaxAllegatoMB = 2.0;
// Both ends are inclusive: texts of 50 and of 1000 characters are adequate, 49 is short and 1001
// is long.
constexpr int kMinTesto = 50, kMaxTesto = 1000;

// num/den rounded to the nearest integer, halves away from zero (both non-negative, den > 0).
// Kept in integers so that a share such as 2/3 or 5/2 never lands on the wrong side of a half.
int roundRatio(long long num, long long den) { return static_cast<int>((2 * num + den) / (2 * den)); }

SubScore sub(std::string id, std::string label, int score, int max, std::string detail) {
  return {std::move(id), std::move(label), score, max, std::move(detail)};
}

// "+<points still missing> punti <category>".
std::string gain(const SubScore& s, std::string_view category) {
  // Reads s.Score at the moment of the call, so the sub-score must have its final value first;
  // called earlier, it would promise the wrong number of points.
  return Sprintf("+%d punti %s", s.Max - s.Score, category);
}

// The category's score is summed here, but its maximum is taken as given: `max` must equal the sum
// of the sub-scores' Max values. Today these are 15+10 = 25, 5+5+5+5 = 20, 10+5+10+5 = 30 and
// 8+7+5+5 = 25, which make 100 together. A sub-score added or reweighted needs the `max` of its
// caller changed too, and the label thresholds in Engine::Score assume the sum of 100.
CategoryScore total(int max, std::vector<SubScore> subs, std::vector<Suggestion> suggestions) {
  CategoryScore c{0, max, std::move(subs), std::move(suggestions)};
  for (const auto& s : c.SubScores) c.Score += s.Score;
  return c;
}

// Matches on a part of the type, so a longer type such as "Visita Cardiologica" counts as clinical
// too.
bool isClinicalType(std::string_view tipo) {
  for (std::string_view t : {"Lettera di Dimissione", "Visita", "Relazione Clinica", "Piano Terapeutico",
                             "Verbale Pronto Soccorso"})
    if (text::Contains(tipo, t)) return true;
  return false;
}

// Returns a pointer into `docs`, valid only while that vector is unchanged, or null when no
// document qualifies. On equal dates the first in the list wins, because only a strictly later one
// replaces it. An undated document carries the 1970 epoch, so it loses to one dated after that.
const RefertInfo* latestOf(const std::vector<RefertInfo>& docs, bool clinicalOnly) {
  const RefertInfo* best = nullptr;
  for (const auto& d : docs)
    if ((!clinicalOnly || isClinicalType(d.Tipo)) && (!best || d.Data > best->Data)) best = &d;
  return best;
}

// Full marks up to 90 days, a straight line down to zero at 365, and zero beyond that or without a
// date. Suggestions are appended to the caller's `sugg`.
SubScore recenzaPrincipale(const ScoreInput& in, std::vector<Suggestion>& sugg) {
  SubScore s = sub("recenza_principale", "Documento clinico recente", 0, 15, "");
  const RefertInfo* doc = latestClinicalReferto(in.Referti);
  if (!doc) {
    s.Detail = "Nessun referto caricato";
    sugg.push_back({"alta", "Caricare almeno un referto clinico", "+15 punti Recenza"});
    return s;
  }
  // An undated document cannot show it is recent; its age in days would count from 1970 and
  // mean nothing to the physician, so the detail says it has no date.
  const bool undated = doc->Data == Time{};
  // Days keep their fraction for the comparisons and the score; only the detail truncates them. At
  // 90.5 days the second branch is taken while the text says 90.
  double days = std::chrono::duration<double>(in.Now - doc->Data).count() / 3600.0 / 24.0;
  if (!undated && days <= 90) {
    s.Score = 15;
    s.Detail = Sprintf("Ultimo doc: %d gg fa (entro 90 gg)", static_cast<long long>(days));
  } else if (!undated && days <= 365) {
    // The 275 is 365 - 90, the length of the decline. At 200 days: 15 * (1 - 110/275) = 9 points,
    // and the suggestion offers the other 6.
    s.Score = static_cast<int>(std::round(15 * (1 - (days - 90) / 275)));
    s.Detail = Sprintf("Ultimo doc: %d gg fa (soglia 90 gg)", static_cast<long long>(days));
    sugg.push_back({"media", "Richiedere documentazione clinica aggiornata (< 90 giorni)", gain(s, "Recenza")});
  } else {
    s.Detail = undated ? std::string("Ultimo doc: senza data (>365 gg, scaduto)")
                       : Sprintf("Ultimo doc: %d gg fa (>365 gg, scaduto)", static_cast<long long>(days));
    sugg.push_back({"alta", "Documentazione scaduta — richiedere referti aggiornati", "+15 punti Recenza"});
  }
  return s;
}

// A code's specificity in tenths: 10 with five digits or more, 7 with four, 3 with fewer.
int specificityTenths(std::string_view code) {
  // Only digits count, so the dot and any letter are ignored: 250.00 has five and rates 10, 401.9
  // has four and rates 7, 250 rates 3.
  int digits = 0;
  for (char ch : code) digits += text::IsAsciiDigit(static_cast<unsigned char>(ch)) ? 1 : 0;
  return digits >= 5 ? 10 : digits == 4 ? 7 : 3;
}

// Texts named in the order the certificate writes them, with the points each is worth.
struct Testo {
  std::string_view name;
  int len;
  int points;
};

std::string joinNames(const std::vector<Testo>& ts) {
  std::vector<std::string> names;
  for (const auto& t : ts) names.emplace_back(t.name);
  return text::Join(names, ", ");
}

// How many of the codes fall in a family the profile knows, out of how many; every code counts
// as matching without a profile, without codes, or when the profile has no coded family.
struct CodeMatch {
  // The default of 1 out of 1 stands for a full match and keeps the denominator above zero for the
  // callers that divide by it.
  long long matched = 1, total = 1;
};
// The known families come from both the profile's own codes and its conditions, gathered in a set
// so that repeats do not matter. An empty prefix is never stored, so once some family is known, a
// code without a prefix counts as not matching.
CodeMatch codeMatch(const std::vector<CodiceICD9>& codes, const ClinicalProfile* profile) {
  if (!profile || codes.empty()) return {};
  std::set<std::string> families;
  auto add = [&](std::string_view code) {
    if (std::string f = icd9Prefix3(code); !f.empty()) families.insert(std::move(f));
  };
  for (const auto& c : profile->CodiciICD9) add(c.Codice);
  for (const auto& c : profile->Condizioni) add(c.CodiceICD9);
  CodeMatch m{0, static_cast<long long>(codes.size())};
  for (const auto& c : codes) m.matched += families.empty() || families.contains(icd9Prefix3(c.Codice)) ? 1 : 0;
  return m;
}

}  // namespace

// A clinical document wins even over a newer one of another kind; the other kinds are considered
// only when there is no clinical one. Null only for an empty list.
const RefertInfo* latestClinicalReferto(const std::vector<RefertInfo>& docs) {
  if (const RefertInfo* clinical = latestOf(docs, true)) return clinical;
  return latestOf(docs, false);
}

// Always between 0 and 1. scoreCodici does not use this value: it rounds from the integer counts
// instead, so its results do not depend on floating point.
double profileCodeMatchRate(const std::vector<CodiceICD9>& codes, const ClinicalProfile* profile) {
  CodeMatch m = codeMatch(codes, profile);
  return static_cast<double>(m.matched) / static_cast<double>(m.total);
}

CategoryScore scoreRecenza(const ScoreInput& in) {
  std::vector<Suggestion> sugg;
  // Called in its own statement because it fills `sugg`, which the next one moves from; inside
  // that argument list the order of the two would not be guaranteed.
  SubScore principale = recenzaPrincipale(in, sugg);
  return total(25, {principale, sub("recenza_obbligatori", "Docs obbligatori non scaduti", 10, 10, "Punteggio pieno")},
               std::move(sugg));
}

CategoryScore scoreCodici(const ScoreInput& in) {
  std::vector<SubScore> subs;
  std::vector<Suggestion> sugg;
  const auto& codes = in.Codici;
  const long long n = static_cast<long long>(codes.size());

  SubScore almeno = sub("icd9_almeno_uno", "Almeno 1 codice ICD-9 validato", 0, 5, "");
  int validati = 0;
  for (const auto& c : codes) validati += c.Validato ? 1 : 0;
  // One validated code earns all five points; further ones change only the number in the detail.
  if (validati > 0) {
    almeno.Score = 5;
    almeno.Detail = Sprintf("%d codici validati", validati);
  } else if (n > 0) {
    almeno.Detail = "Codici presenti ma nessuno validato nel DB";
    sugg.push_back({"alta", "Verificare i codici ICD-9-CM inseriti — nessuno trovato nel database ufficiale",
                    "+5 punti Codici"});
  } else {
    almeno.Detail = "Nessun codice ICD-9 inserito";
    sugg.push_back({"alta", "Inserire almeno un codice ICD-9-CM validato", "+5 punti Codici"});
  }
  subs.push_back(almeno);

  SubScore spec = sub("icd9_specificita", "Specificità codici", 0, 5, "Nessun codice");
  if (n > 0) {
    // With 250.00 and 250 the sum is 10 + 3 = 13 tenths over two codes: 13/4 rounds to 3 points,
    // and the detail says 65%.
    long long tenths = 0;
    for (const auto& c : codes) tenths += specificityTenths(c.Codice);
    // mean rating c = tenths / (10 n): the score is 5c, the detail 100c per cent.
    spec.Score = roundRatio(tenths, 2 * n);
    spec.Detail = Sprintf("Specificità media: %d%%", roundRatio(10 * tenths, n));
    // The suggestion appears when the mean rating is below 0.7. A single four-digit code sits
    // exactly at 0.7, so it gets 4 points of 5 and no prompt.
    if (tenths < 7 * n)
      sugg.push_back({"media", "Usare codici ICD-9 a 5 cifre per maggiore specificità (es. 250.00 invece di 250)",
                      gain(spec, "Codici")});
  }
  subs.push_back(spec);

  SubScore coerenza = sub("icd9_coerenza", "Coerenza codici-profilo", 5, 5, "Nessun profilo clinico — punteggio pieno");
  // The starting value of 5 stands unless the profile has conditions; codes in the profile alone
  // do not trigger the comparison.
  if (in.Profilo && !in.Profilo->Condizioni.empty()) {
    // Handled before codeMatch, which reports a full match for an empty list and would give 5
    // points here.
    if (n == 0) {
      coerenza.Score = 0;
      coerenza.Detail = "Nessun codice da confrontare";
    } else {
      // The rate g = matched/total; its score and percentage are rounded from the counts.
      CodeMatch m = codeMatch(codes, in.Profilo.get());
      // With two of three codes matching, 10/3 rounds to 3 points and the detail says 67%; 10 is
      // below 12, so the suggestion offers the other 2.
      coerenza.Score = roundRatio(5 * m.matched, m.total);
      coerenza.Detail = Sprintf("%d%% codici coerenti con profilo", roundRatio(100 * m.matched, m.total));
      if (5 * m.matched < 4 * m.total)  // g below 0.8
        sugg.push_back({"bassa", "Verificare coerenza tra codici ICD-9 e condizioni rilevate nei referti",
                        gain(coerenza, "Codici")});
    }
  }
  subs.push_back(coerenza);

  // Points by number of codes, with the index capped at 4 so that longer lists stay inside the
  // table: two codes give 3 points, four or more give 5. Above kMaxCodici, scoreConformita takes
  // points off instead.
  static constexpr int kCopertura[] = {0, 1, 3, 4, 5};
  SubScore copertura = sub("icd9_copertura", "Copertura diagnostica", kCopertura[std::min<long long>(n, 4)], 5,
                           Sprintf("%d codici ICD-9 inseriti", n));
  if (n == 1 || n == 2)
    sugg.push_back({"bassa", "Considerare l'aggiunta di codici ICD-9 per patologie concomitanti", gain(copertura, "Codici")});
  subs.push_back(copertura);
  return total(20, std::move(subs), std::move(sugg));
}

CategoryScore scoreCompletezza(const ScoreInput& in) {
  std::vector<SubScore> subs;
  std::vector<Suggestion> sugg;
  const std::vector<Testo> testi = {{"Anamnesi", in.LenAnamnesi, 3}, {"Decorso", in.LenDecorso, 3},
                                    {"Diagnosi", in.LenDiagnosi, 4}};
  // All three lengths at zero means the texts are being written by hand, which keeps full marks; a
  // single filled text is enough to have the missing ones counted.
  const bool manuale = in.LenAnamnesi == 0 && in.LenDecorso == 0 && in.LenDiagnosi == 0;
  constexpr std::string_view kManuale = "Compilazione manuale — punteggio pieno";

  SubScore compilati = sub("comp_testi", "Campi testuali compilati", 10, 10, std::string(kManuale));
  SubScore lunghezze = sub("comp_lunghezze", "Lunghezze adeguate", 5, 5, std::string(kManuale));
  if (!manuale) {
    std::vector<Testo> mancanti, corti, lunghi;
    int adeguati = 0, presenti = 0;
    compilati.Score = 0;
    for (const auto& t : testi) {
      if (t.len <= 0) {
        mancanti.push_back(t);
        continue;
      }
      compilati.Score += t.points;
      ++presenti;
      if (t.len < kMinTesto) corti.push_back(t);
      else if (t.len > kMaxTesto) lunghi.push_back(t);
      else ++adeguati;
    }
    if (!mancanti.empty()) {
      compilati.Detail = "Mancano: " + joinNames(mancanti);
      sugg.push_back({"alta", "Compilare: " + joinNames(mancanti), Sprintf("+%d punti Completezza", 10 - compilati.Score)});
    } else {
      compilati.Detail = "Tutti i campi compilati";
    }
    // The share is taken over the texts present, so a missing text costs points only in
    // `compilati`. With lengths 400, 30 and 0, `compilati` gets 3 + 3 = 6, and one adequate text
    // of two gives 5/2, rounded to 3. roundRatio needs `presenti` above zero: for lengths that are
    // not negative, the `manuale` test ensures it.
    lunghezze.Score = roundRatio(5LL * adeguati, presenti);
    lunghezze.Detail = Sprintf("%d/%d campi con lunghezza 50-%d char", adeguati, presenti, kMaxTesto);
    if (!corti.empty())
      sugg.push_back({"media", Sprintf("Ampliare il testo di: %s (min 50 caratteri)", joinNames(corti)),
                      gain(lunghezze, "Completezza")});
    if (!lunghi.empty())
      sugg.push_back({"media", Sprintf("Ridurre il testo di: %s (max %d caratteri)", joinNames(lunghi), kMaxTesto),
                      "Evita troncamento"});
  }
  subs.push_back(compilati);
  subs.push_back(lunghezze);

  SubScore slot = sub("comp_slot", "Allegati caricati", 0, 10, "Nessun allegato caricato");
  // A single attachment earns all ten points; file sizes are judged in scoreConformita.
  if (!in.Allegati.empty()) {
    slot.Score = 10;
    slot.Detail = Sprintf("%d allegati caricati", in.Allegati.size());
  } else {
    sugg.push_back({"alta", "Caricare documentazione sanitaria", "+10 punti Completezza"});
  }
  subs.push_back(slot);
  subs.push_back(sub("comp_obbligatori", "Docs obbligatori presenti", 5, 5, "Punteggio pieno"));
  return total(30, std::move(subs), std::move(sugg));
}

CategoryScore scoreConformita(const ScoreInput& in) {
  std::vector<SubScore> subs;
  std::vector<Suggestion> sugg;
  subs.push_back(sub("conf_quesiti", "Quesiti specifici gestiti", 8, 8, "Punteggio pieno"));
  subs.push_back(sub("conf_pat_sper", "Conformità patologie sperimentali", 7, 7, "Punteggio pieno"));

  // Starts at full marks, which remain when no assessment on documents is requested; only a
  // request without the questionnaire brings it to zero.
  SubScore whodas = sub("conf_whodas", "WHODAS 2.0", 5, 5, "Valutazione su atti non richiesta — punteggio pieno");
  if (in.ValutazioneSuAtti && in.WHODAS) {
    whodas.Detail = "Questionario WHODAS 2.0 compilato";
  } else if (in.ValutazioneSuAtti) {
    whodas.Score = 0;
    whodas.Detail = "Valutazione su atti richiesta ma WHODAS non compilato";
    sugg.push_back({"alta", "Compilare il questionario WHODAS 2.0 (obbligatorio per valutazione su atti)",
                    "+5 punti Conformità"});
  }
  subs.push_back(whodas);

  SubScore limiti = sub("conf_limiti", "Limiti portale", 5, 5, "");
  std::vector<std::string> problemi;
  if (in.Codici.size() > static_cast<size_t>(kMaxCodici)) {
    // This assigns the score while the file check below subtracts from it, so the order matters:
    // both problems together leave 3 - 1 = 2. The "+2" and "+1" in the suggestions are written out
    // by hand and must follow these deductions.
    limiti.Score = 3;
    problemi.push_back(Sprintf("%d codici ICD-9 (max %d)", in.Codici.size(), kMaxCodici));
    sugg.push_back({"media", Sprintf("Selezionare max %d codici ICD-9", kMaxCodici), "+2 punti Conformità"});
  }
  int grandi = 0;
  for (const auto& a : in.Allegati) grandi += a.DimensioneMB > kMaxAllegatoMB ? 1 : 0;
  if (grandi > 0) {
    // One point is lost however many files are too large.
    limiti.Score = std::max(0, limiti.Score - 1);
    problemi.push_back(Sprintf("%d file >%.0fMB", grandi, kMaxAllegatoMB));
    sugg.push_back({"media", Sprintf("Ridurre %d file oltre il limite di %.0f MB", grandi, kMaxAllegatoMB),
                    "+1 punto Conformità"});
  }
  limiti.Detail = problemi.empty() ? std::string("Tutti i limiti rispettati") : text::Join(problemi, "; ");
  subs.push_back(limiti);
  return total(25, std::move(subs), std::move(sugg));
}

// Alerts keep the order of the categories and, within each, the order in which suggestions were
// added; they are not sorted by severity. A priority other than "alta" or "media" becomes "info".
std::vector<Alert> collectAlerts(const ScoreResult& s) {
  std::vector<Alert> out;
  for (const CategoryScore* c : {&s.Recenza, &s.Codici, &s.Completezza, &s.Conformita})
    for (const auto& g : c->Suggestions) {
      std::string level = g.Priority == "alta" ? "error" : g.Priority == "media" ? "warning" : "info";
      out.push_back({std::move(level), g.Action, g.Impact, ""});
    }
  return out;
}

ScoreResult Engine::Score(const ScoreInput& in) const {
  ScoreResult s;
  s.Recenza = scoreRecenza(in);
  s.Codici = scoreCodici(in);
  s.Completezza = scoreCompletezza(in);
  s.Conformita = scoreConformita(in);
  s.Total = s.Recenza.Score + s.Codici.Score + s.Completezza.Score + s.Conformita.Score;
  // The tests run in order, and what is left for the last label is 41 to 69: a total of 40 is
  // already at risk of rejection, 70 is sufficient and 90 optimal.
  s.Label = s.Total >= 90   ? "Documentazione ottimale"
            : s.Total >= 70 ? "Documentazione sufficiente"
            : s.Total <= 40 ? "Documentazione a rischio rigetto"
                            : "Documentazione incompleta";
  s.Alerts = collectAlerts(s);
  return s;
}

namespace {

// Defined ahead of the ScoreResult overload, which calls it for the four categories. "suggestions"
// is written only when there are some, whereas "sub_scores" is always there, so a reader must
// allow for the missing key.
Json ToJson(const CategoryScore& c) {
  Json subs = Json::array();
  for (const auto& s : c.SubScores) {
    Json j = {{"id", s.ID}, {"label", s.Label}, {"score", s.Score}, {"max", s.Max}};
    PutIfNotEmpty(j, "detail", s.Detail);
    subs.push_back(std::move(j));
  }
  Json j = {{"score", c.Score}, {"max", c.Max}, {"sub_scores", std::move(subs)}};
  if (!c.Suggestions.empty()) {
    Json sugg = Json::array();
    for (const auto& g : c.Suggestions) sugg.push_back({{"priority", g.Priority}, {"action", g.Action}, {"impact", g.Impact}});
    j["suggestions"] = std::move(sugg);
  }
  return j;
}

}  // namespace

Json ToJson(const ScoreResult& s) {
  // Created as an array up front, so "alerts" is an empty list rather than absent when nothing
  // needs attention.
  Json alerts = Json::array();
  for (const auto& a : s.Alerts) alerts.push_back(ToJson(a));
  return {{"total", s.Total},         {"label", s.Label},
          {"recenza", ToJson(s.Recenza)}, {"codici", ToJson(s.Codici)},
          {"completezza", ToJson(s.Completezza)}, {"conformita", ToJson(s.Conformita)},
          {"alerts", std::move(alerts)}};
}

}  // namespace breluna::engine
