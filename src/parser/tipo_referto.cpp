#include "parser/tipo_referto.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "parser/boilerplate.h"
#include "parser/millewin.h"

namespace breluna::parser {

namespace {

constexpr std::string_view kDocumentoSanitario = "Documento Sanitario";

struct ExamOverride {
  std::string tipo;
  std::vector<std::string> keywords;
};

struct Category {
  std::string tipo;
  long long priority = 0;
  std::vector<std::string> keywords;
  bool headerOnly = false;
  // A service or a sheet named like a specialist's visit: only its title, its letterhead or a label
  // types the report, never a sentence that mentions it («seguito dal CSM di zona»).
  bool namedByTitle = false;
  // A document a ward's own line titles after a dash («U.O. Pneumologia - Lettera di dimissione»):
  // the line names the ward first and then what the report is.
  bool titledAfterWard = false;
  bool byTitle() const { return namedByTitle || tipo.starts_with("Visita "); }
};

// The letterhead of a family doctor's own practice: a line that names the discipline with the
// physician or the practice, and no hospital ward or label of another report.
struct PracticeLetterhead {
  std::string tipo;
  std::vector<std::string> discipline, practice, notPractice;
};

struct TipoRefertoConfig {
  std::vector<std::string> stripMarkers;
  PracticeLetterhead practice;
  std::vector<ExamOverride> examOverrides;
  std::map<std::string, std::vector<std::string>> promotions;
  std::vector<Category> categories;  // by priority, document order on ties
  std::set<std::string> exams;       // the instrumental examinations, typed only by a title line
};

TipoRefertoConfig gConfig;
std::once_flag gConfigOnce;

void loadConfig(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "tipo_referto_patterns.json");
  if (!doc || !doc->is_object()) {
    Error err = doc ? Error("il documento non è un oggetto") : doc.error();
    log::Printf("[parser] errore caricamento tipo_referto_patterns.json: %v", err);
    return;
  }
  const Json& j = *doc;
  gConfig.stripMarkers = jsondoc::GetStrings(j, "rtf_strip_markers");
  for (const std::string& e : jsondoc::GetStrings(j, "esami")) gConfig.exams.insert(e);
  if (auto it = j.find("exam_overrides"); it != j.end() && it->is_array()) {
    for (const Json& e : *it) {
      if (!e.is_object()) continue;
      gConfig.examOverrides.push_back({jsondoc::GetString(e, "tipo"), jsondoc::GetStrings(e, "keywords")});
    }
  }
  if (auto it = j.find("radiology_promotions"); it != j.end() && it->is_object()) {
    for (auto kv = it->begin(); kv != it->end(); ++kv) {
      if (jsondoc::IsCommentKey(kv.key())) continue;
      gConfig.promotions[kv.key()] = jsondoc::GetStrings(*it, kv.key());
    }
  }
  if (auto it = j.find("studio_del_medico"); it != j.end() && it->is_object()) {
    gConfig.practice = {jsondoc::GetString(*it, "tipo"), jsondoc::GetStrings(*it, "disciplina"),
                        jsondoc::GetStrings(*it, "studio"), jsondoc::GetStrings(*it, "non_studio")};
  }
  if (auto it = j.find("categories"); it != j.end() && it->is_array()) {
    for (const Json& c : *it) {
      if (!c.is_object()) continue;
      Category cat{jsondoc::GetString(c, "tipo"), jsondoc::GetInt(c, "priority"), jsondoc::GetStrings(c, "keywords"),
                   jsondoc::GetBool(c, "header_only"), jsondoc::GetBool(c, "named_by_title"),
                   jsondoc::GetBool(c, "titled_after_ward")};
      if (cat.tipo.empty() || cat.keywords.empty()) continue;
      gConfig.categories.push_back(std::move(cat));
    }
  }
  std::stable_sort(gConfig.categories.begin(), gConfig.categories.end(),
                   [](const Category& a, const Category& b) { return a.priority < b.priority; });
}

const TipoRefertoConfig& config() {
  loadTipoRefertoPatterns();
  return gConfig;
}

// Upper case that keeps byte offsets valid in the source text.
std::string upperKeep(std::string_view s) {
  std::string up = text::ToUpper(s);
  return up.size() == s.size() ? up : text::AsciiUpper(s);
}

bool containsAnyKeyword(std::string_view window, const std::vector<std::string>& keywords) {
  for (const std::string& k : keywords) {
    if (!k.empty() && window.find(k) != std::string_view::npos) return true;
  }
  return false;
}

std::string_view prefix(std::string_view s, size_t n) { return s.substr(0, std::min(n, s.size())); }

bool equalFold(std::string_view a, std::string_view b) { return text::ToLower(a) == text::ToLower(b); }

bool isUsefulType(std::string_view t) { return !t.empty() && !equalFold(t, kDocumentoSanitario); }

// Ward abbreviations written with dots read as their bare forms ("S.C. " -> "SC ").
std::string normaliseAbbreviations(std::string s) {
  static const std::pair<std::string_view, std::string_view> kRepl[] = {
      {"S. C. ", "SC "},   {"S.C. ", "SC "},   {"S.C.", "SC"},     {"U. C. O. ", "UCO "}, {"U.C.O. ", "UCO "},
      {"U.C.O.", "UCO"},   {"S. O. C. ", "SOC "}, {"S.O.C. ", "SOC "}, {"S.O.C.", "SOC"},   {"S. S. D. ", "SSD "},
      {"S.S.D. ", "SSD "}, {"S.S.D.", "SSD"},  {"S. S. ", "SS "},  {"S.S.", "SS"},
  };
  for (const auto& [from, to] : kRepl) s = text::ReplaceAll(s, from, to);
  return s;
}

// The report's heading: the letterhead, the ward and the title, up to the first label of the body
// ("ANAMNESI", "DIAGNOSI:", "STORIA ONCOLOGICA") and never past kHeadingMax bytes. What the heading
// names is the report's subject; the same word in the body is only something the report mentions
// (a past colonoscopy in an oncology follow-up, speech therapy in a neurology visit).
constexpr size_t kHeadingMax = 200;
std::string_view heading(std::string_view norm) {
  static constexpr std::string_view kBodyLabels[] = {
      "ANAMNESI",  "MOTIVO DEL",  "MOTIVO DELLA", "DIAGNOSI:",   "DIAGNOSI DI",    "STORIA ",
      "ESAME OBIETTIVO", "E.O.", "CONCLUSIONI", "DECORSO",     "TERAPIA",        "QUADRO CLINICO",
      "PAZIENTE:", "SIG. ",       "SIG.RA ",      "RICOVERO DAL", "IN DATA ODIERNA", "SI VALUTA"};
  size_t end = std::min(norm.size(), kHeadingMax);
  for (std::string_view l : kBodyLabels) end = std::min(end, norm.find(l));
  return norm.substr(0, end);
}

// The heading without the lines that name an institution: the hospital, the ward, a centre or a
// clinic («U.O.C. Nefrologia e Dialisi - Centro Trapianti», «Ambulatorio Scompenso Cardiaco»).
// Such a line says where the report was written, not what it is; the title says that.
std::string headingLines(std::string_view head, bool institutions) {
  static constexpr std::string_view kInstitutions[] = {
      "U.O.", "U. O.", "UO ", "UOC ", "UOS ", "UOSD ", "SC ", "SOC ", "SSD ", "SS ", "UCO ", "CENTRO ", "AMBULATORI",
      "REPARTO ", "DIVISIONE ", "DIPARTIMENTO ", "SERVIZIO ", "OSPEDALE ", "AZIENDA ", "PRESIDIO ", "CLINICA ",
      "ISTITUTO ", "POLICLINICO ", "UNITA' OPERATIVA", "UNITÀ OPERATIVA", "STRUTTURA ", "CASA DI CURA "};
  std::string out;
  for (size_t from = 0; from < head.size();) {
    size_t nl = head.find('\n', from);
    size_t end = nl == std::string_view::npos ? head.size() : nl + 1;
    std::string_view line = head.substr(from, end - from);
    std::string_view trimmed = text::TrimSpace(line);
    bool institution = std::any_of(std::begin(kInstitutions), std::end(kInstitutions),
                                   [&](std::string_view m) { return trimmed.starts_with(m); });
    out.append(institution == institutions ? line : std::string_view("\n"));
    from = end;
  }
  return out;
}
std::string titleLines(std::string_view head) { return headingLines(head, false); }
// The heading's lines that name the hospital, the ward, a centre or a clinic.
std::string institutionLines(std::string_view head) { return headingLines(head, true); }

// The title line: the first short line of the report's opening, written in capitals, outside the
// institution's lines, that begins with a report-type keyword («LETTERA DI DIMISSIONE», «VISITA
// NEUROLOGICA», «ECOCARDIOGRAMMA …»). A letterhead may be long and name its ward, clinics and
// services; the title under it says what the report is. The longest keyword that begins the line
// wins, then the category order. The search ends where the body begins (a section label or a
// line of prose); empty when no line qualifies.
constexpr size_t kTitleWindow = 1200;
constexpr size_t kTitleLineMax = 100;
constexpr size_t kProseLine = 160;

bool writtenInCapitals(std::string_view line) {
  size_t upper = 0, lower = 0;
  for (char c : line) {
    if (c >= 'A' && c <= 'Z') ++upper;
    if (c >= 'a' && c <= 'z') ++lower;
  }
  return upper >= 4 && lower * 5 <= upper;
}

bool containsTitleKeyword(std::string_view window, const std::vector<std::string>& keywords);

// Whether an upper-cased line of the opening is a family doctor's letterhead («STUDIO MEDICO DOTT.
// … - MEDICINA GENERALE»): the hospital's general medicine ward, which has a director, and a
// label naming another report's family doctor («MEDICO CURANTE: DOTT. … - MEDICINA GENERALE»)
// are not.
bool practiceLetterhead(const PracticeLetterhead& p, std::string_view line) {
  auto any = [&](const std::vector<std::string>& words) {
    return std::ranges::any_of(words, [&](const std::string& w) { return !w.empty() && text::Contains(line, w); });
  };
  return !p.tipo.empty() && containsTitleKeyword(line, p.discipline) && any(p.practice) && !any(p.notPractice);
}

// The examination a line of the opening is titled with, in any case: the line begins with its
// name and says no more than a few words, with no figure, label or sentence of findings
// («Ecocardiogramma transtoracico», «ECOCARDIOGRAMMA COLOR DOPPLER»); null otherwise.
const Category* examTitled(const TipoRefertoConfig& cfg, std::string_view upperLine) {
  if (upperLine.find_first_of("0123456789:") != std::string_view::npos || upperLine.ends_with('.') ||
      text::Fields(upperLine).size() > 5)
    return nullptr;
  const Category* best = nullptr;
  size_t bestLen = 0;
  for (const Category& c : cfg.categories) {
    if (!cfg.exams.contains(c.tipo)) continue;
    for (const std::string& k : c.keywords) {
      std::string_view kw = text::TrimSpace(k);
      if (kw.size() > bestLen && upperLine.starts_with(kw)) {
        best = &c;
        bestLen = kw.size();
      }
    }
  }
  return best;
}

// Whether a category is a specialist's visit or service: the specialty names who wrote the
// report, an examination titled below it says what the report is.
bool visitCategory(const Category& c) { return c.tipo.starts_with("Visita ") || c.tipo.starts_with("Consulto "); }

// The category titled after a ward (titledAfterWard) whose keyword opens the part of an
// upper-cased line after its first « - »; nullptr when none does or the line has no dash. Other
// words after a dash («- Centro Trapianti», «- Reparto di Medicina») still name where, not what.
const Category* titledAfterTheWard(const TipoRefertoConfig& cfg, std::string_view line) {
  const size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return nullptr;
  const std::string_view rest = text::TrimSpace(line.substr(dash + 3));
  for (const Category& c : cfg.categories) {
    if (!c.titledAfterWard) continue;
    for (const std::string& k : c.keywords)
      if (std::string_view kw = text::TrimSpace(k); !kw.empty() && rest.starts_with(kw)) return &c;
  }
  return nullptr;
}

std::string titleLineCategory(const TipoRefertoConfig& cfg, std::string_view raw) {
  static constexpr std::string_view kBodyStarts[] = {"ANAMNESI", "MOTIVO DEL", "DIAGNOSI:", "ESAME OBIETTIVO",
                                                     "CONCLUSIONI", "DECORSO", "TERAPIA", "QUADRO CLINICO"};
  // A business name («LABORATORIO ANALISI CLINICHE SPA») heads a letterhead, not a title.
  static constexpr std::string_view kWhereNotWhat[] = {"LABORATORIO"};
  std::string_view window = prefix(raw, kTitleWindow);
  // A printout the GP-record reader reads («Cartella clinica di …», «Lista dei problemi») is read
  // both by it and as a report, whose rows give the therapies as written: its letterhead does not
  // make it a GP record that only that reader would read.
  const bool readByGPReader = IsMillewinExport(raw);
  // A specialty or a follow-up named above the title («ONCOLOGIA MEDICA - FOLLOW-UP», «Controllo
  // oncologico in corso di trastuzumab»): the report is the examination a line below it titles
  // (an echocardiogram of an oncology follow-up), or the visit when none does.
  std::string visit;
  bool specialtyNamed = false;
  for (size_t from = 0; from < window.size();) {
    size_t nl = window.find('\n', from);
    size_t end = nl == std::string_view::npos ? window.size() : nl + 1;
    std::string_view rawLine = text::TrimSpace(window.substr(from, end - from));
    from = end;
    if (rawLine.size() > kProseLine) return visit;
    if (rawLine.empty() || rawLine.size() > kTitleLineMax) continue;
    std::string line = normaliseAbbreviations(text::ToUpper(rawLine));
    if (std::any_of(std::begin(kBodyStarts), std::end(kBodyStarts), [&](std::string_view b) { return line.starts_with(b); }))
      return visit;
    if (specialtyNamed)
      if (const Category* exam = examTitled(cfg, line)) return exam->tipo;
    if (!visit.empty()) continue;
    // A sheet or a service named on a line of the opening, in any case and letterhead or not
    // («Riepilogo anamnestico - Medico di Medicina Generale», «Équipe disabili adulti»), says what
    // the report is before an examination's name in capitals below it, which the sheet only lists.
    for (const Category& c : cfg.categories)
      if (c.namedByTitle && !c.tipo.starts_with("Visita ") && containsTitleKeyword(line, c.keywords)) return c.tipo;
    if (!readByGPReader && practiceLetterhead(cfg.practice, line)) return cfg.practice.tipo;
    const Category* best = nullptr;
    size_t bestLen = 0;
    for (const Category& c : cfg.categories) {
      for (const std::string& k : c.keywords) {
        std::string_view kw = text::TrimSpace(k);
        if (kw.size() > bestLen && line.starts_with(kw)) {
          best = &c;
          bestLen = kw.size();
        }
      }
    }
    // A ward named before a dash and the document after it («U.O. PNEUMOLOGIA - LETTERA DI
    // DIMISSIONE», «U.O. Geriatria - Lettera di dimissione»): the document is what the report is.
    if (const Category* doc = titledAfterTheWard(cfg, line)) return doc->tipo;
    if (!writtenInCapitals(rawLine)) {
      specialtyNamed = specialtyNamed || (best && visitCategory(*best));
      continue;
    }
    if (titleLines(line).find_first_not_of('\n') == std::string::npos) continue;  // an institution's line
    if (std::any_of(std::begin(kWhereNotWhat), std::end(kWhereNotWhat), [&](std::string_view w) { return line.starts_with(w); }))
      continue;
    if (best && visitCategory(*best)) {
      visit = best->tipo;
      specialtyNamed = true;
      continue;
    }
    if (best) return best->tipo;
  }
  return visit;
}

// Whether the specialty keyword at `at` of the upper-cased window is something the report
// mentions rather than what it is: it stands in a line of prose (longer than a heading, or after the end of a
// sentence on its line) or right after a word that makes it the object of a sentence («come da
// visita urologica», «su consiglio della visita urologica», «esegue ecografia»). A title, a
// letterhead or a label («Oggetto: visita urologica») names the report's own subject.
bool mentionedInProse(std::string_view window, size_t at) {
  size_t lineStart = window.rfind('\n', at);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  size_t lineEnd = window.find('\n', at);
  if (lineEnd == std::string_view::npos) lineEnd = window.size();
  if (text::TrimSpace(window.substr(lineStart, lineEnd - lineStart)).size() > kProseLine) return true;
  std::string_view before = window.substr(lineStart, at - lineStart);
  // A sentence ends at a full stop after a word, not after a title («DOTT. », «PROF. »).
  for (size_t dot = before.find(". "); dot != std::string_view::npos; dot = before.find(". ", dot + 1)) {
    size_t w = dot;
    while (w > 0 && std::isalpha(static_cast<unsigned char>(before[w - 1]))) --w;
    std::string_view word = before.substr(w, dot - w);
    static constexpr std::string_view kTitles[] = {"DOTT", "DOTTSSA", "SSA", "PROF", "PROFSSA", "SIG", "SIGRA", "RA", "SIGG"};
    if (word.size() >= 3 && std::none_of(std::begin(kTitles), std::end(kTitles), [&](std::string_view t) { return word == t; }) &&
        !text::TrimSpace(before.substr(dot + 1)).empty())
      return true;
  }
  std::string_view trimmed = text::TrimSpace(before);
  size_t space = trimmed.find_last_of(" \t'’");
  std::string_view last = space == std::string_view::npos ? trimmed : trimmed.substr(space + 1);
  if (trimmed.ends_with('\'') || trimmed.ends_with("’")) last = "'";
  static constexpr std::string_view kObjectOf[] = {
      "DA",        "DAL",        "DALLA",  "DALLO",     "PRESSO",  "DELLA",      "DELLO",  "DEL",       "ALLA",    "ALLO",     "AL",       "DOPO",     "COME",
      "SU",        "PER",        "CON",    "UNA",       "UN",      "LA",       "IL",       "LE",       "E",
      "ED",        "NELLA",      "NEL",    "ULTIMA",    "RECENTE", "PRECEDENTE", "PROSSIMA", "NUOVA", "ESEGUITA",
      "EFFETTUATA", "ESEGUE",    "EFFETTUA", "ESEGUIRE", "PRENOTA", "PRENOTATA", "RICHIEDE", "RICHIESTA",
      "CONSIGLIA", "CONSIGLIATA", "INDICATA", "PROGRAMMATA", "'"};
  return std::any_of(std::begin(kObjectOf), std::end(kObjectOf), [&](std::string_view w) { return last == w; });
}

// Whether an examination named at `at` is only something the body reports: a mention in prose, or
// a line that gives its findings — a sentence of five words or more closed by a full stop, or a
// label followed by what was found («Ecocardiogramma recente: FE 55%, non valvulopatie»). A
// report's title names its examination and stops there («TC encefalo senza mezzo di contrasto»).
bool examInBody(std::string_view window, size_t at) {
  if (mentionedInProse(window, at)) return true;
  size_t lineStart = window.rfind('\n', at);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  size_t lineEnd = window.find('\n', at);
  if (lineEnd == std::string_view::npos) lineEnd = window.size();
  std::string_view line = text::TrimSpace(window.substr(lineStart, lineEnd - lineStart));
  auto words = [](std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (std::isalnum(static_cast<unsigned char>(s[i])) && (i == 0 || s[i - 1] == ' ')) ++n;
    return n;
  };
  if (line.ends_with('.') && words(line) >= 5) return true;
  std::string_view after = window.substr(at, lineEnd - at);
  if (size_t colon = after.find(':'); colon != std::string_view::npos && words(after.substr(colon + 1)) >= 3) return true;
  return false;
}

// The first position of an examination's keyword in the window that the body does not merely
// report, npos when none.
size_t firstExamHit(std::string_view window, std::string_view keyword) {
  if (keyword.empty()) return std::string_view::npos;
  for (size_t at = window.find(keyword); at != std::string_view::npos; at = window.find(keyword, at + 1))
    if (!examInBody(window, at)) return at;
  return std::string_view::npos;
}

bool containsExamKeyword(std::string_view window, const std::vector<std::string>& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& k) { return firstExamHit(window, k) != std::string_view::npos; });
}

// The first position of the keyword in the window that is not a mention in prose, npos when none.
// A specialty is named by a word of its own: «NEUROLOGIA» inside «OTONEUROLOGIA» names the ear's
// clinic, not the neurologist's.
size_t firstTitleHit(std::string_view window, std::string_view keyword) {
  if (keyword.empty()) return std::string_view::npos;
  auto insideWord = [&](size_t at) {
    if (at == 0) return false;
    const unsigned char before = static_cast<unsigned char>(window[at - 1]);
    return std::isalpha(before) || before >= 0x80;
  };
  for (size_t at = window.find(keyword); at != std::string_view::npos; at = window.find(keyword, at + 1))
    if (!insideWord(at) && !mentionedInProse(window, at)) return at;
  return std::string_view::npos;
}

bool containsTitleKeyword(std::string_view window, const std::vector<std::string>& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& k) { return firstTitleHit(window, k) != std::string_view::npos; });
}

// The signature: from the last signing marker ("IL MEDICO", "DOTT.") of the report's last
// kSignatureBytes on, where the signing physician names the specialty; empty without a marker, so
// that a visit the conclusions recommend is never taken for the signer's.
constexpr size_t kSignatureBytes = 300;
std::string_view signature(std::string_view norm) {
  static constexpr std::string_view kMarkers[] = {"IL MEDICO", "FIRMA", "DOTT.", "DOTT.SSA", "DR.", "PROF."};
  std::string_view tail = norm.size() > kSignatureBytes ? norm.substr(norm.size() - kSignatureBytes) : norm;
  size_t from = std::string_view::npos;
  for (std::string_view m : kMarkers) {
    size_t at = tail.rfind(m);
    if (at != std::string_view::npos && (from == std::string_view::npos || at > from)) from = at;
  }
  return from == std::string_view::npos ? std::string_view{} : tail.substr(from);
}

// A generic visit, radiograph or histology refined by the examination or modality its heading
// names.
std::string refineGeneric(const TipoRefertoConfig& cfg, std::string_view norm, const std::string& t) {
  if (t.starts_with("Visita ") || t == "Radiografia" || t == "Esame Istologico/Biopsia") {
    std::string_view head = heading(norm);
    // Only a line that names the examination refines the visit, not a sentence of the report
    // that mentions it («autonomo nelle ADL» in a neurology visit is no geriatric assessment).
    for (const ExamOverride& o : cfg.examOverrides) {
      if (containsTitleKeyword(head, o.keywords)) return o.tipo;
    }
    if (text::Contains(head, "RISONANZA MAGNETICA") || text::Contains(head, " RM ")) return "Risonanza Magnetica";
  }
  if (t == "Radiografia") {
    std::string_view w1200 = prefix(norm, 1200);
    static const std::pair<std::string_view, std::string_view> kOrder[] = {
        {"tc_tac", "TC/TAC"},           {"rm", "Risonanza Magnetica"}, {"ecodoppler", "Ecodoppler"},
        {"ecografia", "Ecografia"},     {"mammografia", "Radiografia"}, {"densitometria", "Densitometria Ossea"},
    };
    for (const auto& [key, tipo] : kOrder) {
      auto it = cfg.promotions.find(std::string(key));
      if (it != cfg.promotions.end() && containsAnyKeyword(w1200, it->second)) return std::string(tipo);
    }
  }
  return t;
}

const std::map<std::string, std::string>& loincFixed() {
  static const std::map<std::string, std::string> m = {
      {"11526-1", "Esame Istologico/Biopsia"}, {"34105-7", "Lettera di Dimissione"},
      {"18842-5", "Lettera di Dimissione"},    {"18761-7", "Lettera di Dimissione"},
      {"60591-5", "Profilo Sanitario Sintetico"},
  };
  return m;
}

const std::map<std::string, std::vector<std::string>>& loincAccepted() {
  static const std::map<std::string, std::vector<std::string>> m = {
      {"11502-2", {"Analisi di Laboratorio", "Referto di Laboratorio"}},
      {"26436-6", {"Analisi di Laboratorio", "Referto di Laboratorio"}},
      {"68604-8",
       {"TC/TAC", "Risonanza Magnetica", "Radiografia", "Ecografia", "Scintigrafia/PET", "Mammografia", "MOC",
        "Referto Radiologico"}},
      {"59258-4", {"Verbale Pronto Soccorso", "Verbale di Pronto Soccorso"}},
      {"11488-4", {}},
  };
  return m;
}

constexpr std::string_view kConsultationNote = "11488-4";

}  // namespace

void TipoRefertoStartup() {
  (void)loincFixed();
  (void)loincAccepted();
}

void loadTipoRefertoPatterns(const jsondoc::Source& docs) {
  std::call_once(gConfigOnce, [&] { loadConfig(docs); });
}

std::string stripRTFMetadata(std::string_view text) {
  const TipoRefertoConfig& cfg = config();
  std::string up = upperKeep(text);
  static const std::string_view kResidue[] = {"ARIAL;", "CALIBRI;", "TIMES NEW ROMAN;", "TX_RTF32",
                                              "DEFAULT PARAGRAPH FONT"};
  bool residue = false;
  for (std::string_view r : kResidue) {
    size_t pos = up.find(r);
    if (pos != std::string::npos && pos < 400) {
      residue = true;
      break;
    }
  }
  if (!residue) return std::string(text);
  size_t earliest = std::string::npos;
  for (const std::string& m : cfg.stripMarkers) {
    if (m.empty()) continue;
    earliest = std::min(earliest, up.find(m));
  }
  if (earliest == std::string::npos || earliest == 0) return std::string(text);
  return std::string(text.substr(earliest));
}

namespace {

// The type of `text`; `letterhead` is the text as read, before its letterhead was cleaned away,
// whose ward lines still name the specialty.
std::string detectTipoRefertoOf(std::string_view text, std::string_view letterhead) {
  const TipoRefertoConfig& cfg = config();
  std::string norm = normaliseAbbreviations(text::ToUpper(stripRTFMetadata(text)));
  std::string wardNorm = letterhead.data() == text.data() && letterhead.size() == text.size()
                             ? norm
                             : normaliseAbbreviations(text::ToUpper(stripRTFMetadata(letterhead)));

  std::string found;
  // A specialty the body's sentences mention («come da visita urologica») is not the report's
  // type: a specialist's visit is named by its title, letterhead or signer. An examination the
  // body reports (an echocardiogram quoted in a diabetology visit, the CT of an emergency record)
  // types nothing either: only a line that names it without its findings does.
  auto firstCategory = [&](std::string_view w, bool visitsOnly) {
    for (const Category& c : cfg.categories) {
      if (visitsOnly && (!c.byTitle() || c.headerOnly)) continue;
      bool hit = c.byTitle()                    ? containsTitleKeyword(w, c.keywords)
                 : cfg.exams.contains(c.tipo) ? containsExamKeyword(w, c.keywords)
                                              : containsAnyKeyword(w, c.keywords);
      if (hit) return c.tipo;
    }
    return std::string();
  };
  // The heading outranks the first 200 bytes, and these the earliest keyword of the first 500.
  // A title line outranks the names of the hospital, ward or centre above it, which only decide
  // when the heading has nothing else.
  std::string fromHeading = titleLineCategory(cfg, stripRTFMetadata(text));
  if (fromHeading.empty()) fromHeading = firstCategory(titleLines(heading(norm)), false);
  // Without a title, the specialty of the ward the letterhead names («Ambulatorio di Neurologia»,
  // «U.O. Pneumologia», «Centro diabetologico») says who wrote the report before a word of its
  // first sentences does («autonomo nelle ADL», «ricoverato nel 2024»).
  if (fromHeading.empty() || fromHeading == "Visita Specialistica") {
    if (std::string ward = firstCategory(institutionLines(heading(wardNorm)), true); !ward.empty()) fromHeading = ward;
  }
  if (fromHeading.empty()) fromHeading = firstCategory(heading(norm), false);
  found = fromHeading.empty() ? firstCategory(prefix(norm, 200), false) : fromHeading;
  if (found.empty()) {
    std::string_view w500 = prefix(norm, 500);
    size_t best = std::string::npos;
    for (const Category& c : cfg.categories) {
      const bool specialty = c.byTitle();
      for (const std::string& k : c.keywords) {
        if (k.empty()) continue;
        size_t pos = specialty                   ? firstTitleHit(w500, k)
                     : cfg.exams.contains(c.tipo) ? firstExamHit(w500, k)
                                                  : w500.find(k);
        if (pos != std::string_view::npos && pos < best) {
          best = pos;
          found = c.tipo;
        }
      }
    }
  }
  // Outside the heading, the specialty of the signing physician ("specialista in neurologia")
  // outranks a visit that a word of the body names.
  if (fromHeading.empty() && (found.empty() || found.starts_with("Visita "))) {
    if (std::string signer = firstCategory(signature(norm), true); !signer.empty()) found = signer;
  }
  if (!found.empty()) return refineGeneric(cfg, norm, found);

  for (const Category& c : cfg.categories) {
    if (c.headerOnly) continue;
    bool hit = c.byTitle()                    ? containsTitleKeyword(norm, c.keywords)
               : cfg.exams.contains(c.tipo) ? containsExamKeyword(norm, c.keywords)
                                            : containsAnyKeyword(norm, c.keywords);
    if (hit) return c.tipo;
  }
  return std::string(kDocumentoSanitario);
}

}  // namespace

std::string detectTipoReferto(std::string_view text) { return detectTipoRefertoOf(text, text); }

std::string detectTipoRefertoClean(std::string_view text) {
  // The cleaning takes a title written in capitals for part of the letterhead; read before it,
  // the title still says what the report is.
  if (std::string title = titleLineCategory(config(), stripRTFMetadata(text)); !title.empty()) return title;
  std::string cleaned = CleanBoilerplate(text);
  if (text::TrimSpace(cleaned).size() >= 30) return detectTipoRefertoOf(cleaned, text);
  return detectTipoReferto(text);
}

std::pair<std::string, std::string> splitPrestazioniPhrase(std::string_view line) {
  std::string_view s = text::TrimSpace(line);
  if (size_t p = s.find('('); p != std::string_view::npos && p > 0) s = text::TrimSpace(s.substr(0, p));
  if (size_t p = s.find(". "); p != std::string_view::npos && p > 0) s = text::TrimSpace(s.substr(0, p));
  while (!s.empty() && std::string_view(" -.,;:").find(s.back()) != std::string_view::npos) s.remove_suffix(1);

  std::string lower = text::ToLower(s);
  static const std::string_view kVerbs[] = {"visita", "controllo", "consulenza", "valutazione", "consulto"};
  for (std::string_view verb : kVerbs) {
    if (lower.size() > verb.size() && lower.starts_with(verb) && lower[verb.size()] == ' ') {
      std::string object(text::TrimSpace(s.substr(verb.size())));
      if (object.empty()) return {};
      if (object[0] >= 'A' && object[0] <= 'Z') object[0] = static_cast<char>(object[0] - 'A' + 'a');
      return {std::string(verb), object};
    }
  }
  return {};
}

std::string extractPrestazioniFirstLine(const CDA2Result& cda) {
  for (const CDA2NarrativeSection& sec : cda.Sections) {
    if (!text::Contains(text::ToLower(sec.Title), "prestazion")) continue;
    for (const std::string& line : text::Split(sec.Text, "\n")) {
      if (text::TrimSpace(line).empty()) continue;
      if (!splitPrestazioniPhrase(line).first.empty()) return line;
    }
  }
  return "";
}

std::string refineFromPrestazioniSection(const CDA2Result& cda, std::string_view current) {
  std::string line = extractPrestazioniFirstLine(cda);
  if (line.empty()) return "";
  auto [verb, object] = splitPrestazioniPhrase(line);
  if (verb.empty()) return "";
  std::string candidate = verb;
  candidate[0] = static_cast<char>(candidate[0] - 'a' + 'A');
  candidate += " " + object;
  if (isUsefulType(current)) {
    auto [curVerb, curObject] = splitPrestazioniPhrase(text::ToLower(current));
    if (!curVerb.empty() && curVerb == verb && text::Contains(text::ToLower(curObject), text::ToLower(object))) {
      return std::string(current);
    }
  }
  return candidate;
}

std::string RefineTipoRefertoFromCDA2(const CDA2Result* cda, std::string_view current) {
  if (!cda) return std::string(current);
  const std::string& code = cda->DocumentType;
  if (auto it = loincFixed().find(code); it != loincFixed().end()) return it->second;
  if (auto it = loincAccepted().find(code); it != loincAccepted().end() && !it->second.empty()) {
    for (const std::string& t : it->second) {
      if (equalFold(t, current)) return std::string(current);
    }
    return cda->TypeDisplay.empty() ? std::string(current) : cda->TypeDisplay;
  }
  if (code == kConsultationNote) {
    std::string prest = refineFromPrestazioniSection(*cda, current);
    if (!prest.empty()) return prest;
    if (isUsefulType(current)) return std::string(current);
    return cda->TypeDisplay;
  }
  if (cda->TypeDisplay.empty() || isUsefulType(current)) return std::string(current);
  return cda->TypeDisplay;
}

}  // namespace breluna::parser
