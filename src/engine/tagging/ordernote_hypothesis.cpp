/*
 * Weighs the conditions suspected in order notes against the therapy and laboratory tags given
 * with them. The loader must run first: it fills three global tables keyed by condition name, and
 * a condition without an entry counts as having an empty list. resolveOrderNoteHypotheses skips a
 * hypothesis that a condition tag already names, then asks farmacoIncompatibile, and lastly counts
 * support through confermeIndipendenti. Matching is by substring on lower-cased tag text, so table
 * entries have to be lower case.
 */
#include "engine/tagging/ordernote_hypothesis.h"

#include <set>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {

std::map<std::string, std::vector<std::string>> orderNoteCorroborazioni;
std::map<std::string, std::vector<std::string>> orderNoteFarmaci;
std::map<std::string, std::vector<std::string>> orderNoteFarmaciIncompatibili;

namespace {

using Table = std::map<std::string, std::vector<std::string>>;

// A missing or null key gives an empty table, not an error; a value of another type or a bad list
// inside it fails, with the key put in front of the error.
Result<Table> readTable(const Json& doc, const char* key) {
  Table out;
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return out;
  if (!it->is_object()) return Fail(Sprintf("%s: atteso un oggetto", key));
  for (const auto& [nome, _] : it->items()) {
    auto list = jsondoc::ReadStringList(*it, nome);
    if (!list) return Fail(Errorf("%s.%w", key, list.error()));
    out[nome] = std::move(*list);
  }
  return out;
}

// Returns a reference, so the fallback is a static empty vector that outlives the call.
const std::vector<std::string>& listOf(const Table& t, const std::string& nome) {
  static const std::vector<std::string> none;
  auto it = t.find(nome);
  return it != t.end() ? it->second : none;
}

// The first listed substring that s contains, or nullptr.
const std::string* firstContained(std::string_view s, const std::vector<std::string>& list) {
  // List order decides, not position in the text. The pointer refers to an element of the list and
  // lasts while the table is unchanged.
  for (const auto& x : list)
    if (text::Contains(s, x)) return &x;
  return nullptr;
}

std::string therapyText(const ClinicalTag& t) { return text::ToLower(t.Valore + " " + t.Nome); }

}  // namespace

startup::LoadResult loadOrderNoteCorroboration(const jsondoc::Source& docs) {
  orderNoteCorroborazioni.clear();
  orderNoteFarmaci.clear();
  orderNoteFarmaciIncompatibili.clear();
  auto doc = jsondoc::Load(docs, "ordernote_corroboration.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("il documento non è un oggetto"));
  // All three tables are read into locals before a global is assigned, so an error in the last one
  // cannot leave the first two filled.
  auto corr = readTable(*doc, "corroborazioni");
  if (!corr) return startup::DocumentFailed(corr.error());
  auto farm = readTable(*doc, "farmaci");
  if (!farm) return startup::DocumentFailed(farm.error());
  auto incomp = readTable(*doc, "farmaci_incompatibili");
  if (!incomp) return startup::DocumentFailed(incomp.error());
  orderNoteCorroborazioni = std::move(*corr);
  orderNoteFarmaci = std::move(*farm);
  orderNoteFarmaciIncompatibili = std::move(*incomp);
  return startup::TableSizes{{"corroborazioni", orderNoteCorroborazioni.size()},
                             {"farmaci", orderNoteFarmaci.size()},
                             {"farmaci_incompatibili", orderNoteFarmaciIncompatibili.size()}};
}

bool labFuoriRangeInterp(std::string_view interp) {
  std::string code = text::ToUpper(text::TrimSpace(interp));
  return !code.empty() && code != "N";
}

Conferme confermeIndipendenti(const std::string& nome, const std::vector<ClinicalTag>& tags) {
  const auto& labs = listOf(orderNoteCorroborazioni, nome);
  const auto& drugs = listOf(orderNoteFarmaci, nome);
  // The "farmaco:" and "lab:" prefixes let the same text count once in each list. A drug found in
  // three therapy tags counts once, and one tag adds at most one confirmation.
  std::set<std::string> counted;
  Conferme out;
  for (const auto& t : tags) {
    // A drug the report says was stopped (often for intolerance) confirms nothing.
    if (t.Categoria == "terapia" && t.StatoTerapia != "sospeso") {
      const std::string* f = firstContained(therapyText(t), drugs);
      if (f && counted.insert("farmaco:" + *f).second) out.testi.push_back("terapia " + *f);
    } else if (t.Categoria == "lab_fuori_range") {
      // Underscores become blanks to match entries written with blanks: "TSH_REFLEX" is searched
      // as "tsh reflex".
      const std::string* l = firstContained(text::ToLower(text::ReplaceAll(t.Nome, "_", " ")), labs);
      if (l && counted.insert("lab:" + *l).second) {
        out.testi.push_back(t.Nome + " " + t.Valore + " (" + t.Interp + ")");
        out.lab = true;
      }
    }
  }
  return out;
}

std::string farmacoIncompatibile(const std::string& nome, const std::vector<ClinicalTag>& tags) {
  const auto& drugs = listOf(orderNoteFarmaciIncompatibili, nome);
  if (drugs.empty()) return "";
  for (const auto& t : tags)
    if (t.Categoria == "terapia" && t.StatoTerapia != "sospeso")
      if (const std::string* f = firstContained(therapyText(t), drugs)) return *f;
  return "";
}

std::vector<ClinicalTag> resolveOrderNoteHypotheses(const std::vector<ClinicalTag>& tags) {
  // The pointers stay valid because tags is not changed here; try_emplace keeps the first note of
  // a repeated condition.
  std::map<std::string, const ClinicalTag*> hypotheses;  // byte order of the names
  std::set<std::string> asserted;
  for (const auto& t : tags) {
    if (t.Categoria == "quesito") hypotheses.try_emplace(t.Nome, &t);
    else if (t.Categoria == "condizione") asserted.insert(t.Nome);
  }
  std::vector<ClinicalTag> out;
  for (const auto& [nome, q] : hypotheses) {
    if (asserted.contains(nome)) continue;  // it stands on its own evidence
    const std::string& note = q->Contesto;
    if (std::string drug = farmacoIncompatibile(nome, tags); !drug.empty()) {
      log::Printf("[cda2] orderNote %q: condizione %s CONTRADDETTA dalla terapia (%s) — scartata (contro-indizio > conferme)",
                  note, nome, drug);
      continue;
    }
    Conferme c = confermeIndipendenti(nome, tags);
    // One drug and one laboratory substring give size 2 with lab true and pass; two drugs give 2
    // with lab false and are dropped.
    if (c.testi.size() >= 2 && c.lab) {
      std::string joined = text::Join(c.testi, "; ");
      log::Printf("[cda2] orderNote %q: condizione %s CORROBORATA a livello paziente da: %s — proposta (non pre-selezionata)",
                  note, nome, joined);
      ClinicalTag promoted = *q;
      promoted.Categoria = "condizione";
      promoted.Contesto = "Quesito impegnativa: " + note + " — conferme: " + joined;
      out.push_back(std::move(promoted));
      continue;
    }
    log::Printf("[cda2] orderNote %q: condizione %s con %d conferme (lab=%v) — scartata («se dubbi meglio evitare un falso»)",
                note, nome, c.testi.size(), c.lab);
  }
  return out;
}

}  // namespace breluna::engine
