#include "engine/profile/profile_text.h"

#include <array>
#include <string_view>
#include <utility>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/section_pii.h"

namespace breluna::engine {
namespace {

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// The copied sections, in print order, with their headings.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kSections = {{
    {"anamnesi", "ANAMNESI"},
    {"diagnosi", "DIAGNOSI"},
    {"decorso", "DECORSO"},
    {"terapia_in_corso", "TERAPIA IN CORSO"},
    {"epicrisi", "EPICRISI"},
    {"conclusioni", "CONCLUSIONI"},
    {"giudizio_diagnostico", "GIUDIZIO_DIAGNOSTICO"},
    {"motivo_ricovero", "MOTIVO_RICOVERO"},
    {"quadro_clinico", "QUADRO_CLINICO"},
}};

}  // namespace

std::string FormatProfile(const ClinicalProfile& p) {
  std::string out;
  if (!p.Condizioni.empty()) {
    out += "CONDIZIONI RILEVATE:\n";
    for (const auto& c : p.Condizioni) {
      out += "- " + c.Label;
      if (!c.CodiceICD9.empty()) out += " (" + c.CodiceICD9 + ")";
      if (!c.Sorgenti.empty()) out += " [da: " + Join(c.Sorgenti, ", ") + "]";
      out += "\n";
    }
  }
  if (!p.ValoriLab.empty()) {
    out += "\nVALORI DI LABORATORIO:\n";
    for (const auto& v : p.ValoriLab) {
      out += "- " + v.Nome + ": " + v.Valore;
      if (!v.Unita.empty()) out += " " + v.Unita;
      if (!IsZero(v.Data)) out += " (" + FormatDMY(v.Data) + ")";
      if (!v.Sorgente.empty()) out += " [" + v.Sorgente + "]";
      out += "\n";
    }
  }
  if (!p.Terapie.empty()) {
    std::vector<std::string> names;
    for (const auto& t : p.Terapie) names.push_back(t.Nome);
    out += "\nTERAPIE IN CORSO: " + Join(names, ", ") + "\n";
  }
  if (!p.Procedure.empty()) {
    std::vector<std::string> names;
    for (const auto& pr : p.Procedure) names.push_back(pr.Nome);
    out += "\nPROCEDURE: " + Join(names, ", ") + "\n";
  }
  if (p.Lifestyle) {
    const LifestyleProfile& l = *p.Lifestyle;
    const std::pair<const LifestyleItem*, std::string_view> habits[] = {
        {&l.Fumo, "Fumo"},   {&l.Alcol, "Alcol"}, {&l.Sostanze, "Sostanze"}, {&l.Attivita, "Attivita' fisica"},
        {&l.Dieta, "Dieta"}, {&l.Ossigenoterapia, "Ossigenoterapia"}};
    std::vector<std::string> items;
    for (const auto& [item, label] : habits)
      if (!item->Status.empty()) items.push_back(Sprintf("%s: %s", label, item->Status));
    if (!items.empty()) out += "\nABITUDINI: " + Join(items, "; ") + "\n";
  }
  for (const auto& [key, heading] : kSections) {
    auto it = p.Sezioni.find(std::string(key));
    if (it == p.Sezioni.end() || it->second.empty()) continue;
    std::string clean = StripSectionPII(it->second);
    if (clean.empty()) continue;
    out += Sprintf("\n%s (copiato dal referto):\n%s\n", heading, clean);
  }
  return std::string(text::TrimSpace(out));
}

}  // namespace breluna::engine
