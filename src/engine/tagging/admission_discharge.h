// Values of an acute episode as a discharge letter writes them: a table with an admission and a
// discharge column («Scala  Ingresso  Dimissione» / «Indice di Barthel  25  60») gives the
// patient's state at discharge in its discharge column, and a value measured in the emergency
// room or on admission («In Pronto Soccorso: SpO2 87%», «Emogasanalisi all'ingresso: PaO2 49»)
// is the episode's starting point, not a recent finding.
//
//   if (auto v = dischargeColumnValue(text, valueStart, valueEnd)) value = *v;   // "60"
//   if (admissionContext(text, valueStart)) tag.Sezione = kSezioneIngressoAcuto;
//
// The same pair is often written inline, in the sentence of the measure: «all'ingresso Barthel
// 30, alla dimissione 65», «NIHSS ingresso 11 / dimissione 5», «da 4 (ingresso) a 3
// (dimissione)», «in ingresso 1,92 mg/dL; in uscita 1,21». A measure's pattern reads its number
// on the text with those marks blanked (blankEpisodeMarks), the marks themselves are read on the
// text as written.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The section a laboratory or vital value read on admission or in the emergency room carries.
inline constexpr std::string_view kSezioneIngressoAcuto = "ingresso_episodio_acuto";

// When the value [s, e) of the text opens a row of a table whose header, in the lines right
// above it, names an admission column and a discharge column, the row's number in the discharge
// column as written («60»); nothing otherwise (no such header, or the row has no number there).
std::optional<std::string> dischargeColumnValue(std::string_view text, size_t s, size_t e);

// When the value [s, e) is followed, in its own clause, by the discharge value of the same
// measure written inline («, alla dimissione 65», « / dimissione 5», « (ingresso) a 3
// (dimissione)», « mg/dL; in uscita 1,21»), that number as written; nothing otherwise. A
// discharge mark followed by another measure's name («, alla dimissione Rankin 3») is no value
// of this one.
std::optional<std::string> dischargeInlineValue(std::string_view text, size_t s, size_t e);

// The discharge value of [s, e): its table's discharge column, else its sentence's inline one.
std::optional<std::string> dischargeValue(std::string_view text, size_t s, size_t e);

// When the value [s, e) opens a series its sentence writes of the same measure, each figure with
// its time («24/30 nel 2020, 19/30 a maggio 2023, attualmente 16/30», «8,1% a marzo 2025; 7,2%
// all'ultimo controllo», «2 alla diagnosi, oggi 3»), the figure the sentence gives as today's
// (or, when every figure has a year, the newest year's) as written; nothing when the value
// itself is today's («17/30 oggi, era 25/30 nel 2019»), when the series names another measure
// or a word the series cannot place, or when no figure is placed after the others. A figure
// after the first must have the first's form (its «/30» or «%»); one without either counts
// only right after a word of today («oggi 3»), or when every figure, the first too, is dated
// («35 ml/min (2024), 27 (03/2026), 24 (09/2026)»: a month in figures orders one year's items).
std::optional<std::string> currentSeriesValue(std::string_view text, size_t s, size_t e);

// The value the patient has now, when the sentence or table of [s, e) writes a later one: the
// discharge value, else the current figure of a series.
std::optional<std::string> laterValue(std::string_view text, size_t s, size_t e);

// A blood pressure written as a pair, [s, e) from its systolic figure to the end of its diastolic
// one («180/100»): the later pair its sentence or table writes («, alla dimissione 130/80»), as
// systolic and diastolic; nothing when there is none, or when the later value is no pair. The
// two figures of a pressure never come from two different moments.
std::optional<std::pair<std::string, std::string>> laterPressurePair(std::string_view text, size_t s, size_t e);

// Whether the sentence (or line) before position p says the value was measured in the emergency
// room or on admission. A discharge mark nearer to p than the admission one («all'ingresso
// Barthel 35, alla dimissione Rankin 3») says the value at p is the discharge's.
bool admissionContext(std::string_view text, size_t p);

// Whether the clause before position p places a laboratory value in the acute phase of a stay
// («In fase acuta iponatriemia (sodio 121 mEq/L)», «durante la degenza emoglobina 7,6 g/dL»): the
// worst figures the stay went through, like an admission value no current finding. A discharge
// mark nearer to p («durante il ricovero miglioramento, alla dimissione creatinina 1,3») says it
// is not. So does the phase after an operation («nel post-operatorio Hb 7,9»), and a sentence that
// says the stay corrected the value with a transfusion («Anemizzazione (Hb 8,1) trattata con 2
// unità di emazie»), unless the transfusions are a regular course («trasfusioni periodiche»).
bool acutePhaseContext(std::string_view text, size_t p);

// Whether the line of position p stands under a heading, on a line of its own above it, that
// says its block was measured on admission or in the emergency room («ESAME OBIETTIVO
// ALL'INGRESSO», then «PA 176/98 mmHg, SpO2 79%» on a line below). Only the nearest heading
// speaks (a short line with no figure and no closing full stop), within ten lines and before a
// blank one; a heading or a line of the value that names the discharge says it is not. Needs the
// report's line breaks: a text whose lines were joined says nothing. admissionContext asks it
// when the value's own clause names no moment.
bool admissionHeading(std::string_view text, size_t p);

// Whether the words right after a value, in its clause, say it was measured in the emergency room
// or on admission («creatinina 2,38 mg/dL in Pronto Soccorso», «4 (ingresso)»).
bool admissionAfter(std::string_view text, size_t e);

// The text with the admission and discharge marks that stand between a measure's name and its
// number blanked, offsets unchanged: «NIHSS ingresso 11» reads «NIHSS          11», «creatinina
// in ingresso 1,92» reads «creatinina             1,92», «Rankin da 4 (ingresso)» reads
// «Rankin    4 (ingresso)».
std::string blankEpisodeMarks(std::string_view text);

// Whether a profile value was read on admission or in the emergency room: its retained mention
// carries kSezioneIngressoAcuto.
bool valoreDiIngressoAcuto(const ProfiloValore& v);

// The day of the folder's newest report of reliable date; the zero time when there is none.
Time dataRefertoPiuRecente(const ClinicalProfile& p);

// Whether a value was measured over a year before the folder's newest report (`newest`): an old
// visit's or an old emergency's figure is where things stood then, no recent finding.
bool valoreNonRecente(const ProfiloValore& v, Time newest);
// The same for a report's or a finding's date `t`; false when either date is unknown.
bool dataNonRecente(Time t, Time newest);

// The figure of a series a draft writes as the patient's own: among the values under one of the
// lower-cased `names`, the newest that is neither doubtful nor an acute episode's admission or
// emergency-room value (`Valore`, null when there is none). `Vecchio` when it was measured over a
// year before the folder's newest report (`newest`, valoreNonRecente): a draft then writes it with
// its date, never as today's. Every draft asks this one reading, so none shows an older figure
// than another.
struct ValoreAttuale {
  const ProfiloValore* Valore = nullptr;
  bool Vecchio = false;
};
ValoreAttuale valoreAttuale(const std::vector<ProfiloValore>& values, Time newest,
                            std::initializer_list<std::string_view> names);
// The same over the profile's values and its newest report (dataRefertoPiuRecente).
ValoreAttuale valoreAttuale(const ClinicalProfile& p, std::initializer_list<std::string_view> names);

// The section a blood gas or saturation value read while the patient breathed added oxygen
// carries: the room-air value is the one that grades a respiratory failure.
inline constexpr std::string_view kSezioneInOssigeno = "in_ossigeno";

// Whether the words around the gas value [s, e) say it was read on added oxygen («EGA in O2 2
// l/min: pO2 74», «SpO2 95% con occhialini a 2 l/min», «FiO2 28%»). The room-air mark nearest to
// the value («in aria ambiente», «in AA», «FiO2 21%») says it was not; a mark right after the
// value, in its own clause, speaks before the sentence's opening words.
bool inOssigeno(std::string_view text, size_t s, size_t e);

// Whether a saturation whose name starts at `start` and whose value is [s, e) was read during an
// exercise test («test del cammino: 300 m, SpO2 84%», «SpO2 85% al termine della prova», «SpO2
// minima»): the lowest value of an effort is no resting vital sign. Words at rest between the
// name and the value («SpO2 a riposo 91%») say it was not.
bool saturazioneSottoSforzo(std::string_view text, size_t start, size_t s, size_t e);

// The same for a heart rate or a blood pressure whose name starts at `start` («al picco dello
// sforzo FC 148 bpm, PA 200/95 mmHg», «PA 170/95 mmHg dopo test», «FC 120 bpm al terzo minuto di
// recupero»): the figures of a stress or walk test are the test's result, never the patient's
// resting values. A resting mark nearer to the value than the test's words («Test ergometrico:
// a riposo PA 130/80 mmHg») says it was not.
bool misuraSottoSforzo(std::string_view text, size_t start, size_t s, size_t e);

// Whether a profile value was read on added oxygen: its retained mention carries
// kSezioneInOssigeno.
bool valoreInOssigeno(const ProfiloValore& v);

// A scale written as a row of dated columns: a line of dates above the row («visita 12/01/2023
// 15/06/2024 20/03/2025», then «CDR 0,5 1 2» or «MMSE 24/30 19/30 11/30»).
struct ColonnaDiRiga {
  bool Tabella = false;  // the row stands under a line of dates
  bool Incerta = false;  // it does, yet its values do not line up one to one with the dates
  std::string Valore;    // the newest dated column's value as written ("" when Incerta or no table)
  Time Data{};           // that column's date
  // Each column's cell in the text, from its figure to what the cell writes after it (a unit, a
  // flag, a bracketed share «1,05 L (38% pred)»), when the cells line up with the dates; and the
  // newest dated one among them (npos when none).
  std::vector<std::pair<size_t, size_t>> Celle;
  size_t Scelta = std::string::npos;
};
// The row whose cells start at p (right after a scale's or an analyte's name): when a line of two
// or more dates stands within three lines above it (the table's other rows not counted) and the
// row's cells line up with them one to one, the value of the newest date that has one (an empty
// cell, «-» or «n.e.», gives none). A cell may write a unit, a flag or a bracketed share after its
// figure («1,45 L (52% pred)»): the figure is its value. A row whose cells cannot be matched to
// its dates is Incerta; a row without dates above it is no table. Columns may run in either order
// of dates. A line of years alone («Scala | 2023 | 2026») dates its columns too, each by its
// year's first day, or by `giornoDelReferto` for the report's own year.
ColonnaDiRiga colonnaDatataPiuRecente(std::string_view text, size_t p, Time giornoDelReferto = {});

// When the analyte named at [nameStart, nameEnd) is one of names joined by «/» («VES / PCR») and
// its row writes its figures joined the same way, one per name («48 / 22   30 / 9»), the figure
// of the name's own place, in the newest column when a line of dates above names the columns (as
// colonnaDatataPiuRecente reads them), else in the row's only group; *giorno gets that column's
// date. A ratio's name followed by single figures («albuminuria/creatininuria 55») is no pair.
// Nothing when the name stands alone, when a group holds another count of figures than
// the names, or when the groups do not line up with the dates: the row's first figure is then
// no reading of this name's either way.
struct FiguraAppaiata {
  bool Appaiato = false;      // the name is one of a «/» list with figures after it
  std::string Valore;         // "" when the row cannot say which figure is the name's
  Time Data{};
};
FiguraAppaiata figuraDelNomeAppaiato(std::string_view text, size_t nameStart, size_t nameEnd, Time giornoDelReferto = {});

// Where the cells of the row on the line starting at `lineStart` begin: the first word that opens
// with a figure, after a name («FEV1 1,45 L …» gives the offset of «1,45»); npos when none.
size_t primaCellaDellaRiga(std::string_view text, size_t lineStart);

}  // namespace breluna::engine
