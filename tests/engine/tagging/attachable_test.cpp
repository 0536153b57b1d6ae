#include "engine/tagging/attachable.h"

#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

TEST(Attachable, ByFileNameOriginAndReportType) {
  ASSERT_TRUE(startup::Run().has_value());
  for (const char* name : {"certificato_123_04-05-2024_x.pdf", "Ricevuta_presentazione.pdf", "referto_signed.p7m.pdf",
                           "Stampa Millewin.pdf", "stampa_mille.pdf", "MILLE export.pdf", "milllewin.txt",
                           "portale_inps.pdf", "appunti visita.docx"})
    EXPECT_FALSE(isAllegabileSource(name)) << name;
  // "mille" inside a surname or a first name is a report.
  for (const char* name : {"Referto cardiologico.pdf", "Millesi Mario visita.pdf", "Camille_ecografia.pdf"})
    EXPECT_TRUE(isAllegabileSource(name)) << name;

  struct Case {
    const char* what;
    DocParsed doc;
    bool want;
  } cases[] = {
      {"report", {.NomeFile = "Referto cardiologico.pdf", .TipoReferto = "Visita Cardiologica"}, true},
      {"GP-record export", {.NomeFile = "export.txt", .SorgenteMillewin = true}, false},
      {"portal document", {.NomeFile = "verbale.pdf", .SorgentePortale = true}, false},
      {"identity document", {.NomeFile = "scan.pdf", .TipoReferto = "Documento Identificativo"}, false},
      {"filled certificate", {.NomeFile = "cert.pdf", .TipoReferto = "Certificato INPS compilato"}, false},
      {"name of a receipt", {.NomeFile = "ricevuta_1.pdf"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAllegabileDoc(c.doc), c.want) << c.what;
}

}  // namespace
}  // namespace breluna::engine
