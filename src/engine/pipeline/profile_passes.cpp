#include "engine/pipeline/profile_passes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "common/timeutil.h"
#include "common/msgfmt.h"
#include "engine/knowledge/conditions.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/profile/causal_chains.h"
#include "engine/finish/clinical_scores.h"
#include "engine/finish/code_ranking.h"
#include "engine/finish/demographics.h"
#include "engine/finish/label_rule_filters.h"
#include "engine/profile/modifier_pruning.h"
#include "engine/profile/profile_finishing.h"
#include "engine/inps/vecchio_cert_suggestions.h"
#include "engine/refine/admission_finding.h"
#include "engine/refine/aggregator_dedup.h"
#include "engine/refine/chronic_states.h"
#include "engine/refine/confidence.h"
#include "engine/refine/coverage_score.h"
#include "engine/refine/diagnosis_exclusion.h"
#include "engine/refine/etiology_chain_dedup.h"
#include "engine/refine/fe_recency_resolver.h"
#include "engine/refine/forma_attuale.h"
#include "engine/refine/hallucination_guardrail.h"
#include "engine/refine/historical_events.h"
#include "engine/refine/ima_subtype.h"
#include "engine/refine/irc_kdigo_override.h"
#include "engine/refine/multi_site_collapse.h"
#include "engine/refine/oncology_aggregation.h"
#include "engine/refine/oncology_primary.h"
#include "engine/refine/progression_families.h"
#include "engine/refine/label_code_agreement.h"
#include "engine/refine/recent_lab_active.h"
#include "engine/refine/resolved_temporal.h"
#include "engine/refine/score_to_cond_stadio.h"
#include "engine/refine/staging_label_sync.h"
#include "engine/profile/therapy_aggregation.h"
#include "engine/refine/transient_ps_symptom.h"
#include "engine/scores/cardiac_phenotype.h"
#include "engine/scores/cardine_check.h"
#include "engine/scores/categoria_visiva.h"
#include "engine/scores/grado_uditivo.h"
#include "engine/inps/mess1750_evaluator.h"
#include "engine/profile/gp_record_merge.h"
#include "engine/scores/scale_consistency.h"
#include "engine/scores/scores.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/esame_obiettivo.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

constexpr ProfilePass Removing(std::string_view name, const FilterPass& f, Conds (*pass)(Conds&, PassContext&)) {
  return {name, &f, pass, nullptr, nullptr};
}
constexpr ProfilePass Editing(std::string_view name, const FilterPass& f, void (*pass)(Conds&, PassContext&)) {
  return {name, &f, nullptr, pass, nullptr};
}
constexpr ProfilePass Untracked(std::string_view name, void (*pass)(Conds&, PassContext&)) {
  return {name, nullptr, nullptr, pass, nullptr};
}
constexpr ProfilePass Step(std::string_view name, void (*step)(PassContext&)) {
  return {name, nullptr, nullptr, nullptr, step};
}

// The profile's own scores from the retained values and the conditions' names, the extended
// scores on top (age and sex are not known yet), then the scale agreement.
void clinicalScores(PassContext& ctx) {
  ClinicalProfile& p = ctx.profile();
  std::set<std::string> conds;
  for (const auto& c : p.Condizioni) conds.insert(c.Nome);
  p.ScoreClinici = calcScoreClinici(ctx.work.labs.retained, conds);
  mergeScoreEstesi(p, ctx.work.labs.retained, conds);
  EnforceScaleConsistency(p.ScoreClinici);
}

// The contexts of all conditions, in list order, as one text.
Conds directEvidence(Conds& c, PassContext&) {
  std::string contexts;
  for (const auto& cond : c)
    if (!cond.Contesto.empty()) contexts.append(cond.Contesto).push_back(' ');
  return ApplyDirectEvidenceFilter(c, contexts);
}

// The GP-record printouts among the documents are merged into the profile; the warning counts
// those something was taken from. A merged printout can bring conditions and drugs the scores
// rest on (atrial fibrillation known only from the GP's problem list), so the scores are
// computed again on the merged profile, now that age and sex are known too.
void gpRecords(PassContext& ctx) {
  int merged = 0;
  for (const auto& r : ctx.profile().Referti)
    if (r.StampaMmg && AddMillewinExportToProfile(ctx.profile(), *r.StampaMmg)) ++merged;
  if (merged == 0) return;
  ctx.warnings.push_back(
      Sprintf("Stampe Millewin integrate: %d (Lista Problemi + Terapia continuativa MMG gold)", merged));
  clinicalScores(ctx);
}

// The old-format suggestions are kept only when one of them says something.
void oldFormatSuggestions(PassContext& ctx) {
  ClinicalProfile& p = ctx.profile();
  VecchioCertSuggestions s;
  s.Finalita = SuggerisciFinalitaRilascio(p);
  AccompagnamentoSuggestion acc = SuggerisciAccompagnamento(p);
  s.DisabilitaIntellettiva = SuggerisciDisabilitaIntellettiva(p);
  CheckboxSuggestions boxes = SuggerisciCheckboxes(p);
  bool anyBox = boxes.Gravita.Valore == "SI" || boxes.NeoplasticaInAtto.Valore == "SI" || boxes.Intrasportabile.Valore == "SI";
  bool silentAttendance =
      acc.ImpossibilitataDeambulare == "non_mi_esprimo" && acc.NonInGradoAttiQuotidiani == "non_mi_esprimo";
  if (s.Finalita.empty() && !s.DisabilitaIntellettiva && silentAttendance && !anyBox) return;
  s.Accompagnamento = acc;
  if (anyBox) s.Checkboxes = boxes;
  p.VecchioCertSuggestions = std::move(s);
}

// Whether the newest report that names an anticancer course (hormone therapy, chemotherapy,
// immunotherapy, targeted therapy) writes it under way: one stopped or completed there, or only
// written in older reports than the one that closes it, is over.
bool anticancerCourseUnderWay(const std::vector<ClinicalTag>& tags) {
  static constexpr std::string_view kCourses[] = {"ormonoterapia", "chemioterapia", "immunoterapia", "target_therapy"};
  // The course must be told under way by a report as recent as the newest one that names a
  // tumour: a chemotherapy «in corso» in 2024 says nothing after a 2025 visit free of disease
  // that names no treatment.
  Time newestTumourReport{};
  for (const auto& t : tags)
    if (t.Categoria == "condizione" && t.Nome.starts_with("neoplasia_") && MentionDay(t) > newestTumourReport)
      newestTumourReport = MentionDay(t);
  for (std::string_view course : kCourses) {
    const ClinicalTag* newest = nullptr;
    for (const auto& t : tags)
      if (t.Categoria == "terapia" && t.Nome == course && (newest == nullptr || MentionDay(t) > MentionDay(*newest))) newest = &t;
    if (newest != nullptr && newest->StatoTerapia == "in corso" && MentionDay(*newest) >= newestTumourReport) return true;
  }
  return false;
}

constexpr std::string_view kFirstAnalysisRow = "demografia";

constexpr ProfilePass kProfilePasses[] = {
    // First the record: the documents and the tagger's annotated mentions of each, so that every
    // row after this one, the builder's included, reads what the reports say with its assertion.
    Step("documenti",
         [](PassContext& ctx) {
           ctx.profile().Documenti = ctx.in.docs;
           ctx.profile().Referti = BuildRecord(ctx.in.docs, ctx.work.tags);
         }),
    // The builder's first refinement group.
    Removing("aggregazione_oncologica", kFilterAggregazioneOncologica,
             [](Conds& c, PassContext& ctx) { return AggregateOncologicProfile(c, ctx.in.now, anticancerCourseUnderWay(ctx.work.tags)); }),
    Editing("downgrade_storico", kFilterDowngradeStorico,
            [](Conds& c, PassContext& ctx) { applyHistoricalDowngrade(c, ctx.in.now); }),
    Editing("storia_chirurgica", kFilterStoriaChirurgica, [](Conds& c, PassContext&) { applySurgicalHistoryDowngrade(c); }),
    Untracked("lab_patologico_recente",
              [](Conds& c, PassContext& ctx) { applyRecentLabActiveOverride(c, ctx.work.labs.retained, ctx.in.now); }),
    Removing("sideropenia_senza_anemia", kFilterSideropeniaSenzaAnemia,
             [](Conds& c, PassContext& ctx) { return DropIronDeficiencyWithoutAnaemia(c, ctx.work.labs.retained); }),
    Editing("stati_cronici", kFilterStatiCronici, [](Conds& c, PassContext& ctx) { applyChronicStates(c, &ctx.profile().Referti); }),
    Editing("catene_causali", kFilterCateneCausali, [](Conds& c, PassContext&) { applyCausalChainLabels(c); }),
    Removing("famiglie_progressione", kFilterFamiglieProgressione,
             [](Conds& c, PassContext&) { return collapseProgressionFamilies(c); }),
    // History dates, then the condition order; the certificate code ranking; the scores.
    Step("date_anamnesi",
         [](PassContext& ctx) {
           collectAllDates(ctx.profile(), ctx.in.now);
           sortCondizioni(ctx.profile().Condizioni);
         }),
    Step("codici_certificato", [](PassContext& ctx) { rankCertificateCodes(ctx.profile(), ctx.in.now); }),
    Step("punteggi_clinici", clinicalScores),
    // The builder's second refinement group.
    Removing("neoplasia_nas", kFilterNeoplasiaNas,
             [](Conds&, PassContext& ctx) { return FilterNeoplasiaNASWithoutSignal(ctx.profile()); }),
    Untracked("stadi_da_scale_funzionali",
              [](Conds& c, PassContext& ctx) {
                if (auto phrases = ExtractFunctionalVerbatim(ctx.profile()); !phrases.empty())
                  ApplyVerbatimScoresToCondStadio(c, phrases);
                // With the stages written, a grade they write wins over the one of the values.
                ApplyWrittenGrades(ctx.profile().ScoreClinici, c);
                AlignNyhaStage(ctx.profile().ScoreClinici, c);
              }),
    Removing("direct_evidence", kFilterDirectEvidence, directEvidence),
    Removing("resolved_temporal", kFilterResolvedTemporal,
             [](Conds& c, PassContext& ctx) { return ApplyResolvedTemporalFilter(c, ctx.profile().Referti); }),
    Removing("uncertainty", kFilterUncertainty, [](Conds& c, PassContext&) { return ApplyUncertaintyFilter(c); }),
    Removing("transient_ps_symptom", kFilterTransientPsSymptom,
             [](Conds& c, PassContext&) { return ApplyTransientPSSymptomFilter(c); }),
    Removing("reperto_del_ricovero", kFilterRepertoDelRicovero,
             [](Conds& c, PassContext& ctx) { return ApplyAdmissionFindingFilter(c, ctx.profile().Referti); }),
    Removing("aggregator_dedup", kFilterAggregatorDedup, [](Conds& c, PassContext&) { return ApplyAggregatorDedup(c); }),
    Removing("etiology_chain_dedup", kFilterEtiologyChainDedup,
             [](Conds& c, PassContext&) { return applyEtiologyChainDedup(c); }),
    Removing("collasso_multisede", kFilterCollassoMultisede, [](Conds& c, PassContext&) { return ApplyMultiSiteCollapse(c); }),
    Step("etichette_stadiazione", [](PassContext& ctx) { EnforceStagingLabelSync(ctx.profile()); }),
    Removing("label_icd_sync", kFilterLabelIcdSync, [](Conds& c, PassContext&) { return ApplyLabelIcdSyncFilterOnHeld(c); }),
    Untracked("guardrail_qualificatori",
              [](Conds& c, PassContext& ctx) { ApplyHallucinationGuardrail(c, ctx.work.labs.retained, ctx.in.now); }),
    // Cardiac phenotype and checkbox-only flags, on the survivors of every pass.
    Step("fenotipo_cardiaco",
         [](PassContext& ctx) {
           ClinicalProfile& p = ctx.profile();
           p.CardiacPhenotype = DeriveCardiacPhenotype(p);
           for (auto& c : p.Condizioni)
             if (conditionCheckboxOnly.contains(c.Nome)) c.CheckboxOnly = true;
         }),
    // Orphan therapies, condition confidence, labels, condition order, codes in step with the
    // conditions; then the conditions lost without a record are recorded.
    Step("condizioni_finali",
         [](PassContext& ctx) {
           ClinicalProfile& p = ctx.profile();
           markOrphanTherapies(p);
           applyConfidenceToProfile(p.Condizioni);
           for (auto& c : p.Condizioni) ensureCondLabel(c);
           sortCondizioni(p.Condizioni);
           resyncCodiciToConditions(p);
         }),
    Step("scarti_non_spiegati", [](PassContext& ctx) { riconciliaScarti(ctx.profile(), ctx.work.taggedConditionNames); }),

    // The analysis's steps: age, sex and fiscal code (once: the code the documents agree on
    // decides them over what the texts say), the GP records.
    Step(kFirstAnalysisRow,
         [](PassContext& ctx) {
           std::vector<DemografiaScritta> letture;
           for (const auto& r : ctx.profile().Referti)
             if (r.LunghezzaTesto > 0) letture.push_back(r.Demografia);
           SetDemographicsFromCF(ctx.profile(), ctx.in.cfPaziente, letture, ctx.in.now);
         }),
    Step("stampe_mmg", gpRecords),
    Step("esclusivita_classi_terapia", [](PassContext& ctx) { ApplyTherapyClassMutex(ctx.profile()); }),
    Step("kdigo_etichetta_irc", [](PassContext& ctx) { ApplyKDIGOToIRCLabel(&ctx.profile()); }),
    Step("categoria_visiva", [](PassContext& ctx) { ApplicaCategoriaVisiva(ctx.profile()); }),
    Step("grado_uditivo", [](PassContext& ctx) { ApplicaGradoUditivo(ctx.profile()); }),
    Step("sottotipo_ima", [](PassContext& ctx) { ApplyIMASubtypeToLabel(&ctx.profile(), ctx.profile().Referti); }),
    Step("eventi_anamnesi", [](PassContext& ctx) { CollectAnamnesisEvents(ctx.profile(), ctx.in.now); }),
    Step("esame_obiettivo", [](PassContext& ctx) { CollectEsameObiettivo(ctx.profile()); }),
    Step("diagnosi_escluse", [](PassContext& ctx) { ResolveExcludedDiagnoses(ctx.profile()); }),
    Step("risolte_nel_tempo", [](PassContext& ctx) { ResolveTemporalResolved(ctx.profile()); }),
    Step("frazione_eiezione", [](PassContext& ctx) { ResolveCardiacFE(&ctx.profile()); }),
    Step("primitivo_con_metastasi", [](PassContext& ctx) { EnsurePrimaryWhenMetastasisPresent(ctx.profile(), ctx.profile().Referti); }),
    Step("controllo_cardine", [](PassContext& ctx) { ApplyCardineCheck(ctx.profile()); }),
    Step("potatura_modificatori", [](PassContext& ctx) { PruneModifiersByClosestLeftKw(ctx.profile()); }),
    Step("forma_attuale", [](PassContext& ctx) { ApplyCurrentDiseaseForm(ctx.profile()); }),
    Step("copertura_documentale",
         [](PassContext& ctx) { ctx.profile().Coverage = ComputeCoverageScore(ctx.profile().Referti, ctx.in.now); }),
    Step("anagrafica",
         [](PassContext& ctx) {
           ClinicalProfile& p = ctx.profile();
           p.Anagrafica = ExtractAnagrafica(p.CF, p.Referti, ctx.in.now);
         }),
    Step("messaggio_1750", [](PassContext& ctx) { ctx.profile().Mess1750Eval = EvaluateMess1750(ctx.profile(), ctx.in.now); }),
    Step("provincia_sperimentale",
         [](PassContext& ctx) {
           ClinicalProfile& p = ctx.profile();
           ProvinciaRouting routing = DeterminaProvinciaSperimentale(p.Anagrafica);
           p.RoutingProvinciaInSperimentazione = routing.InSperimentazione;
           p.RoutingProvinciaNome = routing.Nome;
         }),
    Step("suggerimenti_vecchio_certificato", oldFormatSuggestions),
    // Last: the facts every certificate text reads, decided once on the finished profile.
    Step("fatti_certificato", [](PassContext& ctx) { BuildCertificateFacts(ctx.profile()); }),
};

void runRow(const ProfilePass& row, PassContext& ctx) {
  if (auto it = ctx.in.replaced.find(row.name); it != ctx.in.replaced.end()) {
    it->second(ctx);
    return;
  }
  ClinicalProfile& p = ctx.profile();
  if (row.step)
    row.step(ctx);
  else if (row.remove)
    runTrackedPass(p, *row.filter, [&](Conds& held) { return row.remove(held, ctx); });
  else if (row.filter)
    runTrackedPass(p, *row.filter, [&](Conds& held) { row.edit(held, ctx); });
  else
    row.edit(p.Condizioni, ctx);
}

size_t firstAnalysisRow() {
  auto rows = ProfilePasses();
  auto it = std::find_if(rows.begin(), rows.end(), [](const ProfilePass& r) { return r.name == kFirstAnalysisRow; });
  return static_cast<size_t>(it - rows.begin());
}

void checkReplacedRowsExist(const PassReplacements& replaced) {
  auto rows = ProfilePasses();
  for (const auto& [name, _] : replaced)
    if (std::none_of(rows.begin(), rows.end(), [&](const ProfilePass& r) { return r.name == name; })) {
      std::fprintf(stderr, "PassReplacements: no profile pass named %s\n", name.c_str());
      std::abort();
    }
}

void runRows(std::span<const ProfilePass> rows, PassContext& ctx, std::vector<PassTime>* trace) {
  checkReplacedRowsExist(ctx.in.replaced);
  for (const ProfilePass& row : rows) {
    auto start = std::chrono::steady_clock::now();
    runRow(row, ctx);
    if (trace)
      trace->push_back(
          {row.name, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)});
  }
}

}  // namespace

std::span<const ProfilePass> ProfilePasses() { return kProfilePasses; }

ProfileOutcome FinishProfile(ProfileWork work, const ProfileInputs& in) {
  ProfileOutcome out;
  PassContext ctx{work, in, out.warnings};
  runRows(ProfilePasses(), ctx, &out.trace);
  out.profile = std::move(work.profile);
  return out;
}

ClinicalProfile BuildProfile(const std::vector<ClinicalTag>& tags, Time now) {
  ProfileInputs in{.now = now};
  ProfileWork work = StartProfile(tags, in.now);
  std::vector<std::string> warnings;
  PassContext ctx{work, in, warnings};
  runRows(ProfilePasses().first(firstAnalysisRow()), ctx, nullptr);
  return std::move(work.profile);
}

}  // namespace breluna::engine
