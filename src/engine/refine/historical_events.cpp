#include "engine/refine/historical_events.h"

#include <algorithm>
#include <re2/re2.h>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/refine/resolved_temporal.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {

namespace {

HistoricalEvents events;

// How far around a year a treatment verb still speaks of that event.
constexpr size_t kVerbReach = 100;
// How far past the marker's end the keyword may stand, beyond its own length.
constexpr size_t kSurgicalSlack = 40;

const RE2& yearPattern() {
  static const RE2 re(R"(\b(19[7-9]\d|20[0-9]\d)\b)", RE2::Quiet);
  return re;
}

bool containsAny(std::string_view text, const std::vector<std::string>& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const std::string& p) { return !p.empty() && text::Contains(text, p); });
}

void downgrade(ProfiloCondizione& c, int cap) {
  c.SoloAnamnesi = true;
  c.Gravity = std::min(c.Gravity, cap);
}

// The personal-history code of the condition's family, or none.
const PersonalHistoryCode* personalHistoryCode(const ProfiloCondizione& c) {
  if (c.CodiceICD9.size() < 3 || c.CodiceICD9[0] < '0' || c.CodiceICD9[0] > '9') return nullptr;
  const std::string family = c.CodiceICD9.substr(0, 3);
  for (const auto& h : events.PersonalHistoryCodes)
    if (family >= h.From && family <= h.To) return &h;
  return nullptr;
}

// The stems of the words that place a condition in the past, by the recorded modifier.
std::string_view resolvedStem(std::string_view tempo) {
  static constexpr std::pair<std::string_view, std::string_view> kStems[] = {
      {"guarita", "guarit"},    {"guarito", "guarit"},       {"risolta", "risolt"},     {"risolto", "risolt"},
      {"riassorbita", "riassorbit"}, {"riassorbito", "riassorbit"}, {"pregressa", "pregress"}, {"pregresso", "pregress"}};
  for (const auto& [word, stem] : kStems)
    if (tempo == word) return stem;
  return {};
}

// The stem stands within the keyword's clause: no full stop, semicolon or line break between.
bool stemInKeywordClause(const Derivazione& d, std::string_view stem) {
  if (d.FraseVerbatim.empty() || d.Keyword.empty()) return false;
  const std::string s = text::ToLower(d.FraseVerbatim);
  const std::string kw = text::ToLower(d.Keyword);
  constexpr size_t kReach = 80;
  for (size_t k = s.find(kw); k != std::string::npos; k = s.find(kw, k + 1)) {
    for (size_t m = s.find(stem); m != std::string::npos; m = s.find(stem, m + 1)) {
      size_t from = std::min(m, k + kw.size()), to = std::max(m, k);
      if (m < k) from = m + stem.size();
      if (to < from || to - from > kReach) continue;
      std::string_view gap = std::string_view(s).substr(from, to - from);
      if (gap.find_first_of(".;\n") == std::string_view::npos) return true;
    }
  }
  return false;
}

// A word of healing in the fracture's own clause («frattura vertebrale di L1 consolidata»); another
// fracture's «consolidata» in the same excerpt heals none of this one. Without the sentence of any
// mention, the excerpt around the condition is all there is to read.
bool healed(const ProfiloCondizione& c) {
  if (!events.GuarigioneConditions.contains(c.Nome)) return false;
  const bool sentences = std::any_of(c.Derivazioni.begin(), c.Derivazioni.end(), [](const Derivazione& d) {
    return !d.FraseVerbatim.empty() && !d.Keyword.empty();
  });
  if (!sentences) {
    const std::string lower = text::ToLower(c.Contesto);
    return containsAny(lower, events.GuarigioneMarkers) && !containsAny(lower, events.GuarigioneMancata);
  }
  return std::any_of(c.Derivazioni.begin(), c.Derivazioni.end(), [](const Derivazione& d) {
    if (containsAny(text::ToLower(d.FraseVerbatim), events.GuarigioneMancata)) return false;
    return std::any_of(events.GuarigioneMarkers.begin(), events.GuarigioneMarkers.end(),
                       [&](const std::string& m) { return !m.empty() && stemInKeywordClause(d, m); });
  });
}

// A fracture its own clause writes healed without sequelae («consolidata senza esiti», «guarita
// senza postumi») leaves nothing: not even the outcome an «esiti di frattura» names. A mention that
// itself names sequelae or a failed healing, or a clause that writes a limit, keeps them.
bool healedWithoutSequelae(const ProfiloCondizione& c) {
  if (!c.Nome.starts_with("esiti_") || !events.GuarigioneConditions.contains(c.Nome)) return false;
  static constexpr std::string_view kNone[] = {"senza esiti", "senza postumi"};
  static constexpr std::string_view kSequelae[] = {"esiti", "postumi", "vizios", "pseudoartrosi", "consolidazione"};
  static constexpr std::string_view kLimit[] = {"limitazion", "zoppia", "rigidit", "deficit", "dolor", "ausili"};
  bool none = false;
  for (const auto& d : c.Derivazioni) {
    const std::string kw = text::ToLower(d.Keyword);
    if (std::ranges::any_of(kSequelae, [&](std::string_view w) { return text::Contains(kw, w); })) return false;
    if (containsAny(text::ToLower(d.FraseVerbatim), events.GuarigioneMancata)) return false;
    if (std::ranges::any_of(kLimit, [&](std::string_view w) { return stemInKeywordClause(d, w); })) return false;
    none |= std::ranges::any_of(kNone, [&](std::string_view w) { return stemInKeywordClause(d, w); });
  }
  return none;
}

// The keyword follows the marker closely, within the same clause.
bool afterSurgicalMarker(const Derivazione& d, const std::vector<std::string>& markers) {
  if (d.FraseVerbatim.empty() || d.Keyword.empty()) return false;
  const std::string sentence = text::ToLower(d.FraseVerbatim);
  const std::string keyword = text::ToLower(d.Keyword);
  for (const auto& marker : markers) {
    for (size_t at = sentence.find(marker); at != std::string::npos; at = sentence.find(marker, at + marker.size())) {
      const size_t start = at + marker.size();
      const std::string_view stretch = std::string_view(sentence).substr(start, keyword.size() + kSurgicalSlack);
      const size_t k = stretch.find(keyword);
      if (k == std::string_view::npos) continue;
      if (stretch.substr(0, k).find_first_of(".;\n") == std::string_view::npos) return true;
    }
  }
  return false;
}

// How far before the condition's name the operation that gave it as its reason may stand
// («isterectomia totale per fibromatosi uterina»).
constexpr size_t kOperationReach = 40;
// Words of a clause that say its operation was not done: proposed, planned, awaited or refused.
const std::vector<std::string> kOperationNotDone = {
    "propost", "programmat", "indicazione", "indicat", "candidat", "in attesa", "da eseguire", "da programmare",
    "consigliat", "rifiut", "non desidera", "valutazione per", "prevista", "previsto", "eventuale"};

// The operation of `ops` that names the keyword as its reason in the keyword's own clause: the
// operation, then «per» or «a causa di», then the keyword, with no clause break between them.
// An operation only planned is none: the record does not tag such a mention as the patient's.
std::string operationForKeyword(const Derivazione& d, const std::vector<std::string>& ops) {
  if (d.FraseVerbatim.empty() || d.Keyword.empty()) return {};
  const std::string s = text::ToLower(d.FraseVerbatim);
  const std::string kw = text::ToLower(d.Keyword);
  for (size_t k = s.find(kw); k != std::string::npos; k = s.find(kw, k + 1)) {
    const size_t from = k > kOperationReach + 20 ? k - kOperationReach - 20 : 0;
    const std::string_view before = std::string_view(s).substr(from, k - from);
    for (const auto& op : ops) {
      const size_t at = before.rfind(op);
      if (at == std::string_view::npos) continue;
      const std::string_view gap = before.substr(at + op.size());
      if (gap.size() > kOperationReach || gap.find_first_of(".;:\n") != std::string_view::npos) continue;
      if (!text::Contains(gap, " per ") && !text::Contains(gap, "a causa di")) continue;
      // An operation proposed, planned or refused in the clause took nothing away.
      const size_t clauseStart = s.substr(0, from + at).find_last_of(".;:\n");
      const size_t clauseEnd = std::min(s.size(), s.find_first_of(".;\n", k + kw.size()));
      const size_t a = clauseStart == std::string::npos ? 0 : clauseStart + 1;
      if (containsAny(std::string_view(s).substr(a, clauseEnd - a), kOperationNotDone)) continue;
      return op;
    }
  }
  return {};
}

// The reports name the condition only through the operation that took it away: every mention's
// keyword is such an operation («pregressa meniscectomia»), or names the condition as that
// operation's reason («isterectomia per fibromatosi uterina»): the organ that held it is gone.
std::string removedBy(const ProfiloCondizione& c) {
  auto it = events.RimossaDa.find(c.Nome);
  if (it == events.RimossaDa.end() || c.Derivazioni.empty()) return {};
  std::string op;
  for (const Derivazione& d : c.Derivazioni) {
    const std::string kw = text::ToLower(d.Keyword);
    if (kw.empty()) return {};
    auto o = std::find_if(it->second.begin(), it->second.end(), [&](const std::string& w) { return text::Contains(kw, w); });
    if (o != it->second.end()) {
      op = *o;
      continue;
    }
    std::string reasonOf = operationForKeyword(d, it->second);
    if (reasonOf.empty()) return {};
    op = std::move(reasonOf);
  }
  return op;
}

// The clause of the keyword writes one of the stems: within its sentence, close either side.
bool stemNearKeyword(const Derivazione& d, const std::vector<std::string>& stems) {
  return std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return stemInKeywordClause(d, s); });
}

// An acute failure that only discharge letters name, none of them writing it still there or
// grafted on a chronic failure («insufficienza respiratoria acuta su cronica»): the episode of
// the admission, which the letter closes by discharging the patient. A mention in any other
// report (a visit that finds it now) keeps it current.
bool admissionEpisode(const ProfiloCondizione& c) {
  if (!events.EpisodiDelRicovero.contains(c.Nome) || c.Derivazioni.empty() || events.LettereDelRicovero.empty())
    return false;
  return std::all_of(c.Derivazioni.begin(), c.Derivazioni.end(), [](const Derivazione& d) {
    const std::string tipo = text::ToLower(d.TipoReferto);
    if (d.Keyword.empty() || !containsAny(tipo, events.LettereDelRicovero)) return false;
    return !containsAny(text::ToLower(d.Keyword), events.EpisodioPersistente) &&
           !stemNearKeyword(d, events.EpisodioPersistente);
  });
}

// The clause of each whole-word occurrence of the keyword in the mention's sentence: from the last full
// stop, semicolon or line break before it to the next one after it.
std::vector<std::string_view> keywordClauses(std::string_view s, std::string_view kw) {
  std::vector<std::string_view> out;
  for (size_t k = kw.empty() ? std::string_view::npos : s.find(kw); k != std::string_view::npos; k = s.find(kw, k + 1)) {
    // Whole words only: the «tia» inside «cardiopatia» is none of the event.
    if ((k > 0 && text::IsWordAt(s, k - 1)) || (k + kw.size() < s.size() && text::IsWordAt(s, k + kw.size()))) continue;
    const size_t stop = s.substr(0, k).find_last_of(".;\n");
    const size_t from = stop == std::string_view::npos ? 0 : stop + 1;
    const size_t to = std::min(s.size(), s.find_first_of(".;\n", k + kw.size()));
    out.push_back(s.substr(from, to - from));
  }
  return out;
}

// An event transient by nature (a TIA: the estimate's list of episodes) whose own clause writes
// that it left nothing («TIA nel 2018, senza reliquati») is over. A clause that calls it recurrent
// or active («TIA recidivanti, ultimo episodio il mese scorso») keeps it, in any mention.
bool transientWithoutSequelae(const ProfiloCondizione& c) {
  if (events.EpisodioSenzaEsiti.empty() || !eEpisodioTransitorio(c.Nome)) return false;
  static const std::vector<std::string> kRecurrent = {"recidiv", "ricorrent", "ripetut", "plurim", "multipl", "frequent"};
  bool none = false;
  for (const Derivazione& d : c.Derivazioni) {
    const std::string s = text::ToLower(d.FraseVerbatim);
    for (std::string_view clause : keywordClauses(s, text::ToLower(text::TrimSpace(d.Keyword)))) {
      if (containsAny(clause, kRecurrent) || containsAny(clause, resolvedTemporal.ActivityMarkers)) return false;
      none |= containsAny(clause, events.EpisodioSenzaEsiti);
    }
  }
  return none;
}

}  // namespace

const HistoricalEvents& historicalEvents() { return events; }

startup::LoadResult initHistoricalEvents() {
  events = {};
  if (!yearPattern().ok()) return startup::StopStart(Errorf("historical_events: %s", yearPattern().error()));
  return startup::TableSizes{};
}

startup::LoadResult loadHistoricalEvents(const jsondoc::Source& docs) {
  events = {};
  auto doc = jsondoc::LoadObject(docs, "historical_events.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  HistoricalEvents e;
  try {
    const long long years = doc->value("threshold_years", 5LL);
    const long long cap = doc->value("gravity_cap", 4LL);
    e.ThresholdYears = years < 1 ? 5 : static_cast<int>(years);
    e.GravityCap = cap < 1 ? 4 : static_cast<int>(cap);
  } catch (const Json::exception& ex) {
    return startup::DocumentFailed(Error(ex.what()));
  }
  auto verbs = jsondoc::ReadStringList(*doc, "resolution_verbs");
  auto conds = jsondoc::ReadStringList(*doc, "historical_conditions");
  auto markers = jsondoc::ReadStringList(*doc, "guarigione_markers");
  auto healing = jsondoc::ReadStringList(*doc, "guarigione_conditions");
  auto notHealed = jsondoc::ReadStringList(*doc, "guarigione_mancata");
  if (auto it = doc->find("personal_history_codes"); it != doc->end() && it->is_array()) {
    for (const Json& h : *it) {
      PersonalHistoryCode p{jsondoc::GetString(h, "from"), jsondoc::GetString(h, "to"), jsondoc::GetString(h, "code"),
                            jsondoc::GetString(h, "label")};
      if (p.From.size() == 3 && p.To.size() == 3 && !p.Code.empty() && !p.Label.empty())
        e.PersonalHistoryCodes.push_back(std::move(p));
    }
  }
  for (const auto* r : {&verbs, &conds, &markers, &healing, &notHealed})
    if (!*r) return startup::DocumentFailed(r->error());
  e.ResolutionVerbs = std::move(*verbs);
  e.HistoricalConditions = {conds->begin(), conds->end()};
  e.GuarigioneMarkers = std::move(*markers);
  e.GuarigioneConditions = {healing->begin(), healing->end()};
  e.GuarigioneMancata = std::move(*notHealed);
  if (auto it = doc->find("rimossa_da_intervento"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("rimossa_da_intervento: atteso un oggetto"));
    for (auto r = it->begin(); r != it->end(); ++r) {
      auto ops = jsondoc::ReadStringList(*it, r.key());
      if (!ops) return startup::DocumentFailed(ops.error());
      for (auto& o : *ops) o = text::ToLower(o);
      e.RimossaDa[r.key()] = std::move(*ops);
    }
  }
  const std::pair<const char*, std::vector<std::string>*> admission[] = {
      {"lettere_del_ricovero", &e.LettereDelRicovero},
      {"episodio_persistente", &e.EpisodioPersistente},
      {"episodio_senza_esiti", &e.EpisodioSenzaEsiti}};
  for (const auto& [key, dest] : admission) {
    if (!doc->contains(key)) continue;
    auto l = jsondoc::ReadStringList(*doc, key);
    if (!l) return startup::DocumentFailed(l.error());
    for (auto& w : *l)
      if (!w.empty()) dest->push_back(text::ToLower(w));
  }
  if (doc->contains("episodi_del_ricovero")) {
    auto l = jsondoc::ReadStringList(*doc, "episodi_del_ricovero");
    if (!l) return startup::DocumentFailed(l.error());
    e.EpisodiDelRicovero = {l->begin(), l->end()};
  }
  events = std::move(e);
  return startup::TableSizes{{"episodi_del_ricovero", events.EpisodiDelRicovero.size()},{"resolution_verbs", events.ResolutionVerbs.size()},
                             {"historical_conditions", events.HistoricalConditions.size()},
                             {"guarigione_markers", events.GuarigioneMarkers.size()},
                             {"guarigione_conditions", events.GuarigioneConditions.size()},
                             {"personal_history_codes", events.PersonalHistoryCodes.size()}};
}

int historicalEventYear(const ProfiloCondizione& c, Time now) {
  if (!events.HistoricalConditions.contains(c.Nome) || c.Contesto.empty()) return 0;
  const std::string lower = text::ToLower(c.Contesto);
  const int latest = ToLocal(now).year - events.ThresholdYears;
  re2::StringPiece input(lower);
  re2::StringPiece year;
  while (RE2::FindAndConsume(&input, yearPattern(), &year)) {
    const int y = std::stoi(std::string(year));
    if (y > latest) continue;
    const size_t at = static_cast<size_t>(year.data() - lower.data());
    const size_t from = at > kVerbReach ? at - kVerbReach : 0;
    const size_t to = std::min(lower.size(), at + year.size() + kVerbReach);
    if (containsAny(std::string_view(lower).substr(from, to - from), events.ResolutionVerbs)) return y;
  }
  return 0;
}

std::string resolvedByModifier(const ProfiloCondizione& c) {
  const std::string tempo = text::ToLower(text::TrimSpace(c.Modifiers.TempoQualitativo));
  const std::string_view stem = resolvedStem(tempo);
  if (stem.empty() || c.Nome.starts_with("neoplasia")) return {};
  const std::string lower = text::ToLower(c.Contesto);
  if (containsAny(lower, resolvedTemporal.ActivityMarkers)) return {};
  const bool written = std::any_of(c.Derivazioni.begin(), c.Derivazioni.end(),
                                   [&](const Derivazione& d) { return stemInKeywordClause(d, stem); });
  return written ? tempo : std::string();
}

std::vector<ProfiloCondizione>& applyHistoricalDowngrade(std::vector<ProfiloCondizione>& conds, Time now) {
  for (auto& c : conds) {
    // A lesion the operation took away is healed, however the sentence places the operation.
    if (std::string op = removedBy(c); !op.empty()) {
      downgrade(c, events.GravityCap);
      c.Modifiers.TempoQualitativo = "guarita";
      auto& rules = c.Derivazioni.front().Regole;
      const std::string tag = "removed_by:" + op;
      if (std::find(rules.begin(), rules.end(), tag) == rules.end()) rules.push_back(tag);
      continue;
    }
    // A disease the report itself calls healed or resolved is history, with the personal-history
    // code of its family where there is one (a tuberculosis «trattata e guarita»).
    if (std::string tempo = resolvedByModifier(c); !tempo.empty()) {
      downgrade(c, events.GravityCap);
      if (const PersonalHistoryCode* h = personalHistoryCode(c)) {
        c.CodiceICD9 = h->Code;
        c.Label = h->Label;
      }
      if (!c.Derivazioni.empty()) {
        auto& rules = c.Derivazioni.front().Regole;
        const std::string tag = "resolved_modifier:" + tempo;
        if (std::find(rules.begin(), rules.end(), tag) == rules.end()) rules.push_back(tag);
      }
      continue;
    }
    // A transient event that left nothing is history: no current disease, no voice of the estimate.
    if (transientWithoutSequelae(c)) {
      downgrade(c, events.GravityCap);
      c.Modifiers.TempoQualitativo = "risolto";
      auto& rules = c.Derivazioni.front().Regole;
      if (std::find(rules.begin(), rules.end(), "transient_without_sequelae") == rules.end())
        rules.push_back("transient_without_sequelae");
      continue;
    }
    // An acute failure the discharge letters alone tell was that admission's episode: it stays in
    // the history, not among the current diagnoses nor in the estimate.
    if (admissionEpisode(c)) {
      downgrade(c, events.GravityCap);
      c.Modifiers.TempoQualitativo = "risolta";
      auto& rules = c.Derivazioni.front().Regole;
      if (std::find(rules.begin(), rules.end(), "admission_episode") == rules.end()) rules.push_back("admission_episode");
      continue;
    }
    int year = historicalEventYear(c, now);
    const bool withoutSequelae = healedWithoutSequelae(c);
    const bool consolidated = healed(c) || withoutSequelae;
    if (year == 0 && !consolidated) continue;
    downgrade(c, events.GravityCap);
    // A fracture its own clause calls consolidated is healed: no current fracture for the texts,
    // the questions or the estimate. Sequelae («esiti di frattura») are what stays of one, not healed.
    if (consolidated && (!c.Nome.starts_with("esiti_") || withoutSequelae)) c.Modifiers.TempoQualitativo = "guarita";
    // Healed without sequelae, it is a past fracture, not the outcome its label named.
    if (withoutSequelae && c.Label.starts_with("Esiti di frattura")) {
      c.Label = "Pregressa frattura" + c.Label.substr(std::string_view("Esiti di frattura").size());
      c.CodiceICD9 = "V15.5";
    }
    if (c.Derivazioni.empty()) continue;
    auto& rules = c.Derivazioni.front().Regole;
    const std::string tag = Sprintf("historical_event:%d", year);
    if (std::find(rules.begin(), rules.end(), tag) == rules.end()) rules.push_back(tag);
  }
  return conds;
}

std::vector<ProfiloCondizione>& applySurgicalHistoryDowngrade(std::vector<ProfiloCondizione>& conds) {
  const auto& vocab = negationPatterns();
  if (vocab.surgicalHistoryMarkers.empty()) return conds;
  for (auto& c : conds) {
    if (c.SoloAnamnesi || vocab.surgicalHistorySkipConditions.contains(c.Nome) || c.Derivazioni.empty()) continue;
    const bool all = std::all_of(c.Derivazioni.begin(), c.Derivazioni.end(), [&](const Derivazione& d) {
      return afterSurgicalMarker(d, vocab.surgicalHistoryMarkers);
    });
    if (!all) continue;
    downgrade(c, events.GravityCap);
    c.Derivazioni.front().Regole.push_back(Sprintf("surgical_history:%s", "pregresso_intervento"));
  }
  return conds;
}

}  // namespace breluna::engine
