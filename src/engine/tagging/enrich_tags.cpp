#include "engine/tagging/enrich_tags.h"

#include <chrono>
#include <memory>
#include <set>
#include <utility>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/parser_vocabulary.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/lab_values.h"
#include "engine/tagging/therapy_status.h"
#include "engine/tagging/farmaci_atc.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/tagging/lab_qualitative.h"
#include "engine/tagging/lab_unit_reconcile.h"
#include "engine/tagging/lifestyle_extractor.h"
#include "engine/tagging/metatag_lab.h"

namespace breluna::engine {
namespace {

// The non-drug phrase filter: bad starts in document order, bad words as a set.
struct DrugNameFilter {
  std::vector<std::string> badStarts;
  std::set<std::string, std::less<>> badWords;
};
DrugNameFilter& filter() {
  static DrugNameFilter f;
  return f;
}

// A date read from a report is midnight UTC: written back as day/month/year in UTC too.
std::string dmyUTC(Time t) {
  auto days = std::chrono::floor<std::chrono::days>(t);
  std::chrono::year_month_day ymd{days};
  return Sprintf("%02d/%02d/%04d", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                 static_cast<int>(ymd.year()));
}

std::string joinNonEmpty(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

ClinicalTag sectionTag(std::string_view nome, const std::string& valore, std::string_view file, Time data) {
  ClinicalTag t;
  t.Categoria = "sezione";
  t.Nome = std::string(nome);
  t.Valore = valore;
  t.Sorgente = std::string(file);
  t.Data = data;
  return t;
}

std::shared_ptr<TherapyItem> therapyOf(const FarmacoEstratto& f, std::string_view file, Time data) {
  auto item = std::make_shared<TherapyItem>();
  item->Dose = f.Dose;
  item->Posologia = f.Posologia;
  item->Durata = f.Durata;
  item->AlBisogno = f.AlBisogno;
  item->Sorgente = std::string(file);
  if (!IsZero(data)) item->DataPrimaMenzione = data;
  item->Stato = f.Stato.empty() ? std::string(kStatoInCorso) : f.Stato;
  return item;
}

// A letter's drug is named by its therapy class when the drug table or the therapy keywords
// know it, else by its normalised name.
std::optional<ClinicalTag> letterDrugTag(const FarmacoEstratto& f, std::string_view file, Time d) {
  std::string n = normalizeFarmacoNome(f.Nome);
  if (n.empty()) return std::nullopt;
  ClinicalTag t;
  t.Categoria = "terapia";
  t.Sorgente = std::string(file);
  t.Data = d;
  t.Contesto = joinNonEmpty({f.Nome, f.Dose, f.Posologia, f.Durata});
  auto item = therapyOf(f, file, d);
  item->NomeCommerciale = std::string(text::TrimSpace(f.Nome));
  if (auto e = ResolveFarmaco(f.Nome)) {
    t.Nome = e->Classe;
    item->PrincipioAttivo = e->Principio;
    item->ATCCode = e->ATC;
  } else if (auto it = therapyClassByKeyword().find(n); it != therapyClassByKeyword().end()) {
    t.Nome = it->second;
    item->PrincipioAttivo = n;
  } else {
    t.Nome = n;
  }
  t.StatoTerapia = item->Stato;
  t.Sezione = "terapia_in_corso";
  t.Therapy = std::move(item);
  return t;
}

// A visit's drug keeps its normalised name; the brand stays empty when the drug was written by
// its active ingredient.
std::optional<ClinicalTag> visitDrugTag(const FarmacoEstratto& f, std::string_view file, Time v) {
  std::string n = normalizeFarmacoNome(f.Nome);
  if (n.empty()) return std::nullopt;
  ClinicalTag t;
  t.Categoria = "terapia";
  t.Nome = n;
  t.Sorgente = std::string(file);
  t.Data = v;
  t.Contesto = joinNonEmpty({f.Nome, f.Dose, f.Posologia});
  auto item = therapyOf(f, file, v);
  std::string written(text::TrimSpace(f.Nome));
  if (auto e = ResolveFarmaco(f.Nome)) {
    // Named by its therapy class, as the keyword tags of the same report name it, so the drug is
    // listed once under its class.
    if (!e->Classe.empty() && e->Classe != "altro") t.Nome = e->Classe;
    item->PrincipioAttivo = e->Principio;
    item->ATCCode = e->ATC;
    if (normalizeFarmacoKey(f.Nome) != normalizeFarmacoKey(e->Principio)) item->NomeCommerciale = written;
  } else {
    item->NomeCommerciale = written;
  }
  t.StatoTerapia = item->Stato;
  t.Sezione = "terapia_in_corso";
  t.Therapy = std::move(item);
  return t;
}

// The default unit of the first value-table row of an analyte, "" when none.
std::string defaultUnitOf(std::string_view nome) {
  for (const auto& row : labTextPatterns())
    if (row.Nome == nome) return row.DefaultUnit;
  return "";
}

}  // namespace

startup::LoadResult loadFiltroNomiFarmaco(const jsondoc::Source& docs) {
  filter() = DrugNameFilter{};
  auto doc = jsondoc::LoadObject(docs, "filtro_nomi_farmaco.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto starts = jsondoc::ReadStringList(*doc, "bad_starts");
  if (!starts) return startup::DocumentFailed(starts.error());
  auto words = jsondoc::ReadStringList(*doc, "bad_words");
  if (!words) return startup::DocumentFailed(words.error());
  DrugNameFilter f;
  f.badStarts = std::move(*starts);
  f.badWords.insert(words->begin(), words->end());
  filter() = std::move(f);
  return startup::TableSizes{{"bad_starts", filter().badStarts.size()}, {"bad_words", filter().badWords.size()}};
}

std::string itoa(long long n) {
  if (n == 0) return "0";
  std::string digits;
  unsigned long long u = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  while (u > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + u % 10));
    u /= 10;
  }
  return n < 0 ? "-" + digits : digits;
}

bool isNonDrugPhrase(std::string_view phrase) {
  const std::string lower = text::ToLower(phrase);
  for (const auto& s : filter().badStarts)
    if (lower.starts_with(s)) return true;
  for (const auto& piece : text::Split(lower, "_"))
    if (filter().badWords.contains(piece)) return true;
  return false;
}

std::string normalizeFarmacoNome(std::string_view name) {
  std::string_view trimmed = text::TrimSpace(name);
  if (trimmed.size() <= 2) return "";
  std::string s = text::ToLower(trimmed);
  for (std::string_view meal : {"colazione ", "pranzo ", "cena ", "sera ", "mattino "})
    if (s.starts_with(meal)) s.erase(0, meal.size());
  s = std::string(text::TrimSpace(s));
  for (char stop : {'*', '('})
    if (size_t p = s.find(stop); p != std::string::npos && p > 2) s.resize(p);
  for (std::string_view suffix : {" abc", " doc", " eg", " my", " teva", " sandoz", " zentiva", " mylan", " aurobindo",
                                  " pensa", " accord", " riv", " ratiopharm", " id au", " id", " au"})
    if (s.ends_with(suffix)) s.resize(s.size() - suffix.size());

  std::string kept;
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    char32_t c = text::DecodeRune(s, i, &len);
    if (c == ' ')
      kept += '_';
    else if (c == '-' || (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFA))
      kept.append(s, i, static_cast<size_t>(len));
    i += static_cast<size_t>(len);
  }
  if (kept.size() <= 2) return "";

  std::vector<std::string> words;
  bool longWord = false;
  for (const auto& w : text::Split(kept, "_")) {
    if (drugDosageWords.contains(w) || drugFormWords.contains(w)) break;
    if (w.empty() || text::RuneCount(w) == 1) continue;
    words.push_back(w);
    if (w.size() > 2) longWord = true;
    if (words.size() == 3) break;
  }
  std::string joined = text::Join(words, "_");
  size_t a = joined.find_first_not_of('_');
  if (a == std::string::npos) return "";
  joined = joined.substr(a, joined.find_last_not_of('_') - a + 1);
  if (joined.size() <= 2 || !longWord) return "";
  std::string cut(text::CutBytes(joined, 40));
  if (isNonDrugPhrase(cut)) return "";
  return cut;
}

std::string normalizeProcNome(std::string_view textIn) {
  std::string_view trimmed = text::TrimSpace(textIn);
  if (trimmed.size() < 5) return "";
  std::string s = text::ToLower(trimmed);
  if (size_t p = s.find('.'); p != std::string::npos && p > 10) s.resize(p);
  for (char& c : s)
    if (c == ' ') c = '_';
  return std::string(text::CutBytes(s, 80));
}

std::string riepilogoRicovero(const DatiDimissione& r) {
  if (!r.DataRicovero || !r.DataDimissione) return "";
  std::string out = "Ricovero dal " + dmyUTC(*r.DataRicovero) + " al " + dmyUTC(*r.DataDimissione);
  auto hours = std::chrono::duration_cast<std::chrono::hours>(*r.DataDimissione - *r.DataRicovero).count();
  long long days = hours / 24;
  if (days > 0) out += " (" + itoa(days) + (days == 1 ? " giorno)" : " giorni)");
  if (!r.Reparto.empty())
    out += " — " + r.Reparto;
  else if (!r.Ospedale.empty())
    out += " — " + r.Ospedale;
  return out;
}

std::vector<ClinicalTag> dimissioneToTags(const DatiDimissione& r, std::string_view file, Time d0) {
  const Time d = r.DataDimissione ? *r.DataDimissione : d0;
  std::vector<ClinicalTag> out;
  const std::pair<std::string_view, const std::string*> sections[] = {
      {"diagnosi", &r.DiagnosiDimissione}, {"motivo_ricovero", &r.MotivoRicovero}, {"decorso", &r.DecorsoClinico},
      {"anamnesi", &r.Anamnesi},           {"quadro_clinico", &r.StatoFunzionale}};
  for (const auto& [nome, valore] : sections)
    if (!valore->empty()) out.push_back(sectionTag(nome, *valore, file, d));
  for (const auto& f : r.Farmaci)
    if (auto t = letterDrugTag(f, file, d)) out.push_back(std::move(*t));
  for (const auto& p : r.Procedure) {
    std::string nome = normalizeProcNome(p.Testo);
    if (nome.empty()) continue;
    ClinicalTag t;
    t.Categoria = "procedura";
    t.Nome = std::move(nome);
    t.Contesto = p.Testo;
    t.Sorgente = std::string(file);
    t.Data = p.Data ? *p.Data : d;
    auto item = std::make_shared<ProceduraItem>();
    item->Testo = std::string(text::TrimSpace(p.Testo));
    if (p.Data)
      item->Data = p.Data;
    else if (!IsZero(d))
      item->Data = d;
    item->Sorgente = std::string(file);
    t.Procedure = std::move(item);
    out.push_back(std::move(t));
  }
  if (std::string summary = riepilogoRicovero(r); !summary.empty())
    out.push_back(sectionTag("epicrisi", summary, file, d));
  return out;
}

std::vector<ClinicalTag> visitaToTags(const DatiVisita& r, std::string_view file, Time d0) {
  const Time v = r.DataVisita ? *r.DataVisita : d0;
  std::vector<ClinicalTag> out;
  const std::pair<std::string_view, const std::string*> sections[] = {{"diagnosi", &r.Conclusioni},
                                                                      {"anamnesi", &r.Anamnesi},
                                                                      {"quadro_clinico", &r.EsameObiettivo},
                                                                      {"consigli", &r.Consigli}};
  for (const auto& [nome, valore] : sections)
    if (!valore->empty()) out.push_back(sectionTag(nome, *valore, file, v));
  for (const auto& f : r.Farmaci)
    if (auto t = visitDrugTag(f, file, v)) out.push_back(std::move(*t));
  for (const auto& p : r.ParametriVitali) {
    ClinicalTag t;
    t.Categoria = "lab";
    t.Nome = p.Nome;
    t.Valore = p.Valore;
    t.Unita = p.Unita;
    t.Sorgente = std::string(file);
    t.Data = v;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<ClinicalTag> analisiToTags(const DatiAnalisi& r, std::string_view file, Time d0) {
  std::vector<ClinicalTag> out;
  for (const auto& v : r.Valori) {
    if (v.NomeNorm.empty() || v.Valore.empty()) continue;
    if (!v.Unita.empty()) {
      std::string def = defaultUnitOf(v.NomeNorm);
      if (!def.empty() && !UnitFamilyCompatible(def, v.Unita)) continue;
      if (!unitIsPlausible(v.Unita)) continue;
    }
    ClinicalTag t;
    t.Categoria = "lab";
    t.Nome = v.NomeNorm;
    t.Contesto = v.NomeOriginale;
    t.TipoSorgente = "analisi";
    t.Sorgente = std::string(file);
    t.Data = v.Data ? *v.Data : r.DataPrelievo ? *r.DataPrelievo : d0;
    if (isEsitoQualitativo(v.Valore)) {
      t.Valore = v.Valore;
    } else {
      NormalizedLabValue n = NormalizeLabValue(v.NomeNorm, text::ReplaceAll(v.Valore, ",", "."), v.Unita);
      if (n.Reject) continue;
      t.Valore = n.Valore;
      t.Unita = n.Unita.empty() ? v.Unita : n.Unita;
      // The printed interval holds in the printed unit only.
      if (stessaUnita(t.Unita, v.Unita)) t.Riferimento = v.Riferimento;
    }
    t.Interp = !v.Flag.empty() ? v.Flag : v.FuoriRange ? "A" : "";
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<ClinicalTag> imagingToTags(const DatiImaging& r, std::string_view file, Time d0) {
  const Time i = r.DataEsame ? *r.DataEsame : d0;
  const std::string m = r.DistrettoEsame.empty() ? r.Modalita : r.Modalita + " " + r.DistrettoEsame;
  std::vector<ClinicalTag> out;
  auto add = [&](std::string_view nome, const std::string& valore, std::string contesto) {
    ClinicalTag t = sectionTag(nome, valore, file, i);
    t.TipoSorgente = "imaging";
    t.Contesto = std::move(contesto);
    out.push_back(std::move(t));
  };
  if (!r.Reperti.empty()) add("imaging_reperti", r.Reperti, m);
  if (!r.Conclusioni.empty()) add("imaging_conclusioni", r.Conclusioni, m);
  if (!r.QuesitoClinico.empty()) add("imaging_quesito", r.QuesitoClinico, m);
  for (const auto& l : r.Lesioni)
    add("imaging_lesione", l.Sede, l.Dimensione.empty() ? l.Descrizione : l.Descrizione + " (" + l.Dimensione + ")");
  return out;
}

std::vector<ClinicalTag> EnrichTagsFromDoc(const DocParsed& doc) {
  const std::string& text = doc.Testo;
  const std::string& file = doc.NomeFile;
  const Time d0 = doc.DataDocumento;
  std::vector<ClinicalTag> out;
  auto append = [&](std::vector<ClinicalTag> tags) {
    for (auto& t : tags) out.push_back(std::move(t));
  };
  if (isDimissioneLetter(text))
    if (auto r = EstraiDatiDimissione(text, file, d0)) append(dimissioneToTags(*r, file, d0));
  if (isVisitaSpecialistica(text))
    if (auto r = EstraiDatiVisita(text, file, d0)) append(visitaToTags(*r, file, d0));
  if (isAnalisiLab(text))
    if (auto r = EstraiDatiAnalisi(text, file, d0)) append(analisiToTags(*r, file, d0));
  if (isImagingReport(text))
    if (auto r = EstraiDatiImaging(text, file, d0)) append(imagingToTags(*r, file, d0));
  append(LifestyleTagsFromText(text, file, d0));
  // An emergency room's values are where an acute episode began, whichever reader found them.
  const bool emergencyReport = text::Contains(text::ToLower(doc.TipoReferto), "pronto soccorso");
  for (auto& t : out) {
    if (emergencyReport && t.Categoria == "lab" && t.Sezione.empty()) t.Sezione = std::string(kSezioneIngressoAcuto);
    if (doc.DataInaffidabile) t.DataInaffidabile = true;
    if (!doc.TipoReferto.empty() && t.TipoReferto.empty()) t.TipoReferto = doc.TipoReferto;
    if (!IsZero(d0) && IsZero(t.DocDate)) t.DocDate = d0;
  }
  riconciliaTagFormula(out);
  return out;
}

}  // namespace breluna::engine
