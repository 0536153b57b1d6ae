#include "engine/sections/certificato_decorso.h"

#include <array>
#include <map>
#include <vector>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/section_pii.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/tagging/clinical_excerpts.h"
#include "engine/tagging/extract_dimissione.h"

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
constexpr std::array<SurgicalKeyword, 24> kSurgicalKeywords = {{
    {"colecistectomia", false}, {"artrodesi", false},    {"protesi", false},        {"mastectomia", false},
    {"colectomia", false},      {"prostatectomia", false}, {"nefrectomia", false},  {"tiroidectomia", false},
    {"gastrectomia", false},    {"resezione", false},    {"laminectomia", false},   {"discectomia", false},
    {"isterectomia", false},    {"appendicectomia", false}, {"ernioplastica", false}, {"angioplastica", false},
    {"bypass", false},          {"stent", true},         {"ablazione", false},      {"vitrectomia", false},
    {"artroscopia", false},     {"osteosintesi", false}, {"amputazione", false},    {"trapianto", false},
}};

// Articles, prepositions and a few OCR remnants that may open a phrase cut out of a sentence.
const std::array<std::string_view, 32> kLeadingWords = {
    "a",  "al", "alla", "alle", "agli", "di", "del", "dei", "della", "delle", "dell", "in", "nel", "nella", "con", "per",
    "da", "dal", "dalla", "il", "la", "lo", "le", "gli", "un", "una", "el", "rif", "ca", "ke", "ed", "ma"};

size_t findKeyword(std::string_view lower, const SurgicalKeyword& k) {
  for (size_t at = lower.find(k.word); at != std::string_view::npos; at = lower.find(k.word, at + 1))
    if (!k.wordStart || at == 0 || !text::IsWordAt(lower, at - 1)) return at;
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

  constexpr size_t kWindow = 40;
  size_t start = p < kWindow ? 0 : text::RuneStartAtOrAfter(section, p - kWindow);
  for (size_t i = p; i > 0 && i + kWindow >= p + 1; --i)
    if (isBoundary(section[i - 1])) {
      start = i;
      break;
    }
  size_t end = text::RuneStartAtOrBefore(section, std::min(e + kWindow, section.size()));
  for (size_t i = e; i < e + kWindow && i < section.size(); ++i)
    if (isBoundary(section[i])) {
      end = i;
      break;
    }
  std::string_view phrase = text::TrimSpace(section.substr(start, end - start));

  while (true) {
    size_t blank = phrase.find(' ');
    if (blank == std::string_view::npos || blank == 0) break;
    if (!isDroppableLeadingWord(text::ToLower(phrase.substr(0, blank)))) break;
    phrase = text::TrimSpace(phrase.substr(blank + 1));
  }

  constexpr size_t kMaxRunes = 60;
  if (text::RuneCount(phrase) > kMaxRunes) {
    phrase = text::CutRunes(phrase, kMaxRunes);
    if (size_t blank = phrase.rfind(' '); blank != std::string_view::npos && blank > 20) phrase = phrase.substr(0, blank);
  }
  if (text::RuneCount(phrase) <= 4) return "";
  return text::ToLower(phrase);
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
        if (kept.contains(k.word) || findKeyword(lower, k) == std::string::npos) continue;
        if (findKeyword(said, k) != std::string::npos) continue;
        std::string phrase = extractSurgicalPhrase(clean, lower, k.word);
        if (phrase.empty() || isVerbatimTruncated(phrase) || findKeyword(phrase, k) == std::string::npos) continue;
        kept.emplace(k.word, std::move(phrase));
      }
    }
  };
  visit(p->DiagnosiVerbatim);
  visit(p->NarrativeVerbatim);
  if (kept.empty()) return "";
  std::vector<std::string> phrases;
  for (const auto& k : kSurgicalKeywords) {
    if (phrases.size() == 3) break;
    if (auto it = kept.find(k.word); it != kept.end()) phrases.push_back(it->second);
  }
  std::string sentence = "Pregresso chirurgico: " + text::Join(phrases, "; ") + ".";
  if (sentence.size() > 200) return truncateAtSentence(sentence, 200);
  return sentence;
}

}  // namespace breluna::engine
