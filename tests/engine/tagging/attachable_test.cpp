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

  // Whether a document counts and the reason the physician reads when it does not are one decision.
  struct Case {
    const char* what;
    DocParsed doc;
    const char* reason;  // "" for a report that counts
  } cases[] = {
      {"report", {.NomeFile = "Referto cardiologico.pdf", .TipoReferto = "Visita Cardiologica"}, ""},
      {"GP-record export", {.NomeFile = "export.txt", .SorgenteMillewin = true},
       "stampa della cartella del medico curante: se ne leggono solo l'elenco dei problemi e le terapie"},
      {"GP-record type the GP-record reader reads",
       {.NomeFile = "scheda.pdf",
        .TipoReferto = "Cartella Clinica MMG",
        .Testo = "Cartella clinica di Neri Aldo\nLista dei problemi\n401.9 Ipertensione essenziale 03/2012 Attivo"},
       "stampa della cartella del medico curante: se ne leggono solo l'elenco dei problemi e le terapie"},
      // A family doctor's sheet in a layout that reader does not read is read as a report, or
      // nothing of it would count.
      {"GP-record type in a table the GP-record reader does not read",
       {.NomeFile = "scheda.pdf",
        .TipoReferto = "Cartella Clinica MMG",
        .Testo = "Ambulatorio di Medicina Generale - Dott. Sala\nData | Problema | Stato\n2012 | Ipertensione | attivo"},
       ""},
      {"portal document", {.NomeFile = "verbale.pdf", .SorgentePortale = true}, "documento scaricato dal portale, non un referto"},
      {"identity document", {.NomeFile = "scan.pdf", .TipoReferto = "Documento Identificativo"}, "documento d'identità"},
      {"filled certificate", {.NomeFile = "cert.pdf", .TipoReferto = "Certificato INPS compilato"}, "certificato INPS già compilato"},
      {"INPS letter", {.NomeFile = "lettera.pdf", .TipoReferto = "Documento INPS"}, "documento dell'INPS, non un referto"},
      {"name of a receipt", {.NomeFile = "ricevuta_1.pdf"}, "ricevuta"},
      {"signed copy", {.NomeFile = "Visita_signed.pdf", .TipoReferto = "Visita Cardiologica"}, "copia firmata di un documento"},
      {"notes", {.NomeFile = "appunti colloquio.docx"}, "appunti"},
      // The name speaks first: a receipt whose text reads as a visit is still a receipt.
      {"receipt read as a visit", {.NomeFile = "Ricevuta_ticket.pdf", .TipoReferto = "Visita Cardiologica"}, "ricevuta"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MotivoNonReferto(c.doc), c.reason) << c.what;
    EXPECT_EQ(IsAllegabileDoc(c.doc), std::string(c.reason).empty()) << c.what;
  }
}

}  // namespace
}  // namespace breluna::engine
