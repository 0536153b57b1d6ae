#include "engine/tagging/assertion.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <cstdlib>
#include <memory>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_index.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/negation_patterns.h"

namespace breluna::engine {
namespace {

enum class Direzione { Avanti, Indietro, Entrambe };

struct Row {
  Asserzione categoria = Asserzione::Presente;
  Direzione direzione = Direzione::Avanti;
  bool oltreVirgola = false;
  bool parolaIntera = false;
  bool apposizione = false;  // governs a mention before it across comma clauses that go on speaking of it
  bool pseudo = false;  // looks like a trigger and is none («non sospendere»): hides the triggers inside it
  // Speaks of the mention through a pronoun («… non l'ha mai ritirato»), however far in its own or
  // the next sentence, as long as no other mention of its kind stands between.
  bool anafora = false;
  // Says the mention is over only of a sentence told in the past: «al termine della
  // chemioterapia» closes the course, «al termine della chemioterapia eseguirà una PET» does not.
  bool soloPassato = false;
  // Speaks of the mention before it only as the last word of its clause: «arteriopatia non nota»
  // denies it, «gotta: non nota l'epoca d'esordio» only says when it began.
  bool fineProposizione = false;
  // Speaks of the mention after it only as the reason it names («amputazione del dito per
  // osteomielite»): «per» or «a causa di» stands a few words before the mention.
  bool perCausa = false;
  // Speaks of the mention before it only as the ground of its hypothesis («alla luce della
  // leucoaraiosi non si esclude …»): one of the premise openers stands before the mention in its clause.
  bool premessa = false;
  std::vector<std::string> tipi;  // empty: every kind of mention
};

struct Table {
  std::vector<std::string> phrases;              // indexed phrases, by id
  std::vector<std::vector<Row>> rows;            // per phrase id
  std::vector<int> rank;                         // per Asserzione: its place in the precedence
  std::vector<std::string> contrasts;            // contrast words that end a clause
  // The words that open a comma clause still speaking of the mention before it (a participle,
  // an adverb): «osteomielite, trattata … e guarita».
  std::vector<std::string> appositionOpen;
  std::unique_ptr<KeywordIndex> index, contrastIndex;
  size_t rowCount = 0;
  // A family-history section: its headings, the first words that leave it empty («negativa»),
  // the line openings that end it besides any other heading, the words that keep a «label:» line
  // inside it («Padre:», «Ramo materno:») and the farthest it reaches.
  std::vector<std::string> familyOpen, familyEmpty, familyClose, familyLabels;
  size_t familyReach = 0;
  // A section of problems the writer lists as over («Problemi risolti:», «Pregressi:»): its
  // headings, the line openings that end it besides any «label:» line, and its farthest reach.
  std::vector<std::string> resolvedOpen, resolvedClose;
  size_t resolvedReach = 0;
  // The answers that deny a question the report asks and answers itself («Pregresso carcinoma?
  // No: escluso alla biopsia»).
  std::vector<std::string> questionDenied;
  // A finding written as a heading with its value after the colon, the value denying it
  // («Insufficienza cardiaca: non segni clinici», «Angor: assente»), and the words of a value that
  // speak of a change of a disease there is («non segni di riacutizzazione»): those deny nothing.
  std::vector<std::string> labelDenied, labelDeniedExcept;
  // The troubles a drug may give («effetti collaterali», «disturbi»): a denial of one of them
  // before the drug («non ha mai avuto disturbi con il ramipril») speaks of the trouble, not of the drug.
  std::vector<std::string> drugTroubles;
  // The endings of a verb in the future tense («sarà», «eseguirà», «verranno»), and the row a
  // future verb before a mention in its clause stands for: a procedure or a placement told as to
  // come («sarà valutata dopo l'intervento di artroprotesi») is not done.
  std::vector<std::string> futureEndings;
  Row future;
  bool hasFuture = false;
  // The features of a past episode («nel 2022 episodio maniacale con sintomi psicotici», «ricovero
  // nel 2024 per polmonite con insufficienza respiratoria acuta») are over with it: the words that
  // name an episode, those of them whose every feature is the episode's («episodio», «fase»; the
  // feature of an admission only when acute), the words that tie a feature to it, the words that
  // place it in the past besides a year, the word that makes a feature acute and how far the
  // episode's word may stand before the feature.
  // The words that say an episode ended in the sentence that tells it or the one after it
  // («dimesso in compenso», «attualmente eutimico»): the episode and its features are over even
  // without a year.
  struct Episodes {
    std::vector<std::string> nouns, wholeNouns, ties, past, acute, ongoing, over;
    size_t reach = 0;
    std::string trigger;  // what the record writes as the trigger: the episode is over, so is its feature
  } episodes;
  // The triggers that say a device was refused or judged of no use («rifiuta l'impianto», «non
  // ritenuta utile»): the patient carries none, unlike a device merely denied in a broad clause.
  std::vector<std::string> deviceRefused;
  // The conditions that are an acute complication or an infection of one part («complicanza»):
  // the operation that names them as its reason, or that took the part away, ended them.
  std::set<std::string, std::less<>> complications;
  // The words that open the ground of a hypothesis («alla luce di», «in considerazione di»).
  std::vector<std::string> premises;
};

Table& T() {
  static Table t;
  return t;
}

constexpr size_t kLookBack = 400;  // a clause is never looked for farther than this

// What the record writes as the trigger of a status held over a span its report closes, before
// the span's years.
constexpr std::string_view kPeriodoConcluso = "periodo concluso ";

Result<Asserzione> categoriaDi(std::string_view s) {
  static const std::map<std::string_view, Asserzione> kNames = {
      {"presente", Asserzione::Presente},       {"negata", Asserzione::Negata},
      {"familiare", Asserzione::Familiare},     {"risolta", Asserzione::Risolta},
      {"programmata", Asserzione::Programmata}, {"sconsigliata", Asserzione::Sconsigliata},
      {"allergia", Asserzione::Allergia}};
  auto it = kNames.find(s);
  if (it == kNames.end()) return Fail(Sprintf("asserzione: categoria %q sconosciuta", s));
  return it->second;
}

Result<Direzione> direzioneDi(std::string_view s) {
  if (s == "avanti") return Direzione::Avanti;
  if (s == "indietro") return Direzione::Indietro;
  if (s == "entrambe") return Direzione::Entrambe;
  return Fail(Sprintf("asserzione: direzione %q sconosciuta", s));
}

// The common fields of a row (categoria, direzione, oltre_virgola, parola_intera, tipi).
Result<Row> readRow(const Json& j, std::string_view where) {
  if (!j.is_object()) return Fail(Sprintf("asserzione: %s: atteso un oggetto", where));
  Row r;
  if (jsondoc::GetString(j, "categoria") == "pseudo") {
    r.pseudo = true;
    return r;
  }
  auto cat = categoriaDi(jsondoc::GetString(j, "categoria"));
  if (!cat) return Fail(Sprintf("%s (%s)", cat.error().message, where));
  r.categoria = *cat;
  auto dir = direzioneDi(jsondoc::GetString(j, "direzione"));
  if (!dir) return Fail(Sprintf("%s (%s)", dir.error().message, where));
  r.direzione = *dir;
  for (auto [key, dest] : {std::pair{"oltre_virgola", &r.oltreVirgola}, std::pair{"parola_intera", &r.parolaIntera},
                           std::pair{"apposizione", &r.apposizione}, std::pair{"anafora", &r.anafora},
                           std::pair{"solo_passato", &r.soloPassato},
                           std::pair{"fine_proposizione", &r.fineProposizione},
                           std::pair{"per_causa", &r.perCausa}, std::pair{"premessa", &r.premessa}}) {
    auto it = j.find(key);
    if (it == j.end()) continue;
    if (!it->is_boolean()) return Fail(Sprintf("asserzione: %s.%s: atteso un booleano", where, key));
    *dest = it->get<bool>();
  }
  if (j.contains("tipi")) {
    auto tipi = jsondoc::ReadStringList(j, "tipi");
    if (!tipi) return Fail(Sprintf("asserzione: %s: %s", where, tipi.error().message));
    r.tipi = std::move(*tipi);
  }
  return r;
}

const std::vector<std::string>* loadedList(std::string_view name) {
  const NegationPatterns& np = negationPatterns();
  if (name == "prefix_exact") return &np.prefixExact;
  if (name == "prefix_phrase") return &np.prefixPhrase;
  if (name == "post_phrase") return &np.postPhrase;
  if (name == "sentence_scope_verbs") return &np.sentenceScopeVerbs;
  if (name == "hypothetical_markers") return &np.hypotheticalMarkers;
  if (name == "family_relatives") return &np.familyRelatives;
  return nullptr;
}

bool wordStartOk(std::string_view lower, size_t at, std::string_view phrase) {
  if (phrase.empty() || !text::IsWordAt(phrase, 0)) return true;
  return at == 0 || !text::IsWordAt(lower, at - 1);
}

bool wordEndOk(std::string_view lower, size_t end) { return end >= lower.size() || !text::IsWordAt(lower, end); }

// A phrase list of the family-history section object, lower-cased.
Status readFamilyList(const Json& o, const char* key, std::vector<std::string>& out) {
  if (!o.contains(key)) return {};
  auto l = jsondoc::ReadStringList(o, key);
  if (!l) return Fail(Sprintf("asserzione: sezione_familiare.%s: %s", key, l.error().message));
  for (const auto& p : *l)
    if (!p.empty()) out.push_back(text::ToLower(p));
  return {};
}

Status readFamilySection(const Json& a, Table& t) {
  auto it = a.find("sezione_familiare");
  if (it == a.end() || it->is_null()) return {};
  if (!it->is_object()) return Fail("asserzione: sezione_familiare: atteso un oggetto");
  for (auto [key, dest] : {std::pair{"apertura", &t.familyOpen}, std::pair{"vuota", &t.familyEmpty},
                           std::pair{"chiusura", &t.familyClose}, std::pair{"etichette", &t.familyLabels}})
    if (auto st = readFamilyList(*it, key, *dest); !st) return st;
  t.familyOpen = espandiGrafieAccento(t.familyOpen);
  t.familyEmpty = espandiGrafieAccento(t.familyEmpty);
  const auto& relatives = negationPatterns().familyRelatives;
  t.familyLabels.insert(t.familyLabels.end(), relatives.begin(), relatives.end());
  if (auto r = it->find("estensione_massima"); r != it->end()) {
    if (!r->is_number_unsigned() || r->get<size_t>() == 0)
      return Fail("asserzione: sezione_familiare.estensione_massima: atteso un intero positivo");
    t.familyReach = r->get<size_t>();
  } else if (!t.familyOpen.empty()) {
    return Fail("asserzione: sezione_familiare.estensione_massima mancante");
  }
  return {};
}

Status readResolvedSection(const Json& a, Table& t) {
  auto it = a.find("sezione_risolti");
  if (it == a.end() || it->is_null()) return {};
  if (!it->is_object()) return Fail("asserzione: sezione_risolti: atteso un oggetto");
  for (auto [key, dest] : {std::pair{"apertura", &t.resolvedOpen}, std::pair{"chiusura", &t.resolvedClose}}) {
    if (!it->contains(key)) continue;
    auto l = jsondoc::ReadStringList(*it, key);
    if (!l) return Fail(Sprintf("asserzione: sezione_risolti.%s: %s", key, l.error().message));
    for (const auto& p : *l)
      if (!p.empty()) dest->push_back(text::ToLower(p));
  }
  t.resolvedOpen = espandiGrafieAccento(t.resolvedOpen);
  if (auto r = it->find("estensione_massima"); r != it->end()) {
    if (!r->is_number_unsigned() || r->get<size_t>() == 0)
      return Fail("asserzione: sezione_risolti.estensione_massima: atteso un intero positivo");
    t.resolvedReach = r->get<size_t>();
  } else if (!t.resolvedOpen.empty()) {
    return Fail("asserzione: sezione_risolti.estensione_massima mancante");
  }
  return {};
}

// phrase stands at `at` as whole words («muta» is no start of «mutazione»).
bool startsWithAt(std::string_view lower, size_t at, std::string_view phrase) {
  return lower.substr(at, phrase.size()) == phrase && wordStartOk(lower, at, phrase) &&
         (!text::IsWordAt(phrase, phrase.size() - 1) || wordEndOk(lower, at + phrase.size()));
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The mention opens a line as its heading («Insufficienza cardiaca: …», «- Diabete mellito tipo 2:
// …») and the value after the colon denies it: the denying words of the value, "" otherwise. A
// value that speaks of a change of the disease («non segni di riacutizzazione») takes it as there.
std::string labelValueDenies(std::string_view lower, size_t start, size_t end, const std::vector<size_t>& breaks,
                             const std::vector<std::string>& denied, const std::vector<std::string>& except) {
  if (denied.empty()) return {};
  size_t b = start;
  auto skipBlanks = [&] {
    while (b > 0 && blank(lower[b - 1])) --b;
  };
  skipBlanks();
  if (b > 0 && (lower[b - 1] == '-' || lower[b - 1] == '*')) {
    --b;
    skipBlanks();
  }
  // A structural break of the report between the line's start and the mention, or a line end.
  auto br = std::lower_bound(breaks.begin(), breaks.end(), b);
  const bool broken = br != breaks.end() && *br <= start;
  if (b > 0 && !broken && lower[b - 1] != '\n' && lower[b - 1] != '.' && lower[b - 1] != ';') return {};
  // A few more words of the heading («tipo 2», «di tipo ansioso») and the colon.
  size_t colon = end;
  const size_t stop = std::min(lower.size(), end + 30);
  // The colon, or the bar of a table row («Epatopatia | NO»).
  while (colon < stop && lower[colon] != ':' && lower[colon] != '|') {
    unsigned char c = static_cast<unsigned char>(lower[colon]);
    if (!(std::isalnum(c) || c >= 0x80 || c == ' ' || c == '\'' || c == '-' || c == '/')) return {};
    ++colon;
  }
  if (colon >= stop) return {};
  size_t v = colon + 1;
  while (v < lower.size() && blank(lower[v])) ++v;
  std::string_view value = lower.substr(v);
  const std::string* hit = nullptr;
  for (const auto& w : denied)
    if (startsWithAt(lower, v, w) && (!hit || w.size() > hit->size())) hit = &w;
  if (!hit) return {};
  value = value.substr(0, std::min(value.find_first_of(".;,\n"), value.size()));
  // The value ends with its line of the report's structure.
  if (auto nb = std::lower_bound(breaks.begin(), breaks.end(), v); nb != breaks.end() && *nb - v < value.size())
    value = value.substr(0, *nb - v);
  // A one-word value («assente», «no») denies only standing alone: «no insulina» speaks of a drug.
  std::string_view rest = value.substr(hit->size());
  if (hit->find(' ') == std::string::npos && !text::TrimSpace(rest).empty()) return {};
  // Signs «of» something name what they deny: «Cardiopatia ischemica: non segni di scompenso» denies
  // the failure, not the heading, which the ordinary negation of the clause already reads.
  const std::string padded = " " + std::string(rest) + " ";
  for (std::string_view of : {" di ", " d'", " del ", " della ", " dei ", " delle ", " degli ", " dello "})
    if (padded.find(of) != std::string::npos) return {};
  for (const auto& x : except)
    if (value.find(x) != std::string_view::npos) return {};
  return *hit;
}

// A «label:» at a line start: a few words and a colon, nothing else before it.
bool labelLine(std::string_view lower, size_t at, std::string_view& label) {
  size_t stop = std::min(lower.size(), at + 40);
  for (size_t k = at; k < stop; ++k) {
    unsigned char c = static_cast<unsigned char>(lower[k]);
    if (c == ':') {
      label = lower.substr(at, k - at);
      return k > at + 1;
    }
    if (!(std::isalpha(c) || c >= 0x80 || c == ' ' || c == '.' || c == '\'' || c == '/' || c == '-')) return false;
  }
  return false;
}

bool holdsWord(std::string_view label, const std::vector<std::string>& words) {
  for (const auto& w : words)
    for (size_t at = label.find(w); at != std::string_view::npos; at = label.find(w, at + 1))
      if (wordStartOk(label, at, w) && wordEndOk(label, at + w.size())) return true;
  return false;
}

// Between a denial and the drug: one of the troubles a drug gives, then the word that ties it to
// the drug («… disturbi con il ramipril», «… effetti avversi durante la terapia con …»). A trouble
// with no such tie («non assume farmaci per i disturbi del sonno, né benzodiazepine») denies the drug.
bool deniesATroubleOfTheDrug(std::string_view gap, const std::vector<std::string>& troubles) {
  static const std::vector<std::string> kTie = {"con", "col", "durante", "sotto", "da", "dal", "dalla", "dallo",
                                                "dai", "dagli", "dalle"};
  for (const auto& w : troubles)
    for (size_t at = gap.find(w); at != std::string_view::npos; at = gap.find(w, at + 1))
      if (wordStartOk(gap, at, w) && wordEndOk(gap, at + w.size()) && holdsWord(gap.substr(at + w.size()), kTie))
        return true;
  return false;
}

// A device or a complication is a condition as well: every condition row judges it.
bool diCondizione(std::string_view tipo) { return tipo == "condizione" || tipo == "dispositivo" || tipo == "complicanza"; }

bool appliesTo(const Row& r, std::string_view tipo) {
  auto names = [&](std::string_view t) { return std::find(r.tipi.begin(), r.tipi.end(), t) != r.tipi.end(); };
  return r.tipi.empty() || names(tipo) || (diCondizione(tipo) && names("condizione"));
}

// How many words may stand between «per» and the mention it names as a reason («per una grave
// osteomielite»).
constexpr int kCauseWords = 3;

// lower[from, at) ends with «per» or «a causa di» and at most kCauseWords words after it: the
// mention at `at` is what the words before name as their reason.
bool namedAsReason(std::string_view lower, size_t from, size_t at) {
  const std::string_view gap = lower.substr(from, at - from);
  if (gap.find_first_of(";:()") != std::string_view::npos) return false;
  for (std::string_view cue : {"per", "a causa di", "a causa d'", "causa"}) {
    for (size_t k = gap.rfind(cue); k != std::string_view::npos; k = k == 0 ? std::string_view::npos : gap.rfind(cue, k - 1)) {
      if (!wordStartOk(gap, k, cue) || (text::IsWordAt(cue, cue.size() - 1) && !wordEndOk(gap, k + cue.size()))) continue;
      int words = 0;
      const std::string_view rest = gap.substr(k + cue.size());
      for (size_t i = 0; i < rest.size(); ++i)
        if (text::IsWordAt(rest, i) && (i == 0 || !text::IsWordAt(rest, i - 1))) ++words;
      if (words <= kCauseWords) return true;
      break;
    }
  }
  return false;
}

// Nothing but blanks stands between `end` and its clause's end (a line end or a structural break
// of the report, «.», «;», «,», a colon that opens what follows from it, a table bar or the text's end).
bool closesItsClause(std::string_view lower, size_t end, const std::vector<size_t>& breaks) {
  while (end > 0 && (lower[end - 1] == ' ' || lower[end - 1] == '\t')) --end;  // a phrase's own trailing blank
  size_t i = end;
  while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
  if (auto b = std::lower_bound(breaks.begin(), breaks.end(), end); b != breaks.end() && *b <= i) return true;
  return i >= lower.size() || std::string_view(".;,:\n|\r").find(lower[i]) != std::string_view::npos;
}

// A trigger after the mention's comma speaks of the mention only as a participle clause of its
// own, opening the clause right after a comma («chemioterapia con epirubicina e paclitaxel,
// ultimata nell'ottobre 2019»), or as the verb of a relative clause whose «che» stands for the
// mention («allopurinolo, che il paziente non ha mai ritirato»).
bool opensClauseAfterComma(std::string_view lower, size_t at) {
  size_t k = at;
  while (k > 0 && blank(lower[k - 1])) --k;
  return k > 0 && lower[k - 1] == ',';
}

bool inRelativeClause(std::string_view lower, size_t at) {
  constexpr size_t kReach = 40;  // «che» and the subject, not a clause of its own
  size_t comma = lower.rfind(',', at);
  if (comma == std::string_view::npos || at - comma > kReach) return false;
  size_t k = comma + 1;
  while (k < at && blank(lower[k])) ++k;
  return startsWithAt(lower, k, "che");
}

// Either clause governs no object of its own after the trigger: one followed by an article or
// «di» before a word names what it speaks of («…, terminata la radioterapia»), unless a date
// follows («…, conclusa il 12/05/2020») or an adjunct has begun («…, mai iniziata nonostante la
// prescrizione», «…, conclusa per la comparsa di neuropatia»).
bool governsNoObject(std::string_view lower, size_t end, size_t clauseEnd) {
  static constexpr std::string_view kObject[] = {"il",   "lo",  "la",    "i",     "gli",   "le",    "l",   "di",
                                                 "del",  "della", "dello", "dei", "degli", "delle", "dell"};
  static constexpr std::string_view kAdjunct[] = {"per", "nonostante", "malgrado", "perche", "perché", "poiche",
                                                  "poiché", "dopo", "senza", "con", "a", "ad", "da", "su", "presso"};
  size_t i = end;
  while (i < clauseEnd && text::IsWordAt(lower, i)) ++i;  // the rest of the trigger's word («rifiutat|a»)
  while (i < clauseEnd) {
    if (!text::IsWordAt(lower, i)) {
      ++i;
      continue;
    }
    size_t w = i;
    while (w < clauseEnd && text::IsWordAt(lower, w)) ++w;
    std::string_view word = lower.substr(i, w - i);
    if (std::find(std::begin(kAdjunct), std::end(kAdjunct), word) != std::end(kAdjunct)) return true;
    if (std::find(std::begin(kObject), std::end(kObject), word) != std::end(kObject)) {
      size_t n = w;
      while (n < clauseEnd && (blank(lower[n]) || lower[n] == '\'')) ++n;
      if (n < clauseEnd && !text::IsAsciiDigit(static_cast<unsigned char>(lower[n]))) return false;
    }
    i = w;
  }
  return true;
}

// The words that may stand between a break and a predicate that still has the mention before
// the break for subject: an auxiliary, a denial, an adverb of time («…; non è ancora stata
// programmata», «… ma poi mai assunto»).
bool predicateFiller(std::string_view w) {
  static constexpr std::string_view kFiller[] = {"non", "è", "e", "é", "stato", "stata", "stati", "state", "poi",
                                                 "però", "pero", "di", "fatto", "in", "realtà", "realta", "tuttavia",
                                                 "ad", "oggi", "ancora", "finora"};
  return std::find(std::begin(kFiller), std::end(kFiller), w) != std::end(kFiller);
}

// lower[from, at) holds nothing but a few such words: the clause opens with the trigger.
bool opensWithTrigger(std::string_view lower, size_t from, size_t at) {
  int words = 0;
  for (size_t i = from; i < at;) {
    if (!text::IsWordAt(lower, i)) {
      if (lower[i] != ' ' && lower[i] != '\t' && lower[i] != '\'' && lower[i] != ',') return false;
      ++i;
      continue;
    }
    size_t w = i;
    while (w < at && text::IsWordAt(lower, w)) ++w;
    if (!predicateFiller(lower.substr(i, w - i)) || ++words > 3) return false;
    i = w;
  }
  return true;
}

// The trigger ends its clause with no object of its own: what follows its word is nothing, a
// date, an adverb or an adjunct opened by a preposition («mai assunto dalla paziente», «non ancora
// eseguita per la febbre»). «mai assunto FANS» names what it denies, and that is not the mention.
bool endsWithoutObject(std::string_view lower, size_t end, size_t clauseEnd) {
  static constexpr std::string_view kOpen[] = {
      "per", "nonostante", "malgrado", "perche", "perché", "poiche", "poiché", "dopo", "senza", "con", "a", "ad",
      "al", "alla", "allo", "ai", "agli", "alle", "da", "dal", "dalla", "dallo", "dai", "dagli", "dalle", "su",
      "presso", "in", "nel", "nella", "nello", "nei", "negli", "nelle", "nell", "fino", "finora", "ancora", "mai",
      "più", "piu", "oggi", "entro", "causa", "pur", "essendo", "come", "né", "ne", "e", "ed",
      "o", "poi", "neppure", "neanche", "nemmeno", "durante", "prima", "tra", "fra", "già", "gia", "pero", "però"};
  size_t i = end;
  while (i < clauseEnd && text::IsWordAt(lower, i)) ++i;  // the rest of the trigger's word
  while (i < clauseEnd && !text::IsWordAt(lower, i)) {
    if (text::IsAsciiDigit(static_cast<unsigned char>(lower[i]))) return true;
    ++i;
  }
  if (i >= clauseEnd) return true;
  size_t w = i;
  while (w < clauseEnd && text::IsWordAt(lower, w)) ++w;
  std::string_view word = lower.substr(i, w - i);
  if (text::IsAsciiDigit(static_cast<unsigned char>(word.front())) || word.ends_with("mente")) return true;
  static constexpr std::string_view kArticle[] = {"il", "lo", "la", "l", "i", "gli", "le"};
  if (std::find(std::begin(kArticle), std::end(kArticle), word) != std::end(kArticle)) {
    while (w < clauseEnd && (blank(lower[w]) || lower[w] == '\'')) ++w;
    return w < clauseEnd && text::IsAsciiDigit(static_cast<unsigned char>(lower[w]));  // «il 12/05»
  }
  return std::find(std::begin(kOpen), std::end(kOpen), word) != std::end(kOpen);
}

// The first word of lower[from, to) told in the future tense (its ending is one of endings), or "".
std::string_view futureWord(std::string_view lower, size_t from, size_t to, const std::vector<std::string>& endings) {
  for (size_t i = from; i < to;) {
    if (!text::IsWordAt(lower, i)) {
      ++i;
      continue;
    }
    // A byte of a multi-byte letter belongs to the word whatever its place in the letter («sarà»).
    auto inWord = [&](size_t k) { return static_cast<unsigned char>(lower[k]) >= 0x80 || text::IsWordAt(lower, k); };
    size_t w = i;
    while (w < to && (inWord(w) || (lower[w] == '\'' && (w + 1 >= to || !inWord(w + 1))))) ++w;
    std::string_view word = lower.substr(i, w - i);
    for (const auto& e : endings)
      if (word.size() > e.size() + 1 && word.ends_with(e)) return word;
    i = w;
  }
  return {};
}

// A year written in lower[from, to) («2022», «03/2019»): the sentence places what it tells in time.
bool writesAYear(std::string_view lower, size_t from, size_t to) {
  for (size_t i = from; i + 4 <= to; ++i) {
    if (i > from && text::IsAsciiDigit(static_cast<unsigned char>(lower[i - 1]))) continue;
    if (!((lower[i] == '1' && lower[i + 1] == '9') || (lower[i] == '2' && lower[i + 1] == '0'))) continue;
    if (!text::IsAsciiDigit(static_cast<unsigned char>(lower[i + 2])) || !text::IsAsciiDigit(static_cast<unsigned char>(lower[i + 3])))
      continue;
    if (i + 4 < to && text::IsAsciiDigit(static_cast<unsigned char>(lower[i + 4]))) continue;
    return true;
  }
  return false;
}

// Whether lower[from, to) holds one of the episode words.
// A word inside a phrase that holds it and means something else («in remissione parziale») is none.
bool episodeWordIn(std::string_view lower, size_t from, size_t to, const std::vector<std::string>& words) {
  to = std::min(to, lower.size());
  if (from >= to) return false;
  for (const auto& w : words)
    for (size_t k = lower.find(w, from); k != std::string_view::npos && k + w.size() <= to; k = lower.find(w, k + 1))
      if (!InsidePseudoTrigger(lower, k, k + w.size())) return true;
  return false;
}

// The sentence [cs, ce) or the one right after it says the episode it tells ended («…, episodio
// maniacale. Dimesso in compenso.», «… nel 2023. Attualmente eutimico»).
bool episodeEndWritten(std::string_view lower, size_t cs, size_t ce, const std::vector<size_t>& breaks) {
  const auto& over = T().episodes.over;
  if (over.empty()) return false;
  if (episodeWordIn(lower, cs, ce, over)) return true;
  size_t next = ce;
  while (next < lower.size() && !text::IsWordAt(lower, next)) ++next;
  if (next >= lower.size()) return false;
  auto [ns, ne] = FraseAttorno(lower, next, next, breaks);
  return episodeWordIn(lower, ns, ne, over);
}

}  // namespace

Status loadAssertionTable(const Json& doc) {
  T() = Table{};
  auto it = doc.find("asserzione");
  if (it == doc.end() || it->is_null()) return {};
  const Json& a = *it;
  if (!a.is_object()) return Fail("asserzione: atteso un oggetto");
  Table t;
  t.rank.assign(7, 99);
  auto order = jsondoc::ReadStringList(a, "precedenza");
  if (!order) return Fail(Sprintf("asserzione: %s", order.error().message));
  for (size_t i = 0; i < order->size(); ++i) {
    auto cat = categoriaDi((*order)[i]);
    if (!cat) return std::unexpected(cat.error());
    t.rank[static_cast<size_t>(*cat)] = static_cast<int>(i);
  }
  auto contrasts = jsondoc::ReadStringList(a, "fine_ambito");
  if (!contrasts) return Fail(Sprintf("asserzione: %s", contrasts.error().message));
  t.contrasts = std::move(*contrasts);
  if (a.contains("apertura_apposizione")) {
    auto open = jsondoc::ReadStringList(a, "apertura_apposizione");
    if (!open) return Fail(Sprintf("asserzione: apertura_apposizione: %s", open.error().message));
    for (const auto& w : *open)
      if (!w.empty()) t.appositionOpen.push_back(text::ToLower(w));
  }
  std::map<std::string, Asserzione> perFrase;
  if (auto o = a.find("categoria_per_frase"); o != a.end() && !o->is_null()) {
    if (!o->is_object()) return Fail("asserzione: categoria_per_frase: atteso un oggetto");
    for (auto e = o->begin(); e != o->end(); ++e) {
      if (!e.value().is_string()) return Fail(Sprintf("asserzione: categoria_per_frase.%s: atteso un testo", e.key()));
      auto cat = categoriaDi(e.value().get<std::string>());
      if (!cat) return std::unexpected(cat.error());
      perFrase[e.key()] = *cat;
    }
  }
  std::map<std::string, size_t, std::less<>> ids;
  auto add = [&](const std::string& phrase, Row r) {
    if (phrase.empty()) return;
    auto [pos, fresh] = ids.try_emplace(phrase, t.phrases.size());
    if (fresh) {
      t.phrases.push_back(phrase);
      t.rows.emplace_back();
    }
    t.rows[pos->second].push_back(std::move(r));
    ++t.rowCount;
  };
  if (auto l = a.find("liste_caricate"); l != a.end() && !l->is_null()) {
    if (!l->is_array()) return Fail("asserzione: liste_caricate: attesa una lista");
    for (size_t i = 0; i < l->size(); ++i) {
      std::string where = Sprintf("liste_caricate[%d]", i);
      auto row = readRow((*l)[i], where);
      if (!row) return std::unexpected(row.error());
      std::string name = jsondoc::GetString((*l)[i], "lista");
      const std::vector<std::string>* list = loadedList(name);
      if (!list) return Fail(Sprintf("asserzione: %s: lista %q sconosciuta", where, name));
      for (const auto& phrase : *list) {
        Row r = *row;
        if (auto o = perFrase.find(phrase); o != perFrase.end()) r.categoria = o->second;
        add(phrase, std::move(r));
      }
    }
  }
  if (auto l = a.find("inneschi"); l != a.end() && !l->is_null()) {
    if (!l->is_array()) return Fail("asserzione: inneschi: attesa una lista");
    for (size_t i = 0; i < l->size(); ++i) {
      std::string where = Sprintf("inneschi[%d]", i);
      auto row = readRow((*l)[i], where);
      if (!row) return std::unexpected(row.error());
      std::string phrase = text::ToLower(jsondoc::GetString((*l)[i], "frase"));
      if (phrase.empty()) return Fail(Sprintf("asserzione: %s: frase vuota", where));
      for (const auto& spelling : espandiGrafieAccento({phrase})) add(spelling, *row);
    }
  }
  if (auto st = readFamilySection(a, t); !st) return st;
  if (auto st = readResolvedSection(a, t); !st) return st;
  if (a.contains("disturbi_da_farmaco")) {
    auto l = jsondoc::ReadStringList(a, "disturbi_da_farmaco");
    if (!l) return Fail(Sprintf("asserzione: disturbi_da_farmaco: %s", l.error().message));
    for (const auto& w : *l)
      if (!w.empty()) t.drugTroubles.push_back(text::ToLower(w));
  }
  if (auto f = a.find("futuro"); f != a.end() && !f->is_null()) {
    auto row = readRow(*f, "futuro");
    if (!row) return std::unexpected(row.error());
    auto endings = jsondoc::ReadStringList(*f, "desinenze");
    if (!endings) return Fail(Sprintf("asserzione: futuro.desinenze: %s", endings.error().message));
    for (const auto& e : *endings)
      if (!e.empty()) t.futureEndings.push_back(text::ToLower(e));
    t.future = std::move(*row);
    t.hasFuture = !t.futureEndings.empty();
  }
  if (auto e = a.find("episodi_passati"); e != a.end() && !e->is_null()) {
    if (!e->is_object()) return Fail("asserzione: episodi_passati: atteso un oggetto");
    for (auto [key, dest] : {std::pair{"nomi", &t.episodes.nouns}, std::pair{"nomi_di_ogni_tratto", &t.episodes.wholeNouns},
                             std::pair{"legami", &t.episodes.ties}, std::pair{"passato", &t.episodes.past},
                             std::pair{"acuto", &t.episodes.acute}, std::pair{"in_atto", &t.episodes.ongoing},
                             std::pair{"concluso", &t.episodes.over}}) {
      auto l = jsondoc::ReadStringList(*e, key);
      if (!l) return Fail(Sprintf("asserzione: episodi_passati.%s: %s", key, l.error().message));
      for (const auto& w : *l)
        if (!w.empty()) dest->push_back(text::ToLower(w));
    }
    auto r = e->find("portata");
    if (r == e->end() || !r->is_number_unsigned() || r->get<size_t>() == 0)
      return Fail("asserzione: episodi_passati.portata: atteso un intero positivo");
    t.episodes.reach = r->get<size_t>();
    t.episodes.trigger = jsondoc::GetString(*e, "innesco");
    if (t.episodes.trigger.empty()) return Fail("asserzione: episodi_passati.innesco mancante");
  }
  if (a.contains("dispositivo_rifiutato")) {
    auto l = jsondoc::ReadStringList(a, "dispositivo_rifiutato");
    if (!l) return Fail(Sprintf("asserzione: dispositivo_rifiutato: %s", l.error().message));
    for (const auto& w : *l)
      if (!w.empty()) t.deviceRefused.push_back(text::ToLower(w));
  }
  for (auto [key, dest] : {std::pair{"valore_negato_di_etichetta", &t.labelDenied},
                           std::pair{"valore_negato_di_etichetta_salvo", &t.labelDeniedExcept}}) {
    if (!a.contains(key)) continue;
    auto l = jsondoc::ReadStringList(a, key);
    if (!l) return Fail(Sprintf("asserzione: %s: %s", key, l.error().message));
    for (const auto& w : *l)
      if (!w.empty()) dest->push_back(text::ToLower(w));
  }
  if (auto c = a.find("complicanze"); c != a.end() && !c->is_null()) {
    if (!c->is_object()) return Fail("asserzione: complicanze: atteso un oggetto");
    auto names = jsondoc::ReadStringList(*c, "condizioni");
    if (!names) return Fail(Sprintf("asserzione: complicanze.condizioni: %s", names.error().message));
    t.complications.insert(names->begin(), names->end());
  }
  if (a.contains("premesse_di_ipotesi")) {
    auto l = jsondoc::ReadStringList(a, "premesse_di_ipotesi");
    if (!l) return Fail(Sprintf("asserzione: premesse_di_ipotesi: %s", l.error().message));
    for (const auto& w : *l)
      if (!w.empty()) t.premises.push_back(text::ToLower(w));
  }
  if (a.contains("risposta_negativa")) {
    auto l = jsondoc::ReadStringList(a, "risposta_negativa");
    if (!l) return Fail(Sprintf("asserzione: risposta_negativa: %s", l.error().message));
    for (const auto& w : *l) t.questionDenied.push_back(text::ToLower(w));
  }
  t.index = std::make_unique<KeywordIndex>(t.phrases);
  t.contrastIndex = std::make_unique<KeywordIndex>(t.contrasts);
  T() = std::move(t);
  return {};
}

size_t assertionRowCount() { return T().rowCount; }

bool ValoreDiEtichettaNegato(const Verdetto& v) { return v.stato == Asserzione::Negata && v.innesco.starts_with(": "); }

bool NegataDopoIlTermine(const Verdetto& v) { return v.stato == Asserzione::Negata && v.dopoInFondo; }

bool TrattoDiEpisodioPassato(const Verdetto& v) {
  const std::string& trigger = T().episodes.trigger;
  return v.stato == Asserzione::Risolta && !trigger.empty() && v.innesco.starts_with(trigger);
}

bool PeriodoConcluso(const Verdetto& v) {
  return v.stato == Asserzione::Risolta && v.innesco.starts_with(kPeriodoConcluso);
}

const std::vector<std::string>& ParoleDiEpisodioConcluso() { return T().episodes.over; }

bool EpisodioConcluso(std::string_view lower, size_t start, size_t end, const std::vector<size_t>& breaks) {
  const auto& ep = T().episodes;
  if (ep.wholeNouns.empty() || start >= lower.size()) return false;
  end = std::clamp(end, start, lower.size());
  auto [cs, ce] = FraseAttorno(lower, start, end, breaks);
  // The clause the words stand in: a year, or a word that says the episode goes on, written in
  // another clause of the sentence («noto dal 2011; ultimo episodio …») speaks of something else.
  size_t from = cs, to = ce;
  if (size_t k = lower.substr(cs, start - cs).find_last_of(",;:("); k != std::string_view::npos) from = cs + k + 1;
  if (size_t k = lower.substr(end, ce - end).find_first_of(",;"); k != std::string_view::npos) to = end + k;
  // The episode's own word names the words or stands right before them, at most two words away
  // («episodio depressivo», «fase maniacale», «episodio depressivo maggiore grave»).
  bool named = false;
  for (const auto& n : ep.wholeNouns) {
    for (size_t k = lower.find(n, from); k != std::string_view::npos && k < end && !named; k = lower.find(n, k + 1)) {
      if (!wordStartOk(lower, k, n) || !wordEndOk(lower, k + n.size())) continue;
      if (k >= start) {
        named = true;
        break;
      }
      int words = 0;
      const std::string_view gap = lower.substr(k + n.size(), start - k - n.size());
      if (gap.find_first_of(",;:.()") != std::string_view::npos) continue;
      for (size_t i = 0; i < gap.size(); ++i)
        if (text::IsWordAt(gap, i) && (i == 0 || !text::IsWordAt(gap, i - 1))) ++words;
      named = words <= 2;
    }
    if (named) break;
  }
  if (!named) return false;
  if (episodeWordIn(lower, from, to, ep.ongoing)) return false;
  return writesAYear(lower, from, to) || episodeWordIn(lower, cs, ce, ep.past) || episodeEndWritten(lower, cs, ce, breaks);
}

bool InsidePseudoTrigger(std::string_view lower, size_t at, size_t end) {
  const Table& t = T();
  end = std::clamp(end, at, lower.size());
  for (size_t id = 0; id < t.phrases.size(); ++id) {
    const std::string& p = t.phrases[id];
    if (p.size() < end - at || std::none_of(t.rows[id].begin(), t.rows[id].end(), [](const Row& r) { return r.pseudo; }))
      continue;
    const size_t from = end > p.size() ? end - p.size() : 0;
    for (size_t k = lower.find(p, from); k != std::string_view::npos && k <= at; k = lower.find(p, k + 1))
      if (k + p.size() >= end && wordStartOk(lower, k, p)) return true;
  }
  return false;
}

AssertionScan::AssertionScan(std::string_view lower, std::vector<size_t> boundaries, std::vector<size_t> sectionStarts)
    : lower_(lower), breaks_(std::move(boundaries)), sections_(sectionStarts) {
  std::sort(sections_.begin(), sections_.end());
  breaks_.insert(breaks_.end(), sectionStarts.begin(), sectionStarts.end());
  std::sort(breaks_.begin(), breaks_.end());
  const Table& t = T();
  if (!t.index) return;
  findFamilySections();
  findResolvedSections();
  KeywordHits hits = t.index->Scan(lower);
  for (uint32_t id : hits.Found()) {
    std::string_view phrase = hits.Keyword(id);
    auto pid = t.index->Id(phrase);
    if (!pid) continue;
    bool whole = std::any_of(t.rows[*pid].begin(), t.rows[*pid].end(), [](const Row& r) { return r.parolaIntera; });
    for (uint32_t at : hits.At(id)) {
      if (!wordStartOk(lower, at, phrase)) continue;
      if (whole && !wordEndOk(lower, at + phrase.size())) continue;
      hits_.push_back({at, at + phrase.size(), *pid});
    }
  }
  // A trigger written as the heading of its list («Negativo per: ictus, demenza», «Patologie
  // escluse: epilessia, …», «Nega: …») has a colon where its closing blank stands: it governs the
  // list after the colon as it would without it.
  if (lower.find(':') != std::string_view::npos) {
    std::string open(lower);
    std::replace(open.begin(), open.end(), ':', ' ');
    KeywordHits headed = t.index->Scan(open);
    for (uint32_t id : headed.Found()) {
      std::string_view phrase = headed.Keyword(id);
      if (phrase.size() < 2 || phrase.back() != ' ') continue;
      auto pid = t.index->Id(phrase);
      if (!pid) continue;
      for (uint32_t at : headed.At(id)) {
        const size_t colon = at + phrase.size() - 1;
        if (lower[colon] != ':' || lower.substr(at, phrase.size() - 1).find(':') != std::string_view::npos) continue;
        if (!wordStartOk(lower, at, phrase)) continue;
        hits_.push_back({at, at + phrase.size(), *pid});
      }
    }
  }
  std::sort(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) { return a.start < b.start; });
  // The longest phrase at a place wins: a trigger inside a longer one («non » inside «non si
  // esclude») is none, and a pseudo-trigger («non sospendere») hides what it holds and is none.
  std::vector<bool> drop(hits_.size(), false);
  for (size_t i = 0; i < hits_.size(); ++i) {
    const Hit& outer = hits_[i];
    bool pseudo = std::any_of(t.rows[outer.rule].begin(), t.rows[outer.rule].end(), [](const Row& r) { return r.pseudo; });
    if (pseudo) drop[i] = true;
    for (size_t j = i; j < hits_.size() && hits_[j].start < outer.end; ++j)
      if (j != i && hits_[j].end <= outer.end && hits_[j].end - hits_[j].start < outer.end - outer.start) drop[j] = true;
    for (size_t j = i; j > 0 && hits_[j - 1].start == outer.start; --j)
      if (hits_[j - 1].end < outer.end) drop[j - 1] = true;
  }
  std::vector<Hit> kept;
  for (size_t i = 0; i < hits_.size(); ++i)
    if (!drop[i]) kept.push_back(hits_[i]);
  hits_ = std::move(kept);
  KeywordHits c = t.contrastIndex->Scan(lower);
  for (uint32_t id : c.Found())
    for (uint32_t at : c.At(id)) contrasts_.push_back(at);
  std::sort(contrasts_.begin(), contrasts_.end());
}

// A heading followed by «e …» («anamnesi familiare e fisiologica») opens a mixed section, left to
// the sentence rows.
void AssertionScan::findHeadedSections(const std::vector<std::string>& opens, const std::vector<std::string>& empties,
                                       const std::vector<std::string>& closes, const std::vector<std::string>& labels,
                                       size_t reach, std::vector<Span>& out) {
  std::string_view lower = lower_;
  for (const auto& op : opens) {
    for (size_t at = lower.find(op); at != std::string_view::npos; at = lower.find(op, at + 1)) {
      if (!wordStartOk(lower, at, op)) continue;
      if (std::any_of(out.begin(), out.end(), [&](const Span& s) { return at < s.end && at + op.size() >= s.start; }))
        continue;
      size_t from = at + op.size();
      while (from < lower.size() && (blank(lower[from]) || lower[from] == ':' || lower[from] == '-')) ++from;
      if (startsWithAt(lower, from, "e ") || startsWithAt(lower, from, "ed ")) continue;
      size_t limit = std::min(lower.size(), from + reach);
      // A section the report heads («Diagnosi:», «Decorso:») ends it at the latest.
      if (auto next = std::upper_bound(sections_.begin(), sections_.end(), from); next != sections_.end())
        limit = std::min(limit, *next);
      size_t end = limit;
      if (std::any_of(empties.begin(), empties.end(), [&](const std::string& e) { return startsWithAt(lower, from, e); })) {
        for (size_t i = from; i < limit; ++i)
          if (isSentenceTerminator(lower, i) || lower[i] == '\n') {
            end = i;
            break;
          }
        out.push_back({from, end, op});
        continue;
      }
      bool content = false, lineStart = false;
      auto br = std::upper_bound(breaks_.begin(), breaks_.end(), from);
      for (size_t i = from; i < limit; ++i) {
        char c = lower[i];
        if (br != breaks_.end() && *br <= i) {
          lineStart = true;
          while (br != breaks_.end() && *br <= i) ++br;
        }
        if (c == '\n') {
          if (content) {
            end = i;
            break;
          }
          lineStart = true;
          continue;
        }
        if (blank(c)) continue;
        if (lineStart && content) {
          std::string_view label;
          bool heading = std::any_of(closes.begin(), closes.end(),
                                     [&](const std::string& h) { return startsWithAt(lower, i, h); }) ||
                         (labelLine(lower, i, label) && !holdsWord(label, labels));
          if (heading) {
            end = i;
            break;
          }
        }
        lineStart = isSentenceTerminator(lower, i);
        content = true;
      }
      out.push_back({from, end, op});
    }
  }
  std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
}

// A family-history section holds every mention in it, whatever the wording, until the next
// heading: a relative's illnesses are often listed one to a line with no relative named on each
// («Anamnesi familiare: … Cardiopatia ischemica. Diabete mellito.»). It ends at another heading
// (a «label:» line that names no relative, or one of the table's openings such as «anamnesi
// patologica» or «la paziente»), at a blank line once it holds something, or at the table's
// farthest reach. A heading followed by «e …» («anamnesi familiare e fisiologica») opens a mixed
// section, left to the sentence rows; one that starts «negativa», «muta» … holds its first
// sentence only.
void AssertionScan::findFamilySections() {
  const Table& t = T();
  findHeadedSections(t.familyOpen, t.familyEmpty, t.familyClose, t.familyLabels, t.familyReach, family_);
}

// A list the writer heads as problems over («Problemi risolti:», «Pregressi:») holds every
// mention in it as over, whatever the wording, until the next heading: its items stand one to a
// line with no state of their own. Any «label:» line ends it, as do the table's closing openings.
void AssertionScan::findResolvedSections() {
  const Table& t = T();
  findHeadedSections(t.resolvedOpen, {}, t.resolvedClose, {}, t.resolvedReach, resolved_);
}

std::pair<size_t, size_t> FraseAttorno(std::string_view lower, size_t start, size_t end, const std::vector<size_t>& breaks) {
  start = std::min(start, lower.size());
  end = std::clamp(end, start, lower.size());
  size_t floor = start > kLookBack ? start - kLookBack : 0;
  size_t s = floor;
  for (size_t i = start; i > floor; --i)
    if (isSentenceTerminator(lower, i - 1)) {
      s = i;
      break;
    }
  size_t ceil = std::min(lower.size(), end + kLookBack);
  size_t e = ceil;
  for (size_t i = end; i < ceil; ++i)
    if (isSentenceTerminator(lower, i)) {
      e = i;
      break;
    }
  // Structural breaks and section starts bound it too.
  auto b = std::upper_bound(breaks.begin(), breaks.end(), start);
  if (b != breaks.begin() && *(b - 1) > s) s = *(b - 1);
  auto a = std::lower_bound(breaks.begin(), breaks.end(), end);
  if (a != breaks.end() && *a < e) e = *a;
  return {s, std::max(s, e)};
}

std::pair<size_t, size_t> AssertionScan::Sentence(size_t start, size_t end) const {
  return FraseAttorno(lower_, start, end, breaks_);
}

Verdetto AssertionScan::At(size_t start, size_t end, std::string_view tipo, size_t nextMention) const {
  Verdetto v;
  const Table& t = T();
  if (start >= lower_.size()) return v;
  end = std::clamp(end, start, lower_.size());
  for (const Span& s : family_)
    if (s.start <= start && end <= s.end) return {Asserzione::Familiare, std::string(text::TrimSpace(s.opening))};
  for (const Span& s : resolved_)
    if (s.start <= start && end <= s.end) return {Asserzione::Risolta, std::string(text::TrimSpace(s.opening))};
  auto [cs, ce] = Sentence(start, end);
  // A question the report answers «no» right after denies what it asks.
  if (ce < lower_.size() && lower_[ce] == '?') {
    size_t a = ce + 1;
    while (a < lower_.size() && (blank(lower_[a]) || lower_[a] == '\n')) ++a;
    for (const auto& w : t.questionDenied)
      if (startsWithAt(lower_, a, w)) return {Asserzione::Negata, "? " + w};
  }
  // Of a finding only: «HBsAg: negativo» is a laboratory result, not a denial of the test.
  if (diCondizione(tipo))
    if (std::string w = labelValueDenies(lower_, start, end, breaks_, t.labelDenied, t.labelDeniedExcept); !w.empty())
      return {Asserzione::Negata, ": " + w};
  // A contrast word ends the clause.
  size_t contrastAfter = std::string_view::npos;
  if (auto c = std::lower_bound(contrasts_.begin(), contrasts_.end(), cs); c != contrasts_.end()) {
    for (; c != contrasts_.end() && *c < ce; ++c) {
      if (*c + 1 <= start) cs = std::max(cs, *c + 1);
      else if (*c >= end) {
        ce = std::min(ce, *c);
        contrastAfter = *c;
        break;
      }
    }
  }
  // The comma clause around the mention, for the rows that stop at a comma.
  size_t commaStart = cs, commaEnd = ce;
  if (size_t k = lower_.substr(cs, start - cs).rfind(','); k != std::string_view::npos) commaStart = cs + k + 1;
  if (size_t k = lower_.substr(end, ce - end).find(','); k != std::string_view::npos) commaEnd = end + k;
  // The comma clauses after it that go on speaking of it, each opening with a participle or an
  // adverb («, trattata con antibiotici e guarita»); one that opens with anything else (another
  // finding of a list) ends them.
  size_t appositionEnd = commaEnd;
  while (appositionEnd < ce && lower_[appositionEnd] == ',') {
    size_t open = appositionEnd + 1;
    while (open < ce && blank(lower_[open])) ++open;
    if (std::none_of(t.appositionOpen.begin(), t.appositionOpen.end(),
                     [&](const std::string& w) { return lower_.substr(open, w.size()) == w && wordStartOk(lower_, open, w); }))
      break;
    size_t next = lower_.substr(open, ce - open).find(',');
    appositionEnd = next == std::string_view::npos ? ce : open + next;
  }

  // A denial before the drug that speaks of a trouble tied to it: «non ha mai avuto disturbi con il
  // ramipril». A trouble word that is itself the trigger («effetti collaterali con …») counts only
  // when a denial stands just before it; alone it still says the drug gave trouble.
  auto troubleOfTheDrug = [&](const Hit& trig, size_t mention) {
    if (!deniesATroubleOfTheDrug(lower_.substr(trig.start, mention - trig.start), t.drugTroubles)) return false;
    std::string_view phrase = text::TrimSpace(t.phrases[trig.rule]);
    if (!holdsWord(phrase, t.drugTroubles)) return true;
    static const std::vector<std::string> kDenial = {"non", "nessun", "nessuna", "senza", "mai", "né", "ne'"};
    size_t from = trig.start > 30 ? trig.start - 30 : 0;
    return holdsWord(lower_.substr(from, trig.start - from), kDenial);
  };
  auto operazioneFatta = [&](const Hit& op) {
    // A trigger that holds the operation's word («in attesa di intervento») speaks of it too.
    for (const Hit& other : hits_)
      if (other.start < op.start && other.end > op.start &&
          std::any_of(t.rows[other.rule].begin(), t.rows[other.rule].end(),
                      [](const Row& r) { return !r.pseudo && r.categoria != Asserzione::Risolta; }))
        return false;
    const Asserzione a = At(op.start, op.end, "procedura").stato;
    return a == Asserzione::Presente || a == Asserzione::Risolta;
  };
  int best = 100;
  bool bestAfter = false;
  auto h = std::lower_bound(hits_.begin(), hits_.end(), cs, [](const Hit& x, size_t at) { return x.start < at; });
  for (; h != hits_.end() && h->start < ce; ++h) {
    if (h->end > ce) continue;
    bool before = h->end <= start, after = h->start >= end;
    // A denial that ends with the preposition the mention opens with («non in» before «in
    // dialisi») stands before it: only that short word is shared.
    if (!before && !after && h->start < start && h->end <= end && h->end - start <= 3 && lower_[h->end - 1] == ' ')
      before = true;
    if (!before && !after) continue;  // a trigger inside the mention's own words
    for (const Row& r : t.rows[h->rule]) {
      if (r.pseudo || r.anafora || !appliesTo(r, tipo)) continue;
      if (before && r.direzione == Direzione::Indietro) continue;
      if (r.soloPassato && !futureWord(lower_, cs, ce, t.futureEndings).empty()) continue;
      if (r.fineProposizione && !closesItsClause(lower_, h->end, breaks_)) continue;
      // The operation must be one done: one awaited or proposed («in attesa di intervento per …»)
      // ends nothing.
      if (r.perCausa && (!before || !namedAsReason(lower_, h->end, start) || !operazioneFatta(*h))) continue;
      if (r.premessa && (before || !holdsWord(lower_.substr(commaStart, start - commaStart), t.premises))) continue;
      if (before && r.categoria == Asserzione::Negata && tipo == "terapia" && troubleOfTheDrug(*h, start)) continue;
      const bool pastComma = after && h->start >= commaEnd;
      const size_t clauseEnd = pastComma ? std::min(lower_.find(',', h->end), ce) : ce;
      // Only a row that names its kinds of mention reads a relative clause: the bare negation
      // lists would take «…, che non ha dato effetti collaterali» for a denied drug.
      const bool relative = pastComma && !r.tipi.empty() && inRelativeClause(lower_, h->start) &&
                            governsNoObject(lower_, h->end, clauseEnd);
      // A clause that goes on speaking of the mention («osteomielite, trattata … e guarita»).
      const bool apposition = after && r.apposizione && h->start < appositionEnd;
      if (after && r.direzione == Direzione::Avanti && !relative) continue;
      if (!r.oltreVirgola && !relative && !apposition && (before ? h->start < commaStart : pastComma)) continue;
      if (r.oltreVirgola && pastComma && !relative && !apposition &&
          !(opensClauseAfterComma(lower_, h->start) && governsNoObject(lower_, h->end, clauseEnd) &&
            endsWithoutObject(lower_, h->end, clauseEnd)))
        continue;
      int rank = t.rank[static_cast<size_t>(r.categoria)];
      // Of two words that both put the mention in the past, the one after it says how the
      // episode ended («pregressa ulcera … guarita»): the one before says only that it is past.
      const bool endsIt = rank == best && r.categoria == Asserzione::Risolta && after && !bestAfter;
      if (rank < best || endsIt) {
        best = rank;
        bestAfter = after;
        v.stato = r.categoria;
        v.innesco = std::string(text::TrimSpace(t.phrases[h->rule]));
        if (r.perCausa) v.innesco = std::string(kCausaDellIntervento) + " (" + v.innesco + ")";
        v.delTipo = !r.tipi.empty();
        v.dopoInFondo = r.fineProposizione && after;
      }
    }
  }
  // A feature of a past episode: the episode's word, then a tie («con», «complicato da») right
  // before the mention, in one sentence that places the episode in the past. Of an admission only
  // an acute feature is the episode's: a chronic one it found («con disfunzione ventricolare
  // residua») goes on.
  if (best == 100 && diCondizione(tipo) && !t.episodes.nouns.empty()) {
    const auto& ep = t.episodes;
    const size_t from = start > ep.reach ? std::max(cs, start - ep.reach) : cs;
    std::string_view before = lower_.substr(from, start - from);
    // The tie stands right before the mention, or before a word or two of the feature's own
    // («con sintomi psicotici» ties «psicotici» too).
    size_t tieAt = std::string_view::npos;
    for (const auto& w : ep.ties) {
      size_t k = before.rfind(w);
      while (k != std::string_view::npos && !(wordStartOk(before, k, w) && wordEndOk(before, k + w.size())))
        k = k == 0 ? std::string_view::npos : before.rfind(w, k - 1);
      if (k == std::string_view::npos) continue;
      std::string_view gap = before.substr(k + w.size());
      if (gap.find_first_of(",;:.()") != std::string_view::npos) continue;
      int words = 0;
      for (size_t i = 0; i < gap.size(); ++i)
        if (text::IsWordAt(gap, i) && (i == 0 || !text::IsWordAt(gap, i - 1))) ++words;
      if (words <= 2 && (tieAt == std::string_view::npos || from + k > tieAt)) tieAt = from + k;
    }
    if (tieAt != std::string_view::npos) {
      std::string_view lead = lower_.substr(from, tieAt - from);
      // The episode's word stands in the tie's own clause.
      if (size_t cut = lead.find_last_of(",:;("); cut != std::string_view::npos) lead.remove_prefix(cut + 1);
      std::string_view noun;
      bool whole = false;
      for (const auto& n : ep.nouns)
        for (size_t k = lead.find(n); k != std::string_view::npos; k = lead.find(n, k + 1))
          if (wordStartOk(lead, k, n) && wordEndOk(lead, k + n.size())) {
            noun = n;
            whole = whole || std::find(ep.wholeNouns.begin(), ep.wholeNouns.end(), n) != ep.wholeNouns.end();
          }
      size_t afterEnd = std::min(ce, end + 24);
      const bool acute = std::any_of(ep.acute.begin(), ep.acute.end(), [&](const std::string& a) {
                           return lower_.substr(start, afterEnd - start).find(a) != std::string_view::npos;
                         });
      const bool past = writesAYear(lower_, cs, ce) ||
                        std::any_of(ep.past.begin(), ep.past.end(), [&](const std::string& p) {
                          return lower_.substr(cs, ce - cs).find(p) != std::string_view::npos;
                        }) ||
                        episodeEndWritten(lower_, cs, ce, breaks_);
      // An episode the sentence says goes on («in atto dal 2025», «tuttora») is no past one.
      const bool ongoing = std::any_of(ep.ongoing.begin(), ep.ongoing.end(), [&](const std::string& o) {
        return lower_.substr(cs, ce - cs).find(o) != std::string_view::npos;
      });
      if (!noun.empty() && (whole || acute) && past && !ongoing) {
        best = t.rank[static_cast<size_t>(Asserzione::Risolta)];
        v.stato = Asserzione::Risolta;
        v.innesco = ep.trigger + " (" + std::string(noun) + ")";
        v.delTipo = true;
      }
    }
  }
  // A status the patient held over a span its clause closes with a written end («trattamento
  // emodialitico dal 2013 al 2017, successivamente trapianto di rene») ended then: the end year
  // is what the report gives of it. A sentence that says it goes on or came back («tuttora»,
  // «ripreso») keeps it.
  if (best == 100 && tipo == "dispositivo") {
    static const RE2 kClosedSpan(
        R"((?:^|\W)(?:(?:dal\s+|da\s+|dall'\s*)(?:(?:\d{1,2}/){1,2}|[a-zà-ù]+\s+)?(\d{4})\s+(?:al|a|fino\s+al|fino\s+a)\s+(?:(?:\d{1,2}/){1,2}|[a-zà-ù]+\s+)?|tra\s+il\s+(\d{4})\s+e\s+il\s+)(\d{4})(?:\D|$))");
    static constexpr std::string_view kGoesOn[] = {"tuttora", "in corso", "attualmente", "ripres", "ancora in",
                                                   "da allora", "nuovamente", "di nuovo"};
    // The span stands after the status in its clause: one before it («ricovero dal … al …: …»)
    // dates something else.
    const std::string_view clause = lower_.substr(end, commaEnd - end);
    const std::string_view sentence = lower_.substr(cs, ce - cs);
    re2::StringPiece in(clause.data(), clause.size());
    std::string from, between, until;
    if (RE2::PartialMatch(in, kClosedSpan, &from, &between, &until) &&
        std::none_of(std::begin(kGoesOn), std::end(kGoesOn),
                     [&](std::string_view w) { return sentence.find(w) != std::string_view::npos; })) {
      const int a = std::atoi((from.empty() ? between : from).c_str()), b = std::atoi(until.c_str());
      if (a > 1900 && a <= b) {
        best = t.rank[static_cast<size_t>(Asserzione::Risolta)];
        v.stato = Asserzione::Risolta;
        v.innesco = Sprintf("%s%d-%d", kPeriodoConcluso, a, b);
        v.delTipo = true;
      }
    }
  }
  // A future verb before the mention in its clause: a procedure or a placement still to come.
  if (t.hasFuture && appliesTo(t.future, tipo)) {
    const size_t from = std::max(cs, commaStart);
    if (std::string_view w = futureWord(lower_, from, start, t.futureEndings); !w.empty()) {
      if (int rank = t.rank[static_cast<size_t>(t.future.categoria)]; rank < best) {
        best = rank;
        v.stato = t.future.categoria;
        v.innesco = std::string(w);
        v.delTipo = true;
      }
    }
  }
  // A predicate that still has the mention for subject past the end of its clause: after the
  // participle clauses that go on speaking of it («L'atorvastatina, prescritta a maggio, non è mai
  // stata iniziata»), after a contrast word («prescritto nel 2025 ma mai assunto») or after a
  // semicolon («indicata; non ancora programmata»). Only a row that names its kinds of mention and
  // looks back reads it, and only when the clause opens with it and it governs no object of its
  // own («…, mai assunto FANS» speaks of the FANS).
  // A treatment named after the mention in its own clause («trattato con radiochemioterapia,
  // conclusa nel 2022») is what such a predicate speaks of.
  static const std::vector<std::string> kMeans = {"con", "col", "mediante", "tramite"};
  const bool namesAMeans = holdsWord(lower_.substr(end, std::min(commaEnd, ce) - end), kMeans);
  if (!namesAMeans && (appositionEnd == ce || (appositionEnd < ce && lower_[appositionEnd] == ','))) {
    size_t from = std::string_view::npos;
    if (appositionEnd < ce) {
      from = appositionEnd + 1;
    } else if (contrastAfter == ce) {
      for (const auto& w : t.contrasts)
        if (lower_.substr(ce, w.size()) == w) from = std::max(from == std::string_view::npos ? 0 : from, ce + w.size());
    } else if (ce < lower_.size() && lower_[ce] == ';') {
      from = ce + 1;
    }
    if (from != std::string_view::npos) {
      size_t to = std::min(lower_.size(), from + kLookBack);
      if (auto b = std::upper_bound(breaks_.begin(), breaks_.end(), from); b != breaks_.end()) to = std::min(to, *b);
      for (size_t i = from; i < to; ++i)
        if (lower_[i] == ',' || isSentenceTerminator(lower_, i)) {
          to = i;
          break;
        }
      if (auto c = std::lower_bound(contrasts_.begin(), contrasts_.end(), from); c != contrasts_.end()) to = std::min(to, *c);
      for (auto p = std::lower_bound(hits_.begin(), hits_.end(), from, [](const Hit& x, size_t at) { return x.start < at; });
           p != hits_.end() && p->start < to; ++p) {
        if (p->end > to || !opensWithTrigger(lower_, from, p->start)) continue;
        for (const Row& r : t.rows[p->rule]) {
          if (r.pseudo || r.anafora || r.tipi.empty() || r.direzione == Direzione::Avanti || !appliesTo(r, tipo)) continue;
          if (!endsWithoutObject(lower_, p->end, to)) continue;
          int rank = t.rank[static_cast<size_t>(r.categoria)];
          if (rank < best) {
            best = rank;
            v.stato = r.categoria;
            v.innesco = std::string(text::TrimSpace(t.phrases[p->rule]));
            v.delTipo = true;
          }
        }
      }
    }
  }
  // A pronoun that takes the mention up again («Le era stato prescritto X; dice di non averlo mai
  // iniziato», «…, ma non l'ha mai ritirato») stands in the same sentence or the next one, past any
  // contrast word, before the next mention of the same kind: a later one is what it speaks of. Only
  // a caller that knows where that next mention is may ask for it.
  if (nextMention == std::string_view::npos) return v;
  size_t limit = std::min({nextMention, lower_.size(), end + kLookBack});
  if (auto b = std::upper_bound(breaks_.begin(), breaks_.end(), end); b != breaks_.end()) limit = std::min(limit, *b);
  int stops = 0;
  size_t scanned = end;
  for (auto a = std::lower_bound(hits_.begin(), hits_.end(), end, [](const Hit& x, size_t at) { return x.start < at; });
       a != hits_.end() && a->end <= limit; ++a) {
    for (; scanned < a->start; ++scanned)
      if (isSentenceTerminator(lower_, scanned)) ++stops;
    if (stops > 1) break;
    for (const Row& r : t.rows[a->rule]) {
      if (!r.anafora || !appliesTo(r, tipo)) continue;
      int rank = t.rank[static_cast<size_t>(r.categoria)];
      if (rank < best) {
        best = rank;
        v.stato = r.categoria;
        v.innesco = std::string(text::TrimSpace(t.phrases[a->rule]));
        v.delTipo = true;
      }
    }
  }
  return v;
}

bool DispositivoRifiutato(const Verdetto& v) {
  if (v.stato != Asserzione::Negata) return false;
  const std::string trigger = text::ToLower(v.innesco);
  return std::any_of(T().deviceRefused.begin(), T().deviceRefused.end(),
                     [&](const std::string& w) { return trigger.starts_with(w); });
}

std::string_view TipoCondizione(std::string_view nome) {
  if (T().complications.contains(nome)) return "complicanza";
  auto it = conditionCodes.find(std::string(nome));
  if (it == conditionCodes.end()) return "condizione";
  std::string_view code = it->second.Codice;
  for (std::string_view status : {"V42", "V43", "V44", "V45", "V46"})
    if (code.starts_with(status)) return "dispositivo";
  return "condizione";
}

Verdetto AsserzioneIn(std::string_view lower, size_t start, size_t end, std::string_view tipo) {
  return AssertionScan(lower).At(start, end, tipo);
}

}  // namespace breluna::engine
