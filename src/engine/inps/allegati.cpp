#include "engine/inps/allegati.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/certificate_text_filters.h"
#include "engine/knowledge/attachment_category_words.h"
#include "engine/knowledge/implicit_coverage.h"
#include "engine/knowledge/text_filters.h"
#include "engine/tagging/record.h"
#include "parser/document.h"

namespace breluna::engine {
namespace {

using Words = std::initializer_list<std::string_view>;

bool Any(std::string_view s, Words words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text::Contains(s, w); });
}

// A category word asked of the record. The record keeps only the words of its table, so a word
// outside it would never be found: asking for one does not compile.
struct Parola {
  consteval Parola(const char* w) : testo(w) {
    if (!IsParolaAllegato(testo)) throw "attachment word missing from attachment_category_words.h";
  }
  std::string_view testo;
};

// Whether the report's text writes any of the words, as the record holds them.
bool Scrive(const RefertoAnnotato& r, std::initializer_list<Parola> words) {
  return std::any_of(words.begin(), words.end(), [&](Parola w) {
    return std::find(r.ParoleAllegato.begin(), r.ParoleAllegato.end(), w.testo) != r.ParoleAllegato.end();
  });
}

std::string DateDMY(Time t) { return IsZero(t) ? std::string() : FormatDMY(t); }

// The portal refuses files above 2 MB.
constexpr double kMaxMB = 2.0;
constexpr std::string_view kDiabete = "DIABETE_TIPO_2";
constexpr std::string_view kAutismo = "SPETTRO_AUTISTICO";
constexpr std::string_view kSclerosi = "SCLEROSI_MULTIPLA";

struct SurrogateRule {
  std::string_view categoria;
  Words keywords;
  std::initializer_list<TipoAllegato> preferiti;
  std::string_view nota;
};

// The empty categories a second-best document may fill, in the order they are tried.
const SurrogateRule kRegoleSurrogati[] = {
    {"Relazione stato condizione diabetica",
     {"metformina", "pioglitazone", "insulina", "antidiabetica", "glicemia"},
     {TipoAllegato::VISITA_SPECIALISTICA, TipoAllegato::LETTERA_DIMISSIONE},
     "Surrogato: visita/dimissione che riporta terapia antidiabetica e complicanze. Non ideale — richiedere "
     "relazione diabetologica SSN."},
    {"Ricoveri (dimissione) e/o accessi PS per diabete",
     {"diabet", "glicemia", "antidiabetica"},
     {TipoAllegato::VERBALE_PS, TipoAllegato::LETTERA_DIMISSIONE},
     "Surrogato: accesso PS/dimissione con diabete in comorbidità, non come diagnosi principale."},
    {"Valut. neurologica, EMG, test NAD",
     {"neuropatia", "areflessia", "parestesie", "sensitiv"},
     {TipoAllegato::VISITA_SPECIALISTICA},
     "Surrogato: visita che documenta segni di neuropatia senza EMG formale."},
    {"Referti e indagini relativi alle complicanze",
     {"retinopatia", "nefropatia", "neuropatia", "piede diabetico", "arteriopatia", "complicanz"},
     {TipoAllegato::VISITA_SPECIALISTICA, TipoAllegato::LETTERA_DIMISSIONE},
     "Surrogato: referto che documenta complicanze diabetiche."},
};

bool Has(const std::vector<PatologiaSperimentale>& pats, std::string_view id) {
  return std::find(pats.begin(), pats.end(), id) != pats.end();
}

CategoriaInfo Cat(std::string_view categoria, std::string_view requisito, bool obbligatorio) {
  return {std::string(categoria), std::string(requisito), obbligatorio};
}
CategoriaInfo Same(std::string_view categoria, bool obbligatorio) { return Cat(categoria, categoria, obbligatorio); }

std::optional<CategoriaInfo> diabetesRow(std::string_view t, const RefertoAnnotato& r) {
  if (Any(t, {"emoglobina glicata", "hba1c"}) || Scrive(r, {"hba1c", "emoglobina glicata", "hb glicata", "mmol/mol"}))
    return Same("Emoglobina glicata (A1c) recente", true);
  if (text::Contains(t, "diabetologica") || Scrive(r, {"condizione diabetica"}) ||
      (Scrive(r, {"diabete mellito"}) && Scrive(r, {"terapia antidiabetica", "compenso glicemico"})))
    return Cat("Relazione stato condizione diabetica", "Relazione stato condizione diabetica (SSN/accreditata, <12 mesi)",
               true);
  if (Any(t, {"dimissione", "pronto soccorso"}) &&
      Scrive(r, {"coma diabetico", "chetoacidosi", "ipoglicemia severa", "piede diabetico", "diabete scompensato"}))
    return Cat("Ricoveri (dimissione) e/o accessi PS per diabete", "Ricoveri/accessi PS correlati al diabete", true);
  if (Any(t, {"oculistica", "campo visivo"}) ||
      Scrive(r, {"fundus", "retinopatia", "oct ", "fag ", "acuità visiva", "pac 24-2"}))
    return Cat("Visus corretto e CV, Fundus Oculi, OCT o FAG", "Retinopatia: visus, Fundus Oculi, OCT o FAG", false);
  if (Scrive(r, {"proteinuria", "albuminuria", "vgf", "nefropatia", "egfr", "filtrato glomerulare", "alb/creat"}))
    return Cat("VGF, proteinuria e albuminuria", "Nefropatia: VGF, proteinuria, albuminuria", false);
  if (Any(t, {"emg", "elettromiografia", "elettroneurografia"}) || Scrive(r, {"neuropatia"}))
    return Cat("Valut. neurologica, EMG, test NAD", "Neuropatia: EMG, test NAD", false);
  // "abi" also matches inside words («stabile»): an accepted looseness of the ankle-brachial row.
  if (text::Contains(t, "angiologica") ||
      Scrive(r, {"arteriopatia", "ecd art", "ecocolordoppler", "abi", "indice caviglia-braccio"}))
    return Cat("Valut. angiologica, ECD Art. AAII,AngioTAC o RM vasi periferici",
               "Arteriopatia: ECD, AngioTAC, RM vasi periferici", false);
  if (Scrive(r, {"complicanz"})) return Same("Referti e indagini relativi alle complicanze", true);
  return std::nullopt;
}

std::optional<CategoriaInfo> autismRow(const RefertoAnnotato& r) {
  if (Scrive(r, {"dsm-5", "dsm5", "dsm 5", "dsm iv-tr", "gravita' di livello", "livello di gravita",
              "disturbo dello spettro"}))
    return Same("Cert. specialistica con gravita' sec. DSM-5 TR", true);
  if (Scrive(r, {"vineland", "abs-ii", "comportamento adattivo"}))
    return Same("Score report Vineland-II Survey Interview Form", true);
  if (Scrive(r, {"questionari", "ados", "cars", "m-chat", "mchat", "scq ", "wisc", "wais", "raven", "leiter",
              "quoziente intellettivo", "coefficiente intellettivo", "relazione logopedic", "psicoeducativ",
              "relazione scolastic", "profilo di funzionamento"}))
    return Cat("Eventuali ulteriori test/questionari", "Test/questionari aggiuntivi", false);
  return std::nullopt;
}

std::optional<CategoriaInfo> sclerosisRow(std::string_view t, const RefertoAnnotato& r) {
  if (text::Contains(t, "neurologica") && Scrive(r, {"edss", "rmn"}))
    return Same("Certificazione neurologica (con RMN e EDSS)", true);
  if (text::Contains(t, "risonanza") && Scrive(r, {"encefalo", "midollo", "spinale", "placche", "demielinizzant"}))
    return Same("RMN encefalo", true);
  if (Scrive(r, {"edss"}) && !Scrive(r, {"rmn"})) return Same("Scala EDSS", true);
  if (Scrive(r, {"pev", "pess", "potenziali evocati", "peu "}))
    return Cat("PEV, PEU, PESS", "Potenziali evocati (PEV, PEU, PESS)", false);
  if (text::Contains(t, "laboratorio") || Scrive(r, {"liquor", "bande oligoclonali", "igg index"}))
    return Same(kCatEsamiLaboratorio, false);
  if (text::Contains(t, "piano terapeutico") ||
      Scrive(r, {"interferone", "natalizumab", "ocrelizumab", "fingolimod", "cladribina", "teriflunomide",
              "dimetil fumarato", "alemtuzumab", "ofatumumab", "glatiramer"}))
    return Cat(kCatAltraCertificazione, "Piano terapeutico SM (disease-modifying)", false);
  if (text::Contains(t, "dimissione") && Scrive(r, {"riacutizzazion", "ricaduta", "riesacerbaz", "relapse"}))
    return Cat("Referti e indagini relativi alle complicanze", "Ricoveri per riacutizzazione SM", false);
  return std::nullopt;
}

SlotAssegnato SlotOf(const Allegato& a) {
  SlotAssegnato s;
  s.CategoriaPortale = a.CategoriaPortale;
  s.NomeFile = a.NomeFile;
  s.Descrizione = a.Descrizione;
  s.DataDocumento = DateDMY(a.DataDocumento);
  s.TipologiaPortale = a.TipologiaPortale;
  s.Obbligatorio = a.Obbligatorio;
  s.Scaduto = a.Scaduto;
  return s;
}

bool IsDocument(const std::vector<RefertoAnnotato>& referti, std::string_view name) {
  return std::ranges::any_of(referti, [&](const RefertoAnnotato& r) { return r.NomeFile == name; });
}

// The documents a condition names through its derivations and sources ("[…]" entries are
// notes of other passes, not files).
void AddNamedDocuments(CoperturaPat& c, const ProfiloCondizione& cond, const std::vector<RefertoAnnotato>& referti) {
  auto add = [&](const std::string& f) {
    if (f.empty() || f.starts_with("[") || !IsDocument(referti, f)) return;
    if (std::find(c.Documenti.begin(), c.Documenti.end(), f) == c.Documenti.end()) c.Documenti.push_back(f);
  };
  for (const auto& d : cond.Derivazioni) add(d.File);
  for (const auto& s : cond.Sorgenti) add(s);
}

}  // namespace

std::string_view TipoAllegatoName(TipoAllegato t) {
  switch (t) {
    case TipoAllegato::LETTERA_DIMISSIONE: return "LETTERA_DIMISSIONE";
    case TipoAllegato::VERBALE_PS: return "VERBALE_PS";
    case TipoAllegato::ENDOSCOPIA_PROCEDURA: return "ENDOSCOPIA_PROCEDURA";
    case TipoAllegato::PIANO_TERAPEUTICO: return "PIANO_TERAPEUTICO";
    case TipoAllegato::ANALISI_LABORATORIO: return "ANALISI_LABORATORIO";
    case TipoAllegato::ECG_REFERTO: return "ECG_REFERTO";
    case TipoAllegato::VISITA_SPECIALISTICA: return "VISITA_SPECIALISTICA";
    case TipoAllegato::ACCERTAMENTO_STRUMENTALE: return "ACCERTAMENTO_STRUMENTALE";
    case TipoAllegato::ALTRO_DOCUMENTO: return "ALTRO_DOCUMENTO";
  }
  return "ALTRO_DOCUMENTO";
}

Json ToJson(const Allegato& a) {
  Json j = Json::object();
  j["nome_file"] = a.NomeFile;
  j["tipo"] = TipoAllegatoName(a.Tipo);
  j["tipologia_portale"] = a.TipologiaPortale;
  j["categoria_inps"] = a.CategoriaPortale;
  j["data_documento"] = parser::TimeJson(a.DataDocumento);
  j["data_label"] = a.DataLabel;
  j["descrizione"] = a.Descrizione;
  j["dimensione_mb"] = a.DimensioneMB;
  j["valido"] = a.Valido;
  j["selezionato"] = a.Selezionato;
  j["fonte"] = a.Fonte;
  j["tipo_referto"] = a.TipoReferto;
  j["priorita"] = a.Priorita;
  PutIfNotEmpty(j, "scaduto", a.Scaduto);
  PutIfNotEmpty(j, "formato_file", a.FormatoFile);
  PutIfNotEmpty(j, "da_convertire", a.DaConvertire);
  PutIfNotEmpty(j, "soddisfa_requisito", a.SoddisfaRequisito);
  PutIfNotEmpty(j, "obbligatorio", a.Obbligatorio);
  PutIfNotEmpty(j, "surrogato", a.Surrogato);
  PutIfNotEmpty(j, "nota_surrogato", a.NotaSurrogato);
  return j;
}

Json ToJson(const SlotAssegnato& s) {
  Json j = Json::object();
  j["categoria_inps"] = s.CategoriaPortale;
  j["nome_file"] = s.NomeFile;
  j["descrizione"] = s.Descrizione;
  j["data_documento"] = s.DataDocumento;
  j["tipologia_portale"] = s.TipologiaPortale;
  j["obbligatorio"] = s.Obbligatorio;
  j["surrogato"] = s.Surrogato;
  PutIfNotEmpty(j, "nota_surrogato", s.NotaSurrogato);
  j["scaduto"] = s.Scaduto;
  return j;
}

Json ToJson(const CoperturaPat& c) {
  Json j = Json::object();
  j["patologia"] = c.Patologia;
  PutIfNotEmpty(j, "codice_icd9", c.CodiceICD9);
  j["coperta"] = c.Coperta;
  j["documenti"] = c.Documenti;
  PutIfNotEmpty(j, "filter_reason", c.FilterReason);
  return j;
}

Json ToJson(const DocCoverageInfo& d) {
  return Json{{"nome_file", d.NomeFile},        {"patologie", d.Patologie},
              {"coverage_count", d.CoverageCount}, {"categoria_inps", d.CategoriaPortale},
              {"descrizione", d.Descrizione},    {"data_documento", d.DataDocumento}};
}

std::vector<PatologiaSperimentale> findPatologieSperimentali(const std::vector<std::string>& codes) {
  std::vector<PatologiaSperimentale> out;
  for (const auto& c : codes)
    if (auto id = IsPatologiaSperimentale(c); id && !Has(out, *id)) out.push_back(*id);
  return out;
}

std::vector<std::string> categorieSperimentali(const std::vector<PatologiaSperimentale>& pats) {
  std::vector<std::string> out{std::string(kCatUlterioriProve), std::string(kCatAltraCertificazione),
                               std::string(kCatEsamiLaboratorio)};
  for (const auto& p : pats)
    for (auto& c : GetCategoriePatologia(p))
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
  return out;
}

TipoRefertoInfo mapTipoReferto(std::string_view tipoReferto) {
  struct Row {
    Words words;
    TipoAllegato tipo;
    int priorita;
  };
  static const Row kRows[] = {
      {{"dimissione", "ricovero"}, TipoAllegato::LETTERA_DIMISSIONE, 1},
      {{"pronto soccorso"}, TipoAllegato::VERBALE_PS, 7},
      {{"colonscopia", "gastroscopia", "egds", "polipectomia", "endoscopia", "biopsia"},
       TipoAllegato::ENDOSCOPIA_PROCEDURA, 3},
      {{"piano terapeutico"}, TipoAllegato::PIANO_TERAPEUTICO, 3},
      {{"laboratorio", "emocromo", "emoglobina", "urine", "urinocoltura", "ematochim", "esami ematic"},
       TipoAllegato::ANALISI_LABORATORIO, 4},
      {{"ecg", "elettrocardiogramma"}, TipoAllegato::ECG_REFERTO, 6},
      {{"visita", "consulto", "controllo"}, TipoAllegato::VISITA_SPECIALISTICA, 2},
      {{"ecografia", "ecocardiografia", "risonanza", "tac", "radiografia", "spirometria", "emg", "campo visivo",
        "audiometria", "uroflussometria"},
       TipoAllegato::ACCERTAMENTO_STRUMENTALE, 5},
  };
  const std::string t = text::ToLower(tipoReferto);
  for (const auto& r : kRows)
    if (Any(t, r.words)) return {r.tipo, r.priorita};
  return {TipoAllegato::ALTRO_DOCUMENTO, 8};
}

TipologiaPortale mapTipologiaPortale(std::string_view tipoReferto, TipoAllegato tipo) {
  const std::string t = text::ToLower(tipoReferto);
  if (Any(t, {"certificato", "certificazione"})) return "Certificato";
  return tipo == TipoAllegato::VERBALE_PS ? "Altro" : "Referto";
}

CategoriaInfo mapToCategoria(const RefertoAnnotato& r, TipoAllegato tipo, const std::vector<PatologiaSperimentale>& pats) {
  const std::string t = text::ToLower(r.TipoReferto);
  std::optional<CategoriaInfo> row;
  if (Has(pats, kDiabete)) row = diabetesRow(t, r);
  if (!row && Has(pats, kAutismo)) row = autismRow(r);
  if (!row && Has(pats, kSclerosi)) row = sclerosisRow(t, r);
  if (row) return *row;
  switch (tipo) {
    case TipoAllegato::PIANO_TERAPEUTICO:
    case TipoAllegato::ENDOSCOPIA_PROCEDURA:
    case TipoAllegato::VISITA_SPECIALISTICA: return Cat(kCatAltraCertificazione, "", false);
    case TipoAllegato::ANALISI_LABORATORIO: return Cat(kCatEsamiLaboratorio, "", false);
    default: return Cat(kCatUlterioriProve, "", false);
  }
}

std::string generateDescrizione(const RefertoAnnotato& r, std::string_view categoria) {
  std::vector<std::string> parts;
  if (!r.TipoReferto.empty() && r.TipoReferto != "Documento Sanitario") parts.push_back(r.TipoReferto);
  if (!r.Fonte.empty()) parts.push_back(r.Fonte);
  if (!IsZero(r.Data)) {
    CivilDate c = ToLocal(r.Data);
    parts.push_back(Sprintf("%02d/%04d", c.month, c.year));
  }
  std::string desc = parts.empty() ? std::string(categoria) : text::Join(parts, " - ");
  if (const textFiltersConfig* f = textFilters()) desc = stripWordList(desc, f->AttachmentDescriptionBanned.Patterns);
  // The portal's description field is short; the cut keeps whole code points.
  if (text::RuneCount(desc) >= 100) desc = std::string(text::CutRunes(desc, 96)) + "...";
  return desc;
}

Allegato mapRefertoToAllegato(const RefertoAnnotato& r, const std::vector<PatologiaSperimentale>& pats, Time reference) {
  Allegato a;
  a.NomeFile = r.NomeFile;
  a.TipoReferto = r.TipoReferto;
  a.DataDocumento = r.Data;
  a.Fonte = r.Fonte;
  a.DimensioneMB = r.DimensioneMB;
  // An unknown format is no format (the record leaves it empty): nothing to tell the physician.
  a.FormatoFile = r.Formato;
  a.Selezionato = true;
  a.Valido = r.DimensioneMB <= kMaxMB;
  if (!IsZero(r.Data)) a.DataLabel = FormatDMY(r.Data);
  TipoRefertoInfo ti = mapTipoReferto(r.TipoReferto);
  a.Tipo = ti.Tipo;
  a.Priorita = ti.Priorita;
  a.TipologiaPortale = mapTipologiaPortale(r.TipoReferto, ti.Tipo);
  CategoriaInfo ci = mapToCategoria(r, ti.Tipo, pats);
  a.CategoriaPortale = ci.Categoria;
  a.SoddisfaRequisito = ci.Requisito;
  a.Obbligatorio = ci.Obbligatorio;
  a.Scaduto = a.Obbligatorio && !IsZero(r.Data) && reference > AddMonths(r.Data, 12);
  a.DaConvertire = a.FormatoFile == "DOCX" || a.FormatoFile == "RTF";
  a.Descrizione = generateDescrizione(r, a.CategoriaPortale);
  return a;
}

const Allegato& selectBest(const std::vector<const Allegato*>& candidates) {
  const Allegato* best = candidates.front();
  for (size_t i = 1; i < candidates.size(); ++i) {
    const Allegato* a = candidates[i];
    bool better = false;
    if (a->Valido != best->Valido) {
      better = a->Valido;
    } else if (a->Priorita != best->Priorita) {
      better = a->Priorita < best->Priorita;
    } else {
      // An undated document can neither win nor lose on its date.
      better = !IsZero(a->DataDocumento) && !IsZero(best->DataDocumento) && a->DataDocumento > best->DataDocumento;
    }
    if (better) best = a;
  }
  return *best;
}

std::vector<SlotAssegnato> selectBestPerSlot(const std::vector<Allegato>& allegati,
                                             const std::vector<std::string>& categorie) {
  std::map<std::string, std::vector<const Allegato*>> byCat;
  for (const auto& a : allegati) byCat[a.CategoriaPortale].push_back(&a);
  std::vector<SlotAssegnato> slots;
  std::set<std::string> seen;
  for (const auto& c : categorie) {
    auto it = byCat.find(c);
    if (it == byCat.end() || !seen.insert(c).second) continue;
    slots.push_back(SlotOf(selectBest(it->second)));
  }
  std::stable_sort(slots.begin(), slots.end(), [](const SlotAssegnato& a, const SlotAssegnato& b) {
    if (a.Obbligatorio != b.Obbligatorio) return a.Obbligatorio;
    return a.CategoriaPortale < b.CategoriaPortale;
  });
  return slots;
}

void applySurrogati(std::vector<SlotAssegnato>& slots, const std::vector<Allegato>& allegati,
                    const std::vector<RefertoAnnotato>& referti) {
  std::set<std::string> filled;
  for (const auto& s : slots) filled.insert(s.CategoriaPortale);
  std::map<std::string, const RefertoAnnotato*> byName;
  for (const auto& r : referti) byName.try_emplace(r.NomeFile, &r);
  for (const auto& rule : kRegoleSurrogati) {
    if (filled.count(std::string(rule.categoria))) continue;
    const Allegato* choice = nullptr;
    int choiceHits = 0;
    for (const auto& a : allegati) {
      if (!a.Valido) continue;
      auto it = byName.find(a.NomeFile);
      if (it == byName.end()) continue;
      int hits = 0;
      for (std::string_view k : rule.keywords)
        hits += std::ranges::any_of(Occorrenze(*it->second, {std::string(k)}), DelPaziente) ? 1 : 0;
      if (hits == 0) continue;
      bool preferred = std::find(rule.preferiti.begin(), rule.preferiti.end(), a.Tipo) != rule.preferiti.end();
      if (!choice || preferred || hits > choiceHits) {
        choice = &a;
        choiceHits = hits;
      }
    }
    if (!choice) continue;
    SlotAssegnato s = SlotOf(*choice);
    s.CategoriaPortale = std::string(rule.categoria);
    s.Obbligatorio = true;
    s.Surrogato = true;
    s.NotaSurrogato = std::string(rule.nota);
    s.Scaduto = false;
    slots.push_back(std::move(s));
  }
}

std::vector<std::string> checkDocObbligatoriMancanti(std::string_view patologia, const std::vector<Allegato>& allegati,
                                                     const std::vector<SlotAssegnato>& slots) {
  std::vector<std::string> out;
  const std::string pat(patologia);
  for (const auto& req : GetDocsObbligatori(patologia)) {
    if (req.Tipo != "obbligatorio") continue;
    auto met = std::find_if(allegati.begin(), allegati.end(),
                            [&](const Allegato& a) { return a.SoddisfaRequisito == req.Descrizione; });
    if (met != allegati.end()) {
      if (met->Scaduto)
        out.push_back(Sprintf("[%s] %s: presente ma non recente (%s) — si consiglia di richiedere un referto "
                              "aggiornato prima della sottomissione",
                              pat, req.Descrizione, met->NomeFile));
      continue;
    }
    auto slot = std::find_if(slots.begin(), slots.end(),
                             [&](const SlotAssegnato& s) { return s.CategoriaPortale == req.Descrizione; });
    if (slot == slots.end() || !slot->Surrogato)
      out.push_back(Sprintf("[%s] Documento obbligatorio mancante: %s", pat, req.Descrizione));
    else
      out.push_back(Sprintf("[%s] %s: coperto parzialmente da %s — si consiglia di richiedere documentazione specifica",
                            pat, req.Descrizione, slot->NomeFile));
  }
  return out;
}

std::vector<CoperturaPat> buildCopertura(const std::vector<ProfiloCondizione>& conds,
                                         const std::vector<RefertoAnnotato>& referti) {
  std::vector<CoperturaPat> out;
  for (const auto& cond : conds) {
    CoperturaPat c;
    c.Patologia = cond.Label;
    c.CodiceICD9 = cond.CodiceICD9;
    AddNamedDocuments(c, cond, referti);
    const std::string context = cond.Label + " " + cond.Contesto;
    for (const auto& r : referti) {
      if (std::find(c.Documenti.begin(), c.Documenti.end(), r.NomeFile) != c.Documenti.end()) continue;
      auto writes = [&](const RE2& re) { return std::ranges::any_of(OccorrenzeRe(r, re), DelPaziente); };
      if (ImplicitlyCovers(cond.Nome, context, r.NomeFile, writes)) c.Documenti.push_back(r.NomeFile);
    }
    c.Coperta = !c.Documenti.empty();
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<CoperturaPat> buildCoperturaWithFiltered(const std::vector<ProfiloCondizione>& conds,
                                                     const std::vector<RefertoAnnotato>& referti,
                                                     const std::vector<FilteredCond>& filtered) {
  std::vector<CoperturaPat> out = buildCopertura(conds, referti);
  for (const auto& f : filtered) {
    // A removal known only by the condition's internal name has nothing to show the physician:
    // no label to list, no report to name.
    if (text::TrimSpace(f.Cond.Label).empty()) continue;
    const std::string& code = f.Cond.CodiceICD9;
    if (!code.empty() &&
        std::any_of(out.begin(), out.end(), [&](const CoperturaPat& c) { return c.CodiceICD9 == code; }))
      continue;
    CoperturaPat c;
    c.Patologia = f.Cond.Label;
    c.CodiceICD9 = code;
    c.FilterReason = f.Reason;
    AddNamedDocuments(c, f.Cond, referti);
    c.Coperta = !c.Documenti.empty();
    out.push_back(std::move(c));
  }
  return out;
}

void selectSlotsPerCopertura(std::vector<SlotAssegnato>& slots, const std::vector<Allegato>& allegati,
                             const std::vector<ProfiloCondizione>& conds) {
  if (conds.empty()) return;
  std::map<std::string, int> count;
  for (const auto& c : conds)
    for (const auto& s : c.Sorgenti)
      if (!s.starts_with("[")) ++count[s];
  auto countOf = [&](const std::string& f) {
    auto it = count.find(f);
    return it == count.end() ? 0 : it->second;
  };
  for (auto& slot : slots) {
    if (slot.CategoriaPortale != kCatAltraCertificazione && slot.CategoriaPortale != kCatUlterioriProve) continue;
    std::vector<const Allegato*> candidates;
    for (const auto& a : allegati)
      if (a.Valido && a.CategoriaPortale == slot.CategoriaPortale) candidates.push_back(&a);
    if (candidates.size() < 2) continue;
    int running = countOf(slot.NomeFile);
    for (const Allegato* a : candidates) {
      int n = countOf(a->NomeFile);
      if (n <= running) continue;
      slot.NomeFile = a->NomeFile;
      slot.Descrizione = a->Descrizione;
      slot.DataDocumento = DateDMY(a->DataDocumento);
      slot.TipologiaPortale = a->TipologiaPortale;
      running = n;
    }
  }
}

std::vector<DocCoverageInfo> buildDocCoverage(const std::vector<CoperturaPat>& copertura,
                                              const std::vector<Allegato>& allegati) {
  std::vector<DocCoverageInfo> out;
  std::map<std::string, size_t> index;
  for (const auto& c : copertura)
    for (const auto& f : c.Documenti) {
      auto [it, fresh] = index.try_emplace(f, out.size());
      if (fresh) {
        DocCoverageInfo d;
        d.NomeFile = f;
        auto a = std::find_if(allegati.begin(), allegati.end(), [&](const Allegato& x) { return x.NomeFile == f; });
        if (a != allegati.end()) {
          d.CategoriaPortale = a->CategoriaPortale;
          d.Descrizione = a->Descrizione;
          d.DataDocumento = DateDMY(a->DataDocumento);
        }
        out.push_back(std::move(d));
      }
      out[it->second].Patologie.push_back(c.Patologia);
    }
  for (auto& d : out) d.CoverageCount = static_cast<int>(d.Patologie.size());
  std::sort(out.begin(), out.end(), [](const DocCoverageInfo& a, const DocCoverageInfo& b) {
    if (a.CoverageCount != b.CoverageCount) return a.CoverageCount > b.CoverageCount;
    return a.NomeFile < b.NomeFile;
  });
  return out;
}

AllegazioneResult BuildAllegatiWithFiltered(const std::vector<RefertoAnnotato>& allegabili, const std::vector<std::string>& codes,
                                            const std::vector<RefertoAnnotato>& referti,
                                            const std::vector<ProfiloCondizione>& conds,
                                            const std::vector<FilteredCond>& filtered,
                                            Time now) {
  AllegazioneResult r;
  r.PatologieSperimentali = findPatologieSperimentali(codes);
  const std::vector<std::string> categorie = categorieSperimentali(r.PatologieSperimentali);

  r.Allegati.reserve(allegabili.size());
  for (const auto& a : allegabili) r.Allegati.push_back(mapRefertoToAllegato(a, r.PatologieSperimentali, now));
  std::stable_sort(r.Allegati.begin(), r.Allegati.end(),
                   [](const Allegato& a, const Allegato& b) { return a.Priorita < b.Priorita; });

  r.Slot = selectBestPerSlot(r.Allegati, categorie);
  if (!r.PatologieSperimentali.empty()) applySurrogati(r.Slot, r.Allegati, referti);

  for (const auto& p : r.PatologieSperimentali) {
    auto msgs = checkDocObbligatoriMancanti(p, r.Allegati, r.Slot);
    r.DocMancanti.insert(r.DocMancanti.end(), msgs.begin(), msgs.end());
  }

  if (!r.DocMancanti.empty())
    r.AvvisiAllegati.push_back(
        "Alcuni documenti obbligatori per le patologie sperimentali (D.M. 94/2025) non sono stati trovati tra i file "
        "caricati.");
  for (const auto& a : r.Allegati)
    if (a.DimensioneMB > kMaxMB)
      r.AvvisiAllegati.push_back(
          Sprintf("Il file %q supera il limite di 2 MB (%.1f MB). Potrebbe non essere caricabile sul portale invio.",
                  a.NomeFile, a.DimensioneMB));
  for (const auto& s : r.Slot)
    if (s.Scaduto)
      r.AvvisiAllegati.push_back(
          Sprintf("Il documento per lo slot %q (%s) supera i 12 mesi. Valutare se richiedere aggiornamento.",
                  s.CategoriaPortale, s.NomeFile));

  if (!conds.empty() || !filtered.empty()) {
    r.Copertura = buildCoperturaWithFiltered(conds, referti, filtered);
    selectSlotsPerCopertura(r.Slot, r.Allegati, conds);
    r.CoperturaDocumenti = buildDocCoverage(r.Copertura, r.Allegati);
    std::vector<std::string> uncovered;
    for (const auto& c : r.Copertura)
      if (!c.Coperta) uncovered.push_back(c.Patologia);
    if (!uncovered.empty())
      r.AvvisiAllegati.push_back(Sprintf(
          "Patologie non documentate nei referti caricati (%d): %s. La commissione potrebbe non considerarle ai fini "
          "della valutazione.",
          static_cast<int>(uncovered.size()), text::Join(uncovered, ", ")));
  }
  return r;
}

}  // namespace breluna::engine
