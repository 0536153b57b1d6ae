/*
 * Checks the repair of text whose lines were broken by page layout: lines of one sentence are
 * joined again, while headings, lists and table rows keep their breaks. Text is split into
 * paragraphs at blank lines, and a paragraph of several lines is then joined line by line
 * according to how one line ends and the next begins. The helpers behind those steps are tested on
 * their own at the end.
 */
#include "parser/line_breaks.h"

#include <gtest/gtest.h>

namespace breluna::parser {
namespace {

// Cases come in pairs that differ in the one feature deciding the join, so a change to one rule
// should be checked against its opposite. A lower-case start invites a join, but a full stop, a
// short label, a capital heading or a row of figures before it prevents one. A capital start keeps
// the break unless the line above ends in a comma or a function word such as "a".
TEST(LineBreaks, Repair) {
  // Figures are weighed by number and place: "Urea 62 71 88" stands as a row, while "filtrato
  // stimato di 41" has one figure and runs on. A unit alone does not settle it, since "Glicemia 98
  // mg/dL" keeps its break but "a 25 mg/die" is joined. For hyphens, "ipertensio-" loses its
  // hyphen and takes "ne" directly, whereas the single letter in "a-" keeps it and gets a blank.
  struct Case {
    std::string name, in, want;
  } cases[] = {
      {"sentence across lines", "Il paziente presenta\ndolore toracico", "Il paziente presenta dolore toracico"},
      {"hyphenated word", "ipertensio-\nne arteriosa", "ipertensione arteriosa"},
      {"lone one-letter word keeps its hyphen", "tipo a-\nsintomatico", "tipo a- sintomatico"},
      {"full stop ends the line", "Esame eseguito.\nbuon compenso", "Esame eseguito.\nbuon compenso"},
      {"function word before a capital", "residente a\nTrieste", "residente a Trieste"},
      {"comma before a capital", "in data odierna,\nGentile collega", "in data odierna, Gentile collega"},
      {"capital without a reason", "esame eseguito\nBuon compenso", "esame eseguito\nBuon compenso"},
      {"next line not a letter", "valori\n120/80", "valori\n120/80"},
      {"short label stays alone", "Diagnosi:\nipertensione arteriosa\nin terapia",
       "Diagnosi:\nipertensione arteriosa in terapia"},
      {"numbered list", "1. ipertensione\n2. diabete", "1. ipertensione\n2. diabete"},
      {"bullet list", "- ipertensione\n- diabete", "- ipertensione\n- diabete"},
      {"table columns", "Glicemia     98     70-110\nCreatinina     1,1", "Glicemia     98     70-110\nCreatinina     1,1"},
      {"lab value line", "Glicemia 98 mg/dL\nin lieve aumento", "Glicemia 98 mg/dL\nin lieve aumento"},
      // A row of figures parted by single blanks or by rules is a row of its own, also when the
      // next row's name opens in lower case; prose ending on one figure still runs on.
      {"single-blank table rows", "Urea 62 71 88\neGFR 41 35 28\nalbumina 3,9 3,6 3,4",
       "Urea 62 71 88\neGFR 41 35 28\nalbumina 3,9 3,6 3,4"},
      {"ruled table rows", "Sodio | 139 | 136\neGFR | 52 | 44", "Sodio | 139 | 136\neGFR | 52 | 44"},
      {"dated heading above a lower-case row", "Analita 03/2025 10/2026\neGFR 47 39",
       "Analita 03/2025 10/2026\neGFR 47 39"},
      // A row closing on its unit and reference is a row too; prose with a dose after one figure
      // still runs on.
      {"table row closing on unit and reference", "Creatinina 1,9 2,4 2,9 mg/dL 0,67-1,17\neGFR 34 26 20 mL/min >60",
       "Creatinina 1,9 2,4 2,9 mg/dL 0,67-1,17\neGFR 34 26 20 mL/min >60"},
      {"table row closing on its unit", "Creatinina 1,9 2,4 mg/dL\neGFR 34 26", "Creatinina 1,9 2,4 mg/dL\neGFR 34 26"},
      {"prose with one figure and a unit", "ridotta la furosemide a 25 mg/die\nper ipotensione",
       "ridotta la furosemide a 25 mg/die per ipotensione"},
      {"prose ending on one figure", "con filtrato stimato di 41\ne lieve proteinuria",
       "con filtrato stimato di 41 e lieve proteinuria"},
      {"prose ending on a figure after a word", "creatinina salita da 1,4 a 1,9\nin sei mesi",
       "creatinina salita da 1,4 a 1,9 in sei mesi"},
      {"capital heading", "ESAME OBIETTIVO\nnella norma", "ESAME OBIETTIVO\nnella norma"},
      {"three blank lines become one", "primo paragrafo\n\n\n\nsecondo paragrafo", "primo paragrafo\n\nsecondo paragrafo"},
      {"leading and trailing blank lines dropped", "\n\n  \ntesto\n\n", "testo"},
      {"split grave accent rejoined", "la citt à di Trieste", "la città di Trieste"},
      {"split accent before punctuation", "perci ò.", "perciò."},
      {"acute accent left alone", "perch é no", "perch é no"},
      {"the verb è stays a word", "la terapia non è stata iniziata; E È nota", "la terapia non è stata iniziata; E È nota"},
      {"split accent after the verb", "non è ancora attivit à", "non è ancora attività"},
      {"single line keeps its blanks", "  una riga  ", "  una riga  "},
      {"longer paragraphs come out trimmed", "  prima riga\n  seconda.  ", "prima riga seconda."},
      {"CR LF", "Il paziente presenta\r\ndolore", "Il paziente presenta dolore"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanLineBreaks(c.in), c.want) << c.name;
}

// The join cases above turn on the last word of one line and the first letter of the next, which
// these helpers supply.
TEST(LineBreaks, Helpers) {
  EXPECT_EQ(lastWordOf("residente a"), "a");
  EXPECT_EQ(lastWordOf("parola"), "parola");
  EXPECT_EQ(lastWordOf("fine\tcolonna"), "colonna");
  // The accented capital takes two bytes in UTF-8 and must come back as one character. Leading
  // blanks are skipped, but a digit is not: "12 mg" gives no letter even though one follows.
  EXPECT_EQ(firstLetterOf("  Èstate"), U'È');
  EXPECT_FALSE(firstLetterOf("  12 mg"));
  EXPECT_FALSE(firstLetterOf("   "));
  // A paragraph of one line is not touched, one of several is.
  EXPECT_EQ(cleanParagraph(" a "), " a ");
  // A line holding only a blank separates paragraphs like an empty one, and neighbouring
  // separators count as one, so no empty paragraph appears between "a\nb" and "c".
  EXPECT_EQ(splitParagraphs("a\nb\n\n \nc"), (std::vector<std::string>{"a\nb", "c"}));
}

}  // namespace
}  // namespace breluna::parser
