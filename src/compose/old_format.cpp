/*
 * Composes two certificate sections as Italian prose from a ClinicalProfile: the functional state
 * with the examination findings, and the therapy in course. Findings are grouped by source, split
 * into clauses, cleaned, filtered and dropped when their stem repeats a kept one; drugs are
 * cleaned by name, merged by a key without the salt, and given a dose and posology only where
 * these are short and plausible. The word lists and patterns sit in one shared table that
 * initOldFormat fills, so it has to run before either section is composed: until then the lists
 * are empty and the patterns null, and the filters let everything through. Both sections end in
 * the same finishing step, and an empty string means there is nothing to write.
 */
#include "compose/old_format.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/knowledge/compose_config.h"
#include "engine/refine/anamnesis_classification.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/esame_obiettivo.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/tagging/obiettivita_signs.h"
#include "engine/tagging/therapy_status.h"

namespace breluna::compose {
namespace {

using Words = std::vector<std::string>;

// Filled as a local by initOldFormat and then moved into T(). The lists are compared with
// lower-cased text, so a new entry must be lower case or it can never match. Blanks and colons
// inside the entries are part of the match.
struct Tables {
  std::set<std::string, std::less<>> acuteClasses;
  // Therapy classes named after their drug: the reports name the drug even where no product is
  // written («microinfusore insulinico», «in terapia con levodopa»).
  std::set<std::string, std::less<>> drugNamedClasses;
  // Lower-cased misspelt word to its lower-cased correction; empty when the document is absent or
  // malformed, which turns the correction off.
  std::map<std::string, std::string, std::less<>> ocrFixes;
  std::unique_ptr<RE2> negStart, negAnywhere, doseTail, insulinVolume, packCount;
  Words therapyPhrases, vitalLabels, labWords, panelWords, units, stemNegations, recommendations, devices, saltSuffixes;
};
// The static is built on first use, but initOldFormat later replaces its contents without a lock,
// so start-up must be over before another thread composes.
Tables& T() {
  static Tables t;
  return t;
}

// Plain substring search: an entry also matches inside a longer word, which lets a truncated entry
// such as «creatinin» cover every ending. An empty list matches nothing.
bool containsAny(std::string_view s, const Words& words) {
  return std::ranges::any_of(words, [&](const std::string& w) { return text::Contains(s, w); });
}
bool startsWithAny(std::string_view s, const Words& words) {
  return std::ranges::any_of(words, [&](const std::string& w) { return s.starts_with(w); });
}
bool hasDigit(std::string_view s) { return std::ranges::any_of(s, [](char c) { return c >= '0' && c <= '9'; }); }
// A pattern not compiled yet counts as no match. The match is partial, so only the anchors within
// a pattern tie it to the start or end.
bool matches(const std::unique_ptr<RE2>& re, std::string_view s) { return re && RE2::PartialMatch(s, *re); }

std::string collapseBlanks(std::string_view s) {
  Words w;
  for (auto f : text::Fields(s)) w.emplace_back(f);
  return text::Join(w, " ");
}

// Works byte by byte, so `chars` must be ASCII: a multi-byte character in it could cut another
// character in half. The result is a view into s and lives no longer than it.
std::string_view trimChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// The text before the first line break.
std::string_view firstLine(std::string_view s) { return s.substr(0, s.find_first_of("\r\n")); }

// How deep inside round or square brackets each byte of s stands: a bracket's words are one
// clause with the words it follows («(OD 2014, OS 2016)» is never two findings).
std::vector<int> bracketDepths(std::string_view s) {
  // Both brackets of a pair carry the depth outside them: «a (b) c» gives 0 0 0 1 0 0 0. An
  // unclosed bracket keeps the rest of the text deeper than 0, so no splitter cuts there.
  std::vector<int> depth(s.size(), 0);
  int d = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Clamped at 0, so a stray closing bracket does not push the depth negative and block the
    // splits after it.
    if (s[i] == ')' || s[i] == ']') d = std::max(d - 1, 0);
    depth[i] = d;
    if (s[i] == '(' || s[i] == '[') ++d;
  }
  return depth;
}

// Splits at " e " and " ed " outside brackets, pieces trimmed, empty ones dropped.
Words splitAtAnd(std::string_view s) {
  Words out;
  const std::vector<int> depth = bracketDepths(s);
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (depth[i] != 0) continue;
    const std::string_view rest = s.substr(i);
    const size_t skip = rest.starts_with(" e ") ? 3 : rest.starts_with(" ed ") ? 4 : 0;
    if (!skip) continue;
    // A lone word after the «e» is a qualifier joined to the one before it («rigidità assiale e
    // appendicolare», «ipotrofia destra e sinistra»): parted, it would read as a finding of its own.
    std::string_view next = rest.substr(skip);
    // Only the words up to the next conjunction are counted. In «cute e mucose e torace
    // simmetrico» the first «e» is followed by the lone «mucose» and stays, the second by two
    // words and splits: «cute e mucose», «torace simmetrico».
    if (size_t e = next.find(" e "); e != std::string_view::npos) next = next.substr(0, e);
    if (size_t e = next.find(" ed "); e != std::string_view::npos) next = next.substr(0, e);
    if (text::Fields(next).size() == 1) continue;
    if (auto t = text::TrimSpace(s.substr(start, i - start)); !t.empty()) out.emplace_back(t);
    start = i + skip;
    // The loop's own increment brings i back to `start`, the first byte after the conjunction.
    i = start - 1;
  }
  if (auto t = text::TrimSpace(s.substr(std::min(start, s.size()))); !t.empty()) out.emplace_back(t);
  return out;
}

// Three tests of differing strictness: a vital sign label needs a digit, so «pressione arteriosa
// nella norma» stays a finding; a word of labWords is enough by itself; a panel word needs both a
// unit and a digit, as in «sodio 140 mmol/l».
bool isVitaleOrLab(std::string_view clause) {
  const std::string l = text::ToLower(clause);
  if (containsAny(l, T().vitalLabels) && hasDigit(l)) return true;
  if (containsAny(l, T().labWords)) return true;
  return containsAny(l, T().panelWords) && containsAny(l, T().units) && hasDigit(l);
}

bool isTerapiaOAdminEO(std::string_view clause) {
  const std::string l = text::ToLower(clause);
  if (containsAny(l, T().therapyPhrases)) return true;
  // A dose alone is not enough: «mg» must stand between blanks and a schedule word must occur too,
  // as in «ramipril 5 mg 1/die».
  return text::Contains(l, " mg ") && (text::Contains(l, "ore") || text::Contains(l, "die") || text::Contains(l, "compress"));
}

bool negatedStem(std::string_view stem) { return startsWithAny(stem, T().stemNegations); }

// The clause kept first wins. A stem is redundant when it equals a kept one, lies inside it, or
// contains a kept one of two or more words: after «addom trattabil», «addom trattabil non dolent»
// is dropped although it says more.
bool stemRedundante(const std::string& stem, const Words& kept) {
  // The blanks around both stems make the search match whole words only, so «ed» is not found in
  // «edem».
  const std::string padded = " " + stem + " ";
  for (const auto& k : kept) {
    if (k == stem) return true;
    // A negated and an affirmed clause never cancel each other: «non edem decliv» survives beside
    // «edem decliv».
    if (negatedStem(k) != negatedStem(stem)) continue;
    const std::string pk = " " + k + " ";
    if (text::Contains(pk, padded)) return true;
    // A clause of one word once its figures are gone («OS 5/10» is «os») restates no longer
    // clause that happens to hold the word.
    if (k.find(' ') != std::string::npos && text::Contains(padded, pk)) return true;
  }
  return false;
}

// Gives «(Visita neurologica, 03/2021) », with either half left out when it is missing and "" when
// both are. The closing blank lets the caller append the findings directly.
std::string etichettaFonteEO(const engine::RepertoEO& f) {
  std::string label(text::TrimSpace(f.TipoReferto));
  if (!IsZero(f.Data)) {
    CivilDate d = ToLocal(f.Data);
    label += (label.empty() ? "" : ", ") + Sprintf("%02d/%04d", d.month, d.year);
  }
  return label.empty() ? "" : "(" + label + ") ";
}

bool isAcuteOnlyTherapyClass(std::string_view name) {
  return T().acuteClasses.contains(text::ToLower(text::TrimSpace(name)));
}
bool isRecommendationDrug(std::string_view name) {
  return startsWithAny(text::ToLower(text::TrimSpace(name)), T().recommendations);
}
bool isDeviceNotDrug(std::string_view name) {
  const std::string l = text::ToLower(text::TrimSpace(name));
  return std::ranges::any_of(T().devices, [&](const std::string& d) {
    // Some entries end in a blank to match a whole first word; trimmed, the same entry also
    // matches a name that is just that word, such as «strisce».
    std::string_view w = text::TrimSpace(d);
    return l == w || l.starts_with(d);
  });
}

// The first character upper-cased, the rest as given.
std::string upperFirst(std::string_view s) {
  if (s.empty()) return "";
  // The length of the first character in bytes, so that an accented letter is upper-cased whole.
  int len = 0;
  text::DecodeRune(s, 0, &len);
  return text::ToUpper(s.substr(0, len)) + std::string(s.substr(len));
}

}  // namespace

// An empty string means the scale is not written. Zero is a real result for ECOG, ADL and IADL,
// whereas Karnofsky, Barthel and MMSE are left out at zero. Fractions are cut off, not rounded: an
// ECOG of 1.7 prints as 1. CDR and NYHA print their stage and ignore the number.
std::string scoreObiettivitaLabel(std::string_view scale, const engine::ScoreClinico& s) {
  const long long v = static_cast<long long>(std::trunc(s.Valore));
  const std::string n = std::to_string(v);
  if (scale == "ECOG") return v >= 0 && v <= 4 ? "ECOG PS " + n : "";
  if (scale == "Karnofsky") return v > 0 ? "Karnofsky " + n + "%" : "";
  if (scale == "Barthel") return v > 0 ? "Barthel " + n + "/100" : "";
  if (scale == "ADL") return v >= 0 ? "ADL " + n + "/6" : "";
  if (scale == "IADL") return v >= 0 ? "IADL " + n + "/8" : "";
  if (scale == "MMSE") return v > 0 ? "MMSE " + n + "/30" : "";
  if (scale == "CDR" || scale == "NYHA") return s.Stadio.empty() ? "" : std::string(scale) + " " + s.Stadio;
  return "";
}

// Drops a single zero decimal, written with point or comma: «72.0» and «72,0» become «72», while
// «36.5» and «10.00» stay as they are.
std::string cleanNum(std::string_view value) {
  std::string_view v = text::TrimSpace(value);
  if (v.ends_with(".0")) v.remove_suffix(2);
  if (v.ends_with(",0")) v.remove_suffix(2);
  return std::string(v);
}

// Heart rate and saturation take the first matching entry in the list; weight and BMI only use the
// list to learn that a series exists, then ask valoreAttuale for its current figure. The output
// follows the order in which the signs first appear, with the blood pressure put in front.
std::vector<std::string> collectParametriVitali(const std::vector<engine::ProfiloValore>& values, Time newest) {
  auto current = [&](std::string_view name) { return engine::valoreAttuale(values, newest, {name}); };
  // A figure marked as old carries its month, as in « (03/2021)», so that it does not read as a
  // present measurement; a recent one carries nothing.
  auto month = [](const engine::ValoreAttuale& a) {
    if (!a.Vecchio) return std::string();
    const CivilDate d = ToLocal(a.Valore->Data);
    return fmt::format(" ({:02d}/{})", d.month, d.year);
  };
  std::string sistolica, diastolica;
  bool fc = false, peso = false, bmi = false, spo2 = false;
  std::vector<std::string> out;
  for (const auto& v : values) {
    // A vital sign of an acute admission is where the episode began, not the patient now.
    if (engine::valoreDiIngressoAcuto(v)) continue;
    const std::string n = text::ToLower(text::TrimSpace(v.Nome));
    if (text::Contains(n, "sistolic") || n == "pas") {
      sistolica = v.Valore;
    } else if (text::Contains(n, "diastolic") || n == "pad") {
      diastolica = v.Valore;
    } else if (text::Contains(n, "frequenza cardiaca") || n == "fc" || n == "battiti") {
      if (fc) continue;
      fc = true;
      std::string unit(text::TrimSpace(v.Unita));
      out.push_back("FC " + cleanNum(v.Valore) + " " + (unit.empty() ? "bpm" : unit));
    } else if (n == "peso") {
      if (peso) continue;
      // Set before the lookup, so the series is looked up once even when it has no current value.
      peso = true;
      const engine::ValoreAttuale w = current("peso");
      if (w.Valore) out.push_back("peso " + text::ReplaceAll(cleanNum(w.Valore->Valore), ".", ",") + " kg" + month(w));
    } else if (n == "bmi") {
      if (bmi) continue;
      bmi = true;
      const engine::ValoreAttuale b = current("bmi");
      if (b.Valore) out.push_back("BMI " + text::ReplaceAll(text::TrimSpace(b.Valore->Valore), ".", ",") + month(b));
    } else if (n == "spo2" || n == "saturazione_o2") {
      // The saturation at rest: the lowest one of a walking test («6MWT_SpO2_min», «desaturazione
      // fino a 91%») is how the patient tires, no vital sign.
      if (spo2) continue;
      spo2 = true;
      out.push_back("SpO2 " + v.Valore + "%");
    }
  }
  // Written only when both halves were found, since one alone is no pressure reading.
  if (!sistolica.empty() && !diastolica.empty()) out.insert(out.begin(), "PA " + sistolica + "/" + diastolica + " mmHg");
  return out;
}

// Splits at the commas that separate clauses; a comma between two digits is a decimal comma
// («FEV1 0,82 L», «pH 7,41») and keeps its number whole.
Words splitAtCommas(std::string_view s) {
  Words out;
  size_t start = 0;
  const std::vector<int> depth = bracketDepths(s);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ',' || depth[i] != 0) continue;
    // «FEV1 0,82 L» stays whole because digits touch the comma on both sides; in «OD 10/10, OS
    // 8/10» a blank follows the comma, so it splits.
    if (i > 0 && i + 1 < s.size() && digit(s[i - 1]) && digit(s[i + 1])) continue;
    out.emplace_back(s.substr(start, i - start));
    start = i + 1;
  }
  out.emplace_back(s.substr(start));
  return out;
}

// Cuts in two passes: first at semicolons, full stops and spaced hyphens, then each piece at
// commas and, where no negation is involved, at «e». A hyphen without blanks («L4-L5») or a full
// stop with no blank after it does not separate. Pieces that are blank are dropped.
std::vector<std::string> splitClausoleEO(std::string_view s) {
  Words pieces;
  size_t start = 0;
  const std::vector<int> depth = bracketDepths(s);
  for (size_t i = 0; i < s.size();) {
    size_t skip = 0;
    std::string_view rest = s.substr(i);
    if (depth[i] != 0) skip = 0;
    else if (rest.starts_with("; ")) skip = 2;
    else if (rest.starts_with(";")) skip = 1;
    else if (rest.starts_with(". ")) skip = 2;
    else if (rest.starts_with(" - ")) skip = 3;
    if (!skip) {
      ++i;
      continue;
    }
    pieces.emplace_back(s.substr(start, i - start));
    i += skip;
    start = i;
  }
  pieces.emplace_back(s.substr(start));
  Words out;
  for (const auto& piece : pieces) {
    if (text::TrimSpace(piece).empty()) continue;
    Words parts;
    for (const auto& p : splitAtCommas(piece))
      if (auto t = text::TrimSpace(p); !t.empty()) parts.emplace_back(t);
    for (size_t i = 0; i < parts.size();) {
      // An opening negation governs the list after it, so the parts up to the next negation are
      // joined back: «non edemi, cianosi, assenza di rumori» gives «non edemi, cianosi» and
      // «assenza di rumori». Parted, «cianosi» would read as present.
      if (matches(T().negStart, parts[i])) {
        std::string clause = parts[i++];
        while (i < parts.size() && !matches(T().negStart, parts[i])) clause += ", " + parts[i++];
        out.push_back(std::move(clause));
      } else if (matches(T().negAnywhere, parts[i])) {
        // A negation further inside also keeps the part whole: cutting «toni validi senza soffi e
        // sfregamenti pleurici» at the «e» would affirm the «sfregamenti pleurici».
        out.push_back(parts[i++]);
      } else {
        for (auto& c : splitAtAnd(parts[i++])) out.push_back(std::move(c));
      }
    }
  }
  return out;
}

std::string cleanBloccoEO(std::string_view clause) {
  std::string s(text::TrimSpace(trimChars(collapseBlanks(clause), " .;,:-\"")));
  if (T().ocrFixes.empty()) return s;
  Words words;
  for (auto w : text::Split(s, " ")) {
    std::string word(w);
    // A view into `word`, to be read only before the replacement below changes that string. The
    // lookup ignores surrounding punctuation, and the replacement leaves it in place.
    std::string_view bare = trimChars(word, ".,;:()\"");
    if (auto it = T().ocrFixes.find(text::ToLower(bare)); it != T().ocrFixes.end() && !bare.empty()) {
      size_t at = word.find(bare);
      word.replace(at, bare.size(), it->second);
    }
    words.push_back(std::move(word));
  }
  return text::Join(words, " ");
}

// Builds the comparison form of a clause, never printed: «Edemi declivi 2+» becomes «edem decliv»,
// «OS 5/10» just «os». An accented letter turns into a blank, so «rigidità» gives «rigidit».
std::string stemFraseEO(std::string_view clause) {
  // Lower case, digits gone, only a to z kept; every other character a blank.
  std::string norm;
  const std::string l = text::ToLower(clause);
  for (size_t i = 0; i < l.size();) {
    int len = 1;
    char32_t c = text::DecodeRune(l, i, &len);
    if (c >= 'a' && c <= 'z') norm += static_cast<char>(c);
    else if (!(c >= '0' && c <= '9')) norm += ' ';
    // Moves on at least one byte, so a decoding that reports no length cannot loop forever.
    i += std::max(len, 1);
  }
  Words words;
  for (auto f : text::Fields(norm)) {
    std::string w(f);
    // Dropping one final vowel makes singular and plural agree («dolente» and «dolenti» are both
    // «dolent»). Words of up to three letters keep theirs, as they would lose too much.
    if (w.size() > 3 && std::string_view("aeio").find(w.back()) != std::string_view::npos) w.pop_back();
    words.push_back(std::move(w));
  }
  return text::Join(words, " ");
}

// The stems are shared by all sources, so a finding told by several is printed once, under the
// source that comes first. Returns "" when no clause passes the filters.
std::string composeEsameObiettivoSigns(const std::vector<engine::RepertoEO>& findings) {
  struct Group {
    // Points into the caller's `findings`, which must outlive the groups; the source label is
    // built from this first finding.
    const engine::RepertoEO* first;
    std::string testo;
    size_t clauses = 0;
  };
  std::vector<Group> groups;
  std::map<std::string, size_t> bySource;
  for (const auto& f : findings) {
    if (text::TrimSpace(f.Testo).empty()) continue;
    auto [it, fresh] = bySource.try_emplace(f.Sorgente, groups.size());
    if (fresh) groups.push_back({&f, f.Testo});
    else groups[it->second].testo += ". " + f.Testo;
  }
  for (auto& g : groups) g.clauses = splitClausoleEO(g.testo).size();
  // The source with the most clauses speaks first and so wins the duplicates; on equal counts the
  // newer one does, and the stable sort leaves full ties in input order.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.clauses != b.clauses) return a.clauses > b.clauses;
    return a.first->Data > b.first->Data;
  });
  Words stems, texts;
  for (const auto& g : groups) {
    Words kept;
    for (const auto& raw : splitClausoleEO(g.testo)) {
      std::string c = cleanBloccoEO(raw);
      // An allergy written inside the examination is history, not a finding.
      if (text::RuneCount(c) < 3 || isVitaleOrLab(c) || isTerapiaOAdminEO(c) || engine::StatesAnAllergy(c) ||
          engine::looksLikeOcrResidue(c))
        continue;
      std::string stem = stemFraseEO(c);
      // A clause that is one word once its figures go is told by its figures: «OS 7/10» after
      // «corretto OD 8/10» is the corrected reading, no repeat of «OS 4/10».
      if (!stem.empty() && stem.find(' ') == std::string::npos && hasDigit(c)) {
        // «OS 7/10» gets the stem «os 7/10»: it differs from «os 4/10», so both are kept, while a
        // second «OS 7/10» is still a duplicate.
        std::string figures;
        for (char ch : c)
          if ((ch >= '0' && ch <= '9') || ch == '/' || ch == ',' || ch == '.') figures += ch;
          else if (!figures.empty() && figures.back() != ' ') figures += ' ';
        stem += " " + std::string(text::TrimSpace(figures));
      }
      // A clause without any letter from a to z has an empty stem and is dropped, since it cannot
      // be compared.
      if (stem.empty() || stemRedundante(stem, stems)) continue;
      stems.push_back(std::move(stem));
      kept.push_back(std::move(c));
    }
    // A source whose clauses were all filtered out or repeated prints no label either.
    if (kept.empty()) continue;
    std::string t = text::Join(kept, ", ");
    if (!t.ends_with(".")) t += ".";
    texts.push_back(etichettaFonteEO(*g.first) + t);
  }
  return text::Join(texts, " ");
}

// Both sections share the limit and the filter of the template sections.
static std::string finishSection(std::string s) {
  // The accents are put in first, so the limit is measured on the corrected text; the clinical
  // filter then sees only what is left after the cut.
  s = certificateAccents(s);
  if (text::RuneCount(s) > kHardLimitRunes) s = truncateAtSentence(s, kHardLimitRunes);
  return applyClinicalTextFilterIfEnabled(s);
}

// The parts come in a fixed order: age, scales, vital signs, examination. Each is left out when it
// has nothing to say, an age below 1 included, and the section is "" when none remains.
Result<std::string> ComposeObiettivitaV2(const engine::ClinicalProfile& p) {
  Words parts;
  if (p.Eta >= 1) parts.push_back(Sprintf("Paziente di %d anni", p.Eta));
  Words scales;
  for (const char* key : {"ECOG", "Karnofsky", "Barthel", "ADL", "IADL", "MMSE", "CDR", "NYHA"})
    if (auto it = p.ScoreClinici.find(key); it != p.ScoreClinici.end())
      if (auto e = scoreObiettivitaLabel(key, it->second); !e.empty()) {
        // The class the texts write: the newest report's, dated.
        if (std::string_view(key) == "NYHA")
          if (std::string n = latestNyhaWritten(p); !n.empty()) e = n;
        scales.push_back(std::move(e));
      }
  if (!scales.empty()) parts.push_back("Stato funzionale documentato: " + text::Join(scales, ", "));
  const auto vitals = collectParametriVitali(p.ValoriLab, engine::dataRefertoPiuRecente(p));
  if (!vitals.empty()) parts.push_back("Parametri vitali: " + text::Join(vitals, ", "));
  // Only what the physicians found: the list of diagnoses is the diagnosi's, and restated here it
  // would pass for an examination nobody wrote.
  if (auto signs = composeEsameObiettivoSigns(p.RepertiObiettivi); !signs.empty())
    parts.push_back("All'esame obiettivo: " + signs);
  if (parts.empty()) return std::string();
  std::string out = text::Join(parts, ". ");
  // The examination part already ends in a full stop, so one is added only when another part comes
  // last.
  if (!out.ends_with(".")) out += ".";
  return finishSection(std::move(out));
}

// «RAMIPRIL 5 MG cpr» becomes «Ramipril».
std::string cleanDrugName(std::string_view name) {
  // Done before the dose is cut, because the dose pattern needs a blank before the number:
  // «insulina_glargine_100_ui» ends as «Insulina glargine».
  std::string s = text::ReplaceAll(name, "_", " ");
  // How the molecule is made is no part of the name the physician writes.
  s = text::ReplaceAll(s, " da dna ricombinante", "");
  if (T().doseTail) RE2::Replace(&s, *T().doseTail, "");
  s = collapseBlanks(s);
  return upperFirst(text::ToLower(s));
}

// «Levotiroxina sodica» and «Levotiroxina» share the key «levotiroxina». The suffixes are tried in
// list order and the first one present ends the key there, with whatever follows it. They begin
// with a blank and the name is trimmed, so the cut never empties the key.
std::string drugDedupKey(std::string_view name) {
  std::string k(text::ToLower(text::TrimSpace(name)));
  for (const auto& suffix : T().saltSuffixes)
    if (size_t at = k.find(suffix); at != std::string::npos) {
      k.resize(at);
      break;
    }
  return std::string(text::TrimSpace(k));
}

// A dose that looks wrong is dropped whole, not shortened, since half a dose could mislead.
// Rejected are texts over 24 characters, a bare volume for an insulin («3 ml») and a count of
// pieces («28 cpr»), which tells the pack; «20 mg» passes.
std::string sanitizeDose(std::string_view dose, std::string_view cleanedName) {
  std::string d(text::TrimSpace(firstLine(text::TrimSpace(dose))));
  if (text::RuneCount(d) > 24) return "";
  if (text::Contains(text::ToLower(cleanedName), "insulin") && matches(T().insulinVolume, d)) return "";
  if (matches(T().packCount, d)) return "";
  return d;
}

std::string sanitizePosologia(std::string_view text_) {
  std::string_view s = firstLine(text::TrimSpace(text_));
  // The full stop of a dotted route («e.v.», «s.c.») belongs to the posology it opens.
  auto closesRoute = [&](size_t dot) {
    // In «e.v. ogni 8 ore» the second full stop is preceded by a letter, a full stop and a letter
    // that opens the text, so the text is not cut there. The check on `dot` keeps the look back
    // inside the string.
    return dot >= 3 && std::isalpha(static_cast<unsigned char>(s[dot - 1])) && s[dot - 2] == '.' &&
           std::isalpha(static_cast<unsigned char>(s[dot - 3])) && (dot == 3 || s[dot - 4] == ' ');
  };
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '.' && (s[i + 1] == ' ' || (s[i + 1] >= 'A' && s[i + 1] <= 'Z')) && !closesRoute(i)) {
      s = s.substr(0, i);
      break;
    }
  // A capital opens the next drug's name; the units of insulin («6 UI a colazione, 8 UI a pranzo»)
  // are written in capitals too and belong to the schedule.
  auto insulinUnit = [&](size_t i) {
    const std::string_view w = s.substr(i);
    const size_t n = w.starts_with("U.I.") ? 4 : w.starts_with("UI") ? 2 : 0;
    // The unit must end there: a letter after «UI» means that a longer word begins, which is not
    // exempt.
    return n > 0 && (n == w.size() || !std::isalpha(static_cast<unsigned char>(w[n])));
  };
  // The word after «via» is the route, whatever its case («x 5 via PEG», «via SNG»).
  auto afterVia = [&](size_t i) { return i >= 4 && text::ToLower(s.substr(i - 4, 4)) == "via "; };
  for (size_t i = 0; i < s.size(); ++i)
    if ((i == 0 || s[i - 1] == ' ') && s[i] >= 'A' && s[i] <= 'Z' && !insulinUnit(i) && !afterVia(i)) {
      s = s.substr(0, i);
      break;
    }
  // A final full stop would stand before the "; " that joins the lines («al mattino.;»).
  s = text::TrimSpace(s);
  while (s.ends_with('.')) s.remove_suffix(1);
  std::string out(text::TrimSpace(s));
  // Too long a text is left out whole; the limit is applied after the cuts, so trailing matter
  // already removed does not count.
  if (text::RuneCount(out) > 40) return "";
  // The cuts above may have taken a closing bracket away: «1 cp (al mattino» gets it back. At most
  // two are added, and surplus closing brackets are left alone.
  long open = std::ranges::count(out, '('), close = std::ranges::count(out, ')');
  for (long i = 0; i < std::min(open - close, 2L); ++i) out += ")";
  return out;
}

// Collects the drugs first and then prints one entry for each, in the order they were met. The
// oxygen comes after the drugs, and the section is "" when nothing was collected.
Result<std::string> ComposeTerapiaV2(const engine::ClinicalProfile& p) {
  struct Voce {
    std::string nome, dose, pos;
    bool alBisogno = false;
  };
  // The map holds the entries by key and `keys` their printing order; both must be filled
  // together, or an entry would be lost or printed empty.
  std::map<std::string, Voce> voci;
  Words keys;
  auto candidate = [&](std::string_view rawName, std::string_view dose, std::string_view pos, bool alBisogno) {
    std::string nome = cleanDrugName(rawName);
    if (nome.empty() || isRecommendationDrug(nome) || isDeviceNotDrug(nome)) return;
    std::string key = drugDedupKey(nome);
    // The first mention of a drug wins: a later one with the same key is ignored, its dose and
    // posology included.
    if (voci.contains(key)) return;
    voci[key] = {nome, sanitizeDose(dose, nome), sanitizePosologia(pos), alBisogno};
    keys.push_back(std::move(key));
  };
  for (const auto& t : p.Terapie) {
    // An anticancer drug the reports give as going on (an immunotherapy every three weeks) is as
    // current as any tablet; one over or only planned is not.
    const bool anticancer = t.Tipo == "trattamento_oncologico";
    if (!(t.Tipo.empty() || t.Tipo == "farmaco" || anticancer) || isAcuteOnlyTherapyClass(t.Nome)) continue;
    for (const auto& f : t.Farmaci)
      if (!anticancer || f.Stato == engine::kStatoInCorso)
        candidate(f.PrincipioAttivo.empty() ? f.NomeCommerciale : f.PrincipioAttivo, f.Dose, f.Posologia, f.AlBisogno);
    // With no drug listed, the class stands in for the name, and failing that the therapy's own
    // name if it is one of those that name a drug. Neither brings a dose or posology.
    if (t.Farmaci.empty() && !t.Classe.empty()) candidate(t.Classe, "", "", false);
    else if (t.Farmaci.empty() && T().drugNamedClasses.contains(text::ToLower(t.Nome))) candidate(t.Nome, "", "", false);
  }
  // Home oxygen in course is a current therapy, with the flow and hours the reports prescribe; a
  // support denied, stopped or only proposed gives no finding.
  for (const auto& f : engine::ExtractFunctionalStatus(p))
    if (f.Scale == "ossigeno") {
      std::string_view said = f.Text;
      // The leading «in » is dropped so that the text can open an entry of its own, with a
      // capital.
      if (said.starts_with("in ")) said.remove_prefix(3);
      const std::string key = "ossigenoterapia domiciliare";
      if (!voci.contains(key)) {
        voci[key] = {upperFirst(std::string(said)), "", "", false};
        keys.push_back(key);
      }
    }
  if (keys.empty()) return std::string();
  Words lines;
  for (const auto& k : keys) {
    const Voce& v = voci[k];
    std::string line = v.nome;
    if (!v.dose.empty()) line += " " + v.dose;
    // «al bisogno» is added only when no posology survived the cleaning; otherwise the posology
    // stands alone.
    if (!v.pos.empty()) line += " " + v.pos;
    else if (v.alBisogno) line += " al bisogno";
    lines.push_back(std::move(line));
  }
  return finishSection("Terapia in atto: " + text::Join(lines, "; ") + ".");
}

// Works on a local table and installs it at the very end, so a pattern that does not compile
// returns a failure and leaves the previous contents untouched.
Status initOldFormat(const jsondoc::Source& docs) {
  Tables t;
  t.acuteClasses = {"antibiotico", "antibatterico", "antivirale",    "antimicotico",
                    "antifungino", "antielmintico", "antimalarico", "antiprotozoo"};
  t.drugNamedClasses = {"insulina", "levodopa", "metformina", "morfina", "levotiroxina"};
  auto compile = [](const char* pattern, std::unique_ptr<RE2>& out) -> Status {
    // Quiet keeps RE2 from logging the error itself; it travels in the returned Status with the
    // pattern that caused it.
    out = std::make_unique<RE2>(pattern, RE2::Quiet);
    if (!out->ok()) return Fail(Errorf("old_format: %s: %s", pattern, out->error()));
    return {};
  };
  for (auto [pattern, re] : {
           // The patterns ignore case because they run on text that has not been lower-cased,
           // unlike the word lists below.
           std::pair{R"((?i)^\s*(non|nega\w*|né|senza|assenz\w*|esclus\w*|nessun\w*|nega)\b)", &t.negStart},
           std::pair{R"((?i)\b(non|nega\w*|neg|negativ\w*|né|senza|assenz\w*|esclus\w*|nessun\w*|nulla|asintomatic\w*)\b)",
                     &t.negAnywhere},
           std::pair{R"((?i)\s+\d{1,4}\s*(?:cpr?|cps|cp|fl|bust|gtt|f|ml|mg|mcg|µg|ui|unit[aà])\b.*$)", &t.doseTail},
           std::pair{R"((?i)^\d+\s*ml$)", &t.insulinVolume},
           std::pair{R"((?i)^\d{1,4}\s*(?:cpr?|cps|cp|bust|fiale?|fl|gtt|caps|capsule|compresse?)\b.*$)", &t.packCount},
       })
    if (auto s = compile(pattern, *re); !s) return s;
  t.therapyPhrases = {"contattare", "compressa",    "compresse", "al bisogno",    "ogni 8 ore", "ogni 12 ore", "ogni 6 ore",
                      "ogni 24 ore", "gtt",         "fiala",     "fiale",         "bustina",    "cpr ",        "una compressa",
                      "se dolo",     "in caso di", "si raccomanda", "assumere", "posologia",  "supposta"};
  // The colon or blank after a short label keeps it from matching the start of a longer word: «pa
  // » does not occur in «paziente».
  t.vitalLabels = {"peso:", "peso ", "bmi:", "bmi ", "pa:", "pa ", "pao:", "pao ", "fc:", "fc ", "fr:",
                   "fr ", "pressione arterios", "frequenza cardiac", "spo2:", "spo2 ", "sao2:", "sao2 ", "satura",
                   "sat o2", "sat. o2"};
  t.labWords = {"hba1c", "emoglobina glicata", "glicemia", "creatinin", "egfr", "emoglobin", "hb ", "hb:", "albumin", "pcr"};
  t.panelWords = {"esami ematochimici", "esami di laboratorio", "emocromo", "piastrine", "leucociti", "globuli", "neutrofili",
                  "linfociti", "glucosio", "urea", "azotemia", "sodio", "potassio", "cloro", "bilirubina", "ast ", "alt ",
                  "alp ", "gammagt", "gamma gt", "ggt", "transaminasi", "amilasi", "lipasi", "ldh", "cpk", "troponina",
                  "inr ", "aptt", "fibrinogeno", "d-dimero"};
  t.units = {"mmhg",   "kg",    "cm",   "bpm",   "%",    "mg/dl", "mg/l",  "ml/min", "kg/m", "°c",   "°",    "/min", "meq/l",
             "mmol/l", "u/l",   "ui/l", "/mmc",  "/mm3", "g/dl",  "ng/ml", "mcg/",   "µg/",  "mu/l", "pg/ml", "x10", "10^"};
  t.stemNegations = {"non ", "nega", "senza ", "assenz", "esclus", "nessun"};
  t.recommendations = {"provare ", "valutare ", "considerare ", "eventuale ", "iniziare se ", "proporre "};
  t.devices = {"test glicemia", "strisce reattiv", "striscia reattiv", "strisce ", "lancette", "lancetta",
               "glucometr", "sfigmomanometr", "saturimetr", "ossimetr", "cpap", "bpap", "ventilatore",
               "umidificatore", "catetere", "cateter", "sacca urin", "pannolone", "pannoloni", "ausili assorbenza",
               "deambulator", "carrozzina", "sedia rotelle", "presidio medic", "presidi medic", "garz", "betadine",
               "cerotto medic", "medicazione"};
  // The leading blank requires the salt to begin a word after the drug's name, so «potassio» as
  // the first word stays.
  t.saltSuffixes = {" sodica",  " sodico",   " sodium",  " cloridrato", " idrocloruro", " hcl",      " calcica",
                    " calcico", " calcio",   " potassica", " potassico", " potassio",   " maleato",  " maleate",
                    " tartrato", " fumarato", " succinato", " solfato",  " mesilato",   " acetato",  " benzoato",
                    " emidrato", " idrato",   " anidro",   " base",      " trans",      " cis"};
  // A misspelling table that does not read leaves the findings uncorrected; nothing else depends on it.
  if (auto doc = jsondoc::LoadObject(docs, "examination_ocr_fixes.json"))
    if (auto it = doc->find("fixes"); it != doc->end() && it->is_object()) {
      for (const auto& [k, v] : it->items()) {
        if (!v.is_string()) {
          // One value that is not a string discards the whole table, pairs already read included,
          // so corrections are never applied from a half-read document.
          t.ocrFixes.clear();
          break;
        }
        // Keys that become equal once lower-cased keep the first correction read.
        t.ocrFixes.emplace(text::ToLower(k), text::ToLower(v.get<std::string>()));
      }
    }
  T() = std::move(t);
  return {};
}

}  // namespace breluna::compose
