#include "engine/tagging/obiettivita_signs.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/lazy_table.h"
#include "engine/knowledge/report_types.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/attachable.h"
#include "engine/tagging/record.h"

namespace breluna::engine {

std::vector<obiettivitaSignApparato> obiettivitaSigns;

namespace {

LazyTable<std::vector<obiettivitaSignApparato>> compiled;

// Whether RE2 accepts the pattern's syntax, with its error text when it does not. The check
// compiles under a memory budget too small for any program: the parse runs in full and its
// errors are reported as always, while the costly compilation stops at once (reported as "too
// large", which here means the syntax was fine). The budget must stay above zero, which RE2
// reads as "no limit".
bool patternParses(const std::string& p, std::string* error) {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(100);
  RE2 re(p, o);
  if (re.ok() || re.error_code() == RE2::ErrorPatternTooLarge) return true;
  *error = re.error();
  return false;
}

std::vector<obiettivitaSignApparato> compileSigns(const std::vector<obiettivitaSignApparato>& table) {
  std::vector<obiettivitaSignApparato> out = table;
  for (auto& ap : out) {
    for (const auto& p : ap.Patterns) {
      auto re = std::make_shared<const RE2>(p, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("obiettivita_signs %s: pattern %q: %v", ap.Nome, p, re->error());
        continue;
      }
      ap.Compiled.push_back(std::move(re));
    }
  }
  return out;
}

constexpr size_t kMaxSignRunes = 120;  // longer phrases are cut where a clause ends
constexpr size_t kMinSignRunes = 31;   // the shortest start such a cut may keep

bool asciiDigitAt(std::string_view s, size_t i) { return i < s.size() && text::IsAsciiDigit(static_cast<unsigned char>(s[i])); }

// Where the sentence that holds `from` ends: a line break, a semicolon, an exclamation or
// question mark, or a full stop that is no decimal point («1.5 cm»).
size_t signSentenceEnd(std::string_view body, size_t from) {
  for (size_t i = from; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\n' || c == ';' || c == '!' || c == '?') return i;
    if (c == '.' && !(i > 0 && asciiDigitAt(body, i - 1) && asciiDigitAt(body, i + 1))) return i;
  }
  return body.size();
}

// The byte length of the sign's first two words, the head a cut must keep.
size_t signHeadBytes(std::string_view phrase) {
  size_t at = 0;
  for (int word = 0; word < 2; ++word) {
    while (at < phrase.size() && std::isspace(static_cast<unsigned char>(phrase[at]))) ++at;
    while (at < phrase.size() && !std::isspace(static_cast<unsigned char>(phrase[at]))) ++at;
  }
  return at;
}

}  // namespace

bool readsObiettivita(const DocParsed& doc) {
  if (text::TrimSpace(doc.Testo).empty()) return false;
  if (doc.SorgenteMillewin || doc.SorgentePortale) return !nonClinicalReportTypes.contains(doc.TipoReferto);
  return IsAllegabileDoc(doc);
}

RepertoEO repertoProvenance(const DocParsed& doc) {
  RepertoEO r;
  r.Sorgente = doc.NomeFile;
  if (!doc.SorgenteMillewin) r.Data = doc.DataDocumento;
  r.TipoReferto = doc.SorgenteMillewin  ? "Cartella clinica MMG"
                  : doc.SorgentePortale ? "Portale invalidita'"
                                        : doc.TipoReferto;
  return r;
}

const std::vector<obiettivitaSignApparato>& compiledObiettivitaSigns() { return compiled.Get(); }

startup::LoadResult loadObiettivitaSigns(const jsondoc::Source& docs) {
  obiettivitaSigns.clear();
  compiled.Reset();
  auto doc = jsondoc::Load(docs, "obiettivita_signs.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("il documento non è un oggetto"));
  std::vector<obiettivitaSignApparato> table;
  if (auto it = doc->find("apparati"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("apparati: attesa una lista"));
    for (const auto& a : *it) {
      if (!a.is_object()) return startup::DocumentFailed(Error("apparati: atteso un oggetto per apparato"));
      auto nome = a.find("nome");
      if (nome != a.end() && !nome->is_null() && !nome->is_string())
        return startup::DocumentFailed(Error("apparati.nome: atteso un testo"));
      auto patterns = jsondoc::ReadStringList(a, "patterns");
      if (!patterns) return startup::DocumentFailed(Errorf("apparati.%w", patterns.error()));
      obiettivitaSignApparato ap;
      ap.Nome = jsondoc::GetString(a, "nome");
      for (const auto& p : *patterns) {
        std::string error;
        if (!patternParses(p, &error)) return startup::StopStart(Errorf("obiettivita_signs %s: pattern %q: %v", ap.Nome, p, error));
      }
      ap.Patterns = std::move(*patterns);
      table.push_back(std::move(ap));
    }
  }
  obiettivitaSigns = std::move(table);
  compiled.Reset([] { return compileSigns(obiettivitaSigns); });
  size_t n = 0;
  for (const auto& a : obiettivitaSigns) n += a.Patterns.size();
  return startup::TableSizes{{"apparati", obiettivitaSigns.size()}, {"patterns", n}};
}

std::string_view CutExcerptAtClause(std::string_view s, size_t maxRunes, size_t minRunes) {
  if (text::RuneCount(s) <= maxRunes) return s;
  const size_t limit = text::CutRunes(s, maxRunes).size();
  const size_t floor = text::CutRunes(s, minRunes).size();
  size_t clause = std::string_view::npos, conjunction = std::string_view::npos;
  int depth = 0;
  // The start s[0, i) is a candidate when what stands at i ends a clause outside brackets; the
  // character then counts towards the depth of the next starts.
  for (size_t i = 0; i <= limit && i < s.size(); ++i) {
    const char c = s[i];
    if (depth == 0 && i >= floor && i > 0) {
      const bool decimal = c == ',' && asciiDigitAt(s, i - 1) && asciiDigitAt(s, i + 1);
      if ((c == ',' || c == ';') && !decimal) clause = i;
      else if (s.substr(i).starts_with(" e ") || s.substr(i).starts_with(" ed ")) conjunction = i;
    }
    if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
  }
  if (clause != std::string_view::npos) return text::TrimSpace(s.substr(0, clause));
  if (conjunction != std::string_view::npos) return text::TrimSpace(s.substr(0, conjunction));
  return {};
}

bool looksLikeTableRow(std::string_view line) {
  static const RE2 kDayFirst(R"(^\s*\d{1,2}[/.-]\d{1,2}[/.-](?:\d{4}|\d{2})\b)", RE2::Quiet);
  if (line.find('|') != std::string_view::npos || line.find('\t') != std::string_view::npos) return true;
  return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), kDayFirst);
}

bool looksLikeOcrResidue(std::string_view fragment) {
  static const std::unordered_set<std::string_view> kShortWords = {
      "a",  "e",  "i",  "o",  "ad", "ai", "al", "da", "di", "ed", "il", "in", "la", "le",
      "lo", "ne", "no", "se", "si", "su", "un", "l",  "d",  "c",  "un", "né", "è"};
  size_t words = 0, broken = 0;
  for (std::string_view w : text::Fields(fragment)) {
    ++words;
    size_t letters = 0, digits = 0, stray = 0;
    bool upper = true;
    for (unsigned char c : w) {
      if (text::IsAsciiLetter(c) || c >= 0x80) {
        ++letters;
        if (c >= 'a' && c <= 'z') upper = false;
      } else if (c >= '0' && c <= '9') {
        ++digits;
      } else if (std::string_view(".,;:()/%'+-<>=°\"").find(static_cast<char>(c)) == std::string_view::npos) {
        ++stray;
      }
    }
    std::string_view bare = w;
    while (!bare.empty() && std::string_view(".,;:()'\"").find(bare.front()) != std::string_view::npos) bare.remove_prefix(1);
    while (!bare.empty() && std::string_view(".,;:()'\"").find(bare.back()) != std::string_view::npos) bare.remove_suffix(1);
    if (stray > 0 || letters + digits == 0) ++broken;
    else if (digits == 0 && letters <= 2 && !upper && !kShortWords.contains(text::ToLower(bare))) ++broken;
  }
  return words > 0 && broken * 2 > words;
}

std::string normalizeSignFrase(std::string_view frase) {
  std::string s;
  for (std::string_view w : text::Fields(frase)) {
    if (!s.empty()) s.push_back(' ');
    s.append(w);
  }
  if (text::RuneCount(s) > kMaxSignRunes) s = std::string(CutExcerptAtClause(s, kMaxSignRunes, kMinSignRunes));
  while (!s.empty() && (s.back() == ' ' || s.back() == ',' || s.back() == ';' || s.back() == ':')) s.pop_back();
  return s;
}

namespace {

// The offset of the last match of `re` in `line`, or -1.
long lastMatchAt(const std::string& line, const RE2& re) {
  re2::StringPiece in(line), m;
  long last = -1;
  size_t pos = 0;
  while (pos < line.size() && re.Match(in, pos, line.size(), RE2::UNANCHORED, &m, 1)) {
    last = m.data() - line.data();
    pos = static_cast<size_t>(last) + std::max<size_t>(m.size(), 1);
  }
  return last;
}

const RE2& examinationHeading() {
  static const RE2 re(R"((?:esame\s+obiettivo|obiettivamente|all'\s*esame\s+obiettivo|\be\.\s*o\.))", RE2::Quiet);
  return re;
}

// Whether the text at `at` reads an imaging or instrumental exam rather than the physician's
// hands and eyes: on its line, the last sentence that opens with such an exam's name («TC
// encefalo:», «All'ecografia», «OCT papillare:») comes after the last examination heading. A
// pleural effusion the CT shows is not a sign the physician found.
bool inImagingText(std::string_view body, size_t at) {
  size_t from = at;
  while (from > 0 && body[from - 1] != '\n') --from;
  const std::string line = text::ToLower(body.substr(from, at - from));
  static const RE2 kImaging(
      R"((?:^|[.;:]\s+)(?:all'\s*|alla\s+|l'\s*|la\s+|il\s+)?(?:tc|tac|angio-?tc|rm|rmn|angio-?rm|risonanza\s+magnetica|tomografia|rx|radiografi\w*|ecografi\w*|eco|ecocardio\w*|ecocolordoppler|ecodoppler|doppler|oct|pet|pet-tc|scintigrafi\w*|mammografi\w*|densitometri\w*|moc|angiografi\w*|coronarografi\w*|fluorangiografi\w*|perimetri\w*|spirometri\w*|elettromiografi\w*|emg|eeg)\b)",
      RE2::Quiet);
  const long imaging = lastMatchAt(line, kImaging);
  return imaging >= 0 && imaging > lastMatchAt(line, examinationHeading());
}

// Whether the text at `at` tells the history rather than the examination: in its sentence, an
// anamnesis heading or what the patient reports («Riferisce episodi di vertigine con nausea»,
// «lamenta …») comes after the last examination heading. A symptom told is no sign found; the
// examination the next sentence of the same line opens («Riferisce claudicatio. Alla visita:
// polsi iposfigmici») is.
bool inHistoryText(std::string_view body, size_t at) {
  size_t from = at;
  while (from > 0 && body[from - 1] != '\n' &&
         !(from >= 2 && (body[from - 2] == '.' || body[from - 2] == ';') && body[from - 1] == ' '))
    --from;
  const std::string line = text::ToLower(body.substr(from, at - from));
  static const RE2 kHistory(
      R"(\b(?:anamnesi|riferisc\w*|riferit[oaie]|lamenta\w*|racconta\w*|motivo\s+della\s+visita|motivo\s+del\s+ricovero)\b)",
      RE2::Quiet);
  const long history = lastMatchAt(line, kHistory);
  return history >= 0 && history > lastMatchAt(line, examinationHeading());
}

// The line that holds the byte at `at` is a table or diary row.
bool signLineIsTableRow(std::string_view body, size_t at) {
  size_t from = body.rfind('\n', at);
  from = from == std::string_view::npos ? 0 : from + 1;
  size_t to = body.find('\n', at);
  if (to == std::string_view::npos) to = body.size();
  return looksLikeTableRow(body.substr(from, to - from));
}

}  // namespace

std::vector<RepertoEO> SegniObiettiviDelReferto(const DocParsed& doc, const RefertoAnnotato& record) {
  std::vector<RepertoEO> out;
  if (!readsObiettivita(doc)) return out;
  std::unordered_set<std::string> seen;  // lower-cased phrases of this report
  const std::string& textBody = doc.Testo;
  const RepertoEO base = repertoProvenance(doc);
  // Whether the report writes the sign of the patient: a phrase it writes only of a relative,
  // denies or only expects («la madre con edemi declivi») is no finding of the patient's
  // examination; one the record cannot place (its text repaired by the preparation) stays.
  auto ofThePatient = [&](const std::string& frase) {
    const std::vector<Menzione> found = Occorrenze(record, {text::ToLowerKeep(frase)});
    return found.empty() || std::ranges::any_of(found, DelPaziente);
  };
  for (const auto& ap : compiledObiettivitaSigns())
    for (const auto& re : ap.Compiled) {
      re2::StringPiece input(textBody);
      re2::StringPiece m;
      size_t pos = 0;
      while (pos <= textBody.size() && re->Match(input, pos, textBody.size(), RE2::UNANCHORED, &m, 1)) {
        size_t a = static_cast<size_t>(m.data() - textBody.data());
        size_t b = a + m.size();
        pos = b > a ? b : text::RuneStartAtOrAfter(textBody, a + 1);
        // A sign its sentence places on an acute admission («al ricovero dispnea a riposo») is
        // where the episode began, not the patient's examination.
        if (admissionContext(textBody, a) || inImagingText(textBody, a) || inHistoryText(textBody, a)) continue;
        if (!doc.SorgenteMillewin && signLineIsTableRow(textBody, a)) continue;
        // The pattern's tail stops after so many characters, wherever they end: a phrase it
        // cut short of its sentence is read to the sentence's end, or to its last clause end
        // («circa 150» of «circa 150 m», «neuro» of «neuropatia», «(OD 2014» of a bracket).
        std::string_view said(m.data(), m.size());
        if (const size_t end = signSentenceEnd(textBody, b); end > b) {
          const std::string_view sentence = std::string_view(textBody).substr(a, end - a);
          said = CutExcerptAtClause(sentence, std::max(text::RuneCount(said), kMaxSignRunes),
                                    text::RuneCount(said.substr(0, signHeadBytes(said))));
        }
        std::string frase = normalizeSignFrase(said);
        if (frase.empty() || seen.contains(text::ToLower(frase)) || !ofThePatient(frase)) continue;
        seen.insert(text::ToLower(frase));
        RepertoEO r = base;
        r.Testo = std::move(frase);
        r.Apparato = ap.Nome;
        out.push_back(std::move(r));
      }
    }
  return out;
}

std::vector<RepertoEO> ExtractObiettivitaSignsVerbatim(const std::vector<DocParsed>& docs) {
  std::vector<RepertoEO> out;
  std::unordered_set<std::string> seen;  // lower-cased phrases, across all documents
  for (const auto& doc : docs) {
    if (!readsObiettivita(doc)) continue;
    // A phrase left out of one report may still be the patient's in a later one.
    for (auto& r : SegniObiettiviDelReferto(doc, AnnotaReferto(doc, {})))
      if (seen.insert(text::ToLower(r.Testo)).second) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace breluna::engine
