// The labels laboratories print («emoglob. glicata hba1c», «gamma gt», «creat.») onto the
// engine's canonical laboratory names, the names of the range table and of the tagger
// (lab_name_aliases.json). The table readers of laboratory reports look labels up here.
//
//   if (auto n = labNameAlias("gamma gt")) tag.Nome = *n;   // "GGT"
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 2, step 35. A document that does not parse stops the start ("lab_name_aliases.json: %v").
startup::LoadResult loadLabNameAliases(const jsondoc::Source& docs = {});

// The whole table, label (lower case, as written in the document) -> canonical name.
const std::map<std::string, std::string, std::less<>>& labNameAliases();

// The canonical name of a label, looked up exactly as given; nullopt when it is not a label.
std::optional<std::string> labNameAlias(std::string_view label);

}  // namespace breluna::engine
