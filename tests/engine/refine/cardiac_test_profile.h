// Small builders for the cardiac and renal pass tests: a profile from conditions and reports.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "engine/tagging/record.h"

namespace breluna::testutil {

inline engine::ProfiloCondizione Cond(std::string nome, std::string label = "", std::string stadio = "",
                                      std::string contesto = "") {
  engine::ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = std::move(label);
  c.Modifiers.Stadio = std::move(stadio);
  c.Contesto = std::move(contesto);
  return c;
}

// A report; year 0 leaves it undated.
inline engine::DocParsed Report(std::string testo, std::string tipo = "Visita cardiologica", int year = 0,
                                int month = 1, int day = 1, std::string file = "referto.pdf") {
  engine::DocParsed d;
  d.Testo = std::move(testo);
  d.TipoReferto = std::move(tipo);
  d.NomeFile = std::move(file);
  if (year) d.DataDocumento = *MakeUTC(year, month, day, 0, 0, 0);
  return d;
}

// The profile's reports and their annotated record, as the pass list leaves them.
inline void WithReports(engine::ClinicalProfile& p, std::vector<engine::DocParsed> docs) {
  p.Documenti = std::move(docs);
  p.Referti = engine::BuildRecord(p.Documenti, {});
}

inline Time UTCDay(int y, int m, int d) { return *MakeUTC(y, m, d, 0, 0, 0); }

}  // namespace breluna::testutil
