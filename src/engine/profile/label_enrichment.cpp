#include "engine/profile/label_enrichment.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "common/text.h"
#include "engine/knowledge/icd9_labels.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/profile/label_number_agreement.h"
#include "engine/profile/certificate_label.h"
#include "engine/profile/modifier_pruning.h"

namespace breluna::engine {

std::set<std::string> cardiacWallWords;

namespace {

using Words = std::vector<std::string>;

struct ImpliedSites {
  std::string stem;
  Words sites;
};

// Built once by initLabelEnrichment, read-only afterwards.
struct Vocabularies {
  Words cardioStems, vascularSites, vascularStems, respiratorySites, respiratoryStems, sexOrganSites, oncoStems,
      oncoOrganWords, spineStems, redundancyStopWords, stageMarkers, headWords, linkingWords, residualQualifiers;
  std::vector<ImpliedSites> implied;
};
Vocabularies V;

bool Any(std::string_view s, const Words& subs) { return text::ContainsAny(s, subs); }
bool In(std::string_view s, const Words& list) { return std::find(list.begin(), list.end(), s) != list.end(); }
std::string Low(std::string_view s) { return text::ToLower(s); }
std::string LowTrim(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

std::vector<ImpliedSites> BuildImplied() {
  const Words eye = {"occhio"}, ear = {"orecchio"}, abdomen = {"addomin", "addominale"},
              liver = {"fegato", "addomin", "addominale"}, brain = {"encefalo", "cervello", "cerebrale"};
  std::vector<ImpliedSites> rows = {
      {"idrocef", {"encefalo", "cervello", "meningi"}},
      // Diseases of the brain as a whole: the organ says nothing the name has not said.
      {"epiless", brain}, {"demenz", brain}, {"alzheimer", brain}, {"parkinson", brain}, {"encefalopat", brain},
      {"deterioramento cognitivo", brain}, {"sclerosi multipla", brain},
      {"meningit", {"meningi", "encefalo"}},
      {"encefalit", {"encefalo", "cervello"}},
      {"gastrit", {"stomaco"}},
      {"esofagit", {"esofago"}},
      {"colit", {"colon"}},
      {"nefrop", {"rene", "renale"}},
      {"renale", {"rene"}},
      {"broncop", {"polmone", "polmonare"}},
      {"polmonit", {"polmone", "polmonare"}},
      {"prostatic", {"prostata"}},
      {"peritone", {"peritoneale", "peritonea"}},
      {"oculare", eye}, {"glaucoma", eye}, {"cataratt", eye},
      {"otit", ear}, {"ipoacusi", ear},
      {"tiroidit", {"tiroide"}},
      {"duodeno", abdomen}, {"stomaco", abdomen}, {"intestin", abdomen}, {"pancrea", abdomen}, {"colecist", abdomen},
      {"epatic", liver}, {"epatopat", liver}, {"epatit", liver},
      {"coxartros", {"anca", "femore", "trocant", "ginocchio", "rotula", "spalla", "gomito", "polso", "mano", "carpo",
                     "metacarpo", "interfalange", "caviglia", "tibio-tarsica", "piede"}},
      {"gonartros", {"ginocchio", "rotula", "anca", "femore", "trocant", "spalla", "gomito", "polso", "mano", "carpo",
                     "metacarpo", "interfalange", "caviglia", "tibio-tarsica", "piede"}},
      {"rizoartros", {"mano", "carpo", "metacarpo", "interfalange", "anca", "ginocchio", "spalla", "gomito", "polso",
                      "caviglia"}},
  };
  return rows;
}

bool labelIsCardio(std::string_view l) { return Any(l, V.cardioStems); }
bool labelIsRachide(std::string_view l) { return Any(l, V.spineStems); }

bool isVascularSiteIncompatible(std::string_view l, std::string_view site) {
  return In(LowTrim(site), V.vascularSites) && !Any(l, V.vascularStems);
}
bool isRespiratorySiteIncompatible(std::string_view l, std::string_view site) {
  return In(LowTrim(site), V.respiratorySites) && !Any(l, V.respiratoryStems);
}
bool isOncologicOrganSiteIncompatible(std::string_view l, std::string_view site) {
  return In(LowTrim(site), V.sexOrganSites) && !Any(l, V.oncoStems);
}
bool isLabelOncologicWithSite(std::string_view l) { return Any(l, V.oncoStems) && Any(l, V.oncoOrganWords); }
bool isImpliedSite(std::string_view l, std::string_view site) {
  for (const auto& row : V.implied)
    if (text::Contains(l, row.stem) && In(site, row.sites)) return true;
  return false;
}

// A label written for a whole limb («Esiti di frattura dell'arto inferiore», the catalogue's wording)
// and the bone or joint the reports name: the limb the site belongs to, so that the site can take the
// limb's place, and a site of the other limb is never pasted after it.
enum class Limb { none, upper, lower };
Limb limbOfSite(std::string_view site) {
  static const std::set<std::string, std::less<>> lower = {"femore", "tibia", "perone", "rotula", "ginocchio",
                                                           "anca", "caviglia", "piede", "gamba", "calcagno",
                                                           "astragalo", "malleolo", "alluce"};
  static const std::set<std::string, std::less<>> upper = {"omero", "radio", "ulna", "polso", "gomito",
                                                           "spalla", "mano", "braccio", "avambraccio",
                                                           "scafoide", "carpo", "clavicola", "scapola"};
  const std::string s = LowTrim(site);
  if (lower.contains(s)) return Limb::lower;
  if (upper.contains(s)) return Limb::upper;
  return Limb::none;
}
// The phrase naming the whole limb in a label, with the limb it names.
std::pair<std::string_view, Limb> wholeLimbPhrase(std::string_view lowLabel) {
  for (const auto& [phrase, limb] : {std::pair<std::string_view, Limb>{"dell'arto inferiore", Limb::lower},
                                     std::pair<std::string_view, Limb>{"dell'arto superiore", Limb::upper}})
    if (text::Contains(lowLabel, phrase)) return {phrase, limb};
  return {"", Limb::none};
}

// "l4", "c5", "d12", "s1": a vertebral level.
bool isVertebralLevel(std::string_view s) {
  if (s.size() < 2 || std::string_view("lcds").find(s[0]) == std::string_view::npos) return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The region words of a level's first letter; "d" covers dorsal and thoracic.
Words regionWords(char level) {
  switch (level) {
    case 'l': return {"lombar"};
    case 's': return {"sacral"};
    case 'c': return {"cervical"};
    default: return {"dorsal", "torac"};
  }
}

bool vertebralRegionImplied(std::string_view l, std::string_view site) {
  return isVertebralLevel(site) && Any(l, regionWords(site[0]));
}

bool vertebralRegionIncompatible(std::string_view l, std::string_view site) {
  if (!isVertebralLevel(site)) return false;
  char named = 0;
  int regions = 0;
  for (char r : {'c', 'd', 'l', 's'})
    if (Any(l, regionWords(r))) {
      ++regions;
      named = r;
    }
  return regions == 1 && named != site[0];
}

bool siteSpecializzazioneRidondante(std::string_view l, std::string_view site) {
  const std::string s = LowTrim(site);
  const auto words = text::Fields(s);
  if (words.size() < 2) return false;
  std::string_view last;
  for (auto w : words)
    if (w.size() > 3 && !In(w, V.redundancyStopWords)) last = w;
  if (last.empty()) return false;
  for (auto w : text::Fields(l)) {
    while (!w.empty() && std::string_view(",.:;()").find(w.front()) != std::string_view::npos) w.remove_prefix(1);
    while (!w.empty() && std::string_view(",.:;()").find(w.back()) != std::string_view::npos) w.remove_suffix(1);
    if (w == last) return true;
  }
  return false;
}

bool isWordByteNoUnderscore(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `word` occurs bounded by bytes that are not ASCII letters, digits or "_".
bool containsWord(std::string_view s, std::string_view word) {
  for (size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1)) {
    const bool left = at == 0 || !isWordByteNoUnderscore(s[at - 1]);
    const size_t end = at + word.size();
    const bool right = end >= s.size() || !isWordByteNoUnderscore(s[end]);
    if (left && right) return true;
  }
  return false;
}

bool labelHasSide(std::string_view l, std::string_view lato) {
  if (lato == "bilat") return text::Contains(l, "bilat");
  if (lato == "dx") return text::Contains(l, "destr") || containsWord(l, "dx") || containsWord(l, "rx");
  if (lato == "sn") return text::Contains(l, "sinistr") || containsWord(l, "sn");
  return false;
}

std::string sideWord(std::string_view lato) {
  if (lato == "dx") return "destra";
  if (lato == "sn") return "sinistra";
  if (lato == "bilat") return "bilaterale";
  return "";
}

bool isSideQualifier(std::string_view lowered) {
  static const std::set<std::string, std::less<>> kSides = {"sn", "sx", "dx", "sin", "sin.", "dx.", "sn."};
  return kSides.contains(lowered) || lowered.starts_with("sinistr") || lowered.starts_with("destr");
}

bool isRoman(std::string_view s) {
  const std::string u = text::AsciiUpper(text::TrimSpace(s));
  return u == "I" || u == "II" || u == "III" || u == "IV" || u == "V";
}

bool isShortStage(std::string_view s) {
  if (s.size() > 8) return false;
  if (text::HasSuffix(s, "%")) return true;
  if (isRoman(s)) return true;
  if (text::Contains(s, "/")) {
    const auto halves = text::Split(s, "/");
    return halves.size() == 2 && isRoman(halves[0]) && isRoman(halves[1]);
  }
  return false;
}

std::string lowerFirstRune(std::string_view s) {
  if (s.empty()) return "";
  int len = 1;
  text::DecodeRune(s, 0, &len);
  if (len < 1) len = 1;
  return text::ToLower(s.substr(0, len)) + std::string(s.substr(len));
}

std::string joinLower(const std::vector<std::string>& parts) { return Low(text::Join(parts, " ")); }

// Cut at the last blank within the first 120 bytes, when that blank lies past byte 30.
// A label longer than a line of the certificate is cut at its last blank; a last part the cut
// leaves as one bare word goes whole, so that no scale is left without its value («… FE 37%,
// NYHA» for «… FE 37%, NYHA II-III»).
std::string capLength(std::string s) {
  constexpr size_t kMax = 120;
  if (s.size() <= kMax) return s;
  const size_t blank = std::string_view(s).substr(0, kMax).rfind(' ');
  if (blank == std::string::npos || blank <= 30) return s;
  const bool partEnds = s.compare(blank - 1, 1, ",") == 0 || s.compare(blank, 2, ", ") == 0;
  s.resize(blank);
  if (const size_t comma = s.rfind(", "); !partEnds && comma != std::string::npos && comma > 30 &&
                                          s.find(' ', comma + 2) == std::string::npos)
    s.resize(comma);
  return s;
}

// An unclosed "(" loses everything after the last point where all brackets were closed.
std::string repairParentheses(std::string s) {
  if (std::count(s.begin(), s.end(), '(') <= std::count(s.begin(), s.end(), ')')) return s;
  int depth = 0;
  size_t lastZero = std::string::npos;  // index of the byte after which depth is zero
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')') --depth;
    if (depth == 0) lastZero = i;
  }
  if (lastZero == std::string::npos || lastZero + 1 >= s.size()) return s;
  s.resize(lastZero + 1);
  for (bool again = true; again && !s.empty();) {
    again = false;
    for (std::string_view c : {" ", "—", ";", ","})
      if (text::HasSuffix(s, c)) {
        s.resize(s.size() - c.size());
        again = true;
      }
  }
  return s;
}

}  // namespace

startup::LoadResult initLabelEnrichment() {
  cardiacWallWords = {"anteriore", "posteriore", "settale", "apicale", "laterale"};
  V.cardioStems = {"cardiopat", "infart", "ima ", "stemi", "miocard", "coronar", "angin", "scompens", "fibrill", "bypass"};
  V.vascularSites = {"poplitea", "femorale", "carotide", "carotidea", "iliaca", "renale", "coronaria"};
  V.vascularStems = {"arteriopat",       "aterosclerosi",   "arterosclerosi",     "aneurism",         "stenosi carotid",
                     "stenosi arteri",   "vascul",          "ischem arti",        "trombosi arteri",  "occlusione arteri",
                     "claudicatio",      "vasculopat",      "endoarterectom",     "by-pass arteri",   "bypass arteri"};
  V.respiratorySites = {"polmonare",  "polmone",  "polmoni", "bronchi",  "bronchiale",    "alveolare",
                        "alveolari",  "pleura",   "pleural", "pleurale", "interstizial",  "interstiziale"};
  V.respiratoryStems = {"polmonite",          "broncopolmonite",           "bpco",
                        "asma",               "fibrosi polmonare",         "embolia polmonare",
                        "ipertensione polmonare", "neoplasia maligna del polmone", "carcinoma del polmone",
                        "adenocarcinoma del polmone", "neoplasia polmonare", "insufficienza respiratoria",
                        "enfisema",           "bronchiectasi",             "versamento pleur",
                        "pleurite",           "pneumotorace"};
  V.sexOrganSites = {"mammella", "mammaria", "mammario", "prostata",   "prostatica", "prostatico",
                     "ovaio",    "ovarica",  "ovarico",  "utero",      "uterina",    "uterino",
                     "endometrio", "endometriale", "testicolo", "testicolare"};
  V.oncoStems = {"neoplasia", "neoplasie", "tumore",   "tumori",    "carcinoma", "adenocarcinoma", "linfoma",
                 "leucemia",  "sarcoma",   "melanoma", "metastasi", "metastatic", "k ",            "ca "};
  V.oncoOrganWords = {"prostata", "polmone", "polmonare", "stomaco", "esofago", "cardias", "colon",
                      "retto",    "fegato",  "epatic",    "pancreas", "tiroide", "vescica", "rene",
                      "renale",   "vulva",   "utero",     "uter",    "ovaio",   "mammell", "mammari",
                      "cervell",  "encefal", "linfonod",  "tunnel carpale", "ampolla vater", "ampolla di vater",
                      // the organs as the history codes name them
                      "intestino crasso", "polmoni", "laringe"};
  V.spineStems = {"rachid", "spondil", "vertebr", "lombar", "cervical", "dorsal", "discopat"};
  V.redundancyStopWords = {"del", "della", "dello", "dei", "degli", "delle", "di", "da", "su", "in", "a", "e",
                           "per", "con", "il",  "la",    "lo",    "i",   "gli",   "le",    "un", "una", "uno"};
  // A scale's stage written after the label («Hoehn-Yahr 4», «H&Y IV») is its stage too: a second
  // one from the newest report would say it twice in two notations.
  V.stageMarkers = {"stadio ", "grado ", "nyha ", "kdigo ", "deauville ", "gleason ", "child", "stage ", " g3", " g4", " g5",
                    "hoehn", "h&y "};
  V.headWords = {"esiti", "postumi", "pregresso", "pregressa", "storia", "anamnesi", "esito", "postumo", "pregressi",
                 "pregresse"};
  V.linkingWords = {"di", "del", "della", "dello", "dei", "degli", "delle", "d'"};
  V.residualQualifiers = {"esiti", "postumi", "postumo", "residua", "residui", "residuo", "pregressa", "pregresso"};
  V.implied = BuildImplied();
  return startup::TableSizes{{"cardiacWallWords", cardiacWallWords.size()},
                             {"impliedSiteRows", V.implied.size()},
                             {"oncologicStems", V.oncoStems.size()},
                             {"residualQualifiers", V.residualQualifiers.size()}};
}

bool labelHasStadioMarker(std::string_view text) {
  if (Any(text, V.stageMarkers)) return true;
  for (size_t i = 0; i + 4 <= text.size(); ++i)
    if (text[i] == 't' && text[i + 1] >= '0' && text[i + 1] <= '4' && text[i + 2] == 'n' && text[i + 3] >= '0' &&
        text[i + 3] <= '3')
      return true;
  return false;
}

bool qualifContainsStadioMarker(std::string_view text) {
  return Any(text, V.stageMarkers) || Any(text, {"nyha", "kdigo", "gleason", "deauville", "h&y"});
}

// The organs and limb segments a site names, with their gender and number: the endings cannot
// tell «alluce» or «carotide» apart, and «mano» is feminine against its ending.
struct SiteNoun {
  std::string_view word;
  char gender;  // 'm' or 'f'
  bool plural = false;
  std::string_view pluralForm = {};  // the plural of a singular noun, when a label may name it
};
constexpr SiteNoun kSiteNouns[] = {
    {"arto", 'm', false, "arti"},       {"femore", 'm', false, "femori"},   {"perone", 'm'},
    {"ginocchio", 'm', false, "ginocchia"}, {"piede", 'm', false, "piedi"}, {"alluce", 'm', false, "alluci"},
    {"pollice", 'm'},                   {"dito", 'm', false, "dita"},       {"omero", 'm'},
    {"gomito", 'm', false, "gomiti"},   {"polso", 'm', false, "polsi"},     {"braccio", 'm', false, "braccia"},
    {"avambraccio", 'm'},               {"trocantere", 'm'},                {"rachide", 'm'},
    {"bacino", 'm'},                    {"tallone", 'm', false, "talloni"}, {"calcagno", 'm'},
    {"malleolo", 'm'},                  {"torace", 'm'},                    {"addome", 'm'},
    {"linfonodo", 'm', false, "linfonodi"}, {"mediastino", 'm'},            {"retroperitoneo", 'm'},
    {"esofago", 'm'},                   {"cardias", 'm'},                   {"stomaco", 'm'},
    {"duodeno", 'm'},                   {"digiuno", 'm'},                   {"ileo", 'm'},
    {"colon", 'm'},                     {"retto", 'm'},                     {"fegato", 'm'},
    {"pancreas", 'm'},                  {"polmone", 'm', false, "polmoni"}, {"rene", 'm', false, "reni"},
    {"utero", 'm'},                     {"ovaio", 'm', false, "ovaie"},     {"encefalo", 'm'},
    {"cervello", 'm'},                  {"peritoneo", 'm'},                 {"cuore", 'm'},
    {"tibia", 'f'},                     {"rotula", 'f'},                    {"caviglia", 'f', false, "caviglie"},
    {"spalla", 'f', false, "spalle"},   {"mano", 'f', false, "mani"},       {"anca", 'f', false, "anche"},
    {"coscia", 'f'},                    {"gamba", 'f', false, "gambe"},     {"clavicola", 'f'},
    {"scapola", 'f'},                   {"ampolla", 'f'},                   {"tiroide", 'f'},
    {"vescica", 'f'},                   {"prostata", 'f'},                  {"vulva", 'f'},
    {"mammella", 'f', false, "mammelle"}, {"cervice", 'f'},                 {"carotide", 'f', false, "carotidi"},
    {"aorta", 'f'},                     {"coronaria", 'f', false, "coronarie"}, {"linfonodi", 'm', true},
    {"meningi", 'f', true},             {"dita", 'f', true},                {"ossa", 'f', true}};

const SiteNoun* siteNoun(std::string_view lowered) {
  for (const auto& n : kSiteNouns)
    if (n.word == lowered) return &n;
  return nullptr;
}

// A site that is an organ or a segment joined to the label with «di» and its article («del
// piede», «dell'alluce», «della mano», «dei linfonodi»); a site that is an adjective («lombare»,
// «carotidea») or a word not known as such a noun stays as written.
std::string siteJoined(std::string_view site) {
  const std::string s(text::TrimSpace(site));
  const std::string low = Low(s);
  const size_t blank = low.find(' ');
  const SiteNoun* n = siteNoun(std::string_view(low).substr(0, blank));
  if (!n || s.empty()) return s;
  const char c0 = low[0];
  const bool vowel = std::string_view("aeiou").find(c0) != std::string_view::npos;
  const bool impure = (c0 == 's' && low.size() > 1 && std::string_view("aeiou").find(low[1]) == std::string_view::npos) ||
                      c0 == 'z' || low.starts_with("gn") || low.starts_with("ps") || c0 == 'x';
  if (n->plural) return (n->gender == 'f' ? "delle " : vowel || impure ? "degli " : "dei ") + s;
  if (vowel) return "dell'" + s;
  if (n->gender == 'f') return "della " + s;
  return (impure ? "dello " : "del ") + s;
}

// The acronyms labels open with, and the words they stand for: their gender is their noun's
// («BPCO cronica», not «cronico»).
const std::map<std::string, std::string, std::less<>>& labelAcronyms() {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"bpco", "broncopneumopatia cronica ostruttiva"}, {"irc", "insufficienza renale cronica"},
      {"mrc", "malattia renale cronica"},               {"ckd", "malattia renale cronica"},
      {"ipb", "ipertrofia prostatica benigna"},        {"tvp", "trombosi venosa profonda"}};
  return m;
}

std::string italianGenderOf(std::string_view word) {
  const std::string w = LowTrim(word);
  if (w.empty()) return "";
  if (auto it = labelAcronyms().find(w); it != labelAcronyms().end()) {
    const std::string noun = it->second.substr(0, it->second.find(' '));
    if (noun != w) return italianGenderOf(noun);
  }
  if (const SiteNoun* n = siteNoun(w)) return std::string(1, n->gender);
  for (std::string_view end : {"osi", "asi", "isi", "esi", "zione", "sione", "gione", "tà", "tù", "ite"})
    if (text::HasSuffix(w, end)) return "f";
  // Nouns in -ore and -one are masculine («cuore», «tumore», «polmone»), as are the few organs
  // in -e a label names («rene», «piede») and the diabetes («diabete mellito tipo 2 cronico»).
  // Comparatives in -iore («inferiore», «superiore») take either gender.
  if (text::HasSuffix(w, "iore")) return "";
  for (std::string_view end : {"ore", "one"})
    if (text::HasSuffix(w, end)) return "m";
  if (w == "rene" || w == "piede" || w == "ginocchio" || w == "dente" || w == "acufene" || w == "pene" ||
      w == "torace" || w == "carcinoide" || w == "diabete")
    return "m";
  if (text::HasSuffix(w, "ma")) return "m";
  if (text::HasSuffix(w, "a")) return "f";
  if (text::HasSuffix(w, "o")) return "m";
  return "";
}

std::string sideAgreeingWithLabel(std::string_view side, std::string_view label) {
  const std::string s = LowTrim(side);
  if (!(s.starts_with("sinistr") || s.starts_with("destr")) || !(s.back() == 'a' || s.back() == 'o')) return std::string(side);
  // The side belongs to the organ the label names last («frattura del femore» → sinistro,
  // «blocco di branca» → sinistra); a label of one noun agrees with it. A gloss in brackets
  // («Acufene (tinnitus)») names no organ of the label.
  std::string bare;
  int depth = 0;
  for (char ch : label) {
    if (ch == '(') ++depth;
    else if (ch == ')') depth = std::max(0, depth - 1);
    else if (depth == 0) bare += ch;
  }
  const auto words = text::Fields(text::TrimSpace(bare));
  std::string g;
  for (auto it = words.rbegin(); it != words.rend() && g.empty(); ++it) {
    std::string w = Low(*it);
    if (auto apo = w.rfind('\''); apo != std::string::npos) w = w.substr(apo + 1);
    while (!w.empty() && std::string_view(",;.()").find(w.back()) != std::string_view::npos) w.pop_back();
    while (!w.empty() && std::string_view(",;.()").find(w.front()) != std::string_view::npos) w.erase(0, 1);
    if (w.empty() || In(w, V.redundancyStopWords) || In(w, V.headWords)) continue;
    g = italianGenderOf(w);
  }
  if (g.empty()) return std::string(side);
  std::string out(side);
  out.back() = g == "f" ? 'a' : 'o';
  return out;
}

std::string normalizeQualifierGender(std::string_view qualifier, std::string_view label) {
  const std::string s = LowTrim(qualifier);
  if (s.empty() || !(s.back() == 'o' || s.back() == 'a')) return std::string(qualifier);
  // An adjective that follows a noun of the qualifier's own («in remissione completa», «di grado
  // moderato») agrees with that noun, never with the label.
  if (const auto own = text::Fields(s); own.size() >= 2 && !italianGenderOf(own[own.size() - 2]).empty())
    return std::string(qualifier);
  const auto words = text::Fields(text::TrimSpace(label));
  if (words.empty()) return std::string(qualifier);
  std::string_view head = words[0];
  if (words.size() > 2 && In(Low(words[0]), V.headWords) && In(Low(words[1]), V.linkingWords)) head = words[2];
  const std::string g = italianGenderOf(head);
  if (g.empty()) return std::string(qualifier);
  const char wanted = g == "f" ? 'a' : 'o';
  if (wanted == s.back()) return std::string(qualifier);
  std::string out(qualifier);
  out.back() = wanted;
  return out;
}

std::string dedupConsecutiveTokensInLabel(std::string_view input) {
  if (input.empty()) return "";
  // A comma between two digits is a decimal comma, part of its figure («Hb 9,4»), not a separator.
  std::string spaced;
  for (size_t i = 0; i < input.size(); ++i) {
    const bool decimal =
        i > 0 && i + 1 < input.size() && text::IsAsciiDigit(input[i - 1]) && text::IsAsciiDigit(input[i + 1]);
    if (input[i] == ',' && !decimal)
      spaced += " , ";
    else
      spaced.push_back(input[i]);
  }
  const auto tokens = text::Fields(spaced);
  if (tokens.size() < 2) return std::string(input);
  std::vector<std::string> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string tok = Low(tokens[i]);
    if (i > 0 && tok == Low(tokens[i - 1])) continue;
    if (i > 1 && tokens[i - 1] == "," && tok == Low(tokens[i - 2])) {
      if (!out.empty() && out.back() == ",") out.pop_back();
      continue;
    }
    out.emplace_back(tokens[i]);
  }
  std::string joined = text::Join(out, " ");
  joined = text::ReplaceAll(joined, " , ", ", ");
  joined = text::ReplaceAll(joined, " ,", ",");
  return std::string(text::TrimSpace(joined));
}

// A catalogue label whose side the text contradicts ("Emiplegia sinistra (emisfero non
// dominante)" for an «emiparesi destra») takes the text's side; the hemisphere's dominance, read
// from the label's side, goes with it.
std::string sideFollowsText(std::string label, std::string_view lato) {
  if (lato != "dx" && lato != "sn") return label;
  const std::string other = lato == "dx" ? "sn" : "dx";
  const std::string low = Low(label);
  if (!labelHasSide(low, other) || labelHasSide(low, lato)) return label;
  static const std::pair<std::string_view, std::string_view> kSwaps[] = {
      {"sinistra", "destra"}, {"sinistro", "destro"}, {"sinistre", "destre"}, {"sinistri", "destri"}};
  for (const auto& [left, right] : kSwaps) {
    if (lato == "dx") label = text::ReplaceAll(label, left, right);
    else label = text::ReplaceAll(label, right, left);
  }
  for (std::string_view dominance : {" (emisfero dominante)", " (emisfero non dominante)"})
    label = text::ReplaceAll(label, dominance, "");
  return label;
}

std::string codeFollowsSide(std::string_view code, std::string_view label, std::string_view lato) {
  const std::string c(text::TrimSpace(code));
  const std::string before(text::TrimSpace(label));
  if (sideFollowsText(before, lato) == before) return c;
  // The catalogue coded the hemisphere's dominance from its own side word; with the text's side
  // the hand that is dominant is unknown, so only the unspecified-hemisphere code is sure.
  const std::string desc = ICD9OfficialLabel(c);
  if (!text::Contains(desc, "EMISFERO DOMINANTE") && !text::Contains(desc, "EMISFERO NON DOMINANTE")) return c;
  if (c.size() != 6 || c[3] != '.') return c;
  std::string unspecified = c.substr(0, 5) + "0";
  return ICD9OfficialLabel(unspecified).empty() ? c.substr(0, 5) : unspecified;
}

std::string certificateCode(const ProfiloCondizione& condition) {
  return codeFollowsSide(condition.CodiceICD9, cleanLabelForCertificate(condition.Label), condition.Modifiers.Lato);
}

std::string EnrichLabel(std::string_view label, const ConditionModifiers& m) {
  if (m.IsEmpty()) return std::string(label);
  const std::string base = sideFollowsText(std::string(text::TrimSpace(label)), m.Lato);
  std::vector<std::string> parts = {base};
  std::string L = joinLower(parts);
  auto append = [&](std::string piece) {
    parts.push_back(std::move(piece));
    L = joinLower(parts);
    return parts.size() - 1;
  };

  size_t siteAt = 0;
  if (!m.Sedi.empty() && !isLabelOncologicWithSite(L) && !labelIsSystemicNoSite(L)) {
    bool limbNamed = false;
    if (condIsLockedOneAnatomicSite(base))
      limbNamed = std::any_of(labelAgreement.AnatomicSitesArti.begin(), labelAgreement.AnatomicSitesArti.end(),
                              [&](const std::string& a) { return hasWordBoundaryMatch(L, a); });
    for (const auto& s : m.Sedi) {
      if (s.empty()) continue;
      const std::string ls = Low(s);
      if (text::Contains(L, ls)) continue;
      // A label that names the organ in the plural («delle mani») takes no singular of it.
      if (const SiteNoun* n = siteNoun(ls); n && !n->pluralForm.empty() && hasWordBoundaryMatch(L, n->pluralForm))
        continue;
      if (cardiacWallWords.contains(s) && !labelIsCardio(L)) continue;
      if (isVascularSiteIncompatible(L, s) || isRespiratorySiteIncompatible(L, s)) continue;
      if (limbNamed && labelAgreement.AnatomicSitesArti.contains(ls)) continue;
      if (isOncologicOrganSiteIncompatible(L, s) || isImpliedSite(L, s)) continue;
      if ((isVertebralLevel(s) || s == "rachide" || s == "vertebrale" || s == "colonna") && !labelIsRachide(L))
        continue;
      if (vertebralRegionImplied(L, s) || vertebralRegionIncompatible(L, s)) continue;
      // Several levels written as one («fratture vertebrali multiple»): one of them is not the site.
      if (isVertebralLevel(s) && (text::Contains(L, "multipl") || text::Contains(L, "plurim"))) continue;
      if (siteSpecializzazioneRidondante(L, s)) continue;
      if (const auto [phrase, limb] = wholeLimbPhrase(L); limb != Limb::none) {
        if (limbOfSite(ls) != limb) continue;
        // The bone is more than the limb: it takes the limb's place, and the side then follows it.
        const size_t at = Low(parts[0]).find(phrase);
        if (at == std::string::npos) continue;
        parts[0].replace(at, phrase.size(), siteJoined(s));
        L = joinLower(parts);
        break;
      }
      // A vertebral level is written as the reports' imaging writes it, in capitals («L4»).
      siteAt = append(isVertebralLevel(ls) ? text::ToUpper(s) : siteJoined(s));
      break;
    }
  }

  // The side agrees with the noun it follows: the site when one was added («dell'alluce del piede
  // destro»), else the organ the label names last; it travels with the site.
  if (!m.Lato.empty() && !(m.Lato == "bilat" && labelIsSingularOrgan(L)) && !labelIsSystemicNoLateralization(L) &&
      !labelHasSide(L, m.Lato)) {
    if (std::string w = sideWord(m.Lato); !w.empty()) {
      w = sideAgreeingWithLabel(w, text::Join(parts, " "));
      if (siteAt != 0) {
        parts[siteAt] += " " + w;
        L = joinLower(parts);
      } else {
        append(std::move(w));
      }
    }
  }

  if (!m.Stadio.empty() && !labelHasStadioMarker(L) && !text::Contains(L, Low(m.Stadio)) &&
      !isQualifierIncompatible(L, m.Stadio)) {
    const std::string stage(text::TrimSpace(m.Stadio));
    append(isShortStage(stage) ? "(" + stage + ")" : stage);
  }

  size_t qualifierAt = 0;
  for (const auto& raw : m.Qualificatori) {
    if (raw.empty()) continue;
    const std::string q = applyQualifierPrefixNormalize(raw);
    const std::string lq = Low(q);
    // A side the label already carries is not written again in another form («sinistra sn»).
    if (isSideQualifier(lq) && (labelHasSide(L, "sn") || labelHasSide(L, "dx") || labelHasSide(L, "bilat"))) continue;
    // A doubt («probabile», «sospetta», «presunta») is no property of the condition: whether the
    // reports confirm it is decided where the condition is kept or dropped, and a label pasted
    // with it would read as a diagnosis of its own («Sindrome demenziale probabile»).
    if (isRightAttachingCertaintyQualif(lq)) continue;
    if (text::Contains(L, q) || isInternalQualifier(q) || isQualifierIncompatible(L, q) ||
        isQualifierIncompatibleCondSpecific(L, lq) || (labelHasStadioMarker(L) && qualifContainsStadioMarker(lq)))
      continue;
    std::string agreed = normalizeQualifierGender(normalizeQualifierNumber(q, base), base);
    if (text::Contains(L, agreed)) continue;
    qualifierAt = append(std::move(agreed));
    break;
  }

  if (const std::string impact(text::TrimSpace(m.ImpattoFunzionale)); !impact.empty() && !text::Contains(L, Low(impact)))
    append(impact);

  if (siteAt != 0 && qualifierAt != 0 && condRequiresQualifBeforeSite(base)) std::swap(parts[siteAt], parts[qualifierAt]);

  // An official wording that closes on what the condition lacks («… senza mielopatia») keeps that
  // clause last of its noun: the site the reports add goes on the noun, before it, never after it
  // as a residue («… senza mielopatia S1»).
  if (siteAt != 0) {
    const std::string low = Low(parts[0]);
    if (const size_t at = low.find(" senza "); at != std::string::npos && at > 0) {
      std::string tail = parts[0].substr(at + 1);
      parts[0].resize(at);
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(siteAt) + 1, std::move(tail));
    }
  }

  // «Infarto miocardico pregresso» takes what is added after it as «Pregresso infarto miocardico
  // anteriore», never «… pregresso anteriore».
  if (parts.size() > 1)
    for (std::string_view past : {" pregresso", " pregressa"})
      if (text::HasSuffix(parts[0], past)) {
        parts[0] = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(past[1])))) +
                   std::string(past.substr(2)) + " " + lowerFirstRune(parts[0].substr(0, parts[0].size() - past.size()));
        break;
      }

  std::string out = dedupConsecutiveTokensInLabel(text::Join(parts, " "));
  return repairParentheses(capLength(std::move(out)));
}

bool StadioDellaCondizione(const ProfiloCondizione& c, std::string_view item) {
  const std::string l = LowTrim(item);
  if (l.starts_with("deauville")) return false;
  static const RE2 kBareGrade(R"(g[0-5])");
  if (!RE2::FullMatch(l, kBareGrade)) return true;
  const std::string said = " " + Low(c.Label) + " ";
  if (c.Nome == "irc") return true;
  for (std::string_view kidney : {"renal", "nefr", " rene ", " reni "})
    if (text::Contains(said, kidney)) return true;
  return isOncologicCondName(c.Nome);
}

std::string cleanAndEnrichLabel(const ProfiloCondizione& condition) {
  std::string label = cleanLabelForCertificate(condition.Label);
  ConditionModifiers m = condition.Modifiers;
  std::erase_if(m.Qualificatori, [](const std::string& q) { return In(LowTrim(q), V.residualQualifiers); });
  // The kidney's filtrate is a test figure, not a stage: its class («G4») is the stage the label
  // takes, and the figure glued in reads as a garbled stage («Nefropatia ipertensiva eGFR cronica 17 G4»).
  // A toxicity grade («G1» of a neuropathy after chemotherapy) is no stage of the disease: it is
  // written after the whole name, in words («Polineuropatia periferica di grado 1»), never glued
  // between the name and its qualifier.
  std::string toxicityGrade;
  if (!m.Stadio.empty()) {
    std::vector<std::string> kept;
    for (const auto& part : text::Split(m.Stadio, ", "))
      if (const std::string item(text::TrimSpace(part)); !item.empty() && !LowTrim(item).starts_with("egfr")) {
        if (StadioDellaCondizione(condition, item))
          kept.push_back(item);
        else if (const std::string l = LowTrim(item); toxicityGrade.empty() && l.size() == 2 && l[0] == 'g')
          toxicityGrade = " di grado " + l.substr(1);
      }
    m.Stadio = text::Join(kept, ", ");
  }
  // A fracture healed without sequelae (its label already a past one) has no outcome to name.
  const bool healedPast = text::HasPrefix(Low(label), "pregress") && text::HasPrefix(Low(condition.Modifiers.TempoQualitativo), "guarit");
  if ((text::HasPrefix(condition.Nome, "esiti_") || condition.Nome == "postumi_ictus") && !healedPast) {
    const std::string low = Low(label);
    if (!text::HasPrefix(low, "esiti ") && !text::HasPrefix(low, "postumi "))
      label = "Esiti di " + lowerFirstRune(label);
  }
  std::string out = EnrichLabel(label, m);
  if (!toxicityGrade.empty() && !text::Contains(Low(out), "grado")) out += toxicityGrade;
  return out;
}

}  // namespace breluna::engine
