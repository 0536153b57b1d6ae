#include "engine/profile/certificate_label.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <vector>

#include "common/text.h"
#include "engine/model/profilo_clinico.h"
#include "engine/profile/label_number_agreement.h"

namespace breluna::engine {

namespace {

constexpr std::array<std::string_view, 15> kDanglingPhrases = {
    " sottoposto a", " sottoposta a", " sottoposti a", " sottoposte a", " trattato con",
    " trattata con", " trattati con", " trattate con", " operato di",   " operata di",
    " operati di",   " operate di",   " intervento di", " intervento per", " in trattamento con",
};

// Drops trailing characters of `set` (each entry one UTF-8 character).
template <size_t N>
std::string TrimRightOf(std::string s, const std::array<std::string_view, N>& set) {
  for (bool again = true; again && !s.empty();) {
    again = false;
    for (std::string_view c : set)
      if (text::HasSuffix(s, c)) {
        s.resize(s.size() - c.size());
        again = true;
        break;
      }
  }
  return s;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool HasComparison(std::string_view s) {
  for (std::string_view sign : {"<", ">", "=", "≥", "≤"})
    if (text::Contains(s, sign)) return true;
  return false;
}

std::string DropComparisonGroups(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t open = s.find('(', i);
    if (open == std::string::npos) break;
    const size_t close = s.find(')', open);
    if (close == std::string::npos) break;
    if (!HasComparison(std::string_view(s).substr(open, close - open))) {
      out.append(s, i, close + 1 - i);
    } else {
      out.append(s, i, open - i);
      while (!out.empty() && IsAsciiSpace(out.back())) out.pop_back();
    }
    i = close + 1;
  }
  out.append(s, std::min(i, s.size()));
  return std::string(text::TrimSpace(out));
}

// Bytes of the qualifier separator character at q[i] ("," "-" or "—"), 0 when there is none.
size_t SeparatorAt(std::string_view q, size_t i) {
  if (q[i] == ',' || q[i] == '-') return 1;
  if (q.substr(i).starts_with("—")) return std::string_view("—").size();
  return 0;
}

// One part of a qualifier and the separator written after it (blanks around the separator
// character belong to the separator); the last part has none.
struct QualifierPart {
  std::string_view text, separator;
};

std::vector<QualifierPart> SplitQualifier(std::string_view q) {
  std::vector<QualifierPart> parts;
  size_t start = 0;
  for (size_t i = 0; i < q.size();) {
    const size_t len = SeparatorAt(q, i);
    if (len == 0) {
      ++i;
      continue;
    }
    size_t b = i;
    while (b > start && IsAsciiSpace(q[b - 1])) --b;
    size_t e = i + len;
    while (e < q.size() && IsAsciiSpace(q[e])) ++e;
    parts.push_back({q.substr(start, b - start), q.substr(b, e - b)});
    start = i = e;
  }
  parts.push_back({q.substr(start), {}});
  return parts;
}

}  // namespace

std::string stripTrailingPrepositionPhrase(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kPunct = {" ", ",", ";", ".", "-"};
  std::string s = TrimRightOf(std::string(text), kPunct);
  // Same byte length as s, so a tail found in it is cut from s at the same offset.
  const std::string low = text::ToLowerKeep(s);
  for (std::string_view phrase : kDanglingPhrases)
    if (text::HasSuffix(low, phrase))
      return std::string(text::TrimSpace(std::string_view(s).substr(0, s.size() - phrase.size())));
  return s;
}

std::string cleanLabelForCertificate(std::string_view label) {
  std::string s(label);
  if (text::HasSuffix(s, " NAS")) s.resize(s.size() - 4);
  s = text::ReplaceAll(s, " - ", ", ");
  s = DropComparisonGroups(s);
  for (std::string prev; prev != s;) {
    prev = s;
    s = stripTrailingPrepositionPhrase(s);
  }
  static constexpr std::array<std::string_view, 7> kTail = {" ", ",", ";", ".", "-", "—", "–"};
  return std::string(text::TrimSpace(TrimRightOf(std::move(s), kTail)));
}

std::string stripTokensAlreadyInLabel(std::string_view qualifier, std::string_view label) {
  if (qualifier.empty() || label.empty()) return std::string(qualifier);
  // "post-ischemica" in the label says what the qualifier "post ischemica" says.
  const std::string prepared = text::ReplaceAll(text::ToLower(label), "-", " ");
  std::string kept;
  for (const auto& part : SplitQualifier(qualifier)) {
    std::string_view t = text::TrimSpace(part.text);
    if (t.empty() || text::Contains(prepared, text::ToLower(t))) continue;
    // «Adenocarcinoma del retto operato» already says «con pregresso intervento chirurgico»; in
    // «… operato con metastasi epatiche» the qualifier is the metastases' own operation.
    if (text::ToLower(t) == "con pregresso intervento chirurgico" &&
        std::ranges::any_of(std::array<std::string_view, 4>{" operato", " operata", " operati", " operate"},
                            [&](std::string_view w) { return text::HasSuffix(text::TrimSpace(prepared), w); }))
      continue;
    kept.append(part.text).append(part.separator);
  }
  static constexpr std::array<std::string_view, 4> kTail = {" ", ",", "—", "-"};
  return TrimRightOf(std::string(text::TrimSpace(kept)), kTail);
}

std::string StripIncompatibleQualifiers(std::string_view qualifier, std::string_view label) {
  if (qualifier.empty() || label.empty()) return std::string(qualifier);
  const std::string low = text::ToLower(label);
  if (isQualifierIncompatibleMultiWord(low, qualifier)) return "";
  const auto words = text::Fields(qualifier);
  if (words.empty()) return std::string(qualifier);
  std::vector<std::string> kept;
  for (std::string_view w : words) {
    std::string_view form = w;
    auto isPunct = [](char c) { return std::string_view(",.;:()[]").find(c) != std::string_view::npos; };
    while (!form.empty() && isPunct(form.front())) form.remove_prefix(1);
    while (!form.empty() && isPunct(form.back())) form.remove_suffix(1);
    if (!form.empty() &&
        (isQualifierIncompatible(low, form) || isQualifierIncompatibleCondSpecific(low, text::ToLower(form))))
      continue;
    kept.emplace_back(w);
  }
  return text::Join(kept, " ");
}

std::string stripParentLabelResidue(std::string_view label) {
  std::string out(label);
  for (size_t open = out.find('('); open != std::string::npos; open = out.find('(', open)) {
    size_t close = out.find(')', open);
    if (close == std::string::npos) break;
    const std::string inner = std::string(text::TrimSpace(std::string_view(out).substr(open + 1, close - open - 1)));
    const std::string lo = text::ToLower(inner);
    std::string with;
    bool replace = false;
    // The parent's residue names the parent by its label, capital first; «(in terapia)» stays.
    const size_t head = lo.starts_with("per ") ? 4 : (lo.starts_with("in ") || lo.starts_with("da ")) ? 3 : 0;
    if (head && inner.size() > head && inner[head] >= 'A' && inner[head] <= 'Z') {
      replace = true;
    } else if (lo.starts_with("secondaria a ") || lo.starts_with("secondario a ")) {
      std::string cause = inner.substr(13);
      std::string lc = text::ToLower(cause);
      // A tail the label already writes («in trattamento dialitico») is not written twice.
      const std::string before = text::ToLower(out.substr(0, open));
      for (size_t sp = lc.find(' '); sp != std::string::npos; sp = lc.find(' ', sp + 1)) {
        const std::string tail = lc.substr(sp + 1);
        if (tail.find(' ') != std::string::npos && text::Contains(before, tail)) {
          lc = std::string(text::TrimSpace(lc.substr(0, sp)));
          break;
        }
      }
      // The cause is written once: not again when the label already names it.
      if (!text::Contains(text::ToLower(out.substr(0, open)), lc)) with = "da " + lc;
      replace = true;
    }
    if (!replace) {
      open = close + 1;
      continue;
    }
    size_t from = open;
    while (from > 0 && out[from - 1] == ' ') --from;
    out.replace(from, close + 1 - from, with.empty() ? "" : " " + with);
    open = from;
  }
  return std::string(text::TrimSpace(out));
}

std::string ReportsWording(const ProfiloCondizione& c, std::string label) {
  // A catalogue wording that offers two sites or kinds («… del bronco o del polmone», «… toracica
  // o lombare») keeps the one the reports name; when they name both or neither it stays whole.
  static const RE2 either(R"(^(.*?)((?:(?:del|della|dello|degli|delle|dei|di)\s+|dell['’])?)([a-zàèéìòù]+)\s+o\s+((?:(?:del|della|dello|degli|delle|dei|di)\s+|dell['’])?)([a-zàèéìòù]+)\b(.*)$)");
  // An alternative is a whole word. A "word" an apostrophe joins to the next («o dell'LDH», whose
  // acronym the expression does not read, or an elision it does not know, «all'anca o …») is an
  // elided article: choosing by it would glue what is left into «transaminasi'LDH».
  auto apostrophe = [](std::string_view s, bool atEnd) {
    for (std::string_view a : {"'", "’"})
      if (atEnd ? s.ends_with(a) : s.starts_with(a)) return true;
    return false;
  };
  std::string head, p1, w1, p2, w2, tail;
  if (RE2::FullMatch(label, either, &head, &p1, &w1, &p2, &w2, &tail) && w1.size() >= 4 && w2.size() >= 4 && !head.empty() &&
      !apostrophe(head, true) && !apostrophe(tail, false)) {
    std::string said;
    for (const auto& d : c.Derivazioni) said += " " + d.Keyword + " " + d.FraseVerbatim;
    // A spinal level the reports give names its region («L5-S1» is lumbar, «D12» thoracic).
    for (const auto& site : c.Modifiers.Sedi) {
      const std::string l = text::ToLower(site);
      if (l.size() < 2 || l.size() > 3 || !std::isdigit(static_cast<unsigned char>(l[1]))) continue;
      if (l[0] == 'l' || l[0] == 's') said += " lombare";
      else if (l[0] == 'd' || l[0] == 't') said += " toracico dorsale";
      else if (l[0] == 'c') said += " cervicale";
    }
    said = text::ToLower(said);
    auto stem = [](const std::string& w) { return text::ToLower(w.substr(0, std::min<size_t>(w.size(), 5))); };
    const bool one = text::Contains(said, stem(w1)), two = text::Contains(said, stem(w2));
    if (one != two) label = head + (one ? p1 + w1 : p2 + w2) + tail;
  }
  // A past event is not also acute: «Infarto miocardico pregresso acuto» reads «Pregresso infarto
  // miocardico».
  static const RE2 pastAcute(R"((?i)^(.+?)\s+(pregress[oa])\s+acut[oa]\b(.*)$)");
  std::string noun, past, rest;
  if (RE2::FullMatch(label, pastAcute, &noun, &past, &rest)) {
    std::string lowered = noun;
    if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z') lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
    past[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(past[0])));
    label = past + " " + lowered + rest;
  }
  // Nor a past infarction with the words of its site between: «Pregresso infarto miocardico
  // anteriore acuto» (the report's «infarto miocardico acuto anteriore nel 2014») reads without
  // «acuto». Only the infarction: a past «insufficienza renale acuta» is another illness without it.
  static const RE2 pastThenAcute(R"((?i)^(pregress[oa]\s+infarto\s.+?)\s+acut[oa]\b(.*)$)");
  std::string before, after;
  if (RE2::FullMatch(label, pastThenAcute, &before, &after)) label = before + after;
  return label;
}

bool GradeWordOnItsNoun(std::string& label, std::string& qualifier) {
  static const RE2 kGradeWord(R"((?i)lieve|liev[ei]|moderat[aoie]|grav[ei]|sever[aoie])");
  const std::string q(text::TrimSpace(qualifier));
  if (!RE2::FullMatch(q, kGradeWord)) return false;
  const std::string low = text::ToLower(label);
  size_t at = std::string::npos;
  for (std::string_view clause : {" con ", " senza "})
    if (const size_t found = low.find(clause); found != std::string::npos && found > 0) at = std::min(at, found);
  if (at == std::string::npos) return false;
  // Only a word that agrees with the disease's noun, the label's first word, is that noun's grade
  // («Coxartrosi … severa»); one that does not («Esiti di ictus … moderata») is the clause's own.
  // A noun in «-si» is a feminine singular («coxartrosi», «emiparesi»); another one in «-i» a plural.
  const std::string noun = low.substr(0, low.find(' '));
  const char g = static_cast<char>(std::tolower(static_cast<unsigned char>(q.back())));
  const bool feminineInSi = noun.ends_with("si");
  const bool plural = noun.ends_with('i') && !feminineInSi;
  const bool agrees = g == 'e'   ? !plural
                      : g == 'a' ? noun.ends_with('a') || feminineInSi
                      : g == 'o' ? noun.ends_with('o')
                                 : plural;
  if (!agrees) return false;
  label.insert(at, " " + q);
  qualifier.clear();
  return true;
}

}  // namespace breluna::engine
