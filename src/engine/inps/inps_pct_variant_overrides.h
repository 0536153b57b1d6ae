// Variant overrides: curated percentages for written variants of a condition that the DM 1992
// mapping cannot tell apart by code (permanent atrial fibrillation shares 427.31 with the
// paroxysmal form, which the decree does not make invalidating).
//
// `inps_pct_variant_overrides.json` lists rows {cond_nome, label_kw, pct, motivo}; the first
// row whose name equals the condition's and whose word occurs in its label wins:
//
//   if (auto o = lookupVariantPctOverride(cond)) use(o->Pct, o->Motivo);
//
// Filled by the module's start-up step and only read afterwards, without locks.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct variantPctOverrideEntry {
  std::string CondNome;  // trimmed, lower-cased
  std::string LabelKw;   // trimmed, lower-cased
  int Pct = 0;
  std::string Motivo;
};

extern std::vector<variantPctOverrideEntry> variantPctOverrides;  // document order

// Reads the document. One that does not parse is a document failure (the step logs
// "[inps_pct_variant_overrides] parse error: %v" and the list stays empty); after a good load
// it logs "[inps_pct_variant_overrides] loaded: %d entries". Rows with an empty name or word
// are dropped.
startup::LoadResult loadInpsPctVariantOverrides(const jsondoc::Source& docs = {});

struct VariantPctOverride {
  int Pct = 0;
  std::string Motivo;
};

// The first row matching the condition's trimmed, lower-cased name and lower-cased label.
std::optional<VariantPctOverride> lookupVariantPctOverride(const ProfiloCondizione& cond);

}  // namespace breluna::engine
