// The grouped diagnosi and the decorso of small folders as a physician reads them: the group a
// condition stands in follows the one decision of the certificate facts, the line of a tumour keeps
// the stage and TNM the reports write, every condition is written with the other texts' helpers,
// and a scale's band never contradicts the grade the reports wrote.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <map>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/sections/decide_certificate_facts.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

struct Drafted {
  std::string diagnosi, decorso;
  // The diagnosi's two groups, lower-cased.
  std::string invalidanti() const { return part(0); }
  std::string altre() const { return part(1); }

 private:
  std::string part(int which) const {
    const std::string l = text::ToLower(diagnosi);
    const size_t at = l.find("altre patologie rilevate:");
    if (which == 0) return at == std::string::npos ? l : l.substr(0, at);
    return at == std::string::npos ? "" : l.substr(at);
  }
};

class CertificateDiagnosi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartQuietly());
  }
  static const Drafted& Of(const std::string& folder) {
    static std::map<std::string, Drafted> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    Drafted d;
    if (got) {
      d.diagnosi = compose::ComposeDiagnosiRaggruppata(got->profile);
      d.decorso = compose::ComposeDecorsoV2(got->profile).value_or("");
    }
    return cache.emplace(folder, std::move(d)).first->second;
  }
};

// A condition the facts hold as history or minor (an operated cataract, an early one,
// a frailty word, a fracture healed years ago) is never among the disabling ones of the diagnosi
// nor after «in comorbidità con» in the decorso; the same organ's active disease (an advanced
// cataract, an exudative maculopathy under injections, an epilepsy left by a head injury) stays
// invalidating.
TEST_F(CertificateDiagnosi, TheGroupFollowsTheFactsStatus) {
  struct Case {
    const char* folder;
    const char* words;  // lower-case words of the condition's line
    bool invalidante;
  } cases[] = {
      {"diagnosi_occhio_operato", "scompenso cardiaco", true},
      {"diagnosi_occhio_operato", "fragilita'", false},
      {"diagnosi_occhio_operato", "cataratta", false},
      {"diagnosi_cataratta_iniziale", "cataratta", false},
      {"diagnosi_cataratta_iniziale", "scompenso cardiaco", true},
      {"diagnosi_occhio_attivo", "cataratta", true},
      {"diagnosi_occhio_attivo", "degenerazione maculare", true},
      {"diagnosi_evento_remoto", "artrite reumatoide", true},
      {"diagnosi_evento_remoto", "frattura", false},
      {"diagnosi_evento_con_esiti", "epilessia", true},
      {"diagnosi_evento_con_esiti", "postumi di traumatismo", true},
      // A heart failure the reports grade NYHA III with a low ejection fraction leads; one in
      // class I with a preserved fraction and no symptoms is a finding beside the kidney disease.
      {"diagnosi_scompenso_grave", "scompenso cardiaco", true},
      {"diagnosi_scompenso_lieve", "scompenso cardiaco", false},
      {"diagnosi_scompenso_lieve", "malattia renale cronica", true},
      // A knee arthrosis walked on with two crutches is the impairment; one walked on without
      // aids is not.
      {"diagnosi_gonartrosi_bastoni", "gonartrosi", true},
      {"diagnosi_gonartrosi_senza_ausili", "gonartrosi", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + ": " + c.words);
    const Drafted& d = Of(c.folder);
    EXPECT_EQ(text::Contains(d.invalidanti(), c.words), c.invalidante) << d.diagnosi;
    if (c.invalidante) EXPECT_FALSE(text::Contains(d.altre(), c.words)) << d.diagnosi;
    if (!c.invalidante) {
      const std::string dec = text::ToLower(d.decorso);
      const size_t with = dec.find("in comorbidita' con");
      const size_t end = dec.find('.', with);
      if (with != std::string::npos)
        EXPECT_FALSE(text::Contains(dec.substr(with, end - with), c.words)) << d.decorso;
    }
  }
}

// The line of a tumour carries the stage and the TNM the reports write, with the histotype where
// the profile keeps it; a tumour the reports do not stage gets none.
TEST_F(CertificateDiagnosi, TumourLineKeepsStageAndTnm) {
  const std::string lung = Of("diagnosi_tumore_stadiato").invalidanti();
  EXPECT_TRUE(text::Contains(lung, "stadio iv")) << lung;
  EXPECT_TRUE(text::Contains(lung, "t4 n3 m1")) << lung;
  const std::string pancreas = Of("diagnosi_tumore_istotipo").invalidanti();
  EXPECT_TRUE(text::Contains(pancreas, "adenocarcinoma del pancreas")) << pancreas;
  EXPECT_TRUE(text::Contains(pancreas, "t4 n1 m1")) << pancreas;
  const std::string bare = Of("diagnosi_tumore_non_stadiato").diagnosi;
  EXPECT_TRUE(text::Contains(text::ToLower(bare), "polmone")) << bare;
  EXPECT_FALSE(RE2::PartialMatch(text::ToLower(bare), R"(stadio|tnm|\bt\d)")) << bare;
}

// A heart disease's line writes its ejection fraction once, and a severity word only where the
// report lets it: a heart the report calls compensated with a preserved fraction takes none from
// another finding of its sentence («con grave broncopneumopatia»); one compensated with a
// reduced fraction keeps the severity the report writes of it.
TEST_F(CertificateDiagnosi, HeartLineWritesItsFigureOnceAndNoContradictingSeverity) {
  struct Case {
    const char* folder;
    const char* figure;
    const char* want;  // in the heart disease's line
    bool severity;     // whether the line carries a severity word
  } cases[] = {
      {"diagnosi_cardiopatia_compensata", "fe 56%", "compensata", false},
      {"diagnosi_cardiopatia_fe_ridotta", "fe 38%", "compensata con severa disfunzione diastolica", true},
  };
  static const RE2 severity(R"(\b(grave|severa|severo|marcata|importante)\b)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string all = Of(c.folder).invalidanti();
    const size_t at = all.find("cardiopatia ipertensiva");
    ASSERT_NE(at, std::string::npos) << all;
    const std::string line = all.substr(at, all.find_first_of(";.", at) - at);
    EXPECT_TRUE(text::Contains(line, c.want)) << line;
    const size_t first = line.find(c.figure);
    ASSERT_NE(first, std::string::npos) << line;
    EXPECT_EQ(line.find(c.figure, first + 1), std::string::npos) << line;
    EXPECT_EQ(RE2::PartialMatch(line, severity), c.severity) << line;
  }
}

// Every line goes through the helpers of the other texts: one accented spelling, the
// certificate's; a side written once («sinistro», never «sinistro sn» or «sn» for the word).
TEST_F(CertificateDiagnosi, OneSpellingAndOneSide) {
  static const RE2 accented("[àèéìòùÀÈÉÌÒÙ]");
  static const RE2 doubledSide(R"((?i)(sinistr[oaie]|destr[oaie]|bilateral[ei])\W+(sn|sx|dx|bilat)\b)");
  static const RE2 abbreviatedSide(R"((?i)\b(sn|sx|dx|bilat)\b)");
  for (const char* folder : {"diagnosi_occhio_operato", "diagnosi_occhio_attivo", "diagnosi_cataratta_iniziale", "diagnosi_evento_remoto",
                             "diagnosi_evento_con_esiti", "diagnosi_tumore_stadiato", "diagnosi_tumore_non_stadiato",
                             "diagnosi_tumore_istotipo", "diagnosi_scala_con_grado"}) {
    const std::string& d = Of(folder).diagnosi;
    EXPECT_FALSE(RE2::PartialMatch(d, accented)) << folder << ": " << d;
    EXPECT_FALSE(RE2::PartialMatch(d, doubledSide)) << folder << ": " << d;
    EXPECT_FALSE(RE2::PartialMatch(d, abbreviatedSide)) << folder << ": " << d;
  }
  EXPECT_TRUE(text::Contains(Of("diagnosi_occhio_operato").diagnosi, "Fragilita'")) << Of("diagnosi_occhio_operato").diagnosi;
  EXPECT_TRUE(text::Contains(text::ToLower(Of("diagnosi_tumore_non_stadiato").diagnosi), "sinistro"))
      << Of("diagnosi_tumore_non_stadiato").diagnosi;
}

// Each condition of the diagnosi is written once, from its own entry, with a qualifier its own
// sentences give: a surgery written of the primary tumour is not the metastases', two
// metastases of one name are two lines (neither drops out, neither is written twice), the
// primary keeps its side. A liver metastasis the reports say was removed keeps the surgery.
TEST_F(CertificateDiagnosi, EachConditionItsOwnLine) {
  struct Case {
    const char* folder;
    const char* line;       // words of one line of the diagnosi, lower-case
    bool present;           // whether a line with those words is there
  } cases[] = {
      {"diagnosi_mammella_metastasi", "metastasi epatiche", true},
      {"diagnosi_mammella_metastasi", "metastasi ossee", true},
      {"diagnosi_mammella_metastasi", "mammari", true},
      {"diagnosi_mammella_metastasi", "intervento chirurgico", false},
      {"diagnosi_metastasi_operata", "metastasi epatic", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + ": " + c.line);
    const std::string d = text::ToLower(Of(c.folder).diagnosi);
    std::vector<std::string> lines;
    for (const auto& group : text::Split(d, "\n\n")) {
      const size_t colon = group.find(": ");
      std::string list = group.substr(colon == std::string::npos ? 0 : colon + 2);
      if (list.ends_with(".")) list.pop_back();
      for (const auto& item : text::Split(list, "; ")) lines.emplace_back(text::TrimSpace(item));
    }
    EXPECT_EQ(std::ranges::any_of(lines, [&](const std::string& l) { return text::Contains(l, c.line); }), c.present) << d;
    for (size_t i = 0; i < lines.size(); ++i)
      for (size_t j = i + 1; j < lines.size(); ++j) EXPECT_NE(lines[i], lines[j]) << d;
  }
  // The surgery of the metastasis the reports say was removed is its own.
  const std::string operata = text::ToLower(Of("diagnosi_metastasi_operata").diagnosi);
  EXPECT_TRUE(RE2::PartialMatch(operata, R"(metastasi epatic[ah][^;]*intervento chirurgico)")) << operata;
  // The primary keeps the side its reports write.
  const std::string mammella = text::ToLower(Of("diagnosi_mammella_metastasi").diagnosi);
  EXPECT_TRUE(RE2::PartialMatch(mammella, R"(mammari[^;]*sinistr|sinistr[^;]*mammari)")) << mammella;
}

// The decorso says what the reports say of the patient's state and course: the walking aid with
// its count, the walking distance and a wheelchair kept for outside trips as written; no aid
// where the report says there is none; no severe picture for a patient graded ECOG 0 or for a
// tumour in remission; the prognosis a report writes; no progressive decline for a mild,
// stable cognitive impairment. Each with its near miss: an ECOG 1 metastatic cancer stays
// severe, a failure with no written prognosis stays unfavourable, a cognitive impairment the
// report sees worsening stays progressive.
TEST_F(CertificateDiagnosi, TheDecorsoFollowsTheReports) {
  struct Case {
    const char* folder;
    std::vector<const char*> present, absent;  // lower-case words of the decorso
  } cases[] = {
      {"diagnosi_gonartrosi_bastoni", {"deambula con due bastoni canadesi", "autonomia di marcia 100 metri"}, {}},
      {"decorso_carrozzina_esterni", {"deambula con deambulatore", "carrozzina per gli spostamenti esterni"}, {"in carrozzina"}},
      {"decorso_senza_ausili", {}, {"ausili", "deambula con", "carrozzina"}},
      {"diagnosi_metastasi_operata", {}, {"quadro clinico severo"}},
      {"diagnosi_mammella_metastasi", {"quadro clinico severo"}, {}},
      {"prognosi_linfoma_remissione", {}, {"quadro clinico severo", "in relazione alla"}},
      {"prognosi_scritta_riservata", {"prognosi: riservata"}, {"sfavorevole"}},
      {"diagnosi_scompenso_grave", {"prognosi: sfavorevole"}, {}},
      {"prognosi_mci_stabile", {}, {"progressiv", "sfavorevole"}},
      {"prognosi_deterioramento_in_progressione", {"progressivo decadimento cognitivo"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string d = text::ToLower(Of(c.folder).decorso);
    for (const char* w : c.present) EXPECT_TRUE(text::Contains(d, w)) << w << "\n" << d;
    for (const char* w : c.absent) EXPECT_FALSE(text::Contains(d, w)) << w << "\n" << d;
  }
}

// A score whose band names a disease's grade is written as its value alone where the reports
// wrote that grade («sindrome depressiva lieve» beside GDS 12, which the band calls severe), or
// where the band table is not sure (the Hamilton scale); with no grade written, a sure band is
// written with its value.
TEST_F(CertificateDiagnosi, TheWrittenGradeWinsOverTheBand) {
  struct Case {
    const char* folder;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"diagnosi_scala_con_grado", {"GDS-15 12", "HAM-D 20"}, {"(depressione"}},
      {"diagnosi_scala_senza_grado", {"GDS-15 12 (depressione severa)", "HAM-D 20"}, {"HAM-D 20 ("}},
  };
  for (const auto& c : cases) {
    const std::string& d = Of(c.folder).decorso;
    for (const char* w : c.present) EXPECT_TRUE(text::Contains(d, w)) << c.folder << ": " << w << "\n" << d;
    for (const char* w : c.absent) EXPECT_FALSE(text::Contains(d, w)) << c.folder << ": " << w << "\n" << d;
  }
}

// The disease that grades the invalidity opens the invalidating group and the decorso, and no
// other text names another as the one that leads: a failing pump graded by its class and its
// ejection fraction, also on the letter of the acute decompensation that brought it in; a knee
// arthrosis walked on with crutches beside a vertebral collapse healed long ago; the lymphoedema
// a surgery left, above the cancer's mild voice (the scans negative for metastases still deny
// them); a drug-resistant focal epilepsy beside the anxiety it
// brings; the kidney a hypertension damaged, not the hypertension. Each with its near miss: a
// stable hypothyroidism, a collapse of this year still painful, an epilepsy seizure-free for
// years, a hypertension whose fundus change leaves sight alone.
TEST_F(CertificateDiagnosi, TheDiseaseThatGradesTheInvalidityLeads) {
  struct Case {
    const char* folder;
    const char* lead;                // lower-case words of the first invalidating line
    std::vector<const char*> altre;  // words that stay among the other conditions
    std::vector<const char*> never;  // words no text may write
  } cases[] = {
      {"guida_cuore_ridotto_e_rene", "scompenso cardiaco", {"ipotiroidismo"}, {}},
      {"guida_scompenso_alla_dimissione", "scompenso cardiaco", {}, {}},
      {"guida_ginocchi_e_vertebra_vecchia", "gonartrosi", {"crollo vertebrale"}, {}},
      {"guida_vertebra_recente_dolorosa", "crollo vertebrale", {}, {}},
      // The cancer's borrowed mild voice (11%, its performance status unwritten) weighs less than
      // the lymphoedema (25) its surgery left, yet a tumour in progress leads what it left.
      {"guida_mammella_e_linfedema", "carcinoma duttale della mammella", {}, {"metastasi"}},
      // Near miss: a tumour whose treatment and follow-up ended years ago leads nothing.
      {"guida_tumore_concluso_e_polmone", "bpco", {"retto"}, {"in comorbidit"}},
      {"stima_invalidita/epilessia_focale_e_ansia", "epilessia", {}, {"generalizzata convulsiva"}},
      {"stima_invalidita/epilessia_ferma_da_anni", "disturbo di panico", {"epilessia"}, {}},
      {"pressione_alta_e_rene_lieve", "insufficienza renale cronica", {}, {"per ipertensione"}},
      {"pressione_alta_e_fondo_oculare", "", {"ipertensione arteriosa"}, {}},
      {"pressione_alta_e_cuore_scompensato", "scompenso cardiaco", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Drafted& d = Of(c.folder);
    const std::string inv = d.invalidanti(), altre = d.altre(), dec = text::ToLower(d.decorso);
    if (*c.lead) {
      const std::string head = "patologie con rilevanza invalidante: ";
      ASSERT_TRUE(inv.starts_with(head)) << d.diagnosi;
      EXPECT_TRUE(inv.substr(head.size()).starts_with(c.lead)) << d.diagnosi;
      // The decorso opens with the same disease, before any comorbidity.
      const size_t at = dec.find(c.lead), with = dec.find("comorbidit");
      EXPECT_TRUE(at != std::string::npos && at < 40 && (with == std::string::npos || at < with)) << d.decorso;
    } else {
      EXPECT_FALSE(text::Contains(inv, "patologie con rilevanza invalidante")) << d.diagnosi;
    }
    for (const char* w : c.altre) {
      EXPECT_TRUE(text::Contains(altre, w)) << w << "\n" << d.diagnosi;
      EXPECT_FALSE(text::Contains(inv, w)) << w << "\n" << d.diagnosi;
    }
    for (const char* w : c.never) {
      EXPECT_FALSE(text::Contains(text::ToLower(d.diagnosi), w)) << w << "\n" << d.diagnosi;
      EXPECT_FALSE(text::Contains(dec, w)) << w << "\n" << d.decorso;
    }
  }
  // The hypertension counted through its kidney is named after it, never before.
  const std::string inv = Of("pressione_alta_e_rene_lieve").invalidanti();
  EXPECT_LT(inv.find("insufficienza renale"), inv.find("ipertensione")) << inv;
  // The seizure frequency the epileptologist writes grades the epilepsy in the decorso too, as
  // the count written.
  EXPECT_TRUE(text::Contains(text::ToLower(Of("stima_invalidita/epilessia_focale_e_ansia").decorso), "3-4 crisi al mese"))
      << Of("stima_invalidita/epilessia_focale_e_ansia").decorso;
}

// Forty long conditions: the diagnosi stays within the field, keeps the disabling ones first,
// and ends at a whole condition with the marker of a cut list; no condition is cut inside.
TEST_F(CertificateDiagnosi, TheDiagnosiIsCutAtAWholeCondition) {
  engine::ClinicalProfile p;
  std::vector<std::string> labels;
  for (int i = 0; i < 40; ++i) {
    engine::ProfiloCondizione c;
    c.Nome = "voce_" + std::to_string(i);
    c.Label = "Condizione cronica di lunga descrizione numero " + std::to_string(i) + " con interessamento plurisettoriale";
    c.Gravity = 5;
    labels.push_back(c.Label);
    p.Condizioni.push_back(c);
  }
  const std::string d = compose::ComposeDiagnosiRaggruppata(p);
  EXPECT_LE(text::RuneCount(d), 1000u) << d;
  EXPECT_TRUE(d.ends_with("; …")) << d;
  const size_t colon = d.find(": ");
  ASSERT_NE(colon, std::string::npos) << d;
  const std::string list = d.substr(colon + 2, d.size() - colon - 2 - std::string("; …").size());
  for (const auto& item : text::Split(list, "; "))
    EXPECT_NE(std::ranges::find(labels, std::string(text::TrimSpace(item))), labels.end()) << "[" << item << "]";
  // A short list is left whole, with its full stop.
  engine::ClinicalProfile few;
  few.Condizioni.assign(p.Condizioni.begin(), p.Condizioni.begin() + 3);
  EXPECT_TRUE(compose::ComposeDiagnosiRaggruppata(few).ends_with(".")) << compose::ComposeDiagnosiRaggruppata(few);
}

}  // namespace
}  // namespace breluna::analysis
