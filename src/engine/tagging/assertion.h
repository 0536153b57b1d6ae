// The one rule engine that decides what a report asserts of a mention: present, denied, a
// relative's, over, planned, advised against or an allergy. Every kind of mention the tagger
// records (condition, drug, procedure, device, scale, laboratory value) is judged by the same
// table: trigger phrases with a category and a direction, each governing the mentions of its
// clause on its side. A clause ends at a sentence end, a structural break, a new section or a
// contrast word («ma», «però», «tuttavia»), and at a comma unless the trigger governs a list or
// stands in the comma clauses that go on speaking of the mention («osteomielite, trattata e guarita»).
// The negation, hypothesis and family lists of the negation vocabulary are rows of the table
// («asserzione» of negation_patterns.json), not a second mechanism.
//
//   AssertionScan scan(lower, boundaries, sectionStarts);  // once per report
//   Verdetto v = scan.At(start, end, "terapia");           // per mention
//   if (v.stato == Asserzione::Sconsigliata) ...            // «evitare FANS»: no therapy
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/jsondoc.h"
#include "common/error.h"
#include "engine/model/record.h"

namespace breluna::engine {

struct Verdetto {
  Asserzione stato = Asserzione::Presente;
  std::string innesco;  // the trigger phrase, "" when present
  // The deciding row names the kinds of mention it speaks of («sarà sottoposto a» of a procedure),
  // so it speaks of this mention and not of the finding beside it («in sospetta ischemia si esegue
  // coronarografia»).
  bool delTipo = false;
  // The deciding row stands after the mention as the last words of its clause («Epatopatia non
  // nota», «Ictus: non riferiti»): what it says is said of the mention alone.
  bool dopoInFondo = false;
};

// The triggers of one lower-cased report text, found once; the verdict of each mention is read
// from them.
class AssertionScan {
 public:
  // lower: the lower-cased prepared text; boundaries: its structural breaks (ascending);
  // sectionStarts: where each report section begins (ascending). The views must outlive the scan.
  AssertionScan(std::string_view lower, std::vector<size_t> boundaries = {}, std::vector<size_t> sectionStarts = {});

  // The assertion of the mention at [start, end); tipo is its tag category.
  // nextMention: where the next mention of the same kind starts, when the caller knows it; a
  // pronoun after the mention and before it can then take the mention up again.
  Verdetto At(size_t start, size_t end, std::string_view tipo = "condizione",
              size_t nextMention = std::string_view::npos) const;
  // The sentence around [start, end): from the last sentence end or structural break before it to
  // the next one after it.
  std::pair<size_t, size_t> Sentence(size_t start, size_t end) const;

 private:
  struct Hit {
    size_t start, end;
    size_t rule;
  };
  std::string_view lower_;
  std::vector<size_t> breaks_;  // structural breaks and section starts, ascending
  std::vector<size_t> sections_;  // section starts alone, ascending
  std::vector<Hit> hits_;       // ascending by start
  std::vector<size_t> contrasts_;  // starts of contrast words, ascending
  struct Span {
    size_t start, end;
    std::string_view opening;
  };
  // The sections opened by one of `opens`: each ends at the next heading (one of `closes`, or a
  // «label:» line that holds none of `labels`), at a blank line once it holds something, at a
  // report section's start or `reach` bytes on; one that starts with one of `empties` holds its
  // first sentence only.
  void findHeadedSections(const std::vector<std::string>& opens, const std::vector<std::string>& empties,
                          const std::vector<std::string>& closes, const std::vector<std::string>& labels, size_t reach,
                          std::vector<Span>& out);
  void findFamilySections();
  void findResolvedSections();
  std::vector<Span> family_;    // family-history sections: every mention inside is a relative's
  std::vector<Span> resolved_;  // sections of problems over: every mention inside is over
};

// The sentence around [start, end) of a lower-cased text: from the last sentence end or break
// (ascending offsets) before it to the next one after it, looked for at most 400 bytes away.
std::pair<size_t, size_t> FraseAttorno(std::string_view lower, size_t start, size_t end,
                                       const std::vector<size_t>& breaks = {});

// The assertion of one mention in a lower-cased text without structure (a short excerpt).
Verdetto AsserzioneIn(std::string_view lower, size_t start, size_t end, std::string_view tipo = "condizione");

// What the record writes as the trigger of an acute complication or an infection that an
// operation named as its reason, or one done in the same stay, ended («causa dell'intervento
// (amputazione)»).
inline constexpr std::string_view kCausaDellIntervento = "causa dell'intervento";

// The kind a condition's mention is judged as: "dispositivo" for a status the patient carries
// only once something was done to him (a device, a prosthesis, a stoma, a transplant, dialysis, a
// machine he depends on: the ICD-9-CM V42-V46 status codes), which the rows of a placement only
// planned or foreseen reach («protesi di ginocchio prevista per marzo»); "complicanza" for an acute
// complication or an infection of one part (the table's «complicanze»), which an operation that
// names it as its reason ends («amputazione del dito per osteomielite»); "condizione" otherwise. A
// "dispositivo" or "complicanza" mention is judged by every condition row as well.
std::string_view TipoCondizione(std::string_view nome);
// The verdict denies a device because the patient refused it or it was judged of no use, by
// one of the refusal triggers of the table.
bool DispositivoRifiutato(const Verdetto& v);

// The verdict denies a finding written as a line's heading by the value after its colon
// («Insufficienza cardiaca: non segni clinici»).
bool ValoreDiEtichettaNegato(const Verdetto& v);

// The verdict denies the mention by the words that close its clause after it («Diabete mellito
// negato», «Arteriopatia periferica non nota»), as anamnesis lists print a denial.
bool NegataDopoIlTermine(const Verdetto& v);

// The verdict says the mention is a feature of a past episode («nel 2021 episodio depressivo con
// sintomi psicotici»): over with the episode, and no quality of the illness now.
bool TrattoDiEpisodioPassato(const Verdetto& v);
// The verdict says a status the patient held («trattamento emodialitico dal 2013 al 2017») ended
// with the span its clause closes: he no longer carries it.
bool PeriodoConcluso(const Verdetto& v);
// The words at [start, end) of a lower-cased text name an episode (its word stands in them or
// right before them: «episodio maniacale», «fase depressiva») that is over: their clause places it
// in a year, or its sentence in the past, or that sentence or the next says it ended («dimesso in
// compenso», «attualmente eutimico»); never one their clause says goes on («in corso»,
// «attualmente»). breaks: the text's structural breaks, ascending, when known.
bool EpisodioConcluso(std::string_view lower, size_t start, size_t end, const std::vector<size_t>& breaks = {});
// The words that say an episode ended («in remissione», «eutimico», «in compenso»), lower case.
const std::vector<std::string>& ParoleDiEpisodioConcluso();

// Builds the table from the «asserzione» object and the loaded negation lists; called by the
// negation vocabulary's loader. A malformed row is a document failure.
Status loadAssertionTable(const Json& doc);
// The number of trigger rows loaded (for the start-up trace).
size_t assertionRowCount();
// The words lower[at, end) stand inside a phrase that holds a trigger and is none («in via di
// risoluzione», «non ancora risolta»): a resolution still going on, or denied, ends nothing.
bool InsidePseudoTrigger(std::string_view lower, size_t at, size_t end);

}  // namespace breluna::engine
