#include "compose/composer.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <kainjow/mustache.hpp>

#include "common/embedded.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/inps/certificate_text_filters.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/certificato_anamnesi.h"

namespace breluna::compose {
namespace {

using Model = kainjow::mustache::data;

// The punctuation clean-up, in the order it runs: each pattern with what replaces its matches.
struct Punctuation {
  std::vector<std::pair<std::unique_ptr<RE2>, std::string>> rules;
};
Punctuation& P() {
  static Punctuation p;
  return p;
}

// The section's word in its error messages: the anamnesi's errors name no template.
std::string errorName(const std::string& name) { return name == "anamnesi" ? "" : " " + name; }

Result<std::string> templateSource(const std::string& name, const TemplateSource& templates) {
  auto src = templates(name);
  if (!src) return Fail(Sprintf("templates/%s.tmpl non trovato", name));
  return std::move(*src);
}

// One parsed template; values are printed as they are (no HTML escaping of ' or &).
class Section {
 public:
  static Result<Section> Open(const std::string& name, const TemplateSource& templates) {
    auto src = templateSource(name, templates);
    if (!src) return Fail(Errorf("read template%s: %w", errorName(name), src.error()));
    Section s(name, *src);
    if (!s.tmpl_->is_valid()) return Fail(Errorf("parse template%s: %w", errorName(name), Error(s.tmpl_->error_message())));
    return s;
  }

  Result<std::string> Render(const Model& model) const {
    std::string out = tmpl_->render(model);
    if (!tmpl_->is_valid()) return Fail(Errorf("exec template%s: %w", errorName(name_), Error(tmpl_->error_message())));
    return certificateAccents(text::TrimSpace(out));
  }

 private:
  Section(std::string name, const std::string& src)
      : name_(std::move(name)), tmpl_(std::make_shared<kainjow::mustache::mustache>(src)) {
    tmpl_->set_custom_escape([](const std::string& s) { return s; });
  }
  std::string name_;
  std::shared_ptr<kainjow::mustache::mustache> tmpl_;
};

Model Obj() { return Model(Model::type::object); }
Model List() { return Model(Model::type::list); }

// Sets a text and its "has_" flag (mustache cannot test a text for emptiness).
void setText(Model& m, const std::string& key, const std::string& value) {
  m.set(key, value);
  m.set("has_" + key, Model(!value.empty()));
}

Model anamnesiModel(const TemplateInput& in) {
  Model m = Obj();
  m.set("aggravamento", Model(in.Aggravamento.IsActive));
  m.set("prefix", in.Aggravamento.Prefix);
  m.set("a_capo", std::string("\n"));
  Model gruppi = List();
  for (size_t i = 0; i < in.EntriesPerAnno.size(); ++i) {
    const auto& g = in.EntriesPerAnno[i];
    Model gm = Obj();
    gm.set("sep", std::string(i ? " " : ""));
    setText(gm, "anno", g.Anno);
    Model conds = List();
    for (size_t j = 0; j < g.Conds.size(); ++j) {
      Model c = Obj();
      c.set("sep", std::string(j ? "; " : ""));
      c.set("label", g.Conds[j].Label);
      setText(c, "qualifier", g.Conds[j].QualifierInline);
      conds.push_back(c);
    }
    gm.set("conds", conds);
    gruppi.push_back(gm);
  }
  m.set("gruppi", gruppi);
  setText(m, "tumor", in.TumorMarkerNarrative);
  setText(m, "terapie", in.TerapieAttive.empty() ? "" : joinTherapies(in.TerapieAttive));
  setText(m, "procedure", in.ProcedurePregresse.empty() ? "" : joinProcedures(in.ProcedurePregresse));
  return m;
}

Model diagnosiModel(const TemplateInput& in) {
  Model m = Obj();
  Model entries = List();
  bool anyActive = false, anyHistory = false;
  auto add = [&](const DiagnosiEntry& e, std::string sep) {
    Model em = Obj();
    em.set("sep", std::move(sep));
    em.set("label", e.Label);
    setText(em, "qualifier", e.QualifierInline);
    entries.push_back(em);
  };
  for (const auto& e : in.DiagnosiEntries)
    if (!e.IsAnamnesis) {
      add(e, anyActive ? "; " : "");
      anyActive = true;
    }
  for (const auto& e : in.DiagnosiEntries)
    if (e.IsAnamnesis) {
      add(e, anyHistory ? ", " : (anyActive ? "; in anamnesi: " : "in anamnesi: "));
      anyHistory = true;
    }
  m.set("entries", entries);
  return m;
}

Model decorsoModel(const TemplateInput& in) {
  const DecorsoCtx& d = in.DecorsoCtx;
  Model m = Obj();
  const bool principale = !d.CondPrincipale.Label.empty();
  const bool altro = !d.CondMinori.empty() || !d.TerapieAttiveDecorso.empty() || !d.LabValuesRecenti.empty() ||
                     !d.ScoreClinici.empty() || !d.StatoFunzionale.empty() || !d.PrognosiTesto.empty();
  m.set("principale", Model(principale));
  m.set("senza_principale", Model(!principale && altro));
  setText(m, "eta", in.Eta != 0 ? std::to_string(in.Eta) : "");
  m.set("label_lower", inSentence(d.CondPrincipale.Label));
  setText(m, "qualifier", d.CondPrincipale.QualifierInline);
  setText(m, "quadro", d.QuadroClinico);
  setText(m, "comorbidita", joinComorbidita(d.Comorbidita));
  setText(m, "minori", joinComorbidita(d.CondMinori));
  // The verb agrees with what follows it: one condition «concomita», more «concomitano», and so
  // does one whose name is plural («concomitano esiti di …»).
  const bool oneSingular = d.CondMinori.size() == 1 && !engine::labelIsPlural(d.CondMinori.front().Label);
  m.set("minori_verbo", std::string(oneSingular ? "Concomita" : "Concomitano"));
  setText(m, "terapie", joinTherapies(d.TerapieAttiveDecorso));
  setText(m, "labs", joinLabs(d.LabValuesRecenti));
  setText(m, "scores", joinScores(d.ScoreClinici));
  setText(m, "stato", d.StatoFunzionale);
  setText(m, "prognosi", d.PrognosiTesto);
  return m;
}

// Shortened labels and no qualifiers: the first answer to a section that is too long.
void compactEntry(DiagnosiEntry& e) {
  e.Label = engine::compactLabel(e.Label);
  e.QualifierInline.clear();
}

void compactAnamnesi(TemplateInput& in) {
  for (auto& g : in.EntriesPerAnno)
    for (auto& c : g.Conds) {
      c.Label = engine::compactLabel(c.Label);
      c.QualifierInline.clear();
    }
}
void compactDiagnosi(TemplateInput& in) {
  for (auto& e : in.DiagnosiEntries) compactEntry(e);
}
void compactDecorso(TemplateInput& in) {
  compactEntry(in.DecorsoCtx.CondPrincipale);
  for (auto& e : in.DecorsoCtx.Comorbidita) compactEntry(e);
  for (auto& e : in.DecorsoCtx.CondMinori) compactEntry(e);
}

// The n gravest entries; ties keep their order.
void keepGravest(std::vector<DiagnosiEntry>& v, size_t n) {
  if (v.size() <= n) return;
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.Gravity > b.Gravity; });
  v.resize(n);
}

constexpr size_t kTopAnamnesi = 20, kTopDiagnosi = 15, kTopComorbidita = 10, kTopMinori = 6;

// The anamnesi keeps its 20 gravest conditions by the catalogue (1 for those it does not know,
// such as the aggregated entries), each in its own group and in timeline order.
void topAnamnesi(TemplateInput& in) {
  struct Ref {
    size_t group, cond;
    int gravity;
  };
  std::vector<Ref> refs;
  for (size_t g = 0; g < in.EntriesPerAnno.size(); ++g)
    for (size_t c = 0; c < in.EntriesPerAnno[g].Conds.size(); ++c) {
      auto it = engine::conditionGravity.find(in.EntriesPerAnno[g].Conds[c].Nome);
      refs.push_back({g, c, it != engine::conditionGravity.end() ? it->second : 1});
    }
  if (refs.size() <= kTopAnamnesi) return;
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.gravity > b.gravity; });
  refs.resize(kTopAnamnesi);
  std::set<std::pair<size_t, size_t>> kept;
  for (const auto& r : refs) kept.insert({r.group, r.cond});
  std::vector<EntriesAnno> out;
  for (size_t g = 0; g < in.EntriesPerAnno.size(); ++g) {
    EntriesAnno a{in.EntriesPerAnno[g].Anno, {}};
    for (size_t c = 0; c < in.EntriesPerAnno[g].Conds.size(); ++c)
      if (kept.contains({g, c})) a.Conds.push_back(std::move(in.EntriesPerAnno[g].Conds[c]));
    if (!a.Conds.empty()) out.push_back(std::move(a));
  }
  in.EntriesPerAnno = std::move(out);
}
void topDiagnosi(TemplateInput& in) { keepGravest(in.DiagnosiEntries, kTopDiagnosi); }
void topDecorso(TemplateInput& in) {
  keepGravest(in.DecorsoCtx.Comorbidita, kTopComorbidita);
  keepGravest(in.DecorsoCtx.CondMinori, kTopMinori);
}

struct Ladder {
  std::function<Model(const TemplateInput&)> model;
  std::function<void(TemplateInput&)> compact, top;
};

const Ladder kAnamnesi{anamnesiModel, compactAnamnesi, topAnamnesi};
const Ladder kDiagnosi{diagnosiModel, compactDiagnosi, topDiagnosi};
const Ladder kDecorso{decorsoModel, compactDecorso, topDecorso};

// Renders a section and brings it within the limit: compacted input, then its gravest entries,
// then a cut at a sentence; a later rendering that fails leaves the text as it was.
Result<std::string> runLadder(const Section& section, TemplateInput in, const Ladder& l) {
  auto first = section.Render(l.model(in));
  if (!first) return first;
  std::string current = std::move(*first);
  if (text::RuneCount(current) <= kSoftLimitRunes) return applyClinicalTextFilterIfEnabled(current);
  l.compact(in);
  if (auto r = section.Render(l.model(in))) {
    if (text::RuneCount(*r) <= kHardLimitRunes) return applyClinicalTextFilterIfEnabled(*r);
    current = std::move(*r);
  }
  l.top(in);
  if (auto r = section.Render(l.model(in))) {
    if (text::RuneCount(*r) <= kHardLimitRunes) return applyClinicalTextFilterIfEnabled(*r);
    current = std::move(*r);
  }
  return applyClinicalTextFilterIfEnabled(truncateAtSentence(current, kHardLimitRunes));
}

std::pair<std::string, const Ladder*> sectionOf(Sezione s) {
  switch (s) {
    case Sezione::Anamnesi: return {"anamnesi", &kAnamnesi};
    case Sezione::Diagnosi: return {"diagnosi", &kDiagnosi};
    case Sezione::Decorso: break;
  }
  return {"decorso", &kDecorso};
}

// The anamnesi's diabetes and the kidney disease its reports give to it are one entry, the pair,
// where the diabetes stood: the pair is the diabetes, dated by its onset (by the kidney line's year
// only when the diabetes has none); the diabetes's own words of kidney damage go with the kidney
// line they repeat. Two diabetes entries leave the kidney's owner unsure: nothing is joined.
void anamnesiDiabetesAndKidneyOnce(TemplateInput& in) {
  std::vector<std::pair<size_t, size_t>> diabetes, kidney;
  for (size_t g = 0; g < in.EntriesPerAnno.size(); ++g)
    for (size_t c = 0; c < in.EntriesPerAnno[g].Conds.size(); ++c)
      if (text::ToLower(text::TrimSpace(in.EntriesPerAnno[g].Conds[c].Label)).starts_with("diabete")) diabetes.push_back({g, c});
  if (diabetes.size() != 1) return;
  CondEntry& dm = in.EntriesPerAnno[diabetes[0].first].Conds[diabetes[0].second];
  for (size_t g = 0; g < in.EntriesPerAnno.size(); ++g)
    for (size_t c = 0; c < in.EntriesPerAnno[g].Conds.size(); ++c)
      if (DiabetesWithItsKidney(dm.Label, in.EntriesPerAnno[g].Conds[c].Label)) kidney.push_back({g, c});
  if (kidney.size() != 1) return;
  CondEntry& kd = in.EntriesPerAnno[kidney[0].first].Conds[kidney[0].second];
  CondEntry merged = dm;
  merged.Label = *DiabetesWithItsKidney(dm.Label, kd.Label);
  const std::string q = text::ToLower(dm.QualifierInline);
  if (text::Contains(q, "renal") || text::Contains(q, "nefropat")) merged.QualifierInline = kd.QualifierInline;
  auto undated = [&](std::pair<size_t, size_t> at) { return in.EntriesPerAnno[at.first].Anno == engine::kAnamnesiSenzaData; };
  const bool diabetesPlace = !undated(diabetes[0]) || undated(kidney[0]);
  const auto keep = diabetesPlace ? diabetes[0] : kidney[0], drop = diabetesPlace ? kidney[0] : diabetes[0];
  in.EntriesPerAnno[keep.first].Conds[keep.second] = std::move(merged);
  auto& conds = in.EntriesPerAnno[drop.first].Conds;
  conds.erase(conds.begin() + static_cast<long>(drop.second));
  if (conds.empty()) in.EntriesPerAnno.erase(in.EntriesPerAnno.begin() + static_cast<long>(drop.first));
}

void anamnesiStrokeOnce(TemplateInput& in);

// The template is read and parsed before the record is built: a broken template costs nothing.
Result<std::string> compose(Sezione s, const engine::ClinicalProfile& profile, bool withTherapies) {
  auto [name, ladder] = sectionOf(s);
  auto section = Section::Open(name, EmbeddedTemplates());
  if (!section) return Fail(section.error());
  TemplateInput in = buildTemplateInput(profile, withTherapies);
  if (s == Sezione::Anamnesi) {
    anamnesiDiabetesAndKidneyOnce(in);
    anamnesiStrokeOnce(in);
  }
  return runLadder(*section, std::move(in), *ladder);
}

// A deficit a stroke may have left, as its line writes it: «emiparesi destra» out of «Emiparesi
// destra da malattia cerebrovascolare (emisfero dominante)», with whether the line names the
// cerebrovascular cause. "" for a line that is no such deficit, that names another cause, or
// whose own words make it a disease of its own («afasia primaria progressiva»).
std::pair<std::string, bool> strokeDeficit(std::string_view testo) {
  static constexpr std::string_view kDeficits[] = {"emiparesi", "emiplegia", "afasia", "disartria",
                                                   "disturbi del linguaggio", "disturbo del linguaggio"};
  const std::string l = text::ToLower(text::TrimSpace(testo));
  if (text::Contains(l, "ictus") || !std::ranges::any_of(kDeficits, [&](std::string_view d) { return l.starts_with(d); }))
    return {"", false};
  for (std::string_view own : {"primari", "progressiv", "congenit", "evolutiv", "trauma"})
    if (text::Contains(l, own)) return {"", false};
  std::string head = l;
  if (size_t paren = head.find(" ("); paren != std::string::npos) head.resize(paren);
  bool cerebrovascular = false;
  if (size_t da = head.find(" da "); da != std::string::npos) {
    const std::string_view cause = std::string_view(head).substr(da + 4);
    cerebrovascular = cause.starts_with("malattia cerebrovascolare") || cause.starts_with("ictus") ||
                      cause.starts_with("esiti di ictus") || cause.starts_with("vasculopatia cerebrale");
    if (!cerebrovascular) return {"", false};
    head.resize(da);
  }
  return {std::string(text::TrimSpace(head)), cerebrovascular};
}

// The stroke's line with the deficits it left written after it («… con emiparesi destra e
// afasia»), each once; the generic «disturbi del linguaggio» only where no aphasia or dysarthria
// names them. The stroke's own line may already close on a bare deficit («… con emiparesi»): the
// side the deficit's line writes replaces it.
std::string withStrokeDeficits(std::string line, const std::vector<std::string>& words) {
  const bool specific = std::ranges::any_of(words, [](const std::string& w) {
    return w.starts_with("afasia") || w.starts_with("disartria");
  });
  std::vector<std::string> kept;
  for (const auto& w : words)
    if (!(specific && w.starts_with("disturb")) && std::ranges::find(kept, w) == kept.end()) kept.push_back(w);
  for (const auto& w : kept) {
    const std::string bare = " con " + std::string(text::Fields(w).front());
    if (text::ToLower(line).ends_with(bare)) line.resize(line.size() - bare.size());
  }
  const std::string joined = kept.size() == 1 ? kept[0]
                                              : text::Join(std::vector(kept.begin(), kept.end() - 1), ", ") +
                                                    andBefore(kept.back()) + kept.back();
  return line + (text::Contains(text::ToLower(line), " con ") ? ", " : " con ") + joined;
}

// One stroke is one entry of the anamnesi too: the deficits it left («Emiparesi destra da malattia
// cerebrovascolare», «Disartria …») are written with it, where the stroke stands and dated by it,
// not as events of their own. Two strokes, or one the reports leave undated, leave the owner of a
// deficit unsure: nothing is joined; nor is a deficit its own words give another cause.
void anamnesiStrokeOnce(TemplateInput& in) {
  std::vector<std::pair<size_t, size_t>> strokes, deficits;
  std::vector<std::string> words;
  for (size_t g = 0; g < in.EntriesPerAnno.size(); ++g)
    for (size_t c = 0; c < in.EntriesPerAnno[g].Conds.size(); ++c) {
      const std::string& label = in.EntriesPerAnno[g].Conds[c].Label;
      if (text::Contains(text::ToLower(label), "ictus")) strokes.push_back({g, c});
      else if (auto [d, cerebrovascular] = strokeDeficit(label); !d.empty()) {
        deficits.push_back({g, c});
        words.push_back(std::move(d));
      }
    }
  if (strokes.size() != 1 || deficits.empty()) return;
  // A stroke the reports leave undated may be two of different years told as one: whose deficit
  // each is stays unsure.
  const std::string& anno = in.EntriesPerAnno[strokes[0].first].Anno;
  if (anno.empty() || anno == engine::kAnamnesiSenzaData) return;
  CondEntry& stroke = in.EntriesPerAnno[strokes[0].first].Conds[strokes[0].second];
  stroke.Label = withStrokeDeficits(stroke.Label, words);
  // The deficits named now say what a generic «con esiti motori» of the stroke only hinted.
  if (text::Contains(text::ToLower(stroke.QualifierInline), "esiti motori")) stroke.QualifierInline.clear();
  for (auto it = deficits.rbegin(); it != deficits.rend(); ++it) {
    auto& conds = in.EntriesPerAnno[it->first].Conds;
    conds.erase(conds.begin() + static_cast<long>(it->second));
  }
  std::erase_if(in.EntriesPerAnno, [](const EntriesAnno& g) { return g.Conds.empty(); });
}

// One stroke is one line: its deficits are written with the stroke («Esiti di ictus ischemico
// con emiparesi destra e afasia»), the generic «disturbi del linguaggio» only where no aphasia
// or dysarthria names them. A stroke line is one that names the stroke; without one the
// deficits that name the cerebrovascular cause are its sequel, as their own lines say. A group
// with a single such deficit and no stroke line is left as it is.
void oneLinePerStroke(std::vector<engine::VoceDiagnosi>& group) {
  std::vector<size_t> deficits;
  std::vector<std::string> words;
  auto owner = std::ranges::find_if(group, [](const engine::VoceDiagnosi& v) {
    return text::Contains(text::ToLower(v.Testo), "ictus");
  });
  // Without a stroke line only the deficits that name the cerebrovascular cause are one sequel.
  for (size_t i = 0; i < group.size(); ++i)
    if (auto [d, cerebrovascular] = strokeDeficit(group[i].Testo); !d.empty() && (cerebrovascular || owner != group.end())) {
      deficits.push_back(i);
      words.push_back(std::move(d));
    }
  if (deficits.empty() || (owner == group.end() && deficits.size() < 2)) return;
  const std::string line =
      withStrokeDeficits(owner != group.end() ? owner->Testo : "Postumi di malattia cerebrovascolare", words);
  // The one line stands where the first of the lines it takes in stood, with the highest gravity.
  std::vector<size_t> taken = deficits;
  if (owner != group.end()) taken.push_back(static_cast<size_t>(owner - group.begin()));
  std::ranges::sort(taken);
  engine::VoceDiagnosi merged = group[owner != group.end() ? static_cast<size_t>(owner - group.begin()) : deficits.front()];
  merged.Testo = line;
  for (size_t i : taken) merged.Gravita = std::max(merged.Gravita, group[i].Gravita);
  group[taken.front()] = std::move(merged);
  for (auto it = taken.rbegin(); it != taken.rend() && *it != taken.front(); ++it) group.erase(group.begin() + static_cast<long>(*it));
}

// A diabetes and the kidney disease its reports give to it are one line, written as the pair, where
// the first of the two stood (the invalidating group before the others), with the higher gravity.
// Two diabetes lines leave the kidney's owner unsure: nothing is joined.
void diabetesAndItsKidneyOnce(engine::DiagnosiRaggruppata& d) {
  std::vector<std::pair<std::vector<engine::VoceDiagnosi>*, size_t>> diabetes, kidney;
  for (auto* group : {&d.Invalidanti, &d.Altre})
    for (size_t i = 0; i < group->size(); ++i)
      if (text::ToLower(text::TrimSpace((*group)[i].Testo)).starts_with("diabete")) diabetes.push_back({group, i});
  if (diabetes.size() != 1) return;
  auto [dg, di] = diabetes.front();
  for (auto* group : {&d.Invalidanti, &d.Altre})
    for (size_t i = 0; i < group->size(); ++i)
      if (DiabetesWithItsKidney((*dg)[di].Testo, (*group)[i].Testo)) kidney.push_back({group, i});
  if (kidney.size() != 1) return;
  auto [kg, ki] = kidney.front();
  engine::VoceDiagnosi merged = (*dg)[di];
  merged.Testo = *DiabetesWithItsKidney((*dg)[di].Testo, (*kg)[ki].Testo);
  merged.Gravita = std::max((*dg)[di].Gravita, (*kg)[ki].Gravita);
  const bool kidneyFirst = kg == &d.Invalidanti ? (dg != &d.Invalidanti || ki < di) : (dg == kg && ki < di);
  auto [keepG, keepI] = kidneyFirst ? kidney.front() : diabetes.front();
  auto [dropG, dropI] = kidneyFirst ? diabetes.front() : kidney.front();
  (*keepG)[keepI] = std::move(merged);
  dropG->erase(dropG->begin() + static_cast<long>(dropI));
}

}  // namespace

Result<std::string> ComposeAnamnesiV2(const engine::ClinicalProfile& p) { return compose(Sezione::Anamnesi, p, true); }
Result<std::string> ComposeAnamnesiVecchioV2(const engine::ClinicalProfile& p) {
  return compose(Sezione::Anamnesi, p, false);
}
Result<std::string> ComposeDiagnosiV2(const engine::ClinicalProfile& p) { return compose(Sezione::Diagnosi, p, true); }
Result<std::string> ComposeDecorsoV2(const engine::ClinicalProfile& p) { return compose(Sezione::Decorso, p, true); }

std::string ComposeDiagnosiRaggruppata(const engine::ClinicalProfile& profile) {
  return engine::WithCertificateFacts(profile, [](const engine::ClinicalProfile& p) {
    engine::DiagnosiRaggruppata d = engine::FactsOf(p).Diagnosi;
    const std::vector<DiagnosiEntry> entries = buildEveryDiagnosiEntry(p);
    // Each line is written from its own condition's entry: two conditions of one name (a liver
    // and a bone metastasis) are told apart by the profile label the line opens with (the
    // longest, so «Metastasi epatiche» is not taken for «Metastasi»), so neither takes the
    // other's words.
    for (auto* group : {&d.Invalidanti, &d.Altre})
      for (auto& v : *group) {
        auto e = entries.end();
        for (auto x = entries.begin(); x != entries.end(); ++x)
          if (x->Nome == v.Nome && v.Testo.starts_with(x->LabelProfilo) &&
              (e == entries.end() || x->LabelProfilo.size() > e->LabelProfilo.size()))
            e = x;
        if (e == entries.end()) continue;
        std::string written = e->Label;
        if (!e->QualifierInline.empty()) written += " " + e->QualifierInline;
        if (!text::TrimSpace(written).empty()) v.Testo = normalizePunctuation(text::TrimSpace(written));
      }
    // A stroke line among the others while its deficits count: the stroke is what they count for.
    auto namesStroke = [](const engine::VoceDiagnosi& v) { return text::Contains(text::ToLower(v.Testo), "ictus"); };
    if (std::ranges::none_of(d.Invalidanti, namesStroke) &&
        std::ranges::any_of(d.Invalidanti, [](const engine::VoceDiagnosi& v) { return strokeDeficit(v.Testo).second; }))
      if (auto it = std::ranges::find_if(d.Altre, namesStroke); it != d.Altre.end()) {
        d.Invalidanti.push_back(std::move(*it));
        d.Altre.erase(it);
      }
    for (auto* group : {&d.Invalidanti, &d.Altre}) oneLinePerStroke(*group);
    diabetesAndItsKidneyOnce(d);
    for (auto* group : {&d.Invalidanti, &d.Altre})
      for (auto& v : *group) v.Testo = certificateAccents(v.Testo);
    return engine::DiagnosiText(d, kHardLimitRunes);
  });
}

const TemplateSource& EmbeddedTemplates() {
  static const TemplateSource embeddedTemplates = [](const std::string& name) -> std::optional<std::string> {
    auto doc = embedded::Read("templates/" + name + ".tmpl");
    if (!doc) return std::nullopt;
    return std::string(*doc);
  };
  return embeddedTemplates;
}

Result<std::string> ComposeSection(Sezione s, TemplateInput in, const TemplateSource& templates) {
  auto [name, ladder] = sectionOf(s);
  auto section = Section::Open(name, templates);
  if (!section) return Fail(section.error());
  return runLadder(*section, std::move(in), *ladder);
}

std::string truncateAtSentence(std::string_view s, size_t limit) {
  if (text::RuneCount(s) <= limit) return std::string(s);
  const size_t half = limit / 2;
  std::string_view p = text::CutRunes(s, limit);
  if (size_t i = p.rfind(". "); i != std::string_view::npos && i > half) return std::string(p.substr(0, i + 1));
  std::string_view q = text::CutRunes(s, limit - 1);
  if (size_t i = q.rfind("; "); i != std::string_view::npos && i > half) return std::string(q.substr(0, i + 1)) + " …";
  if (size_t i = q.rfind(", "); i != std::string_view::npos && i > half) return std::string(q.substr(0, i + 1)) + " …";
  if (size_t i = q.rfind(' '); i != std::string_view::npos && i > limit - 10) return std::string(q.substr(0, i)) + " …";
  return std::string(q) + "…";
}

std::string applyClinicalTextFilterIfEnabled(std::string_view s) {
  if (s.empty()) return normalizePunctuation(s);
  return normalizePunctuation(engine::stripWordList(s, engine::clinicalTextBanned()));
}

std::string normalizePunctuation(std::string_view s) {
  std::string out(s);
  if (out.empty()) return out;
  for (const auto& [re, with] : P().rules) RE2::GlobalReplace(&out, *re, with);
  return out;
}

std::string lower(std::string_view s) { return text::ToLower(s); }
std::string upper(std::string_view s) { return text::ToUpper(s); }
std::string capitalize(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string joinTherapies(const std::vector<TerapiaSummary>& v) {
  std::vector<std::string> classes;
  for (const auto& t : v)
    if (std::string c = engine::TherapyClassReading(t.Classe); std::find(classes.begin(), classes.end(), c) == classes.end())
      classes.push_back(std::move(c));
  return text::Join(classes, ", ");
}

std::string joinProcedures(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& p : v) {
    if (isGenericProcedure(p)) continue;
    std::string name = text::ReplaceAll(p, "_", " ");
    if (seen.insert(text::ToLower(name)).second) out.push_back(std::move(name));
  }
  return text::Join(out, ", ");
}

std::optional<std::string> DiabetesWithItsKidney(std::string_view diabetesLabel, std::string_view kidneyLabel) {
  const std::string dl = text::ToLower(text::TrimSpace(diabetesLabel));
  std::string kl = text::ToLower(text::TrimSpace(kidneyLabel));
  if (!dl.starts_with("diabete")) return std::nullopt;
  static const RE2 head(R"(^(malattia renale cronica|insufficienza renale cronica|nefropatia diabetica|mrc|irc)\b)");
  std::string noun;
  if (!RE2::PartialMatch(kl, head, &noun)) return std::nullopt;
  kl.erase(0, noun.size());
  // The cause the kidney label names: the diabetes, or another disease that keeps the two apart.
  bool diabeticCause = noun == "nefropatia diabetica";
  static const RE2 cause(R"(\s*(?:\(\s*)?(?:\bda\b|\bsecondari[ao] a\b|\bsu base\b|\bin corso di\b)(.*)$)");
  std::string causeWords;
  if (RE2::PartialMatch(kl, cause, &causeWords)) {
    if (!text::Contains(causeWords, "diabet") && !text::Contains(causeWords, "dismetabolic")) return std::nullopt;
    diabeticCause = true;
    RE2::Replace(&kl, cause, "");
  }
  if (!diabeticCause && !text::Contains(dl, "nefropat") && !text::Contains(dl, "renal")) return std::nullopt;
  // What is left must be the stage (said once, «KDIGO» or not) and the grade words; any other word
  // (dialysis, a transplant) is the kidney's own and keeps it a line of its own.
  static const RE2 stageRe(R"(\b(g[1-5][ab]?)\b)");
  static const RE2 albuminRe(R"(\b(a[1-3])\b)");
  std::string stage, albumin, grade;
  RE2::PartialMatch(kl, stageRe, &stage);
  RE2::PartialMatch(kl, albuminRe, &albumin);
  static const std::set<std::string, std::less<>> kGrades = {"lieve", "moderata", "severa", "grave", "terminale",
                                                             "lieve-moderata", "moderata-severa", "moderatamente", "gravemente",
                                                             "ridotta"};
  std::string w;
  for (char ch : kl + " ") {
    if (ch == ' ' || ch == '(' || ch == ')' || ch == ',' || ch == ';' || ch == '.' || ch == '/' || ch == ':') {
      if (w.empty() || w == "stadio" || w == "kdigo" || w == "e" || w == stage || w == albumin) {
      } else if (kGrades.contains(w)) {
        if (grade.empty()) grade = w;
        else if (grade != w) grade += " " + w;
      } else {
        return std::nullopt;
      }
      w.clear();
    } else {
      w += ch;
    }
  }
  // The diabetes is written without its own kidney words: the pair says them.
  std::string d(text::TrimSpace(diabetesLabel));
  static const RE2 ownKidney(
      R"((?i)\s*\((?:[^()]*(?:renal|nefropat)[^()]*)\)|,?\s+(?:con|e)\s+nefropatia(?:\s+diabetica)?(?:\s*\(?\s*(?:stadio\s+)?(?:kdigo\s+)?G[1-5][ab]?\)?)?|\s+G[1-5][ab]?\b)");
  RE2::GlobalReplace(&d, ownKidney, "");
  d = std::string(text::TrimSpace(d));
  if (d.empty()) return std::nullopt;
  std::string out = d + (text::Contains(text::ToLower(d), " con ") ? ", complicato" : " complicato") + " da nefropatia diabetica";
  if (!stage.empty()) {
    stage[0] = 'G';
    std::string inBrackets = "MRC stadio " + stage;
    if (!albumin.empty()) inBrackets += " " + text::ToUpper(albumin);
    if (!grade.empty()) inBrackets += ", " + grade;
    out += " (" + inBrackets + ")";
  } else if (!grade.empty()) {
    out += " (" + grade + ")";
  }
  return out;
}

std::string inSentence(std::string_view label) {
  std::string_view s = text::TrimSpace(label);
  if (s.empty()) return "";
  std::string_view first = s.substr(0, std::min(s.find(' '), s.size()));
  int upperCount = 0;
  for (char ch : first) {
    if (ch >= '0' && ch <= '9') return std::string(s);
    if (ch >= 'A' && ch <= 'Z') ++upperCount;
  }
  if (upperCount >= 2) return std::string(s);
  int len = 1;
  char32_t r = text::DecodeRune(s, 0, &len);
  std::string head;
  text::AppendRune(head, r);
  return text::ToLower(head) + std::string(s.substr(static_cast<size_t>(len)));
}

// An inner ", " of a label would read as the list's own separator: it becomes " — ", except
// between two digits, where it is a decimal comma written with a stray blank («7, 2%» → «7,2%»).
static std::string listSafe(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == ',' && i + 1 < label.size() && label[i + 1] == ' ') {
      const bool digitBefore = i > 0 && label[i - 1] >= '0' && label[i - 1] <= '9';
      const bool digitAfter = i + 2 < label.size() && label[i + 2] >= '0' && label[i + 2] <= '9';
      if (digitBefore && digitAfter) {
        out += ',';
        ++i;
      } else {
        out += " — ";
        ++i;
      }
      continue;
    }
    out += label[i];
  }
  return out;
}

std::string certificateAccents(std::string_view s) {
  // The certificate's forms take an accented vowel as the vowel and an apostrophe, as the
  // system's own phrases are written («comorbidita'»): the labels of the reports are brought to
  // that one form, so a text never mixes «gravita'» and «obesità».
  static const std::pair<std::string_view, std::string_view> kForms[] = {
      {"à", "a'"}, {"è", "e'"}, {"é", "e'"}, {"ì", "i'"}, {"ò", "o'"}, {"ù", "u'"},
      {"À", "A'"}, {"È", "E'"}, {"É", "E'"}, {"Ì", "I'"}, {"Ò", "O'"}, {"Ù", "U'"}};
  std::string out(s);
  if (std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return out;
  for (const auto& [accented, plain] : kForms) out = text::ReplaceAll(out, accented, plain);
  return out;
}

std::string andBefore(std::string_view next) {
  // The euphonic «ed» before a word that opens with e («ed enfisema», «ed esiti»).
  std::string_view n = text::TrimSpace(next);
  if (n.starts_with("e") || n.starts_with("E") || n.starts_with("è") || n.starts_with("È")) return " ed ";
  return " e ";
}

std::string joinComorbidita(const std::vector<DiagnosiEntry>& v) {
  std::vector<std::string> labels;
  for (const auto& e : v)
    if (!text::TrimSpace(e.Label).empty()) labels.push_back(listSafe(inSentence(e.Label)));
  if (labels.size() <= 1) return labels.empty() ? "" : labels[0];
  std::string last = std::move(labels.back());
  labels.pop_back();
  return text::Join(labels, ", ") + andBefore(last) + last;
}

// A number written with the decimal point of the laboratory systems reads with the Italian comma.
static std::string italianDecimal(std::string_view v) {
  std::string out(v);
  for (size_t i = 1; i + 1 < out.size(); ++i)
    if (out[i] == '.' && std::isdigit(static_cast<unsigned char>(out[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(out[i + 1])))
      out[i] = ',';
  return out;
}

// A unit as a reader writes it: no annotation braces («mL/min/{1.73m2}» → «mL/min/1,73m2»).
static std::string readableUnit(std::string_view u) {
  std::string out;
  for (char ch : u)
    if (ch != '{' && ch != '}') out += ch;
  return italianDecimal(text::TrimSpace(out));
}

std::string joinLabs(const std::vector<LabValueSummary>& v) {
  std::vector<std::string> out;
  for (const auto& l : v) {
    std::string unit = readableUnit(l.Unita);
    std::string item = engine::labDisplayName(l.Nome) + " " + italianDecimal(text::TrimSpace(l.Valore));
    if (unit == "%") item += unit;
    else if (!unit.empty()) item += " " + unit;
    if (l.InOssigeno) item += " in O2";
    out.push_back(std::move(item));
  }
  return text::Join(out, ", ");
}

std::string joinScores(const std::vector<ScoreSummary>& v) {
  std::vector<std::string> out;
  // A value that already opens with its scale's name («GOLD 3») is written once.
  for (const auto& s : v)
    out.push_back(text::ToLower(s.Valore).starts_with(text::ToLower(s.Sigla) + " ") ? s.Valore : s.Sigla + " " + s.Valore);
  return text::Join(out, ", ");
}

Status initComposer() {
  static const std::pair<const char*, const char*> kRules[] = {
      {R"(\s*([,;])(\s*[,;])+)", R"(\1)"},  // a run of commas and semicolons: its first mark
      {R"(:\s*[,;]\s*)", ": "},             // «a: , b»
      {R"(,\s*\.)", "."},                   // «a, .»
      {R"(\s+([,;.:]))", R"(\1)"},          // blanks before a mark
      {R"((^|\n)\s*[,;]\s*)", R"(\1)"},     // a mark opening the text or a line
      {R"(\s*[—–-]+\s*([;,.]))", R"(\1)"},  // dashes left before a mark
      {R"([ \t]{2,})", " "},                // runs of blanks
  };
  Punctuation p;
  for (const auto& [pattern, with] : kRules) {
    auto re = std::make_unique<RE2>(pattern, RE2::Quiet);
    if (!re->ok()) return Fail(Errorf("composer: %s: %s", pattern, re->error()));
    p.rules.emplace_back(std::move(re), with);
  }
  P() = std::move(p);
  return {};
}

}  // namespace breluna::compose
