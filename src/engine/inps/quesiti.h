// Proposed answers to the six yes/no questions of the INPS civil-invalidity certificate: Q1
// neoplasia in progress, Q2 gravity under the decree of 2 August 2007, Q3 risk in moving the
// patient, Q4 competence of ANFFAS, Q5 injury by a third party's unlawful act, Q6 care home or a
// domicile other than the residence.
//
//   QuesitiInput in{codes, diagnosi, anamnesi, profile.Referti, profile.Condizioni, profile.ValoriLab};
//   std::vector<Quesito> q = CheckQuesiti(in);   // always Q1..Q6, in order
//
// A proposed yes carries its reason and, where one exists, the report that supports it; every
// answer is for the physician to confirm. Pure over its input and the gravity tables
// (grave_icd9_dm2007.h); analyses may call it concurrently.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"
#include "engine/tagging/functional_extractors.h"

namespace breluna::engine {

// One question with its proposed answer.
struct Quesito {
  std::string Codice;       // "Q1".."Q6"
  std::string Titolo;
  std::string Descrizione;  // as the certificate asks it, with its legal reference
  bool Suggerito = false;   // yes is proposed
  std::string Motivazione;  // why, when proposed
  std::string DocumentoRiferimento;  // the supporting report, "" when the reason is a code, a scale or a composed text
  bool Attivo = false;
};
// {"codice", "titolo", "descrizione", "suggerito", "motivazione", "documento_riferimento" (left
// out when empty), "attivo"}
Json ToJson(const Quesito& q);

// What the questions read, in the order the certificate's data come.
struct QuesitiInput {
  std::vector<std::string> Codici;  // ICD-9-CM codes of the analysis, in profile order
  std::string Diagnosi, Anamnesi;   // the composed certificate texts ("" when none)
  // The annotated record of the reports, in document order: a phrase the questions look for
  // counts only where the report asserts it of the patient, now.
  std::vector<RefertoAnnotato> Referti;
  std::vector<ProfiloCondizione> Condizioni;
  std::vector<ProfiloValore> ValoriLab;
  // The therapies the profile gives as taken now: an endocrine anticancer course among them keeps
  // its tumour in progress.
  std::vector<ProfiloTerapia> Terapie;
  // The patient's functional status as the tagger read it (ExtractFunctionalStatus): how far a
  // dementia leaves the patient dependent.
  std::vector<FunctionalFinding> Autonomia;
  bool InRSA = false;               // the patient lives in a care home or residential structure
  std::string Domicilio;            // a domicile other than the residence, "" when none
};

// Whether the reports say a tumour is over: only its outcomes («Esiti di …»), in remission,
// healed or free of disease, by its label, its qualifiers or its time word. Such a tumour is no
// neoplasia in progress for the questions, the estimate and the old-format boxes.
bool NeoplasiaConclusa(const ProfiloCondizione& c);

// The same, with the therapies the profile gives as taken now: a hormone-dependent tumour (breast,
// prostate, womb, ovary) free of disease or written as past, while the endocrine anticancer course
// that a report naming it prescribes still goes on, is under adjuvant treatment, in progress, as
// the certificate texts write it («in corso di ormonoterapia»). A tumour kept only as its outcomes
// or as the cancer history entry stays over.
bool NeoplasiaConclusa(const ProfiloCondizione& c, const std::vector<ProfiloTerapia>& terapieInCorso);

// Whether a tumour not over shows no disease left: the reports name no spread of it (no
// metastatic condition, no metastasis in its own words) and a report as new as the newest that
// names it writes a complete response of the patient's («risposta biochimica completa»,
// «risposta metabolica completa») with no progression or partial response beside it. Such a
// tumour is followed, not a severe picture nor a reserved prognosis; one over (NeoplasiaConclusa)
// is not asked here.
bool NeoplasiaInRispostaCompleta(const ClinicalProfile& p, const ProfiloCondizione& c);

// Exactly six records, Q1 to Q6; empty input gives six unproposed questions.
std::vector<Quesito> CheckQuesiti(const QuesitiInput& in);

// The rules of the single questions; each may propose its question and never reads another's.
void checkQ1Neoplasia(Quesito& q, const QuesitiInput& in);
void checkQ2Gravita(Quesito& q, const QuesitiInput& in);
void checkQ3Intrasportabilita(Quesito& q, const QuesitiInput& in);
void checkQ4ANFFAS(Quesito& q, const QuesitiInput& in);
void checkQ5FattoIllecito(Quesito& q, const QuesitiInput& in);

// The first keyword occurrence searched in the reports in order, then in the diagnosi, then in
// the anamnesi (lower-cased, plain substrings: "sla" also stands inside longer words). In a
// report only a mention the record asserts present counts (never one denied, a relative's,
// over, planned or advised against); in a composed text one that no negation precedes. Found
// in a report: its file name; in a composed text: "". With currentOnly, a mention its sentence
// places on an acute admission does not count.
std::optional<std::string> searchKeywordsInReferti(const std::vector<std::string>& keywords, const QuesitiInput& in,
                                                   bool currentOnly = false);

// The first scale, in profile order, whose current value (the newest of its name; of two of one
// date, the later in the list) is at a grave level (ECOG, NYHA, EDSS, MMSE, Karnofsky/KPS,
// Barthel, Rankin), as the reason for Q2; "" when none. An admission value that the discharge
// has since bettered is no current gravity.
std::string checkFunctionalScoreGravita(const std::vector<ProfiloValore>& valori);
// The first Rankin of 5 or more or Barthel of 10 or less, as the reason for Q3; "" when none.
std::string checkExtremeBedridden(const std::vector<ProfiloValore>& valori);

}  // namespace breluna::engine
