/*
 * Places a laboratory name under a body system by asking a fixed name table first and the
 * specialty sets second. The start-up step builds both tables into one shared structure, and it
 * must run before the first lookup, since empty tables place nothing. A lookup normalises the name
 * for the table but hands the specialty test the name as the caller wrote it.
 */
#include "engine/knowledge/body_system_export.h"

#include <map>
#include <utility>
#include <vector>

#include "common/text.h"
#include "engine/knowledge/compose_config.h"

namespace breluna::engine {
namespace {

struct SpecialtyRow {
  const char* specialty;
  const char* system;
};

// The labs map is keyed by lower-case names, the form LabApparato searches with. Its std::less<>
// comparator allows lookups by other string types without building a key.
struct Tables {
  std::vector<SpecialtyRow> specialties;
  std::map<std::string, std::string, std::less<>> labs;
};
Tables& T() {
  static Tables t;
  return t;
}

}  // namespace

startup::LoadResult initBodySystemExport() {
  // Everything is built in a local value and moved in at the end, so running the step again
  // replaces the tables rather than adding to them.
  Tables t;
  // Earlier rows win: a value the table does not know, in the cardiology and the nephrology
  // sets, is cardiovascular.
  t.specialties = {
      {"cardiologia", "cardiovascolare"}, {"nefrologia", "renale"},
      {"oncologia", "oncologico"},        {"diabetologia", "endocrino"},
      {"endocrinologia", "endocrino"},    {"ematologia", "ematologico"},
      {"pneumologia", "respiratorio"},    {"neurologia", "neurologico"},
      {"reumatologia", "muscoloscheletrico"},
  };
  // Keys must be written trimmed and in lower case, because the lookup normalises only the name it
  // is asked for. A key with a capital letter would never be found.
  const std::pair<const char*, const char*> labs[] = {
      {"alt", "epatico"},
      {"ast", "epatico"},
      {"ggt", "epatico"},
      {"fosfatasi_alcalina", "epatico"},
      {"bilirubina_totale", "epatico"},
      {"bilirubina_diretta", "epatico"},
      {"bilirubina", "epatico"},
      {"amilasi", "epatico"},
      {"lipasi", "epatico"},
      {"albumina", "epatico"},
      {"pseudocolinesterasi", "epatico"},
      {"mcv", "ematologico"},
      {"ematocrito", "ematologico"},
      {"eritrociti", "ematologico"},
      {"mch", "ematologico"},
      {"mchc", "ematologico"},
      {"rdw", "ematologico"},
      {"reticolociti", "ematologico"},
      {"acido_urico", "renale"},
      {"azotemia", "renale"},
      {"urea", "renale"},
      {"microalbuminuria", "renale"},
      // kidney function and electrolytes
      {"creatinina", "renale"},
      {"egfr", "renale"},
      {"cistatina_c", "renale"},
      {"proteinuria", "renale"},
      {"albumina_creatinina", "renale"},
      {"sodio", "renale"},
      {"potassio", "renale"},
      {"cloro", "renale"},
      {"magnesio", "renale"},
      {"calcemia", "renale"},
      {"calcio_ionizzato", "renale"},
      {"fosforemia", "renale"},
      {"bicarbonati", "renale"},
      // the blood count
      {"emoglobina", "ematologico"},
      {"leucociti", "ematologico"},
      {"neutrofili", "ematologico"},
      {"linfociti", "ematologico"},
      {"monociti", "ematologico"},
      {"eosinofili", "ematologico"},
      {"basofili", "ematologico"},
      {"piastrine", "ematologico"},
      {"ferritina", "ematologico"},
      {"sideremia", "ematologico"},
      {"ferro", "ematologico"},
      // lipids and glucose
      {"colesterolo_totale", "endocrino"},
      {"colesterolo_hdl", "endocrino"},
      {"colesterolo_ldl", "endocrino"},
      {"trigliceridi", "endocrino"},
      {"glicemia", "endocrino"},
      {"hba1c", "endocrino"},
      {"peptide_c", "endocrino"},
      // a tumour marker no specialty set lists
      {"ca_15_3", "oncologico"},
      {"dlco", "respiratorio"},
      {"tlc", "respiratorio"},
      {"frequenza_respiratoria", "respiratorio"},
      {"saturazione", "respiratorio"},
      {"spo2", "respiratorio"},
      {"nt_probnp", "cardiovascolare"},
      {"bnp", "cardiovascolare"},
      {"anti_tpo", "endocrino"},
      {"anti_tg", "endocrino"},
      {"tireoglobulina", "endocrino"},
      {"trab", "endocrino"},
      {"folati", "ematologico"},
      {"vitamina_b12", "ematologico"},
      {"saturazione_transferrina", "ematologico"},
      {"transferrina", "ematologico"},
      {"neutrofili_n", "ematologico"},
      {"linfociti_n", "ematologico"},
      {"monociti_n", "ematologico"},
      {"eosinofili_n", "ematologico"},
      {"basofili_n", "ematologico"},
      {"d_dimero", "ematologico"},
      {"proteine_creatinina", "renale"},
      {"bilirubina_indiretta", "epatico"},
  };
  // emplace keeps the entry already present, so if a name were listed twice the earlier row would
  // win and the later one would be ignored without an error.
  for (const auto& [lab, system] : labs) t.labs.emplace(lab, system);
  T() = std::move(t);
  return startup::TableSizes{{"specialties", T().specialties.size()}, {"labs", T().labs.size()}};
}

std::string LabApparato(std::string_view lab) { return LabApparato(lab, IsLabSpecialtyRelevant); }

// For example, " HbA1c " becomes "hba1c", the table answers "endocrino" and no specialty is asked.
// A name without a row goes through the specialties in order until one accepts it.
std::string LabApparato(std::string_view lab, const LabSpecialtyTest& inSpecialty) {
  std::string key = text::ToLower(text::TrimSpace(lab));
  if (auto it = T().labs.find(key); it != T().labs.end()) return it->second;
  // Calling an empty std::function would throw, so an empty test skips the specialties and the
  // result is "".
  if (inSpecialty) {
    // The first accepting row decides. A value in both the nephrology and the oncology sets, but
    // not in cardiology, therefore comes out as "renale".
    for (const auto& row : T().specialties)
      if (inSpecialty(lab, row.specialty)) return row.system;
  }
  return "";
}

}  // namespace breluna::engine
