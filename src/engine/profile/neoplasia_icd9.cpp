#include "engine/profile/neoplasia_icd9.h"

#include <optional>
#include <string>

#include "engine/knowledge/conditions.h"

namespace breluna::engine {
namespace {

constexpr std::string_view kNeoplasiaAttiva = "neoplasia_attiva";

// Neoplasms (140–239) and personal history of malignant neoplasm (V10–V19), by the first three
// bytes; a lower-case "v" is not a catalogue code.
bool isNeoplasmCode(std::string_view code) {
  if (code.size() < 3) return false;
  std::string_view head = code.substr(0, 3);
  if (head.front() == 'V') return head >= "V10" && head <= "V19";
  return head >= "140" && head <= "239";
}

// The first qualifying code whose first subdivision is not the unspecified "9"; else the first
// unspecified one.
std::optional<CodiceICD9> chooseCode(const std::vector<CodiceICD9>& results) {
  std::optional<CodiceICD9> unspecified;
  for (const auto& r : results) {
    if (!isNeoplasmCode(r.Codice)) continue;
    size_t dot = r.Codice.find('.');
    bool nine = dot != std::string::npos && dot + 1 < r.Codice.size() && r.Codice[dot + 1] == '9';
    if (!nine) return r;
    if (!unspecified) unspecified = r;
  }
  return unspecified;
}

}  // namespace

void ResolveNeoplasiaICD9(ClinicalProfile& profile, const ICD9SearchFunc& search) {
  if (!search) return;
  const conditionCode* catalogue = nullptr;
  if (auto it = conditionCodes.find(std::string(kNeoplasiaAttiva)); it != conditionCodes.end())
    catalogue = &it->second;

  for (auto& c : profile.Condizioni) {
    if (c.Nome != kNeoplasiaAttiva) continue;
    bool defaultLabel = catalogue && c.Label == catalogue->Label;
    // A code of its own with a label of its own: an earlier step already resolved it.
    if (catalogue && c.CodiceICD9 != catalogue->Codice && !defaultLabel) continue;
    std::string query;
    if (defaultLabel) {
      if (c.Modifiers.Sedi.empty()) continue;
      query = "neoplasia maligna " + c.Modifiers.Sedi.front();
    } else {
      query = c.Label;
    }
    auto chosen = chooseCode(search(query, 5));
    if (!chosen) continue;

    // A bare category names no site subdivision: its ".9" form, when the catalogue has it, is
    // the code the certificate can carry. Condition and certificate entry get the same code.
    CodiceICD9 code = *chosen;
    if (code.Codice.size() == 3 && code.Codice.find('.') == std::string::npos) {
      std::string nine = code.Codice + ".9";
      auto hit = search(nine, 1);
      if (!hit.empty() && hit.front().Codice == nine) code = hit.front();
    }
    std::string previous = c.CodiceICD9;
    c.CodiceICD9 = code.Codice;
    for (auto& entry : profile.CodiciICD9) {
      if (entry.Codice != previous) continue;
      entry.Codice = code.Codice;
      entry.Descrizione = code.Descrizione;
      break;
    }
  }
}

}  // namespace breluna::engine
