#include "engine/refine/aggregator_dedup.h"

#include <algorithm>
#include <map>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/matcher_aids.h"

namespace breluna::engine {
namespace {

aggregatorDedupGroupsFile& G() {
  static aggregatorDedupGroupsFile g;
  return g;
}

std::string trimLower(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

Result<std::map<std::string, std::string>> readLowerMap(const Json& doc, std::string_view key) {
  auto raw = jsondoc::ReadStringMap(doc, key);
  if (!raw) return Fail(raw.error());
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : *raw) {
    if (jsondoc::IsCommentKey(k)) continue;
    std::string lk = trimLower(k), lv = trimLower(v);
    if (!lk.empty() && !lv.empty()) out[lk] = lv;
  }
  return out;
}

Result<std::map<std::string, std::set<std::string>>> readFamilies(const Json& doc) {
  std::map<std::string, std::set<std::string>> out;
  auto it = doc.find("same_anatomy_families");
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_object()) return Fail("same_anatomy_families: atteso un oggetto");
  for (const auto& [k, v] : it->items()) {
    if (jsondoc::IsCommentKey(k)) continue;
    if (!v.is_array()) return Fail(Sprintf("same_anatomy_families.%s: attesa una lista", k));
    std::set<std::string> fams;
    for (const auto& f : v) {
      if (!f.is_string()) return Fail(Sprintf("same_anatomy_families.%s: attesa una lista di testi", k));
      if (auto t = std::string(text::TrimSpace(f.get<std::string>())); !t.empty()) fams.insert(t);
    }
    if (std::string key = trimLower(k); !key.empty() && !fams.empty()) out[key] = std::move(fams);
  }
  return out;
}

// The group of a condition with a site: its code family, or the site's joined families.
struct GroupKey {
  std::string family, anatomic;
  auto operator<=>(const GroupKey&) const = default;
};

}  // namespace

const aggregatorDedupGroupsFile& aggregatorDedupGroups() { return G(); }

startup::LoadResult loadAggregatorDedupGroups(const jsondoc::Source& docs) {
  G() = aggregatorDedupGroupsFile{};
  auto doc = jsondoc::LoadObject(docs, "aggregator_dedup.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  aggregatorDedupGroupsFile g;
  auto cross = readLowerMap(*doc, "cross_family_dedup");
  if (!cross) return startup::DocumentFailed(cross.error());
  auto alias = readLowerMap(*doc, "anatomic_alias");
  if (!alias) return startup::DocumentFailed(alias.error());
  auto generic = readLowerMap(*doc, "generic_dedup");
  if (!generic) return startup::DocumentFailed(generic.error());
  auto fams = readFamilies(*doc);
  if (!fams) return startup::DocumentFailed(fams.error());
  g.crossFamilyDedup = std::move(*cross);
  g.genericDedup = std::move(*generic);
  g.anatomicAlias = std::move(*alias);
  g.sameAnatomyFamilies = std::move(*fams);
  G() = std::move(g);
  log::Printf("[aggregator_dedup] loaded: %d cross_family_dedup, %d generic_dedup, %d anatomic_alias, %d same_anatomy_families",
              G().crossFamilyDedup.size(), G().genericDedup.size(), G().anatomicAlias.size(),
              G().sameAnatomyFamilies.size());
  return startup::TableSizes{{"cross_family_dedup", G().crossFamilyDedup.size()},
                             {"generic_dedup", G().genericDedup.size()},
                             {"anatomic_alias", G().anatomicAlias.size()},
                             {"same_anatomy_families", G().sameAnatomyFamilies.size()}};
}

int icd9SpecificityScore(std::string_view code) {
  auto dot = code.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<int>(code.size() - dot - 1);
}

std::string anatomicKey(std::string_view label) {
  const auto& alias = G().anatomicAlias;
  if (alias.empty()) return "";
  const std::string lower = text::ToLower(label);
  for (const auto& word : chiaviPiuLunghePrima("aggregatorDedupAnatomicAlias", alias))
    if (text::Contains(lower, word)) return alias.at(word);
  return "";
}

namespace {
// Two conditions read from one phrase of one report: in b's sentence, b's keyword and a's keyword
// overlap or nearly touch («pregressa frattura del femore»).
bool sameMention(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  constexpr size_t kNear = 30;
  for (const auto& y : b.Derivazioni) {
    if (y.FraseVerbatim.empty() || y.Keyword.empty()) continue;
    const std::string s = text::ToLower(y.FraseVerbatim);
    const std::string kb = text::ToLower(y.Keyword);
    for (const auto& x : a.Derivazioni) {
      if (x.File != y.File || x.Keyword.empty()) continue;
      const std::string ka = text::ToLower(x.Keyword);
      for (size_t p = s.find(kb); p != std::string::npos; p = s.find(kb, p + 1))
        for (size_t q = s.find(ka); q != std::string::npos; q = s.find(ka, q + 1))
          if (q <= p + kb.size() + kNear && p <= q + ka.size() + kNear) return true;
    }
  }
  return false;
}
// Every word of four letters or more of a label stands in the (lower-case) context: the label
// says what the report wrote, not the catalogue's default site.
bool labelWrittenIn(std::string_view label, std::string_view ctx) {
  const std::string lower = text::ToLower(label);
  for (std::string_view w : text::Fields(lower))
    if (w.size() >= 4 && !text::Contains(ctx, w)) return false;
  return true;
}

// Every report a was read from also gave b.
bool readOnlyWhere(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  if (a.Derivazioni.empty()) return false;
  return std::ranges::all_of(a.Derivazioni, [&](const Derivazione& x) {
    return std::ranges::any_of(b.Derivazioni, [&](const Derivazione& y) { return y.File == x.File; });
  });
}

// Every mention a was read from is one of b's: the same keyword of the same report.
// The clause of each of the fracture's mentions, lower-cased and joined: from the last stop
// («.», «;», «(», «)») before its keyword to the first one after it. A clause says nothing of a
// fracture whose mentions keep no keyword: then the whole context speaks, as before.
std::string fractureClause(const ProfiloCondizione& f) {
  std::string out;
  for (const auto& d : f.Derivazioni) {
    if (d.Keyword.empty() || d.FraseVerbatim.empty()) continue;
    const std::string low = text::ToLower(d.FraseVerbatim), kw = text::ToLower(d.Keyword);
    for (size_t at = low.find(kw); at != std::string::npos; at = low.find(kw, at + 1)) {
      const size_t stop = low.find_last_of(".;()", at);
      const size_t from = stop == std::string::npos ? 0 : stop + 1;
      const size_t to = std::min(low.size(), low.find_first_of(".;()", at + kw.size()));
      out += " " + low.substr(from, to - from);
    }
  }
  return out.empty() ? text::ToLower(f.Contesto) : out;
}

// Whether the catalogue reads the keyword as a sign of the condition, not as its name: a phrase it
// takes only beside other words of the condition («deflessione del tono dell'umore» beside a
// psychiatrist or an antidepressant). An acronym under the same guard («uip») names it.
bool signOfTheCondition(std::string_view nome, std::string_view kw) {
  if (kw.find(' ') == std::string_view::npos) return false;
  const auto rule = std::ranges::find_if(conditionRules, [&](const conditionRule& r) { return r.Nome == nome; });
  return rule != conditionRules.end() && rule->RequireContext.contains(std::string(kw));
}

// Whether no keyword the condition was read from names it: each is a treatment or a prescribing
// note that only suggests it («in terapia con alendronato», «nota 79») or one of its signs.
bool readOnlyFromWordsNotNamingIt(const ProfiloCondizione& c) {
  return !c.Derivazioni.empty() && std::ranges::all_of(c.Derivazioni, [&](const Derivazione& d) {
    const std::string kw = text::ToLower(d.Keyword);
    return kw.starts_with("in terapia ") || kw.starts_with("in trattamento ") || kw.starts_with("nota ") ||
           signOfTheCondition(c.Nome, kw);
  });
}

bool sameWords(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  return std::ranges::all_of(a.Derivazioni, [&](const Derivazione& x) {
    return !x.Keyword.empty() && std::ranges::any_of(b.Derivazioni, [&](const Derivazione& y) {
      return y.File == x.File && text::ToLower(y.Keyword) == text::ToLower(x.Keyword);
    });
  });
}
}  // namespace

std::vector<ProfiloCondizione> ApplyAggregatorDedup(const std::vector<ProfiloCondizione>& conds) {
  if (conds.empty()) return conds;
  const auto& g = G();
  std::set<std::string> present;
  for (const auto& c : conds) present.insert(text::ToLower(c.Nome));

  std::vector<bool> dropped(conds.size(), false);
  for (size_t i = 0; i < conds.size(); ++i) {
    const std::string name = text::ToLower(conds[i].Nome);
    auto m = g.crossFamilyDedup.find(name);
    if (m == g.crossFamilyDedup.end() || m->second == name || !present.contains(m->second)) continue;
    // A master read only from its treatment or its signs («in terapia con denosumab», «deflessione
    // del tono dell'umore») beside the entity the reports write by name («osteopenia», «disturbo
    // dell'adattamento con umore depresso») is that entity treated or described: the master goes.
    const auto master = std::ranges::find_if(conds, [&](const ProfiloCondizione& c) { return text::ToLower(c.Nome) == m->second; });
    if (readOnlyFromWordsNotNamingIt(*master) && !readOnlyFromWordsNotNamingIt(conds[i])) {
      dropped[static_cast<size_t>(master - conds.begin())] = true;
      log::Printf("[aggregator_dedup] DROP %q — letta solo da terapia o segni, %q scritta (cross-family dedup)",
                  master->Nome, conds[i].Nome);
      continue;
    }
    dropped[i] = true;
    log::Printf("[aggregator_dedup] DROP %q — master %q presente (cross-family dedup)", conds[i].Nome, m->second);
  }

  // A generic label written beside its specific form in the same reports is one illness
  // («valvulopatia» and «valvulopatia mitralica»): the generic one goes while it still holds its
  // catalogue code; resolved to another site («valvulopatia aortica») it is another condition.
  for (size_t i = 0; i < conds.size(); ++i) {
    if (dropped[i]) continue;
    const std::string name = text::ToLower(conds[i].Nome);
    auto m = g.genericDedup.find(name);
    if (m == g.genericDedup.end() || m->second == name || !present.contains(m->second)) continue;
    auto own = conditionCodes.find(conds[i].Nome);
    if (own == conditionCodes.end() || own->second.Codice != conds[i].CodiceICD9) continue;
    dropped[i] = true;
    log::Printf("[aggregator_dedup] DROP %q — forma specifica %q presente (generic dedup)", conds[i].Nome, m->second);
  }

  // A fracture already treated (a prosthesis, a synthesis) is written once, as its outcome: the
  // acute fracture of the same bone and side goes when its outcome is present. A treatment still
  // awaited keeps the fracture acute.
  static constexpr std::string_view kTreated[] = {"trattata con",   "trattato con", "sottoposta a", "sottoposto a",
                                                  "endoprotesi",    "artroprotesi", "consolidat",   "esiti di frattura",
                                                  "mezzi di sintesi in sede",      "osteosintesi", "chiodo endomidollare"};
  static constexpr std::string_view kAwaited[] = {"in attesa", "da trattare", "programmat", "candidat", "da sottoporre"};
  std::map<size_t, ProfiloCondizione> renamed;  // outcomes that take their fracture's bone
  for (size_t i = 0; i < conds.size(); ++i) {
    const ProfiloCondizione& f = conds[i];
    if (dropped[i] || !text::HasPrefix(text::ToLower(f.Nome), "frattura")) continue;
    const std::string key = anatomicKey(f.Label);
    if (key.empty()) continue;
    const std::string ctx = text::ToLower(f.Contesto);
    auto has = [&](std::string_view m) { return text::Contains(ctx, m); };
    const bool over = std::any_of(std::begin(kTreated), std::end(kTreated), has) &&
                      std::none_of(std::begin(kAwaited), std::end(kAwaited), has);
    if (!over) continue;
    for (size_t j = 0; j < conds.size(); ++j) {
      const ProfiloCondizione& e = conds[j];
      if (j == i || dropped[j] || renamed.contains(j) || text::ToLower(e.Nome) != "esiti_frattura") continue;
      // The outcome names the same bone, or, labelled by a wider region («arto inferiore») or by
      // its treatment alone («trattata con osteosintesi»), it was read from the very sentence of
      // the fracture or only from the reports that tell it.
      const std::string outcomeKey = anatomicKey(e.Label);
      // An outcome that names no place at all («Esiti di frattura trattata con osteosintesi»)
      // takes the fracture's bone and side, when the fracture's report writes its label's words:
      // alone it would lose what broke.
      const bool namesNoPlace = outcomeKey.empty() && !text::Contains(text::ToLower(e.Label), "frattura d");
      const bool takesTheBone = namesNoPlace && text::HasPrefix(f.Label, "Frattura") && labelWrittenIn(f.Label, ctx);
      if (outcomeKey.empty() ? !sameMention(f, e) && !(takesTheBone && readOnlyWhere(e, f)) : outcomeKey != key) continue;
      if (!f.Modifiers.Lato.empty() && !e.Modifiers.Lato.empty() && f.Modifiers.Lato != e.Modifiers.Lato) continue;
      // Sites of their own that share none (a vertebra L2, a wrist treated with a cast in the
      // next clause) are two fractures.
      if (!f.Modifiers.Sedi.empty() && !e.Modifiers.Sedi.empty() &&
          std::ranges::none_of(f.Modifiers.Sedi, [&](const std::string& site) {
            return std::ranges::find(e.Modifiers.Sedi, site) != e.Modifiers.Sedi.end();
          }))
        continue;
      dropped[i] = true;
      if (takesTheBone) {
        ProfiloCondizione named = e;
        named.Label = "Esiti di f" + f.Label.substr(1);
        if (named.Modifiers.Lato.empty()) named.Modifiers.Lato = f.Modifiers.Lato;
        if (named.Modifiers.Sedi.empty()) named.Modifiers.Sedi = f.Modifiers.Sedi;
        renamed.emplace(j, std::move(named));
      }
      log::Printf("[aggregator_dedup] DROP %q — frattura trattata, resta il suo esito %q", f.Label, e.Label);
      break;
    }
  }
  // An outcome read from the very words of a fracture not yet treated nor past («frattura
  // pertrocanterica del femore sinistro» in the admission's diagnosis, «osteoporosi con fratture
  // vertebrali D12-L1») is that fracture, not a second item: the fracture stays, with its side and
  // levels. Past or treated is what the fracture's own clause says: a past word of another clause
  // («(pregressa terapia steroidea)») says nothing of it.
  static constexpr std::string_view kPast[] = {"pregress", "esiti", "postumi", "anni fa", "in passato"};
  for (size_t j = 0; j < conds.size(); ++j) {
    const ProfiloCondizione& e = conds[j];
    if (dropped[j] || text::ToLower(e.Nome) != "esiti_frattura" || e.Derivazioni.empty()) continue;
    for (size_t i = 0; i < conds.size(); ++i) {
      const ProfiloCondizione& f = conds[i];
      if (i == j || dropped[i] || !text::HasPrefix(text::ToLower(f.Nome), "frattura") || !sameWords(e, f)) continue;
      const std::string clause = fractureClause(f);
      auto has = [&](std::string_view m) { return text::Contains(clause, m); };
      if (std::any_of(std::begin(kTreated), std::end(kTreated), has) || std::any_of(std::begin(kPast), std::end(kPast), has))
        continue;
      dropped[j] = true;
      log::Printf("[aggregator_dedup] DROP %q — letto dalle parole della frattura %q", e.Label, f.Label);
      break;
    }
  }

  std::map<GroupKey, std::vector<size_t>> groups;
  for (size_t i = 0; i < conds.size(); ++i) {
    if (dropped[i] || conds[i].CodiceICD9.empty()) continue;
    std::string key = anatomicKey(conds[i].Label);
    if (key.empty()) continue;
    std::string family = conds[i].CodiceICD9.substr(0, 3);
    if (auto f = g.sameAnatomyFamilies.find(key); f != g.sameAnatomyFamilies.end() && f->second.contains(family))
      family = "_anat_" + key;
    groups[{family, key}].push_back(i);
  }
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    size_t winner = members.front();
    for (size_t m : members) {
      const auto &c = conds[m], &w = conds[winner];
      int sc = icd9SpecificityScore(c.CodiceICD9), sw = icd9SpecificityScore(w.CodiceICD9);
      if (sc != sw ? sc > sw : c.CodiceICD9 != w.CodiceICD9 ? c.CodiceICD9 < w.CodiceICD9 : c.Label < w.Label)
        winner = m;
    }
    for (size_t m : members) {
      if (m == winner) continue;
      dropped[m] = true;
      log::Printf("[aggregator_dedup] DROP %q ICD=%q — meno specifico di %q ICD=%q (gruppo %v)", conds[m].Label,
                  conds[m].CodiceICD9, conds[winner].Label, conds[winner].CodiceICD9,
                  "{" + key.family + " " + key.anatomic + "}");
    }
  }

  std::vector<ProfiloCondizione> out;
  out.reserve(conds.size());
  for (size_t i = 0; i < conds.size(); ++i)
    if (!dropped[i]) out.push_back(renamed.contains(i) ? renamed.at(i) : conds[i]);
  return out;
}

}  // namespace breluna::engine
