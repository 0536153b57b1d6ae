#include "engine/knowledge/encoding_repair.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "parser/encoding.h"

namespace breluna::engine {
namespace {

// UTF-8 bytes read as Windows-1252 and written again as UTF-8; the five bytes Windows-1252 leaves
// unassigned read as the C1 control of the same value.
std::string asCp1252(std::string_view utf8) {
  std::string out;
  for (unsigned char b : utf8) {
    char32_t c = parser::windows1252Char(b);
    text::AppendRune(out, c ? c : char32_t{b});
  }
  return out;
}
std::string triple(std::string_view s) { return asCp1252(asCp1252(asCp1252(s))); }

TEST(EncodingRepair, MojibakeTableIsTheWindows1252RoundTrip) {
  auto rows = mojibakeTable();
  ASSERT_EQ(rows.size(), 26u);
  const char* tripled[] = {"à", "è", "é", "ì", "î", "ò", "ó", "ö", "ù", "ú", "ü", "ç", "ñ"};
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(rows[i].from, triple(tripled[i])) << "row " << i + 1;
    EXPECT_EQ(rows[i].to, tripled[i]) << "row " << i + 1;
  }
  // The prefix the triple forms share: a triple form without the two bytes of its letter's tail.
  std::string prefix = triple("à");
  prefix.resize(prefix.size() - 2);
  EXPECT_EQ(rows[13].from, prefix);
  EXPECT_EQ(rows[13].to, "");
  EXPECT_EQ(rows[14].from, "Ã ");
  EXPECT_EQ(rows[14].to, "à");
  struct Single {
    const char *letter, *to;
  } singles[] = {{"è", "è"}, {"ì", "ì"}, {"ò", "ò"}, {"ù", "ù"}, {"À", "À"}, {"È", "È"},
                 {"’", "'"}, {"“", "\""}, {"”", "\""}, {"–", "-"}, {"—", "—"}};
  for (size_t i = 0; i < std::size(singles); ++i) {
    EXPECT_EQ(rows[15 + i].from, asCp1252(singles[i].letter)) << "row " << i + 16;
    EXPECT_EQ(rows[15 + i].to, singles[i].to) << "row " << i + 16;
  }
}

struct Case {
  std::string in, want;
};

TEST(EncodingRepair, CleanEncodingArtifacts) {
  const std::string fffd = "\xEF\xBF\xBD";
  Case cases[] = {
      // Accents lost to "?".
      {"pi? grave", "più grave"},
      {"perch? non", "perché non"},
      {"c'? stato", "c'è stato"},
      {"c’? stato", "c’è stato"},
      {"non ? stato", "non è stato"},
      {"Oggi\t? stabile", "Oggi\tè stabile"},
      {"L'attivit? motoria", "L'attività motoria"},
      {"ATTIVIT?.", "ATTIVITÀ."},
      {"PERCH? ", "PERCHÉ "},
      {"? stato", "È stato"},
      {"Dimesso.\n? stato rivisto; ? stabile", "Dimesso.\nÈ stato rivisto; È stabile"},
      {"n? febbre n? tosse, s? o no", "né febbre né tosse, sì o no"},
      {"Dimesso. ? Stabile", "Dimesso. ? Stabile"},  // a capital follows: a real question mark
      {"Come stai?", "Come stai?"},
      {"CITT?", "CITT?"},
      {"pi?x", "pi?x"},
      {"po'? ", "po'? "},
      {"Dolore? 37?", "Dolore? 37?"},
      // U+FFFD and the letters it stands for.
      {"37" + fffd + "C", "37°C"},
      {"citt" + fffd + " ", "città "},
      {"ci" + fffd, "ciò"},
      {"perch" + fffd + ".", "perchè."},
      {" " + fffd + " ", "  "},
      {"fe" + fffd + "bre", "febre"},
      // Once the text holds a U+FFFD, each invalid byte is read as one.
      {"citt\xff" " e 37" + fffd + "C", "città e 37°C"},
      // Mojibake.
      {triple("è"), "è"},
      {triple("â"), "¢"},
      {"attivitÃ  fisica, l" + asCp1252("’") + "esame " + asCp1252("“") + "normale" + asCp1252("”") + " " +
           asCp1252("–") + " caff" + asCp1252("è") + asCp1252("—"),
       "attività fisica, l'esame \"normale\" - caffè—"},
      {"CAPACITÃ€ " + triple("ù") + " " + asCp1252("È"), "CAPACITÀ ù È"},
      {"cafÃ©", "cafÃ©"},  // the single form of é has no row
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string got = cleanEncodingArtifacts(c.in);
    EXPECT_EQ(got, c.want) << c.in;
  }
  // Invalid bytes without any U+FFFD are left as they are.
  EXPECT_EQ(cleanEncodingArtifacts("citt\xff" " bene"), "citt\xff" " bene");
  EXPECT_EQ(riparaAccentiMutilati("citt\xff" " bene"), "citt\xff" " bene");
}

// Beyond the listed cuts a "?" after a word is a guess: it is repaired only after the shape of a
// noun or conjunction cut before its accent, inside a sentence, and a real question stays.
TEST(EncodingRepair, GuessedAccentsKeepRealQuestions) {
  Case cases[] = {
      // Repaired: the listed cuts anywhere, the shapes of a cut inside a sentence.
      {"citt? di Roma", "città di Roma"},
      {"sordit? neurosensoriale", "sordità neurosensoriale"},
      {"difficolt? motorie, ansiet?; l'et? avanzata", "difficoltà motorie, ansietà; l'età avanzata"},
      {"dell'Attivit? fisica", "dell'Attività fisica"},
      {"obesit?\ngrave", "obesità\ngrave"},
      {"cosicch? il controllo", "cosicché il controllo"},
      {"Non ne pu? pi? Dorme male", "Non ne può più Dorme male"},
      {"Perch? Non lo sa.", "Perché Non lo sa."},
      // Kept: real questions and words that are not cut.
      {"Ictus? Da escludere", "Ictus? Da escludere"},
      {"Ictus? da escludere", "Ictus? da escludere"},
      {"HbA1c? da ripetere", "HbA1c? da ripetere"},
      {"Deficit? Non evidenti.", "Deficit? Non evidenti."},
      {"Attivit?\nDa rivalutare", "Attivit?\nDa rivalutare"},
      {"(deficit?) e target? da definire", "(deficit?) e target? da definire"},
      {"DEFICIT? TARGET?", "DEFICIT? TARGET?"},
      {"la citt?", "la citt?"},
      {"Oh? ah? mah?", "Oh? ah? mah?"},
      {"eseguir? controllo, stent? no", "eseguir? controllo, stent? no"},
      {"pH? basso, eGFRit? no", "pH? basso, eGFRit? no"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanEncodingArtifacts(c.in), c.want) << c.in;
}

TEST(EncodingRepair, JoinSplitAccents) {
  Case cases[] = {
      {"citt à.", "città."},
      {"citt à", "città"},
      {"citt à Il paziente", "città Il paziente"},
      {"e è stato", "e è stato"},
      {"citt\t\nà, pi ù)", "città, più)"},
      {"perch é.", "perch é."},  // only grave accents are split off this way
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinSplitAccents(c.in), c.want) << c.in;
}

TEST(EncodingRepair, ValidUTF8StaysValid) {
  const std::string fffd = "\xEF\xBF\xBD";
  for (std::string in : {"pi? " + fffd + " ẞ?", fffd + fffd + "?", "citt à ? " + fffd, triple("ñ") + "?",
                         std::string("\xC3\x83\xC6\x92\xC3\x86"), std::string("Ã")}) {
    for (const std::string& out : {cleanEncodingArtifacts(in), riparaAccentiMutilati(in), joinSplitAccents(in),
                                   cleanEncodingArtifacts(joinSplitAccents(in))})
      EXPECT_TRUE(text::IsValidUTF8(out)) << in;
  }
}

}  // namespace
}  // namespace breluna::engine
