#include "engine/refine/reference_documents.h"

#include <utility>

#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

using startup::DocumentFailed;
using startup::LoadResult;
using startup::TableSizes;

// The documents are read strictly: a member of the wrong type is a parse error of the document,
// as a malformed text is.
Status ReadInt(const Json& obj, const char* key, int& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_number_integer()) return Fail(Sprintf("%s: atteso un intero", key));
  out = it->get<int>();
  return {};
}

Status ReadList(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto r = jsondoc::ReadStringList(obj, key);
  if (!r) return Fail(r.error());
  out = std::move(*r);
  return {};
}

// The object under `key` (null when absent); a value of another kind is an error.
Result<const Json*> ReadObject(const Json& obj, const char* key) {
  static const Json kNull;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return &kNull;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  return &*it;
}

// Runs the reads in order and stops at the first error.
template <class... S>
Status All(S&&... steps) {
  Status s;
  ((s ? (s = std::forward<S>(steps)(), void()) : void()), ...);
  return s;
}

// The embedded bytes of an optional document, or "" when absent.
std::string RawOrEmpty(std::string_view name) { return jsondoc::Raw(name).value_or(""); }

// --- concept graph ---
ConceptGraphTables& Graph() {
  static ConceptGraphTables t;
  return t;
}

Result<Concept> ReadConcept(const Json& j) {
  if (!j.is_object()) return Fail(Error("concept: atteso un oggetto"));
  Concept c;
  Status s = All([&] { return jsondoc::ReadText(j, "_doc", c.Doc); },
                 [&] { return ReadList(j, "equivalent_to", c.EquivalentTo); },
                 [&] { return ReadList(j, "related_to", c.RelatedTo); },
                 [&] { return jsondoc::ReadText(j, "implies_domain", c.ImpliesDomain); },
                 [&] { return jsondoc::ReadText(j, "usually_maps", c.UsuallyMaps); },
                 [&] { return ReadList(j, "acceptable_alt_family", c.AcceptableAltFamily); },
                 [&] { return jsondoc::ReadText(j, "_fonte", c.Fonte); },
                 [&] { return jsondoc::ReadText(j, "_review_status", c.ReviewStatus); });
  if (!s) return Fail(s.error());
  return c;
}

Result<conceptGraphFile> ReadConceptGraph(const Json& doc) {
  conceptGraphFile f;
  if (auto s = jsondoc::ReadText(doc, "_doc", f.Doc); !s) return Fail(s.error());
  if (auto it = doc.find("_schema"); it != doc.end()) f.Schema = *it;
  if (auto it = doc.find("_pending_review"); it != doc.end()) f.Pending = *it;
  auto concepts = ReadObject(doc, "concepts");
  if (!concepts) return Fail(concepts.error());
  if ((*concepts)->is_object())
    for (const auto& [name, j] : (*concepts)->items()) {
      auto c = ReadConcept(j);
      if (!c) return Fail(Errorf("concepts.%s: %v", name, c.error()));
      f.Concepts[name] = std::move(*c);
    }
  auto fam = ReadObject(doc, "family_equivalents");
  if (!fam) return Fail(fam.error());
  if (const Json& fj = **fam; fj.is_object()) {
    familyEquivalentsRaw& r = f.FamilyEquivalentsSection;
    Status s = All([&] { return jsondoc::ReadText(fj, "_doc", r.Doc); },
                   [&] { return jsondoc::ReadText(fj, "_schema", r.Schema); },
                   [&] { return ReadList(fj, "_consumed_by", r.ConsumedBy); });
    if (!s) return Fail(s.error());
    auto clusters = ReadObject(fj, "clusters");
    if (!clusters) return Fail(clusters.error());
    if ((*clusters)->is_object())
      for (const auto& [name, cj] : (*clusters)->items()) {
        if (!cj.is_object()) return Fail(Sprintf("clusters.%s: atteso un oggetto", name));
        familyEquivalentCluster c;
        Status cs = All([&] { return jsondoc::ReadText(cj, "_doc", c.Doc); },
                        [&] { return ReadList(cj, "families", c.Families); });
        if (!cs) return Fail(cs.error());
        r.Clusters[name] = std::move(c);
      }
  }
  auto aliases = ReadObject(doc, "aliases");
  if (!aliases) return Fail(aliases.error());
  if (const Json& aj = **aliases; aj.is_object()) {
    Status s = All([&] { return jsondoc::ReadText(aj, "_doc", f.Aliases.Doc); },
                   [&] { return jsondoc::ReadText(aj, "_consumer", f.Aliases.Consumer); });
    if (!s) return Fail(s.error());
    auto map = jsondoc::ReadStringMap(aj, "map");
    if (!map) return Fail(map.error());
    f.Aliases.Map = std::move(*map);
  }
  return f;
}

// --- the other tables ---
DocDepthConfig& Depth() {
  static DocDepthConfig d;
  return d;
}
drugSuspensionConfig& Suspension() {
  static drugSuspensionConfig d;
  return d;
}
std::vector<DrugCorroborationRule>& Corroboration() {
  static std::vector<DrugCorroborationRule> r;
  return r;
}
std::map<std::string, narrativeChronicEntry>& Narrative() {
  static std::map<std::string, narrativeChronicEntry> m;
  return m;
}
rejectionReasonsConfig& Rejection() {
  static rejectionReasonsConfig r;
  return r;
}
std::set<std::string>& Qualifiers() {
  static std::set<std::string> s;
  return s;
}
std::vector<severityRange>& Severity() {
  static std::vector<severityRange> v;
  return v;
}

// The five dimensions in their document order, with the member each fills.
template <class Rec, class Field>
struct Dimension {
  const char* key;
  Field Rec::*member;
};
constexpr Dimension<DocDepthWeights, int> kWeightKeys[] = {
    {"n_referti", &DocDepthWeights::NReferti},
    {"n_diagnostici", &DocDepthWeights::NDiagnostici},
    {"n_cda2_strutturati", &DocDepthWeights::NCDA2Strutturati},
    {"diversita_sorgenti", &DocDepthWeights::DiversitaSorgenti},
    {"span_temporale_mesi", &DocDepthWeights::SpanTemporaleMesi},
};
constexpr Dimension<DocDepthThresholds, DocDepthThreshold> kThresholdKeys[] = {
    {"n_referti", &DocDepthThresholds::NReferti},
    {"n_diagnostici", &DocDepthThresholds::NDiagnostici},
    {"n_cda2_strutturati", &DocDepthThresholds::NCDA2Strutturati},
    {"diversita_sorgenti", &DocDepthThresholds::DiversitaSorgenti},
    {"span_temporale_mesi", &DocDepthThresholds::SpanTemporaleMesi},
};
constexpr Dimension<DocDepthBands, DocDepthBand> kBandKeys[] = {
    {"minima", &DocDepthBands::Minima},
    {"media", &DocDepthBands::Media},
    {"ricca", &DocDepthBands::Ricca},
};

Result<DocDepthConfig> ReadDepth(const Json& doc) {
  DocDepthConfig d;
  auto weights = ReadObject(doc, "weights");
  if (!weights) return Fail(weights.error());
  if ((*weights)->is_object())
    for (const auto& k : kWeightKeys)
      if (auto s = ReadInt(**weights, k.key, d.Weights.*k.member); !s) return Fail(Errorf("weights.%v", s.error()));
  auto thresholds = ReadObject(doc, "thresholds");
  if (!thresholds) return Fail(thresholds.error());
  if ((*thresholds)->is_object())
    for (const auto& k : kThresholdKeys) {
      auto t = ReadObject(**thresholds, k.key);
      if (!t) return Fail(Errorf("thresholds.%v", t.error()));
      if (!(*t)->is_object()) continue;
      DocDepthThreshold& th = d.Thresholds.*k.member;
      Status s = All([&] { return ReadInt(**t, "min_per_full_score", th.MinPerFullScore); },
                     [&] { return ReadInt(**t, "min_minimo_accettabile", th.MinMinimoAccettabile); });
      if (!s) return Fail(Errorf("thresholds.%s.%v", k.key, s.error()));
    }
  auto bands = ReadObject(doc, "bands");
  if (!bands) return Fail(bands.error());
  if ((*bands)->is_object())
    for (const auto& k : kBandKeys) {
      auto b = ReadObject(**bands, k.key);
      if (!b) return Fail(Errorf("bands.%v", b.error()));
      if (!(*b)->is_object()) continue;
      DocDepthBand& band = d.Bands.*k.member;
      Status s = All([&] { return ReadInt(**b, "min_score", band.MinScore); },
                     [&] { return ReadInt(**b, "max_score", band.MaxScore); },
                     [&] { return jsondoc::ReadText(**b, "label", band.Label); },
                     [&] { return jsondoc::ReadText(**b, "description", band.Description); });
      if (!s) return Fail(Errorf("bands.%s.%v", k.key, s.error()));
    }
  auto types = ReadObject(doc, "diagnostic_types");
  if (!types) return Fail(types.error());
  if ((*types)->is_object())
    if (auto s = ReadList(**types, "patterns", d.DiagnosticTypes.Patterns); !s) return Fail(s.error());
  auto policy = ReadObject(doc, "policy");
  if (!policy) return Fail(policy.error());
  if ((*policy)->is_object())
    for (const auto& [band, pj] : (*policy)->items()) {
      if (!pj.is_object()) return Fail(Sprintf("policy.%s: atteso un oggetto", band));
      DocDepthPolicy p;
      Status s = All([&] { return ReadInt(pj, "max_non_dm_override", p.MaxNonDMOverride); },
                     [&] { return jsondoc::ReadText(pj, "confidence_cap", p.ConfidenceCap); },
                     [&] { return jsondoc::ReadText(pj, "ui_badge", p.UIBadge); });
      if (!s) return Fail(Errorf("policy.%s.%v", band, s.error()));
      d.Policy[band] = std::move(p);
    }
  return d;
}

Result<DrugCorroborationRule> ReadCorroborationRule(const Json& j, size_t i) {
  if (!j.is_object()) return Fail(Sprintf("rules[%d]: atteso un oggetto", i));
  DrugCorroborationRule r;
  Status s = All([&] { return jsondoc::ReadText(j, "_doc", r.Doc); },
                 [&] { return ReadList(j, "drug_keywords", r.DrugKeywords); },
                 [&] { return ReadList(j, "atc_codes", r.ATCCodes); },
                 [&] { return ReadList(j, "expected_conditions", r.ExpectedConditions); },
                 [&] { return jsondoc::ReadText(j, "review_priority", r.ReviewPriority); },
                 [&] { return jsondoc::ReadText(j, "message", r.Message); });
  if (!s) return Fail(Errorf("rules[%d].%v", i, s.error()));
  return r;
}

Result<narrativeChronicEntry> ReadNarrativeEntry(const Json& j, size_t i) {
  if (!j.is_object()) return Fail(Sprintf("narrative_chronic[%d]: atteso un oggetto", i));
  narrativeChronicEntry e;
  Status s = All([&] { return jsondoc::ReadText(j, "condition", e.Condition); },
                 [&] { return jsondoc::ReadText(j, "classe_terapeutica", e.ClasseTerapeutica); },
                 [&] { return jsondoc::ReadText(j, "classe_alternativa", e.ClasseAlternativa); },
                 [&] { return jsondoc::ReadText(j, "template_breve", e.TemplateBreve); },
                 [&] { return jsondoc::ReadText(j, "template_storia", e.TemplateStoria); });
  if (!s) return Fail(Errorf("narrative_chronic[%d].%v", i, s.error()));
  return e;
}

Result<RejectionReason> ReadRejectionReason(const Json& j, size_t i) {
  if (!j.is_object()) return Fail(Sprintf("reasons[%d]: atteso un oggetto", i));
  RejectionReason r;
  Status s = All([&] { return jsondoc::ReadText(j, "id", r.ID); }, [&] { return jsondoc::ReadText(j, "label", r.Label); });
  if (!s) return Fail(Errorf("reasons[%d].%v", i, s.error()));
  return r;
}

}  // namespace

std::string normalizeFamilyKey(std::string_view code) {
  std::string k = text::ToUpper(text::TrimSpace(code));
  if (size_t dot = k.find('.'); dot != std::string::npos && dot > 0) k.resize(dot);
  return k;
}

LoadResult loadConceptGraph() {
  Graph() = ConceptGraphTables{};
  auto doc = jsondoc::LoadObject("concept_graph.json");
  if (!doc) return DocumentFailed(doc.error());
  auto file = ReadConceptGraph(*doc);
  if (!file) return DocumentFailed(file.error());
  ConceptGraphTables t;
  t.concepts = std::move(file->Concepts);
  for (const auto& [name, c] : t.concepts) {
    for (const auto& eq : c.EquivalentTo) t.equivalentReverse[eq].push_back(name);
    for (const auto& fam : c.AcceptableAltFamily) t.altFamilyReverse[normalizeFamilyKey(fam)].push_back(name);
  }
  for (auto& [name, cluster] : file->FamilyEquivalentsSection.Clusters) {
    for (const auto& fam : cluster.Families) t.familyCluster[normalizeFamilyKey(fam)] = name;
    t.clusters[name] = std::move(cluster.Families);
  }
  t.aliases = std::move(file->Aliases.Map);
  log::Printf(
      "[concept_graph] loaded: %d concepts, %d equivalent reverse, %d alt-family reverse, %d family-equiv clusters "
      "(%d families total), %d aliases",
      t.concepts.size(), t.equivalentReverse.size(), t.altFamilyReverse.size(), t.clusters.size(),
      t.familyCluster.size(), t.aliases.size());
  Graph() = std::move(t);
  const auto& g = Graph();
  return TableSizes{{"concepts", g.concepts.size()},         {"equivalentReverse", g.equivalentReverse.size()},
                    {"altFamilyReverse", g.altFamilyReverse.size()}, {"clusters", g.clusters.size()},
                    {"familyCluster", g.familyCluster.size()}, {"aliases", g.aliases.size()}};
}
const ConceptGraphTables& conceptGraph() { return Graph(); }

LoadResult loadDocumentationDepth() {
  Depth() = DocDepthConfig{};
  auto doc = jsondoc::LoadObject("documentation_depth.json");
  if (!doc) return DocumentFailed(doc.error());
  auto d = ReadDepth(*doc);
  if (!d) return DocumentFailed(d.error());
  const DocDepthWeights& w = d->Weights;
  int sum = w.NReferti + w.NDiagnostici + w.NCDA2Strutturati + w.DiversitaSorgenti + w.SpanTemporaleMesi;
  if (sum != 100) return startup::StopStart(Errorf("[documentation_depth] pesi devono sommare a 100, got %d", sum));
  log::Printf("[documentation_depth] loaded: weights sum=%d, bands minima<=%d, ricca>=%d", sum, d->Bands.Minima.MaxScore,
              d->Bands.Ricca.MinScore);
  Depth() = std::move(*d);
  return TableSizes{{"diagnosticTypes", Depth().DiagnosticTypes.Patterns.size()}, {"policy", Depth().Policy.size()}};
}
const DocDepthConfig& documentationDepth() { return Depth(); }

LoadResult loadDrugSuspension() {
  Suspension() = drugSuspensionConfig{};
  std::string raw = RawOrEmpty("drug_suspension.json");
  if (!raw.empty()) {
    auto doc = jsondoc::Parse(raw);
    if (doc && !doc->is_object()) doc = Fail(Error("atteso un oggetto JSON"));
    if (!doc) return DocumentFailed(doc.error());
    drugSuspensionConfig c;
    Status s = All([&] { return ReadInt(*doc, "window_chars_before", c.WindowCharsBefore); },
                   [&] { return ReadInt(*doc, "window_chars_after", c.WindowCharsAfter); },
                   [&] { return ReadList(*doc, "suspension_verbs_before", c.SuspensionVerbsBefore); },
                   [&] { return ReadList(*doc, "suspension_keywords_after", c.SuspensionKeywordsAfter); });
    if (!s) return DocumentFailed(s.error());
    if (c.WindowCharsBefore <= 0) c.WindowCharsBefore = 80;
    if (c.WindowCharsAfter <= 0) c.WindowCharsAfter = 40;
    Suspension() = std::move(c);
  }
  return TableSizes{{"suspensionVerbsBefore", Suspension().SuspensionVerbsBefore.size()},
                    {"suspensionKeywordsAfter", Suspension().SuspensionKeywordsAfter.size()}};
}
const drugSuspensionConfig& drugSuspension() { return Suspension(); }

LoadResult loadDrugCorroboration() {
  Corroboration().clear();
  auto doc = jsondoc::LoadObject("drug_corroboration.json");
  if (!doc) return DocumentFailed(doc.error());
  drugCorroborationFile f;
  Status s = All([&] { return jsondoc::ReadText(*doc, "_doc", f.Doc); },
                 [&] { return jsondoc::ReadText(*doc, "_review_status", f.ReviewStatus); },
                 [&] { return jsondoc::ReadText(*doc, "_data_bozza", f.DataBozza); },
                 [&] { return jsondoc::ReadText(*doc, "_fonte", f.Fonte); });
  if (!s) return DocumentFailed(s.error());
  auto rules = jsondoc::ReadRecordList(*doc, "rules", ReadCorroborationRule);
  if (!rules) return DocumentFailed(rules.error());
  Corroboration() = std::move(*rules);
  log::Printf("[drug_corroboration] loaded: %d rules", Corroboration().size());
  return TableSizes{{"rules", Corroboration().size()}};
}
const std::vector<DrugCorroborationRule>& drugCorroborationRules() { return Corroboration(); }

LoadResult loadNarrativeChronic() {
  Narrative().clear();
  auto doc = jsondoc::LoadObject("narrative_chronic.json");
  if (!doc) return DocumentFailed(doc.error());
  auto entries = jsondoc::ReadRecordList(*doc, "narrative_chronic", ReadNarrativeEntry);
  if (!entries) return DocumentFailed(entries.error());
  for (auto& e : *entries) Narrative()[e.Condition] = std::move(e);
  return TableSizes{{"narrativeChronic", Narrative().size()}};
}
const std::map<std::string, narrativeChronicEntry>& narrativeChronic() { return Narrative(); }

LoadResult loadRejectionReasons() {
  Rejection() = rejectionReasonsConfig{};
  auto doc = jsondoc::LoadObject("rejection_reasons.json");
  if (!doc) return DocumentFailed(doc.error());
  auto reasons = jsondoc::ReadRecordList(*doc, "reasons", ReadRejectionReason);
  if (!reasons) return DocumentFailed(reasons.error());
  Rejection().Reasons = std::move(*reasons);
  return TableSizes{{"reasons", Rejection().Reasons.size()}};
}
const rejectionReasonsConfig& rejectionReasons() { return Rejection(); }

LoadResult loadQualificatoriEtichetta() {
  Qualifiers().clear();
  auto doc = jsondoc::LoadObject("qualificatori_etichetta.json");
  if (!doc) return DocumentFailed(doc.error());
  std::set<std::string> tokens;
  size_t count = 0;
  for (const auto& [group, value] : doc->items()) {
    if (jsondoc::IsCommentKey(group)) continue;
    std::string_view why = !value.is_array() ? "attesa una lista di testi" : "";
    if (why.empty())
      for (const auto& t : value)
        if (!t.is_string()) why = "attesa una lista di testi";
    if (!why.empty())
      return startup::StopStart(Errorf("qualificatori_etichetta.json, gruppo %q: %v", group, Error(std::string(why))));
    for (const auto& t : value) {
      std::string token = text::ToLower(text::TrimSpace(t.get<std::string>()));
      if (token.empty()) continue;
      tokens.insert(std::move(token));
      ++count;
    }
  }
  log::Printf("[qualificatori_etichetta] loaded: %d token in %d gruppi", count, doc->size());
  Qualifiers() = std::move(tokens);
  return TableSizes{{"tokens", Qualifiers().size()}};
}
const std::set<std::string>& qualificatoriEtichetta() { return Qualifiers(); }

LoadResult loadSevereHallucination() {
  Severity().clear();
  std::string raw = RawOrEmpty("severe_hallucination.json");
  if (raw.empty()) return TableSizes{{"ranges", 0}};
  auto doc = jsondoc::Parse(raw);
  if (doc && !doc->is_object()) doc = Fail(Error("atteso un oggetto JSON"));
  if (!doc) return DocumentFailed(doc.error());
  auto thresholds = ReadObject(*doc, "severity_thresholds");
  if (!thresholds) return DocumentFailed(thresholds.error());
  std::vector<severityRange> ranges;
  if ((*thresholds)->is_object())
    for (const auto& cls : {"severe", "moderate", "mild"}) {
      auto c = ReadObject(**thresholds, cls);
      if (!c) return DocumentFailed(c.error());
      if (!(*c)->is_object()) continue;
      std::vector<std::string> examples;
      if (auto s = ReadList(**c, "icd9_codes_examples", examples); !s) return DocumentFailed(Errorf("%s.%v", cls, s.error()));
      for (const auto& e : examples)
        if (auto code = text::TrimSpace(e); !code.empty()) ranges.push_back({std::string(code), cls});
    }
  Severity() = std::move(ranges);
  return TableSizes{{"ranges", Severity().size()}};
}
const std::vector<severityRange>& severeHallucinationRanges() { return Severity(); }

}  // namespace breluna::engine
