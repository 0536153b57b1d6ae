#include "engine/profile/gp_record_merge.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/profile/therapy_aggregation.h"
#include "engine/tagging/farmaci_atc.h"
#include "engine/tagging/therapy_status.h"

namespace breluna::engine {
namespace {

constexpr std::string_view kSorgenteMMG = "millewin.PDF";
constexpr std::string_view kEvidenzaMMG = "lista_problemi_mmg";
constexpr std::string_view kStatoRisolto = "Risolto";
constexpr int kGravitaSenzaCatalogo = 5;

// ---- Classes of mutually exclusive drugs ----

// molecule (trimmed, lower case) -> class; absent when no document was loaded.
std::optional<std::map<std::string, std::string>>& moleculeMap() {
  static std::optional<std::map<std::string, std::string>> m;
  return m;
}

// ---- Description cleaner ----

struct Cleaner {
  std::string_view pattern;
  std::string_view rewrite;
};
// In the order they apply. \w, \d and \s are ASCII classes in RE2.
constexpr Cleaner kCleaners[] = {
    {R"((?i)\s*\d+[,\.]?\d*\s*[xX]\s*\d+[,\.]?\d*\s*c?m?\b)", ""},  // measurements: 2 x 3 cm
    {R"(\?{2,})", ""},                                              // "???" left by the printout
    {R"(\s+[\+\-][^\s]+(?:\s+[\+\-]?[^\s\+\-]+)*$)", ""},          // "+retinopatia" annotations
    {R"((\w)-+(\s|$))", R"(\1\2)"},                                // dangling hyphens
    {R"(\s{2,})", " "},
};
std::vector<std::unique_ptr<RE2>>& cleanerRes() {
  static std::vector<std::unique_ptr<RE2>> res;
  return res;
}

// ---- Code index: ICD-9-CM code -> catalogue conditions carrying it, in catalogue order ----

struct CodeIndex {
  std::once_flag once;
  std::map<std::string, std::vector<std::string>> byCode;
};
// Replaced at every start (tests start the engine several times); analyses only read it.
std::shared_ptr<CodeIndex>& codeIndexSlot() {
  static std::shared_ptr<CodeIndex> slot = std::make_shared<CodeIndex>();
  return slot;
}

const std::map<std::string, std::vector<std::string>>& codeIndex() {
  CodeIndex& ix = *codeIndexSlot();
  std::call_once(ix.once, [&ix] {
    // Catalogue order makes the choice among candidates of equal word overlap the same on every
    // run; names the rules do not list (none in the shipped catalogue) follow in name order.
    std::set<std::string> seen;
    auto add = [&](const std::string& nome) {
      if (!seen.insert(nome).second) return;
      auto it = conditionCodes.find(nome);
      if (it != conditionCodes.end() && !it->second.Codice.empty()) ix.byCode[it->second.Codice].push_back(nome);
    };
    for (const auto& r : conditionRules) add(r.Nome);
    for (const auto& [nome, code] : conditionCodes) add(nome);
  });
  return ix.byCode;
}

Time dateOrZero(const std::optional<Time>& t) { return t.value_or(Time{}); }

// The form under which two ingredients count as one: case, surrounding blanks and the "_" the
// reports' drug names use between words ("insulina_glargine") do not matter.
std::string ingredientKey(std::string_view ingrediente) {
  std::string k = text::ToLower(text::TrimSpace(ingrediente));
  std::replace(k.begin(), k.end(), '_', ' ');
  return k;
}

std::string trimChars(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(chars);
  return std::string(s.substr(b, e - b + 1));
}

// ---- Problem merge ----

Derivazione problemDerivation(const parser::ProblemaMMG& pr) {
  Derivazione d;
  d.File = kSorgenteMMG;
  d.TipoReferto = "Cartella Clinica MMG";
  d.Principale = false;
  d.Sezione = kEvidenzaMMG;
  d.Keyword = pr.ICD9;
  d.FraseVerbatim = pr.Descrizione;
  d.PosByte = 0;
  d.Regole = {"millewin:lista_problemi"};
  d.Verbatim = true;
  return d;
}

// The codes of the lookup longest first, equal lengths in byte order.
std::vector<std::string> longestFirst(const std::map<std::string, size_t>& byCode) {
  std::vector<std::string> keys;
  for (const auto& [k, pos] : byCode) keys.push_back(k);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return keys;
}

// The profile condition whose code is the problem's, or one written with one subdivision digit
// more or less, or the same code with or without its subdivision ('401' and '401.9').
std::optional<size_t> findByCode(const std::map<std::string, size_t>& byCode, const std::vector<std::string>& keys,
                                 const std::string& code) {
  auto at = [&](const std::string& k) -> std::optional<size_t> {
    if (auto it = byCode.find(k); it != byCode.end()) return it->second;
    return std::nullopt;
  };
  if (auto p = at(code)) return p;
  if (auto p = at(code + "0")) return p;
  if (code.ends_with('0')) {
    std::string shorter = code;
    while (shorter.ends_with('0')) shorter.pop_back();
    if (auto p = at(shorter)) return p;
  }
  auto extends = [](const std::string& longer, const std::string& base) {
    return longer.size() > base.size() + 1 && longer.starts_with(base) && longer[base.size()] == '.';
  };
  for (const auto& k : keys)
    if (extends(k, code) || extends(code, k)) return byCode.at(k);
  return std::nullopt;
}

void mergeInto(ProfiloCondizione& c, const parser::ProblemaMMG& pr) {
  if (c.CodiceICD9.empty()) c.CodiceICD9 = pr.ICD9;
  if (!IsZero(pr.DataDiagnosi) && (IsZero(c.DataPrimaDiagnosi) || c.DataPrimaDiagnosi > pr.DataDiagnosi))
    c.DataPrimaDiagnosi = pr.DataDiagnosi;
  c.Derivazioni.push_back(problemDerivation(pr));
  if (std::find(c.Sorgenti.begin(), c.Sorgenti.end(), kSorgenteMMG) == c.Sorgenti.end())
    c.Sorgenti.emplace_back(kSorgenteMMG);
}

ProfiloCondizione newCondition(const BestCond& chosen, const parser::ProblemaMMG& pr) {
  ProfiloCondizione c;
  c.Nome = chosen.nome;
  c.Label = chosen.label;
  c.CodiceICD9 = pr.ICD9;
  c.Sorgenti = {std::string(kSorgenteMMG)};
  c.Data = pr.DataDiagnosi;
  c.DataPrimaDiagnosi = pr.DataDiagnosi;
  c.Derivazioni = {problemDerivation(pr)};
  c.Contesto = pr.Descrizione;
  c.Evidenza = kEvidenzaMMG;
  if (auto it = conditionSpecialty.find(c.Nome); it != conditionSpecialty.end()) c.Specialita = it->second;
  auto g = conditionGravity.find(c.Nome);
  c.Gravity = g != conditionGravity.end() ? g->second : kGravitaSenzaCatalogo;
  return c;
}

}  // namespace

startup::LoadResult initMillewinIntegration() {
  moleculeMap().reset();
  codeIndexSlot() = std::make_shared<CodeIndex>();
  auto& res = cleanerRes();
  res.clear();
  for (const auto& c : kCleaners) {
    auto re = std::make_unique<RE2>(c.pattern, RE2::Quiet);
    if (!re->ok()) return startup::StopStart(Errorf("millewin_integration: %s: %s", c.pattern, re->error()));
    res.push_back(std::move(re));
  }
  return startup::TableSizes{{"descrizioneRegex", res.size()}};
}

startup::LoadResult loadTherapyClassMutex(const jsondoc::Source& docs) {
  moleculeMap().reset();
  auto doc = jsondoc::LoadObject(docs, "therapy_class_mutex.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto classi = doc->find("classi");
  if (classi == doc->end() || !classi->is_object()) return startup::DocumentFailed(Errorf("classi: atteso un oggetto"));
  std::map<std::string, std::string> map;
  size_t nClassi = 0;
  for (const auto& [classe, body] : classi->items()) {
    if (jsondoc::IsCommentKey(classe)) continue;
    if (!body.is_object()) return startup::DocumentFailed(Errorf("classi.%s: atteso un oggetto", classe));
    auto molecules = jsondoc::ReadStringList(body, "molecules");
    if (!molecules) return startup::DocumentFailed(Errorf("classi.%s.%s", classe, molecules.error().message));
    ++nClassi;
    for (const auto& m : *molecules) {
      std::string key = text::ToLower(text::TrimSpace(m));
      if (key.empty()) continue;
      // One molecule in two classes would let one class remove a drug of the other.
      auto [it, added] = map.emplace(key, classe);
      if (!added && it->second != classe)
        return startup::DocumentFailed(Errorf("%s: in due classi (%s, %s)", key, it->second, classe));
    }
  }
  size_t n = map.size();
  moleculeMap() = std::move(map);
  return startup::TableSizes{{"classi", nClassi}, {"moleculeToClasse", n}};
}

std::string moleculaClasse(std::string_view principioAttivo) {
  const auto& map = moleculeMap();
  if (!map || map->empty()) return "";
  std::string p = text::ToLower(text::TrimSpace(principioAttivo));
  if (auto it = map->find(p); it != map->end()) return it->second;
  for (const auto& m : chiaviPiuLunghePrima("moleculeToClasse", *map)) {
    if (p.size() > m.size() && p.starts_with(m) && p[m.size()] == ' ') {
      if (auto it = map->find(m); it != map->end()) return it->second;
    }
  }
  return "";
}

void ApplyTherapyClassMutex(ClinicalProfile& profile) {
  auto& terapie = profile.Terapie;
  if (terapie.empty()) return;
  // The place of one drug item: therapy, then drug within it.
  struct faPtr {
    size_t ti, fi;
  };
  std::map<std::string, std::vector<faPtr>> byClass;
  for (size_t ti = 0; ti < terapie.size(); ++ti)
    for (size_t fi = 0; fi < terapie[ti].Farmaci.size(); ++fi)
      if (std::string c = moleculaClasse(terapie[ti].Farmaci[fi].PrincipioAttivo); !c.empty())
        byClass[c].push_back({ti, fi});

  std::vector<std::vector<bool>> marked(terapie.size());
  for (size_t ti = 0; ti < terapie.size(); ++ti) marked[ti].assign(terapie[ti].Farmaci.size(), false);
  bool any = false;
  for (const auto& [classe, items] : byClass) {
    if (items.size() < 2) continue;
    size_t winner = 0;
    Time best = dateOrZero(terapie[items[0].ti].Farmaci[items[0].fi].DataPrimaMenzione);
    // Items are in therapy and drug order, so on equal dates the later one wins by replacing.
    for (size_t k = 1; k < items.size(); ++k) {
      Time d = dateOrZero(terapie[items[k].ti].Farmaci[items[k].fi].DataPrimaMenzione);
      if (d >= best) {
        winner = k;
        best = d;
      }
    }
    for (size_t k = 0; k < items.size(); ++k)
      if (k != winner) {
        marked[items[k].ti][items[k].fi] = true;
        any = true;
      }
  }
  if (!any) return;

  std::vector<ProfiloTerapia> kept;
  kept.reserve(terapie.size());
  for (size_t ti = 0; ti < terapie.size(); ++ti) {
    ProfiloTerapia& t = terapie[ti];
    bool hadDrugs = !t.Farmaci.empty();
    std::vector<TherapyItem> farmaci;
    for (size_t fi = 0; fi < t.Farmaci.size(); ++fi)
      if (!marked[ti][fi]) farmaci.push_back(std::move(t.Farmaci[fi]));
    t.Farmaci = std::move(farmaci);
    // Only the therapies this step emptied go: one that never held a drug (chemioterapia,
    // dialisi, ossigenoterapia found by keyword) is read by the prognosis and the timeline.
    if (hadDrugs && t.Farmaci.empty()) continue;
    kept.push_back(std::move(t));
  }
  terapie = std::move(kept);
}

int tokenOverlap(std::string_view a, std::string_view b) {
  std::set<std::string_view> words;
  for (auto w : text::Fields(b)) words.insert(w);
  int n = 0;
  for (auto w : text::Fields(a)) n += words.contains(w);
  return n;
}

BestCond pickBestCond(const std::vector<std::string>& candidates, std::string_view descrizione, std::string_view) {
  auto labelOf = [](const std::string& nome) {
    auto it = conditionCodes.find(nome);
    return it != conditionCodes.end() ? it->second.Label : std::string{};
  };
  if (candidates.empty()) return {};
  if (candidates.size() == 1) return {candidates[0], labelOf(candidates[0])};
  std::string descr = text::ToLower(descrizione);
  BestCond best;
  int bestScore = -1;
  for (const auto& nome : candidates) {
    std::string label = labelOf(nome);
    int score = tokenOverlap(descr, text::ToLower(label));
    if (score > bestScore) {
      bestScore = score;
      best = {nome, std::move(label)};
    }
  }
  return best;
}

std::string canonicalizeDescr(std::string_view descrizione) {
  std::string s(text::TrimSpace(descrizione));
  if (s.empty()) return "";
  const auto& res = cleanerRes();
  for (size_t i = 0; i < res.size(); ++i)
    RE2::GlobalReplace(&s, *res[i], re2::StringPiece(kCleaners[i].rewrite.data(), kCleaners[i].rewrite.size()));
  s = trimChars(s, " ,;.-");
  if (s.empty()) return "";
  s = text::ToLower(s);
  int len = 0;
  text::DecodeRune(s, 0, &len);
  return text::ToUpper(std::string_view(s).substr(0, static_cast<size_t>(len))) + s.substr(static_cast<size_t>(len));
}

int addMillewinLP(ClinicalProfile& profile, const std::vector<parser::ProblemaMMG>& problemi) {
  if (problemi.empty()) return 0;
  auto& conds = profile.Condizioni;
  // Both lookups reflect the profile as the merge found it; a name shared by two conditions
  // (or a code) leads to the later one.
  std::map<std::string, size_t> byName, byCode;
  for (size_t i = 0; i < conds.size(); ++i) {
    byName[conds[i].Nome] = i;
    if (!conds[i].CodiceICD9.empty()) byCode[conds[i].CodiceICD9] = i;
  }
  const std::vector<std::string> codes = longestFirst(byCode);
  const auto& index = codeIndex();
  int merged = 0;
  for (const auto& pr : problemi) {
    if (pr.ICD9.empty()) continue;
    BestCond chosen;
    if (auto it = index.find(pr.ICD9); it != index.end())
      chosen = pickBestCond(it->second, pr.Descrizione, pr.ICD9);
    if (chosen.nome.empty()) {
      if (auto pos = findByCode(byCode, codes, pr.ICD9)) chosen = {conds[*pos].Nome, conds[*pos].Label};
    }
    if (chosen.nome.empty()) chosen = {"mmg_" + text::ReplaceAll(pr.ICD9, ".", "_"), canonicalizeDescr(pr.Descrizione)};

    if (auto it = byName.find(chosen.nome); it != byName.end()) {
      mergeInto(conds[it->second], pr);
      ++merged;
      continue;
    }
    if (pr.Stato == kStatoRisolto) continue;
    byName[chosen.nome] = conds.size();
    conds.push_back(newCondition(chosen, pr));
    ++merged;
  }
  return merged;
}

namespace {

// The day the report `file` of the profile was written; zero when it is none of them.
Time giornoDelReferto(const ClinicalProfile& p, std::string_view file) {
  for (const auto& r : p.Referti)
    if (r.NomeFile == file) return r.Data;
  return Time{};
}

// The newest day of the reports an item names as its sources; zero when it names none, names
// the GP's record or a report the profile does not hold (nothing is then known of its age).
Time ultimoGiornoDelleFonti(const ClinicalProfile& p, const TherapyItem& f) {
  Time newest{};
  auto fonti = text::Split(f.Sorgente, "; ");
  if (fonti.empty()) return Time{};
  for (const auto& fonte : fonti) {
    if (fonte.empty() || fonte == kSorgenteMMG) return Time{};
    Time day = giornoDelReferto(p, fonte);
    if (IsZero(day)) return Time{};
    if (day > newest) newest = day;
  }
  return newest;
}

// Courses given in hospital at intervals the GP's list of continuous drugs never holds.
bool corsoOspedaliero(std::string_view nome) {
  return nome == "chemioterapia" || nome == "radioterapia" || nome == "immunoterapia" || nome == "target_therapy" ||
         nome == "dialisi";
}

}  // namespace

int addMillewinTerapia(ClinicalProfile& profile, const std::vector<parser::FarmacoMMG>& farmaci, Time dataStampa) {
  if (farmaci.empty()) return 0;
  auto& terapie = profile.Terapie;
  // The GP's list as a whole is as new as its print (its newest row when no print date shows).
  Time giornoDellaLista = dataStampa;
  if (IsZero(giornoDellaLista))
    for (const auto& f : farmaci)
      if (f.DataPrescrizione > giornoDellaLista) giornoDellaLista = f.DataPrescrizione;
  std::set<std::string> gpKeys;
  for (const auto& f : farmaci) {
    std::string ingrediente(text::TrimSpace(f.PrincipioAttivo));
    if (ingrediente.empty()) continue;
    auto entry = ResolveFarmaco(ingrediente);
    if (!entry && !f.NomeCommerciale.empty()) entry = ResolveFarmaco(f.NomeCommerciale);
    gpKeys.insert(ingredientKey(ingrediente));
    if (entry) gpKeys.insert(ingredientKey(entry->Principio));
  }
  std::set<std::string> gpClasses;
  for (const auto& f : farmaci)
    if (std::string c = moleculaClasse(f.PrincipioAttivo); !c.empty()) gpClasses.insert(std::move(c));

  // The GP's continuous therapy is the current one: report drugs of the same classes go, and
  // with them only the therapies left without any drug, so a report therapy keeps its other
  // drugs.
  if (!gpClasses.empty()) {
    std::vector<ProfiloTerapia> kept;
    kept.reserve(terapie.size());
    for (auto& t : terapie) {
      bool hadDrugs = !t.Farmaci.empty();
      // A report written after the GP's list speaks of the drug taken now: its drug stays.
      std::erase_if(t.Farmaci, [&](const TherapyItem& f) {
        if (!gpClasses.contains(moleculaClasse(f.PrincipioAttivo))) return false;
        const Time ultimo = ultimoGiornoDelleFonti(profile, f);
        return IsZero(ultimo) || IsZero(giornoDellaLista) || ultimo <= giornoDellaLista;
      });
      if (hadDrugs && t.Farmaci.empty()) continue;
      kept.push_back(std::move(t));
    }
    terapie = std::move(kept);
  }

  std::set<std::string> known;
  for (const auto& t : terapie)
    for (const auto& f : t.Farmaci)
      if (std::string k = ingredientKey(f.PrincipioAttivo); !k.empty()) known.insert(std::move(k));

  int added = 0;
  for (const auto& f : farmaci) {
    std::string ingrediente(text::TrimSpace(f.PrincipioAttivo));
    if (ingrediente.empty()) continue;
    // The line's ingredient through the drug table (then its brand): the item carries the
    // table's ingredient and ATC code, so a molecule a report also names is one item, and the
    // scores read the code whichever document named the drug.
    auto entry = ResolveFarmaco(ingrediente);
    if (!entry && !f.NomeCommerciale.empty()) entry = ResolveFarmaco(f.NomeCommerciale);
    std::string principio = entry ? entry->Principio : ingrediente;
    std::string key = ingredientKey(principio);
    if (known.contains(key) || known.contains(ingredientKey(ingrediente))) {
      // The report drug stays one item; a GP row newer than the report that gave its dose gives
      // the dose taken now.
      const Time giornoRiga = !IsZero(f.DataPrescrizione) ? f.DataPrescrizione : dataStampa;
      if (f.Dose.empty() || IsZero(giornoRiga)) continue;
      for (auto& t : terapie)
        for (auto& item : t.Farmaci) {
          const std::string k = ingredientKey(item.PrincipioAttivo);
          if (k != key && k != ingredientKey(ingrediente)) continue;
          const Time giornoDose = giornoDelReferto(profile, doseSourceOf(item));
          if (IsZero(giornoDose) || giornoRiga <= giornoDose) continue;
          item.Dose = text::ToLower(f.Dose);
          item.Posologia = f.Posologia;
          item.AlBisogno = false;
          putDoseSourceFirst(item, kSorgenteMMG);
        }
      continue;
    }
    // A course a report stated after the printout (suspended, concluded) keeps its status; one
    // stated before it is current again now that the GP lists it.
    auto& past = profile.TerapiePregresse;
    bool laterStatement = false;
    for (const auto& t : past)
      for (const auto& p : t.Farmaci)
        if (ingredientKey(p.PrincipioAttivo) == key && p.DataPrimaMenzione && !IsZero(dataStampa) && *p.DataPrimaMenzione > dataStampa)
          laterStatement = true;
    if (laterStatement) continue;
    if (!IsZero(dataStampa)) {
      for (auto& t : past)
        std::erase_if(t.Farmaci, [&](const TherapyItem& p) { return ingredientKey(p.PrincipioAttivo) == key; });
      std::erase_if(past, [](const ProfiloTerapia& t) { return t.Farmaci.empty() && t.Stato.empty(); });
    }
    known.insert(key);

    TherapyItem item;
    item.PrincipioAttivo = principio;
    item.NomeCommerciale = f.NomeCommerciale;
    if (entry) item.ATCCode = entry->ATC;
    item.Dose = f.Dose;
    item.Posologia = f.Posologia;
    item.Sorgente = kSorgenteMMG;
    item.Stato = "in corso";
    if (!IsZero(dataStampa)) item.DataPrimaMenzione = dataStampa;

    // Under the drug's therapy class, with the class's other drugs when a report names it.
    const std::string classe = entry && !entry->Classe.empty() && entry->Classe != "altro" ? entry->Classe : "";
    if (!classe.empty()) {
      auto same = std::find_if(terapie.begin(), terapie.end(), [&](const ProfiloTerapia& t) { return t.Nome == classe; });
      if (same != terapie.end()) {
        same->Farmaci.push_back(std::move(item));
        if (std::find(same->Sorgenti.begin(), same->Sorgenti.end(), kSorgenteMMG) == same->Sorgenti.end())
          same->Sorgenti.push_back(std::string(kSorgenteMMG));
        ++added;
        continue;
      }
    }
    ProfiloTerapia t;
    t.Nome = !classe.empty() ? classe : "millewin_" + text::ReplaceAll(text::ToLower(ingrediente), " ", "_");
    t.Farmaci = {std::move(item)};
    t.Sorgenti = {std::string(kSorgenteMMG)};
    t.Contesto = f.NomeCommerciale;
    t.Tipo = "farmaco";
    terapie.push_back(std::move(t));
    ++added;
  }

  // The GP's list is the whole of what the patient takes: a drug only older reports name and the
  // list leaves out is no longer taken; it goes to the history. A drug a report names after the
  // print, a course given in hospital and a list of one drug retire nothing.
  if (IsZero(giornoDellaLista) || gpKeys.size() < 2) return added;
  std::vector<ProfiloTerapia> kept;
  kept.reserve(terapie.size());
  for (auto& t : terapie) {
    if (corsoOspedaliero(t.Nome) || t.Farmaci.empty()) {
      kept.push_back(std::move(t));
      continue;
    }
    std::vector<TherapyItem> ritirati;
    std::erase_if(t.Farmaci, [&](const TherapyItem& f) {
      const Time ultimo = ultimoGiornoDelleFonti(profile, f);
      if (IsZero(ultimo) || ultimo >= giornoDellaLista || gpKeys.contains(ingredientKey(f.PrincipioAttivo))) return false;
      ritirati.push_back(f);
      ritirati.back().Stato = std::string(kStatoConcluso);
      return true;
    });
    if (!ritirati.empty()) {
      auto past = std::find_if(profile.TerapiePregresse.begin(), profile.TerapiePregresse.end(),
                               [&](const ProfiloTerapia& q) { return q.Nome == t.Nome; });
      if (past == profile.TerapiePregresse.end()) {
        ProfiloTerapia q = t;
        q.Farmaci.clear();
        profile.TerapiePregresse.push_back(std::move(q));
        past = profile.TerapiePregresse.end() - 1;
      }
      for (auto& f : ritirati) appendTherapyDedup(past->Farmaci, f);
    }
    if (!t.Farmaci.empty()) kept.push_back(std::move(t));
  }
  terapie = std::move(kept);
  return added;
}

bool AddMillewinExportToProfile(ClinicalProfile& profile, const parser::MillewinExport& mw) {
  if (!mw.IsMillewin) return false;
  int n = addMillewinLP(profile, mw.Problemi);
  n += addMillewinTerapia(profile, mw.Terapie, mw.DataStampa);
  return n > 0;
}

}  // namespace breluna::engine
