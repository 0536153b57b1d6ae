// Stages of a condition read from the reports it was found in, where no score or stage modifier
// carries them: the seizure frequency of an epilepsy, in the terms the DM 5/2/1992 voices grade
// epilepsy by (the form, generalised or localised, and the seizures per year, month, week or day,
// or seizure freedom for at least two years), and the stage of a dementia (CDR, or the grade the
// report writes).
//
//   FrequenzaCrisi f = frequenzaCrisiInTesto("crisi tonico-cloniche con frequenza mensile", 2025);
//   // f == FrequenzaCrisi::Mensili
//   std::string label = stadioEpilessia(profile, cond);  // "generalizzata_mensili", or ""
//   std::string cdr = stadioDemenza(profile, cond);      // "CDR 2", or ""
//
// Only sentences that speak of seizures count, and never of crises of another kind (migraine,
// panic, blood pressure, blood sugar). Within one report a statement of seizure freedom for two
// years or more wins over the frequencies of earlier years it recounts; across reports the most
// recent one that states anything decides. Sentences about relatives are never read.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

enum class FrequenzaCrisi { Nessuna, Annuali, Mensili, Plurisettimanali, Quotidiane, LiberaDaCrisi };

// The frequency one report states; refYear is the report's year (0 when unknown: then a
// seizure freedom counted from a calendar year cannot be judged and is not read).
FrequenzaCrisi frequenzaCrisiInTesto(std::string_view text, int refYear);

// "generalizzata", "localizzata" or "" for an epilepsy, from its code (345.0-345.3 generalised,
// 345.4, 345.5 and 345.7 localised), else from the words of its label and its reports.
std::string formaEpilessia(const ProfiloCondizione& cond, std::string_view testi);

// True for a condition the estimate grades as epilepsy (name or ICD-9-CM 345).
bool isEpilessia(const ProfiloCondizione& cond);

// The stage label of the epilepsy mapping the reports support: "libera_da_crisi", or the form
// and the frequency joined by "_" ("localizzata_mensili"; localised daily seizures are
// "localizzata_plurisettimanali", as the decree groups them), or only the frequency ("mensili")
// when the form is unknown; "" when the reports give no frequency.
std::string stadioEpilessia(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// What the reports write of an epilepsy beside its frequency band, each item from the newest
// report of the condition that writes it, as the patient's and now (a denied, planned or past
// mention gives nothing: «VNS proposta» is no device, «non farmacoresistente» no resistance):
// the seizure type («crisi focali con alterazione della consapevolezza»), the count per period
// («4-5 crisi al mese»), the last seizure's date as written, the drug resistance («resistente a
// 3 farmaci» or only «farmacoresistente»), the vagus nerve stimulator the patient carries, and the
// lobe and side of the focus («temporale destro»). Empty fields where nothing is written.
// When the report that gives the count counts two or more seizure types apart, each type with its
// own count («crisi focali con alterazione della consapevolezza 3-4 al mese»), in the report's order.
struct DettagliEpilessia {
  std::string Tipo, Frequenza, UltimaCrisi, Farmacoresistenza, Dispositivo, Focus;
  std::vector<std::string> FrequenzePerTipo;
};
DettagliEpilessia dettagliEpilessia(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the newest report of a psychotic disorder writes the patient in a psychotic
// decompensation now («scompenso psicotico in atto», «riacutizzazione psicotica in corso», «in
// fase di scompenso psicotico»): a past one, one only feared or one of an older report is none.
bool scompensoPsicoticoInAtto(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The admissions to a psychiatric ward and the compulsory ones the newest report of a mental
// disorder counts of the patient («cinque ricoveri in SPDC, tre di questi in TSO», «due TSO»), in
// figures: «5 ricoveri psichiatrici, di cui 3 in TSO», «5 ricoveri psichiatrici», «2 TSO»; "" when no
// report counts them (an admission or a TSO named without a number is not counted, one denied or
// a relative's is none).
std::string ricoveriPsichiatriciContati(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The stage of a dementia as the CDR scale writes it ("CDR 2", "CDR 0.5") from the most recent
// report of the condition that gives it: a CDR value, else the grade written beside the
// dementia (mild or initial stands for CDR 1, moderate for CDR 2, severe or advanced for CDR 3);
// "" when none does. `cdrScritto`, when given, tells whether the stage is a CDR the reports
// write: a stage read from a grade is the decree's measure, never a score to show as written.
std::string stadioDemenza(const ClinicalProfile& profile, const ProfiloCondizione& cond, bool* cdrScritto = nullptr);

// The class of a diabetes by its complications, as the decree grades it: "senza_complicanze"
// when neither its code (250.0x to 250.3x) nor the profile names an organ damage of it (a
// diabetic nephropathy, retinopathy, neuropathy, foot, maculopathy, a 250.4x-250.9x code),
// otherwise "complicato_microangiopatia"; "" for a condition that is no diabetes mellitus. How
// grave the complications are is left to a written stage.
std::string stadioDiabete(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether a diabetes mellitus is treated with insulin: a type 1 (by name or code), or an insulin,
// an insulin pump or an insulin's name written in the patient's reports, not denied.
bool terapiaInsulinicaScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The obesity class by the body-mass index the reports give: "bmi_30_35", "bmi_35_40" or
// "bmi_oltre_40"; "" without a BMI of 30 or more.
std::string stadioObesita(const ClinicalProfile& profile);

// The NYHA class the profile states (the NYHA score, else the newest value), 0 when none.
int classeNyha(const ClinicalProfile& profile);

// Whether the patient's reports write a figure the decree grades sight by: a visual acuity as a
// fraction or a decimal, or a visual field measured (degrees, decibels, mean deviation). Read in
// the record, or in the condition's own passages when the profile has none.
bool misuraDellaVistaScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the urinary incontinence is written total, complete or permanent: its code (788.37),
// its label, or a sentence of the patient's reports.
bool incontinenzaTotaleScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the patient's reports (or the condition's label) write transfusions the patient has
// had or has: not denied, not only planned.
bool trasfusioniScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the patient's reports write a bleeding (haemorrhages, epistaxis, petechiae, …) the
// patient has had or has.
bool emorragieScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond);
// Several vertebral fractures: the condition that gathered them («Fratture vertebrali … multiple»,
// «Crolli vertebrali multipli») or the reports' plural of them («fratture vertebrali», «crolli
// somatici», «fratture … multiple»), or two levels written broken («cedimento di D8 e D10»). One
// fracture written twice is none.
bool fratturePiuDiUnaScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond);
// One vertebral fracture the reports write both deformed (a wedge, a height lost, a kyphosis) and
// painful (a back pain written as such): the upper figure of the one vertebral body's voice.
bool fratturaDeformeEDoloranteScritta(const ProfiloCondizione& cond, const ClinicalProfile& profile);


// The Hoehn and Yahr stage the newest report of a Parkinson's disease writes ("H&Y 4"), in any
// spelling of the scale; of the stages one sentence gives for the motor states («4 in OFF, 2,5 in
// ON») the worst, since a patient with motor fluctuations lives the OFF hours too. "" when none.
std::string stadioParkinson(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The global functioning score (GAF, or its Italian initials VGF, 1-100) the newest report of the
// condition writes; 0 when none does.
int gafScritto(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the condition is an intellectual disability: a mental retardation, a Down syndrome, or
// a code of the chapter (317-319, 758.0).
bool isDisabilitaIntellettiva(const ProfiloCondizione& cond);

// The grade of an intellectual disability as the decree's voices name it ("lieve", "moderato",
// "grave", "gravissima"): the grade word written right after its name in its label or its
// reports («ritardo mentale di grado moderato», «disabilità intellettiva profonda»), else the
// newest full-scale IQ of the profile (50-69 mild, 35-49 moderate, 20-34 severe, below 20
// profound). "" when neither is written, or the IQ is 70 or more.
std::string gradoDisabilitaIntellettiva(const ClinicalProfile& profile, const ProfiloCondizione& cond);
// The same grade from the words alone, never from the IQ: what the reports call it.
std::string gradoScrittoDisabilitaIntellettiva(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The grade of a depressive episode as its reports write it ("lieve", "moderato", "grave"): the
// grade word right after the depression's name («episodio depressivo maggiore grave»), else
// "grave" for the signs of a severe episode said of the patient now (a Hamilton score of 24 or
// more, psychotic features, suicidal thoughts or an attempt, an admission to a psychiatric ward).
// "" when nothing grades it.
std::string gradoEpisodioDepressivo(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The grade the depression scales of the current episode give ("lieve", "moderato", "grave"):
// HAM-D, MADRS and PHQ-9 by their usual bands, from the newest report of the condition that
// writes one. "" when none is written.
std::string gradoDalleScaleDellUmore(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the reports of the current course of a mood disorder write a sign of a severe episode
// of the patient now: psychotic features, suicidal thoughts or an attempt, a psychiatric or a
// compulsory admission; with ancheRicoveriRipetuti, admissions the reports count as repeated too.
bool segniDiEpisodioGrave(const ClinicalProfile& profile, const ProfiloCondizione& cond,
                          bool ancheRicoveriRipetuti = false);

// The one grade of a mood disorder now, which the estimate's voice and the certificate's texts
// both read ("lieve", "moderato", "grave"; "" when nothing grades it): a depression's current
// episode as gradoEpisodioDepressivo reads it; a bipolar disorder's functioning (the GAF, the work
// lost with another managing money or drugs, a severe course with or without the work).
std::string gradoDelDisturboDellUmore(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The grade of a schizophrenia or a schizoaffective disorder now ("lieve", "moderato", "grave",
// "gravissima"; "" when nothing grades it): the GAF (50 or less severe, 51-60 moderate, above
// mild), else "lieve" when its reports call it in remission or stable, else the grade written
// right after its name, else "grave" for psychiatric, compulsory or repeated admissions of the
// current course together with a social life written as lost (relations broken off, no activity,
// behaviour disorders).
std::string gradoDelDisturboPsicotico(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// The one grade of a psychiatric disorder now, which the estimate's voice and the certificate's
// texts both read: a mood disorder's (gradoDelDisturboDellUmore), else a psychotic one's
// (gradoDelDisturboPsicotico). "" when nothing grades it.
std::string gradoDelDisturboPsichico(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the reports of a psychiatric disorder write both a lost work (dismissed, unemployed, no
// longer able to work) and another person managing the patient's money or drugs (a support
// administrator, a relative who administers the therapy): the picture of no possible activity.
bool perditaLavoroESupervisioneScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the patient breathes oxygen as a lasting therapy: a long-term or home oxygen therapy,
// its hours or litres prescribed, or a condition of home oxygen in the profile.
bool ossigenoterapiaCronicaScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the reports of an arthrosis write a severe hip arthrosis (grave, severa, avanzata, of
// the fourth grade) and a walk limited to 300 metres or fewer or needing an aid.
bool coxartrosiGraveConMarciaLimitata(const ClinicalProfile& profile, const ProfiloCondizione& cond);

// Whether the reports of an arthrosis write a severe knee arthrosis in the knee's own words
// (grave, severa, avanzata, terminale, of the fourth grade, Kellgren-Lawrence 4); a range of
// grades («III-IV», «moderata-severa») is not.
bool gonartrosiGraveScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond);

}  // namespace breluna::engine
