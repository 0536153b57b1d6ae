#include "engine/refine/dm_strength.h"

#include <chrono>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/timeutil.h"

namespace breluna::engine {

dmStrengthConfig dmStrength;

namespace {

// A key's object, or an empty one when absent; a non-object is an error.
Result<Json> Section(const Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return Json::object();
  if (!it->is_object()) return Fail(Errorf("%s: atteso un oggetto", key));
  return *it;
}

Result<int> ReadInt(const Json& obj, std::string_view key, std::string_view where) {
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return 0;
  if (!it->is_number_integer()) return Fail(Errorf("%s.%s: atteso un intero", where, key));
  return it->get<int>();
}

Result<std::vector<dmStrengthBand>> ReadBands(const Json& section, std::string_view minKey, std::string_view where) {
  std::vector<dmStrengthBand> out;
  auto it = section.find("bands");
  if (it == section.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(Errorf("%s.bands: attesa una lista", where));
  for (const auto& b : *it) {
    if (!b.is_object()) return Fail(Errorf("%s.bands: attesa una lista di oggetti", where));
    auto min = ReadInt(b, minKey, where);
    if (!min) return Fail(min.error());
    auto weight = ReadInt(b, "weight", where);
    if (!weight) return Fail(weight.error());
    out.push_back({*min, *weight, jsondoc::GetString(b, "label")});
  }
  return out;
}

Result<dmStrengthConfig> Decode(const Json& doc) {
  dmStrengthConfig c;
  auto sev = Section(doc, "severity_weight");
  auto chr = Section(doc, "chronicity_weight");
  auto evi = Section(doc, "evidence_weight");
  auto spe = Section(doc, "specialist_weight");
  auto bnd = Section(doc, "bands");
  auto cap = Section(doc, "cap_dinamico");
  for (const auto* s : {&sev, &chr, &evi, &spe, &bnd, &cap})
    if (!*s) return Fail(s->error());
  auto severity = ReadBands(*sev, "min_pct", "severity_weight");
  auto chronicity = ReadBands(*chr, "min_months", "chronicity_weight");
  auto evidence = ReadBands(*evi, "min_confidence", "evidence_weight");
  for (const auto* b : {&severity, &chronicity, &evidence})
    if (!*b) return Fail(b->error());
  c.Severity = std::move(*severity);
  c.Chronicity = std::move(*chronicity);
  c.Evidence = std::move(*evidence);
  auto boost = ReadInt(*evi, "multi_source_boost_confidence", "evidence_weight");
  auto prefixes = jsondoc::ReadStringList(*spe, "authoritative_doc_type_prefixes");
  auto spw = ReadInt(*spe, "weight", "specialist_weight");
  auto forte = ReadInt(*bnd, "forte_min", "bands");
  auto media = ReadInt(*bnd, "media_min", "bands");
  auto grace = ReadInt(*cap, "grace_total_dm_le", "cap_dinamico");
  for (const auto* v : {&boost, &spw, &forte, &media, &grace})
    if (!*v) return Fail(v->error());
  if (!prefixes) return Fail(prefixes.error());
  c.MultiSourceBoostConfidence = *boost;
  c.SpecialistPrefixes = std::move(*prefixes);
  c.SpecialistWeight = *spw;
  c.ForteMin = *forte;
  c.MediaMin = *media;
  c.GraceTotalDMLe = *grace;
  if (auto it = cap->find("rules"); it != cap->end() && !it->is_null()) {
    if (!it->is_array()) return Fail(Error("cap_dinamico.rules: attesa una lista"));
    for (const auto& r : *it) {
      if (!r.is_object()) return Fail(Error("cap_dinamico.rules: attesa una lista di oggetti"));
      auto forti = ReadInt(r, "if_forti_gte", "cap_dinamico.rules");
      auto medie = ReadInt(r, "if_medie_gte", "cap_dinamico.rules");
      auto max = ReadInt(r, "max_non_dm", "cap_dinamico.rules");
      for (const auto* v : {&forti, &medie, &max})
        if (!*v) return Fail(v->error());
      c.CapRules.push_back({*forti, *medie, jsondoc::GetBool(r, "default"), *max, jsondoc::GetString(r, "label")});
    }
  }
  return c;
}

// The weight of the first band whose minimum the value reaches; 0 when none does.
int BandWeight(const std::vector<dmStrengthBand>& bands, int value) {
  for (const auto& b : bands)
    if (b.Min <= value) return b.Weight;
  return 0;
}

}  // namespace

startup::LoadResult loadDMStrength(const jsondoc::Source& docs) {
  dmStrength = dmStrengthConfig{};
  auto doc = jsondoc::LoadObject(docs, "dm_strength.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto c = Decode(*doc);
  if (!c) return startup::DocumentFailed(c.error());
  dmStrength = std::move(*c);
  const auto& d = dmStrength;
  log::Printf("[dm_strength] caricato: %d severity bands, %d chronicity, %d evidence, %d specialist prefixes, %d cap rules",
              d.Severity.size(), d.Chronicity.size(), d.Evidence.size(), d.SpecialistPrefixes.size(),
              d.CapRules.size());
  return startup::TableSizes{{"severity", d.Severity.size()},
                             {"chronicity", d.Chronicity.size()},
                             {"evidence", d.Evidence.size()},
                             {"specialist_prefixes", d.SpecialistPrefixes.size()},
                             {"cap_rules", d.CapRules.size()}};
}

int monthsSince(Time t, Time now) {
  if (IsZero(t)) return 0;
  if (t > now) return 0;
  double hours = std::chrono::duration<double, std::ratio<3600>>(now - t).count();
  return static_cast<int>(hours / 24 / 30.4375);
}

int DMStrengthScore(int pct, const ProfiloCondizione& cond, Time now) {
  if (pct < 0) return 0;
  const auto& c = dmStrength;
  int sum = BandWeight(c.Severity, pct);
  Time ref = !IsZero(cond.DataPrimaDiagnosi) ? cond.DataPrimaDiagnosi
             : !IsZero(cond.DataUltimaMenzione) ? cond.DataUltimaMenzione
                                                 : cond.Data;
  if (int months = monthsSince(ref, now); months > 0) sum += BandWeight(c.Chronicity, months);
  if (cond.Sorgenti.size() >= 2 && cond.Confidence >= c.MultiSourceBoostConfidence && !c.Evidence.empty())
    sum += c.Evidence.front().Weight;
  else
    sum += BandWeight(c.Evidence, cond.Confidence);
  for (const auto& d : cond.Derivazioni) {
    if (d.TipoReferto.empty()) continue;
    for (const auto& p : c.SpecialistPrefixes)
      if (d.TipoReferto.starts_with(p)) return sum + c.SpecialistWeight;
  }
  return sum;
}

std::string DMStrengthBand(int strength) {
  if (strength >= dmStrength.ForteMin) return "forte";
  if (strength >= dmStrength.MediaMin) return "media";
  return "debole";
}

CapResult CapDinamicoTopN(int n, const std::function<bool(int)>& isDM,
                          const std::function<DMStrengthOf(int)>& strength, int topN) {
  CapResult r;
  for (int i = 0; i < n; ++i) {
    if (!isDM(i)) continue;
    ++r.totalDM;
    std::string band = strength(i).Band;
    if (band == "forte") ++r.forti;
    else if (band == "media") ++r.medie;
    else ++r.deboli;
  }
  if (r.totalDM <= dmStrength.GraceTotalDMLe) {
    for (int i = 0; i < n && i < topN; ++i) r.kept.push_back(i);
    r.maxNonDM = -1;
    r.rule = "grace";
    return r;
  }
  r.maxNonDM = 2;
  r.rule = "fallback_static";
  for (const auto& rule : dmStrength.CapRules) {
    bool match = rule.Default || ((rule.IfFortiGte <= 0 || r.forti >= rule.IfFortiGte) &&
                                  (rule.IfMedieGte <= 0 || r.medie >= rule.IfMedieGte));
    if (!match) continue;
    r.maxNonDM = rule.MaxNonDM;
    r.rule = rule.Label;
    break;
  }
  int nonDM = 0;
  for (int i = 0; i < n && static_cast<int>(r.kept.size()) < topN; ++i) {
    if (isDM(i)) {
      r.kept.push_back(i);
    } else if (nonDM < r.maxNonDM) {
      r.kept.push_back(i);
      ++nonDM;
    } else {
      r.capped = true;
    }
  }
  return r;
}

}  // namespace breluna::engine
