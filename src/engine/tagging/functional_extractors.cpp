#include "engine/tagging/functional_extractors.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <functional>
#include <map>

#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/metatag_lab.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

struct functionalRule {
  std::vector<std::string> Patterns;
  std::string Label;
  int Priority = 0;
  // A stage written per motor state or as a range («3-4 in ON, 4 in OFF», «2-3»): the OFF
  // state's stage when the clause gives one, else the range as written, never its lower end.
  bool PerStatoMotorio = false;
  // A grade written as a range («CDR 2-3», «GOLD 3-4»): the range as written, never one end.
  bool GradoIntervallo = false;
  // A score of a disease of relapses («EDSS 6,5 in fase di ricaduta»): the phase written with it
  // stays beside the value.
  bool FaseDiMalattia = false;
  std::vector<std::shared_ptr<const RE2>> compiled;  // the patterns that compile, in order
};

struct functionalConfig {
  std::vector<functionalRule> Rules;  // ascending priority, ties in document order
  std::vector<std::string> QualitativePhrases;
  int RecencyMonths = 0;
};

functionalConfig& config() {
  static functionalConfig c;
  return c;
}

constexpr int kDefaultRecencyMonths = 12;

// The kind the record judges these mentions as: its rows for a support stopped or only
// prepared («ossigenoterapia sospesa», «in preparazione alla dialisi») are of this kind.
constexpr std::string_view kTipoFunzionale = "funzionale";

// Whether a match at [start, end) of the text scanned counts; none: every match counts.
using Accetta = std::function<bool(size_t, size_t)>;
constexpr size_t kSuffixBudget = 200;

Result<functionalConfig> readConfig(const Json& doc) {
  functionalConfig c;
  if (auto it = doc.find("recency_months"); it != doc.end() && !it->is_null()) {
    if (!it->is_number_integer()) return Fail("recency_months: atteso un intero");
    c.RecencyMonths = it->get<int>();
  }
  auto rules = jsondoc::ReadRecordList(doc, "rules", [](const Json& r, size_t i) -> Result<functionalRule> {
    if (!r.is_object()) return Fail(Sprintf("rules[%d]: atteso un oggetto", i));
    functionalRule rule;
    auto patterns = jsondoc::ReadStringList(r, "patterns");
    if (!patterns) return Fail(Sprintf("rules[%d].%s", i, patterns.error().message));
    rule.Patterns = std::move(*patterns);
    if (auto s = jsondoc::ReadText(r, "label", rule.Label); !s) return Fail(Sprintf("rules[%d].%s", i, s.error().message));
    if (auto it = r.find("priority"); it != r.end() && !it->is_null()) {
      if (!it->is_number_integer()) return Fail(Sprintf("rules[%d].priority: atteso un intero", i));
      rule.Priority = it->get<int>();
    }
    rule.PerStatoMotorio = jsondoc::GetBool(r, "stadio_per_stato_motorio");
    rule.GradoIntervallo = jsondoc::GetBool(r, "grado_intervallo");
    rule.FaseDiMalattia = jsondoc::GetBool(r, "fase_di_malattia");
    return rule;
  });
  if (!rules) return std::unexpected(rules.error());
  c.Rules = std::move(*rules);
  auto phrases = jsondoc::ReadStringList(doc, "qualitative_phrases");
  if (!phrases) return std::unexpected(phrases.error());
  c.QualitativePhrases = std::move(*phrases);
  return c;
}

// The first match of `re` at or after `pos`, with its groups; false when there is none.
bool nextMatch(const RE2& re, std::string_view text, size_t pos, std::vector<re2::StringPiece>& groups) {
  return pos <= text.size() && re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED,
                                        groups.data(), static_cast<int>(groups.size()));
}

// The text with a table's rules made blanks, offsets unchanged: a scale's name and its first
// cell («Tinetti | 21/28 | 11/28») read as a name and its value.
std::string senzaFiletti(std::string s) {
  std::ranges::replace(s, '|', ' ');
  return s;
}

std::string dateMark(Time t) {
  CivilDate d = ToLocal(t);
  return Sprintf(" (rilevato %02d/%d)", d.month, d.year);
}

}  // namespace

FunctionalCDA2Match matchCDA2Functional(std::string_view displayName, std::string_view code, std::string_view value) {
  std::string name = text::ToLower(displayName);
  std::string_view c = text::TrimSpace(code);
  auto is = [&](std::initializer_list<std::string_view> codes) {
    for (auto k : codes)
      if (c == k) return true;
    return false;
  };
  const char* label = nullptr;
  const char* max = nullptr;
  if (is({"72106-8", "57243-3", "77306-1"}) || text::Contains(name, "barthel")) {
    label = "Barthel", max = "/100";
  } else if (is({"72172-0", "72107-6"}) || text::Contains(name, "mmse") || text::Contains(name, "mini-mental") ||
             text::Contains(name, "mini mental")) {
    label = "MMSE", max = "/30";
  } else if (is({"72133-2"}) || text::Contains(name, "katz") || name.starts_with("adl")) {
    label = "ADL", max = "/6";
  } else if (is({"72131-6"}) || text::Contains(name, "iadl") || text::Contains(name, "lawton")) {
    label = "IADL", max = "/8";
  } else {
    return {};
  }
  std::string v(text::TrimSpace(text::ReplaceAll(value, ",", ".")));
  if (v.empty()) return {};
  return {label, std::string(label) + ": " + v + max, true};
}

startup::LoadResult loadFunctionalExtractors(const jsondoc::Source& docs) {
  config() = functionalConfig{};
  auto doc = jsondoc::LoadObject(docs, "functional_extractors.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto c = readConfig(*doc);
  if (!c) return startup::DocumentFailed(c.error());
  size_t compiled = 0;
  for (auto& rule : c->Rules)
    for (const auto& p : rule.Patterns) {
      auto re = std::make_shared<const RE2>(p, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("[functional_extractors] regex error %q: %v", p, re->error());
        continue;
      }
      rule.compiled.push_back(std::move(re));
      ++compiled;
    }
  std::stable_sort(c->Rules.begin(), c->Rules.end(),
                   [](const functionalRule& a, const functionalRule& b) { return a.Priority < b.Priority; });
  config() = std::move(*c);
  return startup::TableSizes{{"rules", config().Rules.size()},
                             {"patterns", compiled},
                             {"qualitativePhrases", config().QualitativePhrases.size()}};
}

// The key, among the seen findings, that says a rule already gave a value that is not an
// admission one (no finding's text begins with a control character).
std::string ruleFound(const functionalRule& rule) { return "\x01" + rule.Label; }
// The key that says a rule's value was read from the newest column of a table of dates.
std::string ruleFoundInColumns(const functionalRule& rule) { return "\x02" + rule.Label; }

namespace {

// The stage a scale's clause gives after its first value: the OFF state's, written with the
// state and the ON state's beside it («H&Y 2,5 in ON, 4 in OFF» → «4 in OFF (2,5 in ON)»), since
// the worse state is the one that grades; else the range the first value opens («2-3»), else the
// value itself.
std::string stadioDelloStatoPeggiore(std::string_view lower, size_t valueStart, size_t valueEnd, std::string_view value) {
  size_t end = std::min(lower.size(), valueEnd + 60);
  for (size_t i = valueEnd; i < end; ++i)
    if (lower[i] == ';' || lower[i] == '\n' || lower[i] == '(' ||
        (lower[i] == '.' && (i + 1 == lower.size() || !text::IsAsciiDigit(static_cast<unsigned char>(lower[i + 1]))))) {
      end = i;
      break;
    }
  // The value itself opens the clause: «2,5 nei periodi ON, 4 nei periodi OFF».
  const re2::StringPiece clause(lower.data() + valueStart, end - valueStart);
  static const RE2 kOff(
      R"((?:^|[^\d.,])(\d(?:[.,]5)?)\s*(?:(?:in|nei|nelle|durante\s+(?:i|le|lo))\s+)?(?:(?:fase|fasi|periodo|periodi|stato)\s+)?(?:di\s+)?off\b)");
  static const RE2 kOn(
      R"((?:^|[^\d.,])(\d(?:[.,]5)?(?:\s*-\s*\d(?:[.,]5)?)?)\s*(?:(?:in|nei|nelle|durante\s+(?:i|le|lo))\s+)?(?:(?:fase|fasi|periodo|periodi|stato)\s+)?(?:di\s+)?on\b)");
  static const RE2 kRange(R"(^\s*-\s*(\d(?:[.,]5)?)\b)");
  std::string v, on;
  if (RE2::PartialMatch(clause, kOff, &v)) {
    if (RE2::PartialMatch(clause, kOn, &on) && on != v) return v + " in OFF (" + on + " in ON)";
    return v + " in OFF";
  }
  const re2::StringPiece rest(lower.data() + valueEnd, end - valueEnd);
  if (RE2::PartialMatch(rest, kRange, &v)) return std::string(value) + "-" + v;
  return std::string(value);
}

// The phase of the disease a scale's value was measured in, as its clause writes it right after
// the value («EDSS 6,5 in corso di riacutizzazione», «6.0 in fase di ricaduta»): a score taken in
// a relapse is no steady state, and the physician reads it so. "" when none is written.
std::string faseDellaMalattia(std::string_view lower, size_t valueEnd) {
  const size_t end = std::min(lower.size(), valueEnd + 50);
  const re2::StringPiece after(lower.data() + valueEnd, end - valueEnd);
  static const RE2 kFase(
      R"(^\s*((?:in|durante\s+(?:la|il|una|un))\s+(?:(?:fase|corso)\s+(?:di\s+)?)?)"
      R"((?:ricaduta|riacutizzazione|recidiva|poussée|pouss[eé]e|remissione|attivit[aà]\s+di\s+malattia))\b)");
  std::string fase;
  if (!RE2::PartialMatch(after, kFase, &fase)) return "";
  return " " + std::string(text::TrimSpace(fase));
}

// The grade a scale's first value opens as a range right after it («2-3», «3/4», «1 - 2»), the
// upper end above the first, as written; the value itself otherwise.
std::string gradoComeScritto(std::string_view lower, size_t valueEnd, std::string_view value) {
  static const RE2 kUpper(R"(^\s*[-–/]\s*(\d(?:[.,]5)?)\b)");
  const size_t end = std::min(lower.size(), valueEnd + 12);
  re2::StringPiece after(lower.data() + valueEnd, end - valueEnd);
  std::string upper;
  if (!RE2::PartialMatch(after, kUpper, &upper)) return std::string(value);
  const auto lo = text::ParseDecimal(text::ReplaceAll(value, ",", ".")), hi = text::ParseDecimal(text::ReplaceAll(upper, ",", "."));
  if (!lo || !hi || *hi <= *lo) return std::string(value);
  return std::string(value) + "-" + upper;
}

void scanInto(std::string_view lowerText, std::string_view suffix, std::set<std::string>& seen,
              std::vector<std::string>& findings, const Accetta& accetta, Time reportDate = {},
              bool onlyScalesNotFromColumns = false) {
  // The scales read their numbers across the admission and discharge marks («NIHSS ingresso 11»)
  // and across a table's rules («Barthel | 80 | 35»); the marks and the columns are read on the
  // text as written.
  const std::string blanked = senzaFiletti(blankEpisodeMarks(lowerText));
  const std::string_view matchText = blanked;
  for (const auto& rule : config().Rules)
    for (const auto& re : rule.compiled) {
      if (re->NumberOfCapturingGroups() < 1) continue;
      if (onlyScalesNotFromColumns && seen.contains(ruleFoundInColumns(rule))) continue;
      std::vector<re2::StringPiece> groups(static_cast<size_t>(re->NumberOfCapturingGroups()) + 1);
      std::optional<std::string> onAdmission;
      for (size_t pos = 0; nextMatch(*re, matchText, pos, groups);) {
        size_t end = static_cast<size_t>(groups[0].data() - matchText.data()) + groups[0].size();
        pos = end > pos ? end : pos + 1;
        const size_t start = static_cast<size_t>(groups[0].data() - matchText.data());
        if (accetta && !accetta(start, end)) continue;
        std::string_view value = text::TrimSpace(std::string_view(groups[1].data(), groups[1].size()));
        if (value.empty()) continue;
        const size_t valueAt = static_cast<size_t>(value.data() - matchText.data());
        value = lowerText.substr(valueAt, value.size());
        // The discharge value of a table or of the sentence is the current one.
        std::optional<std::string> discharge = laterValue(lowerText, valueAt, valueAt + value.size());
        if (discharge) value = *discharge;
        // A row under a line of dates: its newest column is the value now.
        std::string column;
        if (!discharge) {
          const ColonnaDiRiga col = colonnaDatataPiuRecente(lowerText, valueAt, reportDate);
          if (col.Tabella && !col.Incerta && !col.Valore.empty()) {
            column = value.find('/') == std::string_view::npos ? col.Valore.substr(0, col.Valore.find('/')) : col.Valore;
            value = column;
          }
        }
        // A value on admission, or one the report recalls as an earlier one, gives way to a later
        // one of the same text.
        if (!discharge && (admissionContext(lowerText, valueAt) || admissionAfter(lowerText, valueAt + value.size()) ||
                           valoreDelPassato(lowerText, start, valueAt, valueAt + value.size(), reportDate))) {
          if (!onAdmission) onAdmission = std::string(value);
          continue;
        }
        std::string rendered = rule.Label;
        const bool asWritten = !discharge && column.empty();
        std::string stage = rule.PerStatoMotorio && asWritten
                                ? stadioDelloStatoPeggiore(lowerText, valueAt, valueAt + value.size(), value)
                            : rule.GradoIntervallo && asWritten ? gradoComeScritto(lowerText, valueAt + value.size(), value)
                                                                : std::string(value);
        if (rule.FaseDiMalattia && asWritten) stage += faseDellaMalattia(lowerText, valueAt + value.size());
        if (size_t at = rendered.find("{value}"); at != std::string::npos) rendered.replace(at, 7, stage);
        onAdmission.reset();
        seen.insert(ruleFound(rule));
        if (!column.empty()) seen.insert(ruleFoundInColumns(rule));
        if (!seen.insert(text::ToLower(rendered)).second) continue;
        findings.push_back(rendered + std::string(suffix));
        break;  // one finding per pattern and text
      }
      // An admission value only where no text gave the scale a later one.
      if (onAdmission && !seen.contains(ruleFound(rule))) {
        std::string rendered = rule.Label;
        if (size_t at = rendered.find("{value}"); at != std::string::npos) rendered.replace(at, 7, *onAdmission);
        seen.insert(ruleFound(rule));
        if (seen.insert(text::ToLower(rendered)).second) findings.push_back(rendered + std::string(suffix));
      }
    }
  // A phrase the clause denies just before it («non necessita ausili», «senza deambulatore») is
  // not the patient's state, nor is one the record marks denied, planned or a relative's; every
  // place it is written is looked at.
  auto affirmedAt = [&](size_t at) {
    std::string_view before = lowerText.substr(at > 30 ? at - 30 : 0, at > 30 ? 30 : at);
    if (size_t stop = before.find_last_of(".;\n"); stop != std::string_view::npos) before.remove_prefix(stop + 1);
    return !std::ranges::any_of(std::initializer_list<std::string_view>{"non ", "senza ", "nega "},
                                [&](std::string_view w) { return before.find(w) != std::string_view::npos; });
  };
  for (const auto& phrase : config().QualitativePhrases) {
    std::string key = text::ToLower(phrase);
    if (key.empty() || seen.count(key)) continue;
    bool found = false;
    for (size_t at = lowerText.find(key); !found && at != std::string_view::npos; at = lowerText.find(key, at + 1))
      found = affirmedAt(at) && (!accetta || accetta(at, at + key.size()));
    if (!found) continue;
    seen.insert(key);
    findings.push_back(phrase + std::string(suffix));
  }
}

}  // namespace

void extractFunctionalInto(std::string_view lowerText, std::string_view suffix, std::set<std::string>& seen,
                           std::vector<std::string>& findings) {
  scanInto(lowerText, suffix, seen, findings, nullptr);
}

namespace {

// The reports newest first, undated ones last, each group in the record's order.
std::vector<const RefertoAnnotato*> newestFirst(const ClinicalProfile& profile) {
  std::vector<const RefertoAnnotato*> reps;
  for (const auto& r : profile.Referti)
    if (r.Preparato && !r.Preparato->lower.empty()) reps.push_back(&r);
  std::stable_sort(reps.begin(), reps.end(), [](const RefertoAnnotato* a, const RefertoAnnotato* b) {
    if (IsZero(a->Data)) return false;
    return IsZero(b->Data) || a->Data > b->Data;
  });
  return reps;
}

}  // namespace

std::vector<std::string> ExtractFunctionalVerbatim(const ClinicalProfile& profile) {
  Time newest{};
  for (const auto& r : profile.Referti)
    if (r.Data > newest) newest = r.Data;
  std::optional<Time> cutoff;
  if (!IsZero(newest)) {
    int months = config().RecencyMonths > 0 ? config().RecencyMonths : kDefaultRecencyMonths;
    cutoff = SubtractMonthsNormalized(newest, months);
  }
  const std::vector<const RefertoAnnotato*> reps = newestFirst(profile);

  std::set<std::string> seen;
  std::vector<std::string> findings;
  for (const RefertoAnnotato* r : reps) {
    std::string suffix;
    if (cutoff && !IsZero(r->Data) && r->Data < *cutoff) suffix = dateMark(r->Data);
    const std::string lines = RigheDelReferto(*r);
    // Every place a scale or a phrase is written, judged at once as the record judges a mention:
    // a value or a state the report denies, plans, gives to a relative or puts in the past is no
    // finding of the patient's. A phrase that is itself a denial («non autosufficiente») is
    // judged by what governs it from outside.
    std::vector<std::pair<size_t, size_t>> spans;
    std::set<std::string> noSeen;
    std::vector<std::string> none;
    scanInto(lines, "", noSeen, none, [&](size_t s, size_t e) {
      spans.emplace_back(s, e);
      return false;
    });
    std::map<std::pair<size_t, size_t>, Asserzione> said;
    const std::vector<Menzione> judged = MenzioniAlle(*r, spans, kTipoFunzionale);
    for (size_t i = 0; i < judged.size(); ++i) said.emplace(spans[i], judged[i].Stato);
    scanInto(
        lines, suffix, seen, findings,
        [&](size_t s, size_t e) {
          auto it = said.find({s, e});
          if (it == said.end()) return false;
          return it->second == Asserzione::Presente ||
                 (it->second == Asserzione::Negata && std::string_view(lines).substr(s).starts_with("non "));
        },
        r->DataInaffidabile ? Time{} : r->Data);
  }
  std::string joined;
  for (const auto& c : profile.Condizioni)
    if (!c.Contesto.empty()) joined += c.Contesto + " ";
  for (const auto& f : profile.FunctionalCDA2) joined += f + " ";
  // The conditions' contexts are excerpts of the reports with their lines run together: a scale a
  // report gave from the newest column of a table of dates has lost there the columns that dated
  // its figures («MMSE 24 17» under «04/2025 10/2026»), and is not read again from them.
  if (!joined.empty()) scanInto(text::ToLower(joined), "", seen, findings, nullptr, {}, true);
  return findings;
}

std::string FormatFunctionalSuffix(const std::vector<std::string>& findings) {
  std::string out;
  size_t total = 0;
  for (const auto& f : findings) {
    total += f.size() + 2;
    if (total > kSuffixBudget) break;
    if (!out.empty()) out += ", ";
    out += f;
  }
  return out;
}

}  // namespace breluna::engine

namespace breluna::engine {
namespace {

struct StatusRule {
  const char* scale;
  const char* pattern;  // on the lower-cased text; group 1, when there is one, is the value
  const char* text;     // «{value}» takes the value
};

// In the order the sentence names them: mobility first, then the scales, then the supports.
constexpr StatusRule kStatusRules[] = {
    // The aid as written, with its count («due bastoni canadesi»): one stick and two crutches
    // are different grades of walking; so is the supervision written beside it («con il
    // deambulatore e sotto supervisione di un familiare»), which says how far alone he walks. A colon may follow the walk's heading («Deambulazione: con
    // bastone»), never part a clause from the next («non deambula senza ausili: cammina con…»).
    {"deambulazione",
     R"(\b(?:deambula(?:zione|nte)?|cammina|si\s+sposta)\b(?:\s*:)?[^.;:\n]{0,40}?\b(?:con|mediante)\s+(?:l'\s*)?(?:ausilio\s+(?:di|del|della|dei|delle)\s+)?(?:un\s+|una\s+|il\s+|le\s+|i\s+|gli\s+)?((?:due\s+)?(?:bastoni\s+canadesi|bastone\s+canadese|stampelle\s+canadesi|deambulatore|girello|stampell[ae]|bastoni|bastone|quadripode|tripode|canadesi)(?:\s+e\s+(?:sotto\s+|con\s+)?(?:la\s+)?(?:supervisione|sorveglianza|assistenza)(?:\s+(?:di|del|della)\s+(?:terzi|un\s+operatore|un\s+familiare|una\s+persona|un\s+caregiver|familiari))?)?))",
     "deambula con {value}"},
    {"deambulazione", R"(\b(non\s+deambulante|non\s+deambula)\b)", "non deambulante"},
    // Walking with another person's help, alone or beside an aid («con il deambulatore e l'aiuto
    // di una persona»), and the falls the reports count.
    {"assistenza",
     R"(\b(?:deambula|cammina|deambulazione|spostamenti|si\s+sposta)\b[^.;\n]{0,80}?\b(?:con|e)\s+(?:l'\s*)?(?:aiuto|assistenza|supporto)\s+(?:di\s+|del\s+|della\s+)?(una\s+persona|un\s+familiare|un\s+operatore|terzi|altra\s+persona|un\s+accompagnatore|un\s+caregiver))",
     "con l'aiuto di {value}"},
    {"cadute",
     R"(\b((?:\d+|una|due|tre|quattro|cinque|sei|ripetute|frequenti|numerose|plurime)\s+cadute(?:\s+(?:negli|nell'|nell)\s*ultim[io]\s+(?:\d+\s+|due\s+|tre\s+|quattro\s+|sei\s+|dodici\s+)?(?:mesi|anno|anni|settimane))?))",
     "{value}"},
    // A wheelchair for the trips outside the home is not a patient who lives in a wheelchair.
    {"carrozzina",
     R"(\b(?:sedia\s+a\s+rotelle|carrozzina)\s+(?:solo\s+)?per\s+(?:gli\s+|le\s+)?(?:spostamenti|uscite|percorsi)\s+(?:esterni|fuori\s+casa|all'\s*esterno|lunghi))",
     "carrozzina per gli spostamenti esterni"},
    {"carrozzina", R"(\b(?:in|su|con|utilizza\s+(?:la\s+)?)\s*(?:sedia\s+a\s+rotelle|carrozzina)\b)", "in carrozzina"},
    // The distance the patient walks, as the reports measure it.
    {"marcia",
     R"(\bautonomia\s+(?:di\s+)?marcia\s+(?:di\s+|pari\s+a\s+|limitata\s+a\s+)?(?:circa\s+|non\s+superiore\s+a\s+)?(\d+\s*(?:metri|m|km)\b))",
     "autonomia di marcia {value}"},
    // The distance written beside the walking itself («deambula per circa 20 metri»); a test's
    // distance («test del cammino: 230 metri») is a measure, not the walking of every day.
    {"marcia",
     R"(\b(?:deambula|cammina)\b[^.;:\n0-9]{0,60}?\b((?:circa\s+|al\s+massimo\s+|fino\s+a\s+|un\s+massimo\s+di\s+)?\d+\s*(?:metri|m)\b))",
     "autonomia di marcia {value}"},
    // The stairs as the reports give them: not climbed, or climbed only with a hand or a rail.
    {"scale",
     R"(\bnon\s+(?:sale|salire|riesce\s+a\s+salire|(?:e'|è)\s+in\s+grado\s+di\s+salire)\s+(?:e\s+scendere\s+)?(?:le\s+)?scale\b)",
     "non sale le scale"},
    {"scale",
     R"(\bsale\s+(?:e\s+scende\s+)?(?:le\s+)?scale\s+(con\s+(?:l'\s*)?(?:appoggio|aiuto|corrimano|assistenza|supervisione)(?:\s+(?:al|del|della|di)\s+[a-zà-ù]+)?))",
     "sale le scale {value}"},
    {"Barthel", R"(\bbarthel(?:\s+index)?(?:\s+(?:alla\s+dimissione|in\s+dimissione|all'\s*ingresso|di\s+ingresso|all'\s*ammissione))?\s*(?:[:=]|di|pari\s+a)?\s*(\d{1,3}(?:\s*/\s*(?:100|20))?)\b)", "Barthel {value}"},
    {"ADL", R"(\badl\s*(?:[:=]|score)?\s*(\d)\s*/\s*6)", "ADL {value}/6"},
    {"IADL", R"(\biadl\s*(?:[:=]|score)?\s*(\d)\s*/\s*8)", "IADL {value}/8"},
    // The dependence in the daily activities the reports state in words: a total one («dipendente
    // in tutte le ADL»), a count of the activities lost, or the activities not managed alone. Said
    // of the basic activities only: the instrumental ones (IADL) are a milder loss, and «autonomo
    // nelle ADL di base» is the opposite finding.
    {"dipendenza",
     R"(\b(?:(?:totalmente|completamente)\s+dipendente\s+(?:in\s+tutte\s+le|nelle|per\s+le)|dipendente\s+in\s+tutte\s+le)\s+(?:b?adl|attivit(?:a'|à)\s+(?:di\s+base\s+)?(?:della\s+vita\s+quotidiana|quotidiane))\b)",
     "dipendenza totale nelle attività della vita quotidiana"},
    {"dipendenza", R"(\bdipendente\s+in\s+([1-6])\s+(?:adl\s+su\s+6|su\s+6\s+adl|delle\s+6\s+adl)\b)",
     "dipendenza in {value} ADL su 6"},
    {"dipendenza",
     R"(\b(?:non\s+(?:(?:e'|è)\s+)?(?:autonom[oa]|autosufficiente)\s+(?:in\s+tutte\s+le\s+|nelle\s+|per\s+le\s+)|dipendente\s+(?:nelle|per\s+le)\s+)(?:b?adl|attivit(?:a'|à)\s+(?:di\s+base\s+)?(?:della\s+vita\s+quotidiana|quotidiane))\b)",
     "non autonomia nelle attività della vita quotidiana"},
    {"dipendenza",
     R"(\b(?:nelle|per\s+le)\s+b?adl(?:\s+di\s+base)?\s+dipende\s+(?:completamente\s+|totalmente\s+|interamente\s+)?(?:da|dal|dalla|dai|dalle|dagli|dall')\b)",
     "non autonomia nelle attività della vita quotidiana"},
    // The moves from bed to chair the patient cannot make alone.
    {"trasferimenti",
     R"(\b(?:non\s+(?:(?:e'|è)\s+)?autonom[oa]|dipendente)\s+(?:nei|per\s+i|nelle|negli)\s+(?:trasferimenti|passaggi\s+posturali|spostamenti\s+letto))",
     "non autonomia nei trasferimenti"},
    // The help the daily activities need, in the reports' words («aiuto per igiene e vestizione»,
    // «aiuto del marito per lavarsi»).
    {"aiuto",
     R"(\b(?:necessita|richiede|ha\s+bisogno)\s+(?:di\s+|dell'\s*)?((?:aiuto|assistenza|supervisione)(?:\s+(?:di|del|della|dei|delle|dal|dalla)\s+(?:un\s+|una\s+)?[a-zà-ù]+)?\s+(?:per|nell[ae']?|nelle|negli|nei)\s*[^.;\n]{3,80}))",
     "necessita di {value}"},
    {"assistenza_continua",
     R"(\b(?:necessita|richiede|ha\s+bisogno|bisognos[oa])\s+(?:di\s+)?(?:un'\s*)?((?:assistenza|sorveglianza|supervisione)\s+(?:continua|continuativa|costante|nelle\s+24\s+ore)\b))",
     "necessita di {value}"},
    {"assistenza_continua",
     R"(\b(?:assiste|assistit[oa]|accudisce|accudit[oa])\s+(?:in\s+modo\s+(?:continuativo|continuo|costante)|costantemente|continuativamente|(?:nelle\s+)?24\s+ore\s+su\s+24))",
     "necessita di assistenza continua"},
    // Who gives the care at home, as the reports name them.
    {"caregiver",
     R"(\b(?:assistit[oa]|accudit[oa])\s+(?:a\s+domicilio\s+|quotidianamente\s+)?(?:da|dal|dalla|dai|dalle)\s+(?:un\s+|una\s+)?(badante|familiari|figli[oa]|figlie|figli|marito|moglie|coniuge|nipote|sorella|fratello)\b)",
     "assistenza {value}"},
    {"caregiver",
     R"(\b(badante|figli[oa]|figlie|figli|marito|moglie|coniuge|nipote|sorella|fratello)\b[^.;\n]{0,30}?\b(?:funge\s+da|fa\s+da|come)\s+caregiver\b)",
     "assistenza {value}"},
    // The work the disorder took away, as the reports say it.
    {"lavoro", R"(\b(?:ha\s+perso|ha\s+dovuto\s+lasciare|perdita\s+del(?:l')?)\s*(?:il\s+|l'\s*)?(?:lavoro|impiego|occupazione)\b)", "ha perso il lavoro"},
    {"lavoro",
     R"(\bnon\s+(?:e'|è|risulta)\s+(?:piu'\s+|più\s+)?in\s+grado\s+di\s+svolgere\s+(?:alcuna\s+|un'\s*)?attivit(?:a'|à)\s+lavorativa)",
     "non in grado di svolgere attività lavorativa"},
    {"mRS", R"(\b(?:mrs|(?:scala\s+di\s+)?rankin(?:\s+modificata)?|modified\s+rankin(?:\s+scale)?)\s*[:=]?\s*([0-6])\b)",
     "mRS {value}"},
    {"EDSS", R"(\bedss\s*(?:[:=]|di|pari\s+a)?\s*(\d(?:[.,]\d)?)\b)", "EDSS {value}"},
    {"ossigeno",
     R"(\b(?:ossigenoterapia|o2-?terapia|ossigeno)\s+(?:domiciliare|a\s+lungo\s+termine|continuativa|notturna)(?:\s+(?:notturna|continuativa))?((?:\s+(?:a|con\s+flusso\s+di|con\s+flusso|al\s+flusso\s+di))?\s+\d+(?:[.,]\d+)?\s*l\s*/\s*min(?:\s+per\s+(?:almeno\s+)?\d{1,2}\s*(?:ore|h)(?:\s*/\s*(?:die|giorno)|\s+al\s+giorno|\s+die)?)?)?)",
     "in ossigenoterapia domiciliare {value}"},
    {"dialisi",
     R"(\b(?:in\s+(?:trattamento\s+)?(?:emodialisi|emodialitico|dialitico|dialisi)|emodialisi\s+(?:tri|bi)settimanale|in\s+dialisi\s+peritoneale))",
     "in trattamento dialitico"},
    // The reports saying the patient lacks nothing in daily life: no limitation to quote, but
    // every sentence guessed from the diagnoses would contradict it.
    {"autonomia",
     R"(\b(?:autonom[oa]|autosufficiente)\s+(?:in\s+tutte\s+le\s+|nelle\s+|per\s+le\s+)(?:b?adl|attivit(?:a'|à)\s+(?:di\s+base\s+)?(?:della\s+vita\s+quotidiana|quotidiane))\b)",
     "autonomo nelle attività della vita quotidiana"},
    {"autonomia", R"(\b(?:pienamente|completamente|del\s+tutto)\s+(?:autonom[oa]|autosufficiente)\b)",
     "autonomo nelle attività della vita quotidiana"},
    {"autonomia", R"(\bnessuna\s+limitazione\s+(?:funzionale|nelle\s+attivit(?:a'|à)))", "nessuna limitazione funzionale"},
};

constexpr std::string_view kAdmission[] = {"ingresso", "ammissione", "accettazione"};

struct CompiledStatusRule {
  const StatusRule* rule;
  std::unique_ptr<RE2> re;
};

const std::vector<CompiledStatusRule>& statusRules() {
  static const std::vector<CompiledStatusRule> rules = [] {
    std::vector<CompiledStatusRule> out;
    for (const auto& r : kStatusRules) {
      auto re = std::make_unique<RE2>(r.pattern, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("[functional_status] regex error %q: %v", r.pattern, re->error());
        continue;
      }
      out.push_back({&r, std::move(re)});
    }
    return out;
  }();
  return rules;
}

// Whether a work lost is told as what the disorder costs the patient now, not as a past event the
// history starts from («dal 2022, dopo la perdita del lavoro», «in seguito alla perdita
// dell'impiego»): its sentence must not give it as the cause or the start of the illness, and must
// tie it to the illness or to today («a causa della depressione», «attualmente», «non e' in grado di
// svolgere attivita' lavorativa»). A sentence that says only that the job was lost gives nothing.
bool workLossTiedToToday(std::string_view textIn, size_t at, size_t end) {
  size_t from = at;
  while (from > 0 && textIn[from - 1] != '.' && textIn[from - 1] != ';' && textIn[from - 1] != '\n') --from;
  size_t to = end;
  while (to < textIn.size() && textIn[to] != '.' && textIn[to] != ';' && textIn[to] != '\n') ++to;
  const std::string before = text::ToLower(textIn.substr(from, at - from));
  const std::string sentence = text::ToLower(textIn.substr(from, to - from));
  static const RE2 kPastCause(R"((?:\bdopo\b|\bin\s+seguito\b|\ba\s+seguito\b|\bda\s+quando\b|\bdal\s+\d{4}\b|\bda\s+allora\b|\besordit|\binsort|\bscatenat))");
  if (RE2::PartialMatch(before, kPastCause)) return false;
  static const RE2 kTie(R"((?:\ba\s+causa\b|\bper\s+via\b|\bper\s+(?:la|il|i|le)\s+(?:malattia|disturbo|sintomi|patologia|depressione|crisi)|\battualmente\b|\btuttora\b|\bnon\s+(?:e'|è|risulta)\s+(?:piu'\s+|più\s+)?in\s+grado\b|\bnon\s+riesce\b|\bdisoccupat))");
  return RE2::PartialMatch(sentence, kTie);
}

// «non deambula» bounded by a restriction («senza ausili», «autonomamente», «da solo») says only
// that the patient does not walk freely: where its sentence goes on with the walk the patient
// still has, with an aid or another's help («cammina solo con il girello», «deambula con due
// stampelle e l'aiuto di una persona»), the patient walks, as that walk says. A sentence that
// gives no such walk («non deambula autonomamente; si sposta in carrozzina»), or denies that one
// too («né con il girello»), is a patient who does not walk. `verb` is where the walking verb
// stands, `afterVerb` where it ends.
bool camminoLiberoNegato(std::string_view text, size_t verb, size_t afterVerb) {
  static const RE2 kLimite(
      R"(^\s*(?:senza\s+(?:ausil|aiut|appoggi|support|assistenz)|autonomamente|in\s+autonomia|da\s+sol[oa]|liberamente))");
  static const RE2 kCamminoAiutato(
      R"(\b(?:deambula|cammina|si\s+sposta|percorre)\b[^.;\n]{0,60}?\b(?:con|mediante)\s+(?:l'\s*)?(?:ausilio\s+\S+\s+)?(?:(?:un|una|il|le|i|gli|due)\s+)*(?:bastoni|bastone|canadesi|stampell[ae]|deambulatore|girello|quadripode|tripode|aiuto|sorveglianza|supervisione|assistenza|appoggio|supporto)\b)");
  static const RE2 kAncheNegato(R"((?:\bn(?:e'|é|è)\s|\bnemmeno\b|\bneppure\b|\bneanche\b))");
  const std::string after = text::ToLower(text.substr(afterVerb, std::min<size_t>(40, text.size() - afterVerb)));
  if (!RE2::PartialMatch(after, kLimite)) return false;
  size_t to = afterVerb;
  while (to < text.size() && text[to] != '.' && text[to] != ';' && text[to] != '\n') ++to;
  const std::string sentence = text::ToLower(text.substr(verb, to - verb));
  return !RE2::PartialMatch(sentence, kAncheNegato) && RE2::PartialMatch(sentence, kCamminoAiutato);
}

// The walk with an aid that a sentence writes after a free walk denied («non deambula
// autonomamente ma con il deambulatore», «non deambula senza ausili: cammina solo con il
// girello»): the denial is the free walk's, the aid is the patient's.
bool ausilioDopoCamminoLiberoNegato(std::string_view text, size_t at) {
  size_t from = at;
  while (from > 0 && text[from - 1] != '.' && text[from - 1] != ';' && text[from - 1] != '\n') --from;
  const std::string before = text::ToLower(text.substr(from, std::min(at + 20, text.size()) - from));
  static const RE2 kNonCammina(R"(\bnon\s+(deambula|cammina|si\s+sposta)\b)");
  re2::StringPiece in(before), verb;
  size_t verbAt = std::string::npos, verbEnd = 0;
  while (RE2::FindAndConsume(&in, kNonCammina, &verb)) {
    const size_t v = static_cast<size_t>(verb.data() - before.data());
    if (from + v > at) break;
    verbAt = from + v;
    verbEnd = verbAt + verb.size();
  }
  return verbAt != std::string::npos && camminoLiberoNegato(text, verbAt, verbEnd);
}

// «figlia» → «della figlia»: who gives the care, as the status sentence names them.
std::string caregiverWithArticle(const std::string& who) {
  static const std::pair<std::string_view, std::string_view> kArticles[] = {
      {"figlia", "della "}, {"figlio", "del "},    {"figlie", "delle "}, {"figli", "dei "},
      {"marito", "del "},   {"moglie", "della "},  {"coniuge", "del "},  {"sorella", "della "},
      {"fratello", "del "}, {"nipote", "di un "}, {"familiari", "dei "}, {"badante", "di una "}};
  for (auto [w, article] : kArticles)
    if (who == w) return std::string(article) + who;
  return "di " + who;
}

// The finding of one rule in one report, or nothing. lines is the report's text as the record
// gives it to look-ups (RigheDelReferto). `when` becomes the day of a table's column the value was
// read from, and stays as it is for a value of the report's own day.
std::optional<std::string> findIn(const CompiledStatusRule& r, const RefertoAnnotato& rep, std::string_view text,
                                  Time& when) {
  // The scales read their numbers across the admission and discharge marks and a table's rules;
  // the marks, the columns and the values are read on the text as written.
  const std::string blanked = senzaFiletti(blankEpisodeMarks(text));
  re2::StringPiece input(blanked.data(), blanked.size());
  re2::StringPiece m[2];
  const int groups = std::min(r.re->NumberOfCapturingGroups(), 1) + 1;
  struct Hit {
    size_t at, end, valueAt, valueEnd;
    bool hasValue;
  };
  std::vector<Hit> hits;
  for (size_t pos = 0; pos < text.size() && r.re->Match(input, pos, text.size(), RE2::UNANCHORED, m, groups);) {
    const size_t at = static_cast<size_t>(m[0].data() - blanked.data());
    pos = at + std::max<size_t>(m[0].size(), 1);
    const size_t valueAt = groups > 1 && !m[1].empty() ? static_cast<size_t>(m[1].data() - blanked.data()) : at;
    const size_t valueEnd = groups > 1 && !m[1].empty() ? valueAt + m[1].size() : at + m[0].size();
    hits.push_back({at, at + m[0].size(), valueAt, valueEnd, groups > 1 && !m[1].empty()});
  }
  if (hits.empty()) return std::nullopt;
  std::vector<std::pair<size_t, size_t>> spans;
  // Each match is judged at its last word («in trattamento dialitico» at «dialitico»): the words
  // before it are the pattern's own, and a trigger that ends inside them («non e' in ») still
  // governs the support.
  for (const Hit& h : hits) {
    size_t w = h.end;
    while (w > h.at && !text::IsWordAt(text, w - 1)) --w;
    while (w > h.at && text::IsWordAt(text, w - 1)) --w;
    spans.emplace_back(w, h.end);
  }
  const std::vector<Menzione> said = MenzioniAlle(rep, spans, kTipoFunzionale);
  // «non deambulante» is itself the finding: its own «non» denies nothing, while a relative's,
  // a planned or a past one is still no status of the patient's. Only a match that opens with its
  // own denial: «non è dipendente nelle ADL» denies the dependence another pattern of the rule reads.
  auto selfNegatedAt = [&](size_t at) {
    const std::string head = text::ToLower(text.substr(at, std::min<size_t>(8, text.size() - at)));
    return head.starts_with("non ") || head.starts_with("nessuna ");
  };

  std::optional<std::string> best;
  std::optional<Time> bestColumnDay;
  bool bestAtAdmission = true;
  for (size_t i = 0; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    const Asserzione stato = said[i].Stato;
    // Who gives the care is a relative by the finding's own words: the relative's sentence is the
    // patient's care.
    const bool caregiver = std::string_view(r.rule->scale) == "caregiver" && stato == Asserzione::Familiare;
    const std::string_view scale = r.rule->scale;
    const bool walkingScale = scale == "deambulazione" || scale == "assistenza";
    const bool aidAfterDenial = walkingScale && stato == Asserzione::Negata && !selfNegatedAt(h.at) &&
                                ausilioDopoCamminoLiberoNegato(text, h.at);
    if (!(stato == Asserzione::Presente || caregiver || aidAfterDenial || (stato == Asserzione::Negata && selfNegatedAt(h.at))))
      continue;
    const std::string_view matched = text.substr(h.at, h.end - h.at);
    // «non deambula» is the match's verb: its restriction and the walk after it are read from there.
    if (scale == "deambulazione" && selfNegatedAt(h.at) && camminoLiberoNegato(text, h.at, h.end)) continue;
    if (std::string_view(r.rule->scale) == "lavoro" && !workLossTiedToToday(text, h.at, h.end)) continue;
    // «ADL 2/6 funzioni perse» counts the activities lost, the reverse of the index: no reading of it.
    if (std::string_view(r.rule->scale) == "ADL" && text::ToLower(text::TrimSpace(text.substr(h.end, 20))).starts_with("funzion")) continue;
    std::optional<std::string> discharge;
    if (groups > 1 && h.valueAt != h.at && h.hasValue) discharge = laterValue(text, h.valueAt, h.valueEnd);
    // A row under a line of dates («IADL 5/8 2/8» under «04/2025 10/2026»): its newest column is
    // the value now, of that column's day; a row whose cells do not line up with its dates cannot
    // say which figure is today's, and gives nothing.
    std::optional<std::string> column;
    std::optional<Time> columnDay;
    if (!discharge && groups > 1 && h.valueAt != h.at && h.hasValue) {
      const ColonnaDiRiga col = colonnaDatataPiuRecente(text, h.valueAt, rep.Data);
      if (col.Tabella && (col.Incerta || col.Valore.empty())) continue;
      if (col.Tabella) {
        const std::string_view written = text.substr(h.valueAt, h.valueEnd - h.valueAt);
        column = written.find('/') == std::string_view::npos ? col.Valore.substr(0, col.Valore.find('/')) : col.Valore;
        columnDay = col.Data;
      }
    }
    const bool admission = !discharge && !column && (admissionContext(text, h.valueAt) || admissionAfter(text, h.valueEnd) ||
                                          std::ranges::any_of(kAdmission, [&](std::string_view w) {
                                            return matched.find(w) != std::string_view::npos;
                                          }));
    if (best && admission && !bestAtAdmission) continue;
    std::string out = r.rule->text;
    if (size_t v = out.find("{value}"); v != std::string::npos) {
      // An optional figure the report does not give leaves the text without it.
      std::string value = groups > 1 && h.hasValue ? std::string(text.substr(h.valueAt, h.valueEnd - h.valueAt)) : "";
      // The discharge value of a table or of the sentence is the current one.
      if (discharge) value = *discharge;
      if (column) value = *column;
      if (std::string_view(r.rule->scale) == "caregiver") value = caregiverWithArticle(text::ToLower(value));
      std::replace(value.begin(), value.end(), '.', ',');
      // A score's blanks go («35 / 100»); a phrase keeps its words («tre cadute»).
      if (value.find_first_not_of("0123456789/ ,") == std::string::npos) std::erase(value, ' ');
      else {
        std::string joined;
        for (auto w : text::Fields(value)) joined += (joined.empty() ? "" : " ") + std::string(w);
        value = std::move(joined);
      }
      out.replace(v, 7, value);
      out = std::string(text::TrimSpace(text::ReplaceAll(out, " l/min", " L/min")));
      out = text::ReplaceAll(out, " l / min", " L/min");
    }
    best = std::move(out);
    bestColumnDay = columnDay;
    bestAtAdmission = admission;
  }
  if (best && bestColumnDay) when = *bestColumnDay;
  return best;
}


}  // namespace

std::vector<FunctionalFinding> ExtractFunctionalStatus(const ClinicalProfile& profile) {
  std::vector<const RefertoAnnotato*> reps = newestFirst(profile);
  // A report over a year older than the newest tells how the patient was then: its aid, distance
  // or score is no status of today, whether or not a newer report measures the same scale.
  const Time newest = dataRefertoPiuRecente(profile);
  std::erase_if(reps, [&](const RefertoAnnotato* r) {
    return !r->DataInaffidabile && dataNonRecente(r->Data, newest);
  });
  std::vector<std::string> lines;
  lines.reserve(reps.size());
  for (const RefertoAnnotato* r : reps) lines.push_back(RigheDelReferto(*r));

  // A scale may have several rules (a walking aid, or not walking): the newest report that gives
  // any of them speaks for the scale.
  std::vector<FunctionalFinding> out;
  for (const auto& r : statusRules()) {
    const std::string_view scale = r.rule->scale;
    if (std::ranges::any_of(out, [&](const FunctionalFinding& f) { return f.Scale == scale; })) continue;
    for (size_t i = 0; i < reps.size(); ++i) {
      std::optional<std::string> found;
      Time when = reps[i]->Data;
      for (const auto& other : statusRules())
        if (!found && other.rule->scale == scale) found = findIn(other, *reps[i], lines[i], when);
      if (found) {
        out.push_back({std::string(scale), std::move(*found), when});
        break;
      }
    }
  }
  // The basic daily activities are one measure however a report writes it (an ADL figure, a
  // dependence in words, the help they need): the newest report that gives any of them speaks
  // for all, and an older report's count is no longer the patient's.
  static constexpr std::string_view kDailyLife[] = {"ADL", "dipendenza", "aiuto"};
  auto dailyLife = [](const FunctionalFinding& f) { return std::ranges::find(kDailyLife, f.Scale) != std::end(kDailyLife); };
  Time newestDailyLife{};
  for (const auto& f : out)
    if (dailyLife(f) && f.Data > newestDailyLife) newestDailyLife = f.Data;
  std::erase_if(out, [&](const FunctionalFinding& f) { return dailyLife(f) && !IsZero(f.Data) && f.Data < newestDailyLife; });
  // The help a walk needs, written with its aid («con il deambulatore e l'assistenza di una
  // persona»), is that walk's: the same report's help read again on its own is no second finding.
  if (auto walk = std::ranges::find(out, std::string("deambulazione"), &FunctionalFinding::Scale); walk != out.end()) {
    const std::string w = text::ToLower(walk->Text);
    const Time day = walk->Data;
    if (text::Contains(w, "assistenza") || text::Contains(w, "aiuto") || text::Contains(w, "supervisione") ||
        text::Contains(w, "sorveglianza"))
      std::erase_if(out, [&](const FunctionalFinding& f) { return f.Scale == "assistenza" && f.Data == day; });
  }
  // A patient confined to bed is the tagger's condition, with its own exclusions (a risk of it, a
  // temporary one, a denied one): the status states what the profile decided, from its latest
  // mention, and only while that mention is as recent as the other findings.
  for (const auto& c : profile.Condizioni) {
    if (c.Nome != "allettamento" || c.SoloAnamnesi || c.IsRejected()) continue;
    const Time at = IsZero(c.DataUltimaMenzione) ? c.Data : c.DataUltimaMenzione;
    if (!IsZero(at) && dataNonRecente(at, newest)) continue;
    out.insert(out.begin(), {"allettamento", "allettamento", at});
    break;
  }
  return out;
}

std::string FormatFunctionalStatus(const std::vector<FunctionalFinding>& findings) {
  std::vector<std::string> parts;
  for (const auto& f : findings) {
    // A work lost grades a psychiatric disorder beside it; it is no status of the body's functions.
    // A stated autonomy is the absence of a limitation, not a status to list.
    if (f.Scale == "lavoro" || f.Scale == "autonomia") continue;
    if (IsZero(f.Data)) {
      parts.push_back(f.Text);
      continue;
    }
    CivilDate d = ToLocal(f.Data);
    parts.push_back(Sprintf("%s (%02d/%d)", f.Text, d.month, d.year));
  }
  if (parts.empty()) return "";
  return "Stato funzionale: " + text::Join(parts, ", ");
}

}  // namespace breluna::engine
