#include "engine/sections/esame_obiettivo.h"

#include <algorithm>
#include <map>
#include <set>
#include <memory>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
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

std::string dedupKey(std::string_view testo) {
  std::string k = text::ToLower(cleanEOText(testo));
  while (!k.empty() && (k.back() == ' ' || k.back() == '.' || k.back() == ',' || k.back() == ';' || k.back() == ':'))
    k.pop_back();
  return k;
}

const RE2& allergyStatement() {
  static const RE2 re(
      R"re((?i)^[\s\-*•>.,;:]*(?:allergi|intolleran|ipersensibilit)|)re"
      R"re((?:\b(?:allergi[ae]|intolleranz[ae]|ipersensibilit[aà])|\breazione allergica|)re"
      R"re(\b(?:paziente|soggetto|risulta|not[oa]|riferit[oa]|dichiarat[oa])\s+(?:allergic[oa]|intollerante)))re"
      R"re(\s+(?:a|ad|al|allo|alla|alle|ai|agli|all['’]|verso)(?:\s|['’]|$))re",
      RE2::Quiet);
  return re;
}

}  // namespace

bool StatesAnAllergy(std::string_view in) {
  return RE2::PartialMatch(re2::StringPiece(in.data(), in.size()), allergyStatement());
}

startup::LoadResult initEsameObiettivo() {
  tables() = Tables{};
  if (!telephone().ok())
    return startup::StopStart(Errorf("esame_obiettivo: %s: %s", telephone().pattern(), telephone().error()));
  if (!allergyStatement().ok())
    return startup::StopStart(
        Errorf("esame_obiettivo: %s: %s", allergyStatement().pattern(), allergyStatement().error()));
  return startup::TableSizes{};
}

startup::LoadResult loadEsameObiettivoSezioni() {
  tables() = Tables{};
  auto doc = jsondoc::LoadObject("esame_obiettivo_sezioni.json");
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

  Tables t;
  t.header = std::move(header);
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
                             {"contradiction_strip", done.contradictions.size()}};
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
    // The header's own line is the section's first text, whatever word it begins with.
    if (lineNo > 0) {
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

std::vector<RepertoEO> dedupEO(const std::vector<RepertoEO>& findings) {
  std::vector<RepertoEO> kept;
  std::vector<std::string> keys;
  for (const auto& f : findings) {
    std::string key = dedupKey(f.Testo);
    if (key.empty()) continue;
    bool placed = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (text::Contains(keys[i], key)) {
        placed = true;  // already said, by this finding or a longer one
        break;
      }
      if (text::Contains(key, keys[i])) {
        kept[i] = f;  // the longer text in the place of the shorter
        keys[i] = std::move(key);
        placed = true;
        break;
      }
    }
    if (!placed) {
      kept.push_back(f);
      keys.push_back(std::move(key));
    }
  }
  return kept;
}

std::vector<RepertoEO> ExtractEsameObiettivo(const std::vector<DocParsed>& docs) {
  const Tables& t = tables();
  std::vector<RepertoEO> out;
  if (!t.header) return out;
  for (const auto& doc : docs) {
    if (!readsObiettivita(doc)) continue;
    const std::string& body = doc.Testo;
    re2::StringPiece input(body);
    re2::StringPiece m;
    size_t pos = 0;
    while (pos <= body.size() && t.header->Match(input, pos, body.size(), RE2::UNANCHORED, &m, 1)) {
      size_t a = static_cast<size_t>(m.data() - body.data());
      size_t b = a + m.size();
      pos = b > a ? b : text::RuneStartAtOrAfter(body, a + 1);
      std::string section = cutAtAdminText(cleanEOText(extractEOBody(std::string_view(body).substr(b))));
      if (text::RuneCount(section) < kMinFindingRunes) continue;
      RepertoEO r = repertoProvenance(doc);
      r.Testo = std::move(section);
      r.Apparato = detectEOApparato(std::string_view(m.data(), m.size()));
      out.push_back(std::move(r));
    }
  }
  return dedupEO(out);
}

std::vector<RepertoEO> mergeRepertiDedup(const std::vector<RepertoEO>& first, const std::vector<RepertoEO>& second) {
  std::vector<RepertoEO> out;
  std::vector<std::string> taken;
  auto add = [&](const RepertoEO& r) {
    std::string key = text::ToLower(text::TrimSpace(r.Testo));
    if (key.empty()) return;
    for (const auto& k : taken)
      if (text::Contains(k, key)) return;
    taken.push_back(std::move(key));
    out.push_back(r);
  };
  for (const auto& r : first) add(r);
  for (const auto& r : second) add(r);
  return out;
}

std::string stripPhraseCaseInsensitive(std::string_view in, std::string_view phrase) {
  std::string s(in);
  std::string p = text::ToLowerKeep(phrase);
  if (p.empty()) return s;
  for (;;) {
    std::string lower = text::ToLowerKeep(s);
    size_t at = lower.find(p);
    if (at == std::string::npos) return s;
    size_t end = at + p.size();
    while (end < s.size() && (s[end] == ' ' || s[end] == ',' || s[end] == ';')) ++end;
    s.erase(at, end - at);
  }
}

std::vector<RepertoEO> stripEOContradictions(std::vector<RepertoEO> findings,
                                             const std::vector<ProfiloCondizione>& conditions) {
  const Tables& t = tables();
  if (t.contradictions.empty() || findings.empty()) return findings;
  std::vector<std::string> phrases;
  for (const auto& [key, list] : t.contradictions) {
    bool present = false;
    for (const auto& c : conditions)
      if (text::Contains(text::ToLower(c.Nome), key) || text::Contains(text::ToLower(c.Label), key)) {
        present = true;
        break;
      }
    if (present) phrases.insert(phrases.end(), list.begin(), list.end());
  }
  if (phrases.empty()) return findings;
  std::vector<RepertoEO> out;
  for (auto& f : findings) {
    std::string s = f.Testo;
    for (const auto& p : phrases) s = stripPhraseCaseInsensitive(s, p);
    s = cleanEOText(s);
    if (text::RuneCount(s) < kMinFindingRunes) continue;
    f.Testo = std::move(s);
    out.push_back(std::move(f));
  }
  return out;
}

void CollectEsameObiettivo(ClinicalProfile& profile) {
  if (profile.Documenti.empty()) return;
  std::vector<RepertoEO> merged =
      mergeRepertiDedup(ExtractEsameObiettivo(profile.Documenti), ExtractObiettivitaSignsVerbatim(profile.Documenti));
  profile.RepertiObiettivi = stripEOContradictions(std::move(merged), profile.Condizioni);
}

}  // namespace breluna::engine
