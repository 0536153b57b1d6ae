/*
 * Turns stored names and raw wording into the Italian text of a clinical certificate: labels,
 * letter case, Roman numerals, acronyms and punctuation. loadClinicalDisplay fills one shared set
 * of tables and has to run first, because the label and eponym functions read them and do plain
 * rewriting while they are empty. The text functions build on one another: normalizePunctuation
 * ends in removeOrphanedTrailingPhrases and preserveMedicalEponyms, and officialLabelSentenceCase
 * ends in preserveMedicalEponyms, replaceWholeWord and capitalizeFirst. Whole-word replacement
 * searches a lower-cased copy and cuts the original at the same byte offsets, so both need the
 * same byte length.
 */
#include "engine/knowledge/clinical_display.h"

#include <set>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/relevance_tables.h"

namespace breluna::engine {
namespace {

ClinicalDisplayTables& T() {
  // Built on first use, so a reader that comes before the load sees empty tables. A load assigns
  // new contents to this same object: references to it stay good, but iterators into its tables do
  // not.
  static ClinicalDisplayTables t;
  return t;
}

// Matched case-sensitively: only a lower-case stage word before a capital numeral counts.
const RE2& stageNumeral() {
  static const RE2 re(R"re(\b(tipo|stadio|classe|grado|fase)\s+(I{1,3}V?|IV|V)\b)re", RE2::Quiet);
  return re;
}
const RE2& blankBeforePunctuation() {
  static const RE2 re(R"re(\s+([,.;]))re", RE2::Quiet);
  return re;
}
const RE2& kidneyStageBeforeBracket() {
  // The third group takes the blanks and the opening bracket, so that the replacement can put them
  // back and drop just the stage. Without a bracket after it the stage stays.
  static const RE2 re(
      R"re((?i)(malattia renale cronica|insufficienza renale cronica|irc)\s+stadio\s+(I{1,3}|IV|V)(\s*\())re",
      RE2::Quiet);
  return re;
}
const RE2& danglingPreposition() {
  // The blanks after the full stop belong to the match, so the end of the match is where the next
  // sentence would begin.
  static const RE2 re(
      R"re((?i)\b(in|di|a|da|del|della|dello|dei|delle|degli|al|alla|allo|agli|alle|nel|nella|nello|nei|negli|nelle|con|per|su|tra|fra)\s*\.\s*)re",
      RE2::Quiet);
  return re;
}

// Acronyms of the eponym list that are also ordinary lower-case words of a report: "3 anni fa"
// (not atrial fibrillation), "12 mm" (not multiple myeloma). Their lower-case form is left alone.
bool isCommonWord(std::string_view lowerWord) { return lowerWord == "fa" || lowerWord == "mm"; }
// "pT2", "pN1": a pathological stage, not the prothrombin time.
bool staysBeforeDigit(std::string_view lowerWord) { return lowerWord == "pt"; }

// replaceWholeWord on a text whose lower case is already known (same byte length as the text).
std::string replaceWholeWordLower(std::string_view s, std::string_view lower, std::string_view word,
                                  std::string_view replacement, bool keepBeforeDigit) {
  // The word must not be empty: an empty search would find the same position again and the loop
  // would not end. Both callers rule that out.
  std::string out;
  size_t at = 0;
  for (size_t p = lower.find(word); p != std::string_view::npos; p = lower.find(word, p + word.size())) {
    size_t e = p + word.size();
    // The start and the end of the text count as blanks, so a word there is still a whole word.
    unsigned char before = p > 0 ? static_cast<unsigned char>(s[p - 1]) : ' ';
    unsigned char after = e < s.size() ? static_cast<unsigned char>(s[e]) : ' ';
    // A skipped occurrence leaves the copy position where it was, so its text goes out unchanged
    // with the next piece or with the tail.
    if (text::IsAsciiLetter(before) || text::IsAsciiLetter(after)) continue;
    if (keepBeforeDigit && text::IsAsciiDigit(after)) continue;
    out.append(s.substr(at, p - at));
    out.append(replacement);
    at = e;
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace

const ClinicalDisplayTables& clinicalDisplay() { return T(); }

startup::LoadResult loadClinicalDisplay(const jsondoc::Source& docs) {
  // Emptied before anything can fail, so a failed load leaves no entries of an earlier one.
  T() = ClinicalDisplayTables{};
  // A quiet RE2 pattern reports a bad expression through ok() alone. Checking here stops the
  // start, where later the matches would just fail without a word.
  for (const RE2* re : {&stageNumeral(), &blankBeforePunctuation(), &kidneyStageBeforeBracket(), &danglingPreposition()})
    if (!re->ok()) return startup::StopStart(Errorf("clinical_display: %s: %s", re->pattern(), re->error()));
  auto doc = jsondoc::Load(docs, "clinical_display.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("atteso un oggetto JSON"));
  auto labDisplay = jsondoc::ReadStringMap(*doc, "lab_display");
  auto eponyms = jsondoc::ReadStringList(*doc, "medical_eponyms");
  auto fallback = jsondoc::ReadStringMap(*doc, "fallback_labels");
  auto ortho = jsondoc::ReadStringList(*doc, "ortho_conditions");
  auto worsening = jsondoc::ReadStringList(*doc, "worsening_key_labs");
  // The members are checked in the order they were read and the first error is the one reported.
  // No table has been written yet at this point.
  for (const Error* e : {labDisplay ? nullptr : &labDisplay.error(), eponyms ? nullptr : &eponyms.error(),
                         fallback ? nullptr : &fallback.error(), ortho ? nullptr : &ortho.error(),
                         worsening ? nullptr : &worsening.error()})
    if (e) return startup::DocumentFailed(*e);
  // Filled aside and moved in whole, once all five members have been read.
  ClinicalDisplayTables t;
  t.labDisplay.insert(labDisplay->begin(), labDisplay->end());
  t.medicalEponyms = std::move(*eponyms);
  t.fallbackLabels.insert(fallback->begin(), fallback->end());
  t.orthoConditions.insert(ortho->begin(), ortho->end());
  t.worseningKeyLabs.insert(worsening->begin(), worsening->end());
  T() = std::move(t);
  return startup::TableSizes{{"lab_display", T().labDisplay.size()},
                             {"medical_eponyms", T().medicalEponyms.size()},
                             {"fallback_labels", T().fallbackLabels.size()},
                             {"ortho_conditions", T().orthoConditions.size()},
                             {"worsening_key_labs", T().worseningKeyLabs.size()}};
}

// Exact, case-sensitive lookup in a short fixed list. A class outside it just has its underscores
// read as blanks: "beta_bloccante" gives "beta bloccante".
std::string TherapyClassReading(std::string_view classe) {
  static constexpr std::pair<std::string_view, std::string_view> kReadings[] = {
      {"morfina", "oppioidi"},
      // The class holds the dopamine agonists and the MAO-B inhibitors as well as levodopa.
      {"levodopa", "antiparkinsoniani"},
      {"anticolinesterasico", "farmaci per la demenza"},
      {"antagonista_nmda", "farmaci per la demenza"},
      {"target_therapy", "terapia a bersaglio molecolare"},
      {"stabilizzante_umore", "stabilizzante dell'umore"},
      {"ace_inibitore", "ACE-inibitore"},
      {"calcio_antagonista", "calcio-antagonista"},
      {"alfa_bloccante_prostatico", "alfa-litico"},
      {"alfa_reduttasi", "inibitore della 5-alfa-reduttasi"},
      {"ipp", "inibitore di pompa protonica"},
      {"vitamina_d", "vitamina D"},
      {"supplemento_ematologico", "supplemento ematologico"},
      {"biologico", "farmaco biologico"},
  };
  for (auto [stored, reading] : kReadings)
    if (classe == stored) return std::string(reading);
  return text::ReplaceAll(classe, "_", " ");
}

std::string HumanReadableLabel(std::string_view nome) {
  const auto& fallback = clinicalDisplay().fallbackLabels;
  // The lookup takes the name as stored, underscores and case included, before any rewriting.
  if (auto it = fallback.find(nome); it != fallback.end()) return it->second;
  std::string s = text::ReplaceAll(nome, "_", " ");
  if (s.empty()) return s;
  int len = 0;
  char32_t first = text::DecodeRune(s, 0, &len);
  std::string firstText;
  text::AppendRune(firstText, first);
  std::string upper = text::ToUpper(firstText);
  int upLen = 0;
  char32_t upFirst = text::DecodeRune(upper, 0, &upLen);  // "ß" upper-cases to "SS": keep one
  std::string out;
  text::AppendRune(out, upFirst);
  // The rest is copied from the byte length of the first character, which is more than one byte
  // for an accented letter. Capitals further on stay as they were.
  out.append(s, static_cast<size_t>(len), std::string::npos);
  return out;
}

std::string toLowerPreserveRoman(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  re2::StringPiece input(in.data(), in.size()), m[3];
  size_t at = 0;
  // Matching goes on inside the same input instead of a cut-off rest, so the word boundary still
  // sees the byte before the position and the group pointers give offsets into the whole text.
  while (at < in.size() && stageNumeral().Match(input, at, in.size(), RE2::UNANCHORED, m, 3)) {
    size_t start = static_cast<size_t>(m[0].data() - in.data());
    out += text::ToLower(in.substr(at, start - at));
    // The stage word and numeral are written as matched, the text around them in lower case: "BPCO
    // stadio  III Grave" becomes "bpco ", then "stadio III", then " grave".
    out.append(m[1].data(), m[1].size()).append(1, ' ').append(m[2].data(), m[2].size());
    at = start + m[0].size();
  }
  out += text::ToLower(in.substr(at));
  return out;
}

std::string capitalizeFirst(std::string_view in) {
  if (in.empty()) return std::string();
  int len;
  char32_t first = text::DecodeRune(in, 0, &len);
  // A genuine U+FFFD takes three bytes in UTF-8, so a length of one tells the invalid byte apart.
  if (first == 0xFFFD && len == 1) return std::string(in);  // an invalid byte stays as it is
  std::string upper = text::ToUpper(in.substr(0, static_cast<size_t>(len)));
  int upLen;
  text::DecodeRune(upper, 0, &upLen);
  // Just the first character of the upper-cased form is kept, so a letter that grows to two
  // capitals does not bring in a second one.
  return upper.substr(0, static_cast<size_t>(upLen)) + std::string(in.substr(static_cast<size_t>(len)));
}

std::string labDisplayName(std::string_view name) {
  const auto& map = T().labDisplay;
  if (auto it = map.find(name); it != map.end()) return it->second;
  // The second try finds keys stored in lower case. When both fail, the original spelling is used,
  // so "VES_1H" reads "VES 1H".
  if (auto it = map.find(text::ToLower(name)); it != map.end()) return it->second;
  return text::ReplaceAll(name, "_", " ");
}

std::string normalizePunctuation(std::string_view in) {
  std::string s(in);
  RE2::GlobalReplace(&s, blankBeforePunctuation(), R"(\1)");
  // Brackets go before the commas because removing them can bring two commas together: "asma, (),
  // gotta" becomes "asma, , gotta" and then "asma, gotta".
  for (auto [from, to] : {std::pair{"( )", ""}, {"()", ""}, {",,", ","}, {", ,", ","}}) s = text::ReplaceAll(s, from, to);
  RE2::GlobalReplace(&s, kidneyStageBeforeBracket(), R"(\1\3)");
  return preserveMedicalEponyms(removeOrphanedTrailingPhrases(s));
}

std::string removeOrphanedTrailingPhrases(std::string_view in) {
  re2::StringPiece input(in.data(), in.size()), m;
  size_t at = 0, lastStart = std::string_view::npos, lastEnd = 0;
  // The scan runs to the end to find the last match, since an earlier one may lie in the middle of
  // the text.
  while (at <= in.size() && danglingPreposition().Match(input, at, in.size(), RE2::UNANCHORED, &m, 1)) {
    lastStart = static_cast<size_t>(m.data() - in.data());
    lastEnd = lastStart + m.size();
    at = lastEnd > lastStart ? lastEnd : lastStart + 1;
  }
  // Up to two bytes may follow the match, such as a closing bracket, and they are dropped with the
  // phrase.
  if (lastStart == std::string_view::npos || in.size() - lastEnd > 2) return std::string(in);
  size_t stop = in.substr(0, lastStart).rfind(". ");
  // Cuts back to the previous sentence and keeps its full stop. In "Asma. Allergia a." the
  // preposition starts at 15 and the last ". " before it is at 4, which leaves "Asma.".
  if (stop != std::string_view::npos && stop > 0) return std::string(text::TrimSpace(in.substr(0, stop + 1)));
  // With no earlier sentence just the preposition goes: "Terapia con." becomes "Terapia.".
  return std::string(text::TrimSpace(in.substr(0, lastStart))) + ".";
}

std::string preserveMedicalEponyms(std::string_view in) {
  std::string s(in);
  std::string lower = text::ToLower(s);
  // Offsets found in the lower case are used on the text itself, so a text whose length changes is
  // returned untouched.
  if (lower.size() != s.size()) return s;
  // Entries apply in list order to the text already changed, so where two entries cover the same
  // word the later one decides its form.
  for (const std::string& entry : T().medicalEponyms) {
    const std::string word = text::ToLower(entry);
    if (word.empty() || isCommonWord(word) || lower.find(word) == std::string::npos) continue;
    s = replaceWholeWordLower(s, lower, word, entry, staysBeforeDigit(word));
    // A replacement lower-cases to the word it replaced, so the lower case stays the same unless
    // the entry's lower case has another byte length.
    if (word.size() != entry.size()) {
      lower = text::ToLower(s);
      if (lower.size() != s.size()) return s;
    }
  }
  return s;
}

namespace {

// Bytes from 0x80 up count as part of a word, which keeps accented UTF-8 letters whole.
// Apostrophes and hyphens separate words.
bool wordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || text::IsAsciiLetter(u) || text::IsAsciiDigit(u);
}

// A word the official capitals write as a name or a code rather than as a word.
bool keepsCapitals(std::string_view w, std::string_view previous, bool afterHyphen) {
  bool vowel = false, ascii = true;
  for (char c : w) {
    if (text::IsAsciiDigit(static_cast<unsigned char>(c))) return true;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (std::string_view("AEIOU").find(c) != std::string_view::npos) vowel = true;
  }
  // Accented vowels are not in the vowel list, so a word such as "È" must not pass for one without
  // vowels.
  if (ascii && !vowel) return true;
  // Numerals such as V, X or XX have no vowel and have already returned, so the pattern decides
  // those that hold an I.
  static const RE2 roman(R"(X{0,3}(IX|IV|V?I{1,3}|V))");
  if (!RE2::FullMatch(w, roman)) return false;
  // "I" is also the Italian article, so a numeral needs a stage word or a hyphen before it to keep
  // its capitals.
  static const std::set<std::string_view> kBefore = {"TIPO", "STADIO", "CLASSE", "GRADO", "FASE", "GRUPPO", "LIVELLO"};
  return afterHyphen || kBefore.contains(previous);
}

}  // namespace

std::string officialLabelSentenceCase(std::string_view in) {
  for (char c : in)
    if (c >= 'a' && c <= 'z') return std::string(in);
  std::string out;
  out.reserve(in.size());
  // Holds the last word across blanks and punctuation, in its original capitals, which is how the
  // stage words are listed.
  std::string_view previous;
  for (size_t i = 0; i < in.size();) {
    if (!wordByte(in[i])) {
      out += in[i++];
      continue;
    }
    size_t j = i;
    while (j < in.size() && wordByte(in[j])) ++j;
    const std::string_view w = in.substr(i, j - i);
    // An elided article or preposition ("DELL'", "L'") is a word whatever its letters.
    const bool elided = j < in.size() && in[j] == '\'';
    // In "LINFOMA A CELLULE T" the "A" has a vowel and is lowered, while the "T" has none and
    // stays.
    if (!elided && keepsCapitals(w, previous, i > 0 && in[i - 1] == '-')) out += w;
    else out += text::ToLower(w);
    previous = w;
    i = j;
  }
  // Runs after the eponyms, since a listed acronym of the same letters would have put "anca" in
  // capitals, and before the first letter is raised, so that a leading "anca" can become "Anca".
  out = replaceWholeWord(preserveMedicalEponyms(out), "anca", "anca");
  return capitalizeFirst(out);
}

std::string replaceWholeWord(std::string_view in, std::string_view word, std::string_view replacement) {
  std::string lower = text::ToLower(in);
  if (word.empty() || lower.find(word) == std::string::npos || lower.size() != in.size()) return std::string(in);
  return replaceWholeWordLower(in, lower, word, replacement, false);
}

bool isChronicCondition(std::string_view name, std::string_view label) {
  // Without the mutex configuration the label alone decides; "cronic" covers "cronico", "cronica"
  // and "croniche".
  if (const clinicalMutexConfig* m = clinicalMutex(); m && m->chronicSet.contains(std::string(name))) return true;
  return text::ToLower(label).find("cronic") != std::string::npos;
}

}  // namespace breluna::engine
