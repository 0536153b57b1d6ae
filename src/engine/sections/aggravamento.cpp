#include "engine/sections/aggravamento.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/negation_guards.h"
#include "parser/document.h"

namespace breluna::engine {
namespace {

// Plain substrings, tried in this order; accented and unaccented spellings are both written,
// since reports use either.
constexpr std::array<std::string_view, 12> kKeywords = {
    "aggravamento",
    "peggioramento progressivo",
    "rivalutazione invalidita",
    "rivalutazione invalidità",
    "revisione invalidita",
    "revisione invalidità",
    "precedente riconoscimento",
    "già riconoscimento ic",
    "gia' riconoscimento ic",
    "pregresso riconoscimento invalidita",
    "rinnovo invalidita",
    "rinnovo invalidità",
};

const RE2& exemptionCode() {
  static const RE2 re(R"((?i)\besenzione\s*[:\-]?\s*(c0[1-9]|c[1-9][0-9])\b)", RE2::Quiet);
  return re;
}
const RE2& certificateDateInName() {
  static const RE2 re(R"((?i)certificato_\d+_(\d{2})-(\d{2})-(\d{4})_)", RE2::Quiet);
  return re;
}
const RE2& commissionYear() {
  static const RE2 re(R"((?i)commissione\s+inps\s+(\d{4}))", RE2::Quiet);
  return re;
}

bool containsAny(std::string_view s, std::initializer_list<std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](auto p) { return text::Contains(s, p); });
}

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void updateDate(AggravamentoEvidence& ev, std::string_view source) {
  Time t = estraiDataPrecedenteRiconoscimento(source);
  if (!IsZero(t) && (IsZero(ev.DataUltimoRiconoscimento) || t > ev.DataUltimoRiconoscimento))
    ev.DataUltimoRiconoscimento = t;
}

// A worsening word is the clinical course as often as the request («ricovero per aggravamento
// della dispnea»): it tells a request on an earlier recognition only in a sentence that also
// names the request or the recognition.
constexpr std::string_view kCourseWords[] = {"aggravamento", "peggioramento progressivo"};
constexpr std::string_view kRequestWords[] = {"invalidit", "riconosciment", "verbale",   "richiest", "richied",
                                              "domanda",   "istanza",       "pratica",   "inps",     "commission",
                                              "l.104",     "legge 104", "l. 104", "accompagnamento", "revisione", "certificat"};

bool requestSentence(std::string_view lower, size_t at) {
  size_t from = lower.find_last_of(".;\n", at);
  from = from == std::string_view::npos ? 0 : from + 1;
  size_t to = lower.find_first_of(".;\n", at);
  if (to == std::string_view::npos) to = lower.size();
  const std::string_view sentence = lower.substr(from, to - from);
  return std::ranges::any_of(kRequestWords, [&](std::string_view w) { return text::Contains(sentence, w); });
}

// The first keyword, in list order, with an occurrence that no negation precedes («nessun
// aggravamento» states the opposite); nullptr when none.
const std::string_view* findKeyword(std::string_view original) {
  std::string lower = text::ToLowerKeep(original);  // same offsets as the original
  for (const auto& kw : kKeywords) {
    const bool course = std::ranges::find(kCourseWords, kw) != std::end(kCourseWords);
    for (size_t p = lower.find(kw); p != std::string::npos; p = lower.find(kw, p + 1))
      if (!hasNegationPrefix(lower, p, original) && (!course || requestSentence(lower, p))) return &kw;
  }
  return nullptr;
}

}  // namespace

startup::LoadResult initAggravamento() {
  for (const RE2* re : {&exemptionCode(), &certificateDateInName(), &commissionYear()})
    if (!re->ok()) return startup::StopStart(Errorf("aggravamento: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"keywords", kKeywords.size()}};
}

Time estraiDataPrecedenteRiconoscimento(std::string_view source) {
  int d = 0, m = 0, y = 0;
  if (RE2::PartialMatch(source, certificateDateInName(), &d, &m, &y))
    if (auto t = MakeUTC(y, m, d, 0, 0, 0)) return *t;
  if (RE2::PartialMatch(source, commissionYear(), &y))
    if (auto t = MakeUTC(y, 7, 1, 0, 0, 0)) return *t;
  return Time{};
}

std::pair<std::string, AggravamentoEvidence> DetectTipoCertificato(const ClinicalProfile& profile) {
  AggravamentoEvidence ev;
  for (const auto& s : profile.NarrativeVerbatim) {
    std::string source = text::ToLower(s.Sorgente);
    if (containsAny(source, {"commissione inps", "verbale l.104", "verbale l.102", "verbale commissione"})) {
      ev.HasVerbale = true;
      ev.Evidenze.push_back("Verbale commissione precedente: " + s.Sorgente);
      updateDate(ev, s.Sorgente);
    }
    // Only the file name: a folder named "certificato_…" holds any kind of report.
    if (baseName(source).starts_with("certificato_")) {
      ev.HasCertificatoPrecedente = true;
      ++ev.NumCertificatiPrecedenti;
      ev.Evidenze.push_back("Certificato precedente: " + s.Sorgente);
      updateDate(ev, s.Sorgente);
    }
  }
  for (const auto& s : profile.DiagnosiVerbatim)
    if (containsAny(text::ToLower(s.Sorgente), {"commissione inps", "verbale l.104", "verbale l.102"}))
      ev.HasVerbale = true;

  // Narrative sections first: a diagnosis section is searched only when none of them holds one.
  // At most one keyword line and one exemption line are written.
  const std::string_view* keyword = nullptr;
  for (const auto* list : {&profile.NarrativeVerbatim, &profile.DiagnosiVerbatim})
    for (const auto& s : *list)
      if (!keyword) keyword = findKeyword(s.Testo);
  if (keyword) {
    ev.HasKeyword = true;
    ev.Evidenze.push_back("Keyword aggravamento: " + std::string(*keyword));
  }
  std::string code;
  for (const auto* list : {&profile.NarrativeVerbatim, &profile.DiagnosiVerbatim})
    for (const auto& s : *list)
      if (code.empty()) RE2::PartialMatch(text::ToLower(s.Testo), exemptionCode(), &code);
  if (!code.empty()) {
    ev.HasEsenzione = true;
    ev.Evidenze.push_back("Esenzione invalido civile rilevata: " + code);
  }

  bool aggravamento = ev.HasVerbale || ev.HasCertificatoPrecedente || ev.HasKeyword || ev.HasEsenzione;
  return {aggravamento ? "AGGRAVAMENTO" : "PRIMA_RICHIESTA", std::move(ev)};
}

Json ToJson(const AggravamentoEvidence& e) {
  return Json{{"has_verbale", e.HasVerbale},
              {"has_certificato_precedente", e.HasCertificatoPrecedente},
              {"has_keyword", e.HasKeyword},
              {"has_esenzione", e.HasEsenzione},
              {"num_certificati_precedenti", e.NumCertificatiPrecedenti},
              {"data_ultimo_riconoscimento", parser::TimeJson(e.DataUltimoRiconoscimento)},
              {"evidenze", e.Evidenze}};
}

}  // namespace breluna::engine
