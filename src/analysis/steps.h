// The analysis' calls into other steps, in the order it makes them (the profile passes of
// phase 7 are one list of their own, engine/pipeline/profile_passes.h). Every entry points at
// the module that does the step and exchanges that module's records.
//
// The record is also the analysis' test seam: a test copies RealSteps(), replaces single
// entries to give a step a result (a foreign fiscal code, ranked codes) and hands the copy to
// the analysis (or the view-model mapping) it runs, then sees it react:
//
//   Steps s = RealSteps();
//   s.CheckCFCoerenza = [](const auto&) { ... };
//   AnalysisResult r = runAnalysis(Config{}, nullptr, req, s);
//
// A test dates its analysis the same way: StepsAt(day) is RealSteps() with a clock fixed there.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/estrazione.h"
#include "analysis/selection.h"
#include "engine/inps/allegati.h"
#include "engine/inps/documentation_score.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/inps/validator.h"
#include "engine/model/profilo_clinico.h"
#include "engine/scores/clinical_alerts.h"
#include "engine/model/doc_parsed.h"
#include "engine/model/tags.h"
#include "engine/pipeline/profile_passes.h"
#include "parser/external_tools.h"

namespace breluna::analysis {

// The certificate aids (engine/inps/allegati.h).
using Allegato = engine::Allegato;
using SlotAssegnato = engine::SlotAssegnato;
using PatologiaSperimentale = engine::PatologiaSperimentale;
using CoperturaPat = engine::CoperturaPat;
using DocCoverageInfo = engine::DocCoverageInfo;
using AllegazioneResult = engine::AllegazioneResult;
// The certificate questions (engine/inps/quesiti.h).
using Quesito = engine::Quesito;
using QuesitiInput = engine::QuesitiInput;
// The certificate draft and its validation (engine/inps/validator.h).
using CertificatoDraft = engine::CertificatoDraft;
using ValidationResult = engine::ValidationResult;
// The documentation score (engine/inps/documentation_score.h).
using RefertInfo = engine::RefertInfo;
using ScoreInput = engine::ScoreInput;
using ScoreResult = engine::ScoreResult;
// The invalidity estimate (engine/inps/invalidita_stima.h).
using InvaliditaStimaResult = engine::InvaliditaStimaResult;

// A clinical alert (engine/scores/clinical_alerts.h).
using Alert = engine::Alert;

// The entries, in the order the analysis calls them, then those the view-model mapping calls.
struct Steps {
  // The analysis's «now», read once when the run starts; a test gives its fixed day here.
  std::function<Time()> Clock;
  // Phase 1: the programs the folder's reading runs (pdftotext, pdftoppm, tesseract).
  parser::Tools Tools;
  // Phase 2
  std::function<double(std::string_view tipoReferto)> RefertoAuthority;
  // Phase 3
  std::function<CFCoerenzaResult(const std::vector<DocInput>&)> CheckCFCoerenza;
  // Phase 5
  std::function<std::vector<engine::DocParsed>(std::vector<engine::DocParsed>)> MergeScannedPages;
  // Phase 6
  std::function<std::vector<engine::ClinicalTag>(const engine::DocParsed&)> EnrichTagsFromDoc;
  // Phase 7 is the profile's pass list (the rows of engine/pipeline/profile_passes.h); a test
  // names here the rows it runs in place of the list's own (empty in the program).
  engine::PassReplacements ReplacedPasses;
  // Phase 9
  std::function<void(EstrazioneResult&, bool composerV2, std::vector<std::string>& warnings,
                     const engine::ClinicalProfile&)>
      generateText;
  // Phase 10
  std::function<bool(std::string_view code)> IsPatologiaSperimentale;
  std::function<AllegazioneResult(const std::vector<engine::RefertoAnnotato>& allegabili, const std::vector<std::string>& codes,
                                  const std::vector<engine::RefertoAnnotato>&, const std::vector<engine::ProfiloCondizione>&, const std::vector<engine::FilteredCond>&,
                                  Time reference)>
      BuildAllegatiWithFiltered;
  // Phase 11
  std::function<std::vector<Quesito>(const QuesitiInput&)> CheckQuesiti;
  // Phase 12
  std::function<ValidationResult(const CertificatoDraft&)> ValidateCertificato;
  std::function<ScoreResult(const ScoreInput&)> Score;
  std::function<InvaliditaStimaResult(const engine::ClinicalProfile&)> BuildInvaliditaStima;
  // View model
  std::function<bool(const engine::ClinicalProfile&, const engine::ProfiloCondizione&)> IsCondInvalidanteCertWithProfile;
  std::function<std::vector<Alert>(const engine::ClinicalProfile&)> GeneraClinicalAlerts;
};

// The modules' own functions.
const Steps& RealSteps();
// RealSteps() with the analysis dated `now` instead of by the clock.
Steps StepsAt(Time now);

}  // namespace breluna::analysis
