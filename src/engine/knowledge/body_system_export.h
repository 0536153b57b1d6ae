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
// The name is matched trimmed and lower-cased.
std::string LabApparato(std::string_view lab);

// Whether the composer configuration lists a laboratory name under a specialty
// (IsLabSpecialtyRelevant of the laboratory selection). The composer configuration's loader
// installs its test here; until one is installed no laboratory belongs to a specialty, and
// LabApparato answers from the laboratory table alone.
using LabSpecialtyTest = std::function<bool(std::string_view lab, std::string_view specialty)>;
void SetLabSpecialtyTest(LabSpecialtyTest test);

// Tests: installs a specialty test for the lifetime of the object, then restores the previous.
class ScopedLabSpecialtyTest {
 public:
  explicit ScopedLabSpecialtyTest(LabSpecialtyTest test);
  ~ScopedLabSpecialtyTest();
  ScopedLabSpecialtyTest(const ScopedLabSpecialtyTest&) = delete;
  ScopedLabSpecialtyTest& operator=(const ScopedLabSpecialtyTest&) = delete;

 private:
  LabSpecialtyTest previous_;
};

}  // namespace breluna::engine
