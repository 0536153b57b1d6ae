// The objective examination of the certificate is the patient's state now: the examination of
// the newest report that writes one, an admission's only when nothing later examines the patient
// (and then said to be the admission's), never a diary row, a recognition smudge, a treatment's
// toxicity or the course glued after it; the eyes' acuity with both its readings and the past
// operations as the reports write them, the catheter procedures not among them.
#include <gtest/gtest.h>

#include <map>

#include "analysis/folder_profile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/old_format.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/sections/esame_obiettivo.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct EsameDelMomento {
  std::string obiettivita;  // the certificate's section
  std::string tuttiIReperti;  // every report's findings, composed together
  std::string pregressoChirurgico;
};

class ExaminationOfTheMoment : public QuietFolderTest {
 protected:
  static const EsameDelMomento& Of(const std::string& folder) {
    static std::map<std::string, EsameDelMomento> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    EsameDelMomento e;
    if (got) {
      e.obiettivita = compose::ComposeObiettivitaV2(got->profile).value_or("");
      const auto& reports = got->profile.Referti;
      e.tuttiIReperti = compose::composeEsameObiettivoSigns(engine::mergeRepertiDedup(
          engine::ExtractEsameObiettivo(reports), engine::SegniObiettiviDeiReferti(reports)));
      e.pregressoChirurgico = engine::extractSurgicalProceduresFromVerbatim("", &got->profile);
    }
    return cache.emplace(folder, std::move(e)).first->second;
  }
};

// A follow-up visit's examination, months after a stroke unit's admission examination, is the one
// copied; a laboratory sheet newer than both examines nothing and displaces nothing. The near
// miss: a stay's admission examination followed only by a chest X-ray is still copied, marked as
// the admission's, and the X-ray's findings never join it.
TEST_F(ExaminationOfTheMoment, NewestReportThatExaminesIsCopied) {
  struct Case {
    const char* folder;
    std::vector<const char*> kept, absent;
  } cases[] = {
      {"esame_visita_dopo_il_ricovero",
       {"ipostenia dell'arto superiore destro 4/5", "deambulazione autonoma con bastone", "(Visita"},
       {"soporoso", "emiplegia destra", "afasia globale", "deviazione coniugata", "all'ingresso", "Emoglobina"}},
      {"esame_solo_all_ingresso",
       {"rantoli crepitanti bibasali", "turgore giugulare", "esame all'ingresso"},
       {"versamento pleurico", "ombra cardiaca", "addensamenti"}},
  };
  for (const auto& c : cases) {
    const std::string& o = Of(c.folder).obiettivita;
    for (const char* k : c.kept) EXPECT_TRUE(text::Contains(o, k)) << c.folder << ": " << k << "\n" << o;
    for (const char* a : c.absent) EXPECT_FALSE(text::Contains(o, a)) << c.folder << ": " << a << "\n" << o;
  }
}

// Four reports, each with an examination and something written beside it that is no finding: a
// seizure diary's rows under the neurological examination, a radiotherapy visit's toxicity and
// response, a surgical check's course on the same line, a smudge the recognition read between two
// lines of a chest examination. The near miss: each report's own short findings stay, the
// surgical check's «addome trattabile, non dolente» among them.
TEST_F(ExaminationOfTheMoment, WhatIsNoExaminationNeverBecomesOne) {
  const std::string& all = Of("esame_righe_non_cliniche").tuttiIReperti;
  for (const char* kept : {"nervi cranici nella norma", "mucosa orale iperemica", "addome trattabile, non dolente",
                           "rari sibili espiratori basali", "Toni cardiaci ritmici"})
    EXPECT_TRUE(text::Contains(all, kept)) << kept << "\n" << all;
  for (const char* foreign : {"02/12/2025", "clonie", "morso della lingua", "cianosi", "Diario", "Tossicit", "mucosite",
                              "xerostomia", "beneficio parziale", "linfoadenopatia", "Decorso", "episodio febbrile",
                              "paracetamolo", " rn", "~", "^^", " tl "})
    EXPECT_FALSE(text::Contains(all, foreign)) << foreign << "\n" << all;
}

// The visual acuity keeps both readings with their words and every eye's figure; the past
// operations keep the acronyms as written and no section label, and an angioplasty, a stent or a
// valve placed through a catheter is no operation. The near miss: the bypass and the
// laparoscopic cholecystectomy stay under the surgical history.
TEST_F(ExaminationOfTheMoment, AcuityAndOperationsStayWhole) {
  const EsameDelMomento& e = Of("esame_visus_e_interventi");
  for (const char* kept : {"Visus naturale OD 5/10", "OS 4/10", "corretto OD 8/10", "OS 7/10"})
    EXPECT_TRUE(text::Contains(e.obiettivita, kept)) << kept << "\n" << e.obiettivita;
  for (const char* kept : {"bypass aorto-coronarico su IVA", "colecistectomia laparoscopica nel 2015"})
    EXPECT_TRUE(text::Contains(e.pregressoChirurgico, kept)) << kept << "\n" << e.pregressoChirurgico;
  for (const char* absent : {"nnamnesi", "PTCA", "ptca", "stent", "TAVI", "tavi", "transcatetere", " iva "})
    EXPECT_FALSE(text::Contains(e.pregressoChirurgico, absent)) << absent << "\n" << e.pregressoChirurgico;
}

}  // namespace
}  // namespace breluna::analysis
