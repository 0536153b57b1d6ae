/*
 * Checks the validation of a certificate draft by building small drafts, running them through
 * ValidateCertificato and comparing the errors and warnings that come back. Most tests start from
 * one complete draft and change a single part, so that an unexpected finding points to that part.
 * The order of findings is checked along with their content, and the Italian messages are compared
 * word for word. Start-up has to run before the first test, which the fixture sees to once for the
 * whole suite.
 */
#include "engine/inps/validator.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class ValidatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

// The attachment names the requirement it meets by the exact text of that document. The empty
// default stands for a file tied to no requirement, which still counts as an attachment.
Allegato File(std::string nome, double mb, std::string requisito = "") {
  Allegato a;
  a.NomeFile = std::move(nome);
  a.DimensioneMB = mb;
  a.SoddisfaRequisito = std::move(requisito);
  return a;
}

// The baseline has to stay free of errors, since tests compare the full error list after changing
// one field. Its code 401.9 asks for no mandatory document.
CertificatoDraft Good() {
  CertificatoDraft d;
  d.Anamnesi = "Anamnesi.";
  d.Decorso = "Decorso.";
  d.Diagnosi = "Diagnosi.";
  d.Codici = {CodiceICD9{.Codice = "401.9"}};
  d.Allegati = {File("a.pdf", 0.5)};
  return d;
}

// Joins field and code as "anamnesi:EMPTY" and keeps the order of the list, so comparing the
// result also checks the sequence in which the errors were added.
std::vector<std::string> Codes(const std::vector<ValidationError>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.Campo + ":" + e.Codice);
  return out;
}

TEST_F(ValidatorTest, EmptyDraftListsEveryMissingPartInOrder) {
  ValidationResult v = ValidateCertificato(CertificatoDraft{});
  EXPECT_FALSE(v.Valid);
  EXPECT_EQ(Codes(v.Errors), (std::vector<std::string>{"anamnesi:EMPTY", "decorso:EMPTY", "diagnosi:EMPTY",
                                                       "codici_icd9:EMPTY", "allegati:EMPTY"}));
  EXPECT_EQ(v.Errors[0].Message, "Il campo Anamnesi/Catamnesi è obbligatorio");
  EXPECT_EQ(v.Errors[4].Message, "Allegare almeno un documento sanitario (PDF, max 2 MB)");
  Json j = ToJson(v);
  EXPECT_TRUE(j["warnings"].is_null());
  EXPECT_EQ(j["errors"].size(), 5u);

  Json ok = ToJson(ValidateCertificato(Good()));
  EXPECT_EQ(ok["valid"], true);
  EXPECT_TRUE(ok["errors"].is_null());
}

TEST_F(ValidatorTest, LengthsAreCodePointsOfTheUntrimmedText) {
  std::string accented;
  // In UTF-8 this letter takes two bytes, so the text is 2000 bytes long but 1000 code points,
  // exactly at the limit. Counting bytes would refuse it.
  for (int i = 0; i < 1000; ++i) accented += "à";
  struct Case {
    std::string anamnesi;
    std::vector<std::string> want;
  };
  // The limit includes 1000. One letter and 1000 spaces make 1001 and are refused although
  // trimming would leave a single letter, while 1001 spaces give both errors, length first.
  const Case cases[] = {
      {std::string(1000, 'a'), {}},
      {std::string(1001, 'a'), {"anamnesi:LENGTH_EXCEEDED"}},
      {accented, {}},
      {"x" + std::string(1000, ' '), {"anamnesi:LENGTH_EXCEEDED"}},
      {std::string(3, ' '), {"anamnesi:EMPTY"}},
      {std::string(1001, ' '), {"anamnesi:LENGTH_EXCEEDED", "anamnesi:EMPTY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anamnesi.size());
    CertificatoDraft d = Good();
    d.Anamnesi = c.anamnesi;
    ValidationResult v = ValidateCertificato(d);
    EXPECT_EQ(Codes(v.Errors), c.want);
    EXPECT_EQ(v.Valid, c.want.empty());
  }
  CertificatoDraft d = Good();
  d.Anamnesi = std::string(1001, 'a');
  EXPECT_EQ(ValidateCertificato(d).Errors[0].Message, "Campo anamnesi: 1001 caratteri (max 1000)");
}

TEST_F(ValidatorTest, MoreThanFiveCodesIsOnlyAWarning) {
  CertificatoDraft d = Good();
  d.Codici.clear();
  for (const char* c : {"401.9", "428.0", "585.3", "427.31", "278.00", "715.90"}) d.Codici.push_back({.Codice = c});
  ValidationResult v = ValidateCertificato(d);
  EXPECT_TRUE(v.Valid);
  EXPECT_TRUE(v.Errors.empty());
  ASSERT_EQ(v.Warnings.size(), 1u);
  EXPECT_EQ(v.Warnings[0].Codice, "MAX_EXCEEDED");
  EXPECT_EQ(v.Warnings[0].Message,
            "Il portale invio accetta max 5 codici ICD-9-CM (inseriti: 6) — il medico sceglie quali includere");
  EXPECT_TRUE(ToJson(v)["errors"].is_null());
}

TEST_F(ValidatorTest, PilotPathologyMandatoryDocumentsPerCode) {
  const std::vector<std::string> kDiabetes{
      "Emoglobina glicata (A1c) recente", "Relazione stato condizione diabetica (SSN/accreditata, <12 mesi)",
      "Ricoveri/accessi PS correlati al diabete", "Referti e indagini relativi alle complicanze"};
  auto missing = [](const ValidationResult& v) {
    std::vector<std::string> out;
    for (const auto& e : v.Errors)
      if (e.Codice == "MISSING_DOC") out.push_back(e.Message);
    return out;
  };
  CertificatoDraft d = Good();
  d.Codici = {{.Codice = "250.00"}};
  std::vector<std::string> want;
  for (const auto& doc : kDiabetes) want.push_back("Patologia sperimentale: manca documento obbligatorio: " + doc);
  EXPECT_EQ(missing(ValidateCertificato(d)), want);

  // A second code of the same group repeats the whole list: the missing documents are reported per
  // code, without merging, so four messages become eight.
  d.Codici.push_back({.Codice = "250.02"});
  auto twice = want;
  twice.insert(twice.end(), want.begin(), want.end());
  EXPECT_EQ(missing(ValidateCertificato(d)), twice);

  // Attachments meeting two requirements leave the other two; a useful document is never required.
  d.Codici = {{.Codice = "250.00"}};
  d.Allegati = {File("a.pdf", 0.5, kDiabetes[0]), File("b.pdf", 0.5, kDiabetes[3]),
                File("c.pdf", 0.5, "Nefropatia: VGF, proteinuria, albuminuria")};
  EXPECT_EQ(missing(ValidateCertificato(d)), (std::vector<std::string>{want[1], want[2]}));

  // The bare "25" is shorter than the diabetes codes above and must not be taken for one of them.
  d.Codici = {{.Codice = "25"}};
  d.Allegati = {File("a.pdf", 0.5)};
  EXPECT_TRUE(ValidateCertificato(d).Valid);
}

TEST_F(ValidatorTest, AttachmentsAboveTwoMegabytesAreRefused) {
  CertificatoDraft d = Good();
  // A file of exactly 2.0 MB passes. The 2.04 MB one is refused on its real size, although the
  // message rounds it to 2.0 and so shows the same figure as the limit.
  d.Allegati = {File("ok.pdf", 2.0), File("x.pdf", 2.04)};
  ValidationResult v = ValidateCertificato(d);
  EXPECT_FALSE(v.Valid);
  ASSERT_EQ(v.Errors.size(), 1u);
  EXPECT_EQ(v.Errors[0].Campo, "allegati");
  EXPECT_EQ(v.Errors[0].Codice, "SIZE_EXCEEDED");
  EXPECT_EQ(v.Errors[0].Message, "File x.pdf: 2.0 MB (max 2 MB)");
}

}  // namespace
}  // namespace breluna::engine
