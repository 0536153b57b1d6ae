// What the certificate texts lead with and what they write once: the condition the reports grade
// leads the diagnosi, the decorso and the prognosis together; a course is named after what the
// reports write of it; a fact the label already states is not written again beside it.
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
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

struct OrderDrafted {
  std::string anamnesi, diagnosi, decorso, obiettivita;
  // The diagnosi's first group, lower-cased, and the first condition in it.
  std::string invalidanti() const {
    const std::string l = text::ToLower(diagnosi);
    const size_t at = l.find("altre patologie rilevate:");
    return at == std::string::npos ? l : l.substr(0, at);
  }
  std::string lead() const {
    const std::string head = "patologie con rilevanza invalidante: ";
    const std::string g = invalidanti();
    if (!g.starts_with(head)) return "";
    return g.substr(head.size(), g.find_first_of(";.", head.size()) - head.size());
  }
  // The decorso's prognosis sentence, lower-cased.
  std::string prognosi() const {
    const std::string l = text::ToLower(decorso);
    const size_t at = l.find("prognosi:");
    return at == std::string::npos ? "" : l.substr(at);
  }
};

class CertificateOrder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartQuietly());
  }
  static const OrderDrafted& Of(const std::string& folder) {
    static std::map<std::string, OrderDrafted> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    OrderDrafted d;
    if (got) {
      d.anamnesi = compose::ComposeAnamnesiV2(got->profile).value_or("");
      d.diagnosi = compose::ComposeDiagnosiRaggruppata(got->profile);
      d.decorso = compose::ComposeDecorsoV2(got->profile).value_or("");
      d.obiettivita = compose::ComposeObiettivitaV2(got->profile).value_or("");
    }
    return cache.emplace(folder, std::move(d)).first->second;
  }
};

// A knee arthrosis the X-ray grades severe, with an obesity and a hypertension noted in the
// history, is the impairment: it leads the diagnosi, the decorso opens with it and the
// prognosis rests on it. The same knee without a grade, beside the same obesity, stays among the
// other conditions: the stick it walks with may be the obesity's; so does a severe knee replaced
// by a prosthesis.
TEST_F(CertificateOrder, TheGradedJointLeadsEveryText) {
  const OrderDrafted& severe = Of("ordine_gonartrosi_grave_e_obesita");
  EXPECT_TRUE(text::Contains(severe.lead(), "gonartrosi")) << severe.diagnosi;
  EXPECT_TRUE(text::Contains(text::ToLower(severe.decorso), "anni con gonartrosi")) << severe.decorso;
  EXPECT_TRUE(text::Contains(severe.prognosi(), "gonartrosi")) << severe.decorso;
  EXPECT_FALSE(text::Contains(severe.prognosi(), "obesita")) << severe.decorso;

  const OrderDrafted& ungraded = Of("ordine_gonartrosi_con_obesita");
  EXPECT_FALSE(text::Contains(ungraded.invalidanti(), "gonartrosi")) << ungraded.diagnosi;
  EXPECT_TRUE(text::Contains(text::ToLower(ungraded.diagnosi), "gonartrosi")) << ungraded.diagnosi;
  // A severe knee the reports say was replaced by a prosthesis is the prosthesis's history.
  const OrderDrafted& replaced = Of("ordine_gonartrosi_operata");
  EXPECT_FALSE(text::Contains(replaced.invalidanti(), "gonartrosi")) << replaced.diagnosi;
}

// A diabetes whose kidney involvement the reports call incipient or initial is still the
// diabetes, never history: it leads before the retinopathy beside it. The soft word keeps its
// weight on a condition of its own: a mild liver steatosis stays among the others.
TEST_F(CertificateOrder, ASoftWordOfTheComplicationDoesNotDemoteTheDiabetes) {
  for (const char* folder : {"ordine_fundus_diabete", "ordine_diabete_nefropatia_iniziale"})
    EXPECT_TRUE(Of(folder).lead().starts_with("diabete mellito")) << folder << ": " << Of(folder).diagnosi;
  const OrderDrafted& d = Of("ordine_diabete_nefropatia_iniziale");
  EXPECT_FALSE(text::Contains(d.invalidanti(), "steatosi")) << d.diagnosi;
  EXPECT_TRUE(text::Contains(text::ToLower(d.diagnosi), "steatosi")) << d.diagnosi;
}

// «Esiti ortopedici multipli» is the course of two orthopaedic outcomes: an amputation beside a
// knee prosthesis. Degenerative joints awaiting their operation are no outcome, and a fracture
// healed years ago, written twice, is not two outcomes beside a stroke.
TEST_F(CertificateOrder, OrthopaedicOutcomesOnlyWhereTheReportsWriteThem) {
  struct Case {
    const char* folder;
    bool outcomes;
  } cases[] = {
      {"ordine_amputazione_e_protesi", true},
      {"ordine_artrosi_in_attesa_di_protesi", false},
      {"testi_ictus_femore", false},
  };
  for (const auto& c : cases) {
    const OrderDrafted& d = Of(c.folder);
    EXPECT_EQ(text::Contains(d.prognosi(), "esiti ortopedici multipli"), c.outcomes) << c.folder << ": " << d.decorso;
  }
  // The stroke's prognosis names the stroke's deficit, not the old fracture.
  EXPECT_TRUE(text::Contains(Of("testi_ictus_femore").prognosi(), "cerebrovascolare")) << Of("testi_ictus_femore").decorso;
}

// The prognosis names its condition in the words of the diagnosi line: of a catalogue wording
// with two grades («moderata o grave») the one the reports write; with no grade written both
// texts keep the whole wording.
TEST_F(CertificateOrder, ThePrognosisWritesTheDiagnosisWording) {
  const OrderDrafted& graded = Of("ordine_ipovisione_grave");
  EXPECT_TRUE(text::Contains(graded.prognosi(), "ipovisione binoculare grave")) << graded.decorso;
  EXPECT_FALSE(text::Contains(text::ToLower(graded.decorso + graded.diagnosi), "moderata o grave")) << graded.decorso;
  const OrderDrafted& ungraded = Of("ordine_ipovisione_senza_grado");
  EXPECT_TRUE(text::Contains(ungraded.prognosi(), "moderata o grave")) << ungraded.decorso;
  EXPECT_TRUE(text::Contains(ungraded.invalidanti(), "moderata o grave")) << ungraded.diagnosi;
}

// A condition's line in the anamnesi writes a fact once: a lung disease whose label says home
// oxygen takes no second «in ossigenoterapia» nor «necessita' di ossigenoterapia»; a qualifier
// with words of its own (a functional limit, the drug of a diabetes) stays.
TEST_F(CertificateOrder, AQualifierSaysSomethingTheLabelDoesNot) {
  const std::string a = text::ToLower(Of("ordine_ossigeno_dal_curante").anamnesi);
  for (const auto& line : text::Split(a, "; ")) {
    size_t n = 0;
    for (size_t at = line.find("ossigenoterapia"); at != std::string::npos; at = line.find("ossigenoterapia", at + 1)) ++n;
    EXPECT_LE(n, 1u) << line;
  }
  EXPECT_TRUE(text::Contains(a, "ostruttiva in ossigenoterapia domiciliare")) << a;
  EXPECT_TRUE(text::Contains(a, "con limitazione funzionale respiratoria")) << a;
  EXPECT_TRUE(text::Contains(a, "metformina")) << a;
}

// One stroke is one line of the diagnosi: its hemiparesis and its speech deficit are written
// with it, the side kept, the generic speech disorder given way to the dysarthria that names it.
// Near miss: a hemiparesis left by a head injury beside a primary progressive aphasia are two
// conditions of their own, each on its line.
TEST_F(CertificateOrder, OneStrokeOneLine) {
  struct Case {
    const char* folder;
    const char* line;  // the one line, lower-case, "" when the deficits stay apart
    std::vector<const char*> apart;
  } cases[] = {
      {"ordine_esame_alla_dimissione", "cerebrovascolare con emiparesi sinistra e disartria", {}},
      // The deficits in the order of the impairment: the aphasia (61) before the hemiparesis (41).
      {"testi_ictus_femore", "con afasia ed emiparesi destra", {}},
      {"ordine_afasia_post_traumatica", "", {"emiparesi destra", "afasia primaria"}},
  };
  for (const auto& c : cases) {
    const std::string d = text::ToLower(Of(c.folder).diagnosi);
    std::vector<std::string> lines;
    for (const auto& group : text::Split(d, "\n\n")) {
      const size_t colon = group.find(": ");
      std::string list = group.substr(colon == std::string::npos ? 0 : colon + 2);
      if (list.ends_with(".")) list.pop_back();
      for (const auto& item : text::Split(list, "; ")) lines.emplace_back(text::TrimSpace(item));
    }
    auto count = [&](std::string_view w) {
      return std::ranges::count_if(lines, [&](const std::string& l) { return text::Contains(l, w); });
    };
    if (*c.line) {
      EXPECT_EQ(count(c.line), 1) << c.folder << ": " << d;
      for (const char* deficit : {"emiparesi", "afasia", "disartria", "linguaggio"}) EXPECT_LE(count(deficit), 1) << deficit << " in " << d;
      EXPECT_EQ(count("linguaggio"), 0) << d;
    }
    for (const char* w : c.apart) EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(w); })) << w << " in " << d;
  }
}

// Every comorbidity of a GP's list reaches the anamnesi and the diagnosi, each with its own year
// or none, the minor ones among the other conditions: a hiatal hernia, a gastritis, gallstones, a goitre, a scoliosis, a
// spondylolisthesis. Near miss: an atrophic gastritis and a toxic goitre keep their own
// conditions and are not written a second time as the plain ones; gallstones the ultrasound
// excludes are none.
TEST_F(CertificateOrder, NoListedComorbidityIsLeftOut) {
  const OrderDrafted& list = Of("ordine_elenco_del_curante");
  const std::string a = text::ToLower(list.anamnesi), d = text::ToLower(list.diagnosi);
  for (const char* w : {"ernia iatale", "gastrite cronica", "calcolosi della colecisti", "gozzo", "scoliosi", "spondilolistesi"}) {
    EXPECT_TRUE(text::Contains(a, w)) << w << " in " << a;
    EXPECT_TRUE(text::Contains(d, w)) << w << " in " << d;
    EXPECT_FALSE(text::Contains(list.invalidanti(), w)) << w << " in " << d;
  }
  // A site of one item is not its neighbour's: the varicose veins are not «lombare».
  EXPECT_FALSE(text::Contains(d, "inferiori lombare")) << d;
  EXPECT_TRUE(text::Contains(d, "spondilolistesi acquisita l4")) << d;
  // The year of a listed operation is neither the next item's nor that of the condition after
  // the next heading; a year written with its own item stays with it.
  EXPECT_FALSE(text::Contains(a, "1995: scompenso")) << a;
  EXPECT_FALSE(text::Contains(a, "1960:")) << a;
  const std::string years = text::ToLower(Of("ordine_elenco_con_anni").anamnesi);
  EXPECT_TRUE(text::Contains(years, "2007: ipertensione arteriosa")) << years;
  EXPECT_TRUE(text::Contains(years, "2019: crollo vertebrale")) << years;
  EXPECT_TRUE(text::Contains(years, "2017: malattia di parkinson")) << years;
  const std::string other = text::ToLower(Of("ordine_elenco_gastrite_atrofica").diagnosi);
  EXPECT_TRUE(text::Contains(other, "gastrite cronica atrofica")) << other;
  EXPECT_FALSE(text::Contains(other, "gastrite cronica;")) << other;
  EXPECT_FALSE(text::Contains(other, "gastrite cronica.")) << other;
  EXPECT_FALSE(text::Contains(other, "non tossico")) << other;
  EXPECT_FALSE(text::Contains(other, "colecisti")) << other;
}

// A breast carcinoma whose histotype the reports write is one noun with it («carcinoma duttale
// mammario destro»), never «carcinoma mammario destro carcinoma duttale»; a generic malignant
// tumour of the pancreas takes its histotype the same way.
TEST_F(CertificateOrder, TheHistotypeIsWrittenOnce) {
  const std::string breast = text::ToLower(Of("ordine_mammella_istotipo").diagnosi);
  EXPECT_TRUE(text::Contains(breast, "carcinoma duttale mammario destro")) << breast;
  EXPECT_FALSE(RE2::PartialMatch(breast, R"(carcinoma[^;]*carcinoma)")) << breast;
  const std::string pancreas = text::ToLower(Of("diagnosi_tumore_istotipo").diagnosi);
  EXPECT_TRUE(text::Contains(pancreas, "adenocarcinoma del pancreas")) << pancreas;
  // Metastases written beside their primary leave the histotype to it, never a loose word after
  // them; a primary whose metastasis came three years after it is no outcome five years on.
  const std::string operated = text::ToLower(Of("diagnosi_metastasi_operata").diagnosi);
  EXPECT_TRUE(text::Contains(operated, "adenocarcinoma del colon")) << operated;
  EXPECT_TRUE(text::Contains(operated, "metastasi epatiche")) << operated;
  EXPECT_FALSE(text::Contains(operated, "esiti di adenocarcinoma")) << operated;
  EXPECT_FALSE(RE2::PartialMatch(operated, R"(adenocarcinoma[^;]*adenocarcinoma)")) << operated;
  EXPECT_FALSE(text::Contains(operated, "— adenocarcinoma")) << operated;
  EXPECT_FALSE(text::Contains(breast, "metastasi ossee da")) << breast;
}

// The decorso writes a tumour with every metastasis the reports give it: a liver and a bone
// metastasis share a name and neither is lost beside the other, both follow their primary
// rather than «in comorbidità con», and a primary called metastatic is not also «metastatico
// con metastasi».
TEST_F(CertificateOrder, EveryMetastasisWithItsPrimary) {
  for (const char* folder : {"ordine_mammella_istotipo", "diagnosi_mammella_metastasi"}) {
    const std::string d = text::ToLower(Of(folder).decorso);
    EXPECT_TRUE(text::Contains(d, "metastasi ossee")) << folder << ": " << d;
    EXPECT_TRUE(text::Contains(d, "metastasi epatiche")) << folder << ": " << d;
    EXPECT_TRUE(RE2::PartialMatch(d, R"(carcinoma duttale mammario \w+ con metastasi)")) << folder << ": " << d;
    EXPECT_FALSE(text::Contains(d, "in comorbidita' con metastasi")) << folder << ": " << d;
    EXPECT_FALSE(text::Contains(d, "metastatico con metastasi")) << folder << ": " << d;
  }
}

// The examination field writes what the reports found: a neurological examination headed with
// its moment («... alla dimissione:»), a fundus, a measured saturation; the list of diagnoses
// never stands in, not even where no report writes a finding (a diabetes visit with laboratory
// values alone).
TEST_F(CertificateOrder, TheExaminationWritesTheFindings) {
  struct Case {
    const char* folder;
    const char* finding;  // lower-case words the field carries, "" for none
    bool list;            // whether the diagnoses stand in
  } cases[] = {
      {"ordine_esame_alla_dimissione", "emiparesi sinistra con forza 3/5", false},
      {"ordine_fundus_diabete", "retinopatia diabetica non proliferante moderata", false},
      {"ordine_saturazione_senza_esame", "spo2 90%", false},
      {"ordine_ipovisione_grave", "od 1/20, os 1/10", false},
      {"documenti_ristampati", "", false},
  };
  for (const auto& c : cases) {
    const std::string o = text::ToLower(Of(c.folder).obiettivita);
    EXPECT_TRUE(text::Contains(o, c.finding)) << c.folder << ": " << o;
    EXPECT_EQ(text::Contains(o, "rilievi documentati"), c.list) << c.folder << ": " << o;
    EXPECT_FALSE(text::Contains(o, "alla dimissione:")) << c.folder << ": " << o;
  }
}

}  // namespace
}  // namespace breluna::analysis
