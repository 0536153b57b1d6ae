#include "engine/refine/ima_subtype.h"

#include <re2/re2.h>

#include <memory>

#include "common/regex_scan.h"
#include "common/text.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {
// Word boundaries on both sides of the infarction words, or "prima", "massima", "fresca" and
// "scala" would read as "ima" and "sca".
constexpr const char* kSubtype =
    R"((?i)\b(?:nstemi|stemi|n-stemi|sca|ima|sindrome\s+coronarica\s+acuta|infarto\s+miocardic[oa])\b[^.]{0,60}\b(?:di\s+)?tipo\s+(1|2|i{1,2})\b)"
    R"(|\btipo\s+(1|2|i{1,2})\b[^.]{0,30}\b(?:nstemi|stemi|sca|ima|sindrome\s+coronarica)\b)";
constexpr const char* kLabelSubtype = R"((?i)\b(?:tipo|type)\s+(?:1|2|i{1,2})\b)";

std::unique_ptr<RE2>& subtypeRe() {
  static std::unique_ptr<RE2> re;
  return re;
}
std::unique_ptr<RE2>& labelSubtypeRe() {
  static std::unique_ptr<RE2> re;
  return re;
}
}  // namespace

startup::LoadResult initIMASubtype() {
  subtypeRe() = std::make_unique<RE2>(kSubtype, RE2::Quiet);
  labelSubtypeRe() = std::make_unique<RE2>(kLabelSubtype, RE2::Quiet);
  if (!subtypeRe()->ok()) return startup::StopStart(Errorf("ima_subtype: %s: %s", kSubtype, subtypeRe()->error()));
  if (!labelSubtypeRe()->ok())
    return startup::StopStart(Errorf("ima_subtype: %s: %s", kLabelSubtype, labelSubtypeRe()->error()));
  return startup::TableSizes{};
}

std::string detectIMASubtype(const std::vector<RefertoAnnotato>& referti) {
  char found = 0;
  if (!subtypeRe()) return "";
  // The subtype as the record states it of the patient: a relative's infarction, or one only
  // excluded, names none.
  for (const auto& r : referti)
    for (const Menzione& mention : OccorrenzeRe(r, *subtypeRe())) {
      if (!DelPaziente(mention)) continue;
      regex::ForEachMatch(*subtypeRe(), mention.Valore, [&](std::span<const std::string_view> m) {
      if (text::Contains(text::ToLower(m[0]), "diabet")) return;
      std::string_view g = m[1].data() ? m[1] : m[2];
      std::string n = text::ToLower(g);
      if (n == "1" || n == "i") found = '1';
      else if (n == "2" || n == "ii") found = '2';
      });
    }
  return found ? std::string(1, found) : std::string{};
}

void ApplyIMASubtypeToLabel(ClinicalProfile* profile, const std::vector<RefertoAnnotato>& referti) {
  if (!profile) return;
  std::string n = detectIMASubtype(referti);
  if (n.empty()) return;
  for (auto& c : profile->Condizioni) {
    if (c.Nome != "infarto_miocardico") continue;
    // A label that already names a subtype, the same or the other, keeps it: two contradictory
    // subtypes in one label would mislead more than the older one alone.
    if (labelSubtypeRe() && RE2::PartialMatch(c.Label, *labelSubtypeRe())) continue;
    std::string label = c.Label;
    while (!label.empty() && (label.back() == ' ' || label.back() == '.')) label.pop_back();
    c.Label = label + " (tipo " + n + ")";
  }
}

}  // namespace breluna::engine
