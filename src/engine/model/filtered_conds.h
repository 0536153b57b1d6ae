// Filtered conditions: no pass may make a condition vanish without a trace. Every condition a
// pass removes from the profile's condition list is appended to the profile's FilteredConds,
// with the name of the pass and that pass's fixed Italian reason.
//
// A removing pass takes the condition list and returns the survivors in a list of its own,
// leaving the list it was given as it was; the comparison of the two is the record:
//
//   runTrackedPass(profile, kFilterNeoplasiaNas, [&](const auto& held) { return filterNas(held); });
//
// A pass that only edits conditions in place (downgrades, relabels) is run through the same
// function with a callable that returns nothing; it records nothing, since the count is kept.
// Passes that work on the whole profile (the resolvers of the analysis driver) call
// trackFilteredConds themselves with their own pair of the table below.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The name under which a pass records its removals, and its one reason.
struct FilterPass {
  std::string_view name;
  std::string_view reason;
};

// Every filter name of the system with its reason, in the order in which their records can
// arise in one analysis. "dedup_genitore_figlio" is shared by two passes with two reasons.
inline constexpr FilterPass kFilterAggregazioneOncologica{
    "aggregazione_oncologica",
    "ridondanza oncologica: disseminata/specifico/anamnesi, metastasi fusa nel primitivo, o duplicato esatto"};
inline constexpr FilterPass kFilterDowngradeStorico{"downgrade_storico",
                                                    "evento acuto risolto nel passato (historical_events.json)"};
inline constexpr FilterPass kFilterStoriaChirurgica{
    "storia_chirurgica", "condizione trattata da intervento pregresso (surgical_history_markers)"};
inline constexpr FilterPass kFilterStatiCronici{"stati_cronici", "marcatore di stato da chronic_states.json"};
inline constexpr FilterPass kFilterCateneCausali{
    "catene_causali", "etichetta arricchita con la patologia madre (subsumption_rules.json)"};
inline constexpr FilterPass kFilterFamiglieProgressione{
    "famiglie_progressione", "collassata in una famiglia progressiva (progression_families.json)"};
inline constexpr FilterPass kFilterNeoplasiaNas{
    "neoplasia_nas", "Neoplasia NAS senza segnale oncologico (no terapia/staging/specifico)"};
inline constexpr FilterPass kFilterDirectEvidence{"direct_evidence", "Manca evidenza diretta specialistica nei referti"};
inline constexpr FilterPass kFilterResolvedTemporal{
    "resolved_temporal", "Risolto/operato/post-evento (contesto temporal-resolved nei referti)"};
inline constexpr FilterPass kFilterUncertainty{"uncertainty",
                                               "Diagnosi sospetta/da confermare (marker di incertezza nel referto)"};
inline constexpr FilterPass kFilterTransientPsSymptom{
    "transient_ps_symptom", "Episodio PS transitorio (codice da verbale PS senza corroborazione cross-referto)"};
inline constexpr FilterPass kFilterSideropeniaSenzaAnemia{
    "sideropenia_senza_anemia", "carenza marziale con emoglobina nella norma: non e' un'anemia"};
inline constexpr FilterPass kFilterAggregatorDedup{"aggregator_dedup",
                                                   "Sussunta da cond con codice ICD-9 piu' specifico"};
inline constexpr FilterPass kFilterEtiologyChainDedup{"etiology_chain_dedup",
                                                      "Sussunta in causal chain di cond padre (in X (da Y))"};
inline constexpr FilterPass kFilterCollassoMultisede{"collasso_multisede",
                                                     "piu' sedi della stessa patologia riunite in una voce"};
inline constexpr FilterPass kFilterLabelIcdSync{
    "label_icd_sync", "Label incoerente col codice ICD-9 canonical (sede/temporal/lateralizzazione)"};
inline constexpr FilterPass kFilterSconosciuto{
    "SCONOSCIUTO",
    "rimossa da una trasformazione che non dichiara i propri scarti: va fatta passare da trackFilteredConds come "
    "tutte le altre"};
inline constexpr FilterPass kFilterSexRestriction{"sex_restriction",
                                                  "Cond sesso-incompatibile con il paziente (filtro r4_sex_restriction)"};
inline constexpr FilterPass kFilterDiagnosiEsclusa{"diagnosi_esclusa",
                                                   "esclusa nei referti e mai confermata in modo affermativo"};
inline constexpr FilterPass kFilterRepertoRisolto{"reperto_risolto",
                                                  "risolta o operata secondo i referti, nessun episodio attivo"};
inline constexpr FilterPass kFilterDedupGenitoreFiglio{"dedup_genitore_figlio",
                                                       "genitore di un codice piu' specifico gia' presente nel profilo"};
inline constexpr FilterPass kFilterDedupFratelloNos{"dedup_genitore_figlio",
                                                    "codice NOS, presente un fratello piu' specifico"};

inline constexpr FilterPass kFilterRepertoDelRicovero{
    "reperto_del_ricovero", "reperto della fase acuta di un ricovero, non scritto come durevole e assente dopo"};

inline constexpr std::array<FilterPass, 23> kAllFilterPasses = {
    kFilterAggregazioneOncologica, kFilterDowngradeStorico,   kFilterStoriaChirurgica,   kFilterStatiCronici,
    kFilterCateneCausali,          kFilterFamiglieProgressione, kFilterNeoplasiaNas,     kFilterDirectEvidence,
    kFilterResolvedTemporal,       kFilterUncertainty,        kFilterTransientPsSymptom, kFilterSideropeniaSenzaAnemia,
    kFilterAggregatorDedup,
    kFilterEtiologyChainDedup,     kFilterCollassoMultisede,  kFilterLabelIcdSync,       kFilterSconosciuto,
    kFilterSexRestriction,         kFilterDiagnosiEsclusa,    kFilterRepertoRisolto,     kFilterDedupGenitoreFiglio,
    kFilterDedupFratelloNos,       kFilterRepertoDelRicovero,
};

// The identity of a condition for the comparison: Nome, "|", CodiceICD9 ("diabete_tipo2|250.00",
// "diabete_tipo2|" without a code). No other field takes part.
std::string condIdentity(const ProfiloCondizione& c);

// Appends to profile->FilteredConds, in the order of `before`, every condition of `before` whose
// identity no condition of `after` carries, and returns `after`. Records nothing when the
// profile is absent or the two lists hold the same number of conditions (a pass that recodes
// without dropping leaves no trace). Two conditions of one identity, one kept: no record; none
// kept: both recorded.
std::vector<ProfiloCondizione> trackFilteredConds(ClinicalProfile* profile, const std::vector<ProfiloCondizione>& before,
                                                  std::vector<ProfiloCondizione> after, std::string_view filterName,
                                                  std::string_view reason);

// Runs one pass of the profile builder on profile.Condizioni and records what it dropped under
// `filter`. `pass` is called with the current list: a removing pass returns the survivors in a
// list of its own; an editing pass changes the list in place and returns nothing.
template <class Pass>
void runTrackedPass(ClinicalProfile& profile, const FilterPass& filter, Pass&& pass) {
  using Result = std::invoke_result_t<Pass, std::vector<ProfiloCondizione>&>;
  if constexpr (std::is_void_v<Result>) {
    std::forward<Pass>(pass)(profile.Condizioni);  // same length: nothing to record
  } else {
    std::vector<ProfiloCondizione> after = std::forward<Pass>(pass)(profile.Condizioni);
    profile.Condizioni =
        trackFilteredConds(&profile, profile.Condizioni, std::move(after), filter.name, filter.reason);
  }
}

}  // namespace breluna::engine
