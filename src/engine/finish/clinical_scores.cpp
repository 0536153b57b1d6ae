/*
 * Turns laboratory and scale values plus the set of condition names into clinical scores, each
 * with a stage, an Italian sentence and an origin. calcScoreClinici hands one map to a row of
 * small helpers; a helper whose value or condition is missing returns without touching it,
 * otherwise it writes under its own key. ApplyWrittenGrades and AlignNyhaStage work on that map
 * afterwards, so it must be filled first: the former lets a grade written in the conditions
 * replace a computed one, the latter carries the measured NYHA class back into the conditions'
 * stages. The origin string decides whether either acts.
 */
#include "engine/finish/clinical_scores.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cctype>
#include <optional>
#include <string_view>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/body_systems.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/knowledge/score_conversions.h"
#include "engine/refine/irc_kdigo_override.h"
#include "engine/tagging/lab_values.h"
#include "engine/scores/cardiac_phenotype.h"

namespace breluna::engine {
namespace {

using Labs = std::map<std::string, ProfiloValore>;
using Conds = std::set<std::string>;

// The number of a value, when the map holds it and it is above 0.
std::optional<double> present(const Labs& labs, const std::string& name) {
  // Zero, a negative number and a missing name all come back as nullopt, so a helper can't tell
  // them apart. Scores for which those numbers mean something, the T-score and ECOG 0, read the
  // map themselves.
  auto it = labs.find(name);
  if (it == labs.end()) return std::nullopt;
  double v = parseLabFloat(it->second.Valore);
  if (v > 0) return v;
  return std::nullopt;
}

bool anyOf(const Conds& conds, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return conds.contains(n); });
}

// The braces fill ScoreClinico by position, so the argument order here must follow the order of
// its fields. `origine` is more than a label: ApplyWrittenGrades acts only on "calcolato_lab" and
// AlignNyhaStage only on "misurato".
ScoreClinico score(const char* nome, double valore, std::string stadio, std::string descrizione,
                   std::vector<std::string> fattori, const char* origine) {
  return {nome, valore, std::move(stadio), std::move(descrizione), std::move(fattori), origine};
}

// A kidney disease the reports name: a chronic one of the renal system (an acute injury or a
// stone is none).
bool kidneyDiseaseWritten(const Conds& conds) {
  // Matters only for a filtration from 60 to 89; below 60 kdigo writes a stage whether or not a
  // kidney disease is named.
  return std::any_of(conds.begin(), conds.end(), [](const std::string& n) {
    return n != "ira" && n != "nefrolitiasi" && BodySystemOf(n) == "renale";
  });
}

void kdigo(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  auto egfr = present(labs, "eGFR");
  if (!egfr || *egfr >= 90) return;
  // With a creatinine present, the dates of both values go to FiltratoSuperato, and a true answer
  // leaves the profile without a KDIGO entry. The `at` can't throw, since `present` has just found
  // eGFR.
  if (auto c = labs.find("creatinina"); c != labs.end() && FiltratoSuperato(labs.at("eGFR").Data, c->second.Data)) return;
  const double e = *egfr;
  // A filtration of 60 or more is a stage of a kidney disease only when one is written: alone it
  // is no disease and no stage.
  if (e >= 60 && !kidneyDiseaseWritten(conds)) return;
  const char* stage;
  const char* text;
  // Bounds are inclusive from below and tested on the unrounded value: 45 is G3a, 44.6 is G3b
  // although the sentence prints it as 45.
  if (e >= 60) stage = "G2", text = "Lieve riduzione della funzionalità renale";
  else if (e >= 45) stage = "G3a", text = "Riduzione funzionalità renale lieve-moderata";
  else if (e >= 30) stage = "G3b", text = "Riduzione funzionalità renale moderata-severa";
  else if (e >= 15) stage = "G4", text = "Riduzione severa della funzionalità renale";
  else stage = "G5", text = "Insufficienza renale terminale";
  // From 60 upwards the sentence speaks of kidney function, below that of a chronic insufficiency.
  // Both forms take the same three arguments in the same order, so a change to one must be made in
  // the other.
  const char* form = e >= 60 ? "Funzionalità renale %s (eGFR %.0f ml/min): %s" : "IRC stadio %s (eGFR %.0f ml/min): %s";
  out["KDIGO"] = score("KDIGO", e, stage, Sprintf(form, stage, e, text), {Sprintf("eGFR %.0f ml/min", e)}, "calcolato_lab");
}

void meld(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  // Cirrhosis and all three values are required; one missing value means no score rather than a
  // partial one.
  if (!conds.contains("cirrosi_epatica")) return;
  auto bili = present(labs, "bilirubina_totale"), inr = present(labs, "INR"), crea = present(labs, "creatinina");
  if (!bili || !inr || !crea) return;
  // Raising each value to at least 1 keeps its logarithm from going negative and pulling the sum
  // down; creatinine also stops counting above 4. Bilirubin 2, INR 1.5 and creatinine 1.2 give
  // 2.62 + 4.54 + 1.74 + 6.43 = 15.3, printed as 15, «Epatopatia significativa».
  const double b = std::max(*bili, 1.0), i = std::max(*inr, 1.0), c = std::clamp(*crea, 1.0, 4.0);
  const double m = std::max(3.78 * std::log(b) + 11.2 * std::log(i) + 9.57 * std::log(c) + 6.43, 6.0);
  const char* text = m >= 30   ? "Epatopatia severa, elevata mortalità a 3 mesi"
                     : m >= 20 ? "Epatopatia moderata-severa, candidato a trapianto"
                     : m >= 15 ? "Epatopatia significativa"
                               : "Epatopatia compensata";
  // Valore, stage and sentence carry the rounded number, while the wording above was picked from
  // the unrounded one.
  const double r = std::round(m);  // halves away from zero
  out["MELD"] = score("MELD", r, Sprintf("%.0f", r), Sprintf("MELD score %.0f: %s", r, text),
                      {Sprintf("Bilirubina %.1f mg/dL", b), Sprintf("INR %.2f", i), Sprintf("Creatinina %.2f mg/dL", c)},
                      "calcolato_lab");
}

void childPugh(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  // The points arrive already summed under "child_pugh"; nothing is computed from bilirubin or INR
  // here, hence the origin "misurato". Up to 6 is class A, up to 9 class B, above that C.
  auto v = present(labs, "child_pugh");
  if (!v || !conds.contains("cirrosi_epatica")) return;
  const char* cls = *v <= 6 ? "Child-Pugh A" : *v <= 9 ? "Child-Pugh B" : "Child-Pugh C";
  const char* text = *v <= 6   ? "Cirrosi compensata, buona funzionalità epatica"
                     : *v <= 9 ? "Cirrosi con compromissione epatica significativa"
                               : "Cirrosi scompensata, grave insufficienza epatica";
  out["Child-Pugh"] = score("Child-Pugh", *v, cls, Sprintf("%s (score %.0f): %s", cls, *v, text), {}, "misurato");
}

void gold(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  auto v = present(labs, "FEV1");
  if (!v || !anyOf(conds, {"bpco", "insufficienza_respiratoria_cronica"})) return;
  // FEV1 is read as a percentage, with inclusive lower bounds: 50 is GOLD 2, 45 is GOLD 3. The
  // origin stays "calcolato_lab" so that ApplyWrittenGrades may later put the reports' own grade
  // in its place.
  const double f = *v;
  const char* cls = f >= 80 ? "GOLD 1" : f >= 50 ? "GOLD 2" : f >= 30 ? "GOLD 3" : "GOLD 4";
  const char* text = f >= 80   ? "Ostruzione lieve"
                     : f >= 50 ? "Ostruzione moderata"
                     : f >= 30 ? "Ostruzione severa con limitazione funzionale significativa"
                               : "Ostruzione molto severa con grave limitazione funzionale";
  out["GOLD"] = score("GOLD", f, cls, Sprintf("BPCO %s (FEV1 %.0f%%): %s", cls, f, text), {Sprintf("FEV1 %.0f%%", f)},
                      "calcolato_lab");
}

void lvef(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  auto ef = present(labs, "LVEF");
  if (!ef || !conds.contains("scompenso_cardiaco")) return;
  // The fraction is cut, not rounded, before the stage is looked up: 39.8 is staged as 39. `stage`
  // and `text` point into the strings of `st`, so it has to stay a named local until the score is
  // built.
  const LvefStage st = LvefStageOf(static_cast<int>(std::trunc(*ef)));
  const char* stage = st.Stadio.c_str();
  const char* text = st.Testo.c_str();
  out["LVEF"] = score("LVEF", *ef, stage, Sprintf("LVEF %.0f%% (%s): %s", *ef, stage, text),
                      {Sprintf("Frazione di eiezione %.0f%%", *ef)}, "misurato");
}

void tScore(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  auto it = labs.find("t_score");
  if (it == labs.end()) return;
  // Read without `present`, which would discard the negative numbers that osteopenia and
  // osteoporosis are made of. Exactly 0 is taken as no reading.
  const double t = parseLabFloat(it->second.Valore);
  if (t == 0) return;
  // Fractures change the class only at -2.5 or lower, but are listed among the factors whatever
  // the band: -1.8 with a vertebral collapse is still «Osteopenia», with two factors.
  const bool fractures = anyOf(conds, {"esiti_frattura", "crollo_vertebrale", "frattura_costale"});
  const char* cls;
  const char* text;
  // The WHO bands: -1.0 or higher is normal, above -2.5 osteopenia, -2.5 or lower osteoporosis.
  if (t >= -1) cls = "Normale", text = "Massa ossea nella norma";
  else if (t > -2.5) cls = "Osteopenia", text = "Riduzione della massa ossea";
  else if (fractures) cls = "Osteoporosi severa", text = "Osteoporosi severa con fratture da fragilità documentate";
  else cls = "Osteoporosi", text = "Osteoporosi con rischio fratturativo elevato";
  std::vector<std::string> fattori = {Sprintf("T-score %.1f", t)};
  if (fractures) fattori.push_back("Fratture da fragilita' documentate");
  out["T-score"] = score("T-score", t, cls, Sprintf("T-score %.1f (%s): %s", t, cls, text), std::move(fattori), "misurato");
}

// A NYHA class as written: a Roman numeral I to IV or a digit 1 to 4, as a whole word; 0 when
// none stands at `at`. `at` moves past it.
int readNyhaClass(std::string_view t, size_t& at) {
  // The forms are lower case, so the caller lowers the text first. `at` may equal the length of
  // the text but not exceed it, or `substr` throws; when no class is found it stays where it was.
  static constexpr std::pair<std::string_view, int> kForms[] = {{"iv", 4}, {"iii", 3}, {"ii", 2}, {"i", 1},
                                                                {"4", 4},  {"3", 3},   {"2", 2},  {"1", 1}};
  for (const auto& [form, n] : kForms) {
    if (t.substr(at, form.size()) != form) continue;
    const size_t end = at + form.size();
    // Only the right edge of the word is tested, so «3a» is no class; the left edge is the
    // caller's concern.
    if (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])))) continue;
    at = end;
    return n;
  }
  return 0;
}

// The upper class of a range the reports write beside the stated class («NYHA II-III»,
// «classe NYHA 2/3»): a patient between two classes is shown as such, not rounded to the lower.
// 0 when the sentence that gave the value writes a single class.
int writtenUpperNyha(const ProfiloValore& v, int stated) {
  for (const Derivazione& d : v.Derivazioni) {
    const std::string t = text::ToLower(d.FraseVerbatim);
    // Each mention of NYHA in each source sentence is tried in turn, and the first range that
    // starts at the stated class ends the search.
    for (size_t k = t.find("nyha"); k != std::string::npos; k = t.find("nyha", k + 4)) {
      size_t at = k + 4;
      auto skip = [&] {
        while (at < t.size() && (t[at] == ' ' || t[at] == ':' || t[at] == '=')) ++at;
      };
      skip();
      if (t.compare(at, 6, "classe") == 0) at += 6;
      skip();
      // A table row writes one cell per date («Classe NYHA  IV  II-III»): each cell is read, and
      // the range is the one of the cell that holds the stated class.
      auto dash = [&] {
        while (at < t.size() && t[at] == ' ') ++at;
        // The en dash takes three bytes in UTF-8, so it is compared as a string and skipped whole,
        // unlike the one-byte hyphen and slash.
        if (t.compare(at, 3, "\xe2\x80\x93") == 0) at += 3;  // en dash
        else if (at < t.size() && (t[at] == '-' || t[at] == '/')) ++at;
        else return false;
        while (at < t.size() && t[at] == ' ') ++at;
        return true;
      };
      // With stated class 2, «Classe NYHA  IV  II-III» reads IV as the first cell, finds no dash,
      // moves over the blanks, then reads II and III and returns 3. The loop ends after four
      // cells.
      for (int cell = 0; cell < 4; ++cell) {
        // A further cell is a class in Roman numerals: a figure after the class is no cell of it.
        if (cell > 0 && (at >= t.size() || (t[at] != 'i' && t[at] != 'v'))) break;
        const int c = readNyhaClass(t, at);
        if (c == 0) break;
        // `dash` moves `at` even when no class follows the separator, so this position is kept to
        // go back to.
        const size_t afterClass = at;
        const bool ranged = dash();
        const int upper = ranged ? readNyhaClass(t, at) : 0;
        // Only a range one class wide and written upwards counts: «I-III» and «III-II» both leave
        // the single stated class.
        if (c == stated && upper == stated + 1) return stated + 1;
        if (!ranged || upper == 0) at = afterClass;
        while (at < t.size() && t[at] == ' ') ++at;
      }
    }
  }
  return 0;
}

void nyha(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  auto v = present(labs, "nyha");
  if (!v || !conds.contains("scompenso_cardiaco")) return;
  // A fraction is cut, so 2.5 is class 2, and the clamp keeps the index into the name and text
  // tables within 1 to 4.
  const int stated = static_cast<int>(std::trunc(*v));
  int n = std::clamp(stated, 1, 4);
  if (n == 1) {
    // A stated class I beside a failing heart is re-estimated from what the reports show.
    int h = 1;
    // Each finding can only raise the class: a fraction below 30 gives 3, one from 30 to below 40
    // gives 2, and the `max` calls that follow can't bring a 3 back to 2.
    if (auto ef = present(labs, "LVEF")) h = *ef < 30 ? 3 : *ef < 40 ? 2 : h;
    if (auto bnp = present(labs, "BNP"); bnp && *bnp > 1000) h = std::max(h, 2);
    if (anyOf(conds, {"valvulopatia", "ipertensione_polmonare"})) h = std::max(h, 2);
    n = h;
  }
  static const char* const kNames[] = {"I", "II", "III", "IV"};
  static const char* const kTexts[] = {"Nessuna limitazione dell'attività fisica",
                                       "Lieve limitazione dell'attività fisica ordinaria",
                                       "Marcata limitazione dell'attività fisica, sintomi per sforzi lievi",
                                       "Sintomi a riposo, incapacità a svolgere qualsiasi attività fisica"};
  const char* name = kNames[n - 1];
  // A range is looked for only while the class is still the stated one; after a re-estimate the
  // written range would no longer describe it. The `n < 4` test also keeps `n - 1` inside the
  // three entries of `kBetween`.
  if (const int upper = stated == n && n < 4 ? writtenUpperNyha(labs.at("nyha"), n) : 0) {
    static const char* const kBetween[] = {"limitazione dell'attività fisica da assente a lieve",
                                           "limitazione dell'attività fisica tra lieve e marcata",
                                           "limitazione marcata dell'attività fisica, a tratti sintomi a riposo"};
    const std::string range = std::string(name) + "-" + kNames[upper - 1];
    out["NYHA"] = score("NYHA", *v, "Classe " + range,
                        Sprintf("Scompenso cardiaco NYHA classe %s: %s", range, kBetween[n - 1]), {}, "misurato");
    return;
  }
  // Valore keeps the number the reports gave even when the class was raised: a stated 1 with a
  // fraction of 35 is stored as 1 with «Classe II» and "inferito_diagnosi", an origin that stops
  // AlignNyhaStage from writing the estimate into the conditions.
  out["NYHA"] = score("NYHA", *v, std::string("Classe ") + name,
                      Sprintf("Scompenso cardiaco NYHA classe %s: %s", name, kTexts[n - 1]), {},
                      stated == n ? "misurato" : "inferito_diagnosi");
}

void edss(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  auto v = present(labs, "edss");
  if (!v || !conds.contains("sclerosi_multipla")) return;
  const double e = *v;
  // Upper bounds are inclusive: 6.5 still walks with aids, 7 is in a wheelchair.
  const char* text = e <= 1.5   ? "Disabilità minima"
                     : e <= 3.5 ? "Disabilità moderata, deambulazione autonoma"
                     : e <= 5.5 ? "Limitazione della deambulazione"
                     : e <= 6.5 ? "Deambulazione con ausili"
                     : e <= 7.5 ? "Non deambulante, necessità di carrozzina"
                                : "Disabilità severa, allettato";
  out["EDSS"] = score("EDSS", e, Sprintf("%.1f", e), Sprintf("EDSS %.1f: %s", e, text), {}, "misurato");
}

void performance(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  // A tumour named by its organ (a breast, a kidney) is staged by its performance status too.
  if (!anyOf(conds, {"neoplasia_attiva", "neoplasia_metastatica"}) &&
      std::ranges::none_of(conds, [](const std::string& n) { return tumourRowsOf(n) == "neoplasia_attiva"; }))
    return;
  // ECOG 0 is a performance status written, the fullest one, not a value missing.
  auto ecog = present(labs, "ecog");
  // `present` gives nothing for a zero, so the text itself is checked. Only a bare "0" counts; an
  // empty value stays missing instead of becoming the best possible status.
  if (auto it = labs.find("ecog"); !ecog && it != labs.end() && text::TrimSpace(it->second.Valore) == "0") ecog = 0.0;
  auto kps = present(labs, "karnofsky");
  // A written ECOG wins; the Karnofsky value stands in for it only when there is none, and the
  // entry is then marked "calcolato_lab".
  if (ecog) {
    static const char* const kTexts[] = {"Asintomatico, attività normale",
                                         "Sintomatico ma ambulatoriale, limitazione attività pesanti",
                                         "Ambulatoriale >50% del tempo, capace di cura personale",
                                         "Allettato >50% del tempo, limitata cura personale",
                                         "Completamente allettato, non autosufficiente"};
    const int e = static_cast<int>(std::trunc(*ecog));
    // The range test guards the index into the five texts; a number outside 0 to 4 is shown
    // without a description.
    const char* text = e >= 0 && e <= 4 ? kTexts[e] : "";
    out["ECOG"] = score("ECOG", *ecog, Sprintf("PS %d", e), Sprintf("Performance status ECOG %d: %s", e, text), {},
                        "misurato");
  } else if (kps) {
    const int k = static_cast<int>(std::trunc(*kps));
    // The first range holding the truncated value is used; if none holds it, no ECOG entry is
    // written.
    for (const auto& r : kpsToEcogRanges()) {
      if (r.KpsMin > k || k > r.KpsMax) continue;
      out["ECOG"] = score("ECOG", r.Ecog, Sprintf("PS %d (derivato da KPS %.0f%%)", r.Ecog, *kps),
                          Sprintf("Performance status ECOG %d (da KPS %.0f%%): %s", r.Ecog, *kps, r.Descrizione), {},
                          "calcolato_lab");
      break;
    }
  }
  // Independent of the branch above, so a profile with only a Karnofsky value can end up with both
  // an ECOG and a Karnofsky entry.
  if (kps) {
    const double k = *kps;
    const char* text = k >= 90   ? "Attività normale con sintomi minimi"
                       : k >= 70 ? "Autosufficiente ma incapace di attività lavorativa"
                       : k >= 50 ? "Necessita di assistenza frequente"
                       : k >= 30 ? "Gravemente disabile, necessita di ospedalizzazione"
                                 : "Condizioni terminali";
    out["Karnofsky"] = score("Karnofsky", k, Sprintf("KPS %.0f%%", k), Sprintf("Karnofsky %.0f%%: %s", k, text), {},
                             "misurato");
  }
}

// The upper end of a CDR range the sentence that gave the value writes right after it («CDR
// 2-3», «CDR 1/2»): a dementia between two stages is shown as such, not rounded to the milder.
// 0 when the sentence writes a single stage.
double writtenUpperCdr(const ProfiloValore& v, double stated) {
  // Takes a hyphen, an en dash or a slash between the stages, and a half written with a comma or a
  // point.
  static const RE2 kRange(R"((?i)\bcdr\s*[:=]?\s*(\d(?:[.,]5)?)\s*[-–/]\s*(\d(?:[.,]5)?)\b)");
  for (const Derivazione& d : v.Derivazioni) {
    re2::StringPiece input(d.FraseVerbatim);
    std::string lo, hi;
    // Each find moves `input` past the match, so a sentence with several ranges is read to its end
    // until one fits.
    while (RE2::FindAndConsume(&input, kRange, &lo, &hi)) {
      const auto l = text::ParseDecimal(text::ReplaceAll(lo, ",", ".")), h = text::ParseDecimal(text::ReplaceAll(hi, ",", "."));
      // The range must start at the stated value, rise and end at 3 or lower: «CDR 0,5-1» with a
      // stated 0.5 returns 1. Halves are exact in binary, so comparing with `==` works here.
      if (l && h && *l == stated && *h > stated && *h <= 3) return *h;
    }
  }
  return 0;
}

void cognition(const Labs& labs, const Conds& conds, std::map<std::string, ScoreClinico>& out) {
  // One scale is reported, not two: both CDR branches return, so the MMSE is looked at only when
  // no CDR above 0 is present.
  if (!anyOf(conds, {"demenza", "deterioramento_cognitivo"})) return;
  if (auto cdr = present(labs, "cdr")) {
    const double c = *cdr;
    auto textOf = [](double x) {
      return x < 0.5 ? "Assenza di compromissione cognitiva"
             : x < 1 ? "Compromissione cognitiva dubbia"
             : x < 2 ? "Demenza lieve"
             : x < 3 ? "Demenza moderata con perdita di autonomia"
                     : "Demenza severa con totale dipendenza assistenziale";
    };
    // With a stated 2 and «CDR 2-3» in its sentence, the stage becomes the range and the
    // description joins the wording of both ends.
    if (const double upper = writtenUpperCdr(labs.at("cdr"), c); upper > 0) {
      const std::string range = Sprintf("%s-%s", FormatFloatShortest(c), FormatFloatShortest(upper));
      out["CDR"] = score("CDR", c, range, Sprintf("CDR %s: tra %s e %s", range, text::ToLower(textOf(c)), text::ToLower(textOf(upper))),
                         {}, "misurato");
      return;
    }
    out["CDR"] = score("CDR", c, Sprintf("%.1f", c), Sprintf("CDR %.1f: %s", c, textOf(c)), {}, "misurato");
    return;
  }
  if (auto mmse = present(labs, "mmse")) {
    const double m = *mmse;
    // The scale runs downwards, so a lower number is a worse state: 18 is still a mild deficit, 17
    // a moderate one.
    const char* text = m >= 24   ? "Funzione cognitiva nella norma"
                       : m >= 18 ? "Deficit cognitivo lieve con impatto sulle attività strumentali"
                       : m >= 10 ? "Deficit cognitivo moderato con riduzione dell'autonomia"
                                 : "Deficit cognitivo severo con totale perdita dell'autonomia";
    out["MMSE"] = score("MMSE", m, Sprintf("%.0f/30", m), Sprintf("MMSE %.0f/30: %s", m, text), {}, "misurato");
  }
}

// Takes no condition set: the count of daily activities is reported whatever the diagnoses are.
void adl(const Labs& labs, std::map<std::string, ScoreClinico>& out) {
  auto v = present(labs, "adl");
  if (!v) return;
  const double a = *v;
  const char* text = a >= 6   ? "Indipendente in tutte le ADL"
                     : a >= 4 ? "Parziale dipendenza nelle ADL"
                     : a >= 2 ? "Dipendenza significativa nelle ADL"
                              : "Dipendenza totale nelle ADL";
  out["ADL"] = score("ADL", a, Sprintf("%.0f/6", a), Sprintf("ADL %.0f/6: %s", a, text), {}, "misurato");
}

// The GOLD grade a lung condition's stage writes («GOLD 3», a range «GOLD 3-4» as written); ""
// when none does, or when two conditions write two different grades.
std::string writtenGold(const std::vector<ProfiloCondizione>& conditions) {
  // The grade is captured without the word GOLD, and only the first one in a stage is read.
  static const RE2 kGold(R"((?i)\bgold\s*:?\s*([1-4](?:\s*[-–/]\s*[1-4])?)\b)");
  std::string found;
  for (const auto& c : conditions) {
    if (c.Nome != "bpco" && c.Nome != "insufficienza_respiratoria_cronica") continue;
    std::string grade;
    if (!RE2::PartialMatch(c.Modifiers.Stadio, kGold, &grade)) continue;
    // Blanks go so that «3 - 4» and «3-4» compare equal. The separator is kept, so «3-4» and «3/4»
    // count as different grades and yield "".
    grade.erase(std::remove(grade.begin(), grade.end(), ' '), grade.end());
    if (!found.empty() && found != grade) return "";
    found = grade;
  }
  return found;
}

}  // namespace

// The reports' grade replaces the one computed from FEV1. With FEV1 45 the score says «GOLD 3»; a
// condition stage of «GOLD 4» turns it into that, while Valore stays 45. No entry is created where
// FEV1 gave none. When both agree the entry is left as it was, origin included; after a
// replacement the origin "misurato" makes a second call return at once.
void ApplyWrittenGrades(std::map<std::string, ScoreClinico>& scores, const std::vector<ProfiloCondizione>& conditions) {
  auto it = scores.find("GOLD");
  if (it == scores.end() || it->second.Origine != "calcolato_lab") return;
  const std::string grade = writtenGold(conditions);
  if (grade.empty()) return;
  ScoreClinico& g = it->second;
  const std::string stadio = "GOLD " + grade;
  if (g.Stadio == stadio) return;
  g.Stadio = stadio;
  g.Descrizione = Sprintf("BPCO %s (grado scritto nei referti; FEV1 %.0f%%)", stadio, g.Valore);
  g.Origine = "misurato";
}

// Here the score corrects the conditions, so that a heart failure's stage doesn't show an older
// class than the score. Only a class taken as measured is carried over, and only into a stage that
// already writes a NYHA class; others are left alone.
void AlignNyhaStage(const std::map<std::string, ScoreClinico>& scores, std::vector<ProfiloCondizione>& conditions) {
  auto it = scores.find("NYHA");
  if (it == scores.end() || it->second.Origine != "misurato") return;
  std::string cls = it->second.Stadio;
  // Removes the prefix, seven characters long, that nyha() puts before the class; the two must
  // change together.
  if (text::HasPrefix(cls, "Classe ")) cls.erase(0, 7);
  if (cls.empty()) return;
  // The outer group spans the whole expression so that the match can be captured and compared,
  // while the replacement swaps class and keyword together.
  static const RE2 written(R"((?i)(\bNYHA\s+(?:classe\s+)?(?:IV|I{1,3}|[1-4])(?:\s*(?:-|/|\x{2013})\s*(?:IV|I{1,3}|[1-4]))?\b))");
  const std::string stage = "NYHA " + cls;
  // The class or range as numbers: «NYHA II/III» and «Classe II-III» say one thing.
  auto classes = [](std::string_view t) {
    std::vector<int> out;
    const std::string lower = text::ToLower(t);
    for (size_t at = 0; at < lower.size();) {
      // This supplies the left-edge test readNyhaClass lacks, so an «i» ending a word isn't read
      // as class I.
      const bool wordStart = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
      if (const int n = wordStart ? readNyhaClass(lower, at) : 0) out.push_back(n);
      else ++at;
    }
    return out;
  };
  const std::vector<int> shown = classes(cls);
  for (auto& c : conditions) {
    if (c.Nome != "scompenso_cardiaco") continue;
    std::string& s = c.Modifiers.Stadio;
    re2::StringPiece m;
    // `m` points into `s`, so the comparison has to come before the replacement rewrites the
    // string. The `substr(4)` drops the word NYHA and leaves the class or range.
    if (!RE2::PartialMatch(s, written, &m) || classes(std::string_view(m.data(), m.size()).substr(4)) == shown) continue;
    // A score of class III turns «NYHA II, NYHA III» into «NYHA III, NYHA III», a count of two;
    // dropping repeated parts then leaves «NYHA III», with the other parts in their order.
    if (RE2::GlobalReplace(&s, written, stage) > 1) {
      // Two classes in one stage collapse into the one current class.
      std::vector<std::string> kept;
      for (const auto& part : text::Split(s, ", "))
        if (std::find(kept.begin(), kept.end(), part) == kept.end()) kept.emplace_back(part);
      s = text::Join(kept, ", ");
    }
  }
}

// The helpers write different keys and none reads another's result, so their order doesn't affect
// the map. It is empty when no score applies.
std::map<std::string, ScoreClinico> calcScoreClinici(const Labs& labs, const Conds& conds) {
  std::map<std::string, ScoreClinico> out;
  kdigo(labs, conds, out);
  meld(labs, conds, out);
  childPugh(labs, conds, out);
  gold(labs, conds, out);
  lvef(labs, conds, out);
  tScore(labs, conds, out);
  nyha(labs, conds, out);
  edss(labs, conds, out);
  performance(labs, conds, out);
  cognition(labs, conds, out);
  adl(labs, out);
  return out;
}

}  // namespace breluna::engine
