#include <gtest/gtest.h>

#include <re2/re2.h>

#include <map>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "engine/model/profilo_clinico.h"
#include "engine/sections/prognosi.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// The five certificate texts of one small folder beside this test, as the composer writes them.
struct Texts {
  std::string anamnesi, diagnosi, decorso, obiettivita, prognosi;
  std::string all() const { return anamnesi + "\n" + diagnosi + "\n" + decorso + "\n" + obiettivita; }
};

class CertificateWording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartQuietly());
  }
  static const Texts& Of(const std::string& folder) {
    static std::map<std::string, Texts> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    Texts t;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      t.anamnesi = compose::ComposeAnamnesiV2(p).value_or("");
      t.diagnosi = compose::ComposeDiagnosiV2(p).value_or("");
      t.decorso = compose::ComposeDecorsoV2(p).value_or("");
      t.obiettivita = compose::ComposeObiettivitaV2(p).value_or("");
      t.prognosi = engine::BuildPrognosiText(p);
    }
    return cache.emplace(folder, std::move(t)).first->second;
  }
  static std::string lower(std::string_view s) { return text::ToLower(s); }
};

const char* const kFolders[] = {"testi_bpco_ossigeno",       "testi_bpco_moderata",   "testi_parkinson_cadute",
                                "testi_parkinson_iniziale",  "testi_polmone_terapia", "testi_colon_remissione",
                                "testi_sclerosi_recidivante", "testi_epilessia_insulina", "testi_ictus_femore",
                                "testi_cuore_fe"};

// A spirometry and a blood gas written with decimal commas («FEV1 0,82 L», «pH 7,38»): no text
// splits a number at its comma, while the clauses of the examination are still separate and the
// spirometry is not quoted as the examination.
TEST_F(CertificateWording, DecimalNumbersStayWhole) {
  static const RE2 split(R"(\d, \d)");
  for (const char* folder : kFolders) {
    const Texts& t = Of(folder);
    EXPECT_FALSE(RE2::PartialMatch(t.all(), split)) << folder << ": " << t.all();
    EXPECT_FALSE(RE2::PartialMatch(t.all(), R"(\b(?:pH|FEV1/FVC|FEV1) \d+,(?:\s|$|\.))")) << folder << ": " << t.all();
  }
  // The spirometry is an instrumental exam, not the examination: its figures stay out of the field.
  const std::string& o = Of("testi_bpco_ossigeno").obiettivita;
  EXPECT_FALSE(text::Contains(o, "0,82")) << o;
  EXPECT_TRUE(text::Contains(o, "murmure vescicolare ridotto diffusamente, ")) << o;
}

// A score is written as a finding, its value with the class it reads as; never its class label
// alone («BMI Obesita' II»).
TEST_F(CertificateWording, ScoresAreWrittenAsFindings) {
  const std::string& d = Of("testi_bpco_ossigeno").decorso;
  EXPECT_TRUE(text::Contains(d, "BMI 36 (obesita' di II classe)")) << d;
  EXPECT_FALSE(text::Contains(lower(d), "bmi obesit")) << d;
}

// One accented spelling, the certificate's (vowel and apostrophe), throughout every text; the
// conjunction before a word in e is «ed»; a therapy named by its «-terapia» word is not «in
// terapia» again; two sites of a catalogue wording give way to the one the reports name.
TEST_F(CertificateWording, OneSpellingAndAgreement) {
  static const RE2 accented("[àèéìòùÀÈÉÌÒÙ]");
  for (const char* folder : kFolders) {
    const Texts& t = Of(folder);
    EXPECT_FALSE(RE2::PartialMatch(t.all(), accented)) << folder << ": " << t.all();
    EXPECT_FALSE(text::Contains(t.all(), " e e")) << folder << ": " << t.all();
    EXPECT_FALSE(RE2::PartialMatch(lower(t.all()), R"(in terapia \w*terapia)")) << folder << ": " << t.all();
  }
  EXPECT_TRUE(text::Contains(Of("testi_bpco_ossigeno").all(), "obesita'")) << Of("testi_bpco_ossigeno").all();
  const Texts& lung = Of("testi_polmone_terapia");
  EXPECT_FALSE(text::Contains(lung.all(), "bronco o del polmone")) << lung.all();
  EXPECT_TRUE(text::Contains(lower(lung.decorso), "adenocarcinoma del polmone")) << lung.decorso;
}

// «In comorbidità con» joins diseases: a stroke's hemiplegia and aphasia, a tumour's metastases
// are written with their disease; an unrelated condition still follows «in comorbidità con».
TEST_F(CertificateWording, ComorbidityJoinsDiseasesNotTheirParts) {
  const std::string& stroke = Of("testi_ictus_femore").decorso;
  const size_t with = stroke.find("in comorbidita' con");
  const std::string after = with == std::string::npos ? "" : lower(stroke.substr(with));
  EXPECT_FALSE(text::Contains(after, "ictus")) << stroke;
  EXPECT_FALSE(text::Contains(after, "afasia")) << stroke;
  EXPECT_FALSE(text::Contains(after, "emiplegia")) << stroke;
  EXPECT_FALSE(text::Contains(after, "linguaggio")) << stroke;
  EXPECT_TRUE(text::Contains(lower(stroke), "afasia")) << stroke;

  const std::string& lung = Of("testi_polmone_terapia").decorso;
  const size_t lungWith = lung.find("in comorbidita' con");
  if (lungWith != std::string::npos) EXPECT_FALSE(text::Contains(lower(lung.substr(lungWith)), "metasta")) << lung;
  EXPECT_TRUE(text::Contains(lower(lung), "metastasi ossee")) << lung;

  // Near miss: an epilepsy beside a diabetes is a disease of its own.
  EXPECT_TRUE(text::Contains(lower(Of("testi_epilessia_insulina").decorso), "in comorbidita' con epilessia"))
      << Of("testi_epilessia_insulina").decorso;
}

// The severity word follows the grading the reports give: Hoehn-Yahr 4 with Barthel 35, GOLD 4 on
// home oxygen read severe; Hoehn-Yahr 2 with Barthel 95, GOLD 2 with oxygen ruled out do not.
TEST_F(CertificateWording, SeverityFollowsTheReportsGrading) {
  const std::pair<const char*, bool> cases[] = {{"testi_parkinson_cadute", true},
                                                {"testi_bpco_ossigeno", true},
                                                {"testi_parkinson_iniziale", false},
                                                {"testi_bpco_moderata", false}};
  for (auto [folder, severe] : cases) {
    const std::string& d = Of(folder).decorso;
    EXPECT_EQ(text::Contains(d, "quadro clinico severo"), severe) << folder << ": " << d;
    if (severe) EXPECT_FALSE(text::Contains(d, "media gravita'")) << folder << ": " << d;
  }
}

// The decorso carries the figures that grade each condition, from the profile's records: blood
// gas and home oxygen of the lung disease, HbA1c of the diabetes, the seizure frequency of the
// epilepsy, the form of the multiple
// sclerosis, the anticancer therapy in course; insulin among the current therapies. A tumour in
// remission has no therapy in course and oxygen ruled out is not written.
TEST_F(CertificateWording, DecorsoCarriesTheGradingFigures) {
  const std::pair<const char*, const char*> present[] = {
      {"testi_bpco_ossigeno", "PaO2 56 mmHg"},
      {"testi_bpco_ossigeno", "in ossigenoterapia domiciliare"},
      {"testi_epilessia_insulina", "HbA1c 8,3%"},
      {"testi_epilessia_insulina", "2-3 crisi al mese"},
      {"testi_epilessia_insulina", "insulina"},
      {"testi_sclerosi_recidivante", "recidivante-remittente"},
      {"testi_polmone_terapia", "immunoterapia"},
  };
  for (auto [folder, want] : present) EXPECT_TRUE(text::Contains(Of(folder).decorso, want)) << folder << ": " << Of(folder).decorso;
  const std::pair<const char*, const char*> absent[] = {
      {"testi_colon_remissione", "in corso di"},
      {"testi_bpco_moderata", "ossigenoterapia domiciliare"},
  };
  for (auto [folder, unwanted] : absent)
    EXPECT_FALSE(text::Contains(Of(folder).decorso, unwanted)) << folder << ": " << Of(folder).decorso;
}

// One prognosis: the decorso writes the prognosis sentence the rule-based builder gives. A cancer
// in remission weighs on no prognosis, a kidney the reports call stable is not «progressivo
// deterioramento», a relapsing-remitting multiple sclerosis is no progressive disease, and no
// prognosis is a count of conditions.
TEST_F(CertificateWording, OnePrognosisThatFollowsTheReports) {
  static const RE2 progn(R"(Prognosi: ([^.]*)\.)");
  for (const char* folder : kFolders) {
    const Texts& t = Of(folder);
    std::string inDecorso;
    ASSERT_TRUE(RE2::PartialMatch(t.decorso, progn, &inDecorso)) << folder << ": " << t.decorso;
    std::string part = compose::certificateAccents(t.prognosi);
    part = part.substr(9, part.size() - 10);  // "Prognosi " … "."
    // The same class and reason; only a scale may be written with its newest dated class.
    const std::string a = lower(inDecorso), b = lower(part);
    EXPECT_EQ(a.substr(0, a.find('(')), b.substr(0, b.find('('))) << folder << ": " << a << " | " << b;
    EXPECT_FALSE(RE2::PartialMatch(t.decorso, R"(\d+ condizioni)")) << folder << ": " << t.decorso;
  }
  const std::string colon = lower(Of("testi_colon_remissione").decorso);
  for (const char* unwanted : {"neoplastic", "oncologic", "progressivo deterioramento"})
    EXPECT_FALSE(text::Contains(colon, unwanted)) << unwanted << " in " << colon;
  const std::string ms = lower(Of("testi_sclerosi_recidivante").decorso);
  EXPECT_FALSE(text::Contains(ms, "cronica progressiva")) << ms;
  EXPECT_FALSE(text::Contains(ms, "e progressione")) << ms;
  // Dialysis in course is the prognosis' ground; a dialysis the report denies is not.
  EXPECT_TRUE(text::Contains(Of("gravita_in_dialisi").decorso, "dipendenza dal trattamento dialitico"))
      << Of("gravita_in_dialisi").decorso;
  EXPECT_FALSE(text::Contains(Of("gravita_senza_stadio").decorso, "dialitico")) << Of("gravita_senza_stadio").decorso;
  // Near miss: a metastatic tumour in treatment keeps a reserved prognosis that says why.
  EXPECT_TRUE(text::Contains(lower(Of("testi_polmone_terapia").decorso), "riservata in relazione alla malattia neoplastica"))
      << Of("testi_polmone_terapia").decorso;
}

// A heart failure's ejection fraction is named wherever a percentage stands in the texts.
TEST_F(CertificateWording, NoBarePercentageBesideADiagnosis) {
  static const RE2 pct(R"((\S+) \d{1,3}(?:,\d+)?%)");
  for (const char* folder : kFolders) {
    const Texts& t = Of(folder);
    for (const std::string* s : {&t.diagnosi, &t.decorso}) {
      re2::StringPiece in(*s);
      std::string before;
      while (RE2::FindAndConsume(&in, pct, &before)) {
        if (before.starts_with("(")) before.erase(0, 1);
        // «saturazione O2 86%»: the resting saturation the examination writes is named too.
        EXPECT_TRUE(before == "FE" || before == "HbA1c" || before == "FEV1" || before == "SpO2" || before == "O2")
            << folder << ": " << *s;
      }
    }
  }
  EXPECT_TRUE(text::Contains(Of("testi_cuore_fe").diagnosi, "FE 30%")) << Of("testi_cuore_fe").diagnosi;
}

}  // namespace
}  // namespace breluna::analysis
