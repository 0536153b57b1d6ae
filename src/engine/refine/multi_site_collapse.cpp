#include "engine/refine/multi_site_collapse.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::engine {
namespace {

multiSiteCollapseConfig& C() {
  static multiSiteCollapseConfig c;
  return c;
}

// Words that make a vertebral fracture traumatic rather than osteoporotic.
constexpr std::array<std::string_view, 8> kTraumaWords = {
    "caduta", "trauma", "osteosintesi", "incidente", "precipitaz", "investiment", "politrauma", "frattura traumatica",
};

constexpr std::string_view kOsteoporoticCode = "733.13";
constexpr std::string_view kOsteoporoticLabel = "Fratture vertebrali patologiche multiple (osteoporotiche)";

Result<multiSiteRule> readRule(const Json& j, size_t at) {
  if (!j.is_object()) return Fail(Sprintf("rules[%d]: atteso un oggetto", at));
  multiSiteRule r;
  r.name = jsondoc::GetString(j, "name");
  r.collapsedLabel = jsondoc::GetString(j, "collapsed_label");
  r.collapsedICD9 = jsondoc::GetString(j, "collapsed_icd9");
  r.minToCollapse = static_cast<int>(jsondoc::GetInt(j, "min_to_collapse"));
  r.collapsedGravity = static_cast<int>(jsondoc::GetInt(j, "collapsed_gravity"));
  for (auto [key, dest] : {std::pair{"trigger_cond_names", &r.triggerCondNames}, std::pair{"icd9_prefixes", &r.icd9Prefixes},
                           std::pair{"anatomic_substrings_in_label", &r.anatomicSubstringsInLabel}}) {
    auto list = jsondoc::ReadStringList(j, key);
    if (!list) return Fail(Sprintf("rules[%d]: %s", at, list.error().message));
    *dest = std::move(*list);
  }
  return r;
}

bool hasCondNamed(const std::vector<ProfiloCondizione>& conds, std::string_view name) {
  return std::ranges::any_of(conds, [&](const ProfiloCondizione& c) { return text::ToLower(c.Nome) == name; });
}

}  // namespace

const multiSiteCollapseConfig& multiSiteCollapseRules() { return C(); }

startup::LoadResult loadMultiSiteCollapse(const jsondoc::Source& docs) {
  C() = multiSiteCollapseConfig{};
  auto doc = jsondoc::LoadObject(docs, "multi_site_collapse.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  multiSiteCollapseConfig c;
  auto list = jsondoc::ReadRecordList(*doc, "rules", readRule);
  if (!list) return startup::DocumentFailed(list.error());
  c.rules = std::move(*list);
  C() = std::move(c);
  return startup::TableSizes{{"rules", C().rules.size()}};
}

bool ruleMatches(const ProfiloCondizione& c, const multiSiteRule& rule) {
  if (c.Label == rule.collapsedLabel) return false;
  const std::string name = text::ToLower(c.Nome);
  if (std::ranges::none_of(rule.triggerCondNames, [&](const std::string& t) { return text::ToLower(t) == name; }))
    return false;
  if (std::ranges::any_of(rule.icd9Prefixes, [&](const std::string& p) { return text::HasPrefix(c.CodiceICD9, p); }))
    return true;
  const std::string label = text::ToLower(c.Label);
  return std::ranges::any_of(rule.anatomicSubstringsInLabel,
                             [&](const std::string& s) { return text::Contains(label, text::ToLower(s)); });
}

bool isOsteoporoticVertebralCollapse(const std::vector<ProfiloCondizione>& conds, const std::vector<size_t>& members) {
  if (hasCondNamed(conds, "osteoporosi")) return true;
  bool evidence = false;
  for (size_t m : members) {
    const auto& c = conds[m];
    const std::string textOf = text::ToLower(c.Contesto + " " + c.Label);
    for (auto w : kTraumaWords)
      if (text::Contains(textOf, w)) return false;
    if (c.CodiceICD9.size() > 3 && text::HasPrefix(c.CodiceICD9, "733.")) evidence = true;
  }
  if (hasCondNamed(conds, "osteopenia")) return true;
  return evidence;
}

ProfiloCondizione buildCollapsedCond(const std::vector<ProfiloCondizione>& conds, const std::vector<size_t>& members,
                                     const multiSiteRule& rule) {
  ProfiloCondizione out;
  out.Nome = "esiti_frattura";
  out.Confidence = 85;
  out.Label = rule.collapsedLabel;
  out.CodiceICD9 = rule.collapsedICD9;
  out.Gravity = rule.collapsedGravity;
  if (rule.name == "vertebrale" && text::HasPrefix(rule.collapsedICD9, "805.") &&
      isOsteoporoticVertebralCollapse(conds, members)) {
    out.CodiceICD9 = kOsteoporoticCode;
    out.Label = kOsteoporoticLabel;
  }
  const std::string tag = "multi_site_collapse:" + rule.name;
  for (size_t m : members) {
    const auto& c = conds[m];
    for (const auto& s : c.Sorgenti)
      if (std::ranges::find(out.Sorgenti, s) == out.Sorgenti.end()) out.Sorgenti.push_back(s);
    out.Derivazioni.insert(out.Derivazioni.end(), c.Derivazioni.begin(), c.Derivazioni.end());
    ProgressionStep step;
    step.Label = c.Label;
    step.ICD9 = c.CodiceICD9;
    step.Data = c.Data;
    out.Storia.push_back(std::move(step));
    out.Storia.insert(out.Storia.end(), c.Storia.begin(), c.Storia.end());
    if (!IsZero(c.DataPrimaDiagnosi) && (IsZero(out.DataPrimaDiagnosi) || c.DataPrimaDiagnosi < out.DataPrimaDiagnosi))
      out.DataPrimaDiagnosi = c.DataPrimaDiagnosi;
    if (!IsZero(c.DataUltimaMenzione) && (IsZero(out.DataUltimaMenzione) || c.DataUltimaMenzione > out.DataUltimaMenzione))
      out.DataUltimaMenzione = c.DataUltimaMenzione;
    if (!IsZero(c.Data) && (IsZero(out.Data) || c.Data > out.Data)) out.Data = c.Data;
    if (!out.Derivazioni.empty()) out.Derivazioni.back().Regole.push_back(tag);
  }
  return out;
}

// One written fracture read by two rules («frattura somatica di L1» is a vertebral fracture and a
// collapse of the vertebral body): every mention of `a` stands in an excerpt of `b`'s, at the same
// words (one matched keyword holds the other). Such a pair is one fracture, not two sites.
bool sameWrittenFracture(const ProfiloCondizione& a, const ProfiloCondizione& b) {
  if (a.Derivazioni.empty()) return false;
  return std::ranges::all_of(a.Derivazioni, [&](const Derivazione& d) {
    const std::string kd = text::ToLower(d.Keyword);
    return !kd.empty() && std::ranges::any_of(b.Derivazioni, [&](const Derivazione& e) {
      const std::string ke = text::ToLower(e.Keyword);
      return !ke.empty() && d.File == e.File && d.FraseVerbatim == e.FraseVerbatim &&
             (text::Contains(kd, ke) || text::Contains(ke, kd));
    });
  });
}

// The vertebral levels a member's words write right after its keyword, in the keyword's clause
// («frattura da fragilità somatica L1», «crollo di D12»), up to the next fracture it writes: a
// letter C, D, T, L or S and one or two digits, as a word; D and T name the same dorsal vertebra. Empty when a mention writes none or
// its keyword is not found in its excerpt: the levels are then unknown.
std::set<std::string> writtenLevels(const ProfiloCondizione& c) {
  std::set<std::string> out;
  for (const auto& d : c.Derivazioni) {
    const std::string low = text::ToLower(d.FraseVerbatim), kw = text::ToLower(d.Keyword);
    const size_t at = kw.empty() ? std::string::npos : low.find(kw);
    if (at == std::string::npos) return {};
    const size_t from = at + kw.size();
    size_t to = from;
    while (to < low.size() && to - from < 40 && low[to] != ';' && low[to] != '\n' &&
           !(low[to] == '.' && (to + 1 == low.size() || low[to + 1] == ' ')))
      ++to;
    // Up to the next fracture the clause writes: «frattura di L1 e frattura di L3» are two.
    for (std::string_view next : {"frattur", "croll", "cediment"})
      to = std::min(to, std::min(low.size(), low.find(next, from)));
    std::set<std::string> own;
    for (size_t i = from; i + 1 < to; ++i) {
      const char l = low[i];
      if (std::string_view("cdtls").find(l) == std::string_view::npos) continue;
      if (i > 0 && std::isalnum(static_cast<unsigned char>(low[i - 1]))) continue;
      size_t j = i + 1;
      while (j < to && j - i <= 2 && std::isdigit(static_cast<unsigned char>(low[j]))) ++j;
      if (j == i + 1 || j - i > 3 || (j < low.size() && std::isalnum(static_cast<unsigned char>(low[j])))) continue;
      own.insert(std::string(1, l == 't' ? 'd' : l) + low.substr(i + 1, j - i - 1));
    }
    if (own.empty()) return {};
    out.insert(own.begin(), own.end());
  }
  return out;
}

// The fractures the members write: a member that is another member's fracture read again, or
// whose fracture another member reads again, is not counted twice; nor is one that names the
// very vertebrae another names («frattura somatica L1» in one report, «frattura vertebrale L1»
// in the curante's list).
size_t distinctFractures(const std::vector<ProfiloCondizione>& conds, const std::vector<size_t>& members) {
  size_t n = 0;
  std::set<std::string> vertebrae;  // every level written: «D11, L1 e L2» are three fractures
  for (size_t i = 0; i < members.size(); ++i) {
    bool again = false;
    const auto levels = writtenLevels(conds[members[i]]);
    vertebrae.insert(levels.begin(), levels.end());
    for (size_t j = 0; j < i && !again; ++j)
      again = sameWrittenFracture(conds[members[i]], conds[members[j]]) ||
              sameWrittenFracture(conds[members[j]], conds[members[i]]) ||
              (!levels.empty() && levels == writtenLevels(conds[members[j]]));
    if (!again) ++n;
  }
  return std::max(n, vertebrae.size());
}

size_t longestKeyword(const ProfiloCondizione& c) {
  size_t n = 0;
  for (const auto& d : c.Derivazioni) n = std::max(n, d.Keyword.size());
  return n;
}

// Too few fractures to be several sites: a member that only reads again, in fewer words, the
// fracture another member reads («frattura somatica» inside «frattura somatica di L1») is left
// out, so that one fracture is written once, by its fuller words. Two readings of equal words are
// both kept. Two reports naming the same vertebrae are one fracture too: the later of equal words
// goes.
std::vector<ProfiloCondizione> withoutRereads(const std::vector<ProfiloCondizione>& conds,
                                              const std::vector<size_t>& members) {
  std::vector<bool> drop(conds.size(), false);
  for (size_t a : members)
    for (size_t b : members) {
      if (a == b || drop[b]) continue;
      const size_t ka = longestKeyword(conds[a]), kb = longestKeyword(conds[b]);
      if (sameWrittenFracture(conds[a], conds[b]) || sameWrittenFracture(conds[b], conds[a])) {
        if (ka < kb) drop[a] = true;
        continue;
      }
      const auto levels = writtenLevels(conds[a]);
      if (!levels.empty() && levels == writtenLevels(conds[b]) && (ka < kb || (ka == kb && a > b))) drop[a] = true;
    }
  std::vector<ProfiloCondizione> out;
  for (size_t i = 0; i < conds.size(); ++i)
    if (!drop[i]) out.push_back(conds[i]);
  return out;
}

std::vector<ProfiloCondizione> applyRule(const std::vector<ProfiloCondizione>& conds, const multiSiteRule& rule) {
  if (rule.minToCollapse < 2) return conds;
  std::vector<size_t> members;
  for (size_t i = 0; i < conds.size(); ++i)
    if (ruleMatches(conds[i], rule)) members.push_back(i);
  if (members.size() < static_cast<size_t>(rule.minToCollapse)) return conds;
  if (distinctFractures(conds, members) < static_cast<size_t>(rule.minToCollapse)) return withoutRereads(conds, members);
  ProfiloCondizione collapsed = buildCollapsedCond(conds, members, rule);
  std::vector<ProfiloCondizione> out;
  out.reserve(conds.size() - members.size() + 1);
  for (size_t i = 0, next = 0; i < conds.size(); ++i) {
    if (next < members.size() && members[next] == i) {
      ++next;
      continue;
    }
    out.push_back(conds[i]);
  }
  log::Printf("[multi_site_collapse] %s: collassate %d cond -> %q (ICD %s)", rule.name, members.size(),
              collapsed.Label, collapsed.CodiceICD9);
  out.push_back(std::move(collapsed));
  return out;
}

std::vector<ProfiloCondizione> ApplyMultiSiteCollapse(const std::vector<ProfiloCondizione>& conds) {
  if (conds.size() <= 1 || C().rules.empty()) return conds;
  std::vector<ProfiloCondizione> out = conds;
  for (const auto& rule : C().rules) out = applyRule(out, rule);
  return out;
}

}  // namespace breluna::engine
