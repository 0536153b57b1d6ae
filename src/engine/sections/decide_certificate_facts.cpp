#include "engine/sections/decide_certificate_facts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/quesiti.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/knowledge/compose_config.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/refine/branche_apparato.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/profile/causal_chains.h"
#include "engine/profile/semantic_dedup.h"
#include "engine/refine/anamnesis_classification.h"
#include "engine/refine/diagnosis_exclusion.h"
#include "engine/scores/severity_qualifiers.h"
#include "engine/sections/certificato_diagnosi.h"
#include "engine/sections/prognosi.h"
#include "engine/tagging/admission_discharge.h"

namespace breluna::engine {
namespace {

using NameSet = std::set<std::string, std::less<>>;

constexpr size_t kMaxLabEvidenziati = 8;

// Scores and scales the profile may hold among its values: they are cited as scores, not as
// laboratory values.
const NameSet& scoreNames() {
  static const NameSet s = {"nyha",  "ecog",      "kdigo",    "mmse",   "cdr",        "adl",     "iadl",
                            "barthel", "karnofsky", "gold",   "child-pugh", "meld",  "fib-4",   "apri",
                            "wells-dvt", "news2",   "sofa",     "braden", "mna-sf",     "cha2ds2-vasc", "has-bled",
                            "cirs",  "charlson",  "bmi",      "lvef"};
  return s;
}

// The abnormal values, those of the conditions' specialties and the universal core first.
std::vector<ValoreEvidenziato> labHighlights(const ClinicalProfile& p) {
  std::set<std::string> specialties;
  const auto& specMap = labSelection().CondSpecialtyMap;
  for (const auto& c : p.Condizioni)
    if (!c.CheckboxOnly)
      if (auto it = specMap.find(c.Nome); it != specMap.end()) specialties.insert(it->second);
  struct Candidate {
    int priority;
    const ProfiloValore* v;
  };
  std::vector<Candidate> cands;
  const Time newest = dataRefertoPiuRecente(p);
  for (const auto& v : p.ValoriLab) {
    // An acute episode's admission value is where the episode began, and a value of a report
    // years older than the newest is where things stood then: neither is a recent finding.
    if (v.Nome.empty() || v.Valore.empty() || v.Sospetto || valoreDiIngressoAcuto(v) || valoreNonRecente(v, newest)) continue;
    if (scoreNames().contains(text::ToLower(text::TrimSpace(v.Nome)))) continue;
    if (!LabIsAnomalous(v.Nome, v.Valore).first) continue;
    const bool relevant =
        std::ranges::any_of(specialties, [&](const std::string& s) { return IsLabSpecialtyRelevant(v.Nome, s); });
    cands.push_back({(relevant ? 50 : 30) + (IsLabUniversalCore(v.Nome) ? 10 : 0), &v});
  }
  std::ranges::stable_sort(cands, [](const Candidate& a, const Candidate& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.v->Nome < b.v->Nome;
  });
  std::vector<ValoreEvidenziato> out;
  for (const auto& c : cands) {
    if (out.size() == kMaxLabEvidenziati) break;
    out.push_back({c.v->Nome, c.v->Valore, c.v->Unita, valoreInOssigeno(*c.v)});
  }
  return out;
}

// The kept conditions by the group of their clinical branch: the groups of branche_apparato.json
// in its order, then the others by name.
std::vector<GruppoApparato> bodySystemGroups(const std::vector<ProfiloCondizione>& kept) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& c : kept) groups[ApparatoFor(c.Specialita)].push_back(c.Nome);
  std::vector<GruppoApparato> out;
  for (const auto& name : specialitaApparato().Order)
    if (auto it = groups.find(name); it != groups.end()) {
      out.push_back({it->first, std::move(it->second)});
      groups.erase(it);
    }
  for (auto& [name, names] : groups) out.push_back({name, std::move(names)});
  return out;
}

// An early grade of a condition whose early stage the decree does not weigh apart (the anamnesis
// table's exceptions, a dementia or a kidney disease, are weighed from their first stage), and a
// treatment's side effect of grade 1; a tumour is never made minor by a word about its size or
// phase.
bool minorByGrade(const ProfiloCondizione& c) {
  // A heart failure in NYHA class I limits no activity; with a preserved pump (no systolic or
  // reduced-fraction phenotype, not decompensated) it is a finding beside the impairments. A
  // class I with a reduced ejection fraction stays weighed: the unsure case is not made minor.
  if (c.Nome == "scompenso_cardiaco") {
    const std::string stage = text::ToLower(text::TrimSpace(c.Modifiers.Stadio));
    const std::string label = text::ToLower(c.Label);
    const bool classOne = stage == "nyha i" || stage == "nyha 1" || stage == "nyha classe i";
    const bool pumpFailing = text::Contains(label, "sistolic") || text::Contains(label, "ridott") ||
                             text::Contains(label, "scompensat") || text::Contains(label, "hfref");
    return classOne && !pumpFailing;
  }
  if (IsGradeOneSideEffect(c)) return true;
  if (isOncologicalCondName(c.Nome) || anamnesisClassification().qualifExceptionSet.contains(text::ToLower(c.Nome)))
    return false;
  return std::ranges::any_of(c.Modifiers.Qualificatori, [](const std::string& q) {
    const std::string w = text::ToLower(text::TrimSpace(q));
    return w == "iniziale" || w == "iniziali";
  });
}

// A word for the patient's overall frailty describes the picture the other conditions make,
// not an impairment of its own.
bool frailtyWord(const ProfiloCondizione& c) { return c.Nome == "fragilita_geriatrica"; }

// An injury (a head injury, a fracture) or the late effect of one, more than a year old, with no
// outcome written beside it (a functional impact, a stage, a deficit): a single event that left
// nothing to weigh. A fracture of fragile or diseased bone (a vertebral collapse of osteoporosis)
// is such an event as well: the bone disease behind it keeps its own line. A condition the reports call the sequel of an injury («postumi») is the
// outcome itself and stays as it is.
bool pastEventWithoutOutcome(const ProfiloCondizione& c, Time now) {
  if (IsZero(now)) return false;
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  if (code.size() < 3 || !std::isdigit(static_cast<unsigned char>(code[0]))) return false;
  const int family = std::atoi(std::string(code.substr(0, 3)).c_str());
  const bool fragilityFracture = code.starts_with("733.1");
  if ((family < 800 || family > 959) && !fragilityFracture) return false;
  const std::string label = text::ToLower(c.Label);
  if (text::Contains(label, "postumi") || text::Contains(text::ToLower(c.Nome), "postumi")) return false;
  if (!c.Modifiers.ImpattoFunzionale.empty() || !c.Modifiers.Stadio.empty()) return false;
  static constexpr std::string_view kOutcome[] = {"deficit", "paresi", "plegia", "limitazion", "rigidit",
                                                  "instabil", "dolor", "zoppia", "anchilos", "pseudoartros"};
  for (const auto& q : c.Modifiers.Qualificatori) {
    const std::string w = text::ToLower(q);
    if (std::ranges::any_of(kOutcome, [&](std::string_view o) { return text::Contains(w, o); })) return false;
  }
  const Time onset = !IsZero(c.DataPrimaDiagnosi) ? c.DataPrimaDiagnosi : c.Data;
  return !IsZero(onset) && onset < AddMonths(now, -12);
}

}  // namespace

namespace {

// An acute failure the history keeps as the episode of a stay (the discharge letters alone named
// it, closed) that a newer report has followed since: the patient was seen after it without it, so
// the diagnosi no longer lists it; the history still tells it. The letter alone, with nothing
// after it, still lists it among the other conditions.
bool episodeOfAPastStay(const ProfiloCondizione& c, const ClinicalProfile& p) {
  if (!c.SoloAnamnesi) return false;
  const bool episode = std::ranges::any_of(c.Derivazioni, [](const Derivazione& d) {
    return std::ranges::find(d.Regole, std::string("admission_episode")) != d.Regole.end();
  });
  if (!episode) return false;
  const Time last = IsZero(c.DataUltimaMenzione) ? c.Data : c.DataUltimaMenzione;
  return !IsZero(last) && std::ranges::any_of(p.Referti, [&](const RefertoAnnotato& r) { return r.Data > last; });
}

}  // namespace

bool heldAsHistory(const ProfiloCondizione& c, const ClinicalProfile& profile) {
  const Time now = profile.AnalysisNow;
  return IsAnamnesisCond(c, c.Gravity, now, &profile) || ConditionIsOver(c) || minorByGrade(c) || frailtyWord(c) ||
         pastEventWithoutOutcome(c, now);
}

bool IsFamilyHistory(const ProfiloCondizione& c) { return c.Nome == "familiarita_oncologica"; }

namespace {

// The kidney stage number a text writes («G2», «stadio G3a»), 0 when none.
int kidneyStageIn(std::string_view s) {
  const std::string up = text::ToUpper(s);
  for (size_t i = 0; i + 1 < up.size(); ++i)
    if (up[i] == 'G' && up[i + 1] >= '1' && up[i + 1] <= '5' &&
        (i == 0 || !(text::IsAsciiLetter(up[i - 1]) || text::IsAsciiDigit(up[i - 1]))) &&
        (i + 2 >= up.size() || !text::IsAsciiDigit(up[i + 2])))
      return up[i + 1] - '0';
  return 0;
}

}  // namespace

bool GradedAtMildest(const ClinicalProfile& p, const ProfiloCondizione& c) {
  if (c.Nome != "irc") return false;
  // The stage the kidney score measured first, else the one the condition's reports wrote.
  int stage = 0;
  if (auto it = p.ScoreClinici.find("KDIGO"); it != p.ScoreClinici.end()) stage = kidneyStageIn(it->second.Stadio);
  if (stage == 0) stage = kidneyStageIn(c.Modifiers.Stadio);
  if (stage == 0) stage = kidneyStageIn(c.Label);
  return stage == 1 || stage == 2;
}

namespace {

bool legJoint(std::string_view nome) {
  static constexpr std::string_view kLegJoints[] = {"gonartrosi_coxartrosi", "protesi_anca", "protesi_ginocchio",
                                                    "protesi_articolare", "frattura_femore", "amputazione_arto_inferiore"};
  return std::ranges::find(kLegJoints, nome) != std::end(kLegJoints);
}

// The joint disease's own sentences grade it severe («gonartrosi tricompartimentale grave»,
// «coxartrosi di grado severo»): a severity word said of another condition of the report is
// not its own.
bool gradedSevere(const ProfiloCondizione& c) {
  // A joint the reports call operated or past is the prosthesis's story, not a current grade.
  std::vector<std::string> said = c.Modifiers.Qualificatori;
  said.push_back(c.Modifiers.TempoQualitativo);
  for (const auto& w : said)
    for (std::string_view past : {"operat", "protesizzat", "pregress", "sostituit"})
      if (text::Contains(text::ToLower(w), past)) return false;
  // The grade the tagger read for each side: one side severe is a severe joint disease.
  if (const std::string stage = text::ToLower(c.Modifiers.Stadio);
      text::Contains(stage, " a destra") && text::Contains(stage, " a sinistra"))
    return text::Contains(stage, "grave") || text::Contains(stage, "sever");
  // The label's own site when the entry names several: a knee's «severa» is not the hip's.
  std::vector<std::string> ownKeywords;
  const std::string ownSite = OwnSiteContext(c, c.Contesto, ownKeywords);
  const std::string sev = text::ToLower(ExtractSeverityVerbatimBounded(c.Nome, ownSite, ownKeywords));
  return text::Contains(sev, "grave") || text::Contains(sev, "sever");
}

}  // namespace


// The diagnosi grouped by relevance: a condition counts as invalidating only when it counts for
// the certificate and the facts do not hold it as history; the invalidating ones by the
// impairment the estimate weighs (PesaPiuDi), the others by gravity, highest first; ties in
// profile order.
DiagnosiRaggruppata GroupDiagnosi(const ClinicalProfile& p, const CertificateFacts& f) {
  DiagnosiRaggruppata d;
  // A condition the estimate admits beside an invalidating one of its own body system concurs
  // with it in one figure: it weighs in the estimate, and the diagnosi lists it among the
  // invalidating conditions too, so the two never disagree on what counts.
  const InvaliditaStimaResult stima = BuildInvaliditaStima(p);
  auto admitted = [&](const ProfiloCondizione& c) -> const MinoraIP* {
    auto m = std::ranges::find_if(stima.Minorazioni, [&](const MinoraIP& x) { return x.CondNome == c.Nome && x.Label == c.Label; });
    return m == stima.Minorazioni.end() ? nullptr : &*m;
  };
  auto invalidating = [&](const ProfiloCondizione& c) {
    const InvaliditaCondizione* r = f.InvaliditaDi(c.Nome, c.Label, c.CodiceICD9);
    return r && r->Invalidante && !r->Anamnesi;
  };
  auto concursWithAnInvalidating = [&](const ProfiloCondizione& c) {
    const MinoraIP* m = admitted(c);
    if (!m || m->Apparato.empty() || m->Apparato == "altro") return false;
    return std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& x) {
      if (&x == &c || !invalidating(x)) return false;
      const MinoraIP* o = admitted(x);
      return o && o->Apparato == m->Apparato;
    });
  };
  for (const auto& c : p.Condizioni) {
    // A condition another one already says (a metastasis written with its primary tumour) is
    // listed with that one, as in every other text.
    // What only answers a question of the form (a third party's act, the need of an escort) is no
    // illness of the patient, nor is a relative's.
    if (c.CheckboxOnly || IsFamilyHistory(c) || std::ranges::find(f.Ridondanti, c.Nome) != f.Ridondanti.end()) continue;
    if (episodeOfAPastStay(c, p)) continue;
    std::string label = c.Label;
    if (!c.Modifiers.Stadio.empty()) label += " (" + c.Modifiers.Stadio + ")";
    if (!c.Modifiers.Lato.empty()) label += " " + c.Modifiers.Lato;
    const InvaliditaCondizione* r = f.InvaliditaDi(c.Nome, c.Label, c.CodiceICD9);
    const bool counts = (r && r->Invalidante && !r->Anamnesi) || (r && !r->Anamnesi && concursWithAnInvalidating(c));
    (counts ? d.Invalidanti : d.Altre).push_back({c.Nome, std::move(label), std::clamp(c.Gravity, 1, 5)});
  }
  // A joint disease of the legs that the decree has no voice for (a knee arthrosis) is still the
  // impairment when the reports write the aids it walks with and nothing else is invalidating:
  // it leads instead of an empty section. With other invalidating conditions the aids may be
  // theirs, and nothing moves. One the reports grade severe in its own sentence is the
  // impairment whatever else counts, and among equal gravities it leads: the grade is the
  // report's conclusion, a risk factor beside it is not.
  const bool aidsAndNothingElse = d.Invalidanti.empty() && CamminoLimitatoScritto(p);
  // With a joint prosthesis among the conditions the severe grade may be the replaced joint's
  // history: the unsure case does not move.
  const bool prosthesis = std::ranges::any_of(p.Condizioni, [](const ProfiloCondizione& c) {
    return c.Nome == "protesi_articolare" || c.Nome == "protesi_anca" || c.Nome == "protesi_ginocchio";
  });
  size_t promoted = 0;
  for (auto it = d.Altre.begin(); it != d.Altre.end();) {
    auto c = std::ranges::find_if(p.Condizioni, [&](const ProfiloCondizione& x) {
      return x.Nome == it->Nome && it->Testo.starts_with(x.Label);
    });
    const InvaliditaCondizione* r = c == p.Condizioni.end() ? nullptr : f.InvaliditaDi(c->Nome, c->Label, c->CodiceICD9);
    const bool severe = legJoint(it->Nome) && !prosthesis && c != p.Condizioni.end() && !ConditionIsOver(*c) && gradedSevere(*c);
    if (legJoint(it->Nome) && r && ((aidsAndNothingElse && !r->Anamnesi) || severe)) {
      d.Invalidanti.insert(d.Invalidanti.begin() + static_cast<long>(promoted++), std::move(*it));
      it = d.Altre.erase(it);
    } else {
      ++it;
    }
  }
  // The invalidating conditions follow the impairment, as the estimate weighs it (PesaPiuDi): a
  // well-controlled disease of a high catalogue gravity never leads a far more disabling one. The
  // others follow their gravity.
  auto peso = [&](const VoceDiagnosi& v) -> std::pair<double, int> {
    auto c = std::ranges::find_if(p.Condizioni, [&](const ProfiloCondizione& x) {
      return x.Nome == v.Nome && v.Testo.starts_with(x.Label);
    });
    if (c == p.Condizioni.end()) return {-1, v.Gravita};
    const InvaliditaCondizione* r = f.InvaliditaDi(c->Nome, c->Label, c->CodiceICD9);
    return {PctNellaStima(stima, *c, r ? r->Pct : -1), c->Gravity};
  };
  {
    std::vector<std::pair<VoceDiagnosi, std::pair<double, int>>> ordered;
    for (auto& v : d.Invalidanti) {
      auto w = peso(v);
      ordered.emplace_back(std::move(v), w);
    }
    std::ranges::stable_sort(ordered, [](const auto& a, const auto& b) {
      return PesaPiuDi(a.second.first, a.second.second, b.second.first, b.second.second);
    });
    d.Invalidanti.clear();
    for (auto& [v, w] : ordered) d.Invalidanti.push_back(std::move(v));
  }
  std::ranges::stable_sort(d.Altre, [](const VoceDiagnosi& a, const VoceDiagnosi& b) { return a.Gravita > b.Gravita; });
  // A condition the reports grade at its mildest stage follows the other invalidating ones,
  // whatever its catalogue gravity.
  std::ranges::stable_partition(d.Invalidanti, [&](const VoceDiagnosi& v) {
    return !std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& c) {
      return c.Nome == v.Nome && v.Testo.starts_with(c.Label) && GradedAtMildest(p, c);
    });
  });
  // An essential hypertension counts only through the organ it damaged, which the estimate
  // grades in its place: it follows that damage and never leads the certificate.
  std::ranges::stable_partition(d.Invalidanti, [&](const VoceDiagnosi& v) {
    return !std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& c) {
      return c.Nome == v.Nome && v.Testo.starts_with(c.Label) && IsEssentialHypertension(c);
    });
  });
  // A tumour in progress leads, whatever its percentage: the commission reads the certificate for
  // it first (its question gives the visit priority), and what its treatment left — a lymphoedema
  // after the axillary dissection, the neuropathy of a chemotherapy — follows it.
  std::ranges::stable_partition(d.Invalidanti, [&](const VoceDiagnosi& v) {
    return std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& c) {
      return c.Nome == v.Nome && v.Testo.starts_with(c.Label) && isOncologicCondName(c.Nome) &&
             c.Nome != "neoplasia_remissione" && !NeoplasiaConclusa(c, p.Terapie);
    });
  });
  return d;
}

std::string DiagnosiText(const DiagnosiRaggruppata& d, size_t limit) {
  // The first `kept` conditions, the disabling ones first; a group that lost conditions ends
  // with «; …» where the others would have followed.
  const size_t total = d.Invalidanti.size() + d.Altre.size();
  auto render = [&](size_t kept) {
    std::string out;
    size_t left = kept;
    auto group = [&](const char* heading, const std::vector<VoceDiagnosi>& v) {
      const size_t n = std::min(left, v.size());
      left -= n;
      if (n == 0) return;
      std::vector<std::string> labels;
      for (size_t i = 0; i < n; ++i) labels.push_back(v[i].Testo);
      if (!out.empty()) out += "\n\n";
      out += heading + text::Join(labels, "; ") + (kept < total && left == 0 ? "; …" : ".");
    };
    group("Patologie con rilevanza invalidante: ", d.Invalidanti);
    group("Altre patologie rilevate: ", d.Altre);
    return out;
  };
  std::string out = render(total);
  for (size_t kept = total; kept > 1 && text::RuneCount(out) > limit;) out = render(--kept);
  if (text::RuneCount(out) <= limit) return out;
  // One condition longer than the whole field: cut at its last blank, never inside a word.
  std::string_view head = text::CutRunes(out, limit - 2);
  if (size_t at = head.rfind(' '); at != std::string_view::npos) head = head.substr(0, at);
  return std::string(head) + " …";
}

CertificateFacts DecideCertificateFacts(const ClinicalProfile& p) {
  CertificateFacts f;
  // The dedup writes the metastasis phrase into the tumour it keeps: into this copy, never into
  // the profile, so that a condition the physician excludes takes its phrase with it.
  std::vector<ProfiloCondizione> conds = p.Condizioni;
  f.Mantenute = semanticDedupConditions(conds).list();
  for (size_t i = 0; i < conds.size(); ++i)
    if (conds[i].Modifiers.ImpattoFunzionale != p.Condizioni[i].Modifiers.ImpattoFunzionale)
      f.FrasiMetastasi.push_back({conds[i].Nome, conds[i].Modifiers.ImpattoFunzionale});
  {
    NameSet keptNames;
    for (const auto& c : f.Mantenute) keptNames.insert(c.Nome);
    for (const auto& c : p.Condizioni)
      if (!keptNames.contains(c.Nome) && std::ranges::find(f.Ridondanti, c.Nome) == f.Ridondanti.end())
        f.Ridondanti.push_back(c.Nome);
  }
  // The decorso lists the patient's conditions without the checkbox-only ones (a rule whose other
  // condition is checkbox-only does not apply there), never a relative's illness, and never the
  // closed episode of a stay a newer report has followed (as the diagnosi does not).
  {
    std::vector<ProfiloCondizione> listed;
    for (const auto& c : conds)
      if (!conditionCheckboxOnly.contains(c.Nome) && !IsFamilyHistory(c) && !episodeOfAPastStay(c, p)) listed.push_back(c);
    f.MantenuteElencabili = semanticDedupConditions(listed).list();
  }
  // A condition whose label names its cause as its own stage («Insufficienza renale cronica in
  // emodialisi (per Malattia renale cronica stadio terminale)») is that cause at that stage: the
  // diagnosi and the decorso write it once. The anamnesi keeps both, each with its own year. A
  // cause named without a stage (a diabetes with its nephropathy) keeps its own line.
  for (const auto& r : subsumptionRules()) {
    if (r.Type != "causal_chain" || !text::Contains(text::ReplaceAll(r.LinkTemplate, "{parent_label}", ""), "stadio"))
      continue;
    auto parent = std::ranges::find(f.MantenuteElencabili, r.Parent, &ProfiloCondizione::Nome);
    auto child = std::ranges::find(f.MantenuteElencabili, r.Child, &ProfiloCondizione::Nome);
    if (parent == f.MantenuteElencabili.end() || child == f.MantenuteElencabili.end()) continue;
    const std::string link = text::ToLower(causalChainLink(r, parent->Label));
    if (link.empty() || !text::Contains(text::ToLower(child->Label), link)) continue;
    if (std::ranges::find(f.Ridondanti, r.Parent) == f.Ridondanti.end()) f.Ridondanti.push_back(r.Parent);
    f.MantenuteElencabili.erase(parent);
  }
  for (const auto& c : p.Condizioni) {
    if (f.InvaliditaDi(c.Nome, c.Label, c.CodiceICD9)) continue;
    const InpsPctResult r = LookupInpsPctWithProfile(p, c);
    f.Invalidita.push_back({c.Nome, c.Label, c.CodiceICD9, r.Pct, r.Source, r.CodDM, r.DaVerificare, IsCondInvalidanteCertWithProfile(p, c),
                            IsCondInvalidanteCert(c), heldAsHistory(c, p),
                            IsAnamnesiFallbackNoDMCodice(c.CodiceICD9)});
  }
  // A walking disorder beside the joint or nervous disease that the estimate grades it within
  // (a severe coxarthrosis walked on crutches) is that disease's limit, not a diagnosis of its
  // own: the texts write the disease and its aids, not the disorder again. Written with no such
  // disease, or beside one held as history, it stays.
  {
    auto explained = [&](const ProfiloCondizione& d) {
      return std::ranges::any_of(f.Mantenute, [&](const ProfiloCondizione& m) {
        const InvaliditaCondizione* r = f.InvaliditaDi(m.Nome, m.Label, m.CodiceICD9);
        return r && !r->Anamnesi && CamminoDellaMalattia(d.Nome, m.Nome, r->Fonte);
      });
    };
    NameSet gone;
    for (const auto& c : f.Mantenute)
      if (explained(c)) gone.insert(c.Nome);
    for (const auto& n : gone) {
      std::erase_if(f.Mantenute, [&](const ProfiloCondizione& c) { return c.Nome == n; });
      std::erase_if(f.MantenuteElencabili, [&](const ProfiloCondizione& c) { return c.Nome == n; });
      if (std::ranges::find(f.Ridondanti, n) == f.Ridondanti.end()) f.Ridondanti.push_back(n);
    }
  }
  f.Gruppi = bodySystemGroups(f.Mantenute);
  f.LabEvidenziati = labHighlights(p);
  f.Diagnosi = GroupDiagnosi(p, f);
  f.TestoDiagnosi = DiagnosiText(f.Diagnosi);
  return f;
}

void BuildCertificateFacts(ClinicalProfile& p) { p.Certificato = DecideCertificateFacts(p); }

const InvaliditaCondizione& InvaliditaDi(const CertificateFacts& facts, const ProfiloCondizione& c) {
  static const InvaliditaCondizione kNone;
  const InvaliditaCondizione* r = facts.InvaliditaDi(c.Nome, c.Label, c.CodiceICD9);
  return r ? *r : kNone;
}

const CertificateFacts& FactsOf(const ClinicalProfile& profile) {
  if (!profile.Certificato) {
    std::fprintf(stderr, "FactsOf: profile without certificate facts\n");
    std::abort();
  }
  return *profile.Certificato;
}

}  // namespace breluna::engine
