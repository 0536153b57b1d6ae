/*
 * Checks how copies of a report are found among parsed documents, first through whole pairings and
 * then through the word shingles and similarity score for near copies. Documents are built in
 * memory from one synthetic report, so each case varies just its text, source or date. Results
 * come back as index pairs, kept document first and copy second, which most cases turn into file
 * names for readable failures.
 */
#include "analysis/duplicates.h"

#include <gtest/gtest.h>

#include "common/msgfmt.h"
#include "common/timeutil.h"

namespace breluna::analysis {
namespace {

// A text of 150 distinct usable words; `variant` is appended as its last sentence.
std::string Report(const std::string& variant = "") {
  std::string s;
  // Multiples of 12 end a sentence, so "reperto12. " but "reperto13 ". The last word, reperto159,
  // is followed by a space, which keeps an appended variant a separate word.
  for (int i = 10; i < 160; ++i) s += Sprintf("reperto%d%s", i, i % 12 == 0 ? ". " : " ");
  return s + variant;
}

// A default date stands for a missing one, and an empty source for an unknown one.
parser::ParsedDocument Doc(std::string name, std::string text, std::string fonte = "", Time date = {}) {
  parser::ParsedDocument d;
  d.NomeFile = std::move(name);
  d.Testo = std::move(text);
  d.Fonte = std::move(fonte);
  d.DataDocumento = date;
  return d;
}

using Groups = std::vector<std::vector<std::string>>;

// The pairs by the documents' names.
Groups Named(const std::vector<parser::ParsedDocument>& docs, const std::vector<std::pair<size_t, size_t>>& pairs) {
  Groups out;
  for (auto [kept, copy] : pairs) out.push_back({docs[kept].NomeFile, docs[copy].NomeFile});
  return out;
}

// Identical texts pair whatever their dates, unless both sources are given and differ; near copies
// also need dates that do not conflict. A document joins at most one pair: A takes B, so a third
// copy stays alone until D arrives to pair with it.
TEST(DuplicatesTest, Pairs) {
  Time d1 = *MakeDate(2025, 3, 10), d2 = *MakeDate(2025, 4, 2);
  // The two variants differ in one word, "sei" against "tre", so only shingles containing that
  // word differ.
  std::string near = Report("Controllo tra sei mesi.");
  std::string near2 = Report("Controllo tra tre mesi.");
  std::string short99(99, 'x');
  struct Case {
    std::string name;
    std::vector<parser::ParsedDocument> docs;
    Groups want;
  } cases[] = {
      {"identical, same source, different dates",
       {Doc("a.pdf", Report(), "ASST Pavia", d1), Doc("b.pdf", Report(), " ASST Pavia ", d2)},
       {{"a.pdf", "b.pdf"}}},
      {"identical, one source empty", {Doc("a.pdf", Report(), "ASST Pavia"), Doc("b.pdf", Report())}, {{"a.pdf", "b.pdf"}}},
      {"identical, sources differ", {Doc("a.pdf", Report(), "ASST Pavia"), Doc("b.pdf", Report(), "ASST Lodi")}, {}},
      {"99 bytes never pair", {Doc("a.pdf", short99), Doc("b.pdf", short99)}, {}},
      {"nearly identical, dates differ", {Doc("a.pdf", near, "", d1), Doc("b.pdf", near2, "", d2)}, {}},
      {"nearly identical, one date missing", {Doc("a.pdf", near, "", d1), Doc("b.pdf", near2)}, {{"a.pdf", "b.pdf"}}},
      {"three identical: only the first two",
       {Doc("A.pdf", Report()), Doc("B.pdf", Report()), Doc("C.pdf", Report())},
       {{"A.pdf", "B.pdf"}}},
      {"four identical: two pairs",
       {Doc("A.pdf", Report()), Doc("B.pdf", Report()), Doc("C.pdf", Report()), Doc("D.pdf", Report())},
       {{"A.pdf", "B.pdf"}, {"C.pdf", "D.pdf"}}},
      {"different reports", {Doc("a.pdf", Report()), Doc("b.pdf", Sprintf("%s altro referto", std::string(300, 'z')))}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Named(c.docs, detectDuplicateDocs(c.docs)), c.want) << c.name;
}

// Two reports are two documents whatever their names: of three files named alike the copy of
// the first is paired with it, and the third, another report, stays out of the pairing.
TEST(DuplicatesTest, PairsDocumentsNotNames) {
  std::vector<parser::ParsedDocument> docs = {Doc("lettera.pdf", Report("Controllo tra sei mesi.")),
                                              Doc("lettera.pdf", Sprintf("%s altro referto", std::string(300, 'z'))),
                                              Doc("lettera.pdf", Report("Controllo tra sei mesi."))};
  // Compared by index, since the three equal names could not tell {0, 2} from {0, 1}.
  EXPECT_EQ(detectDuplicateDocs(docs), (std::vector<std::pair<size_t, size_t>>{{0, 2}}));
}

TEST(DuplicatesTest, ShinglesSkipTheFirstFiftyWords) {
  std::string head1, head2;
  for (int i = 0; i < 50; ++i) {
    head1 += Sprintf("intestazione%d ", i);
    head2 += Sprintf("carta%d ", i);
  }
  // The heads share no word, so a skip shorter than fifty would leave differing shingles.
  auto a = wordShingles(head1 + Report(), 3), b = wordShingles(head2 + Report(), 3);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_DOUBLE_EQ(jaccard(a, b), 1.0);
  // Words of one character and words without a-z or 0-9 do not count.
  EXPECT_EQ(wordShingles("a b c è ù à -- uno due", 3), std::nullopt);
  // Three usable words make exactly one shingle; a text this short does not lose its opening
  // words.
  EXPECT_TRUE(wordShingles("a uno due tre", 3).has_value());
  EXPECT_EQ(jaccard(std::nullopt, a), 0);
}

TEST(DuplicatesTest, ShingleSetIsCappedAt500) {
  // Distinct words give far more than 500 different shingles, so the cap decides the size.
  std::string s;
  for (int i = 0; i < 2000; ++i) s += Sprintf("parola%d ", i);
  auto set = wordShingles(s, 3);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->size(), 500u);
}

TEST(DuplicatesTest, NormalizeWord) {
  // Accented letters are dropped, not turned into plain ones, so "è" becomes empty.
  struct Case {
    std::string in, want;
  } cases[] = {{"Scompenso,", "scompenso"}, {"NYHA-II", "nyhaii"}, {"perché", "perch"}, {"è", ""}, {"7,2%", "72"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeWord(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace breluna::analysis
