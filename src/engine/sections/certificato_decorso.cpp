#include "engine/sections/certificato_decorso.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <re2/re2.h>

#include "common/clock.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/certificate_text_filters.h"
#include "engine/inps/quesiti.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/section_pii.h"
#include "engine/knowledge/text_filters.h"
#include "engine/profile/label_enrichment.h"
#include "engine/profile/profile_finishing.h"
#include "engine/refine/progression_families.h"
#include "engine/sections/aggravamento.h"
#include "engine/knowledge/encoding_repair.h"
#include "engine/knowledge/keyword_non_seguita_da.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/sections/certificato_diagnosi.h"
#include "engine/sections/esame_obiettivo.h"
#include "engine/tagging/functional_extractors.h"
#include "engine/sections/functional_status.h"
#include "engine/sections/prognosi.h"
#include "engine/profile/semantic_dedup.h"
#include "engine/sections/tumor_marker_narrative.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/clinical_excerpts.h"
#include "engine/tagging/extract_dimissione.h"
#include "engine/tagging/lab_values.h"
#include "engine/tagging/obiettivita_signs.h"

namespace breluna::engine {
namespace {

// The title may be written in any case ("Il paziente", "SIG.RA"), the name words must begin with a
// capital: with the whole pattern case-insensitive, "Paziente affetto da diabete mellito" lost its
// diagnosis to the name rule. "sig.ra" is written with or without a blank before "ra".
const RE2& patientName() {
  static const RE2 re(
      R"(\b(?i:(?:il\s+|la\s+|al\s+|alla\s+)?(?:sig(?:nor)?[ae]?\.?(?:\s*ra)?|signor[ae]|paziente))\s+)"
      R"([A-ZÀÈÉÌÒÙ][a-zà-ÿ]+(?:\s+[A-ZÀÈÉÌÒÙ][a-zà-ÿ]+){0,2})",
      RE2::Quiet);
  return re;
}

struct Rule {
  std::vector<std::string_view> prefixes, contains;
};

// Lines that are not clinical narrative, tested on the lower-cased line in this order: nursing
// assessment, destination, follow-up appointments, services, information given, documents to
// bring, administrative closings, normal findings and habits, work and radiation notices, list
// headings, absent treatment, advice addressed to the patient. A denied therapy ("riferisce di
// non assumere terapia") is tested apart: "riferisce di non avere dolore" is clinical.
const std::vector<Rule>& noiseRules() {
  static const std::vector<Rule> rules = {
      {{"inquadramento infermieristico", "inquadramento assistenziale"}, {}},
      {{"destinazione:", "destinazione ", "dimesso a ", "dimesso in ", "dimettiamo "}, {}},
      {{"controlli:", "controlli "}, {"come sottoindicato", "come da indicazione"}},
      {{"servizi già attivati", "servizi attivati"}, {}},
      {{"informazioni fornite al paziente", "informazioni fornite"}, {}},
      {{"porta gli esami", "porta i referti", "porta la documentazione"}, {}},
      {{"non pertanto"}, {}},
      {{"nega ", "non vaccinat", "si alimenta"}, {"alvo e diuresi", "buone condizioni generali", "apiretico", "peso stabile"}},
      {{"conduce vita", "lavora come"}, {"donatore di sangue", "classe di dose", "secondo l'art"}},
      {{"precedenti terapie", "laboratorio:", "storia clinica:"}, {}},
      {{"nessuna terapia", "nessun trattamento"}, {}},
      {{"provi ad ", "si consiglia ", "si raccomanda ", "si suggerisce ", "provare ad ", "aumentare la posologia",
        "ridurre la posologia", "sospendere "},
       {}},
  };
  return rules;
}

bool anyPrefix(std::string_view s, const std::vector<std::string_view>& ps) {
  for (auto p : ps)
    if (s.starts_with(p)) return true;
  return false;
}
bool anyContained(std::string_view s, const std::vector<std::string_view>& cs) {
  for (auto c : cs)
    if (s.find(c) != std::string_view::npos) return true;
  return false;
}

bool isNoiseLine(std::string_view line, std::string_view lower) {
  if (isCodeNoiseLine(line)) return true;
  if (lower.starts_with("riferisce di non") && anyContained(lower, {"terapia", "farmac", "assumere"})) return true;
  for (const auto& r : noiseRules())
    if (anyPrefix(lower, r.prefixes) || anyContained(lower, r.contains)) return true;
  return false;
}

struct SurgicalKeyword {
  std::string_view word;
  bool wordStart;  // must begin a word: "stent" stands inside "persistente", "assistente"
};
// Operations only: an angioplasty, a stent or a valve placed through a catheter is a procedure
// the physician does not read as surgery (see catheterProcedure).
constexpr std::array<SurgicalKeyword, 22> kSurgicalKeywords = {{
    {"colecistectomia", false}, {"artrodesi", false},    {"protesi", false},        {"mastectomia", false},
    {"colectomia", false},      {"prostatectomia", false}, {"nefrectomia", false},  {"tiroidectomia", false},
    {"gastrectomia", false},    {"resezione", false},    {"laminectomia", false},   {"discectomia", false},
    {"isterectomia", false},    {"appendicectomia", false}, {"ernioplastica", false}, {"bypass", false},
    {"ablazione", false},       {"vitrectomia", false},  {"artroscopia", false},    {"osteosintesi", false},
    {"amputazione", false},     {"trapianto", false},
}};

// Whether the sentence around a keyword tells a treatment through a catheter or a vessel
// («protesi valvolare aortica transcatetere», «TAVI», «ablazione transcatetere», «PTCA»): a
// procedure, never a past operation.
bool catheterProcedure(std::string_view lowerSentence) {
  static const RE2 kCatheter(
      R"((?:transcatetere|trans-catetere|percutane[ao]|endovascolare|per\s+via\s+femorale|\btavi\b|\btavr\b|\bptca\b|\bpci\b|angioplastica|\bstent))",
      RE2::Quiet);
  return RE2::PartialMatch(re2::StringPiece(lowerSentence.data(), lowerSentence.size()), kCatheter);
}

// The phrase lower-cased as the sentence reads in the anamnesi, the acronyms as written
// («bypass aorto-coronarico su IVA»): a word of two or more capitals keeps them, unless the
// whole phrase is written in capitals.
std::string lowerKeepingAcronyms(std::string_view phrase) {
  const bool shouted = std::ranges::none_of(phrase, [](char c) { return c >= 'a' && c <= 'z'; });
  if (shouted) return text::ToLower(phrase);
  std::string out;
  size_t i = 0;
  while (i < phrase.size()) {
    size_t j = i;
    while (j < phrase.size() && (text::IsAsciiLetter(static_cast<unsigned char>(phrase[j])) ||
                                 static_cast<unsigned char>(phrase[j]) >= 0x80))
      ++j;
    if (j == i) {
      out.push_back(phrase[i++]);
      continue;
    }
    const std::string_view word = phrase.substr(i, j - i);
    const bool acronym = word.size() >= 2 && std::ranges::all_of(word, [](char c) { return c >= 'A' && c <= 'Z'; });
    out += acronym ? std::string(word) : text::ToLower(word);
    i = j;
  }
  return out;
}

// A section's own label opening a phrase («Anamnesi: …», «Anamnesi patologica remota: …»): up
// to four words before a colon, none of them with a figure.
std::string_view withoutSectionLabel(std::string_view phrase) {
  const size_t colon = phrase.find(':');
  if (colon == std::string_view::npos) return phrase;
  const std::string_view label = phrase.substr(0, colon);
  if (label.empty() || text::Fields(label).size() > 4 ||
      std::ranges::any_of(label, [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '('; }))
    return phrase;
  return text::TrimSpace(phrase.substr(colon + 1));
}

// Articles, prepositions and a few OCR remnants that may open a phrase cut out of a sentence.
const std::array<std::string_view, 32> kLeadingWords = {
    "a",  "al", "alla", "alle", "agli", "di", "del", "dei", "della", "delle", "dell", "in", "nel", "nella", "con", "per",
    "da", "dal", "dalla", "il", "la", "lo", "le", "gli", "un", "una", "el", "rif", "ca", "ke", "ed", "ma"};

// The first place the word names an operation: a bare prosthesis in a sentence about hearing aids
// or dentures is a device, as the tagger reads it too.
size_t findKeyword(std::string_view lower, const SurgicalKeyword& k) {
  for (size_t at = lower.find(k.word); at != std::string_view::npos; at = lower.find(k.word, at + 1))
    if ((!k.wordStart || at == 0 || !text::IsWordAt(lower, at - 1)) &&
        !keywordInFraseDiAltroSenso(k.word, lower, at, k.word.size()))
      return at;
  return std::string_view::npos;
}

const SurgicalKeyword* keywordOf(std::string_view word) {
  for (const auto& k : kSurgicalKeywords)
    if (k.word == word) return &k;
  return nullptr;
}

bool isBoundary(char c) { return c == '\n' || c == '.' || c == ';'; }

bool isDroppableLeadingWord(std::string_view w) {
  if (w.empty()) return false;
  if (w.find_first_not_of("0123456789") == std::string_view::npos) return true;
  for (auto l : kLeadingWords)
    if (w == l) return true;
  return false;
}

}  // namespace

startup::LoadResult initCertificatoDecorso() {
  if (!patientName().ok())
    return startup::StopStart(Errorf("certificato_decorso: %s: %s", patientName().pattern(), patientName().error()));
  return startup::TableSizes{};
}

std::string stripVerbatimNoise(std::string_view section) {
  std::vector<std::string> kept;
  for (const auto& raw : text::Split(section, "\n")) {
    std::string_view line = text::TrimSpace(raw);
    if (line.empty()) continue;
    if (isNoiseLine(line, text::ToLower(line))) continue;
    std::string s(line);
    RE2::GlobalReplace(&s, patientName(), "il paziente");
    kept.push_back(std::move(s));
  }
  return text::Join(kept, " ");
}

std::string extractSurgicalPhrase(std::string_view section, std::string_view lowerIn, std::string_view keyword) {
  // Every position below is read in both texts, so they must have the same byte length.
  std::string own;
  std::string_view lower = lowerIn;
  if (lower.size() != section.size()) lower = own = text::ToLowerKeep(section);
  const SurgicalKeyword* known = keywordOf(keyword);
  const SurgicalKeyword k = known ? *known : SurgicalKeyword{keyword, false};
  if (k.word.empty()) return "";
  const size_t p = findKeyword(lower, k);
  if (p == std::string_view::npos) return "";
  const size_t e = p + k.word.size();

  // The phrase opens where its sentence does: the words before the procedure name what it
  // treated («infarto … trattato con angioplastica»), and a phrase opened mid-sentence keeps a
  // stub of them. A sentence that opens too far back gives no phrase.
  constexpr size_t kSentenceBack = 80;
  size_t start = 0;
  bool atBoundary = p <= kSentenceBack;
  for (size_t i = p; i > 0 && i + kSentenceBack >= p + 1; --i)
    if (isBoundary(section[i - 1])) {
      start = i, atBoundary = true;
      break;
    }
  if (!atBoundary) return "";
  // It ends where its sentence does; a long one is cut below where a clause ends.
  size_t end = section.size();
  for (size_t i = e; i < section.size(); ++i)
    if (isBoundary(section[i]) && !(section[i] == '.' && i + 1 < section.size() && std::isdigit(static_cast<unsigned char>(section[i - 1])) &&
                                    std::isdigit(static_cast<unsigned char>(section[i + 1])))) {
      end = i;
      break;
    }
  std::string_view phrase = text::TrimSpace(section.substr(start, end - start));
  if (catheterProcedure(lower.substr(start, end - start))) return "";
  phrase = withoutSectionLabel(phrase);

  while (true) {
    size_t blank = phrase.find(' ');
    if (blank == std::string_view::npos || blank == 0) break;
    if (!isDroppableLeadingWord(text::ToLower(phrase.substr(0, blank)))) break;
    phrase = text::TrimSpace(phrase.substr(blank + 1));
  }

  // A long phrase ends where a clause does, after the procedure's name, with its figures and
  // brackets whole; one that cannot be cut so is left out.
  constexpr size_t kMaxRunes = 90;
  if (text::RuneCount(phrase) > kMaxRunes) {
    const size_t keywordEnd = text::ToLowerKeep(phrase).find(k.word);
    if (keywordEnd == std::string_view::npos) return "";
    phrase = CutExcerptAtClause(phrase, kMaxRunes, text::RuneCount(phrase.substr(0, keywordEnd + k.word.size())));
  }
  // A cut phrase does not end on a word that needs the next one («… cementata a», «… per»).
  static const std::set<std::string, std::less<>> kDangling = {"a",   "e",   "ed",  "o",    "di",    "da",   "in",
                                                               "con", "per", "su",  "tra",  "fra",   "il",   "la",
                                                               "lo",  "le",  "gli", "i",    "del",   "della", "dei",
                                                               "nel", "nella", "al", "alla", "dal",  "dalla", "sul"};
  while (true) {
    size_t blank = phrase.rfind(' ');
    if (blank == std::string_view::npos || !kDangling.contains(text::ToLower(phrase.substr(blank + 1)))) break;
    phrase = text::TrimSpace(phrase.substr(0, blank));
  }
  if (text::RuneCount(phrase) <= 4) return "";
  return lowerKeepingAcronyms(phrase);
}

std::string extractSurgicalProceduresFromVerbatim(std::string_view anamnesi, const ClinicalProfile* p) {
  if (p == nullptr) return "";
  const std::string said = text::ToLowerKeep(anamnesi);
  std::map<std::string_view, std::string> kept;  // keyword -> phrase
  auto visit = [&](const std::vector<SezioneVerbatim>& sections) {
    for (const auto& sec : sections) {
      const std::string clean = StripSectionPII(sec.Testo);
      const std::string lower = text::ToLowerKeep(clean);
      for (const auto& k : kSurgicalKeywords) {
        const size_t at = findKeyword(lower, k);
        if (kept.contains(k.word) || at == std::string::npos) continue;
        // A prosthesis awaited, a transplant judged not indicated or only proposed is no surgery
        // the patient has had.
        const Asserzione a = AsserzioneIn(lower, at, at + k.word.size(), "procedura").stato;
        if (a != Asserzione::Presente && a != Asserzione::Risolta) continue;
        if (findKeyword(said, k) != std::string::npos) continue;
        std::string phrase = extractSurgicalPhrase(clean, lower, k.word);
        if (phrase.empty() || isVerbatimTruncated(phrase) || findKeyword(text::ToLower(phrase), k) == std::string::npos)
          continue;
        kept.emplace(k.word, std::move(phrase));
      }
    }
  };
  visit(p->DiagnosiVerbatim);
  visit(p->NarrativeVerbatim);
  if (kept.empty()) return "";
  // Whole phrases only: one that would pass the sentence's length is left out, never cut.
  constexpr size_t kMaxSentence = 200;
  const std::string_view head = "Pregresso chirurgico: ";
  std::vector<std::string> phrases;
  size_t length = head.size() + 1;
  for (const auto& k : kSurgicalKeywords) {
    if (phrases.size() == 3) break;
    auto it = kept.find(k.word);
    if (it == kept.end()) continue;
    const size_t more = it->second.size() + (phrases.empty() ? 0 : 2);
    if (length + more > kMaxSentence) continue;
    length += more;
    phrases.push_back(it->second);
  }
  if (phrases.empty()) return "";
  return std::string(head) + text::Join(phrases, "; ") + ".";
}

// ---------------------------------------------------------------------------------------------
// The fallback decorso.

namespace {

// Budgets of the text so far, in bytes: each step is left out (or its sentence kept shorter) once
// the text has reached its threshold, so the later and more important closing sentences (the
// prognosis above all) keep their room within 1000 characters.
constexpr size_t kComorbidityBudget = 700;
constexpr size_t kProgressionBudget = 750;
constexpr size_t kComplicationsBudget = 800;
constexpr size_t kLabsBudget = 850;
constexpr size_t kVerbatimStop = 880;
constexpr size_t kClosingRoom = 920;
constexpr size_t kMaxChars = 1000;
constexpr size_t kMaxComorbidities = 4;

std::string certificateLabel(const ProfiloCondizione& c) { return toLowerPreserveRoman(cleanAndEnrichLabel(c)); }

const ScoreClinico* scoreOf(const std::map<std::string, ScoreClinico>& scores, std::string_view name) {
  auto it = scores.find(std::string(name));
  return it == scores.end() ? nullptr : &it->second;
}

// The space left under `limit` bytes, 0 when the text has passed it.
size_t roomUnder(const std::string& text, size_t limit) { return text.size() < limit ? limit - text.size() : 0; }

// The first chemotherapy drug named, else a radiotherapy, then the first operation: what tells the
// reader how a dominant tumour has been treated.
std::string treatmentNote(const ClinicalProfile& profile) {
  std::string note;
  for (const auto& t : profile.FarmaciDettaglio) {
    const std::string farmaco = text::ToLower(t.Farmaco);
    if (text::ToLower(t.Classe) == "chemioterapia" && !t.Farmaco.empty() && farmaco != "chemioterapia") {
      note = "trattato con " + t.Farmaco;
      break;
    }
  }
  if (note.empty())
    for (const auto& t : profile.FarmaciDettaglio)
      if (text::ToLower(t.Classe) == "radioterapia") {
        note = "trattato con radioterapia";
        break;
      }
  for (const auto& p : profile.Procedure) {
    const std::string lower = text::ToLower(p.Nome);
    if (!text::Contains(lower, "intervento") && !text::Contains(lower, "resezione") && !text::Contains(lower, "ectomia"))
      continue;
    const std::string name = text::ReplaceAll(p.Nome, "_", " ");
    note = note.empty() ? "operato (" + name + ")" : note + " e " + name;
    break;
  }
  return note;
}

void appendAggravation(DecorsoState& st, const ClinicalProfile& profile) {
  const auto [tipo, evidence] = DetectTipoCertificato(profile);
  if (tipo != "AGGRAVAMENTO") return;
  st.text += evidence.HasVerbale || evidence.HasCertificatoPrecedente
                 ? "Richiesta di aggravamento rispetto al precedente riconoscimento di invalidità civile. "
                 : "Richiesta di rivalutazione per peggioramento progressivo del quadro clinico. ";
}

std::string detailOf(DecorsoState& st, const ClinicalProfile& profile, const std::string& name) {
  return buildConditionDetail(name, profile.ScoreClinici, st.labs, st.reported, st.trend, profile.CardiacPhenotype);
}

// Conditions beyond the four comorbidities named that have a history of progression.
void appendFurtherProgressions(DecorsoState& st) {
  constexpr size_t kFirstUnnamed = kMaxComorbidities + 1, kMaxNamed = 3;
  if (st.ranked.size() <= kFirstUnnamed || st.text.size() >= kComorbidityBudget) return;
  std::vector<std::string> labels;
  for (size_t i = kFirstUnnamed; i < st.ranked.size() && labels.size() < kMaxNamed; ++i)
    if (!st.ranked[i].Storia.empty() && hasProgressionSteps(st.ranked[i])) labels.push_back(certificateLabel(st.ranked[i]));
  if (labels.empty()) return;
  const std::string sentence = "Progressione documentata anche per " + text::Join(labels, ", ") + ". ";
  if (sentence.size() + st.text.size() < kProgressionBudget) st.text += sentence;
}

void appendConditions(DecorsoState& st, const ClinicalProfile& profile) {
  if (st.ranked.empty()) return;
  const size_t n = st.ranked.size();
  const ProfiloCondizione& dominant = st.ranked.front();
  auto [opening, named] = decorsoOpening(n, dominant, profile);
  st.text += opening;
  if (!named) st.text += toLowerPreserveRoman(dominant.Label);
  if (std::string d = detailOf(st, profile, dominant.Nome); !d.empty()) st.text += " (" + d + ")";
  if (std::string p = buildProgressionNarrative(dominant); !p.empty()) st.text += " " + p;
  if (n > 1) {
    st.text += ", in comorbidità con ";
    const size_t last = std::min(n, kMaxComorbidities + 1) - 1;
    for (size_t k = 1; k <= last; ++k) {
      const ProfiloCondizione& c = st.ranked[k];
      if (k >= 2) st.text += k == last ? " e " : ", ";
      st.text += certificateLabel(c);
      // The detail marks its laboratories reported even when it does not fit: the complications
      // would otherwise repeat a value the reader was spared here for room.
      const std::string d = detailOf(st, profile, c.Nome), note = buildProgressionShort(c);
      const std::string x = d.empty() ? note : note.empty() ? d : d + ", " + note;
      if (!x.empty() && x.size() + st.text.size() + 3 < kComorbidityBudget) st.text += " (" + x + ")";
    }
  }
  st.text += ". ";
  appendFurtherProgressions(st);
}

// The number of a laboratory value that no sentence has reported yet; nothing when the table has
// no such value or it is reported.
std::optional<double> unreportedNumber(const DecorsoState& st, const std::string& name) {
  auto it = st.labs.find(name);
  if (it == st.labs.end() || st.reported.contains(name)) return std::nullopt;
  return parseLabFloat(it->second);
}

// A low value among the complications: unreported and read as a number above 0, so that a text
// that does not read as a number ("n.d.") states no finding, and below `below`.
bool lowValue(const DecorsoState& st, const std::string& name, double below) {
  const auto v = unreportedNumber(st, name);
  return v && *v > 0 && *v < below;
}

// A value text without the trailing dots and blanks that reports put after a number.
std::string trimValueEnd(std::string value) {
  while (!value.empty() && (value.back() == '.' || value.back() == ' ')) value.pop_back();
  return value;
}

}  // namespace

std::map<std::string, std::string> decorsoLabTable(const ClinicalProfile& profile) {
  std::map<std::string, std::string> labs;
  // Each name's current figure (valoreAttuale): a value of an acute episode's admission or
  // emergency room tells where the episode began, not the patient's state, and the detail writes
  // no date, so a value years older than the newest report is not written as today's.
  const Time newest = dataRefertoPiuRecente(profile);
  for (const auto& v : profile.ValoriLab) {
    const ValoreAttuale current = valoreAttuale(profile.ValoriLab, newest, {text::ToLower(text::TrimSpace(v.Nome))});
    if (current.Valore == &v && !current.Vecchio) labs[v.Nome] = trimValueEnd(v.Valore);
  }
  return labs;
}

namespace {

DecorsoState decorsoStateOf(const ClinicalProfile& profile) {
  DecorsoState st;
  st.now = profile.AnalysisNow;
  for (const auto& c : profile.Condizioni) st.names.insert(c.Nome);
  st.labs = decorsoLabTable(profile);
  st.trend = trendQualifierOf(profile.LabSeries);
  std::set<std::string> keys;
  for (const auto& c : FactsOf(profile).MantenuteElencabili)
    if (keys.insert(c.Nome + "|" + text::ToLower(text::TrimSpace(c.Label))).second) st.unique.push_back(c);
  st.ranked = sortByGravity(st.unique);
  return st;
}

}  // namespace

DecorsoState startDecorso(const ClinicalProfile& profile) { return WithCertificateFacts(profile, decorsoStateOf); }

int adjustGravityByScore(int gravity, std::string_view condName, const std::map<std::string, ScoreClinico>& scores) {
  auto is = [&](std::string_view a, std::string_view b) { return condName == a || condName == b; };
  const std::string_view score = is("bpco", "insufficienza_respiratoria_cronica")  ? "GOLD"
                                 : is("demenza", "deterioramento_cognitivo")       ? "CDR"
                                 : is("neoplasia_attiva", "neoplasia_metastatica") ? "ECOG"
                                 : condName == "scompenso_cardiaco"                ? "NYHA"
                                                                                   : "";
  const ScoreClinico* s = score.empty() ? nullptr : scoreOf(scores, score);
  if (s == nullptr) return gravity;
  const double v = s->Valore;
  auto capped = [&](int cap) { return std::min(gravity, cap); };
  if (score == "GOLD") return v >= 80 ? capped(5) : gravity;  // FEV1 of 80% or more: a mild obstruction
  if (score == "CDR") return v <= 0.5 ? capped(5) : v <= 1 ? capped(6) : gravity;
  if (score == "ECOG") return v <= 1 ? capped(6) : v <= 2 ? capped(7) : gravity;
  return v <= 1 ? capped(5) : v <= 2 ? capped(7) : gravity;  // NYHA
}

std::pair<std::string, bool> decorsoOpening(size_t n, const ProfiloCondizione& dominant, const ClinicalProfile& profile) {
  auto g = conditionGravity.find(dominant.Nome);
  int gravity = adjustGravityByScore(g == conditionGravity.end() ? 1 : g->second, dominant.Nome, profile.ScoreClinici);
  // A tumour in complete response under its treatment is graded by that response, not by the
  // catalogue's gravity of cancers.
  if (NeoplasiaInRispostaCompleta(profile, dominant)) gravity = std::min(gravity, 5);
  // A mild stage of dementia, heart failure or performance status speaks against "severo",
  // whichever condition dominates.
  if (gravity >= 8) {
    const ScoreClinico* cdr = scoreOf(profile.ScoreClinici, "CDR");
    const ScoreClinico* nyha = scoreOf(profile.ScoreClinici, "NYHA");
    const ScoreClinico* ecog = scoreOf(profile.ScoreClinici, "ECOG");
    if ((cdr && cdr->Valore < 2) || (nyha && nyha->Valore < 3) || (ecog && ecog->Nome != "Karnofsky" && ecog->Valore < 3))
      gravity = 7;
  }
  const std::string label = certificateLabel(dominant);
  const std::string note = dominant.Nome.starts_with("neoplasia_") ? treatmentNote(profile) : "";
  const std::string prefix = profile.Eta > 0 ? Sprintf("Paziente di %d anni con ", profile.Eta) : "Paziente con ";
  const std::string labelled = prefix + label + (note.empty() ? "" : " " + note);
  if (gravity >= 8 && n >= 2) return {labelled + " in quadro clinico severo", true};
  if (gravity == 7 && n >= 2) return {labelled + " in quadro clinico significativo", true};
  if (gravity >= 8 && n == 1) return {prefix + "quadro clinico severo caratterizzato da ", false};
  if (n >= 5) {
    const std::string head = profile.Eta > 0 ? Sprintf("Paziente di %d anni, quadro clinico complesso con pluripatologia", profile.Eta)
                                             : "Quadro clinico complesso con pluripatologia";
    return {head + ", dominato da ", false};
  }
  if (gravity == 6 || gravity == 7) return {"Quadro clinico caratterizzato principalmente da ", false};
  return {"Quadro clinico dominato da ", false};
}

void appendComplications(DecorsoState& st, const ClinicalProfile& profile) {
  std::vector<std::string> phrases;
  auto report = [&](const std::string& name) { st.reported[name] = true; };
  const auto& labs = st.labs;

  if (st.names.contains("scompenso_cardiaco") && labs.contains("BNP") && !st.reported.contains("BNP")) {
    report("BNP");
    // With a measured ejection fraction the BNP adds nothing the reader needs.
    if (!profile.ScoreClinici.contains("LVEF"))
      phrases.push_back("BNP " + labs.at("BNP") + " pg/ml indicativo di compromissione della funzione cardiaca");
  }
  if (lowValue(st, "emoglobina", 10)) {
    report("emoglobina");
    phrases.push_back("anemia (Hb " + labs.at("emoglobina") + " g/dl" + st.trend("emoglobina") +
                      ") con impatto sulla capacità funzionale");
  }
  // A gas value read on added oxygen says so: it is not the room-air value that grades the failure.
  auto onOxygen = [&](std::string_view name) {
    return std::ranges::any_of(profile.ValoriLab, [&](const ProfiloValore& v) { return v.Nome == name && valoreInOssigeno(v); });
  };
  if (lowValue(st, "PaO2", 60)) {
    report("PaO2");
    phrases.push_back("ipossiemia cronica (PaO2 " + labs.at("PaO2") + " mmHg" + (onOxygen("PaO2") ? " in O2" : "") +
                      ") con necessità di ossigenoterapia");
  }
  if (lowValue(st, "saturazione_O2", 92)) {
    report("saturazione_O2");
    phrases.push_back(onOxygen("saturazione_O2") ? "desaturazione in O2 (SpO2 " + labs.at("saturazione_O2") + "%)"
                                                 : "desaturazione a riposo (SpO2 " + labs.at("saturazione_O2") + "%)");
  }
  if (lowValue(st, "albumina", 3)) {
    report("albumina");
    phrases.push_back("ipoalbuminemia (" + labs.at("albumina") + " g/dl) con compromissione dello stato nutrizionale");
  }
  if (st.names.contains("neoplasia_attiva") || st.names.contains("neoplasia_metastatica")) {
    // A tumour known only by its after-effects is not under treatment now.
    bool current = false;
    for (const auto& c : profile.Condizioni)
      if ((c.Nome == "neoplasia_attiva" || c.Nome == "neoplasia_metastatica") &&
          !text::ToLower(c.Label).starts_with("esiti di ")) {
        current = true;
        break;
      }
    if (current) {
      bool chemo = false, radio = false;
      for (const auto& t : profile.Terapie) {
        chemo = chemo || t.Nome == "chemioterapia";
        radio = radio || t.Nome == "radioterapia";
      }
      if (chemo && radio)
        phrases.push_back("trattamento chemio-radioterapico combinato con impatto significativo sullo stato generale");
      else if (chemo)
        phrases.push_back("trattamento chemioterapico in corso con effetti sulle condizioni generali");
    }
    if (const auto ldh = unreportedNumber(st, "LDH"); ldh && *ldh > 400) {
      report("LDH");
      phrases.push_back("LDH " + labs.at("LDH") + " U/L indicativo di elevato carico tumorale");
    }
  }
  {
    std::set<std::string> reported;
    for (const auto& [name, yes] : st.reported)
      if (yes) reported.insert(name);
    std::map<std::string, std::string> markerFigures = labs;
    dropFallingMarkers(profile, markerFigures);
    std::string markers = buildTumorMarkerNarrative(markerFigures, st.names, reported);
    for (const auto& name : reported) st.reported[name] = true;
    if (!markers.empty()) phrases.push_back(std::move(markers));
  }
  if (st.names.contains("neoplasia_metastatica") &&
      (st.names.contains("scompenso_cardiaco") || st.names.contains("cardiopatia_ischemica")))
    phrases.push_back("coesistenza di patologia oncologica avanzata e cardiopatia con mutuo aggravamento");

  if (!phrases.empty() && st.text.size() < kComplicationsBudget)
    st.text += "Il quadro è complicato da " + text::Join(phrases, ", ") + ". ";
}

void appendRecentLabs(DecorsoState& st, const ClinicalProfile& profile) {
  if (profile.ValoriLab.empty() || st.text.size() >= kLabsBudget) return;
  static constexpr std::array<std::string_view, 4> kRoman = {"I", "II", "III", "IV"};
  std::vector<std::string> items;
  const Time newest = dataRefertoPiuRecente(profile);
  for (const auto& v : profile.ValoriLab) {
    // Never a value of an acute episode or of the days after an operation (the tagger's acute
    // phase marks it as valoreAttuale reads it), nor one over a year older than the newest report.
    if (st.reported.contains(v.Nome) || v.Sospetto || valoreDiIngressoAcuto(v) || valoreNonRecente(v, newest) ||
        !isLabRelevant(st.names, v))
      continue;
    std::string value = trimValueEnd(v.Valore);
    // Functional classes are written in Roman numerals.
    const std::string lowerName = text::AsciiLower(v.Nome);
    const std::string_view bare = text::TrimSpace(value);
    if ((lowerName == "nyha" || lowerName == "gold") && bare.size() == 1 && bare[0] >= '1' && bare[0] <= '4')
      value = kRoman[bare[0] - '1'];
    std::string item = labDisplayName(v.Nome) + " " + value;
    // "mg/24h." copied with the full stop of its sentence would read "mg/24h., …".
    if (std::string unit = trimValueEnd(v.Unita); !unit.empty()) item += " " + unit;
    if (valoreInOssigeno(v)) item += " in O2";
    items.push_back(std::move(item));
  }
  if (!items.empty()) st.text += "Gli esami recenti documentano " + text::Join(items, ", ") + ". ";
}

void appendRecentChange(DecorsoState& st) {
  if (st.text.size() >= kComplicationsBudget || st.unique.size() < 2) return;
  static constexpr std::array<std::string_view, 4> kPastNames = {"_remissione", "pregresso_", "esiti_", "postumi_"};
  static constexpr std::array<std::string_view, 8> kPastLabelStarts = {
      "anamnesi ", "esiti di ", "esiti del ", "esiti della ", "postumi di ", "pregresso ", "pregressa ", "in remissione "};
  static constexpr std::array<std::string_view, 15> kChronic = {
      "cronic",  "bpco",        "broncopneumopatia", "artrosi",   "artropatia", "spondiloartrosi", "gonartrosi", "coxartrosi",
      "demenza", "diabete",     "ipertensione",      "ipotiroidismo", "insufficienza renale", "parkinson", "sclerosi"};
  auto anyOf = [](std::string_view s, auto& list, bool prefix) {
    for (auto w : list)
      if (prefix ? s.starts_with(w) : text::Contains(s, w)) return true;
    return false;
  };
  // The first condition is the one the opening already tells about, even when another dominates.
  const std::string& first = st.unique.front().Nome;
  const ProfiloCondizione* newest = nullptr;
  for (const auto& c : st.unique) {
    if (c.Nome == first || IsZero(c.Data)) continue;
    if (c.CodiceICD9.starts_with("V10") || c.CodiceICD9.starts_with("V12")) continue;  // personal history
    if (anyOf(c.Nome, kPastNames, false)) continue;
    const std::string label = text::ToLower(c.Label);
    if (anyOf(label, kPastLabelStarts, true) || text::Contains(label, " in remissione")) continue;
    if (newest == nullptr || c.Data > newest->Data) newest = &c;
  }
  if (newest == nullptr) return;
  constexpr auto kRecent = std::chrono::hours(4320);  // 180 days
  if (st.now - newest->Data >= kRecent) return;
  const std::string label = certificateLabel(*newest);
  std::string prefix = "insorgenza di ";
  if (anyOf(label, kChronic, false)) {
    const bool vowel = !label.empty() && text::Contains("aeiou", text::AsciiLower(label.substr(0, 1)));
    prefix = vowel ? "peggioramento dell'" : "peggioramento della ";
  }
  const CivilDate d = ToLocal(newest->Data);
  st.text += Sprintf("Recentemente (%02d/%04d), %s%s. ", d.month, d.year, prefix, label);
}

void appendVerbatimSentences(DecorsoState& st, const ClinicalProfile& profile) {
  if (st.text.size() >= kLabsBudget || profile.NarrativeVerbatim.empty()) return;
  std::string said = text::ToLower(st.text);
  std::vector<SezioneVerbatim> sections = profile.NarrativeVerbatim;
  for (size_t i = 0; i < sections.size(); ++i)
    for (size_t j = i + 1; j < sections.size(); ++j)
      if (sections[j].Data > sections[i].Data) std::swap(sections[i], sections[j]);
  int written = 0;
  for (const auto& sec : sections) {
    if (st.text.size() >= kVerbatimStop || written == 2) break;
    const std::string clean = stripVerbatimNoise(StripSectionPII(sec.Testo));
    if (clean.size() < 20) continue;
    for (const auto& s : extractSentences(clean)) {
      if (s.size() < 15 || s.size() > 200 || s.size() > roomUnder(st.text, kClosingRoom)) continue;
      if (isVerbatimTruncated(s) || IsTextGarbage(s) || hasContactOrFileNumber(s)) continue;
      const std::string lower = text::ToLower(s);
      // An allergy is no finding of the course, whatever clinical word its sentence holds.
      if (isSubstantiallyCovered(lower, said) || !containsClinicalInfo(lower) || StatesAnAllergy(lower)) continue;
      st.text += capitalizeFirst(s) + (s.ends_with(".") ? " " : ". ");
      said = text::ToLower(st.text);
      ++written;
      break;
    }
  }
}

void appendFunctionalStatus(DecorsoState& st, const ClinicalProfile& profile) {
  if (st.text.size() >= kComplicationsBudget) return;
  std::string d = assessFunctionalStatus(profile);
  if (d.empty()) return;
  const std::string said = text::ToLower(st.text), lower = text::ToLower(d);
  // The opening's "quadro clinico" and a comorbidity's autonomy phrase are not said twice.
  if (text::Contains(said, "quadro clinico") && text::Contains(lower, "quadro")) return;
  if (text::Contains(said, "riduzione dell'autonomia") && text::Contains(lower, "autonomia")) return;
  const size_t room = roomUnder(st.text, kClosingRoom);
  if (d.size() > room) d = truncateAtSentence(d, room);
  st.text += d + " ";
}

void appendFunctionalScales(DecorsoState& st, const ClinicalProfile& profile) {
  const auto findings = ExtractFunctionalVerbatim(profile);
  if (findings.empty()) return;
  const std::string suffix = FormatFunctionalSuffix(findings);
  if (suffix.empty()) return;
  const std::string sentence = "Valutazione funzionale: " + suffix + ". ";
  if (st.text.size() <= kClosingRoom && sentence.size() <= kClosingRoom - st.text.size()) st.text += sentence;
}

void appendMakingRoom(std::string& text, std::string_view tail, std::string_view sep, size_t limit, size_t floor) {
  const size_t r = text::RuneCount(tail);
  if (r + text::RuneCount(text) + sep.size() > kMaxChars && limit > r && limit - r > floor)
    text = truncateAtSentence(text, limit - r) + std::string(sep);
  text += tail;
}

void appendPrognosis(DecorsoState& st, const ClinicalProfile& profile) {
  // The prognosis matters more than the end of a long text: the text gives way, at a sentence
  // end, unless the prognosis alone would leave it almost nothing.
  if (const std::string p = BuildPrognosiText(profile); !p.empty()) appendMakingRoom(st.text, p, " ", 998, 100);
}

void appendClinicalScores(DecorsoState& st, const ClinicalProfile& profile) {
  if (profile.ScoreClinici.empty()) return;
  const std::string said = text::ToLower(st.text);
  std::vector<std::string> items;
  for (std::string_view name : {"CDR", "NYHA", "ECOG", "GOLD"}) {
    const ScoreClinico* s = scoreOf(profile.ScoreClinici, name);
    // A score only inferred from the diagnosis or the text is no measurement to cite.
    if (s == nullptr || s->Origine == "inferito_diagnosi" || s->Origine == "inferito_testo") continue;
    if (text::Contains(said, text::ToLower(name)) || text::Contains(said, text::ToLower(s->Nome))) continue;
    items.push_back(s->Nome + " " + s->Stadio);
  }
  // The line opens with its own blank, so the cut text needs none.
  if (!items.empty()) appendMakingRoom(st.text, " Score clinici: " + text::Join(items, ", ") + ".", "", 999, 200);
}

std::string finishDecorso(std::string_view draft) {
  std::string t(text::TrimSpace(draft));
  t = normalizePunctuation(cleanEncodingArtifacts(joinSplitAccents(t)));
  while (text::Contains(t, "  ")) t = text::ReplaceAll(t, "  ", " ");
  t = ApplyDispositiveFilter(t);
  t = ApplyClinicalTextFilter(t);
  if (text::RuneCount(t) > kMaxChars) t = truncateAtSentence(t, kMaxChars);
  return capTo1000(t);
}

std::string GenerateFallbackDecorso(const ClinicalProfile* profile) {
  if (profile == nullptr) return "";
  DecorsoState st = startDecorso(*profile);
  appendAggravation(st, *profile);
  appendConditions(st, *profile);
  appendComplications(st, *profile);
  appendRecentLabs(st, *profile);
  appendRecentChange(st);
  appendVerbatimSentences(st, *profile);
  appendFunctionalStatus(st, *profile);
  appendFunctionalScales(st, *profile);
  appendPrognosis(st, *profile);
  appendClinicalScores(st, *profile);
  return finishDecorso(st.text);
}

}  // namespace breluna::engine
