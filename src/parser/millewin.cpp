#include "parser/millewin.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "common/timeutil.h"

namespace breluna::parser {

namespace {

const RE2& printDateRe() {
  static const RE2 re(R"re((?i)data\s+stampa\s+(\d{1,2})[-/.](\d{1,2})[-/.](\d{2,4}))re");
  return re;
}
const RE2& problemLineRe() {
  static const RE2 re(
      R"re(^\s*\((\d{3}(?:\.\d{1,2})?)\)\s*(.+?)(?:\(((?:\d{4})|(?:[A-Z][a-z]{2}\s+\d{4})|(?:[a-z]{3}\s+\d{4})|(?:\d{1,2}/\d{1,2}/\d{2,4}))\))?\s*(?:\((Attivo|Risolto|Sospeso|Cronico|Inattivo)\))?\s*$)re");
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

  for (const std::string& line : text::Split(textIn, "\n")) {
    if (isMillewinFooterLine(line)) continue;

    std::string code, descr, date, stato;
    if (RE2::PartialMatch(line, problemLineRe(), &code, &descr, &date, &stato)) {
      ProblemaMMG p;
      p.ICD9 = code;
      p.Descrizione = cleanDescr(descr);
      p.Stato = stato;
      if (!date.empty()) p.DataDiagnosi = parseLPDate(date);
      if (isBareStatoOrEmpty(p.Descrizione)) continue;
      bool dup = false;
      for (const auto& q : out.Problemi) dup = dup || (q.ICD9 == p.ICD9 && q.Descrizione == p.Descrizione);
      if (!dup) out.Problemi.push_back(std::move(p));
    }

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
