// The pilot pathologies of the civil-invalidity reform experiment (D.Lgs 62/2024, D.M. 94/2025):
// for diabetes type 2, the autism spectrum and multiple sclerosis the decree lists the documents to
// attach, each filed under one of the INPS portal's document categories.
//
//   if (auto id = IsPatologiaSperimentale("250.00")) ...     // "DIABETE_TIPO_2"
//   for (const auto& d : GetDocsObbligatori(*id)) ...         // the requirements, mandatory first
//   GetCategoriePatologia(*id);                               // the portal categories it offers
//
// The registry starts as three built-in entries (stage 1) and is replaced as a whole by the
// entries of `experimental_pathologies.json` when that document parses and holds at least one
// pathology (knowledge loading). Afterwards every table is only read, without locks.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// "DIABETE_TIPO_2", "SPETTRO_AUTISTICO" or "SCLEROSI_MULTIPLA".
using PatologiaSperimentale = std::string;
// The label of an INPS portal document category.
using CategoriaPortale = std::string;

// One document requirement of a pilot pathology.
struct DocObbligatorio {
  PatologiaSperimentale Patologia;
  std::string Tipo;         // "obbligatorio" or "utile"
  std::string Descrizione;
  bool Presente = false;    // always false here: the attachment builder decides
};

struct PatSperEntry {
  PatologiaSperimentale ID;
  std::string Label;
  std::string PrefissoICD9;               // the three-character category of the pathology
  std::vector<DocObbligatorio> Docs;
  std::vector<CategoriaPortale> Categorie;  // without repeats
};

// What the document adds beside the registry; nothing reads it yet, it is kept so that the
// document's windows and legal references are not thrown away at load.
struct PatSperDocumentInfo {
  std::string RiferimentoNormativo;
  int FinestraValiditaMesi = 0;
  std::map<std::string, int> DocFinestraMesi;  // requirement description -> months
};

// The eighteen portal categories, key -> label, in the portal's order.
const std::vector<std::pair<std::string, CategoriaPortale>>& CategoriePortale();
// The label of a category key; nothing for an unknown key.
std::optional<CategoriaPortale> CategoriaPortaleByKey(std::string_view key);

// The registry in use, in order.
const std::vector<PatSperEntry>& PatSperRegistry();
// The three built-in entries.
std::vector<PatSperEntry> BuiltinPatSperRegistry();
// The document's side table per pathology (empty while the built-in registry is in use).
const std::map<PatologiaSperimentale, PatSperDocumentInfo>& PatSperDocumentInfos();

// The pilot pathology of a code: the first entry whose three-character prefix equals the code's
// first three characters. Nothing for a code shorter than three characters or one of no entry.
std::optional<PatologiaSperimentale> IsPatologiaSperimentale(std::string_view code);
// A copy of the pathology's requirements; empty for an unknown identifier.
std::vector<DocObbligatorio> GetDocsObbligatori(std::string_view id);
// The pathology's portal categories; empty for an unknown identifier.
std::vector<CategoriaPortale> GetCategoriePatologia(std::string_view id);

// Stage 1: builds the category table and puts the built-in registry in place.
startup::LoadResult initExperimentalPathologies();
// Knowledge loading: reads `experimental_pathologies.json`. A document that does not parse is
// a document failure (the entry logs "WARN: experimental_pathologies.json: %v (uso registry
// hardcoded)") and the built-in registry stays; an unknown category key is logged and skipped.
startup::LoadResult loadExperimentalPathologies(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
