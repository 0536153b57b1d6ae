// Accredited institutional tables: six embedded documents that transcribe tables of public
// institutions, loaded once into one index.
//
//   order  short name                              document
//   1      "INAIL Tab. 2000"                       fonte_inail_tabella_2000.json
//   2      "INPS Tab. Inv. Civ. 1992"              fonte_inps_invalidita_civile_1992.json
//   3      "AIFA Piani Ter."                       fonte_aifa_piani_terapeutici.json
//   4      "ISTAT Classif. Disabilita'"            fonte_istat_disabilita.json
//   5      "ISS Reg. Malattie Rare"                fonte_iss_malattie_rare.json
//   6      "Min. Salute Esenzioni (DM 329/1999)"   fonte_ministero_esenzioni.json
//
// The engine uses the index twice: at start-up the enrichment (accredited_sources.h) adds the
// administrative and legal phrasings of a condition's rows to that condition's keywords, and
// during tagging CondByExemptionCode maps the exemption code of a structured record to a
// catalogue condition:
//
//   if (auto row = fonti_accreditate::CondByExemptionCode("013.250"))
//     use(row->MapsToCondition);  // "diabete_tipo2"
//
// The tables add vocabulary only; they never infer a condition by themselves.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/jsondoc.h"

namespace breluna::engine::fonti_accreditate {

// One row of a table; every key is optional. Percentuale, MapsToTherapy, GravityHint,
// IndicazionePrincipale, PianoTerapeutico and AIC are kept but no analysis step reads them.
struct AccreditedEntry {
  std::string Voce;                     // voce: the row's wording in the source table
  int Percentuale = 0;                  // percentuale
  std::string MapsToCondition;          // maps_to_condition: "" = the row maps nothing
  std::string MapsToTherapy;            // maps_to_therapy_class
  std::vector<std::string> AddKeywords;  // add_keywords
  int GravityHint = 0;                  // gravity_hint
  std::string Source;                   // _source_tag, replaced by the table's short name
  std::string CodiceEsenzione;          // codice_esenzione, e.g. "013.250"
  std::string FarmacoAttivo;            // farmaco_attivo
  std::vector<std::string> Brand;       // brand
  std::string IndicazionePrincipale;    // indicazione_principale
  bool PianoTerapeutico = false;        // piano_terapeutico
  std::string AIC;                      // aic
};

struct AccreditedIndex {
  // Every row with a condition, in table order then document order.
  std::map<std::string, std::vector<AccreditedEntry>> ByCondition;
  // Keyword as written -> "<short name> — <voce>" of the last row that gives it.
  std::map<std::string, std::string> KeywordSources;
  // Active ingredient / brand -> the last row that names it.
  std::map<std::string, AccreditedEntry> PharmaByActive;
  std::map<std::string, AccreditedEntry> PharmaByBrand;
  // Three-digit exemption key -> the first row with that exemption code and a condition.
  std::map<std::string, AccreditedEntry> ExemptionByCode;
};

// The index, built on the first call (during start-up, from the start's documents) and the same
// on every later call, whatever `docs` it is given. A table that does not parse is logged
// ("[fonti_accreditate] parse %s: %v") and adds nothing.
const AccreditedIndex& Load(const jsondoc::Source& docs = {});

// The row that maps the exemption code to a condition, or nullopt when there is none or the
// index has not been built (this never builds it). The key of a code is its first run of three
// digits, letters before it skipped: "013.250", "013" and "cod. 013" give "013"; "13" and "C01"
// give no key.
std::optional<AccreditedEntry> CondByExemptionCode(std::string_view code);

// Drops the index, so that the next Load builds it again from its documents. Only the
// engine's stage 1, which restarts the whole start-up, calls it.
void Reset();

}  // namespace breluna::engine::fonti_accreditate
