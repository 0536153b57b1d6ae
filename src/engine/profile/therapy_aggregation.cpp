#include "engine/profile/therapy_aggregation.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {

std::map<std::string, std::set<std::string>> therapyCorrelations;

namespace {

std::string lowerTrim(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

// The report is already one of the "; "-separated entries of the accumulated sources.
bool hasSource(std::string_view sources, std::string_view report) {
  for (const auto& entry : text::Split(sources, "; "))
    if (entry == report) return true;
  return false;
}

}  // namespace

startup::LoadResult loadTherapyCorrelations(const jsondoc::Source& docs) {
  therapyCorrelations.clear();
  auto doc = jsondoc::Load(docs, "therapy_condition_correlation.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("il documento non è un oggetto"));
  std::map<std::string, std::set<std::string>> table;
  if (auto it = doc->find("correlations"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("correlations: atteso un oggetto"));
    for (const auto& [classe, _] : it->items()) {
      auto names = jsondoc::ReadStringList(*it, classe);
      if (!names) return startup::DocumentFailed(Errorf("correlations.%w", names.error()));
      table[lowerTrim(classe)].insert(names->begin(), names->end());
    }
  }
  therapyCorrelations = std::move(table);
  return startup::TableSizes{{"therapyCorrelations", therapyCorrelations.size()}};
}

std::string therapyItemKey(const TherapyItem& item) {
  if (std::string p = lowerTrim(item.PrincipioAttivo); !p.empty()) return "p:" + p;
  if (std::string c = lowerTrim(item.NomeCommerciale); !c.empty()) return "c:" + c;
  return "";
}

TherapyItem mergeTherapyItem(const TherapyItem& existing, const TherapyItem& incoming) {
  TherapyItem out = existing;
  const bool doseFromIncoming = existing.Dose.empty() && !incoming.Dose.empty();
  for (auto field : {&TherapyItem::PrincipioAttivo, &TherapyItem::NomeCommerciale, &TherapyItem::ATCCode,
                     &TherapyItem::AICCode, &TherapyItem::Dose, &TherapyItem::Posologia, &TherapyItem::Durata})
    if ((out.*field).empty()) out.*field = incoming.*field;
  out.AlBisogno = existing.AlBisogno || incoming.AlBisogno;
  if (!out.DataPrimaMenzione || (incoming.DataPrimaMenzione && *incoming.DataPrimaMenzione < *out.DataPrimaMenzione))
    out.DataPrimaMenzione = incoming.DataPrimaMenzione;
  // Each report once: a report named again later in the list is not repeated.
  if (!incoming.Sorgente.empty() && !hasSource(out.Sorgente, incoming.Sorgente))
    out.Sorgente = out.Sorgente.empty() ? incoming.Sorgente : out.Sorgente + "; " + incoming.Sorgente;
  if (doseFromIncoming)
    if (std::string report = doseSourceOf(incoming); !report.empty()) putDoseSourceFirst(out, report);
  return out;
}

std::string doseSourceOf(const TherapyItem& item) {
  auto entries = text::Split(item.Sorgente, "; ");
  return entries.empty() ? "" : std::string(entries.front());
}

void putDoseSourceFirst(TherapyItem& item, std::string_view report) {
  if (report.empty()) return;
  std::string out(report);
  for (const auto& entry : text::Split(item.Sorgente, "; "))
    if (!entry.empty() && entry != report) out += "; " + std::string(entry);
  item.Sorgente = std::move(out);
}

void appendTherapyDedup(std::vector<TherapyItem>& items, const TherapyItem& item) {
  std::string key = therapyItemKey(item);
  if (!key.empty())
    for (auto& existing : items)
      if (therapyItemKey(existing) == key) {
        existing = mergeTherapyItem(existing, item);
        return;
      }
  items.push_back(item);
}

namespace {

// The components of a combination's ingredient key («levodopa_carbidopa» → levodopa, carbidopa).
std::vector<std::string> componentsOf(std::string_view ingredient) {
  std::vector<std::string> out;
  for (std::string& part : text::Split(ingredient, "_"))
    if (!part.empty()) out.push_back(std::move(part));
  return out;
}

// The first of the items that is a combination holding the single molecule; items.size() when none.
size_t combinationHolding(const std::vector<TherapyItem>& items, const std::string& single) {
  return static_cast<size_t>(std::ranges::find_if(items, [&](const TherapyItem& f) {
                               const std::vector<std::string> parts = componentsOf(lowerTrim(f.PrincipioAttivo));
                               return parts.size() > 1 && std::ranges::find(parts, single) != parts.end();
                             }) -
                             items.begin());
}

// A therapy folded into another passes its reports and derivations on to it.
void takeReportsOf(ProfiloTerapia& dst, const ProfiloTerapia& src) {
  for (const auto& s : src.Sorgenti)
    if (std::ranges::find(dst.Sorgenti, s) == dst.Sorgenti.end()) dst.Sorgenti.push_back(s);
  dst.Derivazioni.insert(dst.Derivazioni.end(), src.Derivazioni.begin(), src.Derivazioni.end());
}

}  // namespace

void FoldMoleculeIntoItsCombination(std::vector<TherapyItem>& items) {
  for (size_t i = 0; i < items.size();) {
    const std::string single = lowerTrim(items[i].PrincipioAttivo);
    const size_t into =
        !single.empty() && componentsOf(single).size() == 1 ? combinationHolding(items, single) : items.size();
    if (into == items.size()) {
      ++i;
      continue;
    }
    // The combination keeps its own name and dose; the single mention adds its reports.
    TherapyItem combined = mergeTherapyItem(items[into], items[i]);
    combined.PrincipioAttivo = items[into].PrincipioAttivo;
    combined.NomeCommerciale = items[into].NomeCommerciale;
    items[into] = std::move(combined);
    items.erase(items.begin() + static_cast<long>(i));
  }
}

namespace {

// A single molecule whose combination another therapy holds (metformin beside sitagliptin with
// metformin, filed under two classes) is that combination written short: it moves there, and a
// therapy left without drugs goes, its reports and derivations with it.
void foldSinglesAcrossTherapies(std::vector<ProfiloTerapia>& therapies) {
  std::vector<bool> emptied(therapies.size(), false);
  for (size_t i = 0; i < therapies.size(); ++i) {
    auto& own = therapies[i].Farmaci;
    if (own.empty()) continue;
    for (size_t j = 0; j < own.size();) {
      const std::string single = lowerTrim(own[j].PrincipioAttivo);
      size_t to = therapies.size();
      if (!single.empty() && componentsOf(single).size() == 1 && combinationHolding(own, single) == own.size())
        for (size_t k = 0; k < therapies.size() && to == therapies.size(); ++k)
          if (k != i && !emptied[k] && combinationHolding(therapies[k].Farmaci, single) < therapies[k].Farmaci.size())
            to = k;
      if (to == therapies.size()) {
        ++j;
        continue;
      }
      appendTherapyDedup(therapies[to].Farmaci, own[j]);
      own.erase(own.begin() + static_cast<long>(j));
      if (!own.empty()) continue;
      takeReportsOf(therapies[to], therapies[i]);
      emptied[i] = true;
    }
  }
  size_t k = 0;
  std::erase_if(therapies, [&](const ProfiloTerapia&) { return emptied[k++]; });
}

}  // namespace

std::vector<ProfiloTerapia> DedupTerapieByPrincipio(std::vector<ProfiloTerapia> therapies) {
  foldSinglesAcrossTherapies(therapies);
  for (auto& t : therapies) FoldMoleculeIntoItsCombination(t.Farmaci);
  if (therapies.size() <= 1) return therapies;
  // Drug name -> the first therapy (in list order) whose drugs name it.
  std::unordered_map<std::string, size_t> owner;
  for (size_t i = 0; i < therapies.size(); ++i)
    for (const auto& f : therapies[i].Farmaci) {
      std::string p = lowerTrim(f.PrincipioAttivo);
      std::string c = lowerTrim(f.NomeCommerciale);
      if (!p.empty()) owner.try_emplace(p, i);
      if (!c.empty() && c != p) owner.try_emplace(c, i);
    }
  if (owner.empty()) return therapies;

  constexpr size_t kKept = SIZE_MAX;
  std::vector<size_t> mergedInto(therapies.size(), kKept);
  // A therapy already folded away passes what it receives on to the one that took it in, so
  // that every drug ends up once in a class that remains.
  auto resolve = [&](size_t t) {
    while (mergedInto[t] != kKept) t = mergedInto[t];
    return t;
  };
  bool merged = false;
  for (size_t i = 0; i < therapies.size(); ++i) {
    auto it = owner.find(lowerTrim(therapies[i].Nome));
    if (it == owner.end()) continue;
    size_t t = resolve(it->second);
    if (t == i) continue;  // it owns its own name
    takeReportsOf(therapies[t], therapies[i]);
    for (const auto& f : therapies[i].Farmaci) appendTherapyDedup(therapies[t].Farmaci, f);
    mergedInto[i] = t;
    merged = true;
  }
  if (!merged) return therapies;
  std::vector<ProfiloTerapia> out;
  for (size_t i = 0; i < therapies.size(); ++i)
    if (mergedInto[i] == kKept) out.push_back(std::move(therapies[i]));
  return out;
}

void markOrphanTherapies(ClinicalProfile& p) {
  if (therapyCorrelations.empty() || p.Terapie.empty()) return;
  std::unordered_set<std::string> present;
  for (const auto& c : p.Condizioni) present.insert(c.Nome);
  for (auto& t : p.Terapie) {
    auto it = therapyCorrelations.find(lowerTrim(t.Nome));
    if (it == therapyCorrelations.end()) continue;
    t.Orfana = std::none_of(it->second.begin(), it->second.end(), [&](const std::string& n) { return present.contains(n); });
  }
}

}  // namespace breluna::engine
