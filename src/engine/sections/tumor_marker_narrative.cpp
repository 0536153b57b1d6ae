#include "engine/sections/tumor_marker_narrative.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/tagging/lab_values.h"

namespace breluna::engine {
namespace {

struct Marker {
  std::string_view key;   // canonical laboratory name
  std::string_view name;  // as the text writes it
  double upperBound;      // in the unit below; values are not converted
  std::string_view unit;
};

// In the order the phrase lists them.
constexpr std::array<Marker, 5> kMarkers = {{
    {"CA_19_9", "CA 19-9", 37, "U/ml"},
    {"CEA", "CEA", 5, "ng/ml"},
    {"CA_125", "CA 125", 35, "U/ml"},
    {"AFP", "AFP", 10, "ng/ml"},
    {"PSA", "PSA", 4, "ng/ml"},
}};

constexpr std::string_view kFamilyHistory = "familiarita_oncologica";

// A known tumour (or a family history of one) makes any rise worth mentioning; otherwise a
// marker just above its bound is too often a benign rise to put in a certificate.
constexpr std::array<std::string_view, 9> kOncologicContext = {
    "neoplasia_attiva", "neoplasia_metastatica", "linfoma",           "mieloma",          "melanoma",
    "leucemia_acuta",   "leucemia_linfatica",    "leucemia_mieloide", kFamilyHistory};

}  // namespace

std::string buildTumorMarkerNarrative(const std::map<std::string, std::string>& labs,
                                      const std::set<std::string>& present, std::set<std::string>& reported) {
  bool oncologic = std::ranges::any_of(kOncologicContext, [&](auto n) { return present.contains(std::string(n)); });
  std::vector<std::string> items;
  for (const auto& m : kMarkers) {
    auto it = labs.find(std::string(m.key));
    if (it == labs.end()) continue;
    double v = parseLabFloat(it->second);
    if (v <= m.upperBound) continue;
    if (!oncologic && v < 2 * m.upperBound) continue;
    reported.insert(std::string(m.key));
    // The figure as an Italian text writes it, with a decimal comma («CEA 31,5 ng/ml»).
    items.push_back(std::string(m.name) + " " + text::ReplaceAll(it->second, ".", ",") + " " + std::string(m.unit) + ", elevato");
  }
  if (items.empty()) return "";
  std::string out = items.size() == 1 ? "rialzo del marcatore tumorale " : "rialzo dei marcatori tumorali ";
  out += text::Join(items, ", ");
  // A relative's tumour makes a rise a question to look into; the patient's own known tumour
  // makes it the course of that tumour, which asks for no further tests to find one.
  const bool ownTumour = std::ranges::any_of(present, [](const std::string& n) {
    return n != kFamilyHistory && (isOncologicCondName(n) || std::ranges::find(kOncologicContext, n) != kOncologicContext.end());
  });
  if (present.contains(std::string(kFamilyHistory)) && !ownTumour)
    out += ", in contesto di familiarita' oncologica positiva, con indicazione ad approfondimenti diagnostici";
  return out;
}

void dropFallingMarkers(const ClinicalProfile& profile, std::map<std::string, std::string>& labs) {
  for (const auto& m : kMarkers) {
    auto it = labs.find(std::string(m.key));
    if (it == labs.end()) continue;
    const double now = parseLabFloat(it->second);
    // The series of the marker, earliest first: a point before the newest above today's figure.
    for (const auto& series : profile.LabSeries) {
      if (text::ToLower(series.Nome) != text::ToLower(m.key) || series.Punti.size() < 2) continue;
      const bool falling = std::any_of(series.Punti.begin(), series.Punti.end() - 1,
                                       [&](const LabDataPoint& p) { return p.Valore > now; });
      if (falling) {
        labs.erase(it);
        break;
      }
    }
  }
}

std::string BuildTumorMarkerNarrativeText(const ClinicalProfile& profile) {
  // Each marker's current figure, as the decorso reads it: not an older one of the series.
  std::map<std::string, std::string> labs = decorsoLabTable(profile);
  dropFallingMarkers(profile, labs);
  std::set<std::string> present;
  for (const auto& c : profile.Condizioni) present.insert(c.Nome);
  for (const auto& [name, ticked] : profile.Checkbox)
    if (ticked) present.insert(name);
  std::set<std::string> reported;
  return buildTumorMarkerNarrative(labs, present, reported);
}

}  // namespace breluna::engine
