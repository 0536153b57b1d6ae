/*
 * Reads concept_graph.json into lookup tables held in one process-wide instance. ReadConceptGraph
 * first turns the document into plain records and gives up at a reading error; loadConceptGraph
 * then moves those records into tables, builds the reverse indexes beside them and installs the
 * result in one step. Code families pass through normalizeFamilyKey before they become keys, so a
 * lookup by family must normalise its code the same way. The tables stay empty until a load
 * succeeds.
 */
#include "engine/refine/concept_graph.h"

#include <utility>

#include "common/log.h"
#include "common/text.h"
#include "engine/knowledge/document_reads.h"

namespace breluna::engine {
namespace {

using namespace refdoc;

// A function-local static is built on first use, so access does not depend on the order in which
// static objects are initialised.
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
  // The schema and the pending entries are kept as raw JSON, with no check of their shape; when
  // absent they stay null.
  if (auto it = doc.find("_schema"); it != doc.end()) f.Schema = *it;
  if (auto it = doc.find("_pending_review"); it != doc.end()) f.Pending = *it;
  auto concepts = ReadObject(doc, "concepts");
  if (!concepts) return Fail(concepts.error());
  if ((*concepts)->is_object())
    for (const auto& [name, j] : (*concepts)->items()) {
      auto c = ReadConcept(j);
      // One unreadable concept rejects the whole document; its name goes before the inner message
      // so that the error points at the entry.
      if (!c) return Fail(Errorf("concepts.%s: %v", name, c.error()));
      f.Concepts[name] = std::move(*c);
    }
  auto fam = ReadObject(doc, "family_equivalents");
  if (!fam) return Fail(fam.error());
  // The section is read only when it is an object; otherwise its record stays empty and the load
  // goes on.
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

}  // namespace

std::string normalizeFamilyKey(std::string_view code) {
  std::string k = text::ToUpper(text::TrimSpace(code));
  // "V45.81" becomes "V45"; a code without a point is kept whole, and blank text gives an empty
  // key.
  if (size_t dot = k.find('.'); dot != std::string::npos && dot > 0) k.resize(dot);
  return k;
}

LoadResult loadConceptGraph(const jsondoc::Source& docs) {
  // Cleared before reading, so that each early return below leaves empty tables rather than those
  // of a previous load.
  Graph() = ConceptGraphTables{};
  auto doc = jsondoc::LoadObject(docs, "concept_graph.json");
  if (!doc) return DocumentFailed(doc.error());
  auto file = ReadConceptGraph(*doc);
  if (!file) return DocumentFailed(file.error());
  ConceptGraphTables t;
  t.concepts = std::move(file->Concepts);
  for (const auto& [name, c] : t.concepts) {
    // Equivalent names are used as keys exactly as written, unlike the family keys below.
    for (const auto& eq : c.EquivalentTo) t.equivalentReverse[eq].push_back(name);
    // Two codes of one concept that share a family, such as "290.0" and "290.4", both reduce to
    // "290" and add the concept's name twice.
    for (const auto& fam : c.AcceptableAltFamily) t.altFamilyReverse[normalizeFamilyKey(fam)].push_back(name);
  }
  for (auto& [name, cluster] : file->FamilyEquivalentsSection.Clusters) {
    // Must run before the move below empties the list. A family present in two clusters keeps the
    // last one in name order, since the map is walked sorted.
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
  // The local tables have been moved from, so the sizes are taken from the installed ones.
  const auto& g = Graph();
  return TableSizes{{"concepts", g.concepts.size()},         {"equivalentReverse", g.equivalentReverse.size()},
                    {"altFamilyReverse", g.altFamilyReverse.size()}, {"clusters", g.clusters.size()},
                    {"familyCluster", g.familyCluster.size()}, {"aliases", g.aliases.size()}};
}
const ConceptGraphTables& conceptGraph() { return Graph(); }

}  // namespace breluna::engine
