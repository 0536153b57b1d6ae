// The documentation score of a certificate dossier: whether what stands behind the certificate
// would hold up before the INPS commission. It rates the dossier from 0 to 100 in four
// categories — recency of the clinical documents (25), ICD-9-CM codes (20), completeness of
// texts and attachments (30), portal conformity (25) — each made of sub-scores with a short
// detail, proposes the improvements with the points they would gain, and turns those proposals
// into alerts.
//
//   ScoreResult s = Engine{}.Score(in);   // s.Total, s.Label, s.Recenza.SubScores, s.Alerts
//
// Recency is measured up to the input's Now, the analysis's «now». Four sub-scores (mandatory
// documents twice, questions handled, pilot-pathology conformity) award their full points
// whatever the input, and three texts all at length 0 count as written by hand: both text
// sub-scores are then full. Rounding is to the nearest integer, halves away from zero, in
// scores and percentages alike. Pure over its input; analyses may call it concurrently.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/inps/allegati.h"
#include "engine/inps/quesiti.h"
#include "engine/model/profilo_clinico.h"
#include "engine/scores/clinical_alerts.h"

namespace breluna::engine {

// One document as the score sees it.
struct RefertInfo {
  std::string NomeFile;
  Time Data{};        // zero when the document has no date
  std::string Fonte;  // the issuing structure
  std::string ICD;
  std::string Tipo;  // the report type
  std::string Contenuto;
};

// What the score reads, as the analysis hands it over. The slots, the missing-document messages,
// the questions and the pilot pathologies travel with the dossier but award no points.
struct ScoreInput {
  std::vector<RefertInfo> Referti;
  std::vector<Allegato> Allegati;  // read for their count and their DimensioneMB
  std::vector<SlotAssegnato> Slot;
  std::vector<std::string> DocMancanti;
  std::vector<CodiceICD9> Codici;                  // read: Codice, Validato
  std::shared_ptr<const ClinicalProfile> Profilo;  // null when the analysis built none
  std::vector<Quesito> Quesiti;
  int LenAnamnesi = 0, LenDecorso = 0, LenDiagnosi = 0;  // code points; 0 for a text not composed
  std::vector<PatologiaSperimentale> PatologieSperimentali;
  bool ValutazioneSuAtti = false;  // assessment on the documents alone
  bool WHODAS = false;             // the WHODAS 2.0 questionnaire was completed
  Time Now{};                      // the analysis's «now»: the recency of the reports counts up to it
};

struct SubScore {
  std::string ID;
  std::string Label;
  int Score = 0;
  int Max = 0;
  std::string Detail;  // left out of the JSON when empty
};

struct Suggestion {
  std::string Priority;  // "alta", "media" or "bassa"
  std::string Action;    // what to do
  std::string Impact;    // the points it would gain, "+5 punti Codici"
};

struct CategoryScore {
  int Score = 0;  // the sum of the sub-scores
  int Max = 0;
  std::vector<SubScore> SubScores;
  std::vector<Suggestion> Suggestions;  // in the order they arise; left out of the JSON when empty
};

struct ScoreResult {
  int Total = 0;  // the four categories' sum, 0..100
  std::string Label;
  CategoryScore Recenza, Codici, Completezza, Conformita;
  std::vector<Alert> Alerts;  // one per suggestion, categories in order
};
// {"total", "label", "recenza", "codici", "completezza", "conformita", "alerts"}; a category is
// {"score", "max", "sub_scores", "suggestions"}, a sub-score {"id", "label", "score", "max",
// "detail"}, a suggestion {"priority", "action", "impact"}.
Json ToJson(const ScoreResult& s);

// Tells whether a code is in the ICD-9-CM catalogue; supplied only where a code database is.
class ICD9Checker {
 public:
  virtual ~ICD9Checker() = default;
  virtual bool IsValid(std::string_view code) const = 0;
};

// The holder of the score. The checker is carried for the analyses that have a code database;
// the score itself trusts each code's Validato flag and never asks it.
struct Engine {
  const ICD9Checker* Checker = nullptr;

  // Never fails: every missing part of the input has its own detail and, where it costs
  // points, its suggestion.
  ScoreResult Score(const ScoreInput& in) const;
};

// The four categories, in the order Score calls them.
CategoryScore scoreRecenza(const ScoreInput& in);
CategoryScore scoreCodici(const ScoreInput& in);
CategoryScore scoreCompletezza(const ScoreInput& in);
CategoryScore scoreConformita(const ScoreInput& in);

// The document whose age decides recency: the latest clinical one (discharge letter, visit,
// clinical report, therapy plan, emergency record), else the latest of all; of equal dates the
// first. Null without documents.
const RefertInfo* latestClinicalReferto(const std::vector<RefertInfo>& docs);

// The share, 0..1, of the codes whose three-digit family appears among the profile's codes and
// conditions; 1 without a profile, without codes, or when the profile has no coded family.
double profileCodeMatchRate(const std::vector<CodiceICD9>& codes, const ClinicalProfile* profile);

// One alert per suggestion, categories in order: "alta" an error, "media" a warning, any other
// priority an info; the action is the message, the impact the alert's action.
std::vector<Alert> collectAlerts(const ScoreResult& s);

}  // namespace breluna::engine
