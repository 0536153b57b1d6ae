// The body system of a laboratory value, as the patient view places it on the body map.
//
//   LabApparato("ALT")        // "epatico"
//   LabApparato("creatinina") // "renale": the analyte's own system
//   LabApparato("troponina")  // "cardiovascolare": no table row, the cardiology set holds it
//
// A value belongs first to the system of a fixed table of laboratory names, the analyte's own
// organ: kidney function and electrolytes renal, the blood count haematological, lipids and glucose
// endocrine, the liver tests hepatic. Only a name the table does not know goes to the first
// specialty, in a fixed order (cardiologia, nefrologia, oncologia, diabetologia, endocrinologia,
// ematologia, pneumologia, neurologia, reumatologia), whose laboratory set in the composer
// configuration holds it; else to none. The specialty sets say which values a specialist reads,
// not where they belong: asked first they put creatinine under the heart and haemoglobin under
// oncology, and the kidney and blood filters of the page would hide them. Both tables are built
// in stage 1 and only read afterwards.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1 of the module: builds the specialty order and the laboratory table.
startup::LoadResult initBodySystemExport();

// The body system of a laboratory name, or "" when no table entry and no specialty set holds it.
// The name is matched trimmed and lower-cased; the specialty sets are the composer configuration's.
std::string LabApparato(std::string_view lab);

// Whether a laboratory name belongs to a specialty's laboratory set.
using LabSpecialtyTest = std::function<bool(std::string_view lab, std::string_view specialty)>;
// The body system as above, the specialty sets asked through `inSpecialty`; an empty test places
// no laboratory under a specialty, so the laboratory table alone answers. The one-argument form
// asks the composer configuration's sets (IsLabSpecialtyRelevant, compose_config.h).
std::string LabApparato(std::string_view lab, const LabSpecialtyTest& inSpecialty);

}  // namespace breluna::engine
