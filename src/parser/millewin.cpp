#include "parser/millewin.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::parser {

namespace {

const RE2& printDateRe() {
  static const RE2 re(R"re((?i)data\s+stampa\s+(\d{1,2})[-/.](\d{1,2})[-/.](\d{2,4}))re");
  return re;
}
// A problem row's pattern with its shared pieces filled in: {DATE} the date as GP software prints
// it, a year, a month and year («Mar 2018», «03/2018») or a day («3/4/75», «03/04/2001»), and
// {STATO} the state of the problem.
std::string problemPattern(std::string_view pattern) {
  static constexpr std::string_view kDate = R"re((?:\d{1,2}/\d{1,2}/\d{2,4}|\d{1,2}/\d{4}|[A-Za-z]{3}\s+\d{4}|\d{4}))re";
  static constexpr std::string_view kStato = "(Attivo|Risolto|Sospeso|Cronico|Inattivo)";
  std::string out(pattern);
  for (auto [mark, piece] : {std::pair{std::string_view("{DATE}"), kDate}, std::pair{std::string_view("{STATO}"), kStato}})
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + piece.size()))
      out.replace(at, mark.size(), piece);
  return out;
}

// «(401.9) Ipertensione arteriosa (2012) (Attivo)»: the code first, the date in parentheses after
// the description.
const RE2& problemLineRe() {
  static const RE2 re(problemPattern(R"re(^\s*\((\d{3}(?:\.\d{1,2})?)\)\s*(.+?)(?:\(({DATE})\))?\s*(?:\({STATO}\))?\s*$)re"));
  return re;
}
// «(401.9) Ipertensione arteriosa    12/03/2012    Attivo»: the code first, the date a column of
// its own after the description (a bare year only past a column gap, as a table prints it).
const RE2& problemDateColumnLastRe() {
  static const RE2 re(problemPattern(
      R"re(^\s*\((\d{3}(?:\.\d{1,2})?)\)\s*(.+?)(?:\s+(\d{1,2}/\d{1,2}/\d{2,4}|\d{1,2}/\d{4})|\s{2,}(\d{4}))\s*(?:\(?{STATO}\)?)?\s*$)re"));
  return re;
}
// «12/03/2012  (401.9) Ipertensione arteriosa  Attivo»: the date opens the row.
const RE2& problemDateFirstRe() {
  static const RE2 re(problemPattern(
      R"re(^\s*({DATE})\s+(?:-\s+)?\((\d{3}(?:\.\d{1,2})?)\)\s*(.+?)\s*(?:\(?{STATO}\)?)?\s*$)re"));
  return re;
}
// The rest of a row the printout wrapped onto the next line: maybe the end of the description,
// then the row's date, maybe its state («    post-epatitica    (2019) (Attivo)»).
const RE2& wrappedDateLineRe() {
  static const RE2 re(problemPattern(R"re(^\s*([^()\d]*?)\s*\(?({DATE})\)?\s*(?:\(?{STATO}\)?)?\s*$)re"));
  return re;
}
const RE2& therapyLineRe() {
  // A row may open with the date of the prescription («12/03/2026 TRIATEC 5MG*28CPR [RAMIPRIL]»).
  static const RE2 re(
      R"re(^\s*(?:(\d{1,2}/\d{1,2}/\d{2,4})\s+)?([A-Z][A-Z0-9 *.,'/\-]+?)\s+\[([A-Z][A-Z .,'\-]+?)\]\s*(?:\(([^)]+)\))?\s*$)re");
  return re;
}
const RE2& doseRe() {
  static const RE2 re(R"re((?i)(\d+(?:[.,]\d+)?\s*(?:mg|mcg|g|ui|ml|cpr|cps|fl)))re");
  return re;
}
const RE2& yearRe() {
  static const RE2 re(R"re(^\d{4}$)re");
  return re;
}
const RE2& monthYearRe() {
  static const RE2 re(R"re((?i)^([A-Z][a-z]{2})\s+(\d{4})$)re");
  return re;
}
const RE2& monthSlashYearRe() {
  static const RE2 re(R"re(^(\d{1,2})/(\d{4})$)re");
  return re;
}
const RE2& dmyRe() {
  static const RE2 re(R"re(^(\d{1,2})/(\d{1,2})/(\d{2,4})$)re");
  return re;
}

int monthFromAbbrev(std::string_view lower) {
  static constexpr std::array<std::string_view, 12> kMonths = {"gen", "feb", "mar", "apr", "mag", "giu",
                                                               "lug", "ago", "set", "ott", "nov", "dic"};
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (kMonths[i] == lower) return static_cast<int>(i) + 1;
  return 0;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!text::IsAsciiDigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Day/month/year of a printout: two-digit years 50-99 are 19xx, 00-49 are 20xx. An impossible
// date (31/04) gives no date rather than rolling into the next month.
Time parseDmy(std::string_view day, std::string_view month, std::string_view year) {
  if (!allDigits(day) || !allDigits(month) || !allDigits(year)) return Time{};
  int d = static_cast<int>(*text::ParseInt(day));
  int m = static_cast<int>(*text::ParseInt(month));
  int y = static_cast<int>(*text::ParseInt(year));
  if (d < 1 || d > 31 || m < 1 || m > 12) return Time{};
  if (y < 100) y += y >= 50 ? 1900 : 2000;
  auto t = MakeUTC(y, m, d, 0, 0, 0);
  return t ? *t : Time{};
}

Time parseLPDate(std::string_view raw) {
  std::string s(text::TrimSpace(raw));
  if (RE2::FullMatch(s, yearRe())) {
    int y = static_cast<int>(*text::ParseInt(s));
    if (y < 1900 || y > 2100) return Time{};
    return MakeUTC(y, 1, 1, 0, 0, 0).value_or(Time{});
  }
  std::string mon, year, day, month;
  if (RE2::FullMatch(s, monthYearRe(), &mon, &year)) {
    int m = monthFromAbbrev(text::AsciiLower(mon));
    int y = static_cast<int>(*text::ParseInt(year));
    if (m == 0 || y < 1900 || y > 2100) return Time{};
    return MakeUTC(y, m, 1, 0, 0, 0).value_or(Time{});
  }
  if (RE2::FullMatch(s, monthSlashYearRe(), &month, &year)) return parseDmy("1", month, year);
  if (RE2::FullMatch(s, dmyRe(), &day, &month, &year)) return parseDmy(day, month, year);
  return Time{};
}

bool isMillewinFooterLine(std::string_view line) {
  std::string l = text::ToLower(text::TrimSpace(line));
  if (l.empty() || l == ".") return true;
  for (std::string_view p : {"dr. ", "via ", "telefono", "e-mail", "studio"})
    if (l.starts_with(p)) return true;
  return text::Contains(l, "cartella clinica di") && text::Contains(l, ":");
}

// Connectives a printout leaves dangling when it cuts a description; tried in this order.
constexpr std::string_view kDanglingEndings[] = {
    " con aspetti di", " con aspetti", " con tipo", " di tipo", " secondo", " in", " a", " ad", " e",
    " ed", " per", " da", " con", " di", " della", " dello", " delle", " dei", " degli", " del",
    " la", " il", " lo", " un", " uno", " una"};

std::string cleanDescr(std::string_view raw) {
  std::string d;
  for (std::string_view f : text::Fields(raw)) {
    if (!d.empty()) d += ' ';
    d += f;
  }
  while (!d.empty() && d.back() == '.') d.pop_back();
  d = std::string(text::TrimSpace(d));
  bool cut = true;
  while (cut && !d.empty()) {
    cut = false;
    std::string lower = text::ToLowerKeep(d);
    for (std::string_view e : kDanglingEndings) {
      if (lower.ends_with(e)) {
        d = std::string(text::TrimSpace(std::string_view(d).substr(0, d.size() - e.size())));
        cut = true;
        break;
      }
    }
  }
  return d;
}

bool isBareStatoOrEmpty(std::string_view descr) {
  std::string_view s = text::TrimSpace(descr);
  while (!s.empty() && (s.front() == '(' || s.front() == ')')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '(' || s.back() == ')')) s.remove_suffix(1);
  std::string l = text::ToLower(s);
  return l.empty() || l == "attivo" || l == "cronico" || l == "risolto" || l == "sospeso" || l == "inattivo" ||
         l == "remissione";
}

// One row of the problem list in any of the layouts GP software prints: the date first, the date
// a column of its own at the end, or the date in parentheses after the description (or none).
// The groups are left empty for what the row does not print.
bool matchProblemRow(std::string_view line, std::string& code, std::string& descr, std::string& date, std::string& stato) {
  std::string bareYear;
  if (RE2::FullMatch(line, problemDateFirstRe(), &date, &code, &descr, &stato)) return true;
  if (RE2::FullMatch(line, problemDateColumnLastRe(), &code, &descr, &date, &bareYear, &stato)) {
    if (date.empty()) date = bareYear;
    return true;
  }
  return RE2::PartialMatch(line, problemLineRe(), &code, &descr, &date, &stato);
}

}  // namespace

bool IsMillewinExport(std::string_view textIn) {
  std::string l = text::ToLower(textIn);
  if (!text::Contains(l, "cartella clinica di") && !text::Contains(l, "studio di medicina generale")) return false;
  for (std::string_view part : {"lista dei problemi", "farmaci continuativi", "terapia continuativa", "profilo del paziente"})
    if (text::Contains(l, part)) return true;
  return false;
}

MillewinExport ParseMillewinExport(std::string_view textIn) {
  MillewinExport out;
  if (!IsMillewinExport(textIn)) return out;
  out.IsMillewin = true;

  std::string day, month, year;
  if (RE2::PartialMatch(textIn, printDateRe(), &day, &month, &year)) out.DataStampa = parseDmy(day, month, year);

  // The problem just read when its row printed no date: the next line may carry the rest of the
  // row, its date with it. Each row's date is its own; a date is never taken from a row further on.
  std::optional<size_t> undated;
  for (const std::string& line : text::Split(textIn, "\n")) {
    if (isMillewinFooterLine(line)) {
      undated.reset();
      continue;
    }

    std::string code, descr, date, stato;
    if (matchProblemRow(line, code, descr, date, stato)) {
      undated.reset();
      ProblemaMMG p;
      p.ICD9 = code;
      p.Descrizione = cleanDescr(descr);
      p.Stato = stato;
      if (!date.empty()) p.DataDiagnosi = parseLPDate(date);
      if (isBareStatoOrEmpty(p.Descrizione)) continue;
      bool dup = false;
      for (const auto& q : out.Problemi) dup = dup || (q.ICD9 == p.ICD9 && q.Descrizione == p.Descrizione);
      if (dup) continue;
      if (date.empty()) undated = out.Problemi.size();
      out.Problemi.push_back(std::move(p));
      continue;
    }
    std::string rest;
    if (undated && !RE2::PartialMatch(line, printDateRe()) && RE2::FullMatch(line, wrappedDateLineRe(), &rest, &date, &stato)) {
      ProblemaMMG& p = out.Problemi[*undated];
      undated.reset();
      if (std::string words = cleanDescr(rest); !words.empty() && !text::Contains(words, ":"))
        p.Descrizione = cleanDescr(p.Descrizione + " " + words);
      p.DataDiagnosi = parseLPDate(date);
      if (p.Stato.empty()) p.Stato = stato;
      continue;
    }
    undated.reset();

    std::string rowDate, name, ingredient, posology;
    if (RE2::PartialMatch(line, therapyLineRe(), &rowDate, &name, &ingredient, &posology)) {
      FarmacoMMG f;
      f.PrincipioAttivo = text::ToUpper(text::TrimSpace(ingredient));
      if (f.PrincipioAttivo.empty()) continue;
      if (!rowDate.empty()) f.DataPrescrizione = parseLPDate(rowDate);
      f.NomeCommerciale = std::string(text::TrimSpace(name));
      f.Posologia = std::string(text::TrimSpace(posology));
      std::string dose;
      if (RE2::PartialMatch(f.NomeCommerciale, doseRe(), &dose)) f.Dose = std::string(text::TrimSpace(dose));
      // A later row of the same ingredient replaces the earlier one only when it is dated newer:
      // the GP's software keeps the old prescription beside the new dose.
      auto same = std::find_if(out.Terapie.begin(), out.Terapie.end(),
                               [&](const FarmacoMMG& g) { return g.PrincipioAttivo == f.PrincipioAttivo; });
      if (same == out.Terapie.end()) {
        out.Terapie.push_back(std::move(f));
      } else if (!IsZero(f.DataPrescrizione) && f.DataPrescrizione > same->DataPrescrizione) {
        *same = std::move(f);
      }
    }
  }
  return out;
}

}  // namespace breluna::parser
