/*
 * Table-driven checks of the string repairs made on extracted text, from broken bytes and odd
 * blanks to words that OCR split or misread. The first four tests compare each result with its
 * exact expected string, so the rows that come back unchanged matter as much as the repaired ones:
 * they fix where a rule has to stop. The last test counts the rules in the shipped JSON document
 * instead.
 */
#include "parser/encoding.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"

namespace breluna::parser {
namespace {

struct Case {
  std::string in, want;
};

// Punctuation is spaced by its neighbours: "ipertensione,diabete" gains a blank but the decimal
// "1,5 mg" does not, and "fine.Il" is split while "Dott.Esempio" and "3.Il" stay whole.
TEST(FixOCRSplitWords, RepairsSplitsDotsCommasAndGluedWords) {
  const Case cases[] = {
      {"Pa ziente di 70 anni", "Paziente di 70 anni"},
      {"pa ziente in te rapia", "paziente in terapia"},
      {"ba se del cranio; ba del collo", "base del cranio; base del collo"},
      {"nessun aterapia in corso", "nessuna terapia in corso"},
      {"sottoposto aterapia", "sottoposto a terapia"},
      {"Sidnrome metabolica", "Sindrome metabolica"},
      {"arto inferiore destr\nginocchio sinistr.", "arto inferiore destra\nginocchio sinistra."},
      {"Destr ", "Destr "},  // truncated sides: lower case only
      {"fine...", "fine."},
      {"fine. . Poi", "fine. Poi"},
      {"Hb 12. g/dL", "Hb 12 g/dL"},
      {"PA 140. mmHg", "PA 140 mmHg"},
      {"ipertensione,diabete", "ipertensione, diabete"},
      {"1,5 mg", "1,5 mg"},
      {"fine.Il paziente", "fine. Il paziente"},
      {"Dott.Esempio", "Dott.Esempio"},
      {"Dr.Esempio", "Dr.Esempio"},
      {"3.Il", "3.Il"},
      {"pazienteè stabile", "paziente è stabile"},
      {"Pazientecon dolore", "Paziente con dolore"},
      {"necessitàamputazione", "necessita' amputazione"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fixOCRSplitWords(c.in), c.want) << c.in;
}

// Each special blank becomes one plain space, whereas the six invisible characters inside
// "insufficienza" vanish without leaving a gap. Runs of ASCII blanks and tabs are not collapsed.
TEST(NormalizeUnicodeWhitespace, BlanksInvisiblesAndLigatures) {
  const Case cases[] = {
      {"plain ASCII  text\t", "plain ASCII  text\t"},
      {"a\u00A0b\u2007c\u2009d\u202Fe", "a b c d e"},
      {"in\u00ADsuf\u200Bfi\u200C\u200D\u2060cienza\uFEFF", "insufficienza"},
      {"\uFB00\uFB01\uFB02\uFB03\uFB04\uFB05\uFB06", "fffiflffifflstst"},
      {"città è", "città è"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeUnicodeWhitespace(c.in), c.want) << c.in;
}

// The literal "l\x92" "esame" is in two pieces because a hex escape takes every hex digit that
// follows, and the "e" would otherwise become part of it.
TEST(EnsureUTF8, RepairsLatin1AndWindows1252) {
  const Case cases[] = {
      {"citt\xE0", "città"},
      {"\xE8 stato", "è stato"},
      {"\x93parola\x94", "\u201Cparola\u201D"},
      {"l\x92" "esame", "l\u2019esame"},
      {"costo \xC2\x80 10", "costo \u20AC 10"},  // valid UTF-8 C1 control for the euro sign
      {"\xC2\x81", "\xC2\x81"},                  // a C1 control Windows-1252 leaves unassigned stays
      {"\x81", "\xC2\x81"},                      // an invalid byte without a Windows-1252 character: Latin-1
      {"già \xE0", "già à"},                     // valid and invalid sequences mixed
      {"\uFFFD resta", "\uFFFD resta"},
      {"a\u00A0b", "a b"},  // clean UTF-8 still has its blanks normalised
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ensureUTF8(c.in), c.want) << c.in;
}

// Matching ignores case but the replacement keeps the rule's own spelling, so "CONTROLIO" comes
// back in lower case. "controliore" merely starts with a variant and is left alone.
TEST(CorrectOCRVariants, AppliesOnlyHighRulesToWholeWords) {
  const Case cases[] = {
      {"Esame di controlio", "Esame di controllo"},
      {"CONTROLIO", "controllo"},
      {"controliore", "controliore"},
      {"bianca", "bianca"},            // low
      {"neuralgia", "neuralgia"},      // medium
      {"cardiopatia ischernica; esarni", "cardiopatia ischemica; esami"},
      {"dolore retrostemale", "dolore retrosternale"},
      {"_controlio", "_controlio"},  // underscore is a word character
  };
  for (const auto& c : cases) EXPECT_EQ(CorrectOCRVariants(c.in), c.want) << c.in;
}

TEST(CorrectOCRVariants, ShippedDocumentHas36RulesOf32High) {
  auto doc = jsondoc::Load("ocr_variants.json");
  // ASSERT ends the test on a failed load, before *doc is dereferenced below.
  ASSERT_TRUE(doc) << doc.error().message;
  int high = 0, total = 0;
  for (const auto& r : (*doc)["variants"]) {
    ++total;
    if (r["confidence"] == "high") ++high;
  }
  // Adding or removing a rule in the JSON means updating these totals; four rules are currently
  // below high.
  EXPECT_EQ(total, 36);
  EXPECT_EQ(high, 32);
}

}  // namespace
}  // namespace breluna::parser
