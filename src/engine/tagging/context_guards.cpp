#include "engine/tagging/context_guards.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/text_prep.h"
#include "engine/tagging/therapy_status.h"
#include "engine/knowledge/uncertainty_phrases.h"

namespace breluna::engine {
namespace {

constexpr std::string_view kAllergyMarkers[] = {
    "allergia:",         "allergie:",        "allerg. a",         "allerg a",          "allergia a",
    "allergie a",        "intollerante a",   "intolleranza a",    "reaz. allerg",      "reazione allergica",
    "controindicato a",  "controindicata a", "controindicato il", "controindicato al"};
constexpr std::string_view kTherapyHeadings[] = {
    "terapia:",          "terapia domiciliare:", "terapia in atto:", "terapia attuale:", "tp:",
    "ter:",              "td:",                  "farmaci:",         "farmaci attuali:", "farmaci in atto:",
    "farmaci domiciliari:", "in trattamento ",   "assume ",          "in terapia con ",  "posologia:",
    "dosaggio:"};
constexpr std::string_view kIntolerancePhrases[] = {"non tollerato", "non tollerata", "non tollera ",
                                                    "intollerato",   "intollerata",   "in allergia"};
constexpr std::string_view kExamLabels[] = {"prestazione erogata", "prestazione richiesta", "prestazione",
                                            "esame richiesto",     "esame eseguito",        "esame effettuato",
                                            "esame",               "indagine",              "procedura",
                                            "metodica",            "accertamento"};
constexpr std::string_view kNegativeValues[] = {"no", "negativo", "negativa", "assente", "nessuno", "nessuna"};
constexpr std::string_view kPatientWords[] = {"paziente", "assistito", "assistita", "in esame"};

bool asciiWord(unsigned char c) { return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '_'; }

// The term at [at, at+len) of s has no ASCII word character on either side.
bool atWordBoundaries(std::string_view s, size_t at, size_t len) {
  if (at > 0 && asciiWord(static_cast<unsigned char>(s[at - 1]))) return false;
  size_t end = at + len;
  return end >= s.size() || !asciiWord(static_cast<unsigned char>(s[end]));
}

bool containsAtWordBoundaries(std::string_view s, std::string_view term) {
  for (size_t at = s.find(term); at != std::string_view::npos; at = s.find(term, at + 1))
    if (atWordBoundaries(s, at, term.size())) return true;
  return false;
}

// [from, p): the up to n bytes before p, and their start.
std::pair<std::string_view, size_t> before(std::string_view text, size_t p, size_t n) {
  p = std::min(p, text.size());
  size_t from = p > n ? p - n : 0;
  return {text.substr(from, p - from), from};
}

// The clause window: the up to n bytes before p, cut just after the last ".", ";" or newline.
std::pair<std::string_view, size_t> clauseWindow(std::string_view text, size_t p, size_t n) {
  auto [w, from] = before(text, p, n);
  size_t cut = w.find_last_of(".;\n");
  if (cut != std::string_view::npos) {
    w.remove_prefix(cut + 1);
    from += cut + 1;
  }
  return {w, from};
}

std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// Non-overlapping occurrences of needle in text, counting up to `enough`.
int occurrences(std::string_view text, std::string_view needle, int enough) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos && n < enough;
       at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

}  // namespace

bool hasUncertaintyPrefixCond(std::string_view text, size_t p, std::string_view nome) {
  const uncertaintyPhrasesConfig* cfg = uncertaintyPhrases();
  if (!cfg || cfg->Phrases.empty()) return false;
  p = std::min(p, text.size());
  auto [w, from] = before(text, p, static_cast<size_t>(cfg->WindowChars));
  std::string name = text::ToLower(nome);
  bool allowed = std::find(cfg->AllowConditions.begin(), cfg->AllowConditions.end(), name) != cfg->AllowConditions.end();
  for (const auto& ph : cfg->Phrases) {
    if (ph.empty()) continue;
    size_t at = w.rfind(ph);
    if (at == std::string_view::npos) continue;
    std::string_view between = text.substr(from + at + ph.size(), p - (from + at + ph.size()));
    // A hedge or a relative's phrase on a line of its own («Familiarità per ipertensione») says
    // nothing of the finding that opens the next paragraph.
    if (between.find(';') != std::string_view::npos || between.find(". ") != std::string_view::npos ||
        between.find('\n') != std::string_view::npos)
      continue;
    if (!allowed) return true;
    if (std::find(cfg->SoftHedges.begin(), cfg->SoftHedges.end(), ph) == cfg->SoftHedges.end()) return true;
  }
  return false;
}

bool nuovoSoggettoPaziente(std::string_view segment) {
  for (auto w : kPatientWords)
    if (containsAtWordBoundaries(segment, w)) return true;
  return false;
}

bool virgolaDopoFamiliare(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  for (const auto& r : negationPatterns().familyRelatives) {
    if (!s.ends_with(r)) continue;
    size_t at = s.size() - r.size();
    if (at == 0 || !text::IsWordAt(s, at - 1)) return true;
  }
  return false;
}

namespace {

// Nothing but a colon and the side of the family between a relative and the keyword: the
// relative's own illness, written as a list of relatives ("nonno BPCO", "zio paterno: diabete").
bool soloLatoFamiliare(std::string_view rest) {
  static constexpr std::string_view kSides[] = {"paterno", "paterna", "paterni", "paterne",
                                                "materno", "materna", "materni", "materne"};
  rest = text::TrimSpace(rest);
  for (bool changed = true; changed && !rest.empty();) {
    changed = false;
    if (rest.front() == ':') {
      rest = text::TrimSpace(rest.substr(1));
      changed = true;
    }
    for (auto s : kSides)
      if (rest.starts_with(s) && (rest.size() == s.size() || !text::IsWordAt(rest, s.size()))) {
        rest = text::TrimSpace(rest.substr(s.size()));
        changed = true;
      }
  }
  return rest.empty();
}

// The relative is the one who tells ("riferisce la figlia", "secondo il figlio", "dalla moglie"):
// what follows is the patient's.
bool familiareCheRiferisce(std::string_view before) {
  static constexpr std::string_view kTellers[] = {"riferisce la ", "riferisce il ", "riferiscono i ", "riferito dalla ",
                                                  "riferito dal ", "riferita dalla ", "riferita dal ", "secondo la ",
                                                  "secondo il ", "secondo i ", "dalla ", "dal ", "dai ", "dalle ",
                                                  "dagli ", "con la ", "con il ", "accompagnato dalla ",
                                                  "accompagnata dalla "};
  for (auto s : kTellers)
    if (before.ends_with(s)) return true;
  return false;
}

// The words before a relative compare the patient with him or her («come la madre», «come suo
// padre»): what follows is said of the patient.
bool comeIlParente(std::string_view before) {
  static constexpr std::string_view kComparisons[] = {"come la ", "come il ", "come lo ", "come i ", "come le ",
                                                      "come sua ", "come suo ", "come i suoi ", "come le sue "};
  for (auto c : kComparisons)
    if (before.ends_with(c) && (before.size() == c.size() || !text::IsWordAt(before, before.size() - c.size() - 1)))
      return true;
  return false;
}

}  // namespace

bool hasFamilyHistoryContext(std::string_view text, size_t p) {
  const auto& np = negationPatterns();
  if (np.familyRelatives.empty()) return false;
  p = std::min(p, text.size());
  // A relative in brackets after the keyword: "diabete (padre)".
  {
    size_t end = std::min(text.size(), p + 70);
    size_t stop = text.substr(p, end - p).find_first_of(".;\n");
    if (stop != std::string_view::npos) end = p + stop;
    size_t open = text.substr(p, end - p).find('(');
    if (open != std::string_view::npos) {
      size_t in = p + open + 1;
      size_t close = text.substr(in, end - in).find(')');
      size_t inEnd = close == std::string_view::npos ? end : in + close;
      std::string_view inner = text.substr(in, inEnd - in);
      for (const auto& r : np.familyRelatives) {
        size_t at = inner.find(r);
        if (at != std::string_view::npos && atWordBoundaries(text, in + at, r.size())) return true;
      }
    }
  }
  // A relative earlier in the clause, followed by an attribute.
  auto [w, cs] = clauseWindow(text, p, 110);
  for (size_t c = w.rfind(", "); c != std::string_view::npos; c = c == 0 ? std::string_view::npos : w.rfind(", ", c - 1)) {
    size_t abs = cs + c;
    if (virgolaDopoFamiliare(text.substr(cs, abs - cs))) continue;
    if (nuovoSoggettoPaziente(text.substr(abs + 2, p - (abs + 2)))) {
      cs = std::max(cs, abs + 2);
      break;
    }
  }
  std::string_view clause = text.substr(cs, p - cs);
  for (const auto& r : np.familyRelatives) {
    for (size_t at = clause.find(r); at != std::string_view::npos; at = clause.find(r, at + 1)) {
      if (!atWordBoundaries(text, cs + at, r.size())) continue;
      // A comparison keeps the patient the subject: «la paziente, come la madre, è stata operata».
      if (comeIlParente(clause.substr(0, at))) continue;
      std::string_view rest = clause.substr(at + r.size());
      if (text::ContainsAny(rest, np.familyAttributive)) return true;
      if (soloLatoFamiliare(rest) && !familiareCheRiferisce(clause.substr(0, at))) return true;
    }
  }
  return false;
}

bool isHypotheticalContext(std::string_view text, size_t p) {
  const auto& markers = negationPatterns().hypotheticalMarkers;
  if (markers.empty()) return false;
  auto [raw, from] = before(text, p, 100);
  std::string full = normalizeWrapNewlines(raw);
  std::string_view w = full;
  size_t start = 0;
  if (size_t cut = w.find_last_of(".;\n"); cut != std::string_view::npos) start = cut + 1;
  if (size_t comma = w.rfind(", "); comma != std::string_view::npos && comma >= start) {
    size_t open = w.rfind('(');
    bool inBracket = open != std::string_view::npos && open < comma && w.find(')', open) == std::string_view::npos;
    if (!inBracket) start = comma + 2;
  }
  std::string_view clause = w.substr(start);
  for (const auto& m : markers) {
    size_t at = clause.rfind(m);
    if (at == std::string_view::npos) continue;
    if (m.starts_with("esclud") && esclusioneNegata(w, start + at)) continue;
    return true;
  }
  return false;
}

bool isInstitutionalContext(std::string_view text, size_t p) {
  const auto& markers = negationPatterns().institutionalMarkers;
  if (markers.empty()) return false;
  auto [clause, from] = clauseWindow(text, p, 90);
  if (size_t c = clause.rfind(", "); c != std::string_view::npos) clause.remove_prefix(c + 2);
  // A heading ends at its colon: «Ambulatorio Scompenso Cardiaco - Diagnosi: scompenso cardiaco»
  // names the patient's condition after the ward's.
  if (size_t c = clause.rfind(':'); c != std::string_view::npos) clause.remove_prefix(c + 1);
  std::string packed;
  bool packedReady = false;
  // The clause starts after the last dot, so a dotted ward abbreviation («u.o.c. nefrologia e
  // dialisi», also as «u. o. c.») is looked for in the bytes that run up to the clause.
  std::string dotted;
  bool dottedReady = false;
  for (const auto& m : markers) {
    if (clause.find(m) != std::string_view::npos) return true;
    std::string mp = withoutBlanks(m);
    if (m.find('.') != std::string::npos) {
      if (!dottedReady) {
        size_t cs = static_cast<size_t>(clause.data() - text.data());
        size_t lead = cs > 12 ? cs - 12 : 0;
        dotted = withoutBlanks(text.substr(lead, p - lead)), dottedReady = true;
      }
      if (size_t at = dotted.find(mp); at != std::string::npos && (at == 0 || !text::IsWordAt(dotted, at - 1)))
        return true;
      continue;
    }
    if (mp.size() <= 13) continue;
    if (!packedReady) packed = withoutBlanks(clause), packedReady = true;
    if (packed.find(mp) != std::string::npos) return true;
  }
  return false;
}

bool inNomeDiStruttura(std::string_view lower, std::string_view written, size_t p) {
  const auto& heads = negationPatterns().institutionalHeads;
  if (heads.empty() || written.size() != lower.size() || p > lower.size()) return false;
  // The name stands on the mention's line and clause: a colon, a semicolon or a comma ends it.
  size_t from = p > 90 ? p - 90 : 0;
  if (size_t cut = lower.substr(from, p - from).find_last_of(":;,\n"); cut != std::string_view::npos) from += cut + 1;
  const std::string_view window = lower.substr(from, p - from);
  auto isUpper = [&](size_t at) { return at < written.size() && written[at] >= 'A' && written[at] <= 'Z'; };
  // Words that join the words of a name, and words that end it whatever their case.
  static constexpr std::string_view kJoin[] = {"e", "ed", "di", "del", "della", "dello", "dei", "degli", "delle", "d'"};
  static constexpr std::string_view kConnector[] = {"di ", "del ", "della ", "dello ", "dei ", "degli ", "delle ",
                                                    "per la ", "per il ", "per i ", "per le ", "per "};
  static constexpr std::string_view kEnd[] = {"per", "con", "in", "a", "al", "alla", "ai", "da", "dal", "dalla", "presso",
                                              "che", "su", "tra", "nel", "nella", "ha", "e'", "è", "non", "dopo", "senza",
                                              "dove", "il", "la", "lo", "le", "gli", "un", "una"};
  auto nameUpTo = [&](size_t q) {
    // The name opens with a capital right after the head and its joining word.
    if (q > p || !isUpper(q)) return false;
    int words = 0;
    for (size_t i = q; i < p;) {
      if (lower[i] == ' ' || lower[i] == '-' || lower[i] == '/') {
        ++i;
        continue;
      }
      size_t e = i;
      while (e < p && lower[e] != ' ' && lower[e] != '-' && lower[e] != '/') ++e;
      const std::string_view w = lower.substr(i, e - i);
      if (++words > 6 || std::ranges::find(kEnd, w) != std::end(kEnd)) return false;
      if (!isUpper(i) && std::ranges::find(kJoin, w) == std::end(kJoin)) return false;
      // A figure or a sentence's end («Reparto di Medicina. Insufficienza …») is no name's.
      for (char c : w)
        if (text::IsAsciiDigit(static_cast<unsigned char>(c)) || c == '.') return false;
      i = e;
    }
    return true;
  };
  for (const auto& h : heads) {
    for (size_t at = window.rfind(h); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : window.rfind(h, at - 1)) {
      const size_t abs = from + at;
      if (abs > 0 && text::IsWordAt(lower, abs - 1)) continue;
      size_t q = abs + h.size();
      if (h.back() != '.' && q < lower.size() && text::IsWordAt(lower, q)) continue;
      while (q < p && lower[q] == ' ') ++q;
      if (nameUpTo(q)) return true;
      for (std::string_view c : kConnector)
        if (lower.substr(q).starts_with(c) && nameUpTo(q + c.size())) return true;
    }
  }
  // A letterhead may print the name before its kind («NEFROLOGIA E DIALISI - Ambulatorio …»): the
  // line opens with the name in capitals, the word among them, and a dash leads to the head.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t open = from;
  while (open > 0 && blank(lower[open - 1])) --open;
  if (open > 0 && lower[open - 1] != '\n' && lower[open - 1] != '|') return false;
  size_t q = from;
  while (q < p && blank(lower[q])) ++q;
  if (!isUpper(p) || (q < p && !nameUpTo(q))) return false;
  size_t i = p;
  for (int words = 0; i < lower.size() && words <= 6;) {
    while (i < lower.size() && blank(lower[i])) ++i;
    size_t e = i;
    while (e < lower.size() && text::IsWordAt(lower, e)) ++e;
    if (e == i) break;
    const std::string_view w = lower.substr(i, e - i);
    if (!isUpper(i) && std::ranges::find(kJoin, w) == std::end(kJoin)) return false;
    ++words;
    i = e;
  }
  static constexpr std::string_view kDashes[] = {"-", "\xE2\x80\x93", "\xE2\x80\x94"};
  const auto dash = std::ranges::find_if(kDashes, [&](std::string_view d) { return lower.substr(i).starts_with(d); });
  if (dash == std::end(kDashes)) return false;
  i += dash->size();
  while (i < lower.size() && blank(lower[i])) ++i;
  return std::ranges::any_of(heads, [&](const std::string& h) {
    return lower.substr(i).starts_with(h) && (h.back() == '.' || !text::IsWordAt(lower, i + h.size()));
  });
}

bool isAllergyContext(std::string_view text, size_t p) {
  p = std::min(p, text.size());
  auto [b, from] = before(text, p, 80);
  std::string_view after = text.substr(p, std::min<size_t>(80, text.size() - p));
  size_t a = std::string_view::npos;
  for (auto m : kAllergyMarkers) {
    size_t at = b.rfind(m);
    if (at != std::string_view::npos && (a == std::string_view::npos || at > a)) a = at;
  }
  if (a != std::string_view::npos) {
    bool heading = false;
    for (auto h : kTherapyHeadings) {
      size_t at = b.rfind(h);
      heading = heading || (at != std::string_view::npos && at > a);
    }
    if (!heading) return true;
  }
  // An intolerance written after the drug is that drug's only within its own clause: the next
  // sentence or list item speaks of another drug («valsartan 80 mg. Metformina non tollerata»).
  for (size_t i = 0; i < after.size(); ++i) {
    char c = after[i];
    bool decimal = i > 0 && i + 1 < after.size() && text::IsAsciiDigit(static_cast<unsigned char>(after[i - 1])) &&
                   text::IsAsciiDigit(static_cast<unsigned char>(after[i + 1]));
    if (c == ';' || c == '\n' || ((c == '.' || c == ',') && !decimal)) {
      after = after.substr(0, i);
      break;
    }
  }
  for (auto ph : kIntolerancePhrases)
    if (after.find(ph) != std::string_view::npos) return !ripresoDopo(text, p);
  return false;
}

bool kwAdiacenteAVs(std::string_view text, size_t start, size_t end) {
  // A " vs" more than 45 bytes (plus its own 5) before the keyword or 45 after it cannot count,
  // so only that stretch is searched, not the whole text.
  size_t lo = std::min(start > 50 ? start - 50 : 0, text.size());
  size_t stop = end + 45 + 3;  // a " vs" starting 45 bytes after the keyword ends 3 bytes later
  std::string_view stretch = text.substr(lo, stop > lo ? stop - lo : 0);
  for (size_t k = stretch.find(" vs"); k != std::string_view::npos; k = stretch.find(" vs", k + 1)) {
    size_t at = lo + k;
    size_t after = at + 3;
    size_t len;
    if (after < text.size() && text[after] == ' ') len = 4;
    else if (text.substr(after, 2) == ". ") len = 5;
    else continue;
    if (at > start && at < end) return true;
    std::string_view gap;
    if (at <= start) gap = text.substr(std::min(at + len, start), start - std::min(at + len, start));
    else if (at >= end) gap = text.substr(end, at - end);
    else continue;
    if (gap.size() <= 45 && gap.find_first_of(".;\n") == std::string_view::npos) return true;
  }
  return false;
}

bool contestoEtichettaEsame(std::string_view text, size_t q) {
  q = std::min(q, text.size());
  size_t ls = q == 0 ? std::string_view::npos : text.rfind('\n', q - 1);
  std::string_view line = text.substr(ls == std::string_view::npos ? 0 : ls + 1);
  line = line.substr(0, q - (ls == std::string_view::npos ? 0 : ls + 1));
  if (size_t colon = line.rfind(':'); colon != std::string_view::npos) {
    std::string_view label = line.substr(0, colon);
    if (size_t cut = label.find_last_of(".;"); cut != std::string_view::npos) label.remove_prefix(cut + 1);
    label = text::TrimSpace(label);
    for (auto l : kExamLabels) {
      if (label == l) return true;
      if (label.size() > l.size() && label.ends_with(l) && label[label.size() - l.size() - 1] == ' ') return true;
    }
  }
  auto [raw, from] = before(text, q, 160);
  std::string joined = normalizeWrapNewlines(raw);
  std::string_view w = joined;
  if (size_t cut = w.find_last_of(".;\n"); cut != std::string_view::npos) w.remove_prefix(cut + 1);
  w = text::TrimSpace(w);
  if (w.find(':') != std::string_view::npos) return false;
  for (const auto& m : negationPatterns().examTitleMarkers) {
    if (!w.starts_with(m)) continue;
    if (w.size() == m.size() || !asciiWord(static_cast<unsigned char>(w[m.size()]))) return true;
  }
  return false;
}

bool contestoRigaBoilerplate(std::string_view text, size_t q) {
  q = std::min(q, text.size());
  size_t ls = q == 0 ? std::string_view::npos : text.rfind('\n', q - 1);
  ls = ls == std::string_view::npos ? 0 : ls + 1;
  size_t le = text.find('\n', q);
  if (le == std::string_view::npos) le = text.size();
  std::string_view line = text::TrimSpace(text.substr(ls, le - ls));
  if (line.size() > 11 && occurrences(text, line, 3) > 2) return true;
  auto span = [&](long a, long b) {
    size_t s = static_cast<size_t>(std::clamp<long>(a, 0, static_cast<long>(text.size())));
    size_t e = static_cast<size_t>(std::clamp<long>(b, 0, static_cast<long>(text.size())));
    return text.substr(s, e > s ? e - s : 0);
  };
  long lq = static_cast<long>(q);
  for (std::string_view s : {span(lq, lq + 20), span(lq - 10, lq + 10), span(lq - 20, lq)})
    if (s.size() > 15 && occurrences(text, s, 3) > 2) return true;
  return false;
}

bool contestoValoreNegato(std::string_view text, size_t q) {
  q = std::min(q, text.size());
  std::string_view w = text.substr(q, std::min<size_t>(48, text.size() - q));
  size_t stop = w.find_first_of(":.\n;");
  if (stop == std::string_view::npos || w[stop] != ':') return false;
  for (char ch : w.substr(0, stop)) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool ok = c == ' ' || c == '\'' || c == '(' || c == ')' || c == '-' || c == '/' || (c >= 'a' && c <= 'z') ||
              text::IsAsciiDigit(c) || c >= 0x80;
    if (!ok) return false;
  }
  std::string_view rest = text.substr(q + stop + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  for (auto v : kNegativeValues)
    if (rest.starts_with(v) && (rest.size() == v.size() || !asciiWord(static_cast<unsigned char>(rest[v.size()]))))
      return true;
  return false;
}

bool occorrenzaContestoValida(std::string_view text, std::string_view source, size_t q,
                              const std::vector<SectionRange>& ranges) {
  if (hasNegationPrefix(text, q, source) || isHypotheticalContext(text, q)) return false;
  for (const auto& r : ranges) {
    if (r.Start <= q && q < r.End) {
      if (r.Name != "checklist_patologie" || !casellaBarrata(text, q)) return false;
      break;
    }
  }
  if (contestoEtichettaEsame(text, q) || contestoRigaBoilerplate(text, q)) return false;
  return !contestoValoreNegato(text, q) && !hasFamilyHistoryContext(text, q);
}

bool keywordSigla(std::string_view kw) {
  if (kw.find_first_of(" \t-/") != std::string_view::npos) return false;
  size_t n = static_cast<size_t>(std::count_if(kw.begin(), kw.end(), [](char c) { return c != '.'; }));
  return n >= 1 && n <= 5;
}

std::pair<size_t, size_t> sentenceAtStops(std::string_view lower, size_t at) {
  auto stop = [&](size_t i) {
    char c = lower[i];
    if (c == '\n' || c == ';') return true;
    return c == '.' && (i + 1 >= lower.size() || lower[i + 1] == ' ' || lower[i + 1] == '\n' || lower[i + 1] == '\r');
  };
  size_t s = std::min(at, lower.size());
  while (s > 0 && !stop(s - 1)) --s;
  size_t e = std::min(at, lower.size());
  while (e < lower.size() && !stop(e)) ++e;
  return {s, e};
}

}  // namespace breluna::engine
