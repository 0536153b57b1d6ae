#include "engine/profile/semantic_dedup.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>

#include "common/text.h"
#include "engine/profile/causal_chains.h"
#include "engine/knowledge/relevance_tables.h"

namespace breluna::engine {
namespace {

constexpr std::array<std::string_view, 6> kMalignancyWords = {"neoplasia", "carcinoma", "adenocarcinoma",
                                                              "tumore",    "maligna",   "maligno"};

// The organ groups, each a list of stems; two labels share a site when both hold a stem of one
// group. "ren " keeps its blank so that "renale" and "rene" are matched by their own stems.
const std::array<std::initializer_list<std::string_view>, 19> kOrganGroups = {{
    {"endometri", "dell'endometrio"},
    {"mammell", "mammari", "della mammella"},
    {"polmon", "del polmone"},
    {"colon", "colorett", "colic"},
    {"prostat", "della prostata"},
    {"fegat", "epatic", "del fegato"},
    {"stomac", "gastric", "dello stomaco", "esofag", "dell'esofago", "cardias", "esofago-gastric",
     "tratto intestinale"},
    {"ren ", "renal", "del rene", "rene"},
    {"pancreas", "pancreatic"},
    {"vescic"},
    {"tiroide", "tiroideo"},
    {"cervell", "cerebral", "encefal"},
    {"cute", "cutaneo", "della cute"},
    {"ovai", "ovaric"},
    {"uter", "utero"},
    {"cervice", "cervical"},
    {"laring"},
    {"esofag"},
    // Blood and lymph: a lymphoma or a myeloma is written without a malignancy word.
    {"linfom", "hodgkin", "tumori linfatici", "ematopoiet", "leucem", "mielom"},
}};

constexpr std::array<std::string_view, 7> kCognitiveStems = {
    "cognitiv", "demenza", "alzheimer", "deterioramento cognitiv", "disturbo neurocognitiv", "deficit cognitiv", "mci"};

// Articulated prepositions and short function words: they say nothing about the diagnosis.
const std::set<std::string_view> kStopWords = {
    "del", "della", "dello", "dei", "delle", "degli", "nel", "nella", "nello", "nei",
    "nelle", "negli", "dal", "dalla", "dallo", "dai", "dalle", "dagli", "con", "per",
    "tra", "fra", "una", "uno", "gli", "che", "chi", "cui", "come"};

// How reports open a metastasis label; what follows is the site. The first that fits is cut.
constexpr std::array<std::string_view, 5> kMetastasisPrefixes = {
    "metastasi ", "metastasis ", "localizzazioni secondarie ", "secondarismi ", "ripetizioni metastatiche "};

constexpr std::string_view kActive = "neoplasia_attiva";
constexpr std::string_view kMetastatic = "neoplasia_metastatica";
constexpr std::string_view kRemission = "neoplasia_remissione";

bool isUnspecified(std::string_view lowerLabel) {
  return text::Contains(lowerLabel, "non specificata") || text::Contains(lowerLabel, "non specificato");
}

bool hasMalignancyWord(std::string_view s) {
  return std::ranges::any_of(kMalignancyWords, [&](auto w) { return text::Contains(s, w); });
}

bool hasAny(std::string_view s, std::initializer_list<std::string_view> stems) {
  return std::ranges::any_of(stems, [&](auto st) { return text::Contains(s, st); });
}

bool isTumourName(std::string_view n) {
  return n.starts_with("carcinoma_") || n.starts_with("neoplasia_") || n == "melanoma" || n == "linfoma" ||
         n == "mieloma";
}

// "con metastasi ossee", "con metastasi cerebrali e ossee", "con metastasi a, b e c".
std::string metastasisPhrase(const std::vector<std::string>& sites) {
  std::string out = "con metastasi ";
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i > 0) out += (i + 1 == sites.size()) ? " e " : ", ";
    out += sites[i];
  }
  return out;
}

// The sites of every metastasis condition, lower case, once each, in byte order.
std::vector<std::string> metastasisSites(const std::vector<ProfiloCondizione>& conds) {
  std::set<std::string> sites;
  for (const auto& c : conds) {
    if (c.Nome != kMetastatic) continue;
    std::string_view label = text::TrimSpace(c.Label);
    // Same-length lower case, so that the prefix's byte count cuts the label where it ends.
    std::string lower = text::ToLowerKeep(label);
    for (auto p : kMetastasisPrefixes)
      if (lower.starts_with(p)) {
        label.remove_prefix(p.size());
        break;
      }
    label = text::TrimSpace(label);
    if (!label.empty()) sites.insert(text::ToLower(label));
  }
  return {sites.begin(), sites.end()};
}

// Writes the metastases' sites into the primary tumour that stays, when there is one.
void mergeMetastases(std::vector<ProfiloCondizione>& conds, const std::set<std::string, std::less<>>& removed) {
  auto sites = metastasisSites(conds);
  if (sites.empty()) return;
  auto kept = [&](const ProfiloCondizione& c) { return !removed.contains(c.Nome); };
  auto target = std::ranges::find_if(conds, [&](const auto& c) { return c.Nome == kActive && kept(c); });
  if (target == conds.end())
    target = std::ranges::find_if(conds, [&](const auto& c) { return kept(c) && isTumourName(c.Nome); });
  if (target == conds.end()) return;
  std::string& impact = target->Modifiers.ImpattoFunzionale;
  std::string phrase = metastasisPhrase(sites);
  if (impact.empty())
    impact = std::move(phrase);
  else if (!text::Contains(text::ToLower(impact), "metastasi"))
    impact += " " + phrase;
}

}  // namespace

DedupedConditions semanticDedupConditions(std::vector<ProfiloCondizione>& conds) {
  // Per name, the label of its last occurrence as written and in lower case.
  std::map<std::string_view, std::pair<std::string_view, std::string>> labelOf;
  // Of two tumours of one name, the one under way speaks for the name: the outcomes of a past
  // tumour of another organ («Esiti di …») do not make the tumour under way a past one.
  auto past = [](std::string_view l) { return text::ToLower(l).starts_with("esiti di "); };
  for (const auto& c : conds) {
    auto it = labelOf.find(c.Nome);
    if (it != labelOf.end() && !past(it->second.first) && past(c.Label)) continue;
    labelOf[c.Nome] = {c.Label, ""};
  }
  for (auto& [name, label] : labelOf) label.second = text::ToLower(label.first);
  auto present = [&](std::string_view n) { return labelOf.contains(n); };
  auto lowerLabel = [&](std::string_view n) -> const std::string& { return labelOf.find(n)->second.second; };

  std::set<std::string, std::less<>> removed;
  std::set<std::pair<std::string, std::string>> applied;  // (parent, child) of semantic rules
  for (const auto& r : subsumptionRules()) {
    if (r.Parent.empty() || r.Child.empty() || !present(r.Parent) || !present(r.Child)) continue;
    if (r.Type == "causal_chain") {
      // The consequence's label already names its cause: "Dialisi (in insufficienza renale)".
      std::string parent = text::ToLower(text::TrimSpace(labelOf.find(r.Parent)->second.first));
      if (!parent.empty() && text::Contains(lowerLabel(r.Child), "(in " + parent + ")")) removed.insert(r.Parent);
      // Or names it in its own words: «Diabete mellito tipo 2 con nefropatia» is the diabetes.
      const std::string disease = malattiaDellaEtichetta(labelOf.find(r.Parent)->second.first);
      if (disease.size() >= 6 && lowerLabel(r.Child).starts_with(disease)) removed.insert(r.Parent);
    } else if (r.Type == "semantic") {
      if ((r.Child == kActive || r.Child == kMetastatic) && !isUnspecified(lowerLabel(r.Child))) continue;
      if (r.Parent == kActive && r.Child == "neoplasia_stomaco") {
        const std::string& a = lowerLabel(kActive);
        bool gastric = std::ranges::any_of(std::initializer_list<std::string_view>{"stomaco", "cardias", "gastric",
                                                                                   "esofago", "esofage"},
                                           [&](auto w) { return text::Contains(a, w); });
        if (!gastric) continue;
      }
      // A dysarthria is a deficit of speech of its own beside an aphasia or a stroke, not the
      // developmental language disorder the rule folds into them.
      if (r.Child == "disturbo_linguaggio" && lowerLabel(r.Child).starts_with("disartria")) continue;
      // Two rules naming one pair in opposite directions would remove both: the first one wins.
      if (applied.contains({r.Child, r.Parent})) continue;
      applied.insert({r.Parent, r.Child});
      removed.insert(r.Child);
    }
  }

  if (present(kMetastatic) && present(kActive)) {
    const std::string &a = lowerLabel(kActive), &m = lowerLabel(kMetastatic);
    if (a.starts_with("esiti di ") || isSameOncologicSite(a, m))
      removed.insert(std::string(kActive));
    else if ((m.starts_with("metastas") || text::Contains(m, "secondari") || text::Contains(m, "localizzazioni")) &&
             !isUnspecified(a))
      removed.insert(std::string(kMetastatic));
  }
  // A tumour in remission is the history of the tumour under way, unless the two name two organs:
  // a breast cancer healed years ago stays the patient's history beside a lung cancer under
  // treatment and its metastases.
  std::string remissionSite;
  for (const auto& c : conds)
    if (c.Nome == kRemission) remissionSite = oncologicSiteText(c);
  if (present(kRemission) &&
      (present(kMetastatic) || (present(kActive) && !lowerLabel(kActive).starts_with("esiti di "))) &&
      !(present(kActive) && otherOncologicSites(lowerLabel(kActive), remissionSite)))
    removed.insert(std::string(kRemission));

  if (removed.contains(kMetastatic)) mergeMetastases(conds, removed);
  if (removed.empty()) return DedupedConditions(conds);
  std::vector<ProfiloCondizione> kept;
  kept.reserve(conds.size() - std::min(conds.size(), removed.size()));
  for (const auto& c : conds)
    if (!removed.contains(c.Nome)) kept.push_back(c);
  return DedupedConditions(conds, std::move(kept));
}

bool isSameOncologicSite(std::string_view a, std::string_view b) {
  if (!hasMalignancyWord(a) || !hasMalignancyWord(b)) return false;
  return std::ranges::any_of(kOrganGroups, [&](const auto& g) { return hasAny(a, g) && hasAny(b, g); });
}

bool otherOncologicSites(std::string_view a, std::string_view b) {
  auto names = [](std::string_view label, const auto& g) { return hasAny(label, g); };
  bool siteA = std::ranges::any_of(kOrganGroups, [&](const auto& g) { return names(a, g); });
  bool siteB = std::ranges::any_of(kOrganGroups, [&](const auto& g) { return names(b, g); });
  return siteA && siteB && std::ranges::none_of(kOrganGroups, [&](const auto& g) { return names(a, g) && names(b, g); });
}

bool namesOncologicSite(std::string_view label) {
  return std::ranges::any_of(kOrganGroups, [&](const auto& g) { return hasAny(label, g); });
}

std::string oncologicSiteText(const ProfiloCondizione& c) {
  std::string label = text::ToLower(c.Label);
  if (namesOncologicSite(label)) return label;
  return label + " " + text::ToLower(c.Contesto);
}

bool isSameCognitiveDomain(std::string_view a, std::string_view b) {
  auto cognitive = [](std::string_view s) {
    return std::ranges::any_of(kCognitiveStems, [&](auto st) { return text::Contains(s, st); });
  };
  return cognitive(a) && cognitive(b);
}

DiagSynonymTable buildDiagSynonymTable(const std::vector<std::pair<std::string, std::string>>& pairs) {
  DiagSynonymTable t;
  for (const auto& [x, y] : pairs) {
    t[x].insert(y);
    t[y].insert(x);
  }
  return t;
}

const DiagSynonymTable& getDiagSynonymSet() {
  // Built after start-up, on the first comparison; analyses may make that call concurrently.
  static std::once_flag once;
  static DiagSynonymTable table;
  std::call_once(once, [] { table = buildDiagSynonymTable(diagnosisSynonymPairs()); });
  return table;
}

namespace {

bool isSignificant(std::string_view w) { return w.size() > 2 && !kStopWords.contains(w); }

}  // namespace

double diagWordOverlap(std::string_view a, std::string_view b) { return diagWordOverlap(a, b, getDiagSynonymSet()); }

double diagWordOverlap(std::string_view a, std::string_view b, const DiagSynonymTable& synonyms) {
  std::vector<std::string_view> wordsA;  // a repeated word counts each time
  for (auto w : text::Fields(a))
    if (isSignificant(w)) wordsA.push_back(w);
  std::set<std::string_view> wordsB;
  for (auto w : text::Fields(b))
    if (isSignificant(w)) wordsB.insert(w);
  if (wordsA.empty()) return 0;
  int covered = 0;
  for (auto w : wordsA) {
    bool hit = wordsB.contains(w);
    if (!hit)
      if (auto it = synonyms.find(w); it != synonyms.end())
        hit = std::ranges::any_of(it->second, [&](const std::string& syn) { return wordsB.contains(syn); });
    covered += hit;
  }
  return static_cast<double>(covered) / static_cast<double>(wordsA.size());
}

}  // namespace breluna::engine
