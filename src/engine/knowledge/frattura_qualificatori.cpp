#include "engine/knowledge/frattura_qualificatori.h"

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

FratturaQualificatori qualificatori;

std::vector<std::string> Voci(const Json& doc, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& s : jsondoc::GetStrings(doc, key)) {
    std::string v = text::ToLower(text::TrimSpace(s));
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

// "composta" -> "composte", "instabile" -> "instabili"; a qualifier of several words stays.
std::string Plurale(std::string q) {
  if (q.find(' ') != std::string::npos || q.empty()) return q;
  if (q.back() == 'a') q.back() = 'e';
  else if (q.back() == 'e') q.back() = 'i';
  return q;
}

}  // namespace

const FratturaQualificatori& fratturaQualificatori() { return qualificatori; }

startup::LoadResult loadFratturaQualificatori(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "frattura_qualificatori.json");
  if (!doc) return startup::DocumentFailed(Errorf("frattura_qualificatori.json: %v", doc.error()));
  qualificatori.nucleo = Voci(*doc, "nucleo");
  qualificatori.estesi = Voci(*doc, "estesi");
  return startup::TableSizes{{"nucleo", qualificatori.nucleo.size()}, {"estesi", qualificatori.estesi.size()}};
}

std::vector<std::string> fratturaQualifierForms(std::string_view keyword) {
  std::string kw = LowerForm(text::TrimSpace(keyword));
  std::string_view head;
  if (kw.starts_with("fratture ")) head = "fratture ";
  else if (kw.starts_with("frattura ")) head = "frattura ";
  else return {};
  std::string site(text::TrimSpace(std::string_view(kw).substr(head.size())));
  if (site.empty()) return {};
  for (const auto* list : {&qualificatori.nucleo, &qualificatori.estesi}) {
    for (const auto& q : *list) {
      if (site.starts_with(q + " ")) return {};
    }
  }
  const bool plurale = head == "fratture ";
  auto forma = [&](const std::string& q) { return plurale ? Plurale(q) : q; };
  const std::string h(head);
  std::vector<std::string> out;
  out.reserve(qualificatori.nucleo.size() * qualificatori.nucleo.size() + qualificatori.estesi.size());
  for (const auto* list : {&qualificatori.nucleo, &qualificatori.estesi}) {
    for (const auto& q : *list) out.push_back(h + forma(q) + " " + site);
  }
  const auto& n = qualificatori.nucleo;
  for (size_t i = 0; i < n.size(); ++i) {
    for (size_t j = 0; j < n.size(); ++j) {
      if (i != j) out.push_back(h + forma(n[i]) + " " + forma(n[j]) + " " + site);
    }
  }
  return out;
}

startup::LoadResult expandFractureQualifiers(const jsondoc::Source& docs) {
  if (auto r = loadFratturaQualificatori(docs); !r) return r;
  size_t added = 0, conds = 0, varianti = 0;
  for (auto& rule : conditionRules) {
    FormAppender app(rule.Keywords, true);
    const size_t n = rule.Keywords.size();
    for (size_t i = 0; i < n; ++i) {
      for (const auto& f : fratturaQualifierForms(rule.Keywords[i])) app.Add(f);
    }
    added += app.added();
    conds += app.added() > 0;
  }
  for (auto& [name, variants] : conditionVariants) {
    std::vector<std::string> keywords;
    keywords.reserve(variants.size());
    for (const auto& v : variants) keywords.push_back(v.Keyword);
    FormAppender app(keywords, true);
    const size_t n = variants.size();
    for (size_t i = 0; i < n; ++i) {
      for (const auto& f : fratturaQualifierForms(variants[i].Keyword)) {
        if (!app.Add(f)) continue;
        icd9Variant copy = variants[i];
        copy.Keyword = f;
        variants.push_back(std::move(copy));
      }
    }
    varianti += app.added();
  }
  const size_t totale = qualificatori.nucleo.size() + qualificatori.estesi.size();
  log::Printf("[frattura_qualificatori] %d keyword generate su %d condizioni + %d varianti (%d qualificatori, %d nel nucleo)",
              added, conds, varianti, totale, qualificatori.nucleo.size());
  return startup::TableSizes{{"keywordsAdded", added},
                             {"variantsAdded", varianti},
                             {"keywords", CountCatalogueKeywords()},
                             {"variantKeywords", CountVariantKeywords()}};
}

}  // namespace breluna::engine
