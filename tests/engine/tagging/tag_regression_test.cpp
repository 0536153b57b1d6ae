// Side-by-side check of the tagger: the written reports of the demonstration patient and a few
// dense invented letters are tagged and compared, tag by tag and field by field, with the tags
// recorded in data/tag_regression.json. Any change to what the tagger finds, in which order,
// with which contexts, offsets or dates shows here as a named difference.
//
// Only the findings of the condition loop, the order notes and the section excerpts are
// compared: the laboratory, drug and extractor steps record their own expectations.
//
// When a change of results is intended, rewrite the record and review its diff:
//   BRELUNA_UPDATE_TAG_RECORD=1 ./tests/test_engine --gtest_filter='TagRegression*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "analysis/conversion.h"
#include "common/log.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"
#include "parser/parse_file.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

// Dense letters that walk through the guards: negations before and after, family history,
// hedges, comparisons, questions, checklists, anti-sections, headed sections and dates.
const char* kLetters[][2] = {
    {"lettera_densa.txt",
     "LETTERA DI DIMISSIONE\nAnamnesi patologica remota: ipertensione arteriosa dal 2012 in terapia con ramipril, "
     "diabete mellito tipo 2 diagnosticato nel 03/2015 in terapia con metformina. Pregresso infarto miocardico "
     "acuto (2018) trattato con PTCA. Fibrillazione atriale parossistica in TAO.\n"
     "Anamnesi familiare: padre con cardiopatia ischemica, madre affetta da diabete; sorella con carcinoma della "
     "mammella.\nNega allergie. Non broncopneumopatia cronica ostruttiva. Si esclude insufficienza renale cronica.\n\n"
     "Esame obiettivo: PA 140/85 mmHg. Edemi declivi assenti. Non soffi.\n"
     "Ecocardiogramma: FE 45%, ipocinesia apicale. Insufficienza mitralica lieve. Sospetta stenosi aortica, da "
     "rivalutare. Ictus? Da escludere embolia polmonare.\n\n"
     "Diagnosi: cardiopatia ischemica cronica. Scompenso cardiaco in classe NYHA II. Obesità (BMI 32). "
     "Gonartrosi bilaterale. Ipotiroidismo in terapia sostitutiva. Ipoacusia neurosensoriale bilaterale. "
     "BPCO vs asma bronchiale.\n\nTerapia alla dimissione: ramipril 5 mg, bisoprololo 2,5 mg.\n"},
    {"checklist.txt",
     "SCHEDA ANAMNESTICA\nPatologie:\n  Diabete          NO\n  Ipertensione     SI\n  Epilessia        no\n"
     "  Asma bronchiale  [x]\nDepressione: negativo\nNeoplasie: nessuna\n"
     "Conclusioni: morbo di Parkinson in fase iniziale, deterioramento cognitivo lieve non confermato.\n"
     "In caso di dolore toracico rivolgersi al pronto soccorso. Screening per carcinoma del colon.\n"},
    {"oncologia.txt",
     "Visita oncologica del 12/09/2024.\nDiagnosi: adenocarcinoma del colon sinistro pT3 N1 M0, operato nel "
     "2023, in follow-up. Metastasi epatiche escluse alla TC. Familiarità oncologica per carcinoma gastrico "
     "(nonno paterno).\nGiudizio diagnostico: neoplasia del colon in remissione; insufficienza renale "
     "lieve (creatinina 1,4 mg/dL, valori di riferimento 0,7-1,2).\nQuadro clinico: artrite reumatoide "
     "in terapia con metotrexato; osteoporosi con frattura vertebrale D12.\n"},
};

Json Record(const DocParsed& d) {
  Json tags = Json::array();
  for (const auto& t : TagDocument(d))
    if (t.Categoria == "condizione" || t.Categoria == "quesito" || t.Categoria == "sezione") tags.push_back(ToJson(t));
  return {{"file", d.NomeFile}, {"tags", tags}};
}

Json CurrentRecord() {
  Json out = Json::array();
  std::string demo = testutil::SourceDir() + "/demo/Referti demo/";
  log::SetStderrEnabled(false);
  for (const char* f : {"VRDNNA50C52F205O_lettera_dimissione.pdf", "VRDNNA50C52F205O_referto_laboratorio_fse_2025-09-15.pdf",
                        "fse_referto_laboratorio_2025-12-01.pdf", "referto_laboratorio_2025-03-10.pdf",
                        "visita_cardiologica.docx", "visita_diabetologica.rtf"}) {
    auto doc = parser::ParseFile(demo + f);
    if (!doc) {
      ADD_FAILURE() << f << ": " << doc.error().message;
      continue;
    }
    out.push_back(Record(analysis::parsedDocToDocParsed(*doc)));
  }
  log::SetStderrEnabled(true);
  for (const auto& [name, text] : kLetters) {
    DocParsed d;
    d.NomeFile = name;
    d.Testo = text;
    d.TipoReferto = "Lettera di dimissione";
    d.DataDocumento = *MakeDate(2024, 10, 1);
    d.OrderNotes = {"Quesito: sospetta BPCO in paziente con diabete mellito tipo 2"};
    out.push_back(Record(d));
  }
  return out;
}

TEST(TagRegression, SameTagsAsRecorded) {
  ASSERT_TRUE(startup::Run().has_value());
  std::string path = testutil::SourceDir() + "/tests/engine/tagging/data/tag_regression.json";
  Json now = CurrentRecord();
  if (std::getenv("BRELUNA_UPDATE_TAG_RECORD")) {
    std::ofstream(path) << now.dump(1) << "\n";
    GTEST_SKIP() << "record rewritten: " << path;
  }
  Json want = Json::parse(testutil::ReadFile(path), nullptr, false);
  ASSERT_FALSE(want.is_discarded()) << path;
  ASSERT_EQ(now.size(), want.size());
  for (size_t d = 0; d < now.size(); ++d) {
    const Json& a = now[d]["tags"];
    const Json& b = want[d]["tags"];
    std::string file = now[d]["file"];
    EXPECT_EQ(a.size(), b.size()) << file;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      EXPECT_EQ(a[i], b[i]) << file << " tag " << i << "\n got: " << a[i].dump() << "\nwant: " << b[i].dump();
  }
}

}  // namespace
}  // namespace breluna::engine
