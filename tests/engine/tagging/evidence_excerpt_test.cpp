/*
 * Checks how a tag's evidence is turned into a quote a person can read. ReadableExcerpt takes a
 * full text with the byte range of a mention and returns the clause around it, with line breaks
 * smoothed out and long clauses shortened. ReadableQuote does the same for the short context
 * window a tagger kept, finding the place by keyword. Both return an empty string when the mention
 * stands in an identity or header field, the kind of clause IsIdentityClause is tested on
 * directly. The sample texts cover the layouts that make clause borders hard to find.
 */
#include "engine/tagging/evidence_excerpt.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using EvidenceExcerptTest = testutil::StartedEngineIn2026;

// Reports as clinics print them: hard-wrapped PDF text, OCR with blank lines inside sentences,
// a word-processor file flattened to one line, and the tagger's own windows of them.
const char* kLetter =
    "LETTERA DI DIMISSIONE\n"
    "Paziente: VERDI ANNA, nata a Milano il 12/03/1950 — C. F. VRDNNA50C52F205O\n"
    "Ricovero dal 03/02/2025 al 14/02/2025\n"
    "Motivo del ricovero: dispnea ingravescente ed edemi declivi.\n"
    "Anamnesi: ipertensione arteriosa in trattamento da circa vent’anni. Diabete mellito tipo 2\n"
    "diagnosticato nel 2012, in terapia con metformina e insulina basale. Fibrillazione atriale\n"
    "permanente in terapia anticoagulante orale.\n"
    "Diagnosi di dimissione:\n"
    "1. Scompenso cardiaco cronico riacutizzato (NYHA III) in cardiopatia ipertensiva 2.\n"
    "Fibrillazione atriale permanente 3. Diabete mellito tipo 2 in insulinoterapia con nefropatia\n"
    "diabetica 4. Insufficienza renale cronica stadio 3\n"
    "Il medico dimettente: Dott. Paolo Ferri\n";
// Line ends say nothing here: a blank line may separate two fields or fall in the middle of a
// sentence. "disturbi della memoria" has to be joined with the next paragraph, while "Data visita"
// must stay apart from "Motivo della visita".
const char* kScan =
    "Paziente: VERDI ANNA nata il 12/03/1950\n\n"
    "Data visita: 02/04/2025\n\n"
    "Motivo della visita: disturbi della memoria\n\n"
    "riferiti dai familiari da circa un anno.\n\n"
    "Conclusioni: deterioramento cognitivo lieve\n\n"
    "di probabile natura vascolare in paziente\n\n"
    "con encefalopatia vascolare cronica alla RMN.\n";
// The adjacent literals form one string without a line break, so clauses can be told apart only by
// field labels and full stops. The labels matter most around the patient's data, which would
// otherwise run into the clinical question.
const char* kFlat =
    "Presidio Ospedaliero di Pavia — Poliambulatorio di Cardiologia Via Roma 1, Pavia VISITA CARDIOLOGICA DI "
    "CONTROLLO Paziente: Verdi Anna, nata il 12/03/1950 Data visita: 18/03/2025 Quesito diagnostico: controllo "
    "dopo ricovero per scompenso cardiaco. Anamnesi: non familiarità per cardiopatia ischemica.";

// Returns the byte offset of the first match, so a mention in the cases below must be worded so
// that its first occurrence is the intended one.
size_t at(std::string_view text, std::string_view what) { return text.find(what); }

TEST_F(EvidenceExcerptTest, TheClauseOfTheMentionAsWritten) {
  struct Case {
    const char* what;
    std::string text, mention, want;
  };
  // The list items show the hard part of numbering. In "ipertensiva 2." the number closes the line
  // but belongs to the next item, so it is cut off, while the 2 of "tipo 2" is part of the
  // diagnosis and stays. The mention with a line break inside it is spelled that way because
  // offsets refer to the raw text, although the excerpt reads with a blank there.
  const Case cases[] = {
      {"a wrapped sentence reads as one", kLetter, "2012",
       "Diabete mellito tipo 2 diagnosticato nel 2012, in terapia con metformina e insulina basale."},
      {"a field label opens its clause", kLetter, "edemi declivi",
       "Motivo del ricovero: dispnea ingravescente ed edemi declivi."},
      {"a numbered item ends at the next number", kLetter, "nefropatia",
       "Diabete mellito tipo 2 in insulinoterapia con nefropatia diabetica"},
      {"the first item after a list heading", kLetter, "Scompenso cardiaco",
       "Scompenso cardiaco cronico riacutizzato (NYHA III) in cardiopatia ipertensiva"},
      {"blank lines of a scan inside a sentence", kScan, "memoria",
       "Motivo della visita: disturbi della memoria riferiti dai familiari da circa un anno."},
      {"a one-line document split at its labels", kFlat, "scompenso cardiaco",
       "Quesito diagnostico: controllo dopo ricovero per scompenso cardiaco."},
      {"a sentence after another on the same line", kLetter, "Fibrillazione atriale\npermanente in",
       "Fibrillazione atriale permanente in terapia anticoagulante orale."},
      // Mentions that stand in identity or header fields give no excerpt at all.
      {"the patient's line", kLetter, "Milano", ""},
      {"the fiscal code", kLetter, "VRDNNA50C52F205O", ""},
      {"a report date field", kScan, "2025", ""},
      {"identity in a one-line document", kFlat, "12/03/1950", ""},
      {"the visit date in a one-line document", kFlat, "18/03/2025", ""},
      {"the letterhead's address", kFlat, "Roma", ""},
      {"the signature", kLetter, "Ferri", ""},
  };
  for (const auto& c : cases) {
    std::string_view text = c.text;
    size_t s = at(text, c.mention);
    // Stops the test when a mention is not in its sample; otherwise npos would be passed on as an
    // offset.
    ASSERT_NE(s, std::string_view::npos) << c.what;
    // The range is half open, and the limit of 300 bytes is longer than any expected clause, so
    // this test sees clause borders and no shortening.
    EXPECT_EQ(ReadableExcerpt(text, s, s + c.mention.size(), 300), c.want) << c.what;
  }
}

TEST_F(EvidenceExcerptTest, LongClausesAreCutBetweenWordsAroundTheMention) {
  // One long sentence with a single full stop at its end, so whatever is missing from an excerpt
  // was removed by the length limit and not by a clause border.
  std::string text =
      "Anamnesi: paziente seguita da anni presso il nostro ambulatorio per ipertensione arteriosa "
      "di lunga data con scarsa aderenza terapeutica, diabete mellito tipo 2 diagnosticato nel 2012 "
      "in terapia con metformina e successivamente insulina basale con compenso glicemico discreto.";
  struct Case {
    std::string mention;
    size_t max;
  };
  // The mentions cover the middle, the start and the end of the sentence. The last case allows one
  // byte for a twelve-byte word: the mention must still come back whole, since the limit never
  // cuts into it.
  for (const Case& c : {Case{"2012", 60}, Case{"Anamnesi", 50}, Case{"discreto", 40}, Case{"ipertensione", 1}}) {
    size_t s = text.find(c.mention);
    std::string got = ReadableExcerpt(text, s, s + c.mention.size(), c.max);
    EXPECT_TRUE(text::Contains(got, c.mention)) << got;
    EXPECT_TRUE(text::IsValidUTF8(got)) << got;
    std::string_view body = got;
    bool left = body.starts_with("…"), right = body.ends_with("…");
    // The ellipses are taken off first, because they do not count towards the limit and are not
    // part of the source text. Each takes three bytes in UTF-8, hence the size of the literal
    // rather than 1.
    if (left) body.remove_prefix(std::string_view("…").size());
    if (right) body.remove_suffix(std::string_view("…").size());
    EXPECT_LE(body.size(), std::max(c.max, c.mention.size())) << got;
    // Every word of the excerpt is a whole word of the text.
    for (auto w : text::Fields(body))
      EXPECT_NE((" " + text + " ").find(" " + std::string(w) + " "), std::string::npos) << w << " in " << got;
    // An ellipsis must appear exactly on the sides where text was left out: an excerpt that opens
    // with the first word of the sentence has none on the left, and one that reaches the final
    // full stop has none on the right.
    EXPECT_EQ(left, !text.starts_with(body)) << got;
    EXPECT_EQ(right, !text.ends_with(body)) << got;
  }
  // Accented words are never split: a limit that falls inside "multiple" moves to the blank before it.
  std::string accented = "Quadro di fragilità e comorbidità multiple con necessità di assistenza continuativa.";
  // Sizes are in bytes, so this mention counts 12 for its 11 letters. A limit of 28 leaves 16;
  // shared evenly, eight bytes on the left end inside "fragilità" and eight on the right inside
  // "multiple". Both partial words go, leaving just "e" before the mention.
  size_t s = accented.find("comorbidità");
  std::string got = ReadableExcerpt(accented, s, s + std::string_view("comorbidità").size(), 28);
  EXPECT_TRUE(text::IsValidUTF8(got));
  EXPECT_EQ(got, "…e comorbidità…");
}

TEST_F(EvidenceExcerptTest, TaggerWindowsLoseTheirBrokenEdgesAndTheirIdentity) {
  struct Case {
    const char* what;
    std::string context, keyword, want;
  };
  // A window is cut at fixed places, so a word touching its edge may be a fragment and is dropped
  // even if it looks complete, like "all’ingresso" in the first row. A bar marks the join between
  // two windows and ends a clause. A context that lacks the keyword is returned as it is, whereas
  // a keyword found only in identity data gives nothing.
  const Case cases[] = {
      {"the window starts inside a word", "one del quadro congestizio. Funzione renale: creatinina 1,6 mg/dL all’ingresso",
       "creatinina", "Funzione renale: creatinina 1,6 mg/dL…"},
      {"the clause reaches both edges", "ttamento con metformina e insulina basale e controllo gl", "metformina",
       "…con metformina e insulina basale e controllo…"},
      {"identity run into the clinical text once the line breaks are gone",
       "ECOGRAFIA ADDOME COMPLETO Paziente: VERDI ANNA nata il 12/03/1950 Data esame: 15/04/2025 Fegato di dimensioni "
       "nei limiti, ecostruttura diffusamente iperecogena come da steatosi epatica. Colecisti alitiasica.",
       "steatosi epatica",
       "Fegato di dimensioni nei limiti, ecostruttura diffusamente iperecogena come da steatosi epatica."},
      {"joined windows", "Ipertensione arteriosa. | Lievi edemi perimalleolari. Murmure", "edemi",
       "Lievi edemi perimalleolari."},
      {"a synthetic context without the keyword", "Esenzione SSN 013 — Diabete mellito", "diabete mellito tipo 2",
       "Esenzione SSN 013 — Diabete mellito"},
      {"a keyword in the identity line only", "Paziente: ROSSI MARIA, nata a Diabete il 01/01/1950", "diabete", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadableQuote(c.context, c.keyword, 300), c.want) << c.what;
}

TEST_F(EvidenceExcerptTest, IdentityClauses) {
  struct Case {
    std::string clause;
    bool identity;
  };
  // The patient's known names, passed in because free prose may name the patient without any
  // label. Letter case in the list need not match the text, and one name alone is not enough, as
  // "Anna riferisce dispnea" shows.
  const std::vector<std::string> names = {"Anna", "VERDI"};
  // Administrative fields such as a sampling date or a request number count as identity although
  // they name nobody. The false rows are near misses that must stay quotable: "Vie biliari"
  // resembles a street address and "Nata a termine" a place of birth, but both are clinical
  // findings.
  const Case cases[] = {
      {"Paziente: ROSSI MARIA   Sesso: F", true},
      {"Cognome e nome: Rossi Maria", true},
      {"Data di nascita: 12/03/1950", true},
      {"Luogo di nascita: Milano", true},
      {"C.F.: RSSMRA50C52F205X", true},
      {"Codice fiscale RSSMRA50C52F205X", true},
      {"Residente in Via Garibaldi 12, Pavia", true},
      {"Indirizzo: Corso Cavour 3", true},
      {"Tessera sanitaria n. 80380000123", true},
      {"Data prelievo: 10/03/2025", true},
      {"Richiesta n. 2025-004512", true},
      {"Sig.ra Rossi Maria", true},
      {"Il cardiologo: Dott. Marco Bellini", true},
      {"La signora Anna Verdi riferisce dispnea", true},
      {"Diabete mellito tipo 2 dal 2012.", false},
      {"Anamnesi: ipertensione arteriosa.", false},
      {"Terapia: furosemide 25 mg per via orale 1 cp", false},
      {"Vie biliari non dilatate.", false},
      {"Conclusioni: steatosi epatica.", false},
      {"Nata a termine, parto eutocico.", false},
      {"Anna riferisce dispnea", false},
      {"DRENAGGIO TORACICO DX posizionato in urgenza", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIdentityClause(c.clause, names), c.identity) << c.clause;
}

}  // namespace
}  // namespace breluna::engine
