/*
 * Reads a patient's personal data from the fiscal code and from medical reports, and merges the
 * readings into one record that keeps the source of each value. initAnagraficaExtractor has to run
 * first: it compiles the expressions and hands the checked place registry to a table built at the
 * first lookup. LeggiAnagrafica then reads one report on its own, without the fiscal code, keeping
 * name candidates and raw field texts. ExtractAnagrafica merges them in falling precedence: fiscal
 * code, CDA headers, report text. A filled field is not replaced, so between equal sources the
 * earlier report wins.
 */
#include "engine/tagging/anagrafica_extractor.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/lazy_table.h"
#include "engine/knowledge/fiscal_code.h"

namespace breluna::engine {

namespace {

// The registry of places of birth, built at its first use.
struct Places {
  std::unordered_map<std::string, std::string> foreignCountries;  // "Z100" -> "ALBANIA"
  std::unordered_map<std::string, std::string> municipalities;    // "F205" -> "MILANO"
  // Municipality names as the registry writes them (capitals): the list of known places of
  // birth. The views point into the values of `municipalities`, whose nodes never move (the
  // table is moved whole, which keeps its nodes).
  std::unordered_set<std::string_view> municipalityNames;
};
LazyTable<Places> places;

// Bytes of a report's text that are searched; a label further down is not read.
constexpr size_t kTextWindow = 2000;
// Bytes on each side of a name match that are searched for a signatory's words.
constexpr size_t kContextMargin = 80;
// Longest source text kept for a match, in bytes, the closing dots included.
constexpr size_t kMatchLimit = 80;

// The expressions, compiled once in stage 1 (a failure stops the start there).
struct Patterns {
  // The only expression with two groups, surname and first name. A line break, slash, comma or
  // semicolon must part the two fields: «Cognome: ROSSI / Nome: MARIA» gives «ROSSI » and «MARIA»,
  // trimmed later by nameOf. Under (?i) the capital classes match small letters too.
  RE2 cognomeNome{R"((?i)\bcognome\s*[:e]\s*([A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ' \-]{1,40})\s*[\n\r/;,]+\s*nome\s*[:e]\s*([A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ' \-]{1,40}))",
                  RE2::Quiet};
  // Up to five words on one line, since only spaces and tabs may part them. As (?i) lets
  // small-letter words in, the group can run past the name, and nameOf cuts it.
  RE2 cognomeENome{R"((?i)\bcognome\s+e\s+nome\s*[:e]?\s*([A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ']+(?:[ \t]+[A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ']+){0,4}))",
                   RE2::Quiet};
  RE2 paziente{R"((?i)\bpaziente\s*[:e]\s*([A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ']+(?:[ \t]+[A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ']+){0,3}))", RE2::Quiet};
  // Has no (?i), unlike the others: each word must open with a capital, so the name ends before
  // the first small-letter word of the sentence.
  RE2 signore{R"(\b(?:Sig\.?(?:ra)?|Signor[ae]?)[ \t]+([A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ']+(?:[ \t]+[A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ']+){0,3}))",
              RE2::Quiet};
  // Takes one or two digits for day and month and needs four for the year, with «/», «-» or «.»
  // between them; normalizeDateForAnagrafica makes the form uniform.
  RE2 dataNascita{R"((?i)(?:data\s+(?:di\s+)?nascita|nato\s+il|nata\s+il|n\.?\s+il)\s*[:e]?\s*(\d{1,2}[\/\-\.]\d{1,2}[\/\-\.]\d{4}))",
                  RE2::Quiet};
  // The lazy group stops at the first « il», comma, semicolon or line end, and a province in
  // brackets stays outside it: «nato a Milano (MI) il ...» gives «Milano».
  RE2 luogoNascita{R"((?i)(?:nato\s+a|nata\s+a|luogo\s+(?:di\s+)?nascita|n\.?\s+a)\s*[:e]?\s*([A-ZÀÈÉÌÒÙ][A-ZÀÈÉÌÒÙa-zà-ÿ' \-]{2,40}?)(?:\s+\([A-Z]{2}\))?(?:\s+il\b|[\n\r,;]|$))",
                   RE2::Quiet};
  // The value must open with a street word, so a town alone after the label gives no match. Commas
  // belong to the value, which runs to a line end, a semicolon or the end of the window.
  RE2 residenza{R"((?i)(?:residenza|residente\s+(?:in|a)|indirizzo)\s*[:e]?\s*((?:via|viale|piazza|corso|vicolo|piazzale|largo|str\.?|c\.so|c\.po|loc\.?|fraz\.?|borgo)\s+[A-Za-zÀ-ÿ0-9 ',\-\./]{3,80}?)(?:[\n\r;]|$))",
                RE2::Quiet};
  RE2 domicilio{R"((?i)(?:domicilio|domiciliat[oa]\s+(?:in|a))\s*[:e]?\s*((?:via|viale|piazza|corso|vicolo|piazzale|largo|str\.?|c\.so|c\.po|loc\.?|fraz\.?|borgo)\s+[A-Za-zÀ-ÿ0-9 ',\-\./]{3,80}?)(?:[\n\r;]|$))",
                RE2::Quiet};
  RE2 tessera{R"((?i)(?:tessera\s+sanitaria|cod\.?\s*ts|n\.?\s*tessera)\s*[:e]?\s*([0-9A-Z]{6,20}))", RE2::Quiet};
  // The patient's own health authority is a labelled field of the patient block («ASL di
  // appartenenza: ASL Roma 2», «Azienda sanitaria di residenza: ...»). A health authority named
  // anywhere else is the issuing structure of the report (its letterhead), never the patient's.
  RE2 asl{R"((?i)\b(?:a\.?s\.?l\.?|a\.?u\.?s\.?l\.?|u\.?l\.?s\.?s\.?|azienda\s+sanitaria(?:\s+locale)?)[ \t]+(?:di[ \t]+)?(?:appartenenza|residenza|dell['’][ \t]*assistit[oa])[ \t]*[:\-–]?[ \t]*([^\n\r;\t]{2,80}))",
          RE2::Quiet};
  RE2 medico{R"((?i)(?:medico\s+(?:di\s+base|curante|di\s+medicina\s+generale)|m\.?m\.?g\.?)\s*[:e]?\s*((?:dr|dott|dr\.ssa|dott\.ssa|dottoressa|dottor)\.?\s*[A-ZÀÈÉÌÒÙ][A-Za-zÀ-ÿ'. \-]{2,40}?)(?:[\n\r;]|$))",
             RE2::Quiet};
  // The last character must be a digit, which keeps closing punctuation and spaces out of the
  // number.
  RE2 telefono{R"((?i)(?:tel\.?(?:efono)?|recapito(?:\s+telefonico)?|cell\.?(?:ulare)?)\s*[:e]?\s*(\+?[0-9][0-9 \/().\-]{5,19}[0-9]))",
               RE2::Quiet};
  RE2 esenzioni{R"((?i)esenzion[ei]\s*[:e]?\s*([0-9A-Z][0-9A-Za-zÀ-ÿ ,.()'\/\-]{2,180}?)(?:[\n\r;]|$))", RE2::Quiet};

  // The loader checks and counts only the expressions listed here, so a new member has to be added
  // or its compile error would not stop the start.
  std::vector<const RE2*> all() const {
    return {&cognomeNome, &cognomeENome, &paziente, &signore, &dataNascita, &luogoNascita, &residenza,
            &domicilio,   &tessera,      &asl,      &medico,  &telefono,    &esenzioni};
  }
};
// Null until initAnagraficaExtractor has run; LeggiAnagrafica then returns the CDA fields alone.
std::unique_ptr<Patterns> patterns;

// The first match of re in s: the whole match and group 1 (and 2 when asked), with offsets.
struct Found {
  // Byte offsets into the searched view, so they are valid only against that same view.
  size_t start = 0, end = 0;
  std::string whole, g1, g2;
};
std::optional<Found> firstMatch(const RE2& re, std::string_view s) {
  re2::StringPiece m[3];
  // One slot for the whole match plus one per group, at most three: cognomeNome uses 3, the
  // one-group expressions 2.
  int n = std::min(3, re.NumberOfCapturingGroups() + 1);
  if (!re.Match(re2::StringPiece(s.data(), s.size()), 0, s.size(), RE2::UNANCHORED, m, n)) return std::nullopt;
  Found f;
  f.start = static_cast<size_t>(m[0].data() - s.data());
  f.end = f.start + m[0].size();
  f.whole.assign(m[0].data(), m[0].size());
  // A group that took no part in the match has null data, and its string stays empty.
  if (n > 1 && m[1].data()) f.g1.assign(m[1].data(), m[1].size());
  if (n > 2 && m[2].data()) f.g2.assign(m[2].data(), m[2].size());
  return f;
}

// dd/mm/yyyy of the UTC calendar day of t (the code's birth date is midnight UTC; the CDA header's
// birth time keeps the wall time of its own offset in UTC).
std::string formatDMYUTC(Time t) {
  // Rounds down rather than toward zero: a time before 1970 is negative, and truncating it would
  // give the following day.
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  return Sprintf("%02d/%02d/%04d", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                 static_cast<int>(ymd.year()));
}

// 0xD7 is the multiplication sign, which sits among the accented capitals of Latin-1.
bool isLatin1Capital(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDD && c != 0xD7); }

// The record being filled: a field takes its first value, with its source.
struct Filler {
  AnagraficaEstratta a;
  // Overwrites without asking, so the caller tests that the field is empty first. Value and source
  // are written together, which keeps Sources in step with the fields.
  void set(std::string& field, const char* key, std::string value, std::string file, std::string match) {
    field = std::move(value);
    a.Sources[key] = AnagraficaSource{std::move(file), std::move(match)};
  }
};

// Surname and first name from a match of one of the name expressions; nullopt when it is no
// plausible name or stands in a signatory's context.
std::optional<NomeScritto> nameOf(std::string_view window, const Found& m, bool twoGroups) {
  NomeScritto n;
  if (twoGroups) {
    n.Cognome = cleanAnagraficaToken(m.g1);
    n.Nome = cleanAnagraficaToken(m.g2);
    if (!isPlausibleNameToken(n.Cognome) || !isPlausibleNameToken(n.Nome)) return std::nullopt;
  } else {
    // With one group the first word becomes the surname and the following plausible words the
    // first name: «ROSSI MARIA ANNA» gives «ROSSI» and «MARIA ANNA». Fewer than two plausible
    // words at the start give no name.
    std::string group = cleanAnagraficaToken(m.g1);
    auto words = text::Fields(group);
    if (words.size() < 2 || !isPlausibleNameToken(words[0]) || !isPlausibleNameToken(words[1])) return std::nullopt;
    n.Cognome = std::string(words[0]);
    // A patient block laid out as a table runs on into the next field's label («ROSSI MARIA
    // Sesso: F»): the name ends at the first word that cannot be part of it.
    std::vector<std::string> rest;
    for (size_t i = 1; i < words.size() && isPlausibleNameToken(words[i]); ++i) rest.emplace_back(words[i]);
    n.Nome = text::Join(rest, " ");
  }
  // The offsets of m refer to window, so this must be the view that firstMatch searched.
  if (looksLikeMMGContext(window, m.start, m.end)) return std::nullopt;
  n.Testo = truncateMatch(m.whole);
  return n;
}

// The fields of one report's reading, each taken where still empty: the first name that fits the
// code, then the value of each field, cleaned and checked as each needs.
void fromRecord(Filler& f, std::string_view cf, const AnagraficaScritta& w, const std::string& file) {
  AnagraficaEstratta& a = f.a;
  if (a.Cognome.empty() || a.Nome.empty())
    for (const NomeScritto& n : w.Nomi) {
      // A candidate is judged as a pair: if either half disagrees with the code, neither is used,
      // even when only one field is still empty.
      if (!looksConsistentWithCF(cf, n.Nome, n.Cognome)) continue;
      if (a.Cognome.empty()) f.set(a.Cognome, "cognome", n.Cognome, file, n.Testo);
      if (a.Nome.empty()) f.set(a.Nome, "nome", n.Nome, file, n.Testo);
      break;
    }
  // Fills target from the entry of w.Campi under key, which must be spelled as LeggiAnagrafica
  // writes it, or the field silently stays empty. When accept returns nothing the field also stays
  // empty, and a later report can still fill it. The source keeps the matched text, not the
  // cleaned value.
  auto field = [&](std::string& target, const char* key, auto accept) {
    if (!target.empty()) return;
    auto m = std::find_if(w.Campi.begin(), w.Campi.end(), [&](const auto& c) { return c.first == key; });
    if (m == w.Campi.end()) return;
    std::optional<std::string> v = accept(m->second.Valore);
    if (v) f.set(target, key, std::move(*v), file, m->second.Testo);
  };
  auto cleaned = [](const std::string& g1) -> std::optional<std::string> { return cleanAnagraficaToken(g1); };
  field(a.DataNascita, "data_nascita",
        [](const std::string& g1) -> std::optional<std::string> { return normalizeDateForAnagrafica(g1); });
  field(a.LuogoNascita, "luogo_nascita", [](const std::string& g1) -> std::optional<std::string> {
    std::string v = cleanAnagraficaToken(g1);
    if (!isComuneNotoOrAllCaps(v)) return std::nullopt;
    return v;
  });
  field(a.Residenza, "residenza", cleaned);
  // Must come after residenza: an address equal to the residence, letter case aside, is not
  // recorded as a separate domicile.
  field(a.Domicilio, "domicilio", [&](const std::string& g1) -> std::optional<std::string> {
    std::string v = cleanAnagraficaToken(g1);
    if (text::ToLower(v) == text::ToLower(a.Residenza)) return std::nullopt;
    return v;
  });
  field(a.TesseraSanitaria, "tessera_sanitaria", [](const std::string& g1) -> std::optional<std::string> {
    std::string v = cleanAnagraficaToken(g1);
    if (v.size() < 6 || v.size() > 20) return std::nullopt;
    return v;
  });
  field(a.ASLAppartenenza, "asl_appartenenza", [](const std::string& g1) -> std::optional<std::string> {
    // The name runs to the end of its line or to the next column of a patient block laid out
    // as a table («ASL Roma 2    Medico curante: ...»).
    std::string v(g1);
    // The cut has to precede cleanAnagraficaToken, which shrinks double spaces to one and would
    // erase the column gap: «ASL Roma 2    Medico curante» becomes «ASL Roma 2».
    if (size_t gap = v.find("  "); gap != std::string::npos) v.resize(gap);
    v = cleanAnagraficaToken(v);
    // A bare prefix («ASL», «ASL di») names no authority.
    std::string low = text::ToLower(v);
    // The last test drops a value with no plain letter or digit, such as a line of dashes left for
    // filling in.
    if (v.size() < 2 || low == "asl" || low == "asl di" || low == "azienda" ||
        low.find_first_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos)
      return std::nullopt;
    return v;
  });
  field(a.MedicoCurante, "medico_curante", cleaned);
  field(a.Telefono, "telefono",
        [](const std::string& g1) -> std::optional<std::string> { return std::string(text::TrimSpace(g1)); });
  field(a.Esenzioni, "esenzioni", [](const std::string& g1) -> std::optional<std::string> {
    std::string v = cleanAnagraficaToken(g1);
    if (v.size() <= 1) return std::nullopt;
    return v;
  });
}

// The flags about the fiscal code do not count, so a record holding nothing but flags is treated
// as empty by ExtractAnagrafica.
bool anyTextField(const AnagraficaEstratta& a) {
  for (const std::string* s : {&a.Nome, &a.Cognome, &a.DataNascita, &a.LuogoNascita, &a.Residenza, &a.Domicilio,
                               &a.TesseraSanitaria, &a.ASLAppartenenza, &a.MedicoCurante, &a.Telefono, &a.Esenzioni})
    if (!s->empty()) return true;
  return false;
}

}  // namespace

// Compiles the expressions, checks the registry row by row and installs the builder of the place
// table. A bad expression, a missing document or an invalid row stops the start with a message.
startup::LoadResult initAnagraficaExtractor(const jsondoc::Source& docs) {
  places.Reset();
  patterns = std::make_unique<Patterns>();
  for (const RE2* re : patterns->all())
    if (!re->ok()) return startup::StopStart(Errorf("anagrafica_extractor: %s: %s", re->pattern(), re->error()));

  auto raw = jsondoc::Raw(docs, kCodiciCatastaliDocument);
  if (!raw) return startup::StopStart(Errorf("%s: documento non trovato", kCodiciCatastaliDocument));
  // Every row is checked now, so a broken registry still stops the start; the maps are built
  // from the checked rows when a fiscal code or a birth place is first looked up.
  auto rows = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  rows->reserve(10100);
  size_t foreign = 0;
  std::string_view all = *raw;
  int lineNo = 0;
  bool header = true;
  for (size_t start = 0; start < all.size();) {
    size_t nl = all.find('\n', start);
    // A last line without a newline is still read: find gives npos, and the view runs to the end.
    std::string_view line = all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? all.size() : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines have already been counted, so an error reports the line's real position in the
    // document.
    if (line.empty() || line.front() == '#') continue;
    // The first line that is neither blank nor a comment is dropped whatever it holds, so the
    // registry must keep its header or it loses a row.
    if (header) {  // "codice;denominazione"
      header = false;
      continue;
    }
    // A line without a separator ends up with an empty name and is refused below.
    size_t sep = line.find(';');
    std::string_view code = sep == std::string_view::npos ? line : line.substr(0, sep);
    std::string_view name = sep == std::string_view::npos ? "" : text::TrimSpace(line.substr(sep + 1));
    if (code.size() != 4 || name.empty())
      return startup::StopStart(Errorf("%s: riga %d non valida: %q", kCodiciCatastaliDocument, lineNo, line));
    // Adds one for a code that starts with Z, the mark of a foreign country, by the same test the
    // builder uses to choose the map.
    foreign += code.front() == 'Z';
    rows->emplace_back(code, name);
  }
  // The builder shares ownership of the rows, which therefore outlive this function. It moves the
  // strings out of them, so it can give a full table only once.
  places.Reset([rows] {
    Places p;
    p.municipalities.reserve(rows->size());
    for (auto& [code, name] : *rows) {
      auto& table = code.front() == 'Z' ? p.foreignCountries : p.municipalities;
      table.emplace(std::move(code), std::move(name));
    }
    p.municipalityNames.reserve(p.municipalities.size());
    // Has to follow the filling of municipalities, because the set stores views of that map's
    // strings and not copies.
    for (const auto& [_, name] : p.municipalities) p.municipalityNames.insert(name);
    return p;
  });
  // The registry has no repeated code, so its rows are the sizes of the two maps.
  return startup::TableSizes{{"foreignCountries", foreign},
                             {"municipalities", rows->size() - foreign},
                             {"patterns", patterns->all().size()}};
}

const std::unordered_map<std::string, std::string>& foreignCountries() { return places.Get().foreignCountries; }
const std::unordered_map<std::string, std::string>& municipalities() { return places.Get().municipalities; }

// Place of birth as the registry writes it, from the four characters at offset 11 of the code:
// «F205» gives «MILANO», «Z100» gives «ALBANIA». An empty, technical, wrongly long or unknown code
// gives an empty string.
std::string luogoNascitaDaCF(std::string_view cf) {
  if (cf.empty()) return "";
  std::string s = text::AsciiUpper(cf);
  // The length test also guards the substr and the front() below.
  if (IsCFTecnico(s) || s.size() != 16) return "";
  std::string code = s.substr(11, 4);
  const auto& table = code.front() == 'Z' ? foreignCountries() : municipalities();
  auto it = table.find(code);
  return it == table.end() ? "" : it->second;
}

// Trims, strips punctuation at both ends and shrinks runs of spaces to one: «ROSSI   MARIA,»
// becomes «ROSSI MARIA». Tabs inside the text are kept.
std::string cleanAnagraficaToken(std::string_view s) {
  std::string_view v = text::TrimSpace(s);
  auto punct = [](char c) { return c == '.' || c == ',' || c == ';' || c == ':'; };
  while (!v.empty() && punct(v.front())) v.remove_prefix(1);
  while (!v.empty() && punct(v.back())) v.remove_suffix(1);
  std::string out(v);
  for (size_t i; (i = out.find("  ")) != std::string::npos;) out.erase(i, 1);
  return out;
}

// Compares the whole token with the form words, so a label inside a longer token does not reject
// it; nameOf tests a one-group match word by word for this reason. Lengths are in bytes, and an
// accented letter counts as two.
bool isPlausibleNameToken(std::string_view s) {
  static const std::unordered_set<std::string> kFormWords = {
      "paziente", "sig",    "signor",  "signora",  "dottor",  "dottoressa",  "dott",    "data",
      "nascita",  "codice", "fiscale", "residenza", "domicilio", "indirizzo", "telefono", "email",
      "anni",     "anno",   "sesso",   "maschio",  "femmina", "medico",      "specialista", "reparto",
      "ospedale", "clinica", "asl",    "olven",    "prof",    "via",         "viale",   "piazza",
      "nato",     "nata",   "luogo",   "eta",      "età",     "cf",          "comune",  "tessera"};
  return s.size() >= 2 && s.size() <= 30 && !kFormWords.count(text::ToLower(s));
}

// Whether a name match at [start, end) looks like that of a signatory or is followed by an exam. A
// signatory's word within the margin on either side, or in the match itself, is enough to refuse
// the name.
bool looksLikeMMGContext(std::string_view t, size_t start, size_t end) {
  static const std::vector<std::string> kSignatory = {
      "firmato",      "sottoscritto", "a cura di", "a cura del", "medico estensore", "estensore",
      "estensore del referto", "operatore", "refertato da", "refertato dal", "dott.", "dott ", "dr.", "dr ",
      "prof.",        "tec.",         "tecn.",     "tecnico",    "radiologo",        "specialista",
      "medico di reparto", "direttore", "primario"};
  // end is clamped first and start against it, so the subtractions below cannot wrap around.
  end = std::min(end, t.size());
  start = std::min(start, end);
  size_t from = start > kContextMargin ? start - kContextMargin : 0;
  size_t to = std::min(t.size(), end + kContextMargin);
  if (text::ContainsAny(text::ToLowerKeep(t.substr(from, to - from)), kSignatory)) return true;
  std::string m = text::ToUpper(t.substr(start, end - start));
  // The leading space asks for a separate word: «ROSSI MARIA TC» is refused, while a name that
  // merely ends in those letters is not.
  for (std::string_view exam : {" TC", " TAC", " RM", " RMN", " RX", " ECG", " EEG"})
    if (m.ends_with(exam)) return true;
  return false;
}

// Without a 16-character code there is nothing to compare, and the name passes. An empty surname
// or first name skips its own test.
bool looksConsistentWithCF(std::string_view cf, std::string_view nome, std::string_view cognome) {
  if (cf.size() != 16) return true;
  std::string up = text::AsciiUpper(cf);
  if (!cognome.empty() && cfNameKey(cognome) != up.substr(0, 3)) return false;
  if (nome.empty()) return true;
  // Only the first letter is compared. A fiscal code takes the first, third and fourth consonants
  // of a first name that has four or more, so GIANFRANCO gives GFR where the surname rule gives
  // GNF; the first letter agrees in both.
  return cfNameKey(nome)[0] == up[3];
}

// Brings a date to dd/mm/yyyy: «3.5.1960» becomes «03/05/1960». Text that does not split into
// three parts comes back as given, and the numbers are not checked against the calendar.
std::string normalizeDateForAnagrafica(std::string_view s) {
  std::string t(text::TrimSpace(s));
  for (char& c : t)
    if (c == '-' || c == '.') c = '/';
  std::vector<std::string> parts = text::Split(t, "/");
  if (parts.size() != 3) return std::string(s);
  for (size_t i = 0; i < 2; ++i)
    if (parts[i].size() == 1) parts[i] = "0" + parts[i];
  return text::Join(parts, "/");
}

// Joins the words with single spaces, so a match over two lines is stored as one. Beyond 80 bytes
// it is cut to at most 77 and closed with three dots.
std::string truncateMatch(std::string_view s) {
  std::string out;
  for (auto word : text::Fields(s)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  if (out.size() > kMatchLimit) out = std::string(text::CutBytes(out, kMatchLimit - 3)) + "...";
  return out;
}

// Accepts a registry municipality in either letter case, or else text in capitals alone: «TIRANA»
// passes though it is no municipality of the registry, «Tirana» does not. This keeps ordinary
// words after «nato a» from becoming a birthplace.
bool isComuneNotoOrAllCaps(std::string_view s) {
  std::string_view v = text::TrimSpace(s);
  if (v.empty()) return false;
  if (places.Get().municipalityNames.count(text::ToUpper(v))) return true;
  bool letter = false;
  for (size_t i = 0; i < v.size();) {
    int len = 1;
    // Read by character and not by byte, since accented capitals take two bytes in UTF-8.
    char32_t c = text::DecodeRune(v, i, &len);
    i += static_cast<size_t>(len);
    if (isLatin1Capital(c)) {
      letter = true;
      continue;
    }
    if (c != U' ' && c != U'\'' && c != U'-' && c != U'.') return false;
  }
  // Text made of spaces and punctuation alone is no place.
  return letter;
}

// Collects what one report writes, before it is known which patient's code it will be compared
// with. Values are stored as matched; fromRecord cleans and checks them.
AnagraficaScritta LeggiAnagrafica(const DocParsed& d) {
  AnagraficaScritta out;
  out.CognomeCDA = d.CDA2PatientFamily;
  out.NomeCDA = d.CDA2PatientGiven;
  out.NascitaCDA = d.CDA2PatientBirthTime;
  if (!patterns) return out;
  const Patterns& p = *patterns;
  std::string_view w = text::CutBytes(d.Testo, kTextWindow);
  // The order is a preference: fromRecord takes the first candidate that fits the code, so
  // labelled surname and name fields come before a «Sig.» in running text. Each expression adds at
  // most one candidate.
  const std::pair<const RE2*, bool> nameExprs[] = {
      {&p.cognomeNome, true}, {&p.cognomeENome, false}, {&p.paziente, false}, {&p.signore, false}};
  for (const auto& [re, two] : nameExprs)
    if (auto m = firstMatch(*re, w))
      if (auto n = nameOf(w, *m, two)) out.Nomi.push_back(std::move(*n));
  const std::pair<const char*, const RE2*> fields[] = {
      {"data_nascita", &p.dataNascita}, {"luogo_nascita", &p.luogoNascita}, {"residenza", &p.residenza},
      {"domicilio", &p.domicilio},      {"tessera_sanitaria", &p.tessera},  {"asl_appartenenza", &p.asl},
      {"medico_curante", &p.medico},    {"telefono", &p.telefono},          {"esenzioni", &p.esenzioni}};
  for (const auto& [key, re] : fields)
    if (auto m = firstMatch(*re, w)) out.Campi.emplace_back(key, CampoAnagraficoScritto{m->g1, truncateMatch(m->whole)});
  return out;
}

// Merges the code and the reports into one record, or returns nothing when no text field could be
// filled.
std::optional<AnagraficaEstratta> ExtractAnagrafica(std::string_view cfIn, const std::vector<RefertoAnnotato>& referti,
                                                    Time now) {
  Filler f;
  AnagraficaEstratta& a = f.a;
  std::string cf = text::ToUpper(cfIn);
  if (!cf.empty()) {
    if (IsCFTecnico(cf)) {
      a.IsCFTecnico = true;
      a.TipoCFTecnico = TipoCFTecnico(cf);
    } else {
      // In a full code offset 11 opens the place code, and Z there means a birth abroad. The flag
      // is set even when the registry does not know the country.
      if (cf.size() == 16 && cf[11] == 'Z') a.IsItalianoNatoEstero = true;
      if (auto born = dataNascitaDaCF(cf, now)) f.set(a.DataNascita, "data_nascita", formatDMYUTC(*born), "(da CF)", std::string(cfIn));
      // A place is returned only for a 16-character code, so the accesses at offset 11 are within
      // range.
      if (std::string luogo = luogoNascitaDaCF(cf); !luogo.empty())
        f.set(a.LuogoNascita, "luogo_nascita", luogo, cf[11] == 'Z' ? "(da CF cod estero Z*)" : "(da CF cod catastale)",
              cf.substr(11, 4));
    }
  }

  // Runs over the reports' headers before their text is used, so a header in a later report still
  // wins over the text of an earlier one.
  for (const auto& r : referti) {
    // These three are the fields a header can supply; once they are filled the rest need not be
    // looked at.
    if (!a.Cognome.empty() && !a.Nome.empty() && !a.DataNascita.empty()) break;
    const AnagraficaScritta& d = r.Anagrafica;
    if (d.CognomeCDA.empty() && d.NomeCDA.empty() && IsZero(d.NascitaCDA)) continue;
    if (a.Cognome.empty() && !d.CognomeCDA.empty()) f.set(a.Cognome, "cognome", d.CognomeCDA, r.NomeFile, "(da CDA2 recordTarget)");
    if (a.Nome.empty() && !d.NomeCDA.empty()) f.set(a.Nome, "nome", d.NomeCDA, r.NomeFile, "(da CDA2 recordTarget)");
    if (a.DataNascita.empty() && !IsZero(d.NascitaCDA))
      f.set(a.DataNascita, "data_nascita", formatDMYUTC(d.NascitaCDA), r.NomeFile, "(da CDA2 birthTime)");
  }

  // A second pass, for what is still empty. Names from the text must agree with the code, which
  // keeps out those of other people.
  for (const auto& r : referti) fromRecord(f, cf, r.Anagrafica, r.NomeFile);
  if (!anyTextField(a)) return std::nullopt;
  // a is a reference into f, so without the move the record would be copied.
  return std::move(a);
}

}  // namespace breluna::engine
