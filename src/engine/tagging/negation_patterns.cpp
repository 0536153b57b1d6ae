/*
 * Fills the process-wide negation vocabulary from negation_patterns.json and answers small
 * questions about the text around a keyword from it. The loader reads the lists into a local
 * table, adds spelling variants to some and trims or lower-cases others, then puts the result in
 * place and has the assertion table built. The text tests read that shared table at each call, so
 * loading must come before matching, and the text they get should be in the lower case of the
 * stored phrases. They look back from a byte offset through a bounded window, leaving sentence
 * ends to hasSentenceBarrier where they matter.
 */
#include "engine/tagging/negation_patterns.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/negation_guards.h"

namespace breluna::engine {
namespace {

// The local static is built on first use, so other static objects may call in without depending on
// initialisation order. Only this unit gets the mutable reference; a reload assigns to the same
// object, so references to the table stay valid while iterators and views into its old lists do
// not.
NegationPatterns& Tables() {
  static NegationPatterns t;
  return t;
}

// Accented vowels and their plain forms, for the apostrophe and bare spellings.
struct AccentPair {
  std::string_view accented;
  std::string_view plain;
};
constexpr AccentPair kAccents[] = {
    {"à", "a"}, {"è", "e"}, {"é", "e"}, {"ì", "i"}, {"ò", "o"}, {"ù", "u"},
    {"À", "A"}, {"È", "E"}, {"É", "E"}, {"Ì", "I"}, {"Ò", "O"}, {"Ù", "U"},
};

// "e'" counts wherever it stands, so "c'e'" qualifies, while the apostrophe of "dell'" alone does
// not.
bool hasAccentOrElision(std::string_view s) {
  if (s.find("e'") != std::string_view::npos) return true;
  return std::any_of(std::begin(kAccents), std::end(kAccents),
                     [&](const AccentPair& p) { return s.find(p.accented) != std::string_view::npos; });
}

// Keeps order and duplicates. Blank entries must go, because an empty phrase would be found in
// every text.
std::vector<std::string> trimmedLower(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& s : in) {
    std::string t = text::ToLower(text::TrimSpace(s));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::set<std::string> trimmedLowerSet(const std::vector<std::string>& in) {
  auto v = trimmedLower(in);
  return {v.begin(), v.end()};
}

// Reads a list of strings; a value of another type is a document failure.
Result<std::vector<std::string>> readList(const Json& doc, std::string_view key) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  // An absent or null key gives an empty list, so every list is optional; only a wrong type is an
  // error.
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(Sprintf("campo %s: attesa una lista", key));
  for (const auto& v : *it) {
    if (!v.is_string()) return Fail(Sprintf("campo %s: attesa una lista di testi", key));
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

const NegationPatterns& negationPatterns() { return Tables(); }

std::vector<std::string> espandiGrafieAccento(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](std::string s) {
    if (s.empty() || seen.count(s)) return;
    seen.insert(s);
    out.push_back(std::move(s));
  };
  // All entries go in before any variant, so the document's order leads and a variant that equals
  // a written entry is dropped.
  for (const auto& s : in) add(s);
  for (const auto& s : in) {
    if (!hasAccentOrElision(s)) continue;
    // With "non c'e' " this gives "non c'è ", the apostrophe form equals the entry and is dropped,
    // and the bare form is refused because "c'e'" has two letters. With "possibilità" the
    // additions are "possibilita'" and "possibilita".
    std::string accented = text::ReplaceAll(s, "e'", "è");
    std::string apostrophe = s, bare = s;
    for (const auto& p : kAccents) {
      apostrophe = text::ReplaceAll(apostrophe, p.accented, std::string(p.plain) + "'");
      bare = text::ReplaceAll(bare, p.accented, p.plain);
    }
    // The loop above strips only accented characters; an entry already written with "e'" loses its
    // apostrophe here.
    bare = text::ReplaceAll(bare, "e'", "e");
    add(std::move(accented));
    add(std::move(apostrophe));
    // The test reads the original entry, since the bare form no longer shows which words carried
    // an accent.
    if (nudaSicura(s)) add(std::move(bare));
  }
  return out;
}

bool nudaSicura(std::string_view s) {
  for (auto word : text::Fields(s)) {
    // Any apostrophe marks the word, elisions included; unmarked words may be as short as they
    // like.
    bool marked = word.find('\'') != std::string_view::npos;
    for (const auto& p : kAccents) marked = marked || word.find(p.accented) != std::string_view::npos;
    if (!marked) continue;
    size_t letters = 0;
    // Steps by code point, so a two-byte "ù" counts once: "più" has three letters and fails,
    // "perché" has six and passes.
    for (size_t i = 0; i < word.size();) {
      int len;
      char32_t cp = text::DecodeRune(word, i, &len);
      if (cp != '\'') ++letters;
      i += len;
    }
    if (letters < 4) return false;
  }
  return true;
}

std::pair<std::string_view, size_t> senzaUltimoQualificatore(std::string_view w) {
  std::string_view t = w;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // Without a trailing blank the last word may be unfinished or touch the keyword, so the window
  // comes back untouched.
  if (t.empty() || t.size() == w.size()) return {w, 0};
  size_t blank = t.rfind(' ');
  std::string_view word = blank == std::string_view::npos ? t : t.substr(blank + 1);
  if (!Tables().qualificatoriInterposti.count(text::ToLower(word))) return {w, 0};
  // The blank before the qualifier stays, so a negator stored with its trailing blank can still
  // match at the end, and a further call can remove another qualifier. If "significativo" is
  // listed, "non significativo " (18 bytes) gives cut 17 - 13 = 4, hence "non " and 14 bytes
  // removed.
  size_t cut = t.size() - word.size();
  return {w.substr(0, cut), w.size() - cut};
}

bool negatoreNellaClausolaASinistra(std::string_view text, size_t pos) {
  // A position past the end is read as the end of the text. The phrase must lie wholly inside the
  // 80 bytes.
  pos = std::min(pos, text.size());
  size_t from = pos > 80 ? pos - 80 : 0;
  std::string_view window = text.substr(from, pos - from);
  auto anyBefore = [&](const std::vector<std::string>& list) {
    for (const auto& entry : list) {
      // The last occurrence is enough: a barrier between it and pos also lies after every earlier
      // one.
      size_t at = window.rfind(entry);
      if (at == std::string_view::npos) continue;
      // The search starts after the entry, so punctuation inside the phrase itself is no barrier.
      // Offsets are turned back into positions in the full text.
      if (!hasSentenceBarrier(text, static_cast<long>(from + at + entry.size()), static_cast<long>(pos))) return true;
    }
    return false;
  };
  const auto& t = Tables();
  return anyBefore(t.prefixExact) || anyBefore(t.prefixPhrase);
}

bool puntoDiAbbreviazione(std::string_view text, size_t pos) {
  if (pos < 1 || pos >= text.size() || text[pos] != '.') return false;
  // Walks back to the start of the word before the dot. An earlier dot stops the walk too, so in
  // "e.o." each letter is a word of its own.
  size_t start = pos;
  while (start > 0) {
    char c = text[start - 1];
    if (c == ' ' || c == '\t' || c == '\n' || c == '(' || c == ',' || c == ';' || c == '.') break;
    --start;
  }
  std::string word = text::ToLower(text.substr(start, pos - start));
  if (word.size() == 1 && word[0] >= 'a' && word[0] <= 'z') {
    // A dot between single letters: in "e.o." the first dot is followed by "o" and then by no
    // letter. In "d.Il" two letters follow, so this rule does not apply.
    if (pos + 1 < text.size() && text::IsAsciiLetter(static_cast<unsigned char>(text[pos + 1])) &&
        (pos + 2 >= text.size() || !text::IsAsciiLetter(static_cast<unsigned char>(text[pos + 2])))) {
      return true;
    }
    // The closing dot of such a chain: before the last dot of "e.o." stands "o", itself preceded
    // by a dot.
    if (start > 0 && text[start - 1] == '.') return true;
  }
  return Tables().abbreviazioniNonTerminali.count(word) > 0;
}

bool negazioneDaPrevenzione(std::string_view text, size_t pos) {
  const auto& t = Tables();
  if (pos == 0 || (t.preventionPhrases.empty() && t.surveillancePhrases.empty())) return false;
  pos = std::min(pos, text.size());
  // The farthest back a phrase can start and still pass the gap test: with a gap of 45 and a
  // longest phrase of 15 bytes, 60 bytes.
  size_t span = static_cast<size_t>(t.preventionGapMax) + t.preventionMaxLen;
  size_t from = pos > span ? pos - span : 0;
  std::string_view window = text.substr(from, pos - from);
  size_t bestAt = std::string_view::npos;
  size_t bestLen = 0;
  bool surveillance = false;
  for (const auto* phrases : {&t.preventionPhrases, &t.surveillancePhrases})
    for (const auto& phrase : *phrases) {
      size_t at = window.rfind(phrase);
      if (at == std::string_view::npos) continue;
      // The phrase that starts nearest the keyword decides alone, even if an earlier one would
      // have passed the tests below. On equal starts the first found stays, so prevention wins
      // over surveillance.
      if (bestAt == std::string_view::npos || at > bestAt) {
        bestAt = at;
        bestLen = phrase.size();
        surveillance = phrases == &t.surveillancePhrases;
      }
    }
  if (bestAt == std::string_view::npos) return false;
  std::string_view gap = window.substr(std::min(bestAt + bestLen, window.size()));
  if (gap.size() > static_cast<size_t>(t.preventionGapMax)) return false;
  // Any blocking word between the phrase and the keyword cancels the negation, for both kinds of
  // phrase.
  for (const auto& b : t.preventionBlocca)
    if (gap.find(b) != std::string_view::npos) return false;
  // A surveillance is of a disease the patient may get, unless the words before or after the
  // disease say it was had («sorveglianza per pregresso melanoma», «in sorveglianza per carcinoma
  // mammario operato nel 2019»): up to the sentence's end.
  if (surveillance) {
    constexpr size_t kAfter = 80;
    // The stretch starts at the keyword itself, so words within the disease name are searched too.
    std::string_view after = text.substr(pos, std::min(kAfter, text.size() - pos));
    if (size_t end = after.find(". "); end != std::string_view::npos) after = after.substr(0, end);
    for (const auto& b : t.surveillanceBloccaDopo)
      if (after.find(b) != std::string_view::npos || gap.find(b) != std::string_view::npos) return false;
  }
  return true;
}

startup::LoadResult initNegationPatterns() {
  // Assigning a fresh value also restores the default gap and the zero maximum length, which
  // clearing the lists one by one would miss.
  Tables() = NegationPatterns{};
  return startup::TableSizes{};
}

startup::LoadResult loadNegationPatterns(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "negation_patterns.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("il documento non e' un oggetto JSON"));

  // Filled apart from the live table, so a failure while reading the document leaves the previous
  // vocabulary in place. A failure of the assertion table comes later, when the new one is already
  // installed.
  NegationPatterns t;
  std::map<std::string, std::vector<std::string>> lists;
  // Every list used below must be named here: a lookup in the map for an unread key silently
  // creates an empty list.
  static const char* kKeys[] = {"prefix_exact", "prefix_phrase", "post_phrase", "post_phrase_objects_skip",
                                "post_phrase_clause_subjects", "list_row_states",
                                "sentence_scope_verbs", "sentence_scope_item_separators", "prevenzione_blocca",
                                "sorveglianza_di_malattia_assente", "sorveglianza_blocca_dopo",
                                "hypothetical_markers", "surgical_history_markers", "surgical_history_skip_conditions",
                                "family_relatives", "family_attributive", "institutional_markers", "institutional_heads",
                                "exam_title_markers", "vaccination_certificate_markers", "assessment_form_markers",
                                "body_fluid_specimen_markers", "citation_year_markers", "line_continuation_chars",
                                "line_continuation_words", "abbreviazioni_non_terminali",
                                "negazione_qualificatori_interposti", "prefix_phrase_contrasts"};
  for (const char* key : kKeys) {
    auto list = readList(*doc, key);
    if (!list) return startup::DocumentFailed(list.error());
    lists[key] = std::move(*list);
  }
  if (auto it = doc->find("prevenzione_gap_max"); it != doc->end() && !it->is_null()) {
    if (!it->is_number()) return startup::DocumentFailed(Error("campo prevenzione_gap_max: atteso un numero"));
    // A fractional value is cut towards zero, so 30.9 gives 30 and 0.5 gives 0, which then falls
    // to the default.
    t.preventionGapMax = it->is_number_float() ? static_cast<int>(it->get<double>()) : it->get<int>();
  } else {
    t.preventionGapMax = 0;
  }
  // Absent, null, zero and negative values all become 45. The tests cast the gap to an unsigned
  // size, so it must not be negative.
  if (t.preventionGapMax <= 0) t.preventionGapMax = 45;

  // These entries are not trimmed: the trailing blank of a phrase such as "non " keeps it from
  // matching the start of a longer word.
  t.prefixExact = espandiGrafieAccento(lists["prefix_exact"]);
  t.prefixPhrase = espandiGrafieAccento(lists["prefix_phrase"]);
  t.prefixPhraseContrasts = lists["prefix_phrase_contrasts"];
  t.postPhrase = espandiGrafieAccento(lists["post_phrase"]);
  t.sentenceScopeVerbs = espandiGrafieAccento(lists["sentence_scope_verbs"]);
  t.postPhraseObjectsSkip = lists["post_phrase_objects_skip"];
  t.postPhraseClauseSubjects = trimmedLower(lists["post_phrase_clause_subjects"]);
  t.listRowStates = trimmedLower(lists["list_row_states"]);
  t.sentenceScopeItemSeparators = lists["sentence_scope_item_separators"];
  // Prevention phrases are picked from prefix_exact by their opening word and also remain there,
  // so they serve both as exact prefixes and as phrases allowed a gap before the keyword.
  for (const auto& e : lists["prefix_exact"]) {
    std::string l = text::ToLower(e);
    if (l.starts_with("prevenzione") || l.starts_with("profilassi")) {
      t.preventionMaxLen = std::max(t.preventionMaxLen, l.size());
      t.preventionPhrases.push_back(std::move(l));
    }
  }
  for (const auto& e : lists["prevenzione_blocca"]) t.preventionBlocca.push_back(text::ToLower(e));
  for (const auto& e : lists["sorveglianza_di_malattia_assente"]) {
    std::string l = text::ToLower(e);
    // Both kinds share one look-back window, so the maximum must cover surveillance phrases as
    // well.
    t.preventionMaxLen = std::max(t.preventionMaxLen, l.size());
    t.surveillancePhrases.push_back(std::move(l));
  }
  for (const auto& e : lists["sorveglianza_blocca_dopo"]) t.surveillanceBloccaDopo.push_back(text::ToLower(e));
  t.hypotheticalMarkers = trimmedLower(lists["hypothetical_markers"]);
  t.surgicalHistoryMarkers = trimmedLower(lists["surgical_history_markers"]);
  t.familyRelatives = trimmedLower(lists["family_relatives"]);
  t.familyAttributive = trimmedLower(lists["family_attributive"]);
  t.institutionalMarkers = trimmedLower(lists["institutional_markers"]);
  t.institutionalHeads = trimmedLower(lists["institutional_heads"]);
  t.examTitleMarkers = trimmedLower(lists["exam_title_markers"]);
  t.vaccinationCertificateMarkers = trimmedLower(lists["vaccination_certificate_markers"]);
  t.assessmentFormMarkers = trimmedLower(lists["assessment_form_markers"]);
  t.bodyFluidSpecimenMarkers = trimmedLower(lists["body_fluid_specimen_markers"]);
  t.citationYearMarkers = trimmedLower(lists["citation_year_markers"]);
  for (const auto& e : lists["surgical_history_skip_conditions"]) {
    std::string s(text::TrimSpace(e));
    if (!s.empty()) t.surgicalHistorySkipConditions.insert(std::move(s));
  }
  for (const auto& e : lists["line_continuation_chars"])
    if (!e.empty()) t.lineContinuationChars.insert(static_cast<unsigned char>(e[0]));
  t.lineContinuationWords = trimmedLowerSet(lists["line_continuation_words"]);
  t.qualificatoriInterposti = trimmedLowerSet(lists["negazione_qualificatori_interposti"]);
  for (const auto& e : lists["abbreviazioni_non_terminali"]) {
    std::string_view s = text::TrimSpace(e);
    // The lookup uses the word before the dot, so the final dot is dropped here: "Dott." is stored
    // as "dott".
    if (s.ends_with('.')) s.remove_suffix(1);
    std::string l = text::ToLower(text::TrimSpace(s));
    if (!l.empty()) t.abbreviazioniNonTerminali.insert(std::move(l));
  }

  Tables() = std::move(t);
  // The assertion table takes the lists above as its rows, so it is built once they are in place.
  if (auto st = loadAssertionTable(*doc); !st) return startup::DocumentFailed(st.error());
  // Sizes are read from the installed table because the local one has been moved from. For
  // expanded lists they include the added spellings, so they can exceed the document's entry
  // counts.
  const auto& r = Tables();
  return startup::TableSizes{{"prefix_exact", r.prefixExact.size()},
                             {"prefix_phrase", r.prefixPhrase.size()},
                             {"post_phrase", r.postPhrase.size()},
                             {"sentence_scope_verbs", r.sentenceScopeVerbs.size()},
                             {"prevention_phrases", r.preventionPhrases.size()},
                             {"surveillance_phrases", r.surveillancePhrases.size()},
                             {"hypothetical_markers", r.hypotheticalMarkers.size()},
                             {"family_relatives", r.familyRelatives.size()},
                             {"abbreviazioni_non_terminali", r.abbreviazioniNonTerminali.size()},
                             {"negazione_qualificatori_interposti", r.qualificatoriInterposti.size()},
                             {"asserzione", assertionRowCount()}};
}

}  // namespace breluna::engine
