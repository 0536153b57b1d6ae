#include "engine/tagging/metatag.h"

#include <algorithm>
#include <optional>
#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <span>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/drug_suspension.h"
#include "engine/tagging/anti_sections.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/attachable.h"
#include "engine/tagging/modifiers.h"
#include "engine/knowledge/encoding_repair.h"
#include "engine/knowledge/clause_scoping.h"
#include "engine/tagging/clinical_excerpts.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/form_detector.h"
#include "engine/knowledge/text_filters.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/tagging/context_guards.h"
#include "engine/tagging/extract_dimissione.h"
#include "engine/tagging/farmaci_atc.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/knowledge/keyword_index.h"
#include "engine/knowledge/keyword_non_seguita_da.h"
#include "engine/tagging/lab_cumulative.h"
#include "engine/tagging/metatag_cda2.h"
#include "engine/tagging/metatag_lab.h"
#include "engine/tagging/catalogue_scan.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/text_prep.h"
#include "engine/tagging/therapy_status.h"
#include "parser/folder_scan.h"

namespace breluna::engine {
namespace {

// The section-header table: the same rows define the section spans of the condition loop and
// the section excerpts.
struct SectionHeader {
  const char* nome;
  std::unique_ptr<RE2> re;
  // The same heading without its «:» or line break: a heading alone on its line, whose break the
  // prepared text made a blank («Decorso clinico» above its paragraph), is known by the report's
  // line breaks around it.
  std::unique_ptr<RE2> bare;
  // A heading that counts only alone on its line counts too where it opens a line with its colon
  // («TERAPIA: OLT 2 L/min; …»).
  bool lineStartOnly = false;
};
const std::vector<SectionHeader>& sectionHeaderPatterns() {
  static const std::vector<SectionHeader> rows = [] {
    std::vector<SectionHeader> v;
    // bareOnly: the heading counts only at the start of a line; inside a sentence its word is prose.
    auto add = [&](const char* n, const char* p, bool bareOnly = false) {
      std::string bare = text::ReplaceAll(text::ReplaceAll(p, R"(\s*[:\n]\s*)", ""), R"(\s*[:\n])", "");
      RE2::Options longest;
      longest.set_longest_match(true);
      longest.set_case_sensitive(false);
      if (bare.starts_with("(?i)")) bare.erase(0, 4);
      v.push_back({n, std::make_unique<RE2>(p), std::make_unique<RE2>(bare, longest), bareOnly});
    };
    add("anamnesi", R"((?i)(?:anamnesi|storia\s+clinica|anamnesi\s+patologica|anamnesi\s+patologica\s+remota|a\.?p\.?r\.?)\s*[:\n]\s*)");
    add("diagnosi", R"((?i)(?:diagnosi\s+alla\s+dimissione|diagnosi\s+di\s+dimissione|diagnosi\s+principale|in\s+conclusione\s+le\s+patologie\s+rilevate[^:]*:|conclusioni\s*:|diagnosi\s*[:\n])\s*)");
    add("decorso", R"((?i)(?:decorso|decorso\s+clinico|decorso\s+e\s+prognosi|sintesi\s+clinica)\s*[:\n]\s*)");
    add("terapia_in_corso", R"((?i)(?:terapia\s+(?:in\s+corso|domiciliare|attuale|alla\s+dimissione|proposta|in\s+atto|in\s+uso|cronica|farmacologica)|farmaci\s+in\s+uso|prescrizioni\s+alla\s+dimissione)\s*[:\n]\s*)");
    // «Terapia» opening its line heads the list of the drugs the patient takes, as the longer
    // headings do; «Terapia:» inside a paragraph may be anything (what the ward gave, a plan).
    add("terapia_in_corso", R"((?i)(?:terapia|terapie)\s*[:\n]\s*)", true);
    add("epicrisi", R"((?i)(?:epicrisi|epikrise|riepilogo\s+clinico|riassunto\s+clinico|sintesi\s+(?:clinica\s+)?alla\s+dimissione)\s*[:\n]\s*)");
    add("conclusioni", R"((?i)(?:conclusioni|giudizio\s+conclusivo|valutazione\s+conclusiva|in\s+conclusione)\s*[:\n]\s*)");
    add("giudizio_diagnostico", R"((?i)(?:giudizio\s+diagnostico|giudizio\s+clinico|orientamento\s+diagnostico|ipotesi\s+diagnostica|inquadramento\s+diagnostico|inquadramento\s+clinico)\s*[:\n]\s*)");
    add("motivo_ricovero", R"((?i)(?:motivo\s+del\s+ricovero|motivo\s+della\s+visita|motivo\s+dell['’]accesso|quesito\s+clinico|quesito\s+diagnostico|indicazione\s+clinica)\s*[:\n]\s*)");
    add("quadro_clinico", R"((?i)(?:quadro\s+clinico|situazione\s+clinica|stato\s+clinico\s+attuale|condizioni\s+cliniche)\s*[:\n]\s*)");
    return v;
  }();
  return rows;
}

// Every non-overlapping match of re in s: (start, end).
std::vector<std::pair<size_t, size_t>> allMatches(const RE2& re, std::string_view s) {
  std::vector<std::pair<size_t, size_t>> out;
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= s.size() && re.Match(input, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    size_t a = static_cast<size_t>(m.data() - s.data());
    size_t b = a + m.size();
    out.emplace_back(a, b);
    pos = b > a ? b : a + 1;
  }
  return out;
}

// Whether a treatment named in a discharge letter's course is the one the patient goes home with:
// its clause says so («alla dimissione O2 2 l/min», «si dimette con ossigenoterapia», «a
// domicilio»), or its name does («ossigenoterapia domiciliare», «OTLT», «a lungo termine»). What
// the stay gave («O2 in maschera durante la degenza») is none of these.
bool datoPerIlDomicilio(std::string_view lower, size_t at, size_t len) {
  size_t from = at > 160 ? at - 160 : 0;
  for (size_t i = at; i > from; --i)
    if (lower[i - 1] == '\n' || lower[i - 1] == ';' || (lower[i - 1] == '.' && i < lower.size() && lower[i] == ' ')) {
      from = i;
      break;
    }
  size_t to = std::min(lower.size(), at + len + 40);
  for (size_t i = at + len; i < to; ++i)
    if (lower[i] == '\n' || lower[i] == ';' || lower[i] == ',' || (lower[i] == '.' && (i + 1 == lower.size() || lower[i + 1] == ' '))) {
      to = i;
      break;
    }
  static const RE2 kHome(
      R"(\b(?:alla\s+dimissione|in\s+dimissione|si\s+dimett\w*|dimess[oa]\s+con|a\s+domicilio|al\s+domicilio|domiciliare|a\s+lungo\s+termine|otlt|ltot)\b)");
  const std::string_view before = lower.substr(from, at - from), name = lower.substr(at, to - at);
  return RE2::PartialMatch(re2::StringPiece(before.data(), before.size()), kHome) ||
         RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), kHome);
}

// Whether the line of the prepared text from `from` (up to the next line break `next`, or the
// paragraph's end) heads a block: a short line closing on «:», a field labelled at its start
// («Alla dimissione: …», «Esami: …»), or a short line opened by a word that names a report's
// block («Terapia consigliata», «Esami ematochimici», «Indicazioni»).
bool rigaDiIntestazione(std::string_view prepared, size_t from, size_t next) {
  if (from >= prepared.size()) return false;
  size_t to = std::min({next, prepared.find('\n', from), prepared.size()});
  const std::string_view line = text::TrimSpace(prepared.substr(from, to - from));
  if (line.empty() || !std::isupper(static_cast<unsigned char>(line.front()))) return false;
  static const RE2 kLabel(R"(^[A-Za-zÀ-ÿ'’.]+(?:\s+[A-Za-zÀ-ÿ'’.]+){0,3}\s*:)");
  if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), kLabel)) return true;
  if (line.size() > 40 || line.back() == '.' || line.back() == ',' || line.back() == ';') return false;
  static const RE2 kBlock(
      R"((?i)^(?:terapia|terapie|esami|esame|accertamenti|indicazioni|consigli|prescrizioni|raccomandazioni|follow|controlli|programma|anamnesi|diagnosi|decorso|conclusioni|epicrisi|allegati|procedure|intervento|interventi|motivo|parametri|obiettivit|dimissione)\b)");
  return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), kBlock);
}

// The tagger's steps that live in other modules (encoding repair, the structured-document and
// laboratory readers, the body-mass index, the modifiers), named as the tagger calls them.
namespace hooks {
std::string cleanEncodingArtifacts(std::string_view t) { return ::breluna::engine::cleanEncodingArtifacts(t); }
void cda2LabTags(const DocParsed& doc, bool bodyFluid, std::vector<ClinicalTag>& tags) {
  ::breluna::engine::cda2LabTags(doc, bodyFluid, tags);
}
void cda2DrugTags(const DocParsed& doc, std::vector<ClinicalTag>& tags) { ::breluna::engine::cda2DrugTags(doc, tags); }
void cda2DiagnosisTags(const DocParsed& doc, std::vector<ClinicalTag>& tags) {
  ::breluna::engine::cda2DiagnosisTags(doc, tags);
}
void cda2ExemptionTags(const DocParsed& doc, std::vector<ClinicalTag>& tags) {
  ::breluna::engine::cda2ExemptionTags(doc, tags);
}
void freeTextLabTags(const DocParsed& doc, const PreparedText& prep, std::vector<ClinicalTag>& tags) {
  std::vector<size_t> lineBreaks = prep.boundaries;
  lineBreaks.insert(lineBreaks.end(), prep.wraps.begin(), prep.wraps.end());
  for (auto& t : ::breluna::engine::freeTextLabTags(doc, prep.text, lineBreaks)) tags.push_back(std::move(t));
}
// The values of a cumulative report's columns replace what the prose reader made of the same
// rows: it reads a row's first value only, under whatever date stands nearest before it.
void cumulativeTableTags(const DocParsed& doc, std::vector<ClinicalTag>& tags, size_t proseFrom) {
  std::vector<ClinicalTag> columns = cumulativeLabTags(doc);
  if (columns.empty()) return;
  std::set<std::string> names;
  for (const auto& t : columns) names.insert(t.Nome);
  // Only the prose reader's tags (from proseFrom on) are replaced; structured entries stay.
  auto prose = std::remove_if(tags.begin() + static_cast<std::ptrdiff_t>(std::min(proseFrom, tags.size())), tags.end(),
                              [&](const ClinicalTag& t) { return t.Categoria == "lab" && names.contains(t.Nome); });
  tags.erase(prose, tags.end());
  for (auto& t : columns) tags.push_back(std::move(t));
}
void bmiTags(const DocParsed& doc, std::string_view /*lower*/, std::vector<ClinicalTag>& tags) {
  if (auto bmi = bmiTag(doc, tags)) tags.push_back(std::move(*bmi));
}
// A tabular value only for a name that no earlier step gave a "lab" tag.
void ehrTableLabTags(const DocParsed& doc, std::string_view prepared, std::vector<ClinicalTag>& tags) {
  std::set<std::string> names;
  for (const auto& t : tags)
    if (t.Categoria == "lab") names.insert(t.Nome);
  for (auto& t : parseFSETabularLab(prepared, doc.NomeFile))
    if (names.insert(t.Nome).second) tags.push_back(std::move(t));
}
ConditionModifiers extractModifiers(std::string_view lower, size_t pos, size_t len, std::string_view layout,
                                    const std::vector<neighborKw>& neighbours) {
  return ExtractConditionModifiersForLayout(lower, static_cast<long>(pos), len, layout, neighbours);
}

// The time word of a mention read within its own line: in a list whose rows end with their state
// («… - 2017 - risolto» above «Coxartrosi … - 2018 - attivo») the row above is not the mention's.
std::string tempoDellaRiga(std::string_view lower, const std::vector<size_t>& breaks, size_t pos, size_t len,
                           std::string_view layout, const std::vector<neighborKw>& neighbours) {
  size_t lo = 0, hi = lower.size();
  if (auto b = std::upper_bound(breaks.begin(), breaks.end(), pos); b != breaks.begin()) lo = *(b - 1);
  if (auto a = std::lower_bound(breaks.begin(), breaks.end(), pos + len); a != breaks.end()) hi = *a;
  if (lo > pos || hi < pos + len) lo = 0, hi = lower.size();
  std::vector<neighborKw> own;
  for (const auto& n : neighbours)
    if (n.start >= lo && n.end <= hi) own.push_back({n.start - lo, n.end - lo, n.crossChapter});
  return ExtractConditionModifiersForLayout(lower.substr(lo, hi - lo), static_cast<long>(pos - lo), len, layout, own)
      .TempoQualitativo;
}
// How far after a finding's name the state cell of its problem-list row may stand (the rest of
// the name and the column's blanks, collapsed).
constexpr size_t kStateCellReach = 48;

// A state word after the finding on the same line and not opening a sentence, written with its
// capital («Depressione Attivo sertralina», «Gotta ATTIVA») or in a row a date opens («11/2024
// Depressione reattiva attivo sertralina»): the state column of a problem list. Prose writes
// «morbo di Crohn in fase attiva» in lower case, and that stays a quality of the finding.
bool statoDiColonnaDopo(std::string_view prepared, size_t end, bool datedRow) {
  size_t stop = std::min(prepared.size(), end + kStateCellReach);
  if (size_t nl = prepared.find('\n', end); nl != std::string_view::npos) stop = std::min(stop, nl);
  for (size_t i = end; i < stop; ++i) {
    if (!text::IsWordAt(prepared, i) || (i > 0 && text::IsWordAt(prepared, i - 1))) continue;
    const std::string_view w = prepared.substr(i, std::min<size_t>(5, stop - i));
    if (w != "Attiv" && w != "ATTIV" && !(datedRow && w == "attiv")) continue;
    size_t k = i;
    while (k > end && prepared[k - 1] == ' ') --k;
    return k == end || (prepared[k - 1] != '.' && prepared[k - 1] != ':');
  }
  return false;
}

// Letterhead and footer, as offsets into the prepared text (0 when the zone is absent).
bool outsideBody(size_t pos, size_t headerEnd, size_t footerStart) {
  return (headerEnd >= 1 && pos < headerEnd) || (footerStart >= 1 && pos >= footerStart);
}

// The rank of a mention's status when one keyword is named several times in a report: a course
// the report gives as current wins (in its therapy list first), then what it says of a course no
// longer taken, then a stay-only or planned course.
int statoRank(std::string_view stato, bool inTherapyList) {
  if (stato == kStatoInCorso) return inTherapyList ? 0 : 1;
  if (stato == kStatoSospeso) return 2;
  if (stato == kStatoConcluso) return 3;
  if (stato == kStatoRicovero) return 4;
  return 5;
}

// A sentence that stops a drug only for a while: for some days, or ahead of a procedure
// («sospeso per 5 giorni prima della biopsia», «temporaneamente sospeso in vista
// dell'intervento»). Such a pause says nothing of the course after it.
bool pausedForDays(std::string_view lower, std::pair<size_t, size_t> sentence) {
  static const RE2 kPause(
      R"((?:^|\W)(?:temporaneament\w*|transitoriament\w*|per\s+(?:\d{1,2}|un|una|due|tre|quattro|cinque|sei|sette|dieci)\s+(?:giorn[oi]|gg|ore|settiman[ae])|(?:prima|in\s+vista|in\s+previsione|in\s+preparazione)\s+(?:del|della|dello|dell['’]|di|a|al|alla|all['’])))");
  std::string_view s = lower.substr(sentence.first, sentence.second - sentence.first);
  return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), kPause);
}

// An antiepileptic that psychiatry uses to steady the mood (valproate, lamotrigine, carbamazepine,
// oxcarbazepine) is given for that when the report says so in a sentence that names the drug
// («acido valproico come stabilizzante dell'umore»), or when the report names a bipolar illness
// and no seizure at all: the drug then is no antiepileptic of that patient.
bool givenAsMoodStabiliser(std::string_view lower, std::string_view keyword, std::string_view atc) {
  static constexpr std::string_view kStabilising[] = {"N03AG01", "N03AG02", "N03AX09", "N03AF01", "N03AF02"};
  if (std::ranges::find(kStabilising, atc) == std::end(kStabilising)) return false;
  static constexpr std::string_view kRole[] = {"stabilizzant", "stabilizzator", "timoregolat", "timostabilizz", "stabilizzazione dell"};
  for (size_t at = lower.find(keyword); !keyword.empty() && at != std::string_view::npos; at = lower.find(keyword, at + 1)) {
    const size_t from = sentenceStartBefore(lower, at, 300), to = sentenceEndAfter(lower, at + keyword.size(), 300);
    const std::string_view sentence = lower.substr(from, to - from);
    if (std::ranges::any_of(kRole, [&](std::string_view w) { return sentence.find(w) != std::string_view::npos; })) return true;
  }
  static const RE2 kBipolar(R"((?:^|\W)(?:bipolar\w*|maniacal\w*|ipomaniacal\w*|ciclotimi\w*|schizoaffettiv\w*))");
  static const RE2 kSeizure(R"(epiless|epilett|comizial|convuls|crisi\s+(?:tonic|cloni|generalizz|focal|parzial|di\s+assenza)|assenze\s+tipiche)");
  const re2::StringPiece all(lower.data(), lower.size());
  return RE2::PartialMatch(all, kBipolar) && !RE2::PartialMatch(all, kSeizure);
}

// A support the patient would carry (home oxygen, a ventilator, a stimulator) that a row written
// for therapies and devices denies («non vi è ancora indicazione a OTLT», «non candidabile a …»):
// not indicated, so not carried. A generic denial of the sentence does not reach it.
bool deviceNotIndicated(const Verdetto& v, std::string_view conditionName) {
  return v.stato == Asserzione::Negata && v.delTipo && TipoCondizione(conditionName) == "dispositivo";
}

std::string_view sectionAt(const std::vector<sectionSpan>& spans, size_t pos) {
  for (const auto& s : spans)
    if (s.start <= pos && pos < s.end) return s.nome;
  return {};
}

// A mention [at, at+len) with no word character on either side.
bool boundedAt(std::string_view lower, size_t at, size_t len) {
  return !(at > 0 && text::IsWordAt(lower, at - 1)) && !text::IsWordAt(lower, at + len);
}

// The words that open a clause listing what the patient takes («in terapia con», «assume» …).
// A dose changed («si aumenta glargine a 30 UI», «si riduce degludec») names a drug taken too.
// The drug a stopped one is replaced by is named after «sostituito con», «switch a», «passaggio a».
// A course the report says goes on is named after «prosegue», «continua», «tuttora in» («il
// platino è stato interrotto; continua pemetrexed di mantenimento»).
// «in terapia » takes an adjective before its list too («in terapia insulinica (glargine …)»).
constexpr std::array<std::string_view, 36> kTherapyClauseWords = {
    "in terapia ", "in trattamento con", "terapia con", "terapia:", "terapia domiciliare", "terapia in atto",
    "terapia in corso", "assume", "in cura con", "prescritt", "si prescrive", "introdott", "si introduce",
    "si associa", "associat", "posologia", "trattat", "trattamento con", "chemioterapi", "immunoterapi",
    "ormonoterapi", "schema", "si aumenta", "si riduce", "si incrementa", "si modifica",
    "sostituit", "switch a", "switch con", "passaggio a", "si passa a", "prosegue ", "proseguono ", "continua ",
    "continuano ", "tuttora in "};
// Words near which a drug of the table may be named outside any list to say it was stopped or
// taken until a time («Alendronato sospeso nel 2025», «ha assunto rosuvastatina fino al 2024»).
constexpr std::array<std::string_view, 5> kStoppedDrugStems = {"sospes", "interrott", "sostituit", "switch", "assunt"};
constexpr size_t kClauseWindow = 160;

// Where a therapy list ends: a list goes on across the semicolons between its drugs and the
// points of a route written short («e.v.», «s.c.»), so every drug of «Terapia: A 600 mg e.v. ogni 6
// mesi; B 10 mg x 3/die; C …» stands in the clause its opener starts.
bool listEndAt(std::string_view lower, size_t i) {
  if (lower[i] == ';') return false;
  if (lower[i] == '.' && i > 0 && text::IsWordAt(lower, i - 1) && (i < 2 || !text::IsWordAt(lower, i - 2))) return false;
  return sentenceEnd(lower, i);
}
size_t listStartBefore(std::string_view lower, size_t pos, size_t window) {
  size_t start = pos > window ? pos - window : 0;
  for (size_t i = pos; i > start; --i)
    if (listEndAt(lower, i - 1)) return i;
  return start;
}
size_t listEndAfter(std::string_view lower, size_t from, size_t window) {
  size_t stop = std::min(lower.size(), from + window);
  for (size_t i = from; i < stop; ++i)
    if (listEndAt(lower, i)) return i;
  return stop;
}

// Whether a drug named at pos stands where the report lists what the patient takes: in a
// therapy section, or after «in terapia con», «assume» … earlier in its sentence or list.
bool inTherapyClause(std::string_view lower, size_t pos, std::string_view section) {
  if (section == "terapia_in_corso") return true;
  size_t from = listStartBefore(lower, pos, kClauseWindow);
  std::string_view before = lower.substr(from, pos - from);
  return std::any_of(kTherapyClauseWords.begin(), kTherapyClauseWords.end(),
                     [&](std::string_view w) { return before.find(w) != std::string_view::npos; });
}

// The stretches of a report where a name of the drug table can count, so the table is scanned
// there only: the therapy sections, each therapy clause up to its end, and the surroundings of
// every therapy keyword (a combination holding it). Sorted and merged.
std::vector<std::pair<size_t, size_t>> drugNameRegions(std::string_view lower, const std::vector<sectionSpan>& spans,
                                                       const std::vector<std::pair<size_t, size_t>>& keywordHits) {
  std::vector<std::pair<size_t, size_t>> r;
  for (const auto& s : spans)
    if (std::string_view(s.nome) == "terapia_in_corso") r.emplace_back(s.start, s.end);
  for (std::string_view w : kTherapyClauseWords)
    for (size_t at = lower.find(w); at != std::string_view::npos; at = lower.find(w, at + 1)) {
      r.emplace_back(at, listEndAfter(lower, at + w.size(), kClauseWindow));
    }
  constexpr size_t kAround = 64;  // longer than the combinations' names
  for (auto [a, b] : keywordHits) r.emplace_back(a > kAround ? a - kAround : 0, std::min(lower.size(), b + kAround));
  for (std::string_view w : kStoppedDrugStems)
    for (size_t at = lower.find(w); at != std::string_view::npos; at = lower.find(w, at + 1))
      r.emplace_back(at > kAround ? at - kAround : 0, std::min(lower.size(), at + w.size() + kAround));
  std::sort(r.begin(), r.end());
  std::vector<std::pair<size_t, size_t>> merged;
  for (auto [a, b] : r) {
    if (!merged.empty() && a <= merged.back().second)
      merged.back().second = std::max(merged.back().second, b);
    else
      merged.emplace_back(a, b);
  }
  return merged;
}

// A dose the report changes after the mention that gave the drug's dose: «Glargine portata a 18
// UI la sera», «si aumenta glargine a 30 UI», «lantus ridotta a 10 UI». The change written after
// the list is what the patient takes from now on; one only proposed or conditional («portare a»,
// «si valuterà di aumentare») uses no past participle or present «si …» and is not read. The
// drug is looked for by any of `names` (lower case); the dose as written and the words of the
// schedule after it up to the clause's end.
struct DoseCambiata {
  std::string dose, posologia;
};
std::optional<DoseCambiata> laterDoseChange(std::string_view prepared, std::string_view lower, size_t from,
                                            std::span<const std::string> names) {
  static const RE2 kVerbAfter(
      R"(^\s*(?:\([^)\n]{1,30}\)\s*)?(?:(?:è|e'|viene|stata|verrà)\s+)*)"
      R"((?:portat[ao]|aumentat[ao]|incrementat[ao]|ridott[ao]|modificat[ao]|titolat[ao])\s+(?:fino\s+)?a\s+)");
  static const RE2 kVerbBefore(
      R"((?:\bsi\s+(?:aumenta|incrementa|riduce|porta|modifica)|\b(?:aumentat[ao]|incrementat[ao]|ridott[ao]|portat[ao]))\s+)"
      R"((?:(?:la|il|l')\s*)?(?:(?:dose|posologia)\s+(?:di|della|dell')\s*)?(?:insulina\s+)?$)");
  static const RE2 kDoseAfterName(R"(^\s*(?:\([^)\n]{1,30}\)\s*)?(?:fino\s+)?a\s+)");
  static const RE2 kDose(R"(^(\d+(?:[.,]\d+)?\s*(?:ui|u\.i\.|unit[aà]|mg|mcg|µg|ml)\b))");
  std::optional<DoseCambiata> out;
  size_t bestAt = 0;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (size_t at = lower.find(name, from); at != std::string_view::npos; at = lower.find(name, at + 1)) {
      if (!boundedAt(lower, at, name.size())) continue;
      const size_t end = at + name.size();
      const size_t clauseStart = listStartBefore(lower, at, 60);
      const std::string_view before = lower.substr(clauseStart, at - clauseStart);
      const std::string_view after = lower.substr(end, std::min<size_t>(80, lower.size() - end));
      re2::StringPiece in(after.data(), after.size()), m;
      size_t doseAt = std::string_view::npos;
      if (kVerbAfter.Match(in, 0, in.size(), RE2::ANCHOR_START, &m, 1)) {
        doseAt = end + m.size();
      } else if (RE2::PartialMatch(re2::StringPiece(before.data(), before.size()), kVerbBefore) &&
                 kDoseAfterName.Match(in, 0, in.size(), RE2::ANCHOR_START, &m, 1)) {
        doseAt = end + m.size();
      }
      if (doseAt == std::string_view::npos || doseAt >= lower.size()) continue;
      re2::StringPiece rest(lower.data() + doseAt, lower.size() - doseAt), dm;
      if (!RE2::PartialMatch(rest, kDose, &dm)) continue;
      if (out && at < bestAt) continue;
      const size_t doseEnd = doseAt + dm.size();
      DoseCambiata d;
      d.dose = std::string(text::TrimSpace(prepared.substr(doseAt, dm.size())));
      // The schedule: the words after the dose up to the clause's end («la sera», «alle ore 22»).
      size_t stop = doseEnd;
      while (stop < lower.size() && stop < doseEnd + 40 && lower[stop] != ',' && lower[stop] != ';' && lower[stop] != '\n' &&
             !(lower[stop] == '.' && (stop + 1 == lower.size() || lower[stop + 1] == ' ')))
        ++stop;
      const std::string_view tail = text::TrimSpace(prepared.substr(doseEnd, stop - doseEnd));
      if (stop < doseEnd + 40 && !tail.empty()) d.posologia = std::string(tail);
      out = std::move(d);
      bestAt = at;
    }
  }
  return out;
}

// Whether the drug named at `at` stands as the cause of an effect («da», «post-», «indotta da»,
// «secondaria a»), not as a course the patient takes.
bool namedAsCause(std::string_view lower, size_t at) {
  static const RE2 kCause(R"((?:\b(?:da|dal|dallo|post|secondari[ao]\s+a[l]?|correlat[ao]\s+a[l]?|indott[ao]\s+da)[\s-]*|\bdall'\s*)$)");
  std::string_view before = lower.substr(at > 30 ? at - 30 : 0, at > 30 ? 30 : at);
  // «metformina sostituita da insulina»: what replaces a drug is the course taken now.
  static const RE2 kReplacedBy(R"(\bsostituit[oaie]\s+da\s*$)");
  return RE2::PartialMatch(before, kCause) && !RE2::PartialMatch(before, kReplacedBy);
}

// Whether the drug named at [at, at+len) is what a device releases, not a drug the patient takes:
// the coating of a stent or a balloon («stent a eluizione di sirolimus», «palloncino medicato al
// paclitaxel», «stent a rilascio di farmaco (everolimus)», «DES (everolimus)», «stent
// biolimus-eluting»). Only a device word earlier in the same clause makes it one, so a drug's own
// release («tacrolimus a rilascio prolungato») is no device. `clauseStart` bounds the look back
// (the start of the drug's sentence).
bool rilasciatoDaDispositivo(std::string_view lower, size_t at, size_t len, size_t clauseStart) {
  static const RE2 kCoating(
      R"(\b(?:stent|des|dcb|scaffold|bvs|palloncin[oi])\b(?:\s*\(\s*|[^.;:(]{0,40}?)"
      R"((?:\ba\s+(?:rilascio|eluizione)(?:\s+(?:controllato|farmacologico))?(?:\s+(?:di|del|dello|della|dei))?|)"
      R"(\bmedicat[oi]\s+(?:con|al|allo|alla|a|di)|\b(?:ricopert|rivestit)[oi]\s+(?:di|da|con|al|allo|alla)|)"
      R"(\b(?:drug[- ])?eluting)\s*(?:farmac[oi]\s*)?\(?\s*(?:\w+\s*(?:,|/|\be\b)\s*){0,2})$)");
  static const RE2 kElutingAfter(R"(^\s*-?\s*eluting\b)");
  const size_t from = std::max(clauseStart, at > 80 ? at - 80 : size_t{0});
  const std::string_view before = lower.substr(from, at - from);
  const std::string_view after = lower.substr(at + len, std::min<size_t>(12, lower.size() - at - len));
  if (RE2::PartialMatch(re2::StringPiece(before.data(), before.size()), kCoating)) return true;
  if (!RE2::PartialMatch(re2::StringPiece(after.data(), after.size()), kElutingAfter)) return false;
  static const RE2 kDevice(R"(\b(?:stent|des|dcb|scaffold|bvs|palloncin[oi])\b)");
  const std::string_view around = lower.substr(from, std::min<size_t>(at + len + 40, lower.size()) - from);
  return RE2::PartialMatch(re2::StringPiece(around.data(), around.size()), kDevice);
}

// The harm a drug named as its cause left behind, as the words before the drug write it: what is
// residual or an after-effect is there after the course ended.
bool harmLeftBehind(std::string_view lower, size_t at) {
  const std::string_view before = lower.substr(at > 40 ? at - 40 : 0, at > 40 ? 40 : at);
  static const RE2 kLeft(R"(\b(?:residu[aoie]|esiti|postum[aoie])\b[^.;]*$)");
  return RE2::PartialMatch(re2::StringPiece(before.data(), before.size()), kLeft);
}

// A course its report dates as a closed span, the span ending no later than the report's year:
// «letrozolo dal 02/2020 al 03/2024», «tamoxifene 2016-2018», «fino al 09/2021» after the drug,
// or a dated line of a treatment history
// opening with the span («04/2024 - 09/2025: I linea ribociclib + fulvestrant»). A span still open
// («dal 04/2024», «04/2024 - in corso») says nothing of an end.
bool closedSpanAround(std::string_view lower, size_t at, size_t len, int reportYear) {
  if (reportYear == 0) return false;
  static const RE2 kAfter(R"(^[^.;\n]{0,40}?\bdal\s+(?:\d{1,2}/)?\d{4}\s+(?:al|fino al)\s+(?:\d{1,2}/)?(\d{4})\b)");
  static const RE2 kLineSpan(R"((?:^|[\n.;])\s*[-•*]?\s*(?:\d{1,2}/)?\d{4}\s*[-–]\s*(?:\d{1,2}/)?(\d{4})\s*:[^\n.;]*$)");
  // The span written right after the drug («tamoxifene 2016-2018») or its end alone («fino al 09/2021»).
  static const RE2 kRightAfter(R"(^\s*\(?\s*(?:\d{1,2}/)?\d{4}\s*[-–]\s*(?:\d{1,2}/)?(\d{4})\b)");
  static const RE2 kUntil(R"(^[^.;\n]{0,40}?\bfino al(?:l')?\s+(?:\d{1,2}/)?(\d{4})\b)");
  // The last cycle dated in a year before the report's («otto cicli, l'ultimo ad agosto 2022»,
  // «ultimo ciclo nel novembre 2023»); one of the report's own year may be the latest of a course
  // still given.
  static const RE2 kLastCycle(
      R"(^[^.;\n]{0,60}?\b(?:l'\s*)?ultimo(?:\s+ciclo)?\s+(?:a|ad|nel|in|il|eseguito|somministrato)\b[^.;\n]{0,25}?\b(\d{4})\b)");
  const std::string_view after = lower.substr(std::min(lower.size(), at + len), 120);
  const re2::StringPiece rest(after.data(), after.size());
  int end = 0;
  for (const RE2* r : {&kAfter, &kRightAfter, &kUntil})
    if (RE2::PartialMatch(rest, *r, &end) && end <= reportYear) return true;
  if (RE2::PartialMatch(rest, kLastCycle, &end) && end < reportYear) return true;
  const size_t from = at > 160 ? at - 160 : 0;
  const std::string_view before = lower.substr(from, at - from);
  return RE2::PartialMatch(re2::StringPiece(before.data(), before.size()), kLineSpan, &end) && end <= reportYear;
}

// A drug given at long intervals («acido zoledronico 5 mg e.v. una volta l'anno, ultima infusione
// 02/2026», «ogni 6 mesi, ultima somministrazione a marzo») is dated by its latest dose: the last
// infusion of a repeating schedule says when the next one falls due, not that the course is over.
// Only the words that date a dose count here, and only in a sentence that stops the course in no
// other way: one given «fino al 2021», «poi sospeso» or «terminata» is over whatever its schedule was.
bool lastDoseOfARepeatingCourse(std::string_view lower, std::pair<size_t, size_t> sentence, std::string_view trigger) {
  static constexpr std::string_view kLastDose[] = {"ultima infusione", "ultima somministrazione"};
  if (std::ranges::none_of(kLastDose, [&](std::string_view w) { return trigger == w; })) return false;
  std::string_view s = lower.substr(sentence.first, sentence.second - sentence.first);
  const drugSuspensionConfig& stop = drugSuspension();
  for (const auto* words : {&stop.SuspensionKeywordsAfter, &stop.CompletionWords, &stop.TaperEndWords})
    if (text::ContainsAny(s, *words)) return false;
  if (text::Contains(s, "fino a")) return false;
  static const RE2 kRepeating(
      R"(\bogni\s+(?:\d+\s+)?(?:giorn|settiman|mes|ann)|\buna\s+volta\s+(?:l'|all'|al|a\s+)\s*(?:anno|mese|settimana)|\b(?:annual|semestral|trimestral|mensil)[ei]\b|/\s*(?:anno|mese|6\s*mesi)\b)");
  return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), kRepeating);
}

// One drug mention that can become a tag: a therapy keyword or a name of the drug table.
struct DrugHit {
  size_t start = 0, end = 0;
  bool table = false;  // a name of the drug table (else a therapy keyword)
};

// Where the next drug of a list begins after `from`: a drug joined to the previous one by a bare
// «e», comma or slash («epirubicina e paclitaxel») shares its clause, so the first one not joined
// ends it; npos when none.
// `sorted`: the report's drug mentions as (start, end), ascending.
size_t nextListedDrug(std::string_view lower, const std::vector<std::pair<size_t, size_t>>& sorted, size_t from) {
  size_t prevEnd = from;
  for (auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair<size_t, size_t>(from, 0)); it != sorted.end(); ++it) {
    auto [start, end] = *it;
    if (start < prevEnd) continue;  // a shorter name inside the previous one
    // Joined only when nothing of its own (a dose, a posology) stands between the two names.
    std::string_view gap = text::TrimSpace(lower.substr(prevEnd, start - prevEnd));
    bool joined = gap.empty() || gap == "e" || gap == "ed" || gap == "," || gap == "/" || gap == "+" || gap == "o";
    if (!joined) return start;
    prevEnd = end;
  }
  return std::string_view::npos;
}

// Names this short («asa», «en») are abbreviations other words share (the anaesthetic class
// «ASA 3»): a drug only when a strength follows it, a number with its unit or the tablets it is
// taken by («asa 100 1 cp»).
constexpr size_t kShortDrugName = 4;

// A chemotherapy regimen of two or three letters («EC», «TC», «AC», «FEC») shares its letters
// with other words (the «TC» of a scan above all): a regimen only where the report writes it in
// capitals and as one, after «schema», «regime», «ciclo di» or a chemotherapy, or followed by
// its cycles («EC x 4 cicli», «TC per 6 cicli»).
bool shortRegimenWrittenAsSuch(std::string_view prepared, std::string_view lower, size_t at, size_t len) {
  if (at + len > prepared.size()) return false;
  for (size_t i = at; i < at + len; ++i)
    if (prepared[i] < 'A' || prepared[i] > 'Z') return false;
  static const RE2 kBefore(
      R"((?:^|\W)(?:schema|regime|protocollo|cicl[oi](?:\s+di)?|(?:poli)?chemioterapi\w*(?:\s+(?:neo)?adiuvante)?(?:\s+(?:con|secondo))?(?:\s+(?:lo\s+)?schema)?)\s*$)");
  static const RE2 kAfter(R"(^\s*(?:dose[- ]dense\s+)?(?:x|×|per)\s*\d{1,2}\s*(?:cicli|ciclo|somministrazioni)\b)");
  std::string_view lead = lower.substr(at > 50 ? at - 50 : 0, at > 50 ? 50 : at);
  std::string_view tail = lower.substr(at + len, std::min<size_t>(40, lower.size() - at - len));
  return RE2::PartialMatch(re2::StringPiece(lead.data(), lead.size()), kBefore) ||
         RE2::PartialMatch(re2::StringPiece(tail.data(), tail.size()), kAfter);
}

// Whether the line that holds `at` is a line of a therapy list: it opens with «Terapia …:».
bool lineOfATherapyList(std::string_view lower, const std::vector<size_t>& breaks, size_t at) {
  auto it = std::upper_bound(breaks.begin(), breaks.end(), at);
  const size_t from = it == breaks.begin() ? 0 : *(it - 1);
  const std::string_view line = text::TrimSpace(lower.substr(from, at - from));
  const size_t colon = line.find(':');
  return line.starts_with("terapia") && colon != std::string_view::npos && colon < 40;
}

bool strengthFollows(std::string_view lower, size_t end) {
  static const RE2 kStrength(
      R"(^\s{0,3}\d+(?:[.,]\d+)?\s?(?:mg|mcg|µg|g|gtt|gocce|ml|ui)\b|^\s{0,3}\d+\s+(?:\d|1/2|½)\s?(?:cp|cpr|cps|compress))");
  std::string_view tail = lower.substr(std::min(end, lower.size()), 24);
  return RE2::PartialMatch(re2::StringPiece(tail.data(), tail.size()), kStrength);
}

// Step 14: one "terapia" tag per therapy keyword found, in table order, with the drug-table item
// when the keyword names a drug; then one per drug of the drug table that a therapy list or an
// «in terapia con» clause names and no keyword gave. The report is scanned once with each index.
// At one place the longest name wins («sacubitril/valsartan», «amoxicillina/acido
// clavulanico»), so no component is listed again on its own. Each mention's status is read
// (therapy_status.h); the mention kept is the one the report gives as current, else the best
// stated one, and the tag carries its status. The dose and posology are read up to the end of
// the drug's line: the prepared text has its line breaks collapsed, so the structural breaks it
// recorded stand for them (a list of drugs would otherwise give each drug the next one's name as
// posology).
void therapyKeywordTags(const DocParsed& doc, std::string_view prepared, std::string_view lower,
                        const std::vector<size_t>& boundaries, size_t headerEnd, size_t footerStart,
                        const std::vector<sectionSpan>& spans, std::vector<ClinicalTag>& tags) {
  KeywordHits hits = therapyKeywordIndex().Scan(lower);
  const int reportYear = IsZero(doc.DataDocumento) ? 0 : ToLocal(doc.DataDocumento).year;
  // A letter the parser typed as a discharge letter tells its stay in its «Decorso» as surely as one
  // whose phrases say so: what the ward gave there is no therapy taken at home.
  const bool admission = isDimissioneLetter(doc.Testo) || doc.TipoReferto == "Lettera di Dimissione";

  // Every bounded mention of either list; a table name counts only in a therapy clause, or where
  // it holds a keyword mention (a combination written where one of its components is a keyword).
  std::vector<DrugHit> all;
  std::vector<std::pair<size_t, size_t>> keywordSpans;
  for (uint32_t id : hits.Found()) {
    size_t len = hits.Keyword(id).size();
    for (uint32_t at : hits.At(id))
      if (boundedAt(lower, at, len) && (len >= kShortDrugName || shortRegimenWrittenAsSuch(prepared, lower, at, len))) {
        all.push_back({at, at + len, false});
        keywordSpans.emplace_back(at, at + len);
      }
  }
  const size_t keywordHits = all.size();
  std::map<std::string_view, std::vector<uint32_t>> nameOccurrences;  // table name -> accepted starts
  const KeywordIndex& names = farmaciNameIndex();
  // The regions are scanned as one text, joined by line breaks (no name holds one); a hit's
  // offset in it is carried back to the report through the regions' starts.
  const auto regions = drugNameRegions(lower, spans, keywordSpans);
  std::string joined;
  std::vector<std::pair<size_t, size_t>> starts;  // (offset in joined, offset in lower)
  for (auto [from, to] : regions) {
    starts.emplace_back(joined.size(), from);
    joined.append(lower.substr(from, to - from));
    joined += '\n';
  }
  KeywordHits found = names.Scan(joined);
  for (uint32_t id : found.Found()) {
    std::string_view name = found.Keyword(id);
    for (uint32_t rel : found.At(id)) {
      auto r = std::upper_bound(starts.begin(), starts.end(), std::pair<size_t, size_t>(rel, SIZE_MAX)) - 1;
      size_t at = r->second + (rel - r->first);
      if (!boundedAt(lower, at, name.size())) continue;
      if (name.size() < kShortDrugName && !strengthFollows(lower, at + name.size())) continue;
      DrugHit h{at, at + name.size(), true};
      bool holdsKeyword = std::any_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keywordHits), [&](const DrugHit& k) {
        return h.start <= k.start && k.end <= h.end && k.end - k.start < name.size();
      });
      // Outside a list a name of the table counts only where the report says the drug was stopped:
      // that mention retires a course an older list gave.
      if (!holdsKeyword && !inTherapyClause(lower, at, sectionAt(spans, at)) &&
          !(name.size() >= 5 && farmacoNonPiuAssunto(lower, at, name.size())))
        continue;
      auto& list = nameOccurrences[name];
      list.push_back(static_cast<uint32_t>(at));
      all.push_back(h);
    }
  }
  for (auto& [_, list] : nameOccurrences) std::sort(list.begin(), list.end());
  std::vector<std::pair<size_t, size_t>> sortedHits;
  sortedHits.reserve(all.size());
  for (const DrugHit& h : all) sortedHits.emplace_back(h.start, h.end);
  std::sort(sortedHits.begin(), sortedHits.end());
  auto shadowed = [&](size_t at, size_t len) {
    return std::any_of(all.begin(), all.end(), [&](const DrugHit& o) {
      return o.start <= at && at + len <= o.end && o.end - o.start > len;
    });
  };

  // A sentence that says the course goes on («in corso il 4° ciclo», «prosegue il mantenimento»)
  // keeps it current whatever else it calls over («linfoma in remissione, prosegue rituximab»).
  // A course «proseguita fino a …» went on until it ended: its participle with «fino» says it is over.
  auto courseGoesOn = [](std::string_view lower, std::pair<size_t, size_t> sentence) {
    static constexpr std::string_view kGoesOn[] = {"in corso", "in atto", "prosegu", "tuttora", "mantenimento", "attualmente"};
    std::string_view s = lower.substr(sentence.first, sentence.second - sentence.first);
    auto endedThere = [&](std::string_view w, size_t at) {
      if (w != "prosegu" && w != "protratt") return false;
      std::string_view rest = s.substr(at + w.size());
      static constexpr std::string_view kUntil[] = {"ita fino", "ito fino", "iti fino", "ite fino", "a fino", "o fino"};
      return std::ranges::any_of(kUntil, [&](std::string_view u) { return rest.starts_with(u); });
    };
    if (cicliAncoraDaFare(s)) return true;
    return std::ranges::any_of(kGoesOn, [&](std::string_view w) {
      for (size_t at = s.find(w); at != std::string_view::npos; at = s.find(w, at + 1))
        if (!endedThere(w, at)) return true;
      return false;
    });
  };
  struct Best {
    long found = -1;
    std::string_view stato, sezione;
    int rank = 99;
    int written = 0;  // 1 a strength follows the name («60 mg»), 2 on a line of the therapy list
  };
  std::vector<size_t> sectionStarts;
  for (const auto& s : spans) sectionStarts.push_back(s.start);
  AssertionScan assertions(lower, boundaries, std::move(sectionStarts));
  auto bestMention = [&](std::span<const uint32_t> occurrences, size_t len) {
    Best b;
    Best lastStop;
    size_t lastTakenInProse = 0;
    bool listedSeen = false;
    for (uint32_t at : occurrences) {
      if (!boundedAt(lower, at, len) || shadowed(at, len)) continue;
      if (outsideBody(at, headerEnd, footerStart)) continue;
      // A therapy named by a ward or a service («U.O. Oncologia e Radioterapia», «Servizio di
      // Ossigenoterapia Domiciliare») is the place, not the patient's course.
      if (IsTextGarbage(extractLineAt(prepared, at)) || isAllergyContext(lower, at) || isHypotheticalContext(lower, at) ||
          inNomeDiStruttura(lower, prepared, at))
        continue;
      // A drug advised against, denied, an allergy or a relative's is no course of the patient's.
      // The next drug named after it bounds a pronoun that takes it up again («… non l'ha mai ritirato»).
      auto next = std::lower_bound(sortedHits.begin(), sortedHits.end(), std::pair<size_t, size_t>(at + len, 0));
      const Verdetto verdict =
          assertions.At(at, at + len, "terapia", next == sortedHits.end() ? lower.size() : next->first);
      Asserzione asserted = verdict.stato;
      if (asserted == Asserzione::Sconsigliata || asserted == Asserzione::Negata || asserted == Asserzione::Allergia ||
          asserted == Asserzione::Familiare)
        continue;
      // A result the laboratory measured («vitamina D 15 L ng/mL») is no drug either.
      if (valoreDiLaboratorioDopo(lower, at, len)) continue;
      // Nor is the drug a stent or a balloon releases in the vessel wall.
      if (rilasciatoDaDispositivo(lower, at, len, assertions.Sentence(at, at + len).first)) continue;
      std::string_view sec = sectionAt(spans, at);
      // A dated row of a table or a problem list is read from its own start: what the row above
      // says («… ramipril sospeso») is nothing of the drug on this one («2021  Fibrillazione
      // atriale  apixaban»). Elsewhere a heading may govern the lines under it («Sospesi: …»).
      static const RE2 kDatedRow(R"(^\s*(?:\d{1,2}[/.-]){0,2}(?:19|20)\d{2}\b)");
      size_t from = assertions.Sentence(at, at + len).first;
      if (from >= at || !RE2::PartialMatch(re2::StringPiece(lower.data() + from, at - from), kDatedRow)) from = 0;
      const size_t clauseEnd = nextListedDrug(lower, sortedHits, at + len);
      std::string_view st = statoTerapiaMenzione(lower.substr(from), at - from, len, reportYear,
                                                 admission && sec == "decorso" && !datoPerIlDomicilio(lower, at, len),
                                                 clauseEnd == std::string_view::npos ? clauseEnd : clauseEnd - from);
      // A course its clause gives as over («completati 8 cicli», «ultimo ciclo il …») is no current one,
      // however far the words stand from the drug's name.
      if (asserted == Asserzione::Risolta && st == kStatoInCorso && !courseGoesOn(lower, assertions.Sentence(at, at + len)) &&
          !lastDoseOfARepeatingCourse(lower, assertions.Sentence(at, at + len), verdict.innesco))
        st = kStatoConcluso;
      if (st == kStatoInCorso && closedSpanAround(lower, at, len, reportYear) &&
          !courseGoesOn(lower, assertions.Sentence(at, at + len)))
        st = kStatoConcluso;
      // A treatment only indicated, proposed or under discussion («si discute l'indicazione alla
      // fistola per emodialisi») is not yet given, unless the sentence says it goes on.
      if (asserted == Asserzione::Programmata && st == kStatoInCorso && !courseGoesOn(lower, assertions.Sentence(at, at + len)))
        st = kStatoProgrammato;
      // A line of a therapy list («Terapia: metformina 1000 mg») ranks as the list, wherever the
      // report's sections put it.
      int rank = statoRank(st, sec == "terapia_in_corso" || (st == kStatoInCorso && inTherapyClause(lower, at, sec)));
      // A drug named as the cause of a harm it left («neuropatia da oxaliplatino», «post-
      // cisplatino») says nothing of whether the course goes on: what another mention says of it
      // («completata nel 2020») wins; alone it gives none (below).
      // A harm written as what the course left behind («neuropatia residua da oxaliplatino», «esiti
      // di …») outlives a course that is over: that mention gives the course as ended.
      if (st == kStatoInCorso && namedAsCause(lower, at)) {
        if (harmLeftBehind(lower, at)) {
          st = kStatoConcluso;
          rank = statoRank(st, false);
        } else {
          rank = 6;
        }
      }
      const bool listed = sec == "terapia_in_corso" && st == kStatoInCorso;
      if (st == kStatoInCorso && !listed) lastTakenInProse = at;
      if (st == kStatoSospeso && !pausedForDays(lower, assertions.Sentence(at, at + len)))
        lastStop = {static_cast<long>(at), st, sec, statoRank(st, false)};
      // Of two mentions that say the same, the one that writes the strength gives the dose
      // («in terapia anticoagulante con edoxaban» … «Terapia: edoxaban 60 mg»), and of two that
      // write it, a line of the therapy list («Terapia: apixaban 5 mg 1 cp x 2/die»).
      const int written = !strengthFollows(lower, at + len) ? 0 : lineOfATherapyList(lower, boundaries, at) ? 2 : 1;
      if (rank < b.rank || (rank == b.rank && st == b.stato && written > b.written))
        b = {static_cast<long>(at), st, sec, rank, written};
      // The first mention its therapy list gives as current: a prose mention before it («diabete
      // in metformina») writes no dose, the list's line does.
      if (listed) listedSeen = true;
      if (listed && b.rank == 0) break;
    }
    // A story told in order ends with what was done last: «dal 2019 in terapia con etanercept …
    // per inefficacia si interrompe etanercept» stops the course its earlier sentence gave as
    // taken. A therapy list that still writes the drug keeps it (the loop stops there).
    if (b.rank <= 1 && !listedSeen && lastStop.found > static_cast<long>(lastTakenInProse)) b = lastStop;
    // A drug the report names only as the cause of a harm («nefropatia da litio») gives no course
    // of its own: the report says nothing of it being taken, so it drafts no current therapy, and
    // what an older report says of the drug stands.
    // A sentence that tells what was done with the drug («… regredita dopo riduzione della dose»)
    // speaks of a course that may go on: it keeps it.
    if (b.rank == 6) {
      static constexpr std::string_view kCourse[] = {"ridott", "riduzion", "prosegu", "in corso", "in atto",
                                                     "attualmente", "tuttora", "dose", "mg"};
      const auto [fs, fe] = assertions.Sentence(static_cast<size_t>(b.found), static_cast<size_t>(b.found));
      const std::string_view told = std::string_view(lower).substr(fs, fe - fs);
      if (std::ranges::none_of(kCourse, [&](std::string_view w) { return told.find(w) != std::string_view::npos; }))
        return Best{};
    }
    return b;
  };
  auto emit = [&](std::string nome, std::string_view keyword, const Best& b) {
    size_t pos = static_cast<size_t>(b.found);
    Time date = dateNearKeyword(lower, pos, keyword.size(), boundaries);
    if (IsZero(date)) date = doc.DataDocumento;
    ClinicalTag t;
    t.Categoria = "terapia";
    t.Nome = std::move(nome);
    t.Valore = std::string(keyword);
    t.Sorgente = doc.NomeFile;
    t.Data = date;
    t.Contesto = extractContext(prepared, keyword, 200);
    t.StatoTerapia = std::string(b.stato);
    if (!b.sezione.empty()) t.Sezione = std::string(b.sezione);
    if (auto entry = ResolveFarmaco(keyword)) {
      size_t lineEnd = prepared.size();
      if (auto e = std::lower_bound(boundaries.begin(), boundaries.end(), pos + keyword.size()); e != boundaries.end())
        lineEnd = *e;
      // The next drug of the line ends this one's posology («apixaban 5 mg x 2 e bisoprololo 2,5 mg»);
      // the same name again («si aumenta la metformina: metformina 1 cp x 3») goes on with it.
      const std::string ownName = text::ToLower(text::TrimSpace(keyword));
      if (const size_t next = nextListedDrug(lower, sortedHits, pos + keyword.size());
          next < lineEnd && !lower.substr(next).starts_with(ownName))
        lineEnd = next;
      auto [dose, posologia] = extractDosePosologyNearDrug(prepared.substr(0, lineEnd), pos, keyword.size());
      // A dose the same report changes further on is the dose taken now.
      if (b.stato == kStatoInCorso) {
        std::string principio = text::ReplaceAll(entry->Principio, "_", " ");
        const size_t space = principio.rfind(' ');
        const std::string names[] = {text::ToLower(text::TrimSpace(keyword)), text::ToLower(principio),
                                     space == std::string::npos ? std::string() : text::ToLower(principio.substr(space + 1))};
        if (auto changed = laterDoseChange(prepared, lower, pos + keyword.size(), names)) {
          dose = std::move(changed->dose);
          posologia = std::move(changed->posologia);
        }
      }
      auto item = std::make_shared<TherapyItem>();
      item->PrincipioAttivo = entry->Principio;
      std::string_view written = text::TrimSpace(keyword);
      if (normalizeFarmacoKey(written) != normalizeFarmacoKey(entry->Principio)) item->NomeCommerciale = std::string(written);
      item->ATCCode = entry->ATC;
      item->Dose = std::move(dose);
      item->Posologia = std::move(posologia);
      item->AlBisogno = asNeededNearDrug(prepared.substr(0, lineEnd), pos, keyword.size());
      item->Durata = durationNearDrug(prepared.substr(0, lineEnd), pos, keyword.size());
      item->Sorgente = doc.NomeFile;
      if (!IsZero(date)) item->DataPrimaMenzione = date;
      item->Stato = t.StatoTerapia;
      t.Therapy = std::move(item);
      if (t.Nome == "antiepilettico" && hooks::givenAsMoodStabiliser(lower, text::ToLower(text::TrimSpace(keyword)), entry->ATC))
        t.Nome = "stabilizzante_umore";
    }
    tags.push_back(std::move(t));
  };

  std::set<std::string_view> emitted;
  std::set<std::string> principi;  // the drugs already given a tag in this report
  for (const auto& k : therapyKeywords()) {
    if (k.Keyword.empty() || emitted.contains(k.Keyword)) continue;
    std::span<const uint32_t> occurrences = hits.Occurrences(k.Keyword);
    std::vector<uint32_t> asRegimen;
    if (k.Keyword.size() < kShortDrugName) {
      for (uint32_t at : occurrences)
        if (shortRegimenWrittenAsSuch(prepared, lower, at, k.Keyword.size())) asRegimen.push_back(at);
      occurrences = asRegimen;
    }
    // The word of the hormone class followed by «sostitutiva» («terapia endocrina sostitutiva»)
    // replaces a hormone the body lacks: no anticancer course, none to end.
    std::vector<uint32_t> notReplacing;
    if (k.Nome == "ormonoterapia" && !ResolveFarmaco(k.Keyword)) {
      static const RE2 kReplacing(R"(^\s*(?:\w+\s+)?sostitutiv)");
      for (uint32_t at : occurrences) {
        const std::string_view tail = lower.substr(at + k.Keyword.size(), 40);
        if (!RE2::PartialMatch(re2::StringPiece(tail.data(), tail.size()), kReplacing)) notReplacing.push_back(at);
      }
      occurrences = notReplacing;
    }
    Best b = bestMention(occurrences, k.Keyword.size());
    if (b.found < 0) continue;
    emitted.insert(k.Keyword);
    emit(k.Nome, k.Keyword, b);
    if (tags.back().Therapy) principi.insert(tags.back().Therapy->PrincipioAttivo);
  }
  // The drug table's names, in the order of the report; a drug is tagged once, under its class
  // (under its own name when the table gives it none).
  std::vector<DrugHit> table(all.begin() + static_cast<std::ptrdiff_t>(keywordHits), all.end());
  std::sort(table.begin(), table.end(), [](const DrugHit& a, const DrugHit& b) { return a.start < b.start; });
  for (const DrugHit& h : table) {
    std::string_view name = lower.substr(h.start, h.end - h.start);
    auto entry = ResolveFarmaco(name);
    if (!entry || principi.contains(entry->Principio)) continue;
    auto occ = nameOccurrences.find(name);
    if (occ == nameOccurrences.end()) continue;
    Best b = bestMention(occ->second, name.size());
    if (b.found < 0) continue;
    principi.insert(entry->Principio);
    std::string nome = entry->Classe.empty() || entry->Classe == "altro" ? entry->Principio : entry->Classe;
    emit(std::move(nome), name, b);
  }
}

// The day a clause gives its procedure or device in full («impianto di pacemaker programmato per il
// 15/01/2027», «il 03.02.2027 posizionamento di PEG»); zero when it gives none. A day with a
// check, a visit or another year between it and the name («portatore di PM dal 2017 con
// controllo il 10/01/2027») is that other thing's, not the device's.
Time scheduledDayInClause(std::string_view clause, size_t k, size_t n) {
  static const RE2 kDay(R"((?:^|[^\d/.])(\d{1,2})[/.](\d{1,2})[/.]((?:19|20)\d{2})(?:\D|$))");
  static const RE2 kOther(R"(controll|follow|visita|rivalutazion|verifica|prossim|appuntament|(?:^|\D)(?:19|20)\d{2}(?:\D|$))");
  re2::StringPiece in(clause.data(), clause.size()), dd, mm, yy;
  Time best{};
  size_t bestDist = std::string_view::npos;
  while (RE2::FindAndConsume(&in, kDay, &dd, &mm, &yy)) {
    const size_t ds = static_cast<size_t>(dd.data() - clause.data());
    const size_t de = static_cast<size_t>(yy.data() + yy.size() - clause.data());
    std::string_view between = ds >= k + n ? clause.substr(k + n, ds - (k + n)) : de <= k ? clause.substr(de, k - de) : std::string_view{};
    if (RE2::PartialMatch(re2::StringPiece(between.data(), between.size()), kOther)) continue;
    auto day = MakeUTC(std::atoi(std::string(yy).c_str()), std::atoi(std::string(mm).c_str()),
                       std::atoi(std::string(dd).c_str()), 0, 0, 0);
    if (day && between.size() < bestDist) {
      best = *day;
      bestDist = between.size();
    }
  }
  return best;
}

// Whether the clause of a procedure or a device named at [pos, pos+len) dates it after the report
// that names it («impianto di pacemaker per il 15/01/2027», «artroprotesi a febbraio 2027»): what
// is dated after its report was not done by then. The clause ends at a comma, so the date of a
// next control written after one («portatore di PM dal 2017, controllo il 10/01/2027») is not its
// own.
bool datataDopoIlReferto(std::string_view lower, size_t pos, size_t len, Time reportDate) {
  if (IsZero(reportDate) || pos >= lower.size()) return false;
  len = std::min(len, lower.size() - pos);
  constexpr size_t kWindow = 160;
  size_t start = sentenceStartBefore(lower, pos, kWindow), stop = sentenceEndAfter(lower, pos + len, kWindow);
  auto clauseComma = [&](size_t i) {
    const bool decimal = i > 0 && i + 1 < lower.size() && text::IsAsciiDigit(static_cast<unsigned char>(lower[i - 1])) &&
                         text::IsAsciiDigit(static_cast<unsigned char>(lower[i + 1]));
    return lower[i] == ',' && !decimal;
  };
  for (size_t i = pos; i > start; --i)
    if (clauseComma(i - 1)) {
      start = i;
      break;
    }
  for (size_t i = pos + len; i < stop; ++i)
    if (clauseComma(i)) {
      stop = i;
      break;
    }
  // A clause that says it was done («eseguito il 03/03/2025») tells of the past whatever its
  // day: a report dated wrongly, or at the start of a stay, does not undo it.
  static const RE2 kDone(R"((?:^|[^a-z])(?:eseguit|effettuat|impiantat|posizionat|confezionat|praticat|sottopost|applicat|inserit)[oaie])");
  const std::string_view clause = lower.substr(start, stop - start);
  if (RE2::PartialMatch(re2::StringPiece(clause.data(), clause.size()), kDone)) return false;
  const Time later = reportDate + std::chrono::days(1);
  if (const Time day = scheduledDayInClause(clause, pos - start, len); !IsZero(day)) return day > later;
  const Time when = dateNearKeyword(clause, pos - start, len);
  // A date of the report's own day is when it was seen, not a time to come.
  return !IsZero(when) && when > later;
}

// The date a report writes right after a procedure's name («Colonscopia del 03/02/2023»,
// «eseguita in data 12.5.2021»); the zero time when there is none.
Time procedureDateAfter(std::string_view lower, size_t end) {
  static const RE2 kDate(R"(^[^.;\n]{0,30}?\b(?:del|in data|il)\s+(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})\b)");
  std::string_view tail = lower.substr(std::min(end, lower.size()), 60);
  int d = 0, m = 0, y = 0;
  if (!RE2::PartialMatch(re2::StringPiece(tail.data(), tail.size()), kDate, &d, &m, &y)) return Time{};
  auto t = MakeUTC(y, m, d, 0, 0, 0);
  return t ? *t : Time{};
}

// Whether the report says the patient had the procedure at [start, end). A relative's operation is
// none of the patient's; a procedure the report then says was not done, not indicated, refused or
// advised against («coronarografia non eseguita», «impianto … non indicato») is none either. Those
// words count only after the name: a negation or a doubt earlier in the sentence speaks of the
// finding that led to the procedure («in sospetta ischemia si esegue coronarografia»), and a
// negation right before the name is the caller's check, unless the row that found it is one of
// procedures' own.
static bool proceduraDelPaziente(const AssertionScan& scan, std::string_view lower, size_t start, size_t end) {
  Verdetto v = scan.At(start, end, "procedura");
  switch (v.stato) {
    case Asserzione::Presente:
    case Asserzione::Risolta:
      return true;
    case Asserzione::Familiare:
      return false;
    default:
      break;
  }
  // A row of procedures' own words («indicazione chirurgica a», a verb in the future) speaks of
  // the procedure wherever it stands.
  if (v.delTipo) return false;
  size_t sentEnd = scan.Sentence(start, end).second;
  if (v.innesco.empty() || end >= sentEnd) return true;
  return lower.substr(end, sentEnd - end).find(v.innesco) == std::string_view::npos;
}

// Step 15: one "procedura" tag per procedure name, from its first keyword found that names a
// procedure done: at one place the longest keyword wins («protesi totale d'anca» is no bare
// «protesi»), and a procedure only indicated, proposed or on a waiting list, or denied, is none.
void procedureKeywordTags(const DocParsed& doc, std::string_view prepared, std::string_view lower, size_t headerEnd, size_t footerStart,
                          std::vector<ClinicalTag>& tags) {
  KeywordHits hits = procedureKeywordIndex().Scan(lower);
  std::vector<std::pair<size_t, size_t>> all;
  for (uint32_t id : hits.Found()) {
    size_t len = hits.Keyword(id).size();
    for (uint32_t at : hits.At(id))
      if (boundedAt(lower, at, len)) all.emplace_back(at, at + len);
  }
  auto shadowed = [&](size_t at, size_t len) {
    return std::any_of(all.begin(), all.end(), [&](const auto& o) { return o.first <= at && at + len <= o.second && o.second - o.first > len; });
  };
  std::set<std::string_view> done;
  std::optional<AssertionScan> assertions;  // built at the first occurrence: most reports name no procedure
  for (const auto& k : procedureKeywords()) {
    if (k.Keyword.empty() || done.contains(k.Nome)) continue;
    long found = -1;
    for (uint32_t at : hits.Occurrences(k.Keyword)) {
      if (!boundedAt(lower, at, k.Keyword.size()) || shadowed(at, k.Keyword.size())) continue;
      // A ward's name («Centro Dialisi», «S.C. Nefrologia e Dialisi») names no procedure done.
      if (outsideBody(at, headerEnd, footerStart) || isHypotheticalContext(lower, at) || inNomeDiStruttura(lower, prepared, at))
        continue;
      if (proceduraProgrammata(lower, at, k.Keyword.size()) || hasNegationPrefix(lower, at)) continue;
      if (keywordInFraseDiAltroSenso(k.Keyword, lower, at, k.Keyword.size())) continue;  // PEG of a bowel preparation
      if (datataDopoIlReferto(lower, at, k.Keyword.size(), doc.DataDocumento)) continue;  // a date still to come
      if (!assertions) assertions.emplace(lower);
      if (!proceduraDelPaziente(*assertions, lower, at, at + k.Keyword.size())) continue;
      found = static_cast<long>(at);
      break;
    }
    if (found < 0) continue;
    size_t pos = static_cast<size_t>(found);
    done.insert(k.Nome);
    // The date the procedure's own sentence gives: the one written right after its name first
    // («emicolectomia del 10/03/2020»), then the nearest of the sentence. Without one the tag
    // carries the report's date, which only says the operation was done by then.
    Time date = procedureDateAfter(lower, pos + k.Keyword.size());
    if (IsZero(date)) date = dateNearKeyword(lower, pos, k.Keyword.size());
    ClinicalTag t;
    t.Categoria = "procedura";
    t.Nome = k.Nome;
    t.Sorgente = doc.NomeFile;
    t.Data = IsZero(date) ? doc.DataDocumento : date;
    t.Contesto = extractContext(lower, k.Keyword, 200);
    if (!IsZero(date)) {
      auto item = std::make_shared<ProceduraItem>();
      item->Data = date;
      item->Sorgente = doc.NomeFile;
      t.Procedure = std::move(item);
    }
    tags.push_back(std::move(t));
  }
}
void riconciliaTagFormula(std::vector<ClinicalTag>& tags) { ::breluna::engine::riconciliaTagFormula(tags); }
}  // namespace hooks

// The zone offsets of a document are computed on the reader's text, before the blanks and line
// breaks are collapsed: an offset into that text is carried into the prepared text as the length
// of the prepared form of everything before it, so findings near the top are not wrongly taken
// for letterhead.
size_t preparedOffset(std::string_view cleaned, int offset) {
  if (offset <= 0) return 0;
  if (static_cast<size_t>(offset) >= cleaned.size()) return static_cast<size_t>(-1);
  size_t at = text::RuneStartAtOrBefore(cleaned, static_cast<size_t>(offset));
  return collassaConConfini(cleaned.substr(0, at)).text.size();
}

// The reader's zone offsets count bytes of the text before the encoding repair, which shortens
// ("Ã¨" becomes "è") or lengthens ("?" becomes "è") it: an offset is carried into the repaired
// text as the repaired length of what comes before it.
int repairedOffset(std::string_view raw, std::string_view cleaned, int offset) {
  if (offset <= 0 || raw == cleaned) return offset;
  if (static_cast<size_t>(offset) >= raw.size()) return static_cast<int>(cleaned.size());
  size_t at = text::RuneStartAtOrBefore(raw, static_cast<size_t>(offset));
  return static_cast<int>(hooks::cleanEncodingArtifacts(raw.substr(0, at)).size());
}

bool containsAnyOf(std::string_view lower, const std::vector<std::string>& list) {
  return text::ContainsAny(lower, list);
}

// A tumour the tagger judged over in its sentence, by a word that closes the illness itself
// («pregresso carcinoma …», «… considerato guarito», «in remissione completa»), when nothing in
// that sentence keeps it going: no course still given, no relapse or spread left undenied. Its
// state as history: "guarito" when the sentence heals it, else "pregresso". "" when the tumour is
// not written as over there. A course only completed («chemioterapia completata») closes the
// course, not the illness: the phase of such a tumour is weighed later, with its markers.
std::string tumoreScrittoConcluso(const Verdetto& v, std::string_view sentence) {
  if (v.stato != Asserzione::Risolta) return "";
  const bool past = v.innesco.starts_with("pregress");
  const bool healed = v.innesco.starts_with("guarit") || v.innesco == "guarito" ||
                      (text::Contains(v.innesco, "remission") && !text::Contains(sentence, "remissione parziale"));
  if (!past && !healed) return "";
  if (TumoreInCorsoNellaFrase(sentence)) return "";
  const bool healedInSentence = healed || text::Contains(sentence, "guarit");
  return healedInSentence ? "guarito" : "pregresso";
}

}  // namespace

std::string classifyDocSource(std::string_view reportType) {
  std::string l = text::ToLower(reportType);
  for (const char* w : {"laboratorio", "analisi", "esami ematochimici", "ematochimic", "esame urine"})
    if (l.find(w) != std::string::npos) return "analisi";
  for (const char* w : {"visita", "controllo", "ambulatorio", "dimissione", "ricovero", "pronto soccorso"})
    if (l.find(w) != std::string::npos) return "visita";
  return "altro";
}

bool isVaccinationCertificate(std::string_view lower) {
  return containsAnyOf(lower, negationPatterns().vaccinationCertificateMarkers);
}
bool isAssessmentForm(std::string_view lower) { return containsAnyOf(lower, negationPatterns().assessmentFormMarkers); }
std::string_view titleZone(std::string_view text) {
  // The title and letterhead of a report fit in its first few lines; a form named further down is
  // only mentioned («valutata con scheda …»), and the report that mentions it is no form.
  constexpr size_t kLines = 5, kBytes = 400;
  size_t end = 0;
  for (size_t lines = 0; lines < kLines && end < text.size(); ++lines) {
    size_t nl = text.find('\n', end);
    end = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  return text::CutBytes(text.substr(0, end), kBytes);
}
bool isAssessmentFormDoc(const DocParsed& doc) {
  // The reader's header zone can run into the body when a report has no clear headings: only its
  // first lines count, as for the text.
  return isAssessmentForm(text::ToLower(titleZone(doc.Intestazione))) ||
         isAssessmentForm(text::ToLower(titleZone(doc.Testo)));
}
bool isBodyFluidSpecimen(std::string_view lower) {
  return containsAnyOf(lower, negationPatterns().bodyFluidSpecimenMarkers);
}
bool isTemplateDocument(std::string_view lower) {
  return lower.find("prova prova") != std::string_view::npos && lower.find("01/01/1900") != std::string_view::npos;
}

std::vector<sectionSpan> buildSectionSpans(std::string_view prepared, const std::vector<size_t>* lineBreaks) {
  struct RawMatch {
    const char* nome;
    size_t start;
    bool wholeLine = false;  // a heading alone on its line
  };
  std::vector<RawMatch> raw;
  auto structural = [&](size_t at) {
    return at < prepared.size() && prepared[at] == ' ' && std::ranges::binary_search(*lineBreaks, at);
  };
  for (const auto& row : sectionHeaderPatterns()) {
    for (auto [a, b] : allMatches(*row.re, prepared))
      if (!row.lineStartOnly || (lineBreaks && (a == 0 || prepared[a - 1] == '\n' || structural(a - 1))))
        raw.push_back({row.nome, b});
    if (!lineBreaks || lineBreaks->empty()) continue;
    // A heading that is a whole line of the report: a line break (or the text's start, or a
    // paragraph break) before it and a line break right after it.
    for (auto [a, b] : allMatches(*row.bare, prepared)) {
      while (b > a && prepared[b - 1] == ' ') --b;
      if ((a == 0 || prepared[a - 1] == '\n' || structural(a - 1)) && structural(b)) raw.push_back({row.nome, b + 1, true});
    }
  }
  std::stable_sort(raw.begin(), raw.end(), [](const RawMatch& x, const RawMatch& y) { return x.start < y.start; });
  // A heading its own pattern already read («Diagnosi alla dimissione») is one heading.
  for (size_t i = 1; i < raw.size();)
    if (raw[i].start <= raw[i - 1].start + 1 && std::string_view(raw[i].nome) == raw[i - 1].nome) {
      raw[i - 1].wholeLine = raw[i - 1].wholeLine || raw[i].wholeLine;
      raw.erase(raw.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  std::vector<sectionSpan> spans;
  for (size_t i = 0; i < raw.size(); ++i) {
    size_t start = raw[i].start;
    size_t end = i + 1 < raw.size() ? raw[i + 1].start : prepared.size();
    // A section ends with its line, unless the line leaves a list open: a therapy list wrapped
    // after «…; Tachipirina 1 g x 3;» goes on with the drugs of the next line.
    size_t nl = prepared.find('\n', start);
    while (nl != std::string_view::npos && nl > start && nl < end) {
      size_t last = nl;
      while (last > start && std::isspace(static_cast<unsigned char>(prepared[last - 1]))) --last;
      if (last == start || (prepared[last - 1] != ';' && prepared[last - 1] != ',')) break;
      nl = prepared.find('\n', nl + 1);
    }
    if (nl != std::string_view::npos && nl > start && nl < end) end = nl;
    // A heading alone on its line heads its block: the block ends at a line that heads one of its
    // own («Terapia consigliata», «Alla dimissione: …»), though the heading is none of the table's.
    if (lineBreaks && raw[i].wholeLine)
      for (auto lb = std::ranges::upper_bound(*lineBreaks, start); lb != lineBreaks->end() && *lb < end; ++lb)
        if (rigaDiIntestazione(prepared, *lb + 1, lb + 1 == lineBreaks->end() ? std::string_view::npos : *(lb + 1))) {
          end = *lb;
          break;
        }
    spans.push_back({raw[i].nome, start, end});
  }
  return spans;
}

// «ca» and «k» stand for cancer only as whole words: a relative «deceduto per cause cardiache» had
// no cancer.
std::string extractFamiliaritaOncologica(std::string_view lower, std::string_view prepared) {
  static const RE2 kFamily(
      R"((?i)(?:familiarit[àa]'?\s+(?:neoplastica|oncologica|per\s+(?:k\b|carcinoma|neoplasia|tumore|ca\s))|familiarit[àa]'?\s+per\s+k\s+\w+|anamnesi\s+familiare[:\s]+[^.]*?(?:carcinoma|neoplasia|tumore|\bk\s+\w+|decedut[oa]\s+per\s+(?:ca\b|k\b|carcinoma|neoplasia|tumore))|(?:madre|padre|fratello|sorella|zia|zio|nonna|nonno|figlia|figlio)\s+(?:paterna|materna)?\s*(?:con|decedut[oa]\s+(?:per|a\s+\d+\s+anni\s+per))\s*(?:carcinoma|neoplasia|tumore|ca\s|k\s)))");
  static const RE2 kFamiliarita(R"((?i)familiarit[àa])");
  re2::StringPiece input(lower.data(), lower.size());
  re2::StringPiece m;
  if (!kFamily.Match(input, 0, lower.size(), RE2::UNANCHORED, &m, 1)) return "";
  size_t start = static_cast<size_t>(m.data() - lower.data());
  size_t end = start + m.size();
  if (hasNegationPrefix(lower, start, prepared) || hasNegationInSentence(lower, start, prepared)) return "";
  re2::StringPiece inner;
  if (kFamiliarita.Match(m, 0, m.size(), RE2::UNANCHORED, &inner, 1)) {
    size_t off = static_cast<size_t>(inner.data() - m.data());
    if (off > 0 && hasNegationPrefix(lower, start + off, prepared)) return "";
  }
  size_t stop = std::min(lower.size(), end + 150);
  std::string_view excerpt = lower.substr(start, stop - start);
  size_t cut = excerpt.find_first_of(".\n");
  if (cut != std::string_view::npos && cut > 20) excerpt = excerpt.substr(0, cut);
  return std::string(text::TrimSpace(excerpt));
}

std::vector<ClinicalTag> orderNoteTags(const DocParsed& doc) {
  std::vector<ClinicalTag> out;
  for (const auto& note : doc.OrderNotes) {
    std::string_view trimmed = text::TrimSpace(note);
    if (trimmed.empty()) continue;
    std::string lower = text::ToLowerKeep(trimmed);
    auto scan = CurrentCatalogueScan();
    KeywordHits hits = scan->index.Scan(lower);
    std::vector<bool> occurring = scan->OccurringRules(hits);
    for (size_t r = 0; r < conditionRules.size(); ++r) {
      if (r < occurring.size() && !occurring[r]) continue;
      const conditionRule& rule = conditionRules[r];
      MatchResult m = matchConditionCtx(lower, lower, {}, rule, tnmResult{}, &hits);
      if (!m.Found) continue;
      ClinicalTag t;
      t.Categoria = "quesito";
      t.Nome = rule.Nome;
      t.Valore = m.Keyword;
      t.Contesto = note;  // as written: the hypothesis is quoted in the prescriber's words
      t.Sorgente = doc.NomeFile;
      t.Data = doc.DataDocumento;
      t.DocDate = doc.DataDocumento;
      t.TipoSorgente = classifyDocSource(doc.TipoReferto);
      t.TipoReferto = doc.TipoReferto;
      t.Sezione = "CDA2-orderNote";
      out.push_back(std::move(t));
    }
  }
  return out;
}

// The excerpt after each section heading of the prepared text, as "sezione" tags of the document.
void sectionExcerptTags(const DocParsed& doc, std::string_view prepared, std::vector<ClinicalTag>& tags) {
  static const RE2 kExcerptEnd(
      R"((?i)(?:terapia\s+(?:abituale|in\s+corso|domiciliare|attuale|alla\s+dimissione|proposta|in\s+atto)|prescrizioni\s+alla\s+dimissione|strutture?\s+operativ[ea]|ambulatori\s+specialistic|responsabile\s*:?\s*dr|area\s+giovani|reparto\s*:|epicrisi\s*:|conclusioni\s*:|giudizio\s+diagnostico\s*:|motivo\s+del\s+ricovero\s*:|quadro\s+clinico\s*:))");
  for (const auto& row : sectionHeaderPatterns()) {
    if (row.lineStartOnly) continue;
    for (auto [a, b] : allMatches(*row.re, prepared)) {
      std::string_view ex = text::TrimSpace(text::CutBytes(std::string_view(prepared).substr(b), 1200));
      size_t nl = ex.find('\n');
      if (nl != std::string_view::npos && nl > 0) ex = ex.substr(0, nl);
      re2::StringPiece em;
      if (kExcerptEnd.Match(re2::StringPiece(ex.data(), ex.size()), 0, ex.size(), RE2::UNANCHORED, &em, 1)) {
        size_t off = static_cast<size_t>(em.data() - ex.data());
        if (off > 10) ex = text::TrimSpace(ex.substr(0, off));
      }
      if (ex.size() <= 9) continue;
      ClinicalTag t;
      t.Categoria = "sezione";
      t.Nome = row.nome;
      t.Valore = truncateAtSentence(ex, 1000);
      t.Sorgente = doc.NomeFile;
      t.Data = doc.DataDocumento;
      tags.push_back(std::move(t));
    }
  }
}

std::string taggerCleanEncoding(std::string_view text) { return hooks::cleanEncodingArtifacts(text); }

tnmResult DocumentTNM(const DocParsed& doc) {
  return parseTNM(text::ToLowerKeep(collassaConConfini(hooks::cleanEncodingArtifacts(doc.Testo)).text));
}

std::vector<ClinicalTag> TagDocument(const DocParsed& doc) {
  std::vector<ClinicalTag> tags;
  if (doc.Testo.empty() && doc.CDA2Labs.empty() && doc.CDA2Drugs.empty() && doc.CDA2Diagnoses.empty() &&
      doc.OrderNotes.empty())
    return tags;
  if (!isAllegabileSource(doc.NomeFile)) return tags;

  std::string cleaned = hooks::cleanEncodingArtifacts(doc.Testo);
  PreparedText prep = collassaConConfini(cleaned);
  const std::string& prepared = prep.text;
  std::string lower = text::ToLowerKeep(prepared);

  if (isVaccinationCertificate(lower) || isAssessmentFormDoc(doc) || isTemplateDocument(lower))
    return tags;

  std::vector<SectionRange> ranges = findAntiSectionRanges(lower, &prep.boundaries);
  size_t headerEnd = preparedOffset(cleaned, repairedOffset(doc.Testo, cleaned, doc.HeaderEnd));
  size_t footerStart = preparedOffset(cleaned, repairedOffset(doc.Testo, cleaned, doc.FooterStart));
  if (headerEnd > 0 && headerEnd < lower.size()) ranges.push_back({0, headerEnd, "zone_header"});
  if (footerStart > 0 && footerStart < lower.size()) ranges.push_back({footerStart, lower.size(), "zone_footer"});

  tnmResult tnm = parseTNM(lower);
  bool bodyFluid = isBodyFluidSpecimen(lower);

  hooks::cda2LabTags(doc, bodyFluid, tags);
  hooks::cda2DrugTags(doc, tags);
  for (auto& t : orderNoteTags(doc)) tags.push_back(std::move(t));
  hooks::cda2DiagnosisTags(doc, tags);
  hooks::cda2ExemptionTags(doc, tags);
  const size_t proseFrom = tags.size();
  if (!bodyFluid) hooks::freeTextLabTags(doc, prep, tags);
  if (!bodyFluid) hooks::cumulativeTableTags(doc, tags, proseFrom);
  hooks::bmiTags(doc, lower, tags);
  hooks::ehrTableLabTags(doc, prepared, tags);

  // Condition loop, in catalogue order: one tag per condition, a tumour one per organ.
  std::vector<size_t> lineBreaks = prep.boundaries;
  lineBreaks.insert(lineBreaks.end(), prep.wraps.begin(), prep.wraps.end());
  std::ranges::sort(lineBreaks);
  std::vector<sectionSpan> spans = buildSectionSpans(prepared, &lineBreaks);
  // One scan gives every keyword's occurrences; a rule none of whose keywords occurs is skipped.
  auto scan = CurrentCatalogueScan();
  KeywordHits hits = scan->index.Scan(lower);
  std::vector<docKwHit> kwIndex = buildDocConditionKwIndex(lower, scan->NeighbourKeys(hits));
  std::string_view layout = doc.Layout.empty() ? std::string_view("default") : std::string_view(doc.Layout);
  std::string tipoSorgente = classifyDocSource(doc.TipoReferto);
  std::vector<bool> occurring = scan->OccurringRules(hits);
  std::vector<size_t> sectionStarts;
  for (const auto& s : spans) sectionStarts.push_back(s.start);
  AssertionScan assertions(lower, prep.boundaries, std::move(sectionStarts));
  for (size_t r = 0; r < conditionRules.size(); ++r) {
    if (r < occurring.size() && !occurring[r]) continue;
    const conditionRule& rule = conditionRules[r];
    MatchResult first =
        matchConditionCtxLayoutSez(prepared, lower, ranges, layout, rule, tnm, spans, &hits, &prep.boundaries);
    if (!first.Found) continue;
    // Whether the occurrence is said of a relative or only planned: then it is no tag.
    auto notThePatients = [&](const MatchResult& m) {
      if (m.Offset < 0) return false;
      Verdetto v = assertions.At(static_cast<size_t>(m.Offset), static_cast<size_t>(m.Offset) + m.Keyword.size(),
                                 TipoCondizione(rule.Nome));
      return v.stato == Asserzione::Programmata || v.stato == Asserzione::Familiare || NegataDopoIlTermine(v) ||
             (v.stato == Asserzione::Sconsigliata && TipoCondizione(rule.Nome) == "dispositivo") ||
             hooks::deviceNotIndicated(v, rule.Nome);
    };
    // A relative's, a planned or a denied mention written before the patient's own does not hide
    // it: the next occurrence is sought with that mention's sentence left out.
    if (notThePatients(first) && prepared.size() == lower.size()) {
      std::string restSource(prepared), restLower(lower);
      for (int k = 0; k < 3 && first.Found && notThePatients(first); ++k) {
        auto [a, b] = sentenceAtStops(lower, static_cast<size_t>(first.Offset));
        std::fill(restSource.begin() + a, restSource.begin() + b, ' ');
        std::fill(restLower.begin() + a, restLower.begin() + b, ' ');
        first = matchConditionCtxLayoutSez(restSource, restLower, ranges, layout, rule, tnm, spans, nullptr,
                                           &prep.boundaries);
      }
      if (!first.Found) continue;
    }
    auto addTag = [&](const MatchResult& m) {
      size_t healedRowStart = 0, healedRowEnd = 0;
      // What the report only plans or proposes («valutazione per …», «eventuale …»), or gives to a
      // relative, is no condition of the patient's.
      // A question the report answers «no» («Pregresso carcinoma? No: escluso alla biopsia») denies it,
      // which the matcher's own negation, bound to the question's sentence, cannot see; nor can it
      // see a heading denied by its value after the colon («Angor: assente») or a denial written
      // after the finding, as anamnesis lists print it («Epatopatia non nota»).
      if (m.Offset >= 0) {
        Verdetto v = assertions.At(static_cast<size_t>(m.Offset), static_cast<size_t>(m.Offset) + m.Keyword.size(),
                                   TipoCondizione(rule.Nome));
        if (v.stato == Asserzione::Programmata || v.stato == Asserzione::Familiare) return;
        // A device or a replacement advised against («protesi di ginocchio: sconsigliata») was never
        // placed; an illness named beside advice («FANS sconsigliati per l'insufficienza renale»)
        // is still the patient's.
        if (v.stato == Asserzione::Sconsigliata && TipoCondizione(rule.Nome) == "dispositivo") return;
        if (hooks::deviceNotIndicated(v, rule.Nome)) return;
        // A status held over a span the report closes («emodialisi dal 2013 al 2017, poi
        // trapianto») is over: the patient carries it no longer.
        if (PeriodoConcluso(v) && TipoCondizione(rule.Nome) == "dispositivo") return;
        // A device its clause dates after the report («pacemaker … per il 15/01/2027») is not placed yet.
        if (TipoCondizione(rule.Nome) == "dispositivo" &&
            hooks::datataDopoIlReferto(lower, static_cast<size_t>(m.Offset), m.Keyword.size(), doc.DataDocumento))
          return;
        if (v.stato == Asserzione::Negata &&
            (v.innesco.starts_with("?") || ValoreDiEtichettaNegato(v) || NegataDopoIlTermine(v)))
          return;
        // A device the patient refused, or one judged of no use, is none he carries, unless the
        // same words name elsewhere one he does («protesi acustica non ritenuta utile … protesi
        // d'anca impiantata»).
        if (DispositivoRifiutato(v)) {
          const std::string kw = text::ToLower(m.Keyword);
          bool carriedElsewhere = false;
          for (size_t at = lower.find(kw); !kw.empty() && at != std::string::npos && !carriedElsewhere;
               at = lower.find(kw, at + kw.size())) {
            if (at == static_cast<size_t>(m.Offset)) continue;
            const Verdetto other = assertions.At(at, at + kw.size(), TipoCondizione(rule.Nome));
            carriedElsewhere = other.stato == Asserzione::Presente || other.stato == Asserzione::Risolta;
          }
          if (!carriedElsewhere) return;
        }
      }
      ClinicalTag t;
      t.Categoria = "condizione";
      t.Nome = rule.Nome;
      t.Valore = m.Keyword;
      t.Sorgente = doc.NomeFile;
      t.DocDate = doc.DataDocumento;
      t.TipoSorgente = tipoSorgente;
      t.Sezione = "corpo";
      t.Data = doc.DataDocumento;
      if (m.Offset >= 0) {
        size_t pos = static_cast<size_t>(m.Offset);
        Time d = dateNearKeyword(lower, pos, m.Keyword.size(), prep.boundaries);
        if (!IsZero(d)) t.Data = d;
        for (const auto& s : spans) {
          if (s.start <= pos && pos < s.end) {
            t.Sezione = s.nome;
            break;
          }
        }
        const std::vector<neighborKw> neighbours = neighborsExcluding(kwIndex, rule.Nome);
        t.Modifiers = hooks::extractModifiers(lower, pos, m.Keyword.size(), layout, neighbours);
        // The state column of a problem list («Depressione   Attivo   sertralina») says the row is
        // current, which its assertion already tells; it is no quality of the finding to name.
        if (prepared.size() == lower.size() && hooks::statoDiColonnaDopo(prepared, pos + m.Keyword.size(),
                                                                          RigaApertaDaUnaData(prepared, pos)))
          std::erase_if(t.Modifiers.Qualificatori, [](const std::string& q) { return q.starts_with("attiv"); });
        // A report that writes the same finding once per side («Orecchio destro: sordità …» and
        // «Orecchio sinistro: sordità …») gives it on both: the first line's side alone would
        // draft a bilateral loss as one-sided. Another part of the body («artrosi del ginocchio
        // destro … artrosi dell'anca sinistra») is another finding and keeps its own side.
        if (t.Modifiers.Lato == "dx" || t.Modifiers.Lato == "sn") {
          const std::string kw = text::ToLower(m.Keyword);
          for (size_t at = lower.find(kw); !kw.empty() && at != std::string::npos; at = lower.find(kw, at + kw.size())) {
            if (at == pos) continue;
            if (assertions.At(at, at + kw.size(), TipoCondizione(rule.Nome)).stato != Asserzione::Presente) continue;
            const ConditionModifiers other = hooks::extractModifiers(lower, at, kw.size(), layout, neighbours);
            if (other.Lato.empty() || other.Lato == t.Modifiers.Lato || other.Sedi != t.Modifiers.Sedi) continue;
            t.Modifiers.Lato = "bilat";
            // Each side keeps its own grade when the two differ.
            KeepEachSideGrade(t.Modifiers, SideGrade(lower, kw, "dx"), SideGrade(lower, kw, "sn"));
            break;
          }
        }
        if (!t.Modifiers.TempoQualitativo.empty())
          t.Modifiers.TempoQualitativo = hooks::tempoDellaRiga(lower, prep.boundaries, pos, m.Keyword.size(), layout, neighbours);
        // A tumour whose problem-list row closes «– guarito» or «– risolto» is the patient's past
        // tumour: its history, never a tumour under way. So is one the report concludes free of
        // disease, which keeps the organ and the year of its own sentence.
        if (m.FreeOfDisease) {
          t.Nome = "neoplasia_remissione";
        } else if (isOncologicCondName(rule.Nome) && rule.Nome != "neoplasia_remissione" &&
            rule.Nome != "neoplasia_metastatica") {
          if (std::string healed = ListRowHealedState(lower, pos + m.Keyword.size(), &healedRowEnd); !healed.empty()) {
            t.Nome = "neoplasia_remissione";
            t.Modifiers.TempoQualitativo = healed;
            healedRowStart = pos;
          } else {
            // So is one its own sentence writes as past or healed: one history item, not a tumour
            // in course beside its history.
            // The words that could keep it going are sought to the sentence's full stop: a
            // relapse is often told after a semicolon («…; recidiva nel 2024, in terapia»).
            const auto [a, b] = assertions.Sentence(pos, pos + m.Keyword.size());
            const size_t stop = std::min({lower.find(". ", b), lower.find('\n', b), b + 240, lower.size()});
            const Verdetto v = assertions.At(pos, pos + m.Keyword.size(), TipoCondizione(rule.Nome));
            const std::string_view told = std::string_view(lower).substr(a, std::max(stop, b) - a);
            if (std::string over = tumoreScrittoConcluso(v, told); !over.empty()) {
              t.Nome = "neoplasia_remissione";
              t.Modifiers.TempoQualitativo = over;
            } else if (text::ToLower(t.Modifiers.TempoQualitativo).starts_with("pregress") && TumoreInCorsoNellaFrase(told)) {
              // A past tumour the same sentence tells relapsed or still treated is under way again.
              t.Modifiers.TempoQualitativo.clear();
            }
          }
        }
        if (!rule.ImpliedSites.empty() && !m.Keyword.empty()) {
          auto it = rule.ImpliedSites.find(text::ToLower(m.Keyword));
          if (it != rule.ImpliedSites.end() && !it->second.empty() &&
              std::find(t.Modifiers.Sedi.begin(), t.Modifiers.Sedi.end(), it->second) == t.Modifiers.Sedi.end())
            t.Modifiers.Sedi.push_back(it->second);
        }
        if (!m.Keyword.empty()) {
          auto prov = std::make_shared<ProvenanceTrack>();
          Evidence e;
          e.Kind = "raw_text";
          e.FileName = doc.NomeFile;
          if (pos < prepared.size()) e.VerbatimRaw = prepared.substr(pos, std::min(m.Keyword.size(), prepared.size() - pos));
          e.ByteOffset = static_cast<long>(pos);
          e.ByteLength = static_cast<long>(m.Keyword.size());
          e.SourceType = "direct_keyword";
          prov->Primary.push_back(std::move(e));
          prov->SectionKind = t.Sezione;
          prov->SectionConf = 0.8;
          t.Provenance = std::move(prov);
        }
      }
      // A tumour's excerpt leaves out what the report tells of a tumour of another organ: its
      // surgery, stage, histology, year or remission are not this tumour's.
      std::vector<std::pair<size_t, size_t>> others;
      if (rule.Nome.starts_with("neoplasia_") && m.Offset >= 0 && prepared.size() == lower.size())
        others = ClausesOfOtherTumours(lower, static_cast<size_t>(m.Offset));
      if (others.empty()) {
        t.Contesto = extractAllContextsMultiLower(prepared, lower, rule.Keywords, 400, 2000, hits, scan->lowerKeywordIds[r]);
      } else {
        std::string ownSource(prepared), ownLower(lower);
        for (auto [a, b] : others) {
          std::fill(ownSource.begin() + a, ownSource.begin() + b, ' ');
          std::fill(ownLower.begin() + a, ownLower.begin() + b, ' ');
        }
        std::string c = extractAllContextsMultiLower(ownSource, ownLower, rule.Keywords, 400, 2000, hits, scan->lowerKeywordIds[r]);
        std::string squeezed;
        for (char ch : c)
          if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed.push_back(ch);
        t.Contesto = std::move(squeezed);
      }
      // The history of a healed row speaks of that row's tumour alone: the organ of the next row
      // is not its site.
      if (healedRowEnd > healedRowStart && healedRowEnd <= prepared.size())
        t.Contesto = std::string(prepared.substr(healedRowStart, healedRowEnd - healedRowStart));
      tags.push_back(std::move(t));
    };
    addTag(first);
    // A tumour of another organ told in clauses of its own gets a tag of its own, found among
    // those clauses alone: the first tag's excerpt leaves them out.
    if (!rule.Nome.starts_with("neoplasia_") || first.Offset < 0 || prepared.size() != lower.size()) continue;
    std::vector<std::pair<size_t, size_t>> open = ClausesOfOtherTumours(lower, static_cast<size_t>(first.Offset));
    for (int k = 0; k < 3 && !open.empty(); ++k) {
      std::string restSource(prepared.size(), ' '), restLower(lower.size(), ' ');
      for (auto [a, b] : open) {
        std::copy(prepared.begin() + a, prepared.begin() + b, restSource.begin() + a);
        std::copy(lower.begin() + a, lower.begin() + b, restLower.begin() + a);
      }
      MatchResult next = matchConditionCtxLayoutSez(restSource, restLower, ranges, layout, rule, tnm, spans, nullptr);
      if (!next.Found || next.Offset < 0) break;
      addTag(next);
      std::vector<std::pair<size_t, size_t>> theirs = ClausesOfOtherTumours(lower, static_cast<size_t>(next.Offset));
      std::erase_if(open, [&](const std::pair<size_t, size_t>& c) { return std::ranges::find(theirs, c) == theirs.end(); });
    }
  }

  // Therapy and procedure keywords honour the same letterhead and footer zones as the conditions.
  size_t bodyStart = headerEnd < lower.size() ? headerEnd : 0;
  size_t bodyEnd = footerStart < lower.size() ? footerStart : 0;
  hooks::therapyKeywordTags(doc, prepared, lower, prep.boundaries, bodyStart, bodyEnd, spans, tags);
  hooks::procedureKeywordTags(doc, prepared, lower, bodyStart, bodyEnd, tags);

  if (std::string fam = extractFamiliaritaOncologica(lower, prepared); !fam.empty()) {
    ClinicalTag t;
    t.Categoria = "condizione";
    t.Nome = "familiarita_oncologica";
    t.Valore = text::ToLower(fam);
    t.Contesto = t.Valore;
    t.Sorgente = doc.NomeFile;
    t.Data = doc.DataDocumento;
    t.DocDate = doc.DataDocumento;
    t.TipoSorgente = tipoSorgente;
    tags.push_back(std::move(t));
  }

  sectionExcerptTags(doc, prepared, tags);

  for (auto& t : tags) {
    if (doc.DataInaffidabile) t.DataInaffidabile = true;
    if (!doc.TipoReferto.empty() && t.TipoReferto.empty()) t.TipoReferto = doc.TipoReferto;
  }
  tags = filterFormTemplateTags(std::move(tags), prepared);
  if (!IsZero(doc.DataDocumento))
    for (auto& t : tags)
      if (IsZero(t.DocDate)) t.DocDate = doc.DataDocumento;
  hooks::riconciliaTagFormula(tags);
  return tags;
}

bool isNarrativeSection(std::string_view nome) {
  static constexpr std::array<std::string_view, 6> kNarrative = {"epicrisi", "conclusioni", "giudizio_diagnostico",
                                                                 "decorso",  "quadro_clinico", "motivo_ricovero"};
  return std::find(kNarrative.begin(), kNarrative.end(), nome) != kNarrative.end();
}

std::vector<ClinicalTag> EarlierCertificateSections(const DocParsed& doc) {
  std::vector<ClinicalTag> tags;
  if (doc.Testo.empty() || !parser::nomeCertificatoPrecedente(doc.NomeFile)) return tags;
  const std::string prepared = collassaConConfini(hooks::cleanEncodingArtifacts(doc.Testo)).text;
  sectionExcerptTags(doc, prepared, tags);
  std::erase_if(tags, [](const ClinicalTag& t) { return !isNarrativeSection(t.Nome); });
  for (auto& t : tags) {
    t.TipoReferto = doc.TipoReferto;
    t.DocDate = doc.DataDocumento;
    t.DataInaffidabile = doc.DataInaffidabile;
  }
  return tags;
}

}  // namespace breluna::engine
