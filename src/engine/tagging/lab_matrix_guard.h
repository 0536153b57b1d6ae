// A laboratory label that names a sample other than blood («creatinina urine spot», «calprotectina
// fecale») must not become a blood analyte, unless its canonical name is one whose sample is
// legitimately not blood (lab_matrix_guard.json).
//
//   if (matriceNonEmatica(lower) && !canonicoNonEmatico(name)) continue;   // not the blood value
#pragma once
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 2, step 34. A document that does not parse stops the start ("lab_matrix_guard.json: %v").
startup::LoadResult loadLabMatrixGuard(const jsondoc::Source& docs = {});

// The label (the caller lower-cases it) contains a marker of a non-blood sample ("urin", "feci" …).
bool matriceNonEmatica(std::string_view label);

// The canonical name is one whose sample is legitimately not blood ("microalbuminuria" …).
bool canonicoNonEmatico(std::string_view name);

}  // namespace breluna::engine
