#include "engine/sections/decide_certificate_facts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "common/text.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/compose_config.h"
#include "engine/knowledge/conditions.h"
#include "engine/refine/branche_apparato.h"
#include "engine/profile/semantic_dedup.h"
#include "engine/refine/anamnesis_classification.h"
#include "engine/tagging/admission_discharge.h"

namespace breluna::engine {
namespace {

using NameSet = std::set<std::string, std::less<>>;

constexpr size_t kMaxLabEvidenziati = 8;

// Scores and scales the profile may hold among its values: they are cited as scores, not as
// laboratory values.
const NameSet& scoreNames() {
  static const NameSet s = {"nyha",  "ecog",      "kdigo",    "mmse",   "cdr",        "adl",     "iadl",
                            "barthel", "karnofsky", "gold",   "child-pugh", "meld",  "fib-4",   "apri",
                            "wells-dvt", "news2",   "sofa",     "braden", "mna-sf",     "cha2ds2-vasc", "has-bled",
                            "cirs",  "charlson",  "bmi",      "lvef"};
  return s;
}

// The abnormal values, those of the conditions' specialties and the universal core first.
std::vector<ValoreEvidenziato> labHighlights(const ClinicalProfile& p) {
  std::set<std::string> specialties;
  const auto& specMap = labSelection().CondSpecialtyMap;
  for (const auto& c : p.Condizioni)
    if (!c.CheckboxOnly)
      if (auto it = specMap.find(c.Nome); it != specMap.end()) specialties.insert(it->second);
  struct Candidate {
    int priority;
    const ProfiloValore* v;
  };
  std::vector<Candidate> cands;
  for (const auto& v : p.ValoriLab) {
    // An acute episode's admission value is where the episode began, not a recent finding.
    if (v.Nome.empty() || v.Valore.empty() || v.Sospetto || valoreDiIngressoAcuto(v)) continue;
    if (scoreNames().contains(text::ToLower(text::TrimSpace(v.Nome)))) continue;
    if (!LabIsAnomalous(v.Nome, v.Valore).first) continue;
    const bool relevant =
        std::ranges::any_of(specialties, [&](const std::string& s) { return IsLabSpecialtyRelevant(v.Nome, s); });
    cands.push_back({(relevant ? 50 : 30) + (IsLabUniversalCore(v.Nome) ? 10 : 0), &v});
  }
  std::ranges::stable_sort(cands, [](const Candidate& a, const Candidate& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.v->Nome < b.v->Nome;
  });
  std::vector<ValoreEvidenziato> out;
  for (const auto& c : cands) {
    if (out.size() == kMaxLabEvidenziati) break;
    out.push_back({c.v->Nome, c.v->Valore, c.v->Unita});
  }
  return out;
}

// The kept conditions by the group of their clinical branch: the groups of branche_apparato.json
// in its order, then the others by name.
std::vector<GruppoApparato> bodySystemGroups(const std::vector<ProfiloCondizione>& kept) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& c : kept) groups[ApparatoFor(c.Specialita)].push_back(c.Nome);
  std::vector<GruppoApparato> out;
  for (const auto& name : specialitaApparato().Order)
    if (auto it = groups.find(name); it != groups.end()) {
      out.push_back({it->first, std::move(it->second)});
      groups.erase(it);
    }
  for (auto& [name, names] : groups) out.push_back({name, std::move(names)});
  return out;
}

}  // namespace

bool IsFamilyHistory(const ProfiloCondizione& c) { return c.Nome == "familiarita_oncologica"; }

// The diagnosi grouped by relevance: a condition counts as invalidating only when it counts for
// the certificate and the facts do not hold it as history; each group by gravity, highest first,
// ties in profile order.
DiagnosiRaggruppata GroupDiagnosi(const ClinicalProfile& p, const CertificateFacts& f) {
  DiagnosiRaggruppata d;
  for (const auto& c : p.Condizioni) {
    if (IsFamilyHistory(c)) continue;
    std::string label = c.Label;
    if (!c.Modifiers.Stadio.empty()) label += " (" + c.Modifiers.Stadio + ")";
    if (!c.Modifiers.Lato.empty()) label += " " + c.Modifiers.Lato;
    const InvaliditaCondizione* r = f.InvaliditaDi(c.Nome, c.Label, c.CodiceICD9);
    const bool counts = r && r->Invalidante && !r->Anamnesi;
    (counts ? d.Invalidanti : d.Altre).push_back({c.Nome, std::move(label), std::clamp(c.Gravity, 1, 5)});
  }
  for (auto* g : {&d.Invalidanti, &d.Altre})
    std::ranges::stable_sort(*g, [](const VoceDiagnosi& a, const VoceDiagnosi& b) { return a.Gravita > b.Gravita; });
  return d;
}

std::string DiagnosiText(const DiagnosiRaggruppata& d) {
  auto joined = [](const std::vector<VoceDiagnosi>& v) {
    std::vector<std::string> labels;
    for (const auto& e : v) labels.push_back(e.Testo);
    return text::Join(labels, "; ");
  };
  std::string out;
  if (!d.Invalidanti.empty()) out = "Patologie con rilevanza invalidante: " + joined(d.Invalidanti) + ".";
  if (!d.Altre.empty()) {
    if (!out.empty()) out += "\n\n";
    out += "Altre patologie rilevate: " + joined(d.Altre) + ".";
  }
  return out;
}

CertificateFacts DecideCertificateFacts(const ClinicalProfile& p) {
  CertificateFacts f;
  // The dedup writes the metastasis phrase into the tumour it keeps: into this copy, never into
  // the profile, so that a condition the physician excludes takes its phrase with it.
  std::vector<ProfiloCondizione> conds = p.Condizioni;
  f.Mantenute = semanticDedupConditions(conds).list();
  for (size_t i = 0; i < conds.size(); ++i)
    if (conds[i].Modifiers.ImpattoFunzionale != p.Condizioni[i].Modifiers.ImpattoFunzionale)
      f.FrasiMetastasi.push_back({conds[i].Nome, conds[i].Modifiers.ImpattoFunzionale});
  {
    NameSet keptNames;
    for (const auto& c : f.Mantenute) keptNames.insert(c.Nome);
    for (const auto& c : p.Condizioni)
      if (!keptNames.contains(c.Nome) && std::ranges::find(f.Ridondanti, c.Nome) == f.Ridondanti.end())
        f.Ridondanti.push_back(c.Nome);
  }
  // The decorso lists the patient's conditions without the checkbox-only ones (a rule whose other
  // condition is checkbox-only does not apply there) and never a relative's illness.
  {
    std::vector<ProfiloCondizione> listed;
    for (const auto& c : conds)
      if (!conditionCheckboxOnly.contains(c.Nome) && !IsFamilyHistory(c)) listed.push_back(c);
    f.MantenuteElencabili = semanticDedupConditions(listed).list();
  }
  f.Gruppi = bodySystemGroups(f.Mantenute);
  f.LabEvidenziati = labHighlights(p);
  for (const auto& c : p.Condizioni) {
    if (f.InvaliditaDi(c.Nome, c.Label, c.CodiceICD9)) continue;
    const InpsPctResult r = LookupInpsPctWithProfile(p, c);
    f.Invalidita.push_back({c.Nome, c.Label, c.CodiceICD9, r.Pct, r.Source, r.CodDM, r.DaVerificare, IsCondInvalidanteCertWithProfile(p, c),
                            IsCondInvalidanteCert(c), IsAnamnesisCond(c, c.Gravity, p.AnalysisNow),
                            IsAnamnesiFallbackNoDMCodice(c.CodiceICD9)});
  }
  f.Diagnosi = GroupDiagnosi(p, f);
  f.TestoDiagnosi = DiagnosiText(f.Diagnosi);
  return f;
}

void BuildCertificateFacts(ClinicalProfile& p) { p.Certificato = DecideCertificateFacts(p); }

const InvaliditaCondizione& InvaliditaDi(const CertificateFacts& facts, const ProfiloCondizione& c) {
  static const InvaliditaCondizione kNone;
  const InvaliditaCondizione* r = facts.InvaliditaDi(c.Nome, c.Label, c.CodiceICD9);
  return r ? *r : kNone;
}

const CertificateFacts& FactsOf(const ClinicalProfile& profile) {
  if (!profile.Certificato) {
    std::fprintf(stderr, "FactsOf: profile without certificate facts\n");
    std::abort();
  }
  return *profile.Certificato;
}

}  // namespace breluna::engine
