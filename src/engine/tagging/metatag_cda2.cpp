#include "engine/tagging/metatag_cda2.h"

#include <fmt/format.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/fonti_accreditate.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/knowledge/lab_vocabulary.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/tagging/lab_values.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/tagging/condition_prefix_index.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/ordernote_hypothesis.h"

namespace breluna::engine {

std::string mapCDA2DisplayName(std::string_view displayName) {
  std::string name(text::TrimSpace(text::ToLower(displayName)));
  if (name.size() > 6 && name.ends_with(" reflex")) name = std::string(text::TrimSpace(name.substr(0, name.size() - 7)));
  std::string suffix;
  if (name.ends_with("#")) {
    name = std::string(text::TrimSpace(name.substr(0, name.size() - 1)));
    suffix = "_n";
  } else if (name.ends_with("%")) {
    name = std::string(text::TrimSpace(name.substr(0, name.size() - 1)));
  }
  if (auto it = fseLabNames.find(name); it != fseLabNames.end()) return it->second + suffix;
  if (size_t paren = name.find('('); paren != std::string::npos && paren > 0) {
    std::string before(text::TrimSpace(name.substr(0, paren)));
    if (auto it = fseLabNames.find(before); it != fseLabNames.end()) return it->second + suffix;
  }
  return "";
}

std::string mapDrugNameToClass(std::string_view drugName) {
  std::string name(text::TrimSpace(text::ToLower(drugName)));
  const auto& table = therapyClassByKeyword();
  for (std::string_view word : text::Fields(name))
    if (auto it = table.find(std::string(word)); it != table.end()) return it->second;
  if (auto it = table.find(name); it != table.end()) return it->second;
  return "";
}

const std::set<std::string>& cda2CodePrefixes() {
  static const std::set<std::string> prefixes = [] {
    std::set<std::string> s;
    auto range = [&](int a, int b) {
      for (int i = a; i <= b; ++i) s.insert(std::to_string(i));
    };
    range(140, 165);
    range(170, 176);
    range(179, 208);
    for (const char* p : {"250", "410", "414", "428", "491", "492", "496", "571", "585", "715"}) s.insert(p);
    return s;
  }();
  return prefixes;
}

void cda2LabTags(const DocParsed& doc, bool bodyFluid, std::vector<ClinicalTag>& tags) {
  std::set<std::string> emitted;
  for (const auto& obs : doc.CDA2Labs) {
    if (auto f = matchCDA2Functional(obs.DisplayName, obs.LOINCCode, obs.Value); f.Matched) {
      ClinicalTag t;
      t.Categoria = "functional_cda2";
      t.Nome = f.Label;
      t.Valore = text::ReplaceAll(obs.Value, ",", ".");
      t.Contesto = f.Text;
      t.Sorgente = doc.NomeFile;
      t.Data = doc.DataDocumento;
      tags.push_back(std::move(t));
      continue;
    }
    // Values measured on pleural, ascitic or other body fluids are not blood values.
    if (bodyFluid) continue;
    std::string name = mapCDA2DisplayName(obs.DisplayName);
    if (!name.empty()) name = riconciliaFormulaLeucocitaria(name, obs.Unit);
    if (labFuoriRangeInterp(obs.Interp)) {
      ClinicalTag t;
      t.Categoria = "lab_fuori_range";
      t.Nome = obs.DisplayName;
      t.Valore = obs.Value;
      t.Unita = obs.Unit;
      t.Interp = obs.Interp;
      t.Sorgente = doc.NomeFile;
      t.Data = doc.DataDocumento;
      tags.push_back(std::move(t));
    }
    if (name.empty() || emitted.contains(name)) continue;
    NormalizedLabValue n = NormalizeLabValue(name, text::ReplaceAll(obs.Value, ",", "."), obs.Unit);
    // A rejected reading leaves the name free for a later observation.
    if (n.Reject) continue;
    emitted.insert(name);
    ClinicalTag t;
    t.Categoria = "lab";
    t.Nome = name;
    t.Valore = std::move(n.Valore);
    t.Unita = std::move(n.Unita);
    t.Interp = obs.Interp;
    if (!obs.RefLow.empty() && !obs.RefHigh.empty()) t.Riferimento = obs.RefLow + " - " + obs.RefHigh;
    else if (!obs.RefHigh.empty()) t.Riferimento = "<= " + obs.RefHigh;
    else if (!obs.RefLow.empty()) t.Riferimento = ">= " + obs.RefLow;
    t.TipoSorgente = "analisi";
    t.Sorgente = doc.NomeFile;
    t.Data = doc.DataDocumento;
    tags.push_back(std::move(t));
  }
}

void cda2DrugTags(const DocParsed& doc, std::vector<ClinicalTag>& tags) {
  for (const auto& drug : doc.CDA2Drugs) {
    std::string cls = GetATCClass(drug.ATCCode);
    if (cls.empty() && !drug.ATCName.empty()) cls = mapDrugNameToClass(drug.ATCName);
    if (cls.empty()) continue;
    auto item = std::make_shared<TherapyItem>();
    item->PrincipioAttivo = text::ToLower(text::TrimSpace(drug.ATCName));
    item->NomeCommerciale = drug.DisplayName;
    item->ATCCode = drug.ATCCode;
    item->AICCode = drug.AICCode;
    item->Sorgente = doc.NomeFile;
    if (!IsZero(doc.DataDocumento)) item->DataPrimaMenzione = doc.DataDocumento;
    ClinicalTag t;
    t.Categoria = "terapia";
    t.Nome = std::move(cls);
    t.Valore = drug.ATCName;
    t.Contesto = drug.DisplayName;
    t.Sorgente = doc.NomeFile;
    t.Data = doc.DataDocumento;
    t.Therapy = std::move(item);
    tags.push_back(std::move(t));
  }
}

namespace {

// The condition of a coded diagnosis: its exact code, or for the categories where one condition
// owns every code, the category.
std::string conditionOfCode(const std::string& code) {
  if (auto it = codeToCondition.find(code); it != codeToCondition.end()) return it->second;
  if (code.size() <= 2) return "";
  std::string prefix = code.substr(0, 3);
  if (!cda2CodePrefixes().contains(prefix)) return "";
  const auto& byPrefix = condNamePerPrefisso();
  auto it = byPrefix.find(prefix);
  return it == byPrefix.end() ? "" : it->second;
}

// A coded entry is read with full confidence from the section it was filed under.
std::shared_ptr<const ProvenanceTrack> structuredProvenance(Evidence e, const std::string& section) {
  auto p = std::make_shared<ProvenanceTrack>();
  p->Primary.push_back(std::move(e));
  p->SectionKind = section;
  p->SectionConf = 1;
  return p;
}

}  // namespace

void cda2DiagnosisTags(const DocParsed& doc, std::vector<ClinicalTag>& tags) {
  std::string source = classifyDocSource(doc.TipoReferto);
  for (const auto& dx : doc.CDA2Diagnoses) {
    if (dx.Code.empty()) continue;
    Time date = IsZero(dx.OnsetDate) ? doc.DataDocumento : dx.OnsetDate;
    ClinicalTag t;
    t.Categoria = "condizione";
    t.Valore = dx.Code;
    t.TipoSorgente = source;
    t.Data = date;
    t.DocDate = doc.DataDocumento;
    t.Sorgente = doc.NomeFile;
    if (std::string cond = conditionOfCode(dx.Code); !cond.empty()) {
      t.Nome = std::move(cond);
      t.Contesto = dx.DisplayName;
      t.Sezione = dx.Source.empty() ? "CDA2_Diagnoses" : dx.Source;
      t.Provenance = structuredProvenance(
          {.Kind = "cda2_node",
           .FileName = doc.NomeFile,
           .VerbatimRaw = fmt::format(R"(<diagnosis code="{}" displayName="{}" source="{}"/>)", dx.Code,
                                      dx.DisplayName, dx.Source),
           .CodeSystem = "ICD9CM",
           .CodeValue = dx.Code,
           .Display = dx.DisplayName,
           .SourceType = "cda2_structured"},
          t.Sezione);
    } else {
      std::string label = ICD9OfficialLabel(dx.Code);
      if (label.empty()) continue;
      t.Nome = "icd9_explicit_" + text::ReplaceAll(text::ToLower(dx.Code), ".", "_");
      // The official description is written in capitals; the condition's label is this text.
      t.Contesto = officialLabelSentenceCase(label);
      t.Sezione = dx.Source.empty() ? "CDA2-ICD9-Esplicito-Unknown" : dx.Source;
      t.TipoReferto = doc.TipoReferto;
    }
    tags.push_back(std::move(t));
  }
}

void cda2ExemptionTags(const DocParsed& doc, std::vector<ClinicalTag>& tags) {
  std::string source = classifyDocSource(doc.TipoReferto);
  for (const auto& ex : doc.CDA2Exemptions) {
    if (ex.Code.empty()) continue;
    auto entry = fonti_accreditate::CondByExemptionCode(ex.Code);
    if (!entry) continue;
    const std::string& shown = ex.DisplayName.empty() ? entry->Voce : ex.DisplayName;
    ClinicalTag t;
    t.Categoria = "condizione";
    t.Nome = entry->MapsToCondition;
    t.Valore = ex.Code;
    t.Contesto = "Esenzione SSN " + ex.Code + " — " + shown;
    t.Sezione = "CDA2_Esenzioni_SSN";
    t.TipoSorgente = source;
    t.TipoReferto = doc.TipoReferto;
    t.Data = IsZero(ex.StartDate) ? doc.DataDocumento : ex.StartDate;
    t.DocDate = doc.DataDocumento;
    t.Sorgente = doc.NomeFile;
    t.Provenance = structuredProvenance({.Kind = "admin_code",
                                         .FileName = doc.NomeFile,
                                         .VerbatimRaw = ex.Code + " — " + ex.DisplayName,
                                         .CodeSystem = "DM329-esenzioni",
                                         .CodeValue = ex.Code,
                                         .Display = ex.DisplayName,
                                         .SourceType = "admin_code"},
                                        t.Sezione);
    tags.push_back(std::move(t));
  }
}

}  // namespace breluna::engine
