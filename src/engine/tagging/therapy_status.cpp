#include "engine/tagging/therapy_status.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "common/text.h"
#include "engine/knowledge/drug_suspension.h"
#include "engine/tagging/farmaci_atc.h"

namespace breluna::engine {
namespace {

re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

bool wordAt(std::string_view s, size_t i) { return i < s.size() && text::IsWordAt(s, i); }


// The last occurrence of phrase in s that starts a word (and ends one, unless the phrase ends
// in a blank or an apostrophe); npos when none.
size_t lastPhrase(std::string_view s, std::string_view phrase, bool wholeWord) {
  if (phrase.empty() || phrase.size() > s.size()) return std::string_view::npos;
  for (size_t at = s.rfind(phrase); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : s.rfind(phrase, at - 1)) {
    if (at > 0 && wordAt(s, at - 1)) continue;
    char last = phrase.back();
    if (wholeWord && last != ' ' && last != '\'' && wordAt(s, at + phrase.size())) continue;
    return at;
  }
  return std::string_view::npos;
}

bool containsWordStart(std::string_view s, std::string_view phrase) {
  for (size_t at = s.find(phrase); at != std::string_view::npos; at = s.find(phrase, at + 1)) {
    if (phrase.front() == ' ' || at == 0 || !wordAt(s, at - 1)) return true;
  }
  return false;
}

}  // namespace

bool sentenceEnd(std::string_view s, size_t i) {
  char c = s[i];
  if (c == ';' || c == '!' || c == '?' || c == '\n') return true;
  if (c != '.') return false;
  bool digitBefore = i > 0 && text::IsAsciiDigit(static_cast<unsigned char>(s[i - 1]));
  bool digitAfter = i + 1 < s.size() && text::IsAsciiDigit(static_cast<unsigned char>(s[i + 1]));
  return !(digitBefore && digitAfter);
}

size_t sentenceStartBefore(std::string_view s, size_t pos, size_t window) {
  size_t start = pos > window ? pos - window : 0;
  for (size_t i = pos; i > start; --i)
    if (sentenceEnd(s, i - 1)) return i;
  return start;
}

size_t sentenceEndAfter(std::string_view s, size_t from, size_t window) {
  size_t stop = std::min(s.size(), from + window);
  for (size_t i = from; i < stop; ++i)
    if (sentenceEnd(s, i)) return i;
  return stop;
}

namespace {

// The word that starts at `at` (after blanks), letters only.
std::string_view wordFrom(std::string_view s, size_t at) {
  while (at < s.size() && s[at] == ' ') ++at;
  size_t end = at;
  while (end < s.size() && wordAt(s, end)) ++end;
  return s.substr(at, end - at);
}

// A participle whose object follows it speaks of that object, not of the drug before it:
// «…, sospesa metformina», «ripreso il ramipril», «ripresa di malattia».
bool governsAnotherObject(std::string_view s, size_t afterWord) {
  std::string_view next = wordFrom(s, afterWord);
  if (next.empty()) return false;
  static constexpr std::string_view kOf[] = {"di", "del", "della", "dello", "dei", "delle", "dell"};
  if (std::ranges::find(kOf, next) != std::end(kOf)) return true;
  static constexpr std::string_view kArticle[] = {"il", "lo", "la", "l", "i", "gli", "le"};
  if (std::ranges::find(kArticle, next) != std::end(kArticle)) {
    size_t at = s.find(next, afterWord) + next.size();
    while (at < s.size() && (s[at] == ' ' || s[at] == '\'')) ++at;
    // «sospeso il 12/03»: a date, not an object.
    if (at < s.size() && text::IsAsciiDigit(static_cast<unsigned char>(s[at]))) return false;
    // «ripreso il giorno successivo», «la settimana dopo»: a time, not an object either.
    static constexpr std::string_view kTime[] = {"giorno", "giorni", "settimana", "settimane", "mese", "mesi",
                                                 "mattino", "mattina", "pomeriggio", "sera", "dì"};
    return std::ranges::find(kTime, wordFrom(s, at)) == std::end(kTime);
  }
  return ResolveFarmaco(next).has_value();
}

// The report says the drug was taken up again later in the same sentence («sospeso per 3 giorni
// per l'intervento, poi ripreso»; «non tollerata nel 2019, ripresa da giugno»).
bool resumedAfter(std::string_view lower, size_t end, const drugSuspensionConfig& cfg) {
  size_t stop = sentenceEndAfter(lower, end, 200);
  std::string_view rest = lower.substr(end, stop - end);
  for (const auto& w : cfg.ResumeWords) {
    for (size_t at = rest.find(w); at != std::string_view::npos; at = rest.find(w, at + 1)) {
      if ((at > 0 && wordAt(rest, at - 1)) || wordAt(rest, at + w.size())) continue;
      // «sospeso per ripresa dei sintomi»: the word is the reason, not the drug taken again.
      std::string_view lead = rest.substr(0, at);
      while (!lead.empty() && lead.back() == ' ') lead.remove_suffix(1);
      if (lead.ends_with(" per") || lead.ends_with(" a") || lead.ends_with(" di") || lead.ends_with(" la")) continue;
      // «non più ripresa», «mai ripreso», «senza essere ripreso»: the drug was not taken again.
      static const RE2 kNotAgain(R"((?:^|\W)(?:non|mai|senza\s+essere)(?:\s+(?:più|piu'|piu|mai|stat[oaie]))*$)");
      if (RE2::PartialMatch(piece(lead), kNotAgain)) continue;
      if (!governsAnotherObject(rest, at + w.size())) return true;
    }
  }
  return false;
}

// After the drug's own clause, the next one opens with a participle of its suspension and
// governs no object of its own: «amiodarone 200 mg, interrotto a marzo per ipotiroidismo».
bool suspendedInNextClause(std::string_view lower, size_t comma, const drugSuspensionConfig& cfg) {
  size_t at = comma + 1;
  while (at < lower.size() && lower[at] == ' ') ++at;
  std::string_view rest = lower.substr(at, std::min<size_t>(lower.size() - at, 60));
  for (const auto& word : cfg.SuspensionKeywordsAfter) {
    if (!rest.starts_with(word) || wordAt(rest, word.size())) continue;
    // «…, sostituita da sitagliptin»: the drug after «da» or «con» replaces this one; it is no
    // object the participle speaks of instead.
    const bool replacedBy = word.ends_with(" da") || word.ends_with(" con");
    if (!replacedBy && governsAnotherObject(rest, word.size())) continue;
    return true;
  }
  return false;
}

// A drug the patient «ha assunto … fino al 03/2025», or «assunta fino a dicembre»: taken up to a
// time, so no longer. Taken «fino a oggi» or «fino alla visita odierna» it is still taken.
bool takenUntilThen(std::string_view before, std::string_view tail) {
  static const RE2 kTakenBefore(R"((?:^|\W)assunt[oaie](?:\s+\w+){0,2}\s*$)");
  static const RE2 kTakenAfter(R"((?:^|\W)assunt[oaie]\s+fino\s)");
  static const RE2 kUntil(R"((?:^|\W)fino\s+(?:(?:a|ad|al|alla|allo)(?:\W|$)|all'))");
  const re2::StringPiece b(before.data(), before.size()), t(tail.data(), tail.size());
  if (!RE2::PartialMatch(t, kUntil)) return false;
  if (!RE2::PartialMatch(b, kTakenBefore) && !RE2::PartialMatch(t, kTakenAfter)) return false;
  static constexpr std::string_view kStillNow[] = {"oggi", "odiern", "tuttora", "attual", "ancora"};
  return std::ranges::none_of(kStillNow, [&](std::string_view w) { return tail.find(w) != std::string_view::npos; });
}

// An arrow from the drug to another drug is a switch: «letrozolo -> exemestane», «paroxetina →
// sertralina». An arrow to a number is a new dose of the same drug («ramipril 5 -> 10 mg») and
// stops nothing.
bool switchedByArrow(std::string_view tail) {
  for (std::string_view arrow : {std::string_view("->"), std::string_view("→"), std::string_view("=>")}) {
    size_t at = tail.find(arrow);
    if (at == std::string_view::npos) continue;
    std::string_view next = wordFrom(tail, at + arrow.size());
    if (next.size() >= 4 && ResolveFarmaco(next).has_value()) return true;
  }
  return false;
}

}  // namespace

bool ripresoDopo(std::string_view lower, size_t from) {
  return from < lower.size() && resumedAfter(lower, from, drugSuspension());
}

bool farmacoNonPiuAssunto(std::string_view lower, size_t pos, size_t len) {
  const drugSuspensionConfig& cfg = drugSuspension();
  if (pos >= lower.size()) return false;
  len = std::min(len, lower.size() - pos);
  if (resumedAfter(lower, pos + len, cfg)) return false;

  // The sentence before the drug, at most the window wide.
  const size_t window = static_cast<size_t>(std::max(cfg.WindowCharsBefore, 0));
  size_t start = sentenceStartBefore(lower, pos, window);
  std::string_view before = lower.substr(start, pos - start);
  // «si sostituisce olanzapina con quetiapina»: the drug the verb governs is stopped, the one after
  // «con» (or «da») is what the patient takes now.
  for (std::string_view verb : cfg.ReplacementVerbsBefore) {
    size_t at = lastPhrase(before, verb, true);
    if (at == std::string_view::npos) continue;
    std::string_view governed = before.substr(at + verb.size());
    if (containsWordStart(governed, "con") || containsWordStart(governed, "da") || containsWordStart(governed, "in favore") ||
        containsWordStart(governed, "a favore"))
      break;
    // «si sostituisce litio carbonato con litio a rilascio prolungato»: the same molecule in
    // another form goes on.
    std::string_view name = lower.substr(pos, len);
    name = name.substr(0, std::min(name.find(' '), name.size()));
    const size_t sentenceEnd = std::min(lower.find_first_of(".;", pos + len), lower.size());
    std::string_view rest = lower.substr(pos + len, sentenceEnd - (pos + len));
    const size_t with = rest.find(" con ");
    if (with != std::string_view::npos && name.size() >= 4 && containsWordStart(rest.substr(with), name)) break;
    return true;
  }
  for (const auto& phrase : cfg.SuspensionVerbsBefore) {
    size_t at = lastPhrase(before, phrase, true);
    if (at == std::string_view::npos) continue;
    std::string_view governed = before.substr(at + phrase.size());
    bool broken = false;
    for (const auto& b : cfg.ClauseBreakers)
      if (!b.empty() && containsWordStart(governed, b)) {
        broken = true;
        break;
      }
    if (!broken) return true;
  }

  // The words right after the drug, within the same clause: its dose or a bracket may stand
  // between, another drug of a list may not.
  const size_t after = static_cast<size_t>(std::max(cfg.WindowCharsAfter, 0));
  size_t end = pos + len;
  size_t stop = std::min(lower.size(), end + after);
  auto decimalComma = [&](size_t i) {
    return i > 0 && i + 1 < lower.size() && text::IsAsciiDigit(static_cast<unsigned char>(lower[i - 1])) &&
           text::IsAsciiDigit(static_cast<unsigned char>(lower[i + 1]));
  };
  bool atComma = false;
  for (size_t i = end; i < stop; ++i)
    if ((lower[i] == ',' && !decimalComma(i)) || sentenceEnd(lower, i)) {
      stop = i;
      atComma = lower[i] == ',';
      break;
    }
  std::string_view tail = lower.substr(end, stop - end);
  if (takenUntilThen(before, tail)) return true;
  if (switchedByArrow(tail)) return true;
  // «insulina glargine (valutare switch a degludec)»: a change only weighed stops nothing yet.
  static const RE2 kWeighed(R"((?:^|\W)(?:valutar\w*|eventual\w*|possibil\w*|qualora|se|propost[oaie]|si\s+propone|in\s+caso)\W)");
  for (const auto& word : cfg.SuspensionKeywordsAfter)
    if (size_t at = lastPhrase(tail, word, true); at != std::string_view::npos) {
      std::string_view lead = tail.substr(0, at + 1);
      if (!RE2::PartialMatch(piece(lead), kWeighed)) return true;
    }
  return atComma && suspendedInNextClause(lower, stop, cfg);
}

}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// The sentence around a mention: from the last sentence end before it (at most `window` back)
// to the next one after it (at most `window` on); commas do not end it.
std::pair<size_t, size_t> sentenceAround(std::string_view s, size_t pos, size_t end, size_t window) {
  return {sentenceStartBefore(s, pos, window), sentenceEndAfter(s, end, window)};
}

// A phrase of `phrases` in `before` whose scope reaches its end: no clause breaker after it, and
// at most `reach` bytes between the phrase and the end.
// A completion word written whole, with its ending («conclusi»), is that word only, not the
// start of a longer one (the heading «Conclusioni:»); a stem («terminat», «pregress») takes any ending.
bool writtenWhole(std::string_view w) { return !w.empty() && std::string_view("aeiou").find(w.back()) != std::string_view::npos; }

// ownPreposition: the «a» right after the phrase's word is its own («candidato a …», «inizierà a
// breve …»), not the «a» of a change to another drug that ends its clause.
bool governs(std::string_view before, const std::vector<std::string>& phrases, const std::vector<std::string>& breakers,
             size_t reach = std::string_view::npos, bool wholeWhenWritten = false, bool ownPreposition = false) {
  for (const auto& phrase : phrases) {
    size_t at = lastPhrase(before, phrase, wholeWhenWritten && writtenWhole(phrase));
    if (at == std::string_view::npos) continue;
    std::string_view governed = before.substr(at + phrase.size());
    if (ownPreposition) {
      size_t w = 0;
      while (w < governed.size() && wordAt(governed, w)) ++w;
      std::string_view rest = governed.substr(w);
      if ((rest.starts_with(" a ") || rest.starts_with(" ad ")) && !rest.starts_with(" a favore"))
        governed = rest.substr(rest[2] == ' ' ? 2 : 3);
    }
    if (governed.size() > reach) {
      // The word the phrase begins runs on («pregressa»): the reach counts from its end.
      size_t w = 0;
      while (w < governed.size() && wordAt(governed, w)) ++w;
      if (governed.size() - w > reach) continue;
    }
    bool broken = std::any_of(breakers.begin(), breakers.end(),
                              [&](const std::string& b) { return !b.empty() && containsWordStart(governed, b); });
    if (!broken) return true;
  }
  return false;
}

bool anyWordStart(std::string_view s, const std::vector<std::string>& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const std::string& p) { return !p.empty() && containsWordStart(s, p); });
}

// The four-digit years 1950-2099 written in s.
std::vector<int> yearsIn(std::string_view s) {
  std::vector<int> out;
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (i > 0 && text::IsAsciiDigit(static_cast<unsigned char>(s[i - 1]))) continue;
    if (i + 4 < s.size() && text::IsAsciiDigit(static_cast<unsigned char>(s[i + 4]))) continue;
    bool digits = true;
    int y = 0;
    for (size_t k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if (!text::IsAsciiDigit(c)) {
        digits = false;
        break;
      }
      y = y * 10 + (c - '0');
    }
    if (digits && y >= 1950 && y <= 2099) out.push_back(y);
  }
  return out;
}

// A bounded course: «per 6 mesi», «per tre settimane», «6 cicli», «sei cicli», «x 4 cicli».
bool boundedCourse(std::string_view sentence) {
  static const RE2 kCourse(
      R"((?:\bper\s+(?:\d+|un|una|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|dodici)\s+(?:mes[ei]|ann[oi]|settiman[ae]|giorn[oi]|cicli|ciclo)\b|\b(?:\d+|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|dodici)\s+(?:cicli|somministrazioni)\b|\bdal\s+\d{4}\s+al\s+\d{4}\b))");
  return RE2::PartialMatch(re2::StringPiece(sentence.data(), sentence.size()), kCourse);
}

// The sentence after the one ending at `end` opens with a participle of completion that speaks of
// the course just named: its end alone («Terminata.»), or with a date, a way or a time
// («Conclusa nel 2024», «Completata il 12/03», «Terminata regolarmente a gennaio»). A participle
// that governs a new object («Completata la stadiazione», «Terminata TC») speaks of that object.
bool completedInNextSentence(std::string_view lower, size_t end) {
  if (end >= lower.size() || lower[end] != '.') return false;
  size_t at = end + 1;
  while (at < lower.size() && (lower[at] == ' ' || lower[at] == '\t')) ++at;
  static constexpr std::string_view kEnded[] = {"terminat", "completat", "conclus", "ultimat"};
  std::string_view word = wordFrom(lower, at);
  if (word.size() < 8 || std::ranges::none_of(kEnded, [&](std::string_view e) {
        return word.starts_with(e) && word.size() == e.size() + 1 && std::string_view("oaie").find(word.back()) != std::string_view::npos;
      }))
    return false;
  size_t after = at + word.size();
  while (after < lower.size() && lower[after] == ' ') ++after;
  if (after >= lower.size() || lower[after] == '.' || lower[after] == ',' || lower[after] == ';' || lower[after] == '\n') return true;
  std::string_view next = wordFrom(lower, after);
  static constexpr std::string_view kWhen[] = {"nel", "nell", "a", "ad", "in", "regolarmente", "senza", "dopo", "da", "come", "ormai"};
  if (std::ranges::find(kWhen, next) != std::end(kWhen)) return true;
  // «Conclusa il 12/03/2024», «terminata al 6° ciclo»: an article before a date or a count.
  if (next == "il" || next == "al") {
    size_t d = after + next.size();
    while (d < lower.size() && lower[d] == ' ') ++d;
    return d < lower.size() && text::IsAsciiDigit(static_cast<unsigned char>(lower[d]));
  }
  return false;
}

}  // namespace

bool cicliAncoraDaFare(std::string_view lowerSentence) {
  // A count is a number or a number word; «6 cicli», «sei somministrazioni».
  static constexpr std::string_view kCount =
      R"((\d{1,2}|un[oa]?|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|undici|dodici))";
  static constexpr std::string_view kUnit = R"((?:cicl[oi]|somministrazion[ei]|sedut[ae]|infusion[ei]|frazion[ei]))";
  // «3 dei 6 cicli», «3 su 6 cicli», «3/6 cicli», then «3 cicli su 6», «3 cicli dei 6».
  static const RE2 kPartThenWhole(std::string(R"((?:^|[^\w°]))") + std::string(kCount) +
                                  R"(\s*°?\s*(?:/|su|sui|sulle|dei|delle|degli|di)\s*)" + std::string(kCount) + R"(\s+)" +
                                  std::string(kUnit));
  static const RE2 kPartUnitWhole(std::string(R"((?:^|[^\w°]))") + std::string(kCount) + R"(\s*°?\s+)" + std::string(kUnit) +
                                  R"(\s+(?:su|dei|delle|di)\s+(?:\w+\s+)?)" + std::string(kCount) + R"((?:\W|$))");
  auto value = [](const std::string& w) {
    static const std::pair<std::string_view, int> kWords[] = {
        {"un", 1},    {"uno", 1},    {"una", 1},  {"due", 2},  {"tre", 3},     {"quattro", 4}, {"cinque", 5},
        {"sei", 6},   {"sette", 7},  {"otto", 8}, {"nove", 9}, {"dieci", 10},  {"undici", 11}, {"dodici", 12}};
    if (!w.empty() && text::IsAsciiDigit(static_cast<unsigned char>(w[0]))) return std::stoi(w);
    for (const auto& [k, v] : kWords)
      if (w == k) return v;
    return 0;
  };
  re2::StringPiece in(lowerSentence.data(), lowerSentence.size());
  std::string done, planned;
  for (const RE2* re : {&kPartThenWhole, &kPartUnitWhole}) {
    re2::StringPiece rest = in;
    while (RE2::FindAndConsume(&rest, *re, &done, &planned)) {
      const int d = value(done), p = value(planned);
      if (d > 0 && p > d) return true;
    }
  }
  return false;
}

std::string_view statoTerapiaMenzione(std::string_view lower, size_t pos, size_t len, int reportYear,
                                      bool inHospitalCourse, size_t clauseEnd) {
  if (pos >= lower.size()) return kStatoInCorso;
  len = std::min(len, lower.size() - pos);
  if (farmacoNonPiuAssunto(lower, pos, len)) return kStatoSospeso;
  const drugSuspensionConfig& cfg = drugSuspension();
  const size_t window = static_cast<size_t>(std::max(cfg.WindowCharsBefore, 0));
  auto [start, stop] = sentenceAround(lower, pos, pos + len, window);
  if (clauseEnd > pos + len && clauseEnd < stop) stop = clauseEnd;
  std::string_view before = lower.substr(start, pos - start);
  std::string_view after = lower.substr(pos + len, stop - (pos + len));
  std::string_view sentence = lower.substr(start, stop - start);

  if (anyWordStart(after, cfg.TaperEndWords)) return kStatoConcluso;
  // «goserelin (fino a 12/2024)», «ramipril 5 mg fino al 2023»: an end the drug's own words date
  // in a year before the report's is over, whatever the rest of the sentence says of other drugs.
  if (reportYear > 0) {
    static const RE2 kOwnEnd(
        R"(^[^,;()]{0,25}?\(?\s*fino\s+(?:a|al|all'|alla)\s+(?:\d{1,2}[/.-])?(?:\d{1,2}[/.-])?((?:19|20)\d\d)\b)");
    int year = 0;
    if (RE2::PartialMatch(piece(after), kOwnEnd, &year) && year > 1900 && year < reportYear) return kStatoConcluso;
  }
  // A completion word after the drug belongs to it in the same clause («chemioterapia adiuvante
  // con epirubicina completata»): before any comma or clause breaker, within a short reach.
  constexpr size_t kAfterReach = 60;
  std::string_view near = after.substr(0, std::min(after.size(), kAfterReach));
  for (size_t i = 0; i < near.size(); ++i) {
    bool decimal = i > 0 && i + 1 < near.size() && text::IsAsciiDigit(static_cast<unsigned char>(near[i - 1])) &&
                   text::IsAsciiDigit(static_cast<unsigned char>(near[i + 1]));
    if (near[i] == ',' && !decimal) {
      near = near.substr(0, i);
      break;
    }
  }
  // A participle after «viene», «vengono» is a present passive: «insulina … viene praticata ogni
  // sera» is taken now, not over.
  auto presentPassive = [](std::string_view lead) {
    while (!lead.empty() && lead.back() == ' ') lead.remove_suffix(1);
    return lead.ends_with(" viene") || lead.ends_with(" vengono");
  };
  bool completedAfter = false;
  for (const auto& w : cfg.CompletionWords) {
    for (size_t at = near.find(w); at != std::string_view::npos && !completedAfter; at = near.find(w, at + 1)) {
      if (at > 0 && wordAt(near, at - 1)) continue;
      if (writtenWhole(w) && wordAt(near, at + w.size())) continue;
      if (anyWordStart(near.substr(0, at), cfg.ClauseBreakers)) break;
      if (!presentPassive(near.substr(0, at))) completedAfter = true;
    }
  }
  // Before the drug a completion word governs it only from close by («pregressa chemioterapia»,
  // «completata terapia con»): further back it speaks of another finding of the sentence.
  constexpr size_t kCompletionReach = 40;
  // The words just before the drug, where a participle or a completion word governs it.
  const std::string_view lead = before.substr(before.size() > kCompletionReach ? before.size() - kCompletionReach : 0);
  // «trattata con», «sottoposto a», «curato mediante» right before the drug: a course told as given.
  static const RE2 kTreatedByLead(R"((?:^|\W)(?:trattat[oaie]|curat[oaie]|sottopost[oaie])\s+(?:con|a|ad|mediante)\s+(?:\w+\s+){0,2}$)");
  const bool toldAsGiven = RE2::PartialMatch(piece(lead), kTreatedByLead);
  if ((completedAfter || governs(before, cfg.CompletionWords, cfg.ClauseBreakers, kCompletionReach, true)) &&
      !cicliAncoraDaFare(sentence))
    return kStatoConcluso;
  // The follow-up a course is followed by says it is over: «in follow-up dopo chemioterapia
  // adiuvante», «sorveglianza oncologica post radioterapia».
  {
    static const RE2 kFollowUpAfter(
        R"((?:^|\W)(?:follow[- ]?up|sorveglianza)(?:\s+\w+){0,2}\s+(?:dopo|post)(?:\s*-\s*|\s+)(?:\w+\s+){0,3}$)");
    std::string_view lead = before.substr(before.size() > 80 ? before.size() - 80 : 0);
    if (RE2::PartialMatch(piece(lead), kFollowUpAfter)) return kStatoConcluso;
  }
  // A course named as the time of another event: «dopo la radioterapia», «al termine della
  // chemioterapia» place the event after it, so it is over; «durante la chemioterapia» is a past
  // course when the sentence dates the event in an earlier year and says nothing runs now
  // («episodio depressivo nel 2021, insorto durante la chemioterapia»).
  {
    static const RE2 kTimeOf(
        R"((?:^|\W)(dopo|al\s+termine|durante)\s+(?:(?:la|il|lo|i|le|gli|della|del|dello|dei|delle|degli)\s+|l['’]\s*|dell['’]\s*)?$)");
    std::string_view lead = before.substr(before.size() > 40 ? before.size() - 40 : 0);
    std::string when;
    if (RE2::PartialMatch(piece(lead), kTimeOf, &when)) {
      static const std::vector<std::string> kNow = {"in corso", "in atto", "attualmente", "tuttora", "prosegue", "attuale"};
      if (when != "durante" && !anyWordStart(after, kNow)) return kStatoConcluso;
      if (when == "durante" && reportYear > 0 && !anyWordStart(sentence, kNow)) {
        std::vector<int> years = yearsIn(sentence);
        if (!years.empty() && *std::max_element(years.begin(), years.end()) < reportYear) return kStatoConcluso;
      }
    }
  }
  // A sentence of its own that opens with the course's end and names nothing else: «Chemioterapia
  // adiuvante FOLFOX per 12 cicli. Terminata nel 2024.»
  if (completedInNextSentence(lower, sentenceEndAfter(lower, pos + len, window))) return kStatoConcluso;
  // «trattato con radioterapia radicale nel 2014»: a treatment the clause gives a past year of
  // its own, with a past participle just before it, was a course of that year, not a therapy now.
  // «cistite nel 2019, trattata con ossigeno iperbarico, risolta»: the treatment of an illness the
  // next clause gives as healed ended with it.
  {
    static const RE2 kTreatedWith(R"((?:^|\W)(?:trattat[oaie]|curat[oaie])\s+(?:con|mediante)\s+(?:\w+\s+){0,2}$)");
    static const RE2 kHealedNext(R"(^[^.;,]{0,40},\s*(?:poi\s+|quindi\s+)?(?:risolt[oaie]|guarit[oaie]|regredit[oaie])\b)");
    if (RE2::PartialMatch(piece(lead), kTreatedWith) &&
        RE2::PartialMatch(piece(after), kHealedNext))
      return kStatoConcluso;
  }
  if (reportYear > 0) {
    static const RE2 kTreatedBy(R"((?:^|\W)(?:trattat[oaie]|sottopost[oaie]|eseguit[oaie]|effettuat[oaie])\s+(?:con|a|ad)\s+(?:\w+\s+){0,2}$)");
    static const RE2 kInYear(R"(^(?:\s*\w+){0,3}\s+nel\s+(\d{4})\b)");
    int year = 0;
    if (RE2::PartialMatch(piece(lead), kTreatedBy) &&
        RE2::PartialMatch(piece(near), kInYear, &year) && year > 1900 && year < reportYear)
      return kStatoConcluso;
  }
  // «ricaduta a marzo, trattata con metilprednisolone 1 g ev per 5 giorni»: a treatment told with
  // a past participle and bounded to days or weeks in its own clause was the short course of an
  // episode the report recounts, not a drug taken now, unless the sentence says it still runs.
  {
    static const RE2 kDaysOrWeeks(
        R"((?:^|\W)(?:per|x)\s+(?:\d{1,2}|un|una|due|tre|quattro|cinque|sei|sette|otto|dieci|quindici)\s+(?:giorn[oi]|gg|settiman[ae])\b)");
    static const std::vector<std::string> kStillRunning = {"in corso", "in atto", "attualmente", "tuttora", "prosegue", "ancora"};
    if (toldAsGiven && RE2::PartialMatch(piece(near), kDaysOrWeeks) && !anyWordStart(sentence, kStillRunning))
      return kStatoConcluso;
  }
  if (reportYear > 0) {
    static const std::vector<std::string> kRunning = {"in corso", "in atto", "attualmente", "tuttora", "prosegue", "iniziat", "avviat"};
    std::vector<int> years = yearsIn(sentence);
    if (!years.empty() && *std::max_element(years.begin(), years.end()) < reportYear && boundedCourse(sentence) &&
        !anyWordStart(sentence, kRunning))
      return kStatoConcluso;
  }
  // «trattato con ABVD x 4 (2019)», «sottoposta a R-CHOP ×6 nel 2018»: a course counted by its
  // cycles right after the name, told with a past participle in a sentence of past years, was
  // given then. A posology's «x 2» follows a dose, never the name itself.
  if (reportYear > 0) {
    static const RE2 kCountedCycles(R"(^\s*(?:x|×)\s*\d{1,2}(?:\s+cicli)?(?:\W|$))");
    static const std::vector<std::string> kRunning = {"in corso", "in atto", "attualmente", "tuttora", "prosegue"};
    // The years of the mention's own line of the sentence: a heading's date before a colon
    // («Visita del 29/10/2026 … Diagnosi: …») is the report's, not the course's.
    std::string_view own = before.substr(before.size() > 100 ? before.size() - 100 : 0);
    if (const size_t colon = own.rfind(':'); colon != std::string_view::npos) own = own.substr(colon + 1);
    std::vector<int> years = yearsIn(own);
    std::string_view rest = lower.substr(std::min(lower.size(), pos + len), 20);
    // The treatment joined to such a course («… con R-CHOP x 6 + radioterapia di consolidamento»)
    // went with it.
    static const RE2 kJoinedToCounted(
        R"((?:^|\W)(?:trattat[oaie]|sottopost[oaie]|curat[oaie])\s+(?:con|a|ad|mediante)\s+[\w-]+\s*(?:x|×)\s*\d{1,2}(?:\s+cicli)?\s*(?:\+|\be\b|,)\s*(?:\w+\s+){0,2}$)");
    std::string_view wider = before.substr(before.size() > 70 ? before.size() - 70 : 0);
    const bool counted = (toldAsGiven && RE2::PartialMatch(piece(rest), kCountedCycles)) ||
                         RE2::PartialMatch(piece(wider), kJoinedToCounted);
    if (!years.empty() && *std::max_element(years.begin(), years.end()) < reportYear && counted && !anyWordStart(sentence, kRunning))
      return kStatoConcluso;
  }
  // «ha assunto desametasone solo nel 2019»: a drug taken only in a past year was taken then, not now.
  if (reportYear > 0) {
    static const RE2 kTookBefore(R"((?:^|\W)(?:assunt[oaie]|utilizzat[oaie]|somministrat[oaie])(?:\s+\w+){0,2}\s*$)");
    static const RE2 kOnlyInYear(R"(^[^,;]{0,40}?\s(?:solo|soltanto|unicamente|esclusivamente)\s+(?:nel|nell'anno)\s+(\d{4})\b)");
    int year = 0;
    if (RE2::PartialMatch(piece(lead), kTookBefore) &&
        RE2::PartialMatch(piece(after), kOnlyInYear, &year) && year > 1900 && year < reportYear)
      return kStatoConcluso;
  }
  // A radiotherapy is a course of weeks: one its own clause dates in an earlier year («Nel 2023
  // radioterapia adiuvante», «Radioterapia sul letto operatorio 2023») ended then, unless its
  // sentence says it goes on («in corso», «seduta 12 di 25»).
  if (reportYear > 0) {
    const std::string_view name = lower.substr(pos, len);
    if (name.starts_with("radioterap") || name == "rt") {
      size_t from = pos;
      while (from > start && std::string_view(",;:\n").find(lower[from - 1]) == std::string_view::npos) --from;
      size_t to = pos + len;
      while (to < stop && std::string_view(",;\n").find(lower[to]) == std::string_view::npos && !sentenceEnd(lower, to)) ++to;
      static const std::vector<std::string> kRunning = {"in corso", "in atto", "attualmente", "tuttora", "prosegu",
                                                        "sedut"};
      const std::vector<int> years = yearsIn(lower.substr(from, to - from));
      if (!years.empty() && *std::max_element(years.begin(), years.end()) < reportYear &&
          !anyWordStart(sentence, kRunning))
        return kStatoConcluso;
    }
  }
  if (governs(before, cfg.PlannedWords, cfg.ClauseBreakers, std::string_view::npos, false, true)) return kStatoProgrammato;
  if (inHospitalCourse) return kStatoRicovero;
  return kStatoInCorso;
}

int giorniDelCiclo(std::string_view posologia) {
  static const RE2 kLength(
      R"((?i)(?:\bper|\bx)\s+(\d{1,3}|un|una|due|tre|quattro|cinque|sei|sette|otto|dieci|quindici|venti|trenta)\s+(giorn[oi]|gg|settiman[ae]|mes[ei])\b)");
  std::string n, unit;
  re2::StringPiece in(posologia.data(), posologia.size());
  if (!RE2::FindAndConsume(&in, kLength, &n, &unit)) return 0;
  // «per 21 giorni ogni 28», «per 14 giorni su 21»: the days of each cycle of a schedule that
  // repeats, not a course that ends.
  static const RE2 kRepeats(R"((?i)^\s*(?:ogni|su|/|di\s+(?:ogni|un)\s+ciclo|al\s+mese|a\s+cicli)(?:\W|$))");
  if (RE2::PartialMatch(in, kRepeats)) return 0;
  static const std::pair<std::string_view, int> kWords[] = {{"un", 1},     {"una", 1},     {"due", 2},      {"tre", 3},
                                                            {"quattro", 4}, {"cinque", 5},  {"sei", 6},      {"sette", 7},
                                                            {"otto", 8},    {"dieci", 10},  {"quindici", 15}, {"venti", 20},
                                                            {"trenta", 30}};
  int count = 0;
  if (text::IsAsciiDigit(static_cast<unsigned char>(n[0]))) count = std::stoi(n);
  for (const auto& [w, v] : kWords)
    if (text::AsciiLower(n) == w) count = v;
  const std::string u = text::AsciiLower(unit);
  const int perUnit = u.starts_with("sett") ? 7 : u.starts_with("mes") ? 31 : 1;
  return count * perUnit;
}

bool proceduraProgrammata(std::string_view lower, size_t pos, size_t len) {
  if (pos >= lower.size()) return false;
  len = std::min(len, lower.size() - pos);
  const drugSuspensionConfig& cfg = drugSuspension();
  constexpr size_t kWindow = 160;
  auto [start, stop] = sentenceAround(lower, pos, pos + len, kWindow);
  std::string_view before = lower.substr(start, pos - start);
  std::string_view after = lower.substr(pos + len, stop - (pos + len));
  for (const auto& phrase : cfg.ProcedurePlanBefore) {
    size_t at = lastPhrase(before, phrase, false);
    if (at != std::string_view::npos && !anyWordStart(before.substr(at + phrase.size()), cfg.ProcedureDoneWords)) return true;
  }
  // Right after the name, before a comma opens another clause («… in lista d'attesa»); or opening
  // the clause after that comma, which then still speaks of it («impianto di ICD, in valutazione»),
  // unless a year or a word of a procedure done stands before the comma: «portatore di ICD dal
  // 2020, da discutere la programmazione» speaks of a device in place.
  std::string_view rest = after;
  after = after.substr(0, std::min<size_t>(after.size(), 50));
  if (size_t comma = after.find(','); comma != std::string_view::npos) {
    after = after.substr(0, comma);
    std::string_view open = rest.substr(comma + 1);
    while (!open.empty() && (open.front() == ' ' || open.front() == '\t')) open.remove_prefix(1);
    static const std::vector<std::string> kCarrier = {"portator", "portatric"};
    const bool placed = anyWordStart(after, cfg.ProcedureDoneWords) ||
                        !yearsIn(after).empty() ||
                        anyWordStart(before, kCarrier);
    if (!placed)
      for (const auto& phrase : cfg.ProcedurePlanAfter)
        if (open.starts_with(phrase)) return true;
  }
  for (const auto& phrase : cfg.ProcedurePlanAfter) {
    size_t at = after.find(phrase);
    while (at != std::string_view::npos && at > 0 && wordAt(after, at - 1)) at = after.find(phrase, at + 1);
    if (at != std::string_view::npos && !anyWordStart(after.substr(0, at), cfg.ProcedureDoneWords)) return true;
  }
  return false;
}

}  // namespace breluna::engine
