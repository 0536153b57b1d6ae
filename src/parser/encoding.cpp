/*
 * Repairs extracted text in three independent ways: literal substitutions, a rune-by-rune decoding
 * pass and whole-word regular expressions. The substitution lists run in list order, each pair
 * working on the result of the ones before it, so moving an entry can change the outcome. The
 * encoding repair sends its result through the whitespace normalisation, while the word repairs do
 * not. The pair lists and compiled patterns are built at first use, then only read.
 */
#include "parser/encoding.h"

#include <mutex>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::parser {

namespace {

// The characters Windows-1252 assigns to 0x80-0x9F; 0 where it assigns none (0x81, 0x8D, 0x8F,
// 0x90, 0x9D).
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Keys are the split, truncated or glued forms; each is also applied with its first byte
// upper-cased (key and correction alike). "nessun aterapi" comes before "aterapia" so that
// "nessun aterapia" reads "nessuna terapia" rather than "nessun a terapia".
const std::vector<std::pair<std::string, std::string>>& SplitWordPairs() {
  // Built once and deliberately left on the heap, so no destructor runs at exit while other code
  // may still read the list.
  static const auto* pairs = [] {
    auto* v = new std::vector<std::pair<std::string, std::string>>;
    const char* blankInserted[] = {
        "g iorni",        "g iorno",        "g iornaliera", "ba se del",     "ba se",        "te rapia",
        "pa ziente",      "di agnosi",      "di missione",  "ri covero",     "de stra",      "si nistra",
        "bi laterale",    "in tervento",    "chi rurgico",  "chi rurgica",   "in sufficienza", "ne oplasia",
        "ne oplastica",   "car diopatia",   "car diaco",    "car diaca",     "ar teriosa",   "ip ertensione",
        "ip otiroidismo", "ne urosensoriale", "ne uropatia", "po lineuropatia", "os teoporosi", "spon diloartrosi",
        "me tatarso",     "sc ompenso",     "me tformina",  "cr eatinina",   "em oglobina",  "tri gliceridi",
        "co lesterolo",   "al bumina",      "bi lirubina",  "fr attura",     "im aging",
    };
    for (const char* k : blankInserted) {
      std::string fix(k);
      fix.erase(fix.find(' '), 1);  // the inserted blank is always the first one ("ba se del")
      v->emplace_back(k, std::move(fix));
    }
    // Matching ignores word boundaries, so the trailing blank in some keys matters: without it
    // "ricontattat" would also match inside "ricontattata" and give "ricontattataa".
    const std::pair<const char*, const char*> others[] = {
        {"in sulinina", "insulina"},  {"ba del", "base del"},          {"Esae ", "Esame "},
        {"esae ", "esame "},          {"ricontattat ", "ricontattata "}, {"pregreeso", "pregresso"},
        {"pregreessa", "pregressa"},  {"nessun aterapi", "nessuna terapi"}, {"aterapia", "a terapia"},
        {"Sidnrome", "Sindrome"},     {"sidnrome", "sindrome"},        {"cervcaile", "cervicale"},
        {"PRescrizioni", "Prescrizioni"},
    };
    for (const auto& [k, c] : others) v->emplace_back(k, c);
    return v;
  }();
  return *pairs;
}

const std::vector<std::pair<std::string, std::string>>& GluedWordPairs() {
  static const std::vector<std::pair<std::string, std::string>> pairs = {
      {"prestazioneè", "prestazione è"},
      {"pazienteè", "paziente è"},
      {"pazientecon", "paziente con"},
      {"terapiacon", "terapia con"},
      {"diagnosidi", "diagnosi di"},
      {"amputazioneultimi", "amputazione ultimi"},
      {"aspecifichedell", "aspecifiche dell"},
      {"Ombracardiomediastinica", "Ombra cardiomediastinica"},
      {"ombracardiomediastinica", "ombra cardiomediastinica"},
      {"Diagnosialla", "Diagnosi alla"},
      {"diagnosialla", "diagnosi alla"},
      {"necessitàamputazione", "necessita' amputazione"},
  };
  return pairs;
}

// Changes a first byte in a-z only. A key that already starts with a capital comes back unchanged,
// which lets ApplyPairs skip its second pass.
std::string Capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

void ApplyPairs(std::string& s, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [key, fix] : pairs) {
    if (text::Contains(s, key)) s = text::ReplaceAll(s, key, fix);
    std::string capKey = Capitalised(key);
    if (capKey != key && text::Contains(s, capKey)) s = text::ReplaceAll(s, capKey, Capitalised(fix));
  }
}

// One compiled OCR variant: the observed word as a whole word in any case, and its correction.
struct ocrVariantPattern {
  // Held by pointer because an RE2 cannot be copied, while the entry can still be moved as the
  // vector grows.
  std::unique_ptr<RE2> re;
  std::string rewrite;  // the correct text, escaped for RE2's rewrite syntax
};

// The first caller loads the rules and concurrent callers wait for it. A document that fails to
// load leaves the list empty for the rest of the process; there is no second attempt.
const std::vector<ocrVariantPattern>& OCRVariantPatterns() {
  static std::once_flag once;
  static std::vector<ocrVariantPattern> patterns;
  std::call_once(once, [] {  // loadOCRVariants
    auto doc = jsondoc::Load("ocr_variants.json");
    if (!doc || !doc->is_object()) return;
    auto it = doc->find("variants");
    if (it == doc->end() || !it->is_array()) return;
    for (const auto& rule : *it) {
      if (!rule.is_object()) continue;
      if (jsondoc::GetString(rule, "confidence") != "high") continue;
      std::string observed = jsondoc::GetString(rule, "observed");
      std::string correct = jsondoc::GetString(rule, "correct");
      // An empty observed word would compile to two bare word boundaries and insert the correction
      // at each of them; an empty correction would delete the word.
      if (observed.empty() || correct.empty()) continue;
      RE2::Options opts;
      opts.set_case_sensitive(false);
      opts.set_log_errors(false);
      // The observed word is quoted so that a dot or bracket in it matches only itself.
      auto re = std::make_unique<RE2>("\\b" + RE2::QuoteMeta(observed) + "\\b", opts);
      if (!re->ok()) continue;
      // In a rewrite string a backslash followed by a digit names a group, so each backslash is
      // doubled to come out as a literal one.
      patterns.push_back({std::move(re), text::ReplaceAll(correct, "\\", "\\\\")});
    }
  });
  return patterns;
}

}  // namespace

// Zero means both "outside 0x80-0x9F" and "unassigned", so callers must test for it before using
// the result.
char32_t windows1252Char(unsigned char b) {
  if (b < 0x80 || b > 0x9F) return 0;
  return kWindows1252[b - 0x80];
}

std::string fixOCRSplitWords(std::string_view in) {
  std::string s(in);
  ApplyPairs(s, SplitWordPairs());

  // Truncated sides, lower case only.
  for (const char* side : {"destr", "sinistr"}) {
    for (char after : {'\n', ' ', '.'}) {
      // "destr." becomes "destra.". The following character is part of the key, so the complete
      // word "destra" is not touched, nor is a truncated one at the very end of the text.
      std::string key = std::string(side) + after;
      if (text::Contains(s, key)) s = text::ReplaceAll(s, key, std::string(side) + "a" + after);
    }
  }

  while (text::Contains(s, "..")) s = text::ReplaceAll(s, "..", ".");
  // Needs the runs of dots collapsed first: ".. ." has become ". ." by now and ends as a single
  // ".".
  s = text::ReplaceAll(s, ". .", ".");

  for (const char* unit : {" mmHg", " mg", " ml", " g/dl", " g/dL", " pg/ml", " pg/mL", " ng/ml", " ng/L", " mEq/L",
                           " U/L", " x10", " %", " bpm", " B/min", " ml/min"}) {
    // Drops a stray dot between a value and its unit: "13.5. g/dL" becomes "13.5 g/dL". The units
    // match as prefixes, so " mg" also covers " mg/dl".
    std::string key = std::string(".") + unit;
    if (text::Contains(s, key)) s = text::ReplaceAll(s, key, unit);
  }

  // A blank after a comma between two ASCII letters, and after a full stop before a capital
  // unless it closes a number or the titles Dr. and Dott.
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    out += static_cast<char>(c);
    if (i + 1 >= s.size()) continue;
    unsigned char next = static_cast<unsigned char>(s[i + 1]);
    // Requiring letters on both sides leaves decimal commas such as "1,38" alone. A UTF-8 accented
    // letter beside the comma is not ASCII, so no blank is added there either.
    if (c == ',' && i > 0 && text::IsAsciiLetter(static_cast<unsigned char>(s[i - 1])) && text::IsAsciiLetter(next)) {
      out += ' ';
    } else if (c == '.' && next >= 'A' && next <= 'Z') {
      // "dolore.Si" becomes "dolore. Si", while "38.Paziente" and "Dr.Rossi" stay as they are. The
      // index checks come first so that a stop near the start of the text does not read before it.
      bool digitBefore = i > 0 && text::IsAsciiDigit(static_cast<unsigned char>(s[i - 1]));
      bool dr = i >= 2 && s[i - 2] == 'D' && s[i - 1] == 'r';
      // Comparing only "ott" accepts both "Dott." and "dott.".
      bool dott = i >= 3 && s[i - 3] == 'o' && s[i - 2] == 't' && s[i - 1] == 't';
      if (!digitBefore && !dr && !dott) out += ' ';
    }
  }
  s = std::move(out);

  ApplyPairs(s, GluedWordPairs());
  return s;
}

std::string normalizeUnicodeWhitespace(std::string_view in) {
  bool ascii = true;
  for (unsigned char c : in) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(in);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    int len;
    char32_t cp = text::DecodeRune(in, i, &len);
    switch (cp) {
      case 0x00A0: case 0x2007: case 0x2009: case 0x202F:
        out += ' ';
        break;
      // Dropped rather than turned into a blank, so a word with a soft hyphen inside it becomes
      // whole again.
      case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:
        break;
      case 0xFB00: out += "ff"; break;
      case 0xFB01: out += "fi"; break;
      case 0xFB02: out += "fl"; break;
      case 0xFB03: out += "ffi"; break;
      case 0xFB04: out += "ffl"; break;
      case 0xFB05: case 0xFB06: out += "st"; break;
      default:
        out.append(in.substr(i, len));  // invalid bytes too: this function does not repair encoding
    }
    i += len;
  }
  return out;
}

std::string ensureUTF8(std::string_view in) {
  bool clean = text::IsValidUTF8(in);
  if (clean) {
    // In valid UTF-8 the byte C2 can only begin a character, so this byte-pair test cannot match
    // across two characters.
    for (size_t i = 0; i + 1 < in.size(); ++i) {
      // U+0080-U+009F are encoded C2 80 - C2 9F.
      if (static_cast<unsigned char>(in[i]) == 0xC2 && static_cast<unsigned char>(in[i + 1]) <= 0x9F &&
          static_cast<unsigned char>(in[i + 1]) >= 0x80) {
        clean = false;
        break;
      }
    }
  }
  if (clean) return normalizeUnicodeWhitespace(in);

  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (size_t i = 0; i < in.size();) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int len;
    char32_t cp = text::DecodeRune(in, i, &len);
    // A genuine U+FFFD occupies three bytes, so a decoded length of one marks a byte that is not
    // valid UTF-8.
    bool invalid = cp == 0xFFFD && len == 1;
    if (!invalid) {
      // A C1 control is taken as a Windows-1252 byte that was encoded as a code point: U+0092
      // becomes U+2019, the right single quote. Unassigned ones such as U+0081 are kept.
      char32_t w = cp >= 0x80 && cp <= 0x9F ? windows1252Char(static_cast<unsigned char>(cp)) : 0;
      if (w) {
        text::AppendRune(out, w);
      } else {
        out.append(in.substr(i, len));
      }
      i += len;
      continue;
    }
    // A stray byte with no Windows-1252 entry is read as Latin-1, where byte and code point are
    // equal: 0xE8 becomes "è". Just one byte is consumed, so valid sequences after it are still
    // decoded normally.
    char32_t w = windows1252Char(b);
    text::AppendRune(out, w ? w : char32_t(b));
    ++i;
  }
  // Must follow the repair: a lone byte 0xA0 only becomes U+00A0 above, and is turned into a plain
  // blank here.
  return normalizeUnicodeWhitespace(out);
}

std::string CorrectOCRVariants(std::string_view in) {
  const auto& patterns = OCRVariantPatterns();
  std::string s(in);
  // Rules run in document order on the same string, so a later rule can match text that an earlier
  // one wrote.
  for (const auto& p : patterns) RE2::GlobalReplace(&s, *p.re, p.rewrite);
  return s;
}

}  // namespace breluna::parser
