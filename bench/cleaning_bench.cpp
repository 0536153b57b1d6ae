// The text-cleaning steps of the reader on a 50 KB report: boilerplate removal with the header
// kept apart, zoning, line-break repair, clinical date and report type.
#include <benchmark/benchmark.h>

#include <string>

#include "common/log.h"
#include "parser/boilerplate.h"
#include "parser/clinical_date.h"
#include "parser/line_breaks.h"
#include "parser/tipo_referto.h"
#include "parser/zoning.h"

namespace {

// A discharge letter of about 50 KB: letterhead, clinical paragraphs broken as a PDF layout
// breaks them, laboratory lines, a leaflet and a signature footer.
const std::string& report50k() {
  static const std::string text = [] {
    std::string s =
        "AZIENDA SANITARIA UNIVERSITARIA GIULIANO ISONTINA\nPresidio Ospedaliero Cattinara\n"
        "S.C. Medicina Interna - Direttore: Dott. Mario Rossi\nVia Giovanni Sai 1, 34128 Trieste\n"
        "Tel. 040 3991111 - Fax 040 3992222\nP.IVA 01234567890\n\nLETTERA DI DIMISSIONE\n"
        "Nosologico N. 2025012345\nPaziente: ROSSI MARIO nato il 01/02/1950\nData di ricovero: 03/02/2025\n"
        "Data di dimissione: 14/02/2025\n\n";
    int i = 0;
    while (s.size() < 49 * 1024) {
      s += "Anamnesi: il paziente riferisce dispnea da sforzo ingravescente e edemi declivi, in\n"
           "trattamento con diuretico dell'ansa e betabloccante; la funzione renale risulta\n"
           "lievemente ridotta con creatinina in lieve aumento rispetto ai controlli precedenti.\n"
           "Glicemia " + std::to_string(90 + i % 40) + " mg/dL\nCreatinina 1,4 mg/dL\n"
           "- furosemide 25 mg al mattino\n- bisoprololo 2,5 mg\n"
           "Esame obiettivo: toni validi, soffio sistolico 2/6 al focolaio mitralico, murmure\n"
           "vescicolare ridotto alle basi. Decorso clinico regolare, la citt à di residenza\n"
           "e il domicilio sono stati verificati.\n\n";
      ++i;
    }
    s += "Foglio informativo per il paziente\nIn caso di peggioramento della dispnea contattare il medico.\n"
         "Diagnosi: scompenso cardiaco cronico riacutizzato.\n\nTrieste, lì 14/02/2025\n"
         "Il Medico Refertante\nDott. Paolo Ferri\nDocumento firmato digitalmente ai sensi della normativa vigente\n"
         "Pagina 1 di 1\n";
    return s;
  }();
  return text;
}

void setUp() {
  breluna::log::SetStderrEnabled(false);
  (void)breluna::parser::BoilerplateStartup();
  breluna::parser::ZoningStartup();
  breluna::parser::ClinicalDateStartup();
  breluna::parser::loadTipoRefertoPatterns();
}

void BM_PulisciConservandoIntestazione50K(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(breluna::parser::PulisciConservandoIntestazione(report50k()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(report50k().size()));
}
BENCHMARK(BM_PulisciConservandoIntestazione50K)->Unit(benchmark::kMillisecond);

void BM_DetectZones50K(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(breluna::parser::DetectZones(report50k()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(report50k().size()));
}
BENCHMARK(BM_DetectZones50K)->Unit(benchmark::kMillisecond);

void BM_CleanLineBreaks50K(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(breluna::parser::CleanLineBreaks(report50k()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(report50k().size()));
}
BENCHMARK(BM_CleanLineBreaks50K)->Unit(benchmark::kMillisecond);

void BM_ExtractClinicalDate50K(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(breluna::parser::extractClinicalDate(report50k(), breluna::Time{}));
}
BENCHMARK(BM_ExtractClinicalDate50K)->Unit(benchmark::kMicrosecond);

void BM_DetectTipoRefertoClean50K(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(breluna::parser::detectTipoRefertoClean(report50k()));
}
BENCHMARK(BM_DetectTipoRefertoClean50K)->Unit(benchmark::kMillisecond);

}  // namespace
