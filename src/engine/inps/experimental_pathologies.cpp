/*
 * Keeps one process-wide registry of pathologies and answers lookups on it by ICD-9 prefix or by
 * identifier. initExperimentalPathologies fills the shared State with the built-in entries;
 * loadExperimentalPathologies then builds a second State from the JSON document and swaps it in
 * only when it holds a pathology. The init step has to come first: run later, it would put the
 * built-in entries back over the loaded ones. Both sources take their category labels from the
 * same fixed table.
 */
#include "engine/inps/experimental_pathologies.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/log.h"

namespace breluna::engine {
namespace {

struct State {
  std::vector<PatSperEntry> registry;
  std::map<PatologiaSperimentale, PatSperDocumentInfo> infos;
};
State& S() {
  static State s;
  return s;
}

// The reference points into the static table or to the static empty string, so it stays valid
// after the call. An empty result means an unknown key, which CategoriaPortaleByKey turns into
// nullopt; no real category may therefore have an empty label.
const CategoriaPortale& Label(std::string_view key) {
  static const CategoriaPortale none;
  for (const auto& [k, label] : CategoriePortale())
    if (k == key) return label;
  return none;
}

DocObbligatorio Doc(std::string_view id, std::string_view tipo, std::string_view descrizione) {
  return {std::string(id), std::string(tipo), std::string(descrizione), false};
}

void AddUnique(std::vector<CategoriaPortale>& v, const CategoriaPortale& c) {
  if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
}

// The pointer goes into the live registry and dangles once init or load replaces the State, so
// callers copy from it at once. With a repeated id the earlier entry answers.
const PatSperEntry* Find(std::string_view id) {
  for (const auto& e : S().registry)
    if (e.ID == id) return &e;
  return nullptr;
}

// One pathology object of the document.
PatSperEntry ReadEntry(const Json& p, PatSperDocumentInfo& info) {
  PatSperEntry e;
  e.ID = jsondoc::GetString(p, "id");
  e.Label = jsondoc::GetString(p, "label");
  e.PrefissoICD9 = jsondoc::GetString(p, "prefisso_icd9");
  info.RiferimentoNormativo = jsondoc::GetString(p, "riferimento_normativo");
  info.FinestraValiditaMesi = static_cast<int>(jsondoc::GetInt(p, "finestra_validita_mesi"));
  auto docs = p.find("docs_obbligatori");
  // Without a usable list the pathology is still registered, with its prefix but no requirements
  // or categories.
  if (docs == p.end() || !docs->is_array()) return e;
  for (const auto& d : *docs) {
    if (!d.is_object()) continue;
    DocObbligatorio doc = Doc(e.ID, jsondoc::GetString(d, "tipo"), jsondoc::GetString(d, "descrizione"));
    // Has to run before the push_back below, which moves doc and its Descrizione away.
    // Requirements with the same description share one slot, where the last window read stays.
    info.DocFinestraMesi[doc.Descrizione] = static_cast<int>(jsondoc::GetInt(d, "finestra_mesi"));
    e.Docs.push_back(std::move(doc));
    std::string key = jsondoc::GetString(d, "categoria");
    // A requirement with no category, or an unknown one, is already in Docs; it just adds nothing
    // to Categorie.
    if (key.empty()) continue;
    if (auto label = CategoriaPortaleByKey(key))
      AddUnique(e.Categorie, *label);
    else
      log::Printf("WARN: experimental_pathologies: categoria sconosciuta %q per patologia %q", key, e.ID);
  }
  return e;
}

}  // namespace

// The document's categoria field and the built-in lists refer to these keys, while entries store
// the labels; renaming a key affects both sources.
const std::vector<std::pair<std::string, CategoriaPortale>>& CategoriePortale() {
  static const std::vector<std::pair<std::string, CategoriaPortale>> t = {
      {"CatUlterioriProve", "Ulteriori prove documentali"},
      {"CatAltraCertificazione", "Altra certificazione medica gia' rilasciata"},
      {"CatRefertiComplicanze", "Referti e indagini relativi alle complicanze"},
      {"CatEsamiLaboratorio", "Esami di laboratorio e liquorali"},
      {"CatHbA1c", "Emoglobina glicata (A1c) recente"},
      {"CatRelazioneDiabetica", "Relazione stato condizione diabetica"},
      {"CatRicoveriPSDiabete", "Ricoveri (dimissione) e/o accessi PS per diabete"},
      {"CatVisusRetinopatia", "Visus corretto e CV, Fundus Oculi, OCT o FAG"},
      {"CatVGFNefropatia", "VGF, proteinuria e albuminuria"},
      {"CatNeurologiaEMG", "Valut. neurologica, EMG, test NAD"},
      {"CatAngiologiaECD", "Valut. angiologica, ECD Art. AAII,AngioTAC o RM vasi periferici"},
      {"CatDSM5TR", "Cert. specialistica con gravita' sec. DSM-5 TR"},
      {"CatVineland", "Score report Vineland-II Survey Interview Form"},
      {"CatAltriTest", "Eventuali ulteriori test/questionari"},
      {"CatCertNeurologicaEDSS", "Certificazione neurologica (con RMN e EDSS)"},
      {"CatRMNEncefalo", "RMN encefalo"},
      {"CatScalaEDSS", "Scala EDSS"},
      {"CatPEV", "PEV, PEU, PESS"},
  };
  return t;
}

std::optional<CategoriaPortale> CategoriaPortaleByKey(std::string_view key) {
  const CategoriaPortale& l = Label(key);
  if (l.empty()) return std::nullopt;
  return l;
}

// Categorie is filled through Label, which gives an empty string for a key the table lacks, so
// each key written here must exist there exactly. Unlike AddUnique, push_back lets repeats
// through.
std::vector<PatSperEntry> BuiltinPatSperRegistry() {
  const char* dm = "DIABETE_TIPO_2";
  const char* au = "SPETTRO_AUTISTICO";
  const char* sm = "SCLEROSI_MULTIPLA";
  const char* ob = "obbligatorio";
  const char* ut = "utile";
  PatSperEntry diabete{dm, "Diabete tipo 2", "250",
                       {Doc(dm, ob, "Emoglobina glicata (A1c) recente"),
                        Doc(dm, ob, "Relazione stato condizione diabetica (SSN/accreditata, <12 mesi)"),
                        Doc(dm, ob, "Ricoveri/accessi PS correlati al diabete"),
                        Doc(dm, ob, "Referti e indagini relativi alle complicanze"),
                        Doc(dm, ut, "Retinopatia: visus corretto e CV, Fundus Oculi, OCT o FAG"),
                        Doc(dm, ut, "Nefropatia: VGF, proteinuria e albuminuria"),
                        Doc(dm, ut, "Neuropatia: valut. neurologica, EMG, test NAD"),
                        Doc(dm, ut, "Arteriopatia: valut. angiologica, ECD Art. AAII")},
                       {}};
  for (const char* k : {"CatHbA1c", "CatRelazioneDiabetica", "CatRicoveriPSDiabete", "CatRefertiComplicanze",
                        "CatVisusRetinopatia", "CatVGFNefropatia", "CatNeurologiaEMG", "CatAngiologiaECD"})
    diabete.Categorie.push_back(Label(k));
  PatSperEntry autismo{au, "Spettro autistico", "299",
                       {Doc(au, ob, "Cert. specialistica con gravita' sec. DSM-5 TR"),
                        Doc(au, ob, "Score report Vineland-II Survey Interview Form"),
                        Doc(au, ut, "Eventuali ulteriori test/questionari"),
                        Doc(au, ut, "Altra certificazione medica gia' rilasciata")},
                       {}};
  for (const char* k : {"CatDSM5TR", "CatVineland", "CatAltriTest"}) autismo.Categorie.push_back(Label(k));
  PatSperEntry sclerosi{sm, "Sclerosi multipla", "340",
                        {Doc(sm, ob, "Certificazione neurologica (con RMN e EDSS)"), Doc(sm, ob, "RMN encefalo"),
                         Doc(sm, ob, "Scala EDSS"), Doc(sm, ut, "PEV, PEU, PESS"),
                         Doc(sm, ut, "Esami di laboratorio e liquorali"), Doc(sm, ut, "Ulteriori prove documentali"),
                         Doc(sm, ut, "Altra certificazione medica gia' rilasciata")},
                        {}};
  for (const char* k : {"CatCertNeurologicaEDSS", "CatRMNEncefalo", "CatScalaEDSS", "CatPEV"})
    sclerosi.Categorie.push_back(Label(k));
  return {std::move(diabete), std::move(autismo), std::move(sclerosi)};
}

const std::vector<PatSperEntry>& PatSperRegistry() { return S().registry; }
const std::map<PatologiaSperimentale, PatSperDocumentInfo>& PatSperDocumentInfos() { return S().infos; }

// Compares the first three bytes and ignores what follows: with the built-in entries "250.00" and
// "25000" both give the diabetes one, "25" gives nothing. An entry whose prefix is not exactly
// three bytes long never matches, so an empty prefix cannot catch every code.
std::optional<PatologiaSperimentale> IsPatologiaSperimentale(std::string_view code) {
  if (code.size() < 3) return std::nullopt;
  for (const auto& e : S().registry)
    if (e.PrefissoICD9.size() == 3 && code.substr(0, 3) == e.PrefissoICD9) return e.ID;
  return std::nullopt;
}

// Because it is a copy, a caller can set Presente without marking the shared registry.
std::vector<DocObbligatorio> GetDocsObbligatori(std::string_view id) {
  const PatSperEntry* e = Find(id);
  return e ? e->Docs : std::vector<DocObbligatorio>{};
}

std::vector<CategoriaPortale> GetCategoriePatologia(std::string_view id) {
  const PatSperEntry* e = Find(id);
  return e ? e->Categorie : std::vector<CategoriaPortale>{};
}

startup::LoadResult initExperimentalPathologies() {
  // Replaces the side table with an empty one too. The category count below also builds the static
  // label table now, not at the first lookup.
  S() = State{BuiltinPatSperRegistry(), {}};
  return startup::TableSizes{{"categorie", CategoriePortale().size()}, {"patologie", S().registry.size()}};
}

startup::LoadResult loadExperimentalPathologies(const jsondoc::Source& documents) {
  auto doc = jsondoc::LoadObject(documents, "experimental_pathologies.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto list = doc->find("patologie");
  // A missing or null list is treated like an empty one; another type is refused before the State
  // is touched.
  if (list != doc->end() && !list->is_null() && !list->is_array())
    return startup::DocumentFailed(Error{"patologie: attesa una lista"});
  State next;
  if (list != doc->end() && list->is_array())
    for (const auto& p : *list) {
      if (!p.is_object()) continue;
      PatSperDocumentInfo info;
      PatSperEntry e = ReadEntry(p, info);
      // Stored before e is moved into the registry, because the key is read from e.ID.
      next.infos[e.ID] = std::move(info);
      next.registry.push_back(std::move(e));
    }
  // A document without pathologies leaves the built-in registry in use.
  if (!next.registry.empty()) S() = std::move(next);
  // Counts the registry in use, loaded or built-in; the built-in one gives 8 + 4 + 7 = 19
  // requirements.
  size_t docs = 0;
  for (const auto& e : S().registry) docs += e.Docs.size();
  return startup::TableSizes{{"patologie", S().registry.size()}, {"requisiti", docs}};
}

}  // namespace breluna::engine
