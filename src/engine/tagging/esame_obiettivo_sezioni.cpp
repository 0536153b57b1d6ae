#include "engine/tagging/esame_obiettivo_sezioni.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/tagging/obiettivita_signs.h"
#include "engine/tagging/text_prep.h"

namespace breluna::engine {
namespace {

constexpr size_t kMinFindingRunes = 15;  // shorter texts say too little to quote
constexpr size_t kMaxBodyBytes = 900;    // a section rarely runs longer; the rest is another topic

// A stop or administrative marker. Written with a trailing blank in the document, a marker stands
// for a whole word: "lab " must close a section at "Lab: …" but not at "Labbra cianotiche", and
// "tel " must cut "tel 040…" but neither "teleangectasie" nor "cartella".
struct Marker {
  std::string text;  // trimmed, lower-cased
  bool wholeWord = false;
};

struct Tables {
  std::unique_ptr<const RE2> header;
  std::unique_ptr<const RE2> foreignLabel;  // another section's label opening a sentence
  std::vector<Marker> stop, admin;
  std::map<std::string, std::string> apparato;
  std::map<std::string, std::vector<std::string>> contradictions;
};

Tables& tables() {
  static Tables t;
  return t;
}

const RE2& telephone() {
  static const RE2 re(R"(\b0\d{1,3}[\s./-]?\d[\d\s./-]{5,}\d\b)", RE2::Quiet);
  return re;
}

// Accented letters are multi-byte, so any non-ASCII byte counts as a letter.
bool letterByte(unsigned char c) { return text::IsAsciiLetter(c) || c >= 0x80; }

bool markerAt(std::string_view lower, size_t pos, const Marker& m) {
  if (lower.compare(pos, m.text.size(), m.text) != 0) return false;
  size_t end = pos + m.text.size();
  return !m.wholeWord || end >= lower.size() || !letterByte(static_cast<unsigned char>(lower[end]));
}

size_t findMarker(std::string_view lower, const Marker& m) {
  for (size_t pos = lower.find(m.text); pos != std::string_view::npos; pos = lower.find(m.text, pos + 1))
    if (markerAt(lower, pos, m)) return pos;
  return std::string_view::npos;
}

Result<std::vector<Marker>> readMarkers(const Json& doc, std::string_view key) {
  auto list = jsondoc::ReadStringList(doc, key);
  if (!list) return std::unexpected(list.error());
  std::vector<Marker> out;
  for (const auto& raw : *list) {
    std::string_view t = text::TrimSpace(raw);
    // An empty marker would match every line or every text.
    if (t.empty()) continue;
    out.push_back({text::ToLower(t), t.size() < raw.size() && text::IsUnicodeSpace(static_cast<unsigned char>(raw.back()))});
  }
  return out;
}

// Whether a heading dates its examination to the admission («Esame obiettivo all'ingresso:», «E.O.
// d'ingresso», «Esame neurologico al ricovero»): the state the stay began with.
bool namesAdmission(std::string_view header) {
  const std::string lower = text::ToLower(header);
  return text::Contains(lower, "ingresso") || text::Contains(lower, "ricovero");
}

constexpr std::string_view kAdmissionMark = "esame all'ingresso";

}  // namespace

bool IsAdmissionExamination(const RepertoEO& r) { return std::string_view(r.TipoReferto).ends_with(kAdmissionMark); }

void MarkAdmissionExamination(RepertoEO& r) {
  if (IsAdmissionExamination(r)) return;
  r.TipoReferto = r.TipoReferto.empty() ? std::string(kAdmissionMark) : r.TipoReferto + ", " + std::string(kAdmissionMark);
}

const std::map<std::string, std::vector<std::string>>& eoContradictions() { return tables().contradictions; }

startup::LoadResult initSezioniObiettive() {
  tables() = Tables{};
  if (!telephone().ok())
    return startup::StopStart(Errorf("esame_obiettivo: %s: %s", telephone().pattern(), telephone().error()));
  return startup::TableSizes{};
}

startup::LoadResult loadEsameObiettivoSezioni(const jsondoc::Source& docs) {
  tables() = Tables{};
  auto doc = jsondoc::LoadObject(docs, "esame_obiettivo_sezioni.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto headers = jsondoc::ReadStringList(*doc, "headers");
  if (!headers) return startup::DocumentFailed(headers.error());
  auto stop = readMarkers(*doc, "stop_markers");
  if (!stop) return startup::DocumentFailed(stop.error());
  auto admin = readMarkers(*doc, "admin_cut_markers");
  if (!admin) return startup::DocumentFailed(admin.error());
  auto apparato = jsondoc::ReadStringMap(*doc, "apparato_map");
  if (!apparato) return startup::DocumentFailed(apparato.error());
  std::map<std::string, std::vector<std::string>> contradictions;
  if (auto it = doc->find("contradiction_strip"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("contradiction_strip: atteso un oggetto"));
    for (const auto& [key, phrases] : it->items()) {
      auto list = jsondoc::ReadStringList(*it, key);
      if (!list) return startup::DocumentFailed(Errorf("contradiction_strip.%w", list.error()));
      contradictions[key] = std::move(*list);
    }
  }
  if (headers->empty()) return startup::DocumentFailed(Error("headers: lista vuota"));
  // The moment or the district written between the heading and its colon belongs to the
  // heading: the findings start after the colon.
  std::string occasions;
  if (doc->contains("header_occasions")) {
    auto list = jsondoc::ReadStringList(*doc, "header_occasions");
    if (!list) return startup::DocumentFailed(list.error());
    if (!list->empty()) occasions = "(?:[ \\t]+(?:" + text::Join(*list, "|") + ")){0,2}";
  }
  std::string expr = "(?im)^[\\s>*\\-]*(?:" + text::Join(*headers, "|") + ")" + occasions + "\\s*:?[ \\t]*";
  auto header = std::make_unique<const RE2>(expr, RE2::Quiet);
  if (!header->ok()) return startup::StopStart(Errorf("esame_obiettivo_sezioni.json: headers: %v", header->error()));
  // The label of another section written on the examination's own line («… non dolente.
  // Decorso: …», «Tossicità: mucosite G2»): what follows it is that section's, not a finding.
  std::unique_ptr<const RE2> foreignLabel;
  size_t foreignLabels = 0;
  if (doc->contains("foreign_labels")) {
    auto list = jsondoc::ReadStringList(*doc, "foreign_labels");
    if (!list) return startup::DocumentFailed(list.error());
    foreignLabels = list->size();
    if (!list->empty()) {
      foreignLabel = std::make_unique<const RE2>("(?i)(?:^|[.;]\\s+)((?:" + text::Join(*list, "|") + ")\\s*:)", RE2::Quiet);
      if (!foreignLabel->ok())
        return startup::StopStart(Errorf("esame_obiettivo_sezioni.json: foreign_labels: %v", foreignLabel->error()));
    }
  }

  Tables t;
  t.header = std::move(header);
  t.foreignLabel = std::move(foreignLabel);
  t.stop = std::move(*stop);
  t.admin = std::move(*admin);
  t.apparato = std::move(*apparato);
  t.contradictions = std::move(contradictions);
  tables() = std::move(t);
  const Tables& done = tables();
  return startup::TableSizes{{"headers", headers->size()},
                             {"stop_markers", done.stop.size()},
                             {"apparato_map", done.apparato.size()},
                             {"admin_cut_markers", done.admin.size()},
                             {"contradiction_strip", done.contradictions.size()},
                             {"foreign_labels", foreignLabels}};
}

std::string extractEOBody(std::string_view textAfterHeader) {
  const Tables& t = tables();
  std::string body;
  size_t lineNo = 0;
  for (size_t start = 0; start <= textAfterHeader.size(); ++lineNo) {
    size_t nl = textAfterHeader.find('\n', start);
    if (nl == std::string_view::npos) nl = textAfterHeader.size();
    std::string_view line = text::TrimSpace(textAfterHeader.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) {
      if (!body.empty()) break;
      continue;
    }
    // The header's own line is the section's first text, whatever word it begins with. A row of
    // a table or of a diary copied under the examination («02/12/2025 | crisi notturna | 4
    // minuti») ends it: the rows are what someone counted or noted, not what was examined.
    if (lineNo > 0) {
      if (looksLikeTableRow(line)) break;
      // What the recognition left of a smudge between two lines of findings is no finding.
      if (looksLikeOcrResidue(line)) continue;
      std::string lower = text::ToLowerKeep(line);
      bool stops = false;
      for (const auto& m : t.stop)
        if (markerAt(lower, 0, m)) {
          stops = true;
          break;
        }
      if (stops) break;
    }
    if (!body.empty()) body.push_back(' ');
    body.append(line);
    if (body.size() > kMaxBodyBytes) break;
  }
  return body;
}

std::string cutAtForeignLabel(std::string_view in) {
  const Tables& t = tables();
  re2::StringPiece label;
  if (!t.foreignLabel || !RE2::PartialMatch(re2::StringPiece(in.data(), in.size()), *t.foreignLabel, &label))
    return std::string(in);
  std::string_view kept = text::TrimSpace(in.substr(0, static_cast<size_t>(label.data() - in.data())));
  return std::string(kept);
}

std::string cleanEOText(std::string_view in) {
  // A decimal comma followed by a blank keeps its number whole («Hb 7, 5 g/dl» → «Hb 7,5 g/dl»).
  std::string closed(in);
  closeSpacedDecimals(closed);
  std::string s;
  for (std::string_view w : text::Fields(closed)) {
    if (!s.empty()) s.push_back(' ');
    s.append(w);
  }
  s = text::ReplaceAll(s, " ,", ",");
  s = text::ReplaceAll(s, " ;", ";");
  s = text::ReplaceAll(s, " .", ".");
  return std::string(text::TrimSpace(s));
}

namespace {

// The end of a text cut before an administrative phrase, which may have opened mid-sentence: the
// heading the phrase belonged to («Condizioni» of «Condizioni alla dimissione:»: one or two words
// without a figure between the last full stop and the phrase, with no comma or colon before it)
// and the words that only lead into the cut part («… ridotto in», «… e») are no finding.
std::string trimAdminCutTail(std::string_view in) {
  static const std::set<std::string, std::less<>> kLeadIn = {
      "a",   "e",    "ed",   "o",     "di",  "da",    "in",  "con",  "per", "su",   "tra",  "fra",   "il",
      "la",  "lo",   "le",   "gli",   "i",   "un",    "una", "del",  "della", "dei", "delle", "nel", "nella",
      "al",  "alla", "dal",  "dalla", "sul", "sulla", "ai",  "agli", "alle", "nei",  "nelle", "dai", "dalle",
      "che", "ma",   "anche", "non"};
  auto isEdge = [](char c) { return std::string_view(" ,;:-").find(c) != std::string_view::npos; };
  auto trimEdges = [&](std::string_view s) {
    s = text::TrimSpace(s);
    while (!s.empty() && isEdge(s.back())) s.remove_suffix(1);
    return s;
  };
  std::string_view out = text::TrimSpace(in);
  const bool direct = !out.empty() && !isEdge(out.back()) && out.back() != '.';
  out = trimEdges(out);
  if (direct)
    if (size_t stop = out.rfind(". "); stop != std::string_view::npos) {
      const std::string_view tail = out.substr(stop + 2);
      const bool figure = std::ranges::any_of(tail, [](char c) { return text::IsAsciiDigit(static_cast<unsigned char>(c)); });
      if (!figure && text::Fields(tail).size() <= 2) out = out.substr(0, stop + 1);
    }
  for (size_t blank = out.find_last_of(' '); blank != std::string_view::npos; blank = out.find_last_of(' ')) {
    if (!kLeadIn.contains(text::ToLower(out.substr(blank + 1)))) break;
    out = trimEdges(out.substr(0, blank));
  }
  return std::string(out);
}

}  // namespace

std::string cutAtAdminText(std::string_view in) {
  std::string lower = text::ToLowerKeep(in);
  size_t cut = std::string::npos;
  for (const auto& m : tables().admin) cut = std::min(cut, findMarker(lower, m));
  re2::StringPiece phone;
  re2::StringPiece input(in.data(), in.size());
  if (telephone().Match(input, 0, in.size(), RE2::UNANCHORED, &phone, 1)) {
    size_t at = static_cast<size_t>(phone.data() - in.data());
    cut = std::min(cut, at);
  }
  if (cut == std::string::npos) return std::string(in);
  return trimAdminCutTail(in.substr(0, cut));
}

std::string detectEOApparato(std::string_view header) {
  const Tables& t = tables();
  std::string lower = text::ToLower(header);
  for (const auto& key : chiaviPiuLunghePrima("esame_obiettivo.apparato_map", t.apparato))
    if (text::Contains(lower, key)) return t.apparato.at(key);
  return "";
}

namespace {

// The words of a heading that names a measure rather than an examination, as written and without
// the bullets before them; empty for any other heading.
std::string measureHeading(std::string_view header) {
  const std::string lower = text::ToLower(header);
  if (!text::Contains(lower, "visus") && !text::Contains(lower, "acuit") && !text::Contains(lower, "fundus") &&
      !text::Contains(lower, "fondo oculare"))
    return "";
  std::string_view h = text::TrimSpace(header);
  while (!h.empty() && std::string_view(">*-").find(h.front()) != std::string_view::npos) h = text::TrimSpace(h.substr(1));
  return cleanEOText(h);
}

}  // namespace

// The date in brackets that may follow a heading («Fundus oculi (01/2025):», «Esame obiettivo
// (21/01/2026):»): its length in bytes, 0 when the text after the heading opens with none, and
// whether it is a month before the report's. A result dated before the report is one it quotes from
// an earlier examination, part of the history, not what this visit examined; the report's own
// date is only the heading's, no finding. An undated report quotes every dated heading.
struct HeadingDate {
  size_t length = 0;
  bool earlier = false;
};
HeadingDate headingDate(std::string_view after, Time reportDay) {
  static const RE2 kBracketedDate(R"(^([ \t]*\(\s*(?:\d{1,2}[/.-])?(\d{1,2})[/.-]((?:19|20)\d\d)\s*\)))");
  static const RE2 kBracketedYear(R"(^([ \t]*\(\s*((?:19|20)\d\d)\s*\)))");
  std::string whole;
  int month = 12, year = 0;
  if (!RE2::PartialMatch(after, kBracketedDate, &whole, &month, &year) &&
      !RE2::PartialMatch(after, kBracketedYear, &whole, &year))
    return {};
  if (reportDay == Time{}) return {whole.size(), true};
  const CivilDate d = ToLocal(reportDay);
  return {whole.size(), year * 12 + month < d.year * 12 + d.month};
}

std::vector<RepertoEO> SezioniObiettiveDelReferto(const DocParsed& doc) {
  const Tables& t = tables();
  std::vector<RepertoEO> out;
  if (!t.header || !readsObiettivita(doc)) return out;
  const std::string& body = doc.Testo;
  re2::StringPiece input(body);
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= body.size() && t.header->Match(input, pos, body.size(), RE2::UNANCHORED, &m, 1)) {
    size_t a = static_cast<size_t>(m.data() - body.data());
    size_t b = a + m.size();
    pos = b > a ? b : text::RuneStartAtOrAfter(body, a + 1);
    const HeadingDate dated = headingDate(std::string_view(body).substr(b), doc.DataDocumento);
    if (dated.earlier) continue;
    std::string section =
        cutAtAdminText(cutAtForeignLabel(cleanEOText(extractEOBody(std::string_view(body).substr(b + dated.length)))));
    if (text::RuneCount(section) < kMinFindingRunes) continue;
    // A heading that names what was measured («Acuità visiva naturale: OD 1/20, OS 2/10», «Visus:
    // …», «Fundus oculi: …») is part of the finding: without it the figures say nothing.
    if (std::string named = measureHeading(std::string_view(m.data(), m.size())); !named.empty())
      section = named + " " + section;
    RepertoEO r = repertoProvenance(doc);
    r.Testo = std::move(section);
    r.Apparato = detectEOApparato(std::string_view(m.data(), m.size()));
    if (namesAdmission(std::string_view(m.data(), m.size()))) MarkAdmissionExamination(r);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace breluna::engine
