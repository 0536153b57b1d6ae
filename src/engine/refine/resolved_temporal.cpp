#include "engine/refine/resolved_temporal.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/refine/diagnosis_exclusion.h"
#include "engine/refine/historical_events.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/icd9_variants.h"
#include "engine/tagging/record.h"

namespace breluna::engine {

resolvedTemporalFile resolvedTemporal;

namespace {

Result<int> ReadPositiveInt(const Json& doc, const char* key, int def) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return def;
  if (!it->is_number_integer()) return Fail(Errorf("%s: atteso un intero", key));
  const long long v = it->get<long long>();
  return v <= 0 ? def : static_cast<int>(v);
}

}  // namespace

startup::LoadResult loadResolvedTemporal(const jsondoc::Source& docs) {
  resolvedTemporal = {};
  auto doc = jsondoc::Load(docs, "resolved_temporal.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  resolvedTemporalFile f;
  auto minLen = ReadPositiveInt(*doc, "min_keyword_len", 5);
  if (!minLen) return startup::DocumentFailed(minLen.error());
  auto gap = ReadPositiveInt(*doc, "prefix_gap_max", 42);
  if (!gap) return startup::DocumentFailed(gap.error());
  f.MinKeywordLen = *minLen;
  f.PrefixGapMax = *gap;
  if (auto it = doc->find("sentence_boundary"); it != doc->end() && !it->is_null()) {
    if (!it->is_string()) return startup::DocumentFailed(Error("sentence_boundary: atteso un testo"));
    f.SentenceBoundary = it->get<std::string>();
  }
  if (f.SentenceBoundary.empty()) f.SentenceBoundary = ".;\n";
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"postfix_markers", &f.PostfixMarkers},     {"prefix_markers", &f.PrefixMarkers},
      {"procedure_markers", &f.ProcedureMarkers}, {"activity_markers", &f.ActivityMarkers},
      {"lato_dx_tokens", &f.LatoDxTokens},        {"lato_sn_tokens", &f.LatoSnTokens},
      {"lato_bilat_tokens", &f.LatoBilatTokens},  {"never_remove_conditions", &f.NeverRemoveConditions},
  };
  if (auto read = readMarkerLists(*doc, lists, f.ConnectorTokens); !read) return startup::DocumentFailed(read.error());
  auto healing = jsondoc::ReadStringList(*doc, "guarigione_inneschi");
  if (!healing) return startup::DocumentFailed(healing.error());
  for (auto& h : *healing)
    if (!h.empty()) f.HealingTriggers.push_back(text::ToLower(h));
  if (doc->contains("esclusione_inneschi")) {
    auto excl = jsondoc::ReadStringList(*doc, "esclusione_inneschi");
    if (!excl) return startup::DocumentFailed(excl.error());
    for (auto& h : *excl)
      if (!h.empty()) f.ExclusionTriggers.push_back(text::ToLower(h));
  }
  auto reach = ReadPositiveInt(*doc, "residuo_negazione_portata", 30);
  if (!reach) return startup::DocumentFailed(reach.error());
  f.NegatedResidueReach = *reach;
  // The word lists, lower-cased; a list the document leaves out stays empty.
  for (auto [key, dest] : {std::pair{"episodio_isolato_inneschi", &f.IsolatedEpisodeOpeners},
                           std::pair{"episodio_isolato_chiusure", &f.IsolatedEpisodeClosers},
                           std::pair{"episodio_concluso_da", &f.EpisodeEnders},
                           std::pair{"recidiva_negata", &f.RecurrenceDenied},
                           std::pair{"sedi_distali", &f.DistalSites},
                           std::pair{"amputazione_parole", &f.AmputationWords},
                           std::pair{"amputazione_livelli_maggiori", &f.MajorAmputationLevels},
                           std::pair{"varianti_lesione_arto", &f.LimbLesionVariants},
                           std::pair{"residuo_attivo", &f.ResidueWords}, std::pair{"residuo_negazioni", &f.ResidueNegations},
                           std::pair{"residuo_di_guarigione", &f.ScarWords},
                           std::pair{"lesione_di_sede_nomi", &f.SiteLesionKinds},
                           std::pair{"guarigione_incompleta", &f.UnfinishedHealing},
                           std::pair{"infezione_trattata_con", &f.InfectionTreatments},
                           std::pair{"frattura_guarita_inneschi", &f.HealedFractureTriggers},
                           std::pair{"frattura_guarita_residui", &f.HealedFractureResidues},
                           std::pair{"farmaco_sospeso_verbi", &f.DrugStopVerbs},
                           std::pair{"farmaco_sospeso_causa", &f.DrugStopCauses},
                           std::pair{"evento_contato_eventi", &f.CountedEvents},
                           std::pair{"evento_contato_inneschi", &f.CountedEventAsides},
                           std::pair{"evento_contato_gravita", &f.CountedEventSerious},
                           std::pair{"immagini_negative_esami", &f.NegativeImagingExams},
                           std::pair{"immagini_negative_reperti", &f.NegativeImagingFindings},
                           std::pair{"episodio_umore_datazioni", &f.PastMoodDating},
                           std::pair{"episodio_umore_fine_cura", &f.PastMoodCareEnded},
                           std::pair{"funzione_ripristinata_negazioni", &f.RestoredFunctionNegations},
                           std::pair{"funzione_ripristinata_riserve", &f.RestoredFunctionReserves}}) {
    if (!doc->contains(key)) continue;
    auto l = jsondoc::ReadStringList(*doc, key);
    if (!l) return startup::DocumentFailed(l.error());
    for (auto& w : *l)
      if (!w.empty()) dest->push_back(text::ToLower(w));
  }
  // The condition names, as written.
  for (auto [key, dest] : {std::pair{"evento_contato_condizioni", &f.CountedEventInjuries},
                           std::pair{"farmaco_sospeso_condizioni", &f.DrugEffectConditions},
                           std::pair{"frattura_guarita_condizioni", &f.HealedFractureConditions},
                           std::pair{"lesioni_dell_arto", &f.LimbLesions},
                           std::pair{"lesione_di_sede_condizioni", &f.SiteLesions},
                           std::pair{"infezione_trattata_condizioni", &f.TreatedInfections},
                           std::pair{"immagini_negative_condizioni", &f.NegativeImagingInjuries},
                           std::pair{"immagini_negative_lesioni", &f.NegativeImagingLesions},
                           std::pair{"episodio_umore_condizioni", &f.PastMoodConditions},
                           std::pair{"episodio_umore_disturbi_attuali", &f.PastMoodCurrentDisorders}}) {
    if (!doc->contains(key)) continue;
    auto l = jsondoc::ReadStringList(*doc, key);
    if (!l) return startup::DocumentFailed(l.error());
    *dest = {l->begin(), l->end()};
  }
  // The functions whose restoration ends their deficits: condition names as written, words lower-cased.
  if (auto it = doc->find("funzione_ripristinata"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("funzione_ripristinata: attesa una lista"));
    for (const auto& row : *it) {
      if (!row.is_object()) return startup::DocumentFailed(Error("funzione_ripristinata: atteso un oggetto per riga"));
      resolvedTemporalFile::FunzioneRipristinata fr;
      for (auto [key, dest] : {std::pair{"funzione", &fr.FunctionWords}, std::pair{"ripristino", &fr.RestoredWords}}) {
        auto l = jsondoc::ReadStringList(row, key);
        if (!l) return startup::DocumentFailed(l.error());
        for (auto& w : *l)
          if (!w.empty()) dest->push_back(text::ToLower(w));
      }
      auto conds = jsondoc::ReadStringList(row, "condizioni");
      if (!conds) return startup::DocumentFailed(conds.error());
      fr.Conditions = {conds->begin(), conds->end()};
      if (!fr.Conditions.empty() && !fr.FunctionWords.empty() && !fr.RestoredWords.empty())
        f.RestoredFunctions.push_back(std::move(fr));
    }
  }
  // How far the words of a sentence reach.
  for (auto [key, fallback, dest] : {std::tuple{"evento_contato_portata", 60, &f.CountedEventReach},
                                     std::tuple{"farmaco_sospeso_portata_causa", 30, &f.DrugStopCauseReach},
                                     std::tuple{"farmaco_sospeso_portata_verbo", 50, &f.DrugStopVerbReach}}) {
    auto n = ReadPositiveInt(*doc, key, fallback);
    if (!n) return startup::DocumentFailed(n.error());
    *dest = *n;
  }
  resolvedTemporal = std::move(f);
  const auto& r = resolvedTemporal;
  return startup::TableSizes{
      {"postfix_markers", r.PostfixMarkers.size()},     {"prefix_markers", r.PrefixMarkers.size()},
      {"procedure_markers", r.ProcedureMarkers.size()}, {"connector_tokens", r.ConnectorTokens.size()},
      {"activity_markers", r.ActivityMarkers.size()},   {"lato_dx_tokens", r.LatoDxTokens.size()},
      {"lato_sn_tokens", r.LatoSnTokens.size()},        {"lato_bilat_tokens", r.LatoBilatTokens.size()},  {"guarigione_inneschi", r.HealingTriggers.size()},
      {"esclusione_inneschi", r.ExclusionTriggers.size()},
      {"episodio_isolato_inneschi", r.IsolatedEpisodeOpeners.size()},
      {"episodio_isolato_chiusure", r.IsolatedEpisodeClosers.size()},
  };
}

namespace {

// How far past a keyword a postfix marker may stand (within its sentence).
constexpr size_t kResolvedPostfixReach = 40;

bool containsAnyOf(std::string_view text, const std::vector<std::string>& markers) {
  for (const auto& m : markers)
    if (text::Contains(text, m)) return true;
  return false;
}

}  // namespace

std::string_view resTempSentence(std::string_view text, size_t start, size_t end) {
  const auto& boundary = resolvedTemporal.SentenceBoundary;
  const size_t before = start == 0 ? std::string_view::npos : text.find_last_of(boundary, start - 1);
  const size_t from = before == std::string_view::npos ? 0 : before + 1;
  const size_t after = text.find_first_of(boundary, end);
  const size_t to = after == std::string_view::npos ? text.size() : after;
  return text.substr(from, to - from);
}

std::string occLatoAt(std::string_view sentence) {
  const auto& r = resolvedTemporal;
  const bool dx = containsAnyOf(sentence, r.LatoDxTokens);
  const bool sn = containsAnyOf(sentence, r.LatoSnTokens);
  if (containsAnyOf(sentence, r.LatoBilatTokens) || (dx && sn)) return "bilat";
  if (dx) return "dx";
  if (sn) return "sn";
  return "";
}

bool resTempGapOnlyConnectors(std::string_view gap) {
  return gapIsConnectors(gap, " ',.;-", resolvedTemporal.ConnectorTokens);
}

bool kwIsResolvedAt(std::string_view text, size_t start, size_t end) {
  const auto& r = resolvedTemporal;
  std::string_view after = text.substr(std::min(end, text.size()), kResolvedPostfixReach);
  if (postfixMarkerFollows(after.substr(0, after.find_first_of(r.SentenceBoundary)), r.PostfixMarkers)) return true;
  const size_t gapFrom = start > static_cast<size_t>(r.PrefixGapMax) ? start - r.PrefixGapMax : 0;
  const std::string_view stretch = text.substr(gapFrom, start - gapFrom);
  if (prefixMarkerGoverns(stretch, r.PrefixMarkers, " ',.;-", r.ConnectorTokens)) return true;
  return containsAnyOf(resTempSentence(text, start, end), r.ProcedureMarkers);
}

bool temporalIsResolved(std::string_view text, std::string_view condName) {
  const auto* keywords = catalogueKeywords(condName);
  if (keywords == nullptr) return false;
  bool resolved = false, sided = false;
  bool resolvedDx = false, resolvedSn = false, activeDx = false, activeSn = false;
  for (const auto& raw : *keywords) {
    const std::string kw = text::ToLower(text::TrimSpace(raw));
    if (kw.empty() || text::RuneCount(kw) < static_cast<size_t>(resolvedTemporal.MinKeywordLen)) continue;
    for (size_t s = text.find(kw); s != std::string_view::npos; s = text.find(kw, s + kw.size())) {
      const size_t e = s + kw.size();
      const std::string_view sentence = resTempSentence(text, s, e);
      if (containsAnyOf(sentence, resolvedTemporal.ActivityMarkers)) return false;
      const std::string side = occLatoAt(sentence);
      if (kwIsResolvedAt(text, s, e)) {
        resolved = true;
        if (side == "dx" || side == "sn") sided = true;
        resolvedDx |= side == "dx";
        resolvedSn |= side == "sn";
      } else {
        activeDx |= side == "dx";
        activeSn |= side == "sn";
      }
    }
  }
  if (!resolved) return false;
  return !(sided && ((activeDx && !resolvedDx) || (activeSn && !resolvedSn)));
}

namespace {

// What a mention's sentence says of a condition, by the step's own markers and by what the
// record asserts of the mention.
struct Lettura {
  bool resolved = false, sided = false, resolvedDx = false, resolvedSn = false, activeDx = false, activeSn = false;
};

// False when a sentence says the condition is active now (a relapse, a new finding): nothing is
// resolved then.
bool leggiMenzione(const Menzione& m, Lettura& l) {
  // A mention the report denies, gives to a relative, only plans or advises against says
  // nothing of the patient's condition, over or active.
  if (m.Stato != Asserzione::Presente && m.Stato != Asserzione::Risolta) return true;
  const std::string frase = text::ToLowerKeep(m.Frase);
  if (m.Inizio < m.FraseInizio || m.Fine - m.FraseInizio > frase.size()) return true;
  const size_t s = m.Inizio - m.FraseInizio, e = m.Fine - m.FraseInizio;
  const std::string_view sentence = resTempSentence(frase, s, e);
  if (containsAnyOf(sentence, resolvedTemporal.ActivityMarkers)) return false;
  const std::string side = occLatoAt(sentence);
  // Over by the step's own markers (operated, removed, consolidated …) or by the record: the
  // sentence says it healed, resolved or went into remission.
  if (m.Stato == Asserzione::Risolta || kwIsResolvedAt(frase, s, e)) {
    l.resolved = true;
    if (side == "dx" || side == "sn") l.sided = true;
    l.resolvedDx |= side == "dx";
    l.resolvedSn |= side == "sn";
  } else {
    l.activeDx |= side == "dx";
    l.activeSn |= side == "sn";
  }
  return true;
}

// The condition is over in the patient's reports: some mention says so and none says it is
// active again; a side still active keeps a condition resolved only on the other side.
bool risoltaNeiReferti(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  const std::vector<std::string> kws = searchKeywords(condName, resolvedTemporal.MinKeywordLen);
  if (kws.empty()) return false;
  Lettura l;
  for (const auto& r : referti)
    for (const Menzione& m : Occorrenze(r, kws))
      if (!leggiMenzione(m, l)) return false;
  if (!l.resolved) return false;
  return !(l.sided && ((l.activeDx && !l.resolvedDx) || (l.activeSn && !l.resolvedSn)));
}

// The sentence names a residue that no negation just before it denies («con shunt residuo»,
// not «senza gradiente residuo»): what the correction left is still there.
bool residuoNellaFrase(std::string_view sentence) {
  const auto& r = resolvedTemporal;
  const size_t reach = static_cast<size_t>(r.NegatedResidueReach);
  for (const auto& w : r.ResidueWords)
    for (size_t at = sentence.find(w); at != std::string_view::npos; at = sentence.find(w, at + w.size())) {
      // What healing leaves («residua cicatrice») is no residue of the lesion.
      size_t next = at + w.size();
      while (next < sentence.size() && text::IsWordAt(sentence, next)) ++next;
      while (next < sentence.size() && sentence[next] == ' ') ++next;
      if (std::any_of(r.ScarWords.begin(), r.ScarWords.end(),
                      [&](const std::string& s) { return sentence.substr(next).starts_with(s); }))
        continue;
      const size_t from = at > reach ? at - reach : 0;
      if (!containsAnyOf(sentence.substr(from, at - from), r.ResidueNegations)) return true;
    }
  return false;
}

// The record asserts the mention over by a word of healing, not merely past.
bool guaritaNellaMenzione(const Menzione& m) {
  if (m.Stato != Asserzione::Risolta) return false;
  if (residuoNellaFrase(text::ToLowerKeep(m.Frase))) return false;
  const std::string trigger = text::ToLower(m.Innesco);
  return std::any_of(resolvedTemporal.HealingTriggers.begin(), resolvedTemporal.HealingTriggers.end(),
                     [&](const std::string& h) { return trigger.starts_with(h); });
}

// The report denies the diagnosis itself: not confirmed, its criteria not met.
bool esclusaNellaMenzione(const Menzione& m) {
  if (m.Stato != Asserzione::Negata) return false;
  const std::string trigger = text::ToLower(m.Innesco);
  return std::any_of(resolvedTemporal.ExclusionTriggers.begin(), resolvedTemporal.ExclusionTriggers.end(),
                     [&](const std::string& h) { return trigger.starts_with(h); });
}

// The side a mention's sentence gives it ("" when none).
std::string latoDellaMenzione(const Menzione& m) { return occLatoAt(text::ToLowerKeep(m.Frase)); }

// Two names of one condition's keywords name the same disease when one holds the other: the
// healed «delirium» ends the «delirium ipercinetico» the same letter told before.
bool stessaMalattia(std::string_view a, std::string_view b) {
  const std::string la = text::ToLower(a), lb = text::ToLower(b);
  return la.size() <= lb.size() ? text::Contains(lb, la) : text::Contains(la, lb);
}

// A report that names a condition as present and, further on, the same words as healed on the
// same side (the discharge diagnosis, then the course: «…, risolta al controllo») tells how the
// episode ended; a present mention after the healing one («Conclusioni: …») keeps it. With
// perNomeGenerale, a healed name that the present one holds («delirium» after «delirium
// ipercinetico») is the same words.
bool chiusaPiuAvanti(const std::vector<std::pair<size_t, Menzione>>& own, size_t referto, const Menzione& presente,
                     bool perNomeGenerale) {
  const std::string lato = latoDellaMenzione(presente);
  // The list of the report's diagnoses names what the stay diagnosed, the episodes it ended too:
  // the report's own telling of the episode ended («delirium risolto» in its course) ends the
  // list's line, whichever comes first. An episode the history tells as ended is another one.
  const bool elencoDiDiagnosi = presente.Sezione == "diagnosi" || presente.Sezione == "conclusioni";
  return std::any_of(own.begin(), own.end(), [&](const std::pair<size_t, Menzione>& o) {
    const Menzione& m = o.second;
    const bool prima = elencoDiDiagnosi && m.Inizio < presente.Inizio && m.Sezione != "anamnesi";
    return o.first == referto && (m.Inizio > presente.Inizio || prima) && guaritaNellaMenzione(m) &&
           (perNomeGenerale ? stessaMalattia(m.Valore, presente.Valore)
                            : text::ToLower(m.Valore) == text::ToLower(presente.Valore)) &&
           latoDellaMenzione(m) == lato;
  });
}

// Any condition: healed in the patient's reports. What the newest report that names it says
// decides, as for a course of therapy: one of its mentions is asserted healed, none present, and
// none of their sentences shows activity. An older report that gives the condition as present
// (the discharge letter of the episode) is what the healing ended; a newer one («recidiva», a
// list of current problems) keeps it, and a mention only past («pregressa …») neither heals nor
// keeps it. A report without a date that gives it as present cannot be placed before the healing.
// Within one report, a present mention the same report later calls healed is ended by it.
bool guaritaNeiReferti(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  if (resolvedTemporal.HealingTriggers.empty()) return false;
  const std::vector<std::string> kws = searchKeywords(condName, resolvedTemporal.MinKeywordLen);
  std::vector<std::pair<size_t, Menzione>> own;
  // Judged as the kind the condition is: a complication is ended by the operation that names it.
  const std::string_view tipo = TipoCondizione(condName);
  for (size_t i = 0; i < referti.size(); ++i)
    for (Menzione& m : Occorrenze(referti[i], kws, tipo))
      if (DelPaziente(m) || esclusaNellaMenzione(m)) own.emplace_back(i, std::move(m));
  if (own.empty()) return false;
  Time newest{};
  for (const auto& [i, _] : own) newest = std::max(newest, referti[i].Data);
  // The general name healed ends the specific one told before, but for an acute failure of a stay,
  // whose closed episode the history keeps (historical_events.h) unless the letter heals it by
  // the same words.
  const bool general = !historicalEvents().EpisodiDelRicovero.contains(std::string(condName));
  bool healed = false;
  // A diagnosis the newest report that names it does not confirm is over like a healed one.
  for (const auto& [i, m] : own)
    if (referti[i].Data == newest && esclusaNellaMenzione(m)) healed = true;
  for (const auto& [i, m] : own) {
    const Time date = referti[i].Data;
    if (m.Stato == Asserzione::Presente && (IsZero(date) || date == newest) && !chiusaPiuAvanti(own, i, m, general)) return false;
    if (date != newest) continue;
    if (containsAnyOf(text::ToLowerKeep(m.Frase), resolvedTemporal.ActivityMarkers)) return false;
    healed |= guaritaNellaMenzione(m);
  }
  return healed;
}

// How far past the name the word that ended the episode may stand.
constexpr size_t kEpisodeEnderReach = 40;
// How far past the name the comma clause that ends the episode may open.
constexpr size_t kEpisodeEnderClauseReach = 64;

// The word that ended the episode follows the name in its own clause («fibrillazione atriale
// cardiovertita nel 2020») or opens the comma clause right after it («FA parossistica nel 2021,
// ripristino spontaneo del ritmo sinusale»): a clause that opens with another word speaks of
// something else.
bool enderAfterName(std::string_view frase, size_t e) {
  const auto& r = resolvedTemporal;
  std::string_view after = frase.substr(e, std::min(kEpisodeEnderClauseReach, frase.size() - e));
  if (size_t stop = after.find_first_of(";.("); stop != std::string_view::npos) after = after.substr(0, stop);
  const size_t comma = after.find(',');
  if (containsAnyOf(after.substr(0, std::min(comma, kEpisodeEnderReach)), r.EpisodeEnders)) return true;
  if (comma == std::string_view::npos) return false;
  std::string_view next = after.substr(comma + 1);
  next.remove_prefix(std::min(next.find_first_not_of(' '), next.size()));
  return std::any_of(r.EpisodeEnders.begin(), r.EpisodeEnders.end(),
                     [&](const std::string& w) { return next.starts_with(w); });
}

// The word that ended the episode follows the name and the report denies that it came back, in
// the same sentence («, non recidive») or in the one right after it, which goes on telling the
// episode («…, cardiovertita con flecainide; da allora sempre in ritmo sinusale»).
bool endedWithoutRecurrence(std::string_view frase, size_t e, std::string_view sentence, bool deniedNext) {
  const auto& r = resolvedTemporal;
  if (r.EpisodeEnders.empty() || r.RecurrenceDenied.empty() || e > frase.size()) return false;
  return enderAfterName(frase, e) && (deniedNext || containsAnyOf(sentence, r.RecurrenceDenied));
}

// How far before a condition's name the words that make its episode the only one may stand.
constexpr size_t kIsolatedOpenerReach = 48;

// The mention's sentence tells a single episode that ended: an isolation word just before the
// name («un singolo episodio di …») and a closing word in the sentence («rientrato», «senza
// recidive»). The closing words are taken out before the activity check, so a recurrence they
// deny does not keep the episode open; a recurrence written plainly does.
bool episodioIsolatoChiuso(const Menzione& m, bool deniedNext) {
  const auto& r = resolvedTemporal;
  std::string frase = text::ToLowerKeep(m.Frase);
  if (m.Inizio < m.FraseInizio || m.Fine - m.FraseInizio > frase.size()) return false;
  const size_t s = m.Inizio - m.FraseInizio, e = m.Fine - m.FraseInizio;
  const std::string_view sentence = resTempSentence(frase, s, e);
  const size_t sentenceStart = static_cast<size_t>(sentence.data() - frase.data());
  const size_t from = std::max(sentenceStart, s > kIsolatedOpenerReach ? s - kIsolatedOpenerReach : size_t{0});
  if (!containsAnyOf(std::string_view(frase).substr(from, s - from), r.IsolatedEpisodeOpeners) &&
      !endedWithoutRecurrence(frase, e, sentence, deniedNext))
    return false;
  std::string rest(sentence);
  // A recurrence denied in the sentence after closes the ended episode as well.
  bool closed = deniedNext && endedWithoutRecurrence(frase, e, sentence, deniedNext);
  for (const auto& c : r.IsolatedEpisodeClosers)
    for (size_t at = rest.find(c); at != std::string::npos; at = rest.find(c, at)) {
      closed = true;
      rest.replace(at, c.size(), std::string(c.size(), ' '));
    }
  return closed && !containsAnyOf(rest, r.ActivityMarkers);
}

// The longest gap between a sentence's end and the next sentence's start: the separator and a blank.
constexpr size_t kNextSentenceGap = 3;

// The sentence right after the mention's denies a recurrence («…; da allora in ritmo sinusale»).
bool recidivaNegataDopo(const RefertoAnnotato& r, const Menzione& m) {
  const size_t end = m.FraseInizio + m.Frase.size();
  for (const Menzione& d : Occorrenze(r, resolvedTemporal.RecurrenceDenied, "frase"))
    if (d.FraseInizio >= end && d.FraseInizio <= end + kNextSentenceGap) return true;
  return false;
}

// Any condition, a recurring one included: every mention of the patient that the newest report
// naming it gives is a single episode already closed, and no other report of that date or
// undated names it otherwise. An older report naming it as present is the letter of that
// episode.
bool episodioIsolatoNeiReferti(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  if (resolvedTemporal.IsolatedEpisodeOpeners.empty() || resolvedTemporal.IsolatedEpisodeClosers.empty()) return false;
  const std::vector<std::string> kws = searchKeywords(condName, resolvedTemporal.MinKeywordLen);
  if (kws.empty()) return false;
  std::vector<std::pair<size_t, Menzione>> own;
  for (size_t i = 0; i < referti.size(); ++i)
    for (Menzione& m : Occorrenze(referti[i], kws))
      if (DelPaziente(m)) own.emplace_back(i, std::move(m));
  std::vector<bool> closed;
  Time closedAt{};
  bool any = false;
  for (const auto& [i, m] : own) {
    closed.push_back(episodioIsolatoChiuso(m, recidivaNegataDopo(referti[i], m)));
    if (!closed.back()) continue;
    any = true;
    closedAt = std::max(closedAt, referti[i].Data);
  }
  if (!any) return false;
  for (size_t k = 0; k < own.size(); ++k) {
    const Time date = referti[own[k].first].Data;
    if (!closed[k] && (IsZero(date) || date >= closedAt)) return false;
  }
  return true;
}

// The side a sentence gives ("dx", "sn"), or "" when it gives none or both.
std::string latoUnico(std::string_view sentence) {
  const std::string side = occLatoAt(sentence);
  return side == "dx" || side == "sn" ? side : std::string();
}

// Every mention of the patient's limb lesion stands in a sentence that places it on the foot of
// one side, and a report of the same date or later tells an amputation done on that side above
// the foot («sottoposto ad amputazione di gamba destra»). A lesion without a side, one of the
// other foot, or one a later report still names, stays.
// The words are the lesion's: a condition's keywords, or the variant word that gave a disease
// its lesion («arteriopatia … con gangrena»).
bool lesioneToltaDallAmputazione(const std::vector<RefertoAnnotato>& referti, const std::vector<std::string>& kws) {
  const auto& r = resolvedTemporal;
  if (kws.empty() || r.AmputationWords.empty() || r.MajorAmputationLevels.empty()) return false;
  // The sides on which an amputation above the foot was done, with the date of its report.
  std::vector<std::pair<std::string, Time>> amputazioni;
  for (const auto& ref : referti)
    for (const Menzione& m : Occorrenze(ref, r.AmputationWords, "procedura")) {
      if (m.Stato != Asserzione::Presente && m.Stato != Asserzione::Risolta) continue;
      const std::string frase = text::ToLowerKeep(m.Frase);
      const std::string side = latoUnico(frase);
      if (!side.empty() && containsAnyOf(frase, r.MajorAmputationLevels)) amputazioni.emplace_back(side, ref.Data);
    }
  if (amputazioni.empty()) return false;
  bool any = false;
  for (const auto& ref : referti)
    for (const Menzione& m : Occorrenze(ref, kws)) {
      if (!DelPaziente(m)) continue;
      const std::string frase = text::ToLowerKeep(m.Frase);
      const std::string side = latoUnico(frase);
      if (side.empty() || !containsAnyOf(frase, r.DistalSites)) return false;
      const bool removed = std::any_of(amputazioni.begin(), amputazioni.end(), [&](const auto& a) {
        return a.first == side && (IsZero(ref.Data) || IsZero(a.second) ? ref.Data == a.second : a.second >= ref.Data);
      });
      if (!removed) return false;
      any = true;
    }
  return any;
}

bool rimossaDallAmputazione(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  if (!resolvedTemporal.LimbLesions.contains(std::string(condName))) return false;
  return lesioneToltaDallAmputazione(referti, searchKeywords(condName, resolvedTemporal.MinKeywordLen));
}

// A disease whose code is the variant of a limb lesion (one of LimbLesionVariants: «gangrena»)
// whose every mention the amputation of its limb took away is that disease without the lesion:
// the code and label its other words support, else the catalogue's own. The disease stays (the
// other limb's arteries, the claudication); only the lesion is over.
void lesioneDellaVarianteTolta(const std::vector<RefertoAnnotato>& referti, ProfiloCondizione& c) {
  const auto& r = resolvedTemporal;
  const auto variants = conditionVariants.find(c.Nome);
  if (variants == conditionVariants.end()) return;
  const std::string code(text::TrimSpace(c.CodiceICD9));
  for (const icd9Variant& v : variants->second) {
    if (v.Code != code || std::ranges::none_of(r.LimbLesionVariants, [&](const std::string& w) { return v.Keyword == w; }))
      continue;
    if (!lesioneToltaDallAmputazione(referti, {v.Keyword})) return;
    // The words left once every lesion word is blanked choose among the other variants.
    std::string rest = text::ToLower(c.Contesto);
    for (const auto& w : r.LimbLesionVariants)
      for (size_t at = rest.find(w); at != std::string::npos; at = rest.find(w, at + w.size()))
        rest.replace(at, w.size(), std::string(w.size(), ' '));
    const ICD9VariantChoice other = ResolveICD9VariantWithGravity(c.Nome, rest);
    const auto base = conditionCodes.find(c.Nome);
    const std::string label = other.ok ? other.label : base != conditionCodes.end() ? base->second.Label : std::string();
    if (label.empty()) return;
    log::Printf("[resolved_temporal] %q (%s): la lesione dell'arto amputato non c'e' piu' -> %q", c.Label, c.CodiceICD9, label);
    c.CodiceICD9 = other.ok ? other.code : base->second.Codice;
    c.Label = label;
    if (auto g = conditionGravity.find(c.Nome); g != conditionGravity.end())
      c.Gravity = other.ok && other.gravityOverride ? *other.gravityOverride : g->second;
    if (!c.Derivazioni.empty()) c.Derivazioni.front().Regole.push_back("lesione_tolta:" + v.Keyword);
    return;
  }
}

// A fracture every mention of which the record asserts healed, by a word of healing or one of the
// fracture's own («frattura del polso nel 2021, consolidata»), no sentence of them writing what it left
// behind: a healed bone with nothing written of it is no finding today. One mention present, or
// a sentence that names after-effects («esiti», «consolidata in posizione viziosa», «con
// limitazione»), keeps it.
bool fratturaGuaritaSenzaEsiti(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  const auto& r = resolvedTemporal;
  if (!r.HealedFractureConditions.contains(std::string(condName)) || r.HealedFractureTriggers.empty()) return false;
  const std::vector<std::string> kws = searchKeywords(condName, r.MinKeywordLen);
  if (kws.empty()) return false;
  bool any = false;
  for (const auto& ref : referti)
    for (const Menzione& m : Occorrenze(ref, kws)) {
      if (!DelPaziente(m)) continue;
      if (m.Stato != Asserzione::Risolta) return false;
      const std::string trigger = text::ToLower(m.Innesco);
      if (!guaritaNellaMenzione(m) && std::none_of(r.HealedFractureTriggers.begin(), r.HealedFractureTriggers.end(),
                                                    [&](const std::string& h) { return trigger.starts_with(h); }))
        return false;
      if (containsAnyOf(text::ToLowerKeep(m.Frase), r.HealedFractureResidues)) return false;
      any = true;
    }
  return any;
}

// The mention stands as the reason a drug was stopped or changed: in its clause, a cause word
// close before the name and a stop verb close before the cause word, with no comma between them
// («sospesa per iponatriemia», «interrotto nel 2024 per comparsa di bradicardia»). A trouble told
// on its own («bradicardia sinusale sintomatica, impianto di PM») is none.
bool causaDiUnFarmacoSospeso(const Menzione& m) {
  const auto& r = resolvedTemporal;
  const std::string frase = text::ToLowerKeep(m.Frase);
  if (m.Inizio < m.FraseInizio || m.Inizio - m.FraseInizio > frase.size()) return false;
  const std::string_view before = std::string_view(frase).substr(0, m.Inizio - m.FraseInizio);
  const size_t clause = before.find_last_of(".;:");
  const std::string_view own = clause == std::string_view::npos ? before : before.substr(clause + 1);
  const size_t causeFrom = own.size() > static_cast<size_t>(r.DrugStopCauseReach) ? own.size() - r.DrugStopCauseReach : 0;
  for (const auto& c : r.DrugStopCauses) {
    const size_t at = own.rfind(c);
    if (at == std::string_view::npos || at < causeFrom || (at > 0 && text::IsWordAt(own, at - 1))) continue;
    if (own.substr(at).find(',') != std::string_view::npos) continue;
    const size_t verbFrom = at > static_cast<size_t>(r.DrugStopVerbReach) ? at - r.DrugStopVerbReach : 0;
    const std::string_view lead = own.substr(verbFrom, at - verbFrom);
    for (const auto& v : r.DrugStopVerbs) {
      const size_t vat = lead.rfind(v);
      if (vat == std::string_view::npos || (vat > 0 && text::IsWordAt(lead, vat - 1))) continue;
      if (lead.substr(vat).find(',') == std::string_view::npos) return true;
    }
  }
  return false;
}

// The mention is a minor injury told inside a count of events: the sentence names the events
// before it («tre cadute negli ultimi mesi»), an opening close before the name picks one of them
// («in occasione di una delle quali»), and nothing in the sentence makes the injury serious.
bool lesioneDentroUnConteggio(const Menzione& m) {
  const auto& r = resolvedTemporal;
  const std::string frase = text::ToLowerKeep(m.Frase);
  if (m.Inizio < m.FraseInizio || m.Fine - m.FraseInizio > frase.size()) return false;
  const size_t s = m.Inizio - m.FraseInizio, e = m.Fine - m.FraseInizio;
  const std::string_view sentence = resTempSentence(frase, s, e);
  const size_t from = static_cast<size_t>(sentence.data() - frase.data());
  const std::string_view before = std::string_view(frase).substr(from, s - from);
  const size_t near = before.size() > static_cast<size_t>(r.CountedEventReach) ? before.size() - r.CountedEventReach : 0;
  size_t aside = std::string_view::npos;
  for (const auto& a : r.CountedEventAsides)
    if (size_t at = before.find(a, near); at != std::string_view::npos) aside = std::min(aside, at);
  if (aside == std::string_view::npos) return false;
  if (!containsAnyOf(before.substr(0, aside), r.CountedEvents)) return false;
  return !containsAnyOf(sentence, r.CountedEventSerious);
}

// Whether the patient's mentions of the condition (there is at least one) all satisfy `told`.
template <typename Told>
bool everyMentionOfThePatient(const std::vector<RefertoAnnotato>& referti, std::string_view condName, Told told) {
  const std::vector<std::string> kws = searchKeywords(condName, resolvedTemporal.MinKeywordLen);
  if (kws.empty()) return false;
  bool any = false;
  for (const auto& ref : referti)
    for (const Menzione& m : Occorrenze(ref, kws)) {
      if (!DelPaziente(m)) continue;
      if (!told(m)) return false;
      any = true;
    }
  return any;
}

// A minor injury every mention of which is told inside a count of events: an aside of the
// history, no pathology of its own.
bool soloDentroConteggiDiEventi(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  const auto& r = resolvedTemporal;
  if (!r.CountedEventInjuries.contains(std::string(condName)) || r.CountedEventAsides.empty()) return false;
  return everyMentionOfThePatient(referti, condName, lesioneDentroUnConteggio);
}

// A minor injury of a fall every report of which images the struck part and finds it sound (a
// head injury with a negative CT): the fall's event, no disease. A lesion the profile holds, or
// one report of the injury without such imaging, keeps it.
bool traumaConImmaginiNegative(const ClinicalProfile& p, std::string_view condName) {
  const auto& r = resolvedTemporal;
  if (!r.NegativeImagingInjuries.contains(std::string(condName)) || r.NegativeImagingExams.empty() ||
      r.NegativeImagingFindings.empty())
    return false;
  if (std::ranges::any_of(p.Condizioni, [&](const ProfiloCondizione& c) { return r.NegativeImagingLesions.contains(c.Nome); }))
    return false;
  const std::vector<std::string> kws = searchKeywords(condName, r.MinKeywordLen);
  if (kws.empty()) return false;
  bool any = false;
  for (const auto& ref : p.Referti) {
    const std::vector<Menzione> own = Occorrenze(ref, kws);
    if (std::ranges::none_of(own, [](const Menzione& m) { return DelPaziente(m); })) continue;
    const bool negative = std::ranges::any_of(Occorrenze(ref, r.NegativeImagingExams, "esame"), [&](const Menzione& m) {
      return containsAnyOf(text::ToLower(m.Frase), r.NegativeImagingFindings);
    });
    if (!negative) return false;
    any = true;
  }
  return any;
}

// A drug's trouble every mention of which is the reason a drug was stopped or changed: a past
// side effect, over with the drug.
bool soloCausaDiFarmaciSospesi(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  const auto& r = resolvedTemporal;
  if (!r.DrugEffectConditions.contains(std::string(condName)) || r.DrugStopVerbs.empty() || r.DrugStopCauses.empty())
    return false;
  return everyMentionOfThePatient(referti, condName, causaDiUnFarmacoSospeso);
}

// The sentence of the mention dates its episode before its report: a year earlier than the
// report's, an age at which it happened («a 19 anni», «all'età di 20 anni»), or a dating word of
// the document («anni fa», «in adolescenza»).
bool datataNelPassato(std::string_view sentence, int reportYear) {
  static const RE2 kAge(R"((?:^|\W)(?:a|all'et(?:à|a')\s+di)\s+\d{1,2}\s+anni\b)");
  if (RE2::PartialMatch(re2::StringPiece(sentence.data(), sentence.size()), kAge)) return true;
  if (containsAnyOf(sentence, resolvedTemporal.PastMoodDating)) return true;
  if (reportYear <= 0) return false;
  for (size_t i = 0; i + 4 <= sentence.size(); ++i) {
    if ((i > 0 && text::IsAsciiDigit(static_cast<unsigned char>(sentence[i - 1]))) ||
        (i + 4 < sentence.size() && text::IsAsciiDigit(static_cast<unsigned char>(sentence[i + 4]))))
      continue;
    int y = 0;
    bool digits = true;
    for (size_t k = 0; k < 4 && digits; ++k) {
      const unsigned char c = static_cast<unsigned char>(sentence[i + k]);
      digits = text::IsAsciiDigit(c);
      y = y * 10 + (c - '0');
    }
    if (digits && y >= 1950 && y < reportYear) return true;
  }
  return false;
}

// A mood episode of the past beside another major psychiatric disorder now: every mention of the
// patient is dated before its report and tells its care ended, and none shows activity once the
// recurrences it denies are taken out. A depression told without a date, or one still treated,
// stays a disorder of its own.
bool episodioDellUmorePassato(const ClinicalProfile& p, std::string_view condName) {
  const auto& r = resolvedTemporal;
  if (!r.PastMoodConditions.contains(std::string(condName)) || r.PastMoodCareEnded.empty()) return false;
  if (std::ranges::none_of(p.Condizioni,
                           [&](const ProfiloCondizione& c) { return r.PastMoodCurrentDisorders.contains(c.Nome); }))
    return false;
  const std::vector<std::string> kws = searchKeywords(condName, r.MinKeywordLen);
  if (kws.empty()) return false;
  bool any = false;
  for (const auto& ref : p.Referti)
    for (const Menzione& m : Occorrenze(ref, kws)) {
      if (!DelPaziente(m)) continue;
      const std::string frase = text::ToLowerKeep(m.Frase);
      if (m.Inizio < m.FraseInizio || m.Fine - m.FraseInizio > frase.size()) return false;
      std::string sentence(resTempSentence(frase, m.Inizio - m.FraseInizio, m.Fine - m.FraseInizio));
      const int year = IsZero(ref.Data) ? 0 : ToLocal(ref.Data).year;
      if (!datataNelPassato(sentence, year) || !containsAnyOf(sentence, r.PastMoodCareEnded)) return false;
      for (const auto* words : {&r.RecurrenceDenied, &r.IsolatedEpisodeClosers})
        for (const auto& c : *words)
          for (size_t at = sentence.find(c); at != std::string::npos; at = sentence.find(c, at))
            sentence.replace(at, c.size(), std::string(c.size(), ' '));
      if (containsAnyOf(sentence, r.ActivityMarkers)) return false;
      any = true;
    }
  return any;
}

// The word w stands in text at a word's start.
bool allaParola(std::string_view text, size_t at) { return at == 0 || !text::IsWordAt(text, at - 1); }

// The clause of the function word at `at` in a lower-cased sentence (between commas, semicolons
// and full stops) writes the function restored: a restoring word at a word's start, no denial
// before it in the clause, and no reserve in the clause («test di deglutizione superato», «dieta
// libera»; not «non superato», «dieta libera con addensanti»).
bool clausolaRipristina(std::string_view frase, size_t at, const resolvedTemporalFile::FunzioneRipristinata& row) {
  const auto& r = resolvedTemporal;
  const size_t before = at == 0 ? std::string_view::npos : frase.find_last_of(",;.", at - 1);
  const size_t from = before == std::string_view::npos ? 0 : before + 1;
  const size_t after = frase.find_first_of(",;.", at);
  const std::string_view clause = frase.substr(from, (after == std::string_view::npos ? frase.size() : after) - from);
  if (containsAnyOf(clause, r.RestoredFunctionReserves)) return false;
  for (const auto& w : row.RestoredWords)
    for (size_t k = clause.find(w); k != std::string_view::npos; k = clause.find(w, k + 1))
      if (allaParola(clause, k) && !containsAnyOf(clause.substr(0, k), r.RestoredFunctionNegations)) return true;
  return false;
}

// A deficit of a function (a row of the restored functions) ended in other words than its name:
// a report writes the function restored after every mention of the deficit it holds, and every
// other report that names the deficit as the patient's is dated before it. A mention after the
// restoration («alla dimissione persiste disfagia»), in a newer report, or in a report that
// cannot be placed before it, keeps the deficit.
bool funzioneRipristinataNeiReferti(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  const auto& rows = resolvedTemporal.RestoredFunctions;
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& fr) { return fr.Conditions.contains(std::string(condName)); });
  if (row == rows.end()) return false;
  const std::vector<std::string> kws = searchKeywords(condName, resolvedTemporal.MinKeywordLen);
  if (kws.empty()) return false;
  std::vector<std::pair<size_t, Menzione>> own;
  for (size_t i = 0; i < referti.size(); ++i)
    for (Menzione& m : Occorrenze(referti[i], kws))
      if (DelPaziente(m)) own.emplace_back(i, std::move(m));
  if (own.empty()) return false;
  for (size_t i = 0; i < referti.size(); ++i) {
    size_t restoredAt = std::string_view::npos;
    for (const Menzione& f : Occorrenze(referti[i], row->FunctionWords, "frase")) {
      if (!DelPaziente(f) || f.Inizio < f.FraseInizio) continue;
      const std::string frase = text::ToLowerKeep(f.Frase);
      const size_t at = f.Inizio - f.FraseInizio;
      if (at >= frase.size() || !allaParola(frase, at) || !clausolaRipristina(frase, at, *row)) continue;
      restoredAt = restoredAt == std::string_view::npos ? f.Inizio : std::max(restoredAt, f.Inizio);
    }
    if (restoredAt == std::string_view::npos) continue;
    const Time day = referti[i].Data;
    const bool ended = std::all_of(own.begin(), own.end(), [&](const std::pair<size_t, Menzione>& o) {
      if (o.first == i) return o.second.Inizio < restoredAt;
      const Time other = referti[o.first].Data;
      return !IsZero(day) && !IsZero(other) && other < day;
    });
    if (ended) return true;
  }
  return false;
}

// How far past an infection's name the words that tell it treated may stand.
constexpr size_t kTreatedInfectionReach = 60;

// The longest stretch an abbreviation's full stop («E. coli») may cut off after a name.
constexpr size_t kAbbreviationCut = 8;

// The cure t stands in the sentence of the infection m: no semicolon between them, and a full
// stop between them only as an abbreviation's, close after the name («(E. coli), trattata …»).
bool curaDellaStessaFrase(const Menzione& m, const Menzione& t) {
  if (t.Inizio < t.FraseInizio || t.Inizio - t.FraseInizio > t.Frase.size()) return false;
  const std::string_view tFrase(t.Frase);
  if (t.FraseInizio <= m.Fine) return tFrase.substr(m.Fine - t.FraseInizio, t.Inizio - m.Fine).find(';') == std::string_view::npos;
  const size_t mEnd = m.FraseInizio + m.Frase.size();
  return mEnd >= m.Fine && mEnd - m.Fine <= kAbbreviationCut &&
         tFrase.substr(0, t.Inizio - t.FraseInizio).find(';') == std::string_view::npos;
}

// The year a problem list's row opens with, just before the name («2023 IVU ricorrenti», «2022
// infezioni urinarie …»): a four-digit year from 1950 that at most two words part from the name; 0
// when none.
int annoInApertura(std::string_view before) {
  static const RE2 kYear(R"((?:^|\W)((?:19[5-9]|20\d)\d)\W+(?:\w+\W+){0,2}$)");
  int year = 0;
  if (!RE2::PartialMatch(re2::StringPiece(before.data(), before.size()), kYear, &year)) return 0;
  return year;
}

// An acute infection (one of TreatedInfections) a report tells treated in its course («infezione
// delle vie urinarie, trattata con antibiotico») is over once a newer report follows it: every
// other mention of the patient is that report's own (its list of diagnoses) or a line dated before
// it (a row of a problem list, «2023 IVU ricorrenti»), and no sentence of them shows activity. A
// report after it that names the infection of its own day (still treated), or one without a date,
// keeps it; so does the newest report telling it treated, as the cure may go on after it.
bool infezioneTrattataNeiReferti(const std::vector<RefertoAnnotato>& referti, std::string_view condName) {
  const auto& r = resolvedTemporal;
  if (!r.TreatedInfections.contains(std::string(condName)) || r.InfectionTreatments.empty()) return false;
  const std::vector<std::string> kws = searchKeywords(condName, r.MinKeywordLen);
  if (kws.empty()) return false;
  std::vector<std::pair<size_t, Menzione>> own;
  Time newest{};
  for (size_t i = 0; i < referti.size(); ++i) {
    if (IsZero(referti[i].Data)) continue;
    newest = std::max(newest, referti[i].Data);
  }
  for (size_t i = 0; i < referti.size(); ++i)
    for (Menzione& m : Occorrenze(referti[i], kws))
      if (DelPaziente(m)) own.emplace_back(i, std::move(m));
  for (const auto& [i, m] : own) {
    const Time day = referti[i].Data;
    if (IsZero(day) || day >= newest || m.Inizio < m.FraseInizio) continue;
    const bool treated = std::ranges::any_of(Occorrenze(referti[i], r.InfectionTreatments, "frase"), [&](const Menzione& t) {
      return t.Inizio >= m.Fine && t.Inizio - m.Fine <= kTreatedInfectionReach && curaDellaStessaFrase(m, t);
    });
    if (!treated) continue;
    const int year = ToLocal(day).year;
    const bool ended = std::all_of(own.begin(), own.end(), [&](const std::pair<size_t, Menzione>& o) {
      const Menzione& other = o.second;
      if (containsAnyOf(text::ToLowerKeep(other.Frase), r.ActivityMarkers)) return false;
      if (o.first == i) return true;
      // A row of a problem list opens with its year («2023 IVU ricorrenti»).
      if (other.Inizio >= other.FraseInizio && other.Inizio - other.FraseInizio <= other.Frase.size()) {
        const std::string lower = text::ToLowerKeep(other.Frase);
        const int row = annoInApertura(std::string_view(lower).substr(0, other.Inizio - other.FraseInizio));
        if (row > 0) return row < year;
      }
      const Time told = IsZero(other.Data) ? referti[o.first].Data : other.Data;
      return !IsZero(told) && told < day;
    });
    if (ended) return true;
  }
  return false;
}

// A lesion a newer report tells as healed under another name of its kind («ulcera del tallone
// guarita» after the «ulcera da pressione del tallone» of a discharge letter) is the same lesion,
// over: a condition of the same ICD-9 category healed in the newer report, whose words name the
// site the older one's label writes, with no report naming the older one after it. A label that
// writes no site of its own is not told apart from another lesion of its kind: it stays.
// How many words after a lesion's name may write its site («… del tallone destro»).
constexpr int kSiteWordsAfterName = 3;

bool guaritaSottoAltroNome(const ClinicalProfile& profile, const ProfiloCondizione& c) {
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  if (code.size() < 3 || !std::isdigit(static_cast<unsigned char>(code[0]))) return false;
  const Time last = IsZero(c.DataUltimaMenzione) ? c.Data : c.DataUltimaMenzione;
  if (IsZero(last)) return false;
  static const std::set<std::string, std::less<>> kGeneric = {
      "lesione", "lesioni", "ulcera", "ulcere", "piaga", "piaghe", "decubito", "pressione", "cronica", "cronico",
      "cutanea", "cutaneo", "della", "dello", "degli", "delle", "stadio", "grado", "sinistro", "sinistra", "destro",
      "destra", "bilaterale"};
  const std::string label = text::ToLower(c.Label);
  for (const auto& h : profile.Condizioni) {
    if (&h == &c || h.Nome == c.Nome || !text::TrimSpace(h.CodiceICD9).starts_with(code.substr(0, 3))) continue;
    const std::string tempo = text::ToLower(h.Modifiers.TempoQualitativo);
    if (!tempo.starts_with("guarit") && !tempo.starts_with("risolt")) continue;
    const Time healed = IsZero(h.DataUltimaMenzione) ? h.Data : h.DataUltimaMenzione;
    if (IsZero(healed) || healed <= last) continue;
    const std::string own = text::ToLower(h.Label), told = text::ToLower(h.Contesto);
    bool site = false, otherSite = false;
    for (std::string_view w : text::Fields(label)) {
      if (w.size() < 5 || kGeneric.contains(w) || text::Contains(own, w)) continue;
      (text::Contains(told, w) ? site : otherSite) = true;
    }
    if (site && !otherSite) return true;
  }
  // The newer report may tell it healed in words of its kind the catalogue holds no keyword for
  // («lesione sacrale guarita, residua cicatrice» after a «lesione da pressione sacrale»): the
  // clause that names the label's site names a word of the lesion's kind before it and is asserted
  // healed, not told unfinished («in via di guarigione», «non ancora guarita»).
  const auto& r = resolvedTemporal;
  if (!r.SiteLesions.contains(c.Nome) || r.SiteLesionKinds.empty()) return false;
  // The site: the label's own words, and the words that follow the lesion's name in its clause
  // in the reports up to its last mention («lesione da pressione ischiatica sinistra»).
  std::set<std::string> siteSet;
  const auto addSite = [&](std::string_view w) {
    if (w.size() >= 5 && !kGeneric.contains(w) && !containsAnyOf(w, r.SiteLesionKinds)) siteSet.emplace(w);
  };
  for (std::string_view w : text::Fields(label)) addSite(w);
  const std::vector<std::string> kws = searchKeywords(c.Nome, r.MinKeywordLen);
  for (const auto& ref : profile.Referti) {
    if (IsZero(ref.Data) || ref.Data > last) continue;
    for (const Menzione& m : Occorrenze(ref, kws)) {
      if (!DelPaziente(m) || m.Fine < m.FraseInizio) continue;
      const std::string frase = text::ToLowerKeep(m.Frase);
      const size_t e = m.Fine - m.FraseInizio;
      if (e > frase.size()) continue;
      std::string_view after = std::string_view(frase).substr(e);
      after = after.substr(0, after.find_first_of(",;.:("));
      int taken = 0;
      for (std::string_view w : text::Fields(after))
        if (++taken <= kSiteWordsAfterName) addSite(w);
    }
  }
  const std::vector<std::string> sites(siteSet.begin(), siteSet.end());
  if (sites.empty()) return false;
  for (const auto& ref : profile.Referti) {
    if (IsZero(ref.Data) || ref.Data <= last) continue;
    for (const Menzione& m : Occorrenze(ref, sites)) {
      if (!guaritaNellaMenzione(m) || m.Inizio < m.FraseInizio) continue;
      const std::string frase = text::ToLowerKeep(m.Frase);
      const size_t at = m.Inizio - m.FraseInizio;
      if (at >= frase.size()) continue;
      const size_t before = at == 0 ? std::string::npos : frase.find_last_of(",;.", at - 1);
      const size_t from = before == std::string::npos ? 0 : before + 1;
      const size_t after = frase.find_first_of(",;.", at);
      const std::string_view clause =
          std::string_view(frase).substr(from, (after == std::string::npos ? frase.size() : after) - from);
      if (containsAnyOf(clause.substr(0, at - from), r.SiteLesionKinds) && !containsAnyOf(clause, r.UnfinishedHealing))
        return true;
    }
  }
  return false;
}

}  // namespace

void ResolveTemporalResolved(ClinicalProfile& profile) {
  const auto& eligible = labelAgreement.CondResolvedEligible;
  if (profile.Referti.empty() || profile.Condizioni.empty()) return;
  for (auto& c : profile.Condizioni) lesioneDellaVarianteTolta(profile.Referti, c);
  std::set<std::string> never;
  for (const auto& n : resolvedTemporal.NeverRemoveConditions) never.insert(text::ToLower(n));
  dropWholeTextConditions(profile, kFilterRepertoRisolto, [&](const ProfiloCondizione& c) {
    const std::string name = text::ToLower(c.Nome);
    if (!isOncologicCondName(c.Nome) && episodioIsolatoNeiReferti(profile.Referti, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): episodio isolato, concluso senza recidive", c.Label, c.CodiceICD9);
      return true;
    }
    if (rimossaDallAmputazione(profile.Referti, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): lesione del piede tolta dall'amputazione dello stesso lato", c.Label,
                  c.CodiceICD9);
      return true;
    }
    if (soloDentroConteggiDiEventi(profile.Referti, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): lesione minore dentro un conteggio di eventi", c.Label, c.CodiceICD9);
      return true;
    }
    if (traumaConImmaginiNegative(profile, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): trauma di una caduta con immagini negative", c.Label, c.CodiceICD9);
      return true;
    }
    if (soloCausaDiFarmaciSospesi(profile.Referti, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): effetto di un farmaco sospeso", c.Label, c.CodiceICD9);
      return true;
    }
    if (episodioDellUmorePassato(profile, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): episodio dell'umore passato, curato e concluso", c.Label, c.CodiceICD9);
      return true;
    }
    if (infezioneTrattataNeiReferti(profile.Referti, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): infezione trattata in un ricovero passato, nessun referto successivo la dice in atto",
                  c.Label, c.CodiceICD9);
      return true;
    }
    if (funzioneRipristinataNeiReferti(profile.Referti, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): funzione ripristinata dopo l'ultima menzione del deficit", c.Label,
                  c.CodiceICD9);
      return true;
    }
    if (guaritaSottoAltroNome(profile, c)) {
      log::Printf("[resolved_temporal] DROP %q (%s): guarita in un referto piu' recente, con un altro nome o con le parole della sua sede", c.Label,
                  c.CodiceICD9);
      return true;
    }
    if (fratturaGuaritaSenzaEsiti(profile.Referti, c.Nome)) {
      log::Printf("[resolved_temporal] DROP %q (%s): frattura guarita, nessun esito scritto", c.Label, c.CodiceICD9);
      return true;
    }
    if (never.contains(name)) return false;
    // A tumour in remission or «libero da malattia» stays, as the oncology steps decide its
    // history; any other condition the reports call healed, and no report still lists, is over.
    if (!eligible.contains(name)) {
      if (isOncologicCondName(c.Nome) || !guaritaNeiReferti(profile.Referti, c.Nome)) return false;
      log::Printf("[resolved_temporal] DROP %q (%s): guarita nei referti, nessuna menzione attuale", c.Label, c.CodiceICD9);
      return true;
    }
    if (!risoltaNeiReferti(profile.Referti, c.Nome)) return false;
    log::Printf("[resolved_temporal] DROP %q (%s): risolta/operata nei referti (document-level), nessun episodio attivo",
                c.Label, c.CodiceICD9);
    return true;
  });
}

}  // namespace breluna::engine
