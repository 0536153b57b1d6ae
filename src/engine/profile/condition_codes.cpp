#include "engine/profile/condition_codes.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "common/clock.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/icd9_codes.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/tagging/icd9_variants.h"
#include "engine/knowledge/lab_inference.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/profile/semantic_dedup.h"

namespace breluna::engine {
namespace {

using Conditions = std::map<std::string, ProfiloCondizione>;
using TagList = std::vector<const ClinicalTag*>;

// The condition tags of every name, in tag order.
std::map<std::string, TagList> conditionTagsByName(const std::vector<ClinicalTag>& tags) {
  std::map<std::string, TagList> byName;
  for (const auto& t : tags)
    if (t.Categoria == "condizione") byName[t.Nome].push_back(&t);
  return byName;
}

const TagList& tagsOf(const std::map<std::string, TagList>& byName, const std::string& nome) {
  static const TagList none;
  auto it = byName.find(nome);
  return it != byName.end() ? it->second : none;
}

bool present(const Conditions& c, std::string_view nome) { return c.contains(std::string(nome)); }

template <class Names>
bool anyPresent(const Conditions& c, const Names& names) {
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view n) { return present(c, n); });
}

template <class Words>
bool containsAnyOf(std::string_view s, const Words& words) {
  return std::any_of(std::begin(words), std::end(words), [&](std::string_view w) { return text::Contains(s, w); });
}

void addRule(ProfiloCondizione& c, const std::string& rule) {
  for (auto& d : c.Derivazioni) d.Regole.push_back(rule);
}

// ---- step 11 ----------------------------------------------------------------------------------

void resolveMetastatic(ProfiloCondizione& c, const TagList& tags) {
  std::vector<std::string> labels;
  for (const ClinicalTag* t : tags)
    for (auto& l : ResolveICD9VariantsAll(c.Nome, t->Contesto))
      if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(std::move(l));
  if (labels.empty()) return;
  // A site written with more of its extent («ossee e midollari») keeps the fuller label of the
  // same site; the shorter one names only part of what was written.
  for (auto& l : labels)
    for (const auto& longer : labels)
      if (longer.size() > l.size() && longer.starts_with(l + " ")) l = longer;
  c.Label = labels.front();
  ICD9VariantChoice v = ResolveICD9VariantWithGravity(c.Nome, c.Label);
  if (v.ok && !v.code.empty())
    c.CodiceICD9 = v.code;
  else if (c.CodiceICD9.empty())
    c.CodiceICD9 = "199.0";  // secondary malignant neoplasm, disseminated
}

// The scales that grade a condition as a later visit sees it again.
std::vector<std::string_view> gradingScales(std::string_view nome) {
  if (nome == "scompenso_cardiaco") return {"nyha"};
  if (nome == "alzheimer" || nome == "demenza" || nome == "deterioramento_cognitivo") return {"cdr", "mmse"};
  if (nome == "sclerosi_multipla") return {"edss"};
  if (nome == "parkinson") return {"hoehn_yahr"};
  return {};
}

// The day of the newest current value among the scales that grade the condition; zero when none.
Time regradedOn(const ProfiloCondizione& c, const std::vector<ProfiloValore>& valori) {
  Time newest{};
  for (std::string_view scale : gradingScales(c.Nome))
    for (const auto& v : valori)
      if (text::ToLower(text::TrimSpace(v.Nome)) == scale && !v.Sospetto && !valoreDiIngressoAcuto(v) && v.Data > newest)
        newest = v.Data;
  return newest;
}

// A variant's label that names a class, a grade or a phase of the disease («in classe NYHA IV»,
// «in fase iniziale»), not its form.
bool labelNamesAGrade(std::string_view label) {
  const std::string l = text::ToLower(label);
  for (std::string_view w : {"nyha", "fase iniziale", "fase avanzata", "grado", "stadio", "lieve", "moderat", "grave", "sever"})
    if (text::Contains(l, w)) return true;
  return false;
}

void resolveOne(ProfiloCondizione& c, const TagList& tagsAsRead, std::map<std::string, int>& gravityOverrides,
                Time regraded = {}) {
  // The newest mention's wording first: a stage or form an older report gave («in fase
  // iniziale») is not today's when a newer one names the condition. A tumour's variant names its
  // organ, which the per-organ steps below settle in the order the reports were read.
  TagList tags = tagsAsRead;
  if (!text::HasPrefix(c.Nome, "neoplasia_"))
    std::ranges::stable_sort(tags, [](const ClinicalTag* a, const ClinicalTag* b) { return MentionDay(*a) > MentionDay(*b); });
  // Free text first: a structured section names the diagnosis, while the report's own wording
  // is what tells the variant apart.
  for (bool structured : {false, true}) {
    for (const ClinicalTag* t : tags) {
      if (sezioneStrutturataCDA2(t->Sezione) != structured) continue;
      // A mention whose class a later report graded again («NYHA IV» then «NYHA II») words a
      // superseded picture: its variant («in classe NYHA IV») would name it as today's.
      if (const std::string scale = RegradedScale(t->Modifiers.Stadio);
          !scale.empty() && scale == RegradedScale(c.Modifiers.Stadio) &&
          text::ToLower(text::TrimSpace(t->Modifiers.Stadio)) != text::ToLower(text::TrimSpace(c.Modifiers.Stadio)))
        continue;
      ICD9VariantChoice v = ResolveICD9VariantPerKeyword(c.Nome, t->Contesto, t->Valore);
      if (!v.ok) continue;
      // A grade worded by a report older than the scale value the profile holds now is the
      // picture that value superseded.
      if (!IsZero(regraded) && MentionDay(*t) < regraded && labelNamesAGrade(v.label)) continue;
      if (!v.code.empty()) c.CodiceICD9 = v.code;
      if (!v.label.empty()) c.Label = v.label;
      if (v.gravityOverride) gravityOverrides[c.Nome] = *v.gravityOverride;
      for (auto& d : c.Derivazioni) {
        d.Regole.push_back("variant:" + c.Nome + "/" + v.label);
        d.Verbatim = false;
      }
      return;
    }
  }
  if (!text::HasPrefix(c.Nome, "neoplasia_") || c.Label.empty()) return;
  ICD9VariantChoice v = ResolveICD9VariantWithGravity(c.Nome, c.Label);
  if (!v.ok) return;
  if (!v.code.empty()) c.CodiceICD9 = v.code;
  if (!v.label.empty()) c.Label = v.label;
  if (v.gravityOverride) gravityOverrides[c.Nome] = *v.gravityOverride;
  addRule(c, "variant_from_label:" + c.Nome + "/" + v.label);
}

// ---- step 13 ----------------------------------------------------------------------------------

std::string satelliteKey(std::string_view nome, std::string_view label) {
  return std::string(nome) + "_satellite_" + text::ReplaceAll(text::ToLower(label), " ", "_");
}

ProfiloCondizione satelliteOf(const ProfiloCondizione& parent, const std::string& label, const std::string& code) {
  ProfiloCondizione s;
  s.Nome = parent.Nome;
  s.Label = label;
  s.CodiceICD9 = code;
  s.Sorgenti = parent.Sorgenti;
  s.Data = parent.Data;
  s.Contesto = parent.Contesto;
  s.Specialita = parent.Specialita;
  s.Derivazioni = parent.Derivazioni;
  addRule(s, "satellite:" + label);
  return s;
}

// Each tumour of a report that tells tumours of several organs in clauses of their own keeps
// the excerpts, date and findings of the mentions that name its organ alone: the operation, stage
// or histology of the other organ's tumour are not its own. A mention naming more than one organ
// leaves every tumour as it was.
void ownTagsPerSite(Conditions& conds, const TagList& tags) {
  const std::string nome = "neoplasia_attiva";
  std::vector<ProfiloCondizione*> tumours;
  for (auto& [key, c] : conds)
    if (c.Nome == nome) tumours.push_back(&c);
  if (tumours.size() < 2) return;
  std::vector<std::vector<const ClinicalTag*>> own(tumours.size());
  for (const ClinicalTag* t : tags) {
    std::vector<std::string> sites = ResolveICD9VariantsAll(nome, t->Contesto);
    if (sites.size() != 1) return;
    const std::string site = text::ToLower(sites.front());
    size_t owner = tumours.size();
    for (size_t i = 0; i < tumours.size() && owner == tumours.size(); ++i)
      if (isSameOncologicSite(site, text::ToLower(tumours[i]->Label))) owner = i;
    if (owner == tumours.size()) return;
    own[owner].push_back(t);
  }
  if (std::ranges::any_of(own, [](const auto& v) { return v.empty(); })) return;
  for (size_t i = 0; i < tumours.size(); ++i) {
    ProfiloCondizione& c = *tumours[i];
    c.Contesto.clear();
    c.Modifiers = {};
    Time first{};
    for (const ClinicalTag* t : own[i]) {
      if (!t->Contesto.empty() && !text::Contains(c.Contesto, t->Contesto))
        c.Contesto += (c.Contesto.empty() ? "" : " | ") + t->Contesto;
      if (!t->Modifiers.IsEmpty()) c.Modifiers.Merge(t->Modifiers);
      if (!t->DataInaffidabile && !IsZero(t->Data) && (IsZero(first) || t->Data < first)) first = t->Data;
    }
    if (!IsZero(first)) c.Data = first;
    std::erase_if(c.Derivazioni, [&](const Derivazione& d) {
      return std::ranges::none_of(own[i], [&](const ClinicalTag* t) { return d.FraseVerbatim == t->Contesto; });
    });
  }
}

void activeNeoplasiaSatellites(Conditions& conds, const TagList& tags) {
  const std::string nome = "neoplasia_attiva";
  auto parentIt = conds.find(nome);
  if (parentIt == conds.end()) return;
  const ProfiloCondizione parent = parentIt->second;
  std::set<std::string> seen = {text::ToLower(parent.Label)};
  std::vector<std::string> sites = {text::ToLower(parent.Label)};
  for (const ClinicalTag* t : tags) {
    for (const std::string& label : ResolveICD9VariantsAll(nome, t->Contesto)) {
      std::string lower = text::ToLower(label);
      if (!seen.insert(lower).second) continue;
      if (std::any_of(sites.begin(), sites.end(), [&](const auto& s) { return isSameOncologicSite(lower, s); }))
        continue;
      sites.push_back(lower);
      std::string key = satelliteKey(nome, label);
      if (conds.contains(key)) continue;
      // Coded from its own site: the whole context would give the code of whichever site the
      // resolver prefers there, often the parent's, and a satellite with its parent's code is
      // merged back into it, losing the second tumour.
      conds.emplace(key, satelliteOf(parent, label, ResolveICD9VariantWithGravity(nome, label).code));
    }
  }
  ownTagsPerSite(conds, tags);
}

std::string_view jointOfSites(const std::vector<std::string>& sedi);

void multiSiteSatellites(Conditions& conds, const std::string& nome, const TagList& tags) {
  auto parentIt = conds.find(nome);
  if (parentIt == conds.end()) return;
  const ProfiloCondizione parent = parentIt->second;
  std::set<std::string> seenCodes = {parent.CodiceICD9};
  // A parent coded for no joint of its own («protesi articolari bilaterali») whose mentions name
  // one joint alone is that joint's device: a satellite coded for the same joint would tell it twice.
  const std::string_view parentJoint = jointOfSites(parent.Modifiers.Sedi);
  // A parent labelled by what stands in for an unwritten site («trattata con osteosintesi») takes
  // the first site its mentions write instead of gaining it as a second entry: one fracture.
  bool parentSurrogate = ResolveICD9VariantWithGravity(nome, parent.Label).surrogate;
  for (const ClinicalTag* t : tags) {
    for (const std::string& found : ResolveICD9VariantsAllPerKeyword(nome, t->Contesto, t->Valore)) {
      std::string label = found;
      ICD9VariantChoice v = ResolveICD9VariantWithGravity(nome, label);
      if (v.surrogate) continue;
      std::string code = v.code;
      if (!v.ok || code.empty() || seenCodes.contains(code)) {
        // The context's site is already there (or has no code): the satellite is the keyword's
        // own site, label and code together. A context label under the keyword's code would read
        // one site and code another («Metastasi epatiche» coded as the lung's).
        // A variant that only stands in for an unwritten site (how the fracture was treated) is
        // no further site, here or above: it would tell the one fracture twice.
        ICD9VariantChoice k = ResolveICD9VariantPerKeyword(nome, t->Contesto, t->Valore);
        if (!k.ok || k.surrogate || k.code.empty() || k.label.empty() || seenCodes.contains(k.code)) continue;
        label = k.label;
        code = k.code;
      }
      seenCodes.insert(code);
      if (parentSurrogate) {
        parentSurrogate = false;
        parentIt->second.Label = label;
        parentIt->second.CodiceICD9 = code;
        addRule(parentIt->second, "site_for_surrogate:" + label);
        continue;
      }
      if (!parentJoint.empty() && jointOfCode(parent.CodiceICD9).empty() && jointOfCode(code) == parentJoint) continue;
      std::string key = satelliteKey(nome, label);
      if (conds.contains(key)) continue;
      conds.emplace(key, satelliteOf(parent, label, code));
    }
  }
}


// The one joint a mention's sites name; "" when they name none or more than one.
std::string_view jointOfSites(const std::vector<std::string>& sedi) {
  std::string_view joint;
  for (const auto& sede : sedi) {
    const std::string l = text::ToLower(sede);
    std::string_view j = text::Contains(l, "ginocch")                                             ? "ginocchio"
                         : text::Contains(l, "anca") || text::Contains(l, "femor") || text::Contains(l, "cotil") ? "anca"
                         : text::Contains(l, "spalla")                                            ? "spalla"
                                                                                                  : "";
    if (j.empty()) continue;
    if (!joint.empty() && joint != j) return "";
    joint = j;
  }
  return joint;
}

// The side and the year each joint's own clauses write, when one mention tells several joints
// («artroprotesi d'anca destra (2019) e protesi di ginocchio sinistro (2022)»): the excerpt is cut
// at every sentence end, semicolon, comma and «e», and a clause that names one joint alone (by a
// whole word) and a word of the condition's own (a prosthesis for a prosthesis) gives that joint
// the side and the year written in it. A joint whose clauses write two sides or two years gets
// none of them.
struct JointClauses {
  std::set<std::string> sides;
  std::set<int> years;
};

std::map<std::string_view, JointClauses> clausesPerJoint(std::string_view nome, std::string_view excerpt) {
  static const RE2 kYear(R"((?:^|[^0-9/])((?:19|20)[0-9]{2})(?:$|[^0-9/]))");
  static const RE2 kProsthesis(R"(protes|\bpta\b|\bptg\b|artroplast)");
  static const RE2 kHip(R"(\b(?:anca|anche|pta)\b)");
  static const RE2 kKnee(R"(\b(?:ginocchi[oa]?|ptg)\b)");
  static const RE2 kShoulder(R"(\bspall[ae]\b)");
  const std::string lower = text::ToLower(excerpt);
  std::vector<std::string> clauses(1);
  for (size_t i = 0; i < lower.size(); ++i) {
    const char ch = lower[i];
    const bool andWord = ch == 'e' && i > 0 && lower[i - 1] == ' ' && i + 1 < lower.size() && lower[i + 1] == ' ';
    if (ch == '.' || ch == ';' || ch == ',' || ch == ':' || ch == '\n' || andWord) {
      clauses.emplace_back();
      continue;
    }
    clauses.back().push_back(ch);
  }
  std::map<std::string_view, JointClauses> out;
  for (const std::string& clause : clauses) {
    const bool hip = RE2::PartialMatch(clause, kHip), knee = RE2::PartialMatch(clause, kKnee),
               shoulder = RE2::PartialMatch(clause, kShoulder);
    if (hip + knee + shoulder != 1) continue;
    const std::string_view joint = hip ? "anca" : knee ? "ginocchio" : "spalla";
    const bool prosthesisWord = RE2::PartialMatch(clause, kProsthesis);
    if ((nome == "protesi_articolare") != prosthesisWord) continue;
    JointClauses& j = out[joint];
    if (text::Contains(clause, "destr")) j.sides.insert("dx");
    if (text::Contains(clause, "sinistr")) j.sides.insert("sn");
    if (text::Contains(clause, "bilateral")) j.sides.insert("bilat");
    // «delle anche», «delle ginocchia», «delle spalle» with no side name both joints.
    static const RE2 kBoth(R"(\b(?:anche|ginocchia|spalle)\b)");
    if (j.sides.empty() && RE2::PartialMatch(clause, kBoth)) j.sides.insert("bilat");
    re2::StringPiece in(clause);
    std::string year;
    while (RE2::FindAndConsume(&in, kYear, &year)) j.years.insert(std::stoi(year));
  }
  return out;
}

// Each joint of a condition written for several (a hip and a knee prosthesis, the arthroses of
// two joints) keeps the side and the sites of the mentions whose sites name that joint alone: the
// side of the other joint's report is not its own. A joint whose mentions write two sides, or
// none, keeps no side.
void ownSidePerJoint(Conditions& conds, const std::string& nome, const TagList& tags) {
  std::vector<ProfiloCondizione*> joints;
  for (auto& [key, c] : conds)
    if (c.Nome == nome && !jointOfCode(c.CodiceICD9).empty()) joints.push_back(&c);
  if (joints.size() < 2) return;
  std::map<std::string_view, std::set<std::string>> sidesByJoint;
  std::map<std::string_view, std::vector<std::string>> sitesByJoint;
  std::map<std::string_view, std::vector<const ClinicalTag*>> tagsByJoint;
  for (const ClinicalTag* t : tags) {
    const std::string_view joint = jointOfSites(t->Modifiers.Sedi);
    if (joint.empty()) continue;
    tagsByJoint[joint].push_back(t);
    if (!t->Modifiers.Lato.empty()) sidesByJoint[joint].insert(t->Modifiers.Lato);
    auto& sites = sitesByJoint[joint];
    for (const auto& sede : t->Modifiers.Sedi)
      if (std::ranges::find(sites, sede) == sites.end()) sites.push_back(sede);
  }
  for (ProfiloCondizione* c : joints) {
    const std::string_view joint = jointOfCode(c->CodiceICD9);
    const auto side = sidesByJoint.find(joint);
    c->Modifiers.Lato = side != sidesByJoint.end() && side->second.size() == 1 ? *side->second.begin() : "";
    const auto sites = sitesByJoint.find(joint);
    c->Modifiers.Sedi = sites != sitesByJoint.end() ? sites->second : std::vector<std::string>{};
    // The excerpts of the mentions of this joint alone, when any is among them.
    const auto own = tagsByJoint.find(joint);
    if (own == tagsByJoint.end()) {
      // No mention names this joint alone: its own clauses in the mentions that tell the joints
      // together give its side and year.
      std::set<std::string> sides;
      std::set<int> years;
      for (const ClinicalTag* t : tags) {
        const auto clauses = clausesPerJoint(nome, t->Contesto);
        const auto j = clauses.find(joint);
        if (j == clauses.end()) continue;
        sides.insert(j->second.sides.begin(), j->second.sides.end());
        years.insert(j->second.years.begin(), j->second.years.end());
      }
      if (sides.size() == 1) c->Modifiers.Lato = *sides.begin();
      if (years.size() == 1)
        if (auto d = MakeDate(*years.begin(), 1, 1)) c->Data = *d;
      continue;
    }
    auto ownExcerpt = [&](const Derivazione& d) {
      return std::ranges::any_of(own->second, [&](const ClinicalTag* t) { return d.FraseVerbatim == t->Contesto; });
    };
    if (std::ranges::any_of(c->Derivazioni, ownExcerpt))
      std::erase_if(c->Derivazioni, [&](const Derivazione& d) { return !ownExcerpt(d); });
  }
}

// ---- step 14 ----------------------------------------------------------------------------------

// Older than the given number of days: a date, and more than days × 24 hours before now.
bool olderThan(const ProfiloCondizione& c, int days, Time now) {
  return !IsZero(c.Data) && now - c.Data > std::chrono::hours(24LL * days);
}

ProfiloCondizione* find(Conditions& conds, const std::string& nome) {
  auto it = conds.find(nome);
  return it != conds.end() ? &it->second : nullptr;
}

void relabel(ProfiloCondizione& c, std::string label, std::string code = "") {
  c.Label = std::move(label);
  if (!code.empty()) c.CodiceICD9 = std::move(code);
}

constexpr std::array<std::string_view, 7> kAutoimmune = {"dermatomiosite", "polimiosite", "sclerosi_sistemica",
                                                          "artrite_reumatoide", "les", "sjogren", "antisintetasi"};
constexpr std::array<std::string_view, 4> kChronicLung = {"insufficienza_respiratoria_cronica", "bpco",
                                                           "fibrosi_polmonare", "bronchiectasie"};
constexpr std::array<std::string_view, 16> kStomaClosure = {
    "chiusura della stomia",     "chiusura stomia",                  "chiusura di stomia",
    "chiusura di ileostomia",    "chiusura dell'ileostomia",         "chiusura della ileostomia",
    "chiusura di colostomia",    "chiusura della colostomia",        "ricanalizzazione della stomia",
    "ricanalizzazione dell'ileostomia", "ricanalizzazione intestinale", "ricanalizzazione ileostomia",
    "stomia chiusa",             "stomia richiusa",                  "ripristino della continuita",
    "ripristino continuita intestinale"};

// A stoma closed again is no longer carried: the closure may be told in any report, so every
// tag's context counts, whatever its category.
bool stomaClosed(const std::vector<ClinicalTag>& tags) {
  std::string all;
  for (const auto& t : tags) all.append(text::ToLower(t.Contesto)).push_back(' ');
  return containsAnyOf(all, kStomaClosure);
}

bool onDialysis(const ClinicalProfile& p) {
  for (const auto& t : p.Terapie) {
    std::string n = text::ToLower(t.Nome);
    if (text::Contains(n, "dialisi") || text::Contains(n, "emodialisi")) return true;
  }
  for (const auto& pr : p.Procedure) {
    std::string n = text::ToLower(pr.Nome);
    if (text::Contains(n, "dialisi") || text::Contains(n, "fav") || text::Contains(n, "fistola arterovenosa")) return true;
  }
  return false;
}

// ---- step 15 ----------------------------------------------------------------------------------

// Words of a type 1 diabetes: intensive insulin schemes, pumps and sensors, ketoacidosis,
// autoimmunity, juvenile onset, low C-peptide.
constexpr std::array<std::string_view, 14> kType1Markers = {
    "mdi",          "cgm",           "multi-iniettiva",   "multiiniettiva",    "microinfusore",
    "pompa insulinica", "chetoacidosi", "lada",          "esordio giovanile", "diabete giovanile",
    "anti-gad",     "anti-ia2",      "peptide c basso",   "peptide c <"};

// Of those, the ones that say only how the insulin is given: a type 2 is treated with several
// injections a day, a sensor or a pump as well, so they do not make a written type 2 a type 1.
constexpr std::array<std::string_view, 6> kInsulinRegimenMarkers = {
    "mdi", "cgm", "multi-iniettiva", "multiiniettiva", "microinfusore", "pompa insulinica"};

// The words that write a type 1 diabetes itself, not its treatment.
constexpr std::array<std::string_view, 14> kType1Written = {
    "tipo 1", "tipo i", "tipo1", "dm1", "dm 1", "dmt1", "t1dm", "iddm", "insulino-dipendente",
    "insulinodipendente", "giovanile", "autoimmune", "lada", "fragile"};

// The type 1 the reports give rests only on how the insulin is given: none of its keywords
// writes the type, and its context holds no type 1 marker beyond the regimen words.
bool type1OnlyFromInsulinRegimen(const ProfiloCondizione& c) {
  const bool written = std::any_of(c.Derivazioni.begin(), c.Derivazioni.end(), [](const Derivazione& d) {
    const std::string kw = text::ToLower(d.Keyword);
    return containsAnyOf(kw, kType1Written) && !text::Contains(kw, "tipo ii");
  });
  if (written || c.Derivazioni.empty()) return false;
  const std::string ctx = text::ToLower(c.Contesto);
  return std::none_of(kType1Markers.begin(), kType1Markers.end(), [&](std::string_view m) {
    return std::find(kInsulinRegimenMarkers.begin(), kInsulinRegimenMarkers.end(), m) == kInsulinRegimenMarkers.end() &&
           text::Contains(ctx, m);
  });
}

// The words that write a type 2 diabetes, or a treatment only a type 2 is given: a bare
// «diabete mellito» or «paziente diabetico» names no type, and does not outweigh a type 1 written
// elsewhere.
constexpr std::array<std::string_view, 15> kType2Written = {
    "tipo 2", "tipo ii", "tipo2",       "dm2",          "dm 2",   "dmt2",   "dm ii",         "t2dm",
    "niddm",  "non insulin", "mellito 2", "ipoglicemizzant", "dieta", "senile", "dell'adulto"};

// A type 2 diabetes some report writes as type 2: one of its keywords names the type, or is no
// bare name of a diabetes (a structured code, a keyword not recorded) and so counts as written.
bool type2Written(const ProfiloCondizione& c) {
  if (c.Derivazioni.empty()) return true;
  return std::any_of(c.Derivazioni.begin(), c.Derivazioni.end(), [](const Derivazione& d) {
    const std::string kw = text::ToLower(d.Keyword);
    return !text::Contains(kw, "diabet") || containsAnyOf(kw, kType2Written);
  });
}

// A diabetes code of ICD-9-CM carries the type in its fifth digit: 0 and 2 type 2 (or unstated),
// 1 and 3 type 1. A complication coded for type 2 takes the type 1 code, with the label the
// catalogue gives that code for the condition, else its own label with the type rewritten.
void recodeAsType1(ProfiloCondizione& c) {
  const std::string& code = c.CodiceICD9;
  if (code.size() != 6 || !code.starts_with("250.") || (code[5] != '0' && code[5] != '2')) return;
  std::string type1 = code;
  type1[5] = code[5] == '0' ? '1' : '3';
  std::string label;
  if (auto it = conditionVariants.find(c.Nome); it != conditionVariants.end())
    for (const auto& v : it->second)
      if (v.Code == type1 && !v.Label.empty()) {
        label = v.Label;
        break;
      }
  if (label.empty()) {
    label = c.Label;
    static const RE2 kType2(R"((?i)\btipo (?:2|ii)\b)");
    RE2::GlobalReplace(&label, kType2, "tipo 1");
  }
  c.CodiceICD9 = std::move(type1);
  c.Label = std::move(label);
  addRule(c, "tipo_diabete:1");
}

// Whether every mention a condition was read from is one of the given keywords (lower case).
template <size_t N>
bool readOnlyFrom(const ProfiloCondizione& c, const std::string_view (&keywords)[N]) {
  return !c.Derivazioni.empty() && std::ranges::all_of(c.Derivazioni, [&](const Derivazione& d) {
           const std::string kw = text::ToLower(text::TrimSpace(d.Keyword));
           return std::ranges::find(keywords, kw) != std::end(keywords);
         });
}

// A macula the reports name only with words that say no kind of disease («edema maculare»,
// «iniezioni intravitreali»): beside a diabetic eye disease it is that disease's oedema and its
// treatment, never an age-related maculopathy. A kind written anywhere («degenerativa»,
// «essudativa», «senile», «miopica»…) keeps it, and so does a code a variant gave it.
bool maculaOnlyInGenericWords(const ProfiloCondizione& c) {
  static constexpr std::string_view kGeneric[] = {
      "maculopatia",         "maculopatie",          "maculopatia bilaterale", "maculopatia edematosa",
      "maculopatia cistoide", "edema maculare",      "edema maculare cistoide", "patologia maculare",
      "alterazioni maculari", "sofferenza maculare", "iniezioni intravitreali", "terapia intravitreale",
      "anti-vegf intravitreale"};
  return c.CodiceICD9 == "362.50" && readOnlyFrom(c, kGeneric);
}

// The day a condition was last named: its last mention, else its date.
Time lastMention(const ProfiloCondizione& c) { return c.DataUltimaMenzione != Time{} ? c.DataUltimaMenzione : c.Data; }

// A condition that is a phase of another one leaves the profile into it: its reports, sentences,
// last mention, sections and kinds of source join the other's, which records the rule.
void absorbInto(ProfileWork& w, ProfiloCondizione& into, const std::string& intoKey, const std::string& key,
                const std::string& rule) {
  const ProfiloCondizione& phase = w.conditions.at(key);
  for (const auto& s : phase.Sorgenti)
    if (std::ranges::find(into.Sorgenti, s) == into.Sorgenti.end()) into.Sorgenti.push_back(s);
  into.Derivazioni.insert(into.Derivazioni.end(), phase.Derivazioni.begin(), phase.Derivazioni.end());
  if (lastMention(phase) > into.DataUltimaMenzione) into.DataUltimaMenzione = lastMention(phase);
  for (auto* byName : {&w.conditionSections, &w.conditionSourceKinds})
    if (auto it = byName->find(key); it != byName->end()) {
      (*byName)[intoKey].insert(it->second.begin(), it->second.end());
      byName->erase(it);
    }
  addRule(into, rule);
  w.conditions.erase(key);
}

// A depression written in a patient whose bipolar disorder the reports write is a phase of that
// disorder, not a depressive disorder of its own: it leaves the profile, its reports and sentences
// join the bipolar disorder (which the certificate then names and grades), and when it is newer
// than the phase the bipolar disorder's own reports name, the disorder takes it as its current
// phase («…, episodio depressivo»; a manic phase's code becomes the depressive one's).
void bipolarPhaseOfDepression(ProfileWork& w) {
  Conditions& conds = w.conditions;
  ProfiloCondizione* bp = find(conds, "disturbo_bipolare");
  if (!bp) return;
  for (const char* nome : {"depressione_maggiore", "depressione"}) {
    ProfiloCondizione* dep = find(conds, nome);
    if (!dep) continue;
    const Time depLast = lastMention(*dep), bpLast = lastMention(*bp);
    const std::string label = text::ToLower(bp->Label);
    if (depLast > bpLast && !text::Contains(label, "depress")) {
      const size_t phase = bp->Label.find(", episodio");
      relabel(*bp, bp->Label.substr(0, phase) + ", episodio depressivo",
              bp->CodiceICD9.starts_with("296.4") ? "296.50" : "");
    }
    absorbInto(w, *bp, "disturbo_bipolare", nome, std::string("fase:") + nome + " nel disturbo bipolare");
  }
}

// A schizoaffective disorder is one disease with its psychotic and its mood side: the manic and
// depressive episodes its reports tell, the mood signs of a visit and the lithium it takes are that
// disorder's, never a bipolar disorder or a depression of their own beside a schizophrenia. A mood
// condition read only from such episodes and signs joins the disorder, which takes its reports and
// is named as written; one whose own name the reports write («disturbo bipolare», «depressione
// maggiore») is a diagnosis of its own and stays.
bool moodOnlyFromEpisodes(const ProfiloCondizione& c) {
  static constexpr std::string_view kEpisodes[] = {
      "episodio maniacale",        "episodio ipomaniacale",          "stato misto",
      "mania",                     "in terapia con litio",           "in terapia con sali di litio",
      "episodio depressivo",       "umore depresso",                 "flessione del tono dell'umore",
      "deflessione del tono dell'umore", "deflessione timica",       "depressione del tono dell'umore",
      "tono dell'umore deflesso",  "sintomatologia depressiva",      "stato depressivo"};
  return readOnlyFrom(c, kEpisodes);
}

void schizoaffectiveMoodSide(ProfileWork& w) {
  Conditions& conds = w.conditions;
  ProfiloCondizione* sz = find(conds, "schizofrenia");
  if (!sz || std::ranges::none_of(sz->Derivazioni, [](const Derivazione& d) {
        return text::Contains(text::ToLower(d.Keyword), "schizoaffettiv");
      }))
    return;
  relabel(*sz, "Disturbo schizoaffettivo", "295.70");
  for (const char* nome : {"disturbo_bipolare", "depressione_maggiore", "depressione"}) {
    ProfiloCondizione* mood = find(conds, nome);
    if (!mood || !moodOnlyFromEpisodes(*mood)) continue;
    absorbInto(w, *sz, "schizofrenia", nome, std::string("fase:") + nome + " nel disturbo schizoaffettivo");
  }
}

// A cirrhosis whose liver a transplant replaced is the history of that liver, not a disease the
// patient lives with, and so are the portal complications of that liver: they join the transplant's
// line, which names why the liver was replaced, and leave the graft's care to that line. A disease
// the reports write of the graft («recidiva sul graft») is the graft's own and stays.
void liverReplacedByTransplant(ProfileWork& w) {
  Conditions& conds = w.conditions;
  ProfiloCondizione* t = find(conds, "trapianto_organo");
  if (!t || !text::TrimSpace(t->CodiceICD9).starts_with("V42.7")) return;
  static const std::array<std::string, 6> kOfTheOldLiver = {"cirrosi_epatica", "epatopatia_alcolica", "varici_esofagee",
                                                            "ascite", "encefalopatia_epatica", "ipertensione_portale"};
  for (const std::string& nome : kOfTheOldLiver) {
    ProfiloCondizione* c = find(conds, nome);
    if (!c) continue;
    const std::string said = text::ToLower(c->Label);
    if (text::Contains(said, "graft") || text::Contains(said, "recidiv")) continue;
    if (text::Contains(said, "cirrosi") && !text::Contains(text::ToLower(t->Label), "cirrosi")) relabel(*t, t->Label + " per " + said);
    absorbInto(w, *t, "trapianto_organo", nome, "organo sostituito: " + nome);
  }
}

}  // namespace

void applyLabInferredCodes(ProfileWork& w) {
  for (const auto& r : InferConditionsFromLabs(w.profile.ValoriLab)) {
    ProfiloCondizione* c = find(w.conditions, r.Condition);
    if (!c || r.ICD9Override.empty()) continue;
    c->CodiceICD9 = r.ICD9Override;
    if (!r.LabelOverride.empty()) c->Label = r.LabelOverride;
  }
}

namespace {

// A hemiplegia from a cerebrovascular cause coded by its side: the right side is the dominant one
// unless the reports call the patient left-handed.
void codeCerebrovascularHemiplegia(ProfiloCondizione& c, bool right) {
  const bool leftHanded = text::Contains(text::ToLower(c.Contesto), "mancin");
  const bool dominant = right != leftHanded;
  c.CodiceICD9 = dominant ? "438.21" : "438.22";
  c.Label = std::string(right ? "Emiplegia destra" : "Emiplegia sinistra") + " da malattia cerebrovascolare (emisfero " +
            (dominant ? "dominante)" : "non dominante)");
}

// The side of a cerebrovascular hemiplegia is the one written with the finding (nearest first),
// never another side in the same excerpt.
void cerebrovascularHemiplegiaSide(ProfiloCondizione& c, const TagList& tags) {
  if (c.CodiceICD9 != "438.20") return;
  for (const ClinicalTag* t : tags) {
    ICD9VariantChoice side = ResolveSideVariantPerKeyword(c.Nome, t->Contesto, t->Valore);
    if (!side.ok) continue;
    const std::string lowerSide = text::ToLower(side.label);
    const bool right = text::Contains(lowerSide, "destr");
    if (!right && !text::Contains(lowerSide, "sinistr")) return;
    codeCerebrovascularHemiplegia(c, right);
    addRule(c, "variant_side:" + c.Nome + "/" + side.label);
    return;
  }
}

// An after-effect is no acute deficit: the «acuta» an admission letter wrote of the deficit at onset
// does not stay with it once it is coded as the stroke's after-effect.
void notAcuteAnyMore(ProfiloCondizione& c) {
  std::erase_if(c.Modifiers.Qualificatori, [](const std::string& q) { return text::ToLower(q).starts_with("acut"); });
  if (text::ToLower(c.Modifiers.TempoQualitativo).starts_with("acut")) c.Modifiers.TempoQualitativo.clear();
}

// Once the stroke is over, the hemiplegia and the aphasia the reports name are its after-effects
// and are coded as such, with the side the hemiplegia already carries.
void strokeAfterEffects(Conditions& conds) {
  const ProfiloCondizione* stroke = find(conds, "ictus");
  if (!present(conds, "postumi_ictus") && !(stroke && icd9Prefix3(stroke->CodiceICD9) == "438")) return;
  if (ProfiloCondizione* h = find(conds, "emiplegia"); h && icd9Prefix3(h->CodiceICD9) == "342") {
    const std::string& lato = h->Modifiers.Lato;
    const bool right = h->CodiceICD9 == "342.91" || (h->CodiceICD9 != "342.92" && lato == "dx");
    const bool left = h->CodiceICD9 == "342.92" || (h->CodiceICD9 != "342.91" && lato == "sn");
    if (right || left) {
      codeCerebrovascularHemiplegia(*h, right);
    } else {
      relabel(*h, "Emiplegia da malattia cerebrovascolare", "438.20");
    }
    addRule(*h, "esito_di:postumi_ictus");
    notAcuteAnyMore(*h);
  }
  if (ProfiloCondizione* a = find(conds, "afasia"); a && a->CodiceICD9 == "784.3") {
    relabel(*a, "Afasia da malattia cerebrovascolare", "438.11");
    addRule(*a, "esito_di:postumi_ictus");
    notAcuteAnyMore(*a);
  }
  // A dysarthria after a stroke is its speech deficit, never a developmental language disorder.
  if (ProfiloCondizione* d = find(conds, "disturbo_linguaggio");
      d && (d->CodiceICD9 == "315.39" || d->CodiceICD9 == "784.5") && text::Contains(text::ToLower(d->Contesto), "disartri")) {
    relabel(*d, "Disartria da malattia cerebrovascolare", "438.19");
    addRule(*d, "esito_di:postumi_ictus");
  }
}

// A hemiparesis is no hemiplegia: when the reports write only the paresis («emiparesi», «arto
// paretico», a motor deficit of one side) the label names the paresis, whatever the strength they
// give; the code, which the classification shares between the two, stays. The catalogue's gravity
// is the plegia's: a paresis weighs at most kParesisGravity, the middle of the scale, so that no
// text calls a picture severe on a paresis the reports did not grade.
constexpr int kParesisGravity = 6;
void capParesisGravity(const ProfiloCondizione& c, std::map<std::string, int>& gravityOverrides) {
  auto [it, fresh] = gravityOverrides.try_emplace(c.Nome, kParesisGravity);
  if (!fresh) it->second = std::min(it->second, kParesisGravity);
}
// A plegia written for the admission only («all'ingresso emiplegia sinistra …, alla dimissione
// emiparesi sinistra») is where the episode started: the deficit now is the paresis the letter
// writes after it. Every «emiplegi» of the excerpt stands in an admission clause.
bool plegiaOnlyOnAdmission(std::string_view lowerContext) {
  bool any = false;
  for (size_t at = lowerContext.find("emiplegi"); at != std::string_view::npos; at = lowerContext.find("emiplegi", at + 1)) {
    if (!admissionContext(lowerContext, at)) return false;
    any = true;
  }
  return any;
}

// The excerpt writes a hemiparesis outside any admission clause («alla dimissione emiparesi»).
bool paresisAfterAdmission(std::string_view lowerContext) {
  for (size_t at = lowerContext.find("emiparesi"); at != std::string_view::npos; at = lowerContext.find("emiparesi", at + 1))
    if (!admissionContext(lowerContext, at)) return true;
  return false;
}

// The deficit now is the one the newest report writes: when every mention of that day names a
// paresis and none a plegia («emiparesi destra invariata»), a plegia an older report told of the
// acute phase («NIHSS 16: emiplegia destra») is where the illness started, not what it left.
bool newestReportWritesParesis(const TagList& tags) {
  Time newest{};
  for (const ClinicalTag* t : tags) newest = std::max(newest, MentionDay(*t));
  if (IsZero(newest)) return false;
  bool paresis = false;
  for (const ClinicalTag* t : tags) {
    if (MentionDay(*t) != newest) continue;
    const std::string valore = text::ToLower(t->Valore), contesto = text::ToLower(t->Contesto);
    if (text::Contains(valore, "plegi") || (text::Contains(contesto, "emiplegi") && !plegiaOnlyOnAdmission(contesto)))
      return false;
    paresis |= text::Contains(valore, "paresi");
  }
  return paresis;
}

void hemiparesisAsWritten(Conditions& conds, const TagList& tags, std::map<std::string, int>& gravityOverrides) {
  ProfiloCondizione* h = find(conds, "emiplegia");
  if (!h || tags.empty()) return;
  if (newestReportWritesParesis(tags)) {
    h->Label = text::ReplaceAll(h->Label, "Emiplegia", "Emiparesi");
    capParesisGravity(*h, gravityOverrides);
    return;
  }
  bool paresisWritten = false, plegiaOnAdmission = false;
  for (const ClinicalTag* t : tags) {
    const std::string valore = text::ToLower(t->Valore), contesto = text::ToLower(t->Contesto);
    const bool plegia = text::Contains(valore, "plegi") || text::Contains(contesto, "emiplegi");
    if (plegia && !plegiaOnlyOnAdmission(contesto)) return;
    plegiaOnAdmission |= plegia;
    paresisWritten |= text::Contains(valore, "paresi") || paresisAfterAdmission(contesto);
  }
  // A plegia told on admission with no paresis written after it stays as written.
  if (plegiaOnAdmission && !paresisWritten) return;
  h->Label = text::ReplaceAll(h->Label, "Emiplegia", "Emiparesi");
  capParesisGravity(*h, gravityOverrides);
}

// A cognitive decline called mild stays mild only while the newest test the reports give agrees:
// a MoCA or an MMSE below 18 of 30 is a moderate picture at least (MoCA 14/30 beside «lieve»), and
// the test wins over the word, which is left out rather than replaced by one nobody wrote.
constexpr double kMildCognitiveFloor = 18;
void mildCognitiveDeclineAsTested(Conditions& conds, const std::vector<ProfiloValore>& valori) {
  ProfiloCondizione* c = find(conds, "deterioramento_cognitivo");
  if (!c) return;
  auto& qualifiers = c->Modifiers.Qualificatori;
  auto mild = [](const std::string& q) {
    const std::string l = text::ToLower(q);
    return l == "lieve" || l == "lievi" || l.starts_with("inizial") || l.starts_with("incipient") || l.starts_with("modest");
  };
  if (!text::Contains(text::ToLower(c->Label), " lieve") && std::ranges::none_of(qualifiers, mild)) return;
  const ProfiloValore* newest = nullptr;
  for (const auto& v : valori) {
    const std::string nome = text::ToLower(text::TrimSpace(v.Nome));
    if ((nome == "mmse" || nome == "moca") && !v.Sospetto && (!newest || v.Data > newest->Data)) newest = &v;
  }
  if (!newest) return;
  const auto score = text::ParseDecimal(text::ReplaceAll(newest->Valore, ",", "."));
  if (!score || *score >= kMildCognitiveFloor) return;
  c->Label = text::TrimSpace(text::ReplaceAll(c->Label, " lieve", ""));
  std::erase_if(qualifiers, mild);
}

// So too a paraparesis or a tetraparesis («paraparesi spastica, cammina con due bastoni») is no
// paraplegia: when every word the reports use for it names a paresis, the label does.
void paraparesisAsWritten(Conditions& conds, const TagList& tags, std::map<std::string, int>& gravityOverrides) {
  ProfiloCondizione* c = find(conds, "paraplegia_tetraplegia");
  if (!c || tags.empty()) return;
  for (const ClinicalTag* t : tags)
    if (!text::Contains(text::ToLower(t->Valore), "paresi")) return;
  c->Label = text::ReplaceAll(text::ReplaceAll(c->Label, "Paraplegia", "Paraparesi"), "Tetraplegia", "Tetraparesi");
  capParesisGravity(*c, gravityOverrides);
}

}  // namespace

std::string RegradedScale(std::string_view stadio) {
  const std::string s = text::ToLower(text::TrimSpace(stadio));
  if (s.empty() || s.find(',') != std::string::npos) return "";
  const std::string_view first = std::string_view(s).substr(0, s.find(' '));
  if (first == "nyha" || first == "kdigo" || first == "grado") return std::string(first);
  if (first.size() >= 2 && first[0] == 'g' && first[1] >= '1' && first[1] <= '5') return "kdigo";
  return "";
}

bool NamesParesisOnly(const ProfiloCondizione& c) {
  if (c.Nome == "emiplegia") return text::Contains(text::ToLower(c.Label), "emiparesi");
  return c.Nome == "paraplegia_tetraplegia" && text::Contains(text::ToLower(c.Label), "paresi");
}

void resolveConditionVariants(ProfileWork& w) {
  auto byName = conditionTagsByName(w.tags);
  for (auto& [_, c] : w.conditions) {
    if (c.Sorgenti.empty()) continue;
    const TagList& tags = tagsOf(byName, c.Nome);
    if (c.Nome == "neoplasia_metastatica") {
      resolveMetastatic(c, tags);
    } else {
      resolveOne(c, tags, w.gravityOverrides, regradedOn(c, w.profile.ValoriLab));
      cerebrovascularHemiplegiaSide(c, tags);
    }
  }
}

bool sezioneStrutturataCDA2(std::string_view sezione) {
  for (std::string_view p : {"LDO-", "RSA-", "VPS-", "PSS-", "CDA2", "RAD", "RAP", "LAB"})
    if (text::HasPrefix(sezione, p)) return true;
  return false;
}

void preservaCodiceStrutturato(std::map<std::string, ProfiloCondizione>& conditions) {
  static const RE2 kCode(R"(^(?:V\d{2}|E\d{3}|\d{3})(?:\.\d{1,2})?$)");
  for (auto& [_, c] : conditions) {
    bool variant = std::any_of(c.Derivazioni.begin(), c.Derivazioni.end(), [](const Derivazione& d) {
      return std::any_of(d.Regole.begin(), d.Regole.end(), [](const std::string& r) { return text::HasPrefix(r, "variant"); });
    });
    if (variant) continue;
    if (auto cat = conditionCodes.find(c.Nome);
        cat != conditionCodes.end() && !cat->second.Codice.empty() && cat->second.Codice != c.CodiceICD9)
      continue;
    std::vector<std::string> codes;
    for (const auto& d : c.Derivazioni) {
      if (!sezioneStrutturataCDA2(d.Sezione)) continue;
      std::string code(text::TrimSpace(d.Keyword));
      if (RE2::FullMatch(code, kCode) && std::find(codes.begin(), codes.end(), code) == codes.end())
        codes.push_back(std::move(code));
    }
    if (codes.size() != 1 || codes.front() == c.CodiceICD9) continue;
    std::string label = ICD9OfficialLabel(codes.front());
    if (label.empty()) continue;
    c.CodiceICD9 = codes.front();
    c.Label = officialLabelSentenceCase(label);
    addRule(c, "cda2:codice strutturato " + codes.front());
  }
}

void addSatellites(ProfileWork& w) {
  static const std::array<std::string, 11> kMultiSite = {
      "esiti_frattura",          "protesi_articolare", "aneurisma_aortico", "trombosi_venosa", "trombosi_arteriosa",
      "arteriopatia_periferica", "stenosi_carotidea",  "amputazione",       "esiti_tvp",       "neoplasia_metastatica",
      "gonartrosi_coxartrosi"};
  auto byName = conditionTagsByName(w.tags);
  activeNeoplasiaSatellites(w.conditions, tagsOf(byName, "neoplasia_attiva"));
  for (const std::string& nome : kMultiSite) multiSiteSatellites(w.conditions, nome, tagsOf(byName, nome));
  for (const std::string nome : {"protesi_articolare", "gonartrosi_coxartrosi"})
    ownSidePerJoint(w.conditions, nome, tagsOf(byName, nome));
}

// How long before the stroke's own date its after-effects may be first written and still be
// its: the reports of one event date it a few days apart (onset, admission, letter).
constexpr int kSameStrokeDays = 30;

// Whether the after-effects the reports name are this stroke's: one event, written once as the
// stroke and again as what it left. A stroke older than a year is over, and its after-effects
// stand for it. A recent one is the same event when its after-effects are dated and not before
// it; after-effects written long before the stroke are an earlier stroke's, and undated ones
// cannot tell: both stay.
// The dates compared are the onsets the conditions' own clauses write («esiti di ictus del
// 2011»), else their dates.
bool afterEffectsOfThisStroke(const ProfiloCondizione& stroke, Time strokeOnset, Time esitiOnset, Time now) {
  if (olderThan(stroke, 365, now)) return true;
  if (IsZero(strokeOnset) || IsZero(esitiOnset)) return false;
  return esitiOnset + std::chrono::hours(24LL * kSameStrokeDays) >= strokeOnset;
}

// The year the keyword's own words date the event to, right after it («esiti di ictus ischemico
// del 2011», «… nel 03/2011»): the first of January of that year; zero when none.
Time yearAfterKeyword(std::string_view lower, std::string_view kw) {
  static const RE2 kYear(R"(^[^.;,()]{0,40}?\b(?:del|nel|dal|risalente al)\s+(?:\d{1,2}[/.-])?(?:\d{1,2}[/.-])?((?:19|20)\d\d)\b)");
  const size_t at = kw.empty() ? std::string_view::npos : lower.find(kw);
  if (at == std::string_view::npos) return Time{};
  const std::string_view after = lower.substr(at + kw.size());
  int year = 0;
  if (!RE2::PartialMatch(re2::StringPiece(after.data(), after.size()), kYear, &year)) return Time{};
  auto t = MakeUTC(year, 1, 1, 0, 0, 0);
  return t ? *t : Time{};
}

// The earliest onset the condition's own keyword clauses write, else the condition's date.
Time writtenOnset(const ProfiloCondizione& c, const TagList& tags, Time now) {
  Time onset = c.Data;
  for (const ClinicalTag* t : tags) {
    const std::string lower = text::ToLower(t->Contesto), kw = text::ToLower(t->Valore);
    for (const Time d : {extractDateInKwClause(lower, kw, now), yearAfterKeyword(lower, kw)})
      if (!IsZero(d) && (IsZero(onset) || d < onset)) onset = d;
  }
  return onset;
}

// The after-effects entry that takes the stroke's place keeps what graded the event: its stage
// (the NIHSS, the Rankin score written beside it), its side and its own qualifiers.
void carryStrokeGrading(const ProfiloCondizione& stroke, ProfiloCondizione& esiti) {
  const ConditionModifiers& from = stroke.Modifiers;
  ConditionModifiers& to = esiti.Modifiers;
  for (std::string_view part : text::Split(from.Stadio, ",")) {
    const std::string p(text::TrimSpace(part));
    if (p.empty() || text::Contains(text::ToLower(to.Stadio), text::ToLower(p))) continue;
    to.Stadio = to.Stadio.empty() ? p : to.Stadio + ", " + p;
  }
  if (to.Lato.empty()) to.Lato = from.Lato;
  if (to.ImpattoFunzionale.empty()) to.ImpattoFunzionale = from.ImpattoFunzionale;
  for (const auto& q : from.Qualificatori)
    if (std::ranges::find(to.Qualificatori, q) == to.Qualificatori.end() && !text::ToLower(q).starts_with("acut"))
      to.Qualificatori.push_back(q);
}

void applyBuiltinRewrites(ProfileWork& w) {
  Conditions& conds = w.conditions;
  const Time now = w.now;

  if (ProfiloCondizione* f = find(conds, "fibrosi_polmonare");
      f && anyPresent(conds, kAutoimmune) && text::Contains(text::ToLower(f->Label), "idiopatica"))
    relabel(*f, "Pneumopatia interstiziale secondaria (autoimmune)", "515");

  if (ProfiloCondizione* c = find(conds, "polmonite"); c && olderThan(*c, 180, now)) {
    if (anyPresent(conds, kChronicLung))
      relabel(*c, "Esiti di polmonite", "518.89");
    else
      relabel(*c, "Anamnesi di polmonite");
  }

  // A deep-vein thrombosis becomes its sequelae by the relabel rules alone, which know whether it
  // is still treated.

  if (ProfiloCondizione* c = find(conds, "ictus"); c && (olderThan(*c, 365, now) || find(conds, "postumi_ictus"))) {
    ProfiloCondizione* esiti = find(conds, "postumi_ictus");
    const auto tagsByName = conditionTagsByName(w.tags);
    if (esiti && afterEffectsOfThisStroke(*c, writtenOnset(*c, tagsOf(tagsByName, "ictus"), now),
                                          writtenOnset(*esiti, tagsOf(tagsByName, "postumi_ictus"), now), now)) {
      // The after-effects entry now stands for the stroke: it keeps the date of the event and the
      // scales the event was graded by.
      carryStrokeGrading(*c, *esiti);
      if (IsZero(esiti->Data) || c->Data < esiti->Data) esiti->Data = c->Data;
      conds.erase("ictus");
    } else if (olderThan(*c, 365, now)) {
      const std::string fam = icd9Prefix3(c->CodiceICD9);
      const bool haemorrhagic = fam == "430" || fam == "431" || fam == "432";
      relabel(*c, haemorrhagic ? "Esiti di ictus emorragico" : "Esiti di ictus ischemico", "438.89");
    }
  }

  strokeAfterEffects(conds);
  const auto byName = conditionTagsByName(w.tags);
  hemiparesisAsWritten(conds, tagsOf(byName, "emiplegia"), w.gravityOverrides);
  mildCognitiveDeclineAsTested(conds, w.profile.ValoriLab);
  paraparesisAsWritten(conds, tagsOf(byName, "paraplegia_tetraplegia"), w.gravityOverrides);

  if (ProfiloCondizione* c = find(conds, "embolia_polmonare"); c && olderThan(*c, 180, now)) {
    if (present(conds, "ipertensione_polmonare"))
      relabel(*c, "Esiti di embolia polmonare (ipertensione polmonare cronica post-embolica)", "416.2");
    else
      relabel(*c, "Anamnesi di embolia polmonare");
  }

  if (ProfiloCondizione* c = find(conds, "emorragia_cerebrale"); c && olderThan(*c, 365, now)) {
    if (present(conds, "postumi_ictus"))
      conds.erase("emorragia_cerebrale");
    else
      relabel(*c, "Esiti di emorragia cerebrale", "438.89");
  }

  if ((present(conds, "ileostomia_portatore") || present(conds, "colostomia_portatore")) && stomaClosed(w.tags)) {
    conds.erase("ileostomia_portatore");
    conds.erase("colostomia_portatore");
  }

  if (ProfiloCondizione* c = find(conds, "anemia"); c && c->CodiceICD9 == "285.9" && present(conds, "talassemia_major"))
    conds.erase("anemia");

  if (ProfiloCondizione* c = find(conds, "irc"); c && onDialysis(w.profile))
    relabel(*c, "Malattia renale cronica stadio V (G5)", "585.5");

  if (ProfiloCondizione* m = find(conds, "maculopatia"); m && present(conds, "retinopatia_diabetica") &&
                                                         maculaOnlyInGenericWords(*m))
    conds.erase("maculopatia");

  schizoaffectiveMoodSide(w);
  bipolarPhaseOfDepression(w);
  liverReplacedByTransplant(w);

  // An illness that runs in episodes for life is not acute: the «episodio acuto» its reports tell
  // is one phase of it (an admission of years ago), and the illness stays the patient's now.
  for (const char* nome : {"schizofrenia", "disturbo_bipolare"})
    if (ProfiloCondizione* c = find(conds, nome))
      std::erase_if(c->Modifiers.Qualificatori, [](const std::string& q) {
        const std::string l = text::ToLower(text::TrimSpace(q));
        return l == "acuto" || l == "acuta";
      });
}

void applyMutexExclusions(std::map<std::string, ProfiloCondizione>& conditions) {
  for (const auto& [winner, loser] : GetMutexExclusions()) {
    if (!present(conditions, winner) || !present(conditions, loser)) continue;
    // A type 2 written in the reports stays type 2 when the type 1 rests only on an insulin
    // regimen («terapia insulinica basal-bolus», «microinfusore»): insulin is no type 1.
    const bool type2OverRegimen = winner == "diabete_tipo2" && loser == "diabete_tipo1" &&
                                  type2Written(conditions.at(winner)) &&
                                  type1OnlyFromInsulinRegimen(conditions.at(loser));
    if (winner == "diabete_tipo2" && loser == "diabete_tipo1" && !type2OverRegimen &&
        (containsAnyOf(text::ToLower(conditions.at(loser).Contesto), kType1Markers) ||
         !type2Written(conditions.at(winner)))) {
      conditions.erase(winner);
      continue;
    }
    conditions.erase(loser);
  }
}

void labelDiabetesComplications(std::map<std::string, ProfiloCondizione>& conditions) {
  // A type 1 diabetes is the patient's diabetes: its complications take the type 1 codes.
  if (present(conditions, "diabete_tipo1") && !present(conditions, "diabete_tipo2"))
    for (auto& [_, c] : conditions)
      if (c.Nome != "diabete_tipo1") recodeAsType1(c);
  ProfiloCondizione* d = find(conditions, "diabete_tipo2");
  if (!d || d->CodiceICD9 != "250.00") return;
  static const std::array<std::pair<std::string_view, std::string_view>, 3> kComplications = {
      {{"retinopatia_diabetica", "oculari"}, {"polineuropatia_diabetica", "neurologiche"}, {"nefropatia_diabetica", "renali"}}};
  std::vector<std::string> words;
  for (auto [nome, word] : kComplications)
    if (present(conditions, nome)) words.emplace_back(word);
  if (!words.empty()) d->Label = "Diabete mellito tipo II con complicanze " + text::Join(words, ", ");
}

void setHistoryAndSuggested(ProfileWork& w) {
  auto every = [](const std::set<std::string>& s, std::string_view v) {
    return std::all_of(s.begin(), s.end(), [&](const std::string& x) { return x == v; });
  };
  for (auto& [key, c] : w.conditions) {
    if (auto it = w.conditionSections.find(key); it != w.conditionSections.end() && !it->second.empty())
      c.SoloAnamnesi = every(it->second, "anamnesi");
    if (auto it = w.conditionSourceKinds.find(key); it != w.conditionSourceKinds.end() && !it->second.empty())
      c.Suggerito = every(it->second, "analisi");
    if (!c.Sorgenti.empty() && text::HasPrefix(c.Sorgenti.front(), "[inferito")) c.Suggerito = true;
  }
}

std::string_view jointOfCode(std::string_view code) {
  code = text::TrimSpace(code);
  if (code == "V43.64") return "anca";
  if (code == "V43.65") return "ginocchio";
  if (code == "V43.61") return "spalla";
  if (code.starts_with("715.") && code.size() == 6) {
    if (code.back() == '5') return "anca";
    if (code.back() == '6') return "ginocchio";
    if (code.back() == '1') return "spalla";
  }
  return "";
}

}  // namespace breluna::engine
