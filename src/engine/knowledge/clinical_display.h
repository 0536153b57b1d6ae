// The written forms of the certificate texts (clinical_display.json): laboratory and score names
// as a physician writes them, eponyms and acronyms that keep their capitals, readable labels of
// condition names the catalogue gives no label, the orthopaedic conditions and the laboratory
// series whose fall means worsening.
//
// Loaded once at start-up and only read afterwards. Beside the tables, the small text functions
// the certificate sections share: mid-sentence labels that keep their stage numerals, written
// forms of laboratory names, the final tidy-up of a section. Pure functions that never fail;
// valid UTF-8 in gives valid UTF-8 out.
//
//   if (auto it = clinicalDisplay().fallbackLabels.find(nome); it != ...) use(it->second);
//   std::string sezione = normalizePunctuation(testo);
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct ClinicalDisplayTables {
  std::map<std::string, std::string, std::less<>> labDisplay;      // name -> written form
  std::vector<std::string> medicalEponyms;                         // document order, repeats kept
  std::map<std::string, std::string, std::less<>> fallbackLabels;  // condition name -> label
  std::set<std::string, std::less<>> orthoConditions;
  std::set<std::string, std::less<>> worseningKeyLabs;
};

// The tables (empty before loading; a key missing from the document leaves its table empty).
const ClinicalDisplayTables& clinicalDisplay();

// Start-up step: parses clinical_display.json. A document that does not parse, or a key of the
// wrong type, is a document failure ("clinical_display.json: %v").
startup::LoadResult loadClinicalDisplay(const jsondoc::Source& docs = {});

// The display label of a condition name: the fallback label of the display tables when it has
// one; otherwise the name with "_" read as blanks and its first character upper-cased
// ("diabete_tipo2" -> "Diabete tipo2"). An empty name gives an empty label.
std::string HumanReadableLabel(std::string_view nome);

// How a running text names a therapy class: the class, never one of its drugs in its place (the
// opioid class is stored as «morfina», and a patient on tapentadol takes no morphine) and never
// the stored name with its underscores («target_therapy»). Names that already read well stay.
std::string TherapyClassReading(std::string_view classe);

// The text in lower case, except that a Roman numeral written in capitals after a lower-case stage
// word keeps them, with one blank between the two: "Diabete Mellito tipo  II" ->
// "diabete mellito tipo II"; "Stadio IV" -> "stadio iv".
std::string toLowerPreserveRoman(std::string_view text);

// The first character replaced by the first character of its upper case ("à rischio" ->
// "À rischio"); the empty text stays empty.
std::string capitalizeFirst(std::string_view text);

// The written form of a laboratory or score name: the display table as given, then in lower case;
// otherwise the name with "_" read as a blank ("emoglobina_glicata" -> "emoglobina glicata").
std::string labDisplayName(std::string_view name);

// The final tidy-up of a certificate section: no blank before , . ; , no empty brackets or
// doubled commas, no chronic-kidney stage before its bracket ("insufficienza renale cronica
// stadio IV (eGFR 25)" -> "insufficienza renale cronica (eGFR 25)"), no last sentence hanging on a
// preposition, eponyms and acronyms in their written form.
std::string normalizePunctuation(std::string_view text);

// Drops a last sentence that ends on a dangling preposition ("Cardiopatia ischemica. Esiti di
// intervento di." -> "Cardiopatia ischemica."; "Paziente affetto da." -> "Paziente affetto.").
// A preposition and full stop ending more than 2 bytes before the end leave the text as it was.
std::string removeOrphanedTrailingPhrases(std::string_view text);

// Every listed eponym and acronym in its listed form, as a whole word ("morbo di parkinson e
// bpco2" -> "morbo di Parkinson e BPCO2"). The lower-case words "fa" (ago) and "mm" (millimetres),
// and "pt" directly before a digit (a pathological stage, "pT2"), stay as written.
std::string preserveMedicalEponyms(std::string_view text);

// An official ICD-9-CM description, written all in capitals, in sentence case: lower case with
// the first letter upper-cased, except the words that are names or codes — words holding a
// digit ("C4", "V10"), single consonants and words without a vowel ("cellule T", "HTLV"), a
// Roman numeral after a type or stage word or a hyphen ("tipo II", "HTLV-I") — and the listed
// eponyms and acronyms in their written form ("MORBO DI HODGKIN" -> "Morbo di Hodgkin"). The
// word "anca" stays a word: in the official wording it is always the hip. A description with a
// lower-case letter is already written and stays as it is.
std::string officialLabelSentenceCase(std::string_view description);

// The text with each whole-word occurrence of `word` (lower case; matched case-insensitively)
// replaced. An occurrence touching an ASCII letter stays; digits, hyphens, punctuation and
// accented letters count as boundaries. A text whose lower case has another byte length comes
// back unchanged.
std::string replaceWholeWord(std::string_view text, std::string_view word, std::string_view replacement);

// Whether a condition counts as chronic: listed in the chronic set of clinical_mutex.json, or,
// failing that (or without that document), a label whose lower case contains "cronic".
bool isChronicCondition(std::string_view name, std::string_view label);

}  // namespace breluna::engine
