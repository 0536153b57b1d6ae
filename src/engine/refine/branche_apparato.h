// Diagnoses grouped by body system. The certificate's diagnosi reads better apparatus by
// apparatus, oncological diagnoses first: the clinical branch of a condition (its catalogue
// `Specialita`) names its group, and the groups follow the order of branche_apparato.json.
// The reordering never adds, drops or rewrites a text.
//
//   loadSpecialitaApparato();                                   // once, at start
//   auto lines = ReorderDiagnosiByApparato(conds, texts);       // texts[i] belongs to conds[i]
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The record of branche_apparato.json.
struct apparatoConfig {
  std::vector<std::string> Order;              // group names, in certificate order
  std::map<std::string, std::string> Mapping;  // lower-case branch -> group name
};

// Start-up step: parses branche_apparato.json. A document that does not parse, or whose
// `order` or `mapping` has the wrong type, is a document failure (core: the start stops).
startup::LoadResult loadSpecialitaApparato(const jsondoc::Source& docs = {});
const apparatoConfig& specialitaApparato();

// The group of a clinical branch: "Altre" for an empty branch or one without an entry. The
// branch is lower-cased but not trimmed (" cardiologia" has no entry).
std::string ApparatoFor(std::string_view specialita);

struct ApparatoGroups {
  std::map<std::string, std::vector<std::string>> Groups;  // group -> its texts, in input order
  std::vector<std::string> Order;                          // the document's order
};

// The texts by the group of their condition's branch, with the document's order; nothing at
// all (no groups, no order) when the two lists differ in length.
ApparatoGroups GroupDiagnosiByApparato(const std::vector<ProfiloCondizione>& conds, const std::vector<std::string>& texts);

// The texts group by group in the document's order, groups missing from it last in name
// order. The texts come back unchanged when the lists differ in length or are empty.
std::vector<std::string> ReorderDiagnosiByApparato(const std::vector<ProfiloCondizione>& conds,
                                                   const std::vector<std::string>& texts);

}  // namespace breluna::engine
