// Whether a drug named in a report is one the patient no longer takes: suspended, interrupted,
// taken in the past, not tolerated or ineffective. Such a drug is no current therapy, so it
// never reaches the therapy list, the therapy classes, the scores or a certificate text.
//
//   if (farmacoNonPiuAssunto(lower, pos, len)) continue;  // lower: the report in lower case
//
// The phrases and windows are those of drug_suspension.json: a phrase earlier in the same
// sentence governs the drugs after it (a list after a colon included) until a phrase of a new
// clause («attualmente», «introdotto» …); a word right after the drug («metformina sospesa»)
// governs that drug only.
#pragma once
#include <cstddef>
#include <string_view>

namespace breluna::engine {

bool farmacoNonPiuAssunto(std::string_view lower, size_t pos, size_t len);

// Whether the sentence after `from` says the drug was taken up again («sospeso per 3 giorni per
// l'intervento, poi ripreso»; «non tollerata nel 2019, ripresa da giugno»): a word of
// drug_suspension.json's resume_words that is neither the reason of a stop («per ripresa dei
// sintomi») nor governs an object of its own («ripresa di malattia», «ripreso il ramipril»).
bool ripresoDopo(std::string_view lower, size_t from);

// Sentence bounds shared by the therapy readers: a full stop between digits is a decimal point,
// not the end of a sentence. sentenceStartBefore gives where the sentence holding `pos` begins,
// looking at most `window` bytes back (pos - window when no end is found there);
// sentenceEndAfter where it ends from `from` on, at most `window` bytes on.
bool sentenceEnd(std::string_view s, size_t i);
size_t sentenceStartBefore(std::string_view s, size_t pos, size_t window);
size_t sentenceEndAfter(std::string_view s, size_t from, size_t window);

// The status of a course as one mention states it, in the words TherapyItem::Stato keeps:
// kStatoSospeso when farmacoNonPiuAssunto holds; kStatoConcluso for a finished course
// («chemioterapia adiuvante completata», «per 6 mesi nel 2019» in a later report, «5 mg per 3
// giorni, poi sospendere»); kStatoProgrammato for one only planned («da iniziare»);
// kStatoRicovero for a mention in the course of an admission (inHospitalCourse: the «Decorso
// clinico» or the therapy given during the stay); kStatoInCorso otherwise. reportYear is the
// report's year (0 when unknown: no year then counts as past).
//
//   std::string stato = statoTerapiaMenzione(lower, pos, len, 2024, inDecorso);
inline constexpr std::string_view kStatoInCorso = "in corso";
inline constexpr std::string_view kStatoSospeso = "sospeso";
inline constexpr std::string_view kStatoConcluso = "concluso";
inline constexpr std::string_view kStatoRicovero = "solo durante il ricovero";
inline constexpr std::string_view kStatoProgrammato = "programmato";
// The days a course is given for, as its dose line writes it («1 cp x 2 per 10 giorni», «per due
// settimane», «per 3 mesi», «x 7 gg»); 0 when the line bounds no course, or when the days are
// those of a cycle that repeats («per 21 giorni ogni 28»).
int giorniDelCiclo(std::string_view posologia);

// Whether a procedure named at [pos, pos+len) is only planned: indicated, proposed, on a waiting
// list («indicazione a intervento di emicolectomia, inserito in lista d'attesa»), unless a word of
// a procedure done («eseguita», «sottoposto») stands between the plan and the name.
bool proceduraProgrammata(std::string_view lower, size_t pos, size_t len);

// Whether a sentence counts the cycles given as fewer than those planned («completati 3 dei 6
// cicli previsti», «eseguite 2 infusioni su 4», «al 4/6 ciclo»): the course is under way, however
// the count is worded («completati», «eseguiti»).
bool cicliAncoraDaFare(std::string_view lowerSentence);

// `clauseEnd` bounds what is read after the drug: where the next drug of a list begins, its words
// belong to that drug («… prima di colazione Prednisone 25 mg …, poi sospendere»).
std::string_view statoTerapiaMenzione(std::string_view lower, size_t pos, size_t len, int reportYear,
                                      bool inHospitalCourse, size_t clauseEnd = std::string_view::npos);

}  // namespace breluna::engine
