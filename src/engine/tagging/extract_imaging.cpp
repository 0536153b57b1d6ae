/*
 * Turns the free text of an imaging report into a record by running RE2 expressions over it. A
 * scoring gate decides whether a text is such a report; the reader then fills the title fields,
 * date, radiologist and dose class with separate searches, and cuts the long sections between a
 * heading and the nearest closing mark. Lesions and measurements are read last, because they are
 * searched in the findings, or in the conclusions when the findings are blank. The expressions are
 * one shared object, built on first use and not changed afterwards; the start-up function builds
 * it early so that a bad expression stops the start.
 */
#include "engine/tagging/extract_imaging.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <tuple>

#include "common/regex_scan.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/knowledge/medical_taxonomy.h"
#include "engine/tagging/extract_dimissione.h"

namespace breluna::engine {
namespace {

// The report's expressions, compiled once (UTF-8, so [À-ú] is a range of characters).
struct ImagingPatterns {
  // The first branch needs the word «con», so «senza MdC» does not match while «senza e con MdC»
  // does. The second accepts «somministrazione» when a contrast term follows within 30 characters
  // and before any full stop.
  RE2 contrasto{
      R"((?i)(?:con\s+(?:MdC|mezzo\s+di\s+contrasto|m\.?\s*d\.?\s*c\.?)|somministrazione[^.]{0,30}(?:contrasto|iomeprolo|gadolinio|gadoterico|gadobutrolo|gadopentetico)))"};
  RE2 classeDose{R"((?i)classe\s+di\s+dose[^:]*:\s*([IV]+(?:-[IV]+)?))"};
  // The colon is required, which keeps the same words inside a sentence from counting as a
  // heading. The closing \s* also takes line breaks, so the end of the match is the first
  // character of the section's text, even when that text begins on the next line.
  RE2 quesito{
      R"((?i)(?:quesito\s+clinico|indicazion[ei]\s+clinic[ahe]+|notizie\s+cliniche|inquadramento\s+clinico|motivazione\s+clinica)\s*:\s*)"};
  RE2 conclusioni{R"((?i)(?:conclusioni|in\s+conclusione|in\s+sintesi)\s*:\s*)"};
  // With the m flag ^ holds at each line start, so a title may stand on any line but must open it.
  // Up to 80 characters after the modality word are kept. parolaModalita lists the same words and
  // has to change with it, since it splits this capture again.
  RE2 titolo{
      R"((?im)^\s*((?:TC|TAC|RM|RMN|Rx|Ecografia|Ecocardio(?:gramma|grafia)?|Angio[- ]?TC|Angio[- ]?RM|SPECT|PET|Scintigrafia|MOC|Densitometria|Mammografia|Ortopantomografia|OPT)\b[^\n]{0,80}))"};
  RE2 parolaModalita{
      R"((?i)^(TC|TAC|RM|RMN|Rx|Ecografia|Ecocardio(?:gramma|grafia)?|Angio[- ]?TC|Angio[- ]?RM|SPECT|PET|Scintigrafia|MOC|Densitometria|Mammografia|Ortopantomografia|OPT)\b)"};
  RE2 clausolaContrasto{R"((?i)\s+con\s+(?:MdC|mezzo\s+di\s+contrasto).*$)"};
  RE2 parentesi{R"(\s*\([^)]*\)\s*)"};
  RE2 fineSezione{R"((?im)^(?:Conclusioni|Classe di dose|Il Medico|Referto firmato|Dott\.|Dr\.|Prof\.|Firmato)\b)"};
  // The match begins at the line break itself, so cutting a stretch at its start leaves the whole
  // signature line out.
  RE2 rigaRadiologo{R"((?i)\n\s*(?:Il\s+)?(?:Medico\s+)?(?:Radiologo|Specialista))"};
  // Unlike most of its neighbours this expression has no i flag: the capital letter is what marks
  // the place name. A numeric day, month and year must follow on from it, so a sentence that
  // merely opens with a capital does not end a section.
  RE2 luogoData{
      R"((?m)^\s*[A-ZÀ-Ù][a-zà-ù'’]{2,}(?:[\s\-][A-ZÀ-Ù][a-zà-ù'’]+)*\s*(?:,|lì)?\s+(?:il\s+|lì\s+)?\d{1,2}[/.\-\s]+\d{1,2}[/.\-\s]+\d{2,4}\b)"};
  RE2 tecnica{
      R"((?i)(?:indagine\s+(?:eseguita|condotta)|esame\s+(?:eseguito|acquisito|effettuato)|studio\s+(?:eseguito|condotto))\s+)"};
  RE2 rigaReferto{R"((?im)^Referto\s*$)"};
  RE2 firmatoDigitalmente{R"((?i)Referto\s+firmato\s+digitalmente)"};
  // One expression for each kind of lesion, tried in this order by estraiLesioni. A fragment runs
  // from the key word to the first full stop, which must come within the stated number of
  // characters, otherwise that key word gives nothing. The capturing group spans the whole
  // pattern, so submatch 0 and group 1 are the same text.
  std::array<RE2, 12> lesioni{
      RE2{R"((?i)(lesion[ei]\s+(?:focal[ei]|espansiv[ae]|solid[ae]|cisticha?|nodular[ei])[^.]{0,100}\.))"},
      RE2{R"((?i)(formazion[ei]\s+(?:ipoecogen[ae]|iperecogen[ae]|solida|cistica|nodulare|ovalare)[^.]{0,100}\.))"},
      RE2{R"((?i)(neoformazion[ei][^.]{0,100}\.))"},
      RE2{R"((?i)(nodul[oi]\s+[^.]{0,80}\.))"},
      RE2{R"((?i)(ispessimento\s+(?:leptomeningeo|parietale|focale)[^.]{0,80}\.))"},
      RE2{R"((?i)(versamento\s+(?:pleurico|pericardico|peritoneale|articolare)[^.]{0,60}\.))"},
      RE2{R"((?i)(ernia\s+(?:gastrica|iatale|discale|del\s+disco)[^.]{0,60}\.))"},
      RE2{R"((?i)(frattura[^.]{0,80}\.))"},
      RE2{R"((?i)(stenosi[^.]{0,80}\.))"},
      RE2{R"((?i)(calcificazion[ei][^.]{0,80}\.))"},
      RE2{R"((?i)(lacerazion[ei][^.]{0,80}\.))"},
      RE2{R"((?i)(dilatazion[ei]\s+[^.]{0,80}\.))"},
  };
  RE2 dimensioneXY{R"((\d+(?:[.,]\d+)?)\s*(?:x|×)\s*(\d+(?:[.,]\d+)?)\s*(mm|cm))"};
  // A bare «di» is enough before the number, so «nodulo di 15 mm» gives 15 and mm without the word
  // diametro.
  RE2 diametro{R"((?:di(?:ametro)?|diam\.?|diametri?\s+(?:massim[oi]|assial[ei]))\s+(?:di\s+)?(\d+(?:[.,]\d+)?)\s*(mm|cm))"};
  RE2 sede{
      R"((?i)(?:in\s+sede\s+|a\s+(?:livello|carico)\s+(?:di|del|della|dello|dei|delle|degli)\s+|nel\s+contesto\s+(?:di|del|della|dello|dei|delle|degli)\s+)([a-zà-ú\s]+?)(?:\s+(?:si|dove|con|che|e\s+)))"};
  RE2 misurazione{
      R"((?i)(diametro\s+[a-zà-ú\s]+|indice\s+di\s+Evans|ALVI|spessore\s+[a-zà-ú\s]+)\s+(?:di\s+(?:circa\s+)?|pari\s+a\s+(?:circa\s+)?|=\s*)(\d+(?:[.,]\d+)?)\s*(mm|cm|%)?)"};
  RE2 dataEsecuzione{R"((?i)data\s+(?:di\s+)?esecuzione\s*:\s*(\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4}))"};
  RE2 radiologo{
      R"((?i)(?:il\s+)?(?:medico\s+)?(?:radiologo|specialista\s+radiologo)\s+(?:dott\.?\s*(?:ssa)?\.?\s+|prof\.?\s*(?:ssa)?\.?\s+)([A-ZÀ-Ú][a-zà-ú]+(?:\s+[A-ZÀ-Ú][a-zà-ú]+){1,3}))"};
};
// A function-local static is built once, on the first call, even when several threads arrive
// together. References and pointers to its expressions therefore stay valid for the rest of the
// run.
const ImagingPatterns& P() {
  static const ImagingPatterns p;
  return p;
}

// The view points into the searched text and must not outlive it. An optional group that took no
// part in the match has a null pointer and size 0, and becomes an empty view.
std::string_view Group(const re2::StringPiece& g) { return std::string_view(g.data(), g.size()); }

// The first match of re in text at or after `from` (text as context, so ^ and \b see what lies
// before): its start and end, or nullopt.
std::optional<std::pair<size_t, size_t>> firstMatch(const RE2& re, std::string_view text, size_t from) {
  re2::StringPiece m;
  // A start past the end is answered here, before RE2 is given an invalid range. Since m points
  // into text, subtracting the two pointers below gives a byte offset.
  if (from > text.size() ||
      !re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &m, 1))
    return std::nullopt;
  size_t at = static_cast<size_t>(m.data() - text.data());
  return std::make_pair(at, at + m.size());
}

// Where a stretch that starts at `start` ends: the earliest first match of the bounds whose
// start lies at least `minOffset` bytes after `start` (a bound matching earlier counts for
// nothing, it is not searched again); the end of the text when none does.
size_t fineTratto(std::string_view text, size_t start, std::initializer_list<const RE2*> bounds, size_t minOffset) {
  // With start 100 and minOffset 10, first matches at 105, 240 and 180 give 180: the one at 105 is
  // dropped and the lower of the other two wins.
  size_t end = text.size();
  for (const RE2* re : bounds)
    if (auto m = firstMatch(*re, text, start); m && m->first >= start + minOffset) end = std::min(end, m->first);
  return end;
}

// The size written in a lesion's description: «12x8 mm», else «15 mm» after a diameter word.
std::string dimensioneLesione(std::string_view d) {
  // The product form is tried first, so «12 × 8 mm» becomes «12x8 mm» and is not reduced to a
  // single diameter. Figures stay as written, decimal comma included.
  re2::StringPiece in(d.data(), d.size()), w, h, u;
  if (RE2::PartialMatch(in, P().dimensioneXY, &w, &h, &u))
    return std::string(Group(w)) + "x" + std::string(Group(h)) + " " + std::string(Group(u));
  if (RE2::PartialMatch(in, P().diametro, &w, &u)) return std::string(Group(w)) + " " + std::string(Group(u));
  return "";
}

}  // namespace

// RE2 does not throw on a bad pattern, it only records the error, so each expression has to be
// asked. A new field of ImagingPatterns must be added to this list by hand, while new entries of
// lesioni are picked up by the loop.
startup::LoadResult initExtractImaging() {
  const ImagingPatterns& p = P();
  std::vector<const RE2*> all = {&p.contrasto,    &p.classeDose,   &p.quesito,         &p.conclusioni,
                                 &p.titolo,       &p.parolaModalita, &p.clausolaContrasto, &p.parentesi,
                                 &p.fineSezione,  &p.rigaRadiologo, &p.luogoData,       &p.tecnica,
                                 &p.rigaReferto,  &p.firmatoDigitalmente, &p.dimensioneXY, &p.diametro,
                                 &p.sede,         &p.misurazione,  &p.dataEsecuzione,  &p.radiologo};
  for (const RE2& re : p.lesioni) all.push_back(&re);
  for (const RE2* re : all)
    if (!re->ok()) return startup::StopStart(Error(re->error()));
  return startup::TableSizes{};
}

const RE2& headerQuesitoClinico() { return P().quesito; }
const RE2& headerConclusioni() { return P().conclusioni; }

Json ToJson(const LesioneEstratta& l) {
  return Json{{"sede", l.Sede}, {"descrizione", l.Descrizione}, {"dimensione", l.Dimensione}};
}

Json ToJson(const MisurazioneImaging& m) { return Json{{"struttura", m.Struttura}, {"valore", m.Valore}}; }

Json ToJson(const DatiImaging& d) {
  Json j = Json::object();
  j["modalita"] = d.Modalita;
  j["distretto_esame"] = d.DistrettoEsame;
  j["struttura"] = d.Struttura;
  j["radiologo"] = d.Radiologo;
  if (d.DataEsame) j["data_esame"] = FormatRFC3339(*d.DataEsame);
  j["quesito_clinico"] = d.QuesitoClinico;
  j["tecnica"] = d.Tecnica;
  j["reperti"] = d.Reperti;
  j["conclusioni"] = d.Conclusioni;
  if (!d.Lesioni.empty()) {
    Json l = Json::array();
    for (const auto& x : d.Lesioni) l.push_back(ToJson(x));
    j["lesioni"] = std::move(l);
  }
  if (!d.Misurazioni.empty()) {
    Json m = Json::array();
    for (const auto& x : d.Misurazioni) m.push_back(ToJson(x));
    j["misurazioni"] = std::move(m);
  }
  j["con_mdc"] = d.ConMdc;
  if (!d.ClasseDose.empty()) j["classe_dose"] = d.ClasseDose;
  return j;
}

bool isImagingReport(std::string_view t) {
  // Matched as plain substrings of the lower-cased text. The space or line break after the short
  // abbreviations keeps them from matching at the start or in the middle of a longer word.
  static constexpr std::array<std::string_view, 25> kModalita = {
      "tc ",           "tc\n",        "tac ",           "tac\n",    "rm ",      "rm\n",        "rmn ",
      "ecografia",     "ecocardiogramma", "ecocardiografia", "angio-tc", "angio tc", "angiotc",  "angio-rm",
      "angio rm",      "rx ",         "rx\n",           "radiografia", "mammografia", "scintigrafia", "pet ",
      "pet/tc",        "spect",       "moc ",           "densitometria"};
  static constexpr std::array<std::string_view, 6> kReparto = {"radiologia",      "diagnostica per immagini",
                                                               "studio radiologico", "medico radiologo",
                                                               "neuroradiologia", "senologia"};
  static constexpr std::array<std::string_view, 11> kMarcatori = {
      "referto",         "quesito clinico", "indicazione clinica", "notizie cliniche", "indagine eseguita", "esame eseguito",
      "mezzo di contrasto", "con mdc",      "classe di dose",      "firma digitale",   "tsrm"};
  if (t.size() < 80 || isDimissioneLetter(t)) return false;
  const std::string l = text::ToLower(text::CutBytes(t, 3000));
  auto any = [&](std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view p) { return text::Contains(l, p); });
  };
  // A modality word and a department count 2 points each however many of them occur, and each
  // distinct marker counts 1. So «ecografia» alone stays at 2 and fails, «ecografia» with
  // «referto» reaches 3, and three markers pass without any modality.
  int score = 0;
  if (any(kModalita)) score += 2;
  if (any(kReparto)) score += 2;
  for (auto m : kMarcatori)
    if (text::Contains(l, m)) ++score;
  return score >= 3;
}

std::optional<DatiImaging> EstraiDatiImaging(std::string_view text, std::string_view, Time) {
  if (text.size() < 50) return std::nullopt;
  const ImagingPatterns& p = P();
  re2::StringPiece in(text.data(), text.size()), classe;
  DatiImaging d;
  d.Struttura = estraiOspedale(text);
  std::tie(d.Modalita, d.DistrettoEsame) = estraiModalitaDistretto(text);
  d.DataEsame = estraiDataEsecuzioneImaging(text);
  d.Radiologo = estraiRadiologo(text);
  d.ConMdc = RE2::PartialMatch(in, p.contrasto);
  if (RE2::PartialMatch(in, p.classeDose, &classe)) d.ClasseDose = std::string(Group(classe));
  d.QuesitoClinico = estraiSezioneImaging(text, p.quesito);
  d.Tecnica = estraiTecnicaImaging(text);
  d.Conclusioni = estraiSezioneImaging(text, p.conclusioni);
  d.Reperti = estraiRepertiImaging(text, d);
  // fonte views a string inside d, so Reperti and Conclusioni must not be changed until both lists
  // are read. Choosing one source keeps a lesion from being listed twice when the conclusions
  // repeat the findings.
  std::string_view fonte = text::TrimSpace(d.Reperti).empty() ? std::string_view(d.Conclusioni) : d.Reperti;
  d.Lesioni = estraiLesioni(fonte);
  d.Misurazioni = estraiMisurazioni(fonte);
  if (d.Reperti.empty() && d.Conclusioni.empty()) return std::nullopt;
  return d;
}

// The title line is split into its modality word and the rest. «TC torace con MdC (urgente)» gives
// the word TC, then loses the contrast clause through to the end of the line, and leaves the
// district «torace». A modality word that the map lacks is returned as written.
std::pair<std::string, std::string> estraiModalitaDistretto(std::string_view text) {
  const ImagingPatterns& p = P();
  re2::StringPiece in(text.data(), text.size()), g;
  if (RE2::PartialMatch(in, p.titolo, &g)) {
    std::string_view title = text::TrimSpace(Group(g));
    re2::StringPiece word;
    if (RE2::PartialMatch(re2::StringPiece(title.data(), title.size()), p.parolaModalita, &word)) {
      std::string modalita(Group(word));
      if (auto it = medicalModalitaImaging.find(text::ToLower(modalita)); it != medicalModalitaImaging.end())
        modalita = it->second;
      std::string rest(text::TrimSpace(title.substr(word.size())));
      RE2::Replace(&rest, p.clausolaContrasto, "");
      // Each bracketed note becomes one space, so the words on either side do not run together:
      // «encefalo (3T) e collo» turns into «encefalo e collo».
      RE2::GlobalReplace(&rest, p.parentesi, " ");
      std::string distretto = text::ToLower(text::TrimSpace(rest));
      if (distretto.size() <= 2) distretto.clear();
      return {modalita, distretto};
    }
  }
  const std::string head = text::ToLower(text::CutBytes(text, 2000));
  // Longer keys come first, so that a compound name is tried before a shorter one contained in it.
  for (const auto& key : chiaviPiuLunghePrima("medicalModalitaImaging", medicalModalitaImaging)) {
    auto it = medicalModalitaImaging.find(key);
    if (it != medicalModalitaImaging.end() && occorrenzaConConfine(head, key, false) >= 0) return {it->second, ""};
  }
  return {"", ""};
}

// Takes the first match of the header and closes the section at the nearest of three bounds. The
// notice lines are removed after the size test, so a section holding nothing but the notice still
// comes back empty, through the final trim.
std::string estraiSezioneImaging(std::string_view text, const RE2& header) {
  const ImagingPatterns& p = P();
  auto h = firstMatch(header, text, 0);
  if (!h) return "";
  const size_t start = h->second;
  const size_t end = fineTratto(text, start, {&p.fineSezione, &p.rigaRadiologo, &p.luogoData}, 1);
  std::string_view section = text::TrimSpace(text.substr(start, end - start));
  if (section.size() <= 2) return "";
  std::vector<std::string> kept;
  for (auto& line : text::Split(section, "\n"))
    if (!isAvvisoRadioprotezione(line)) kept.push_back(std::move(line));
  return std::string(text::TrimSpace(text::Join(kept, "\n")));
}

std::string estraiTecnicaImaging(std::string_view text) {
  // The text is cut from the start of the match, so the opening words, such as «Esame eseguito»,
  // stay part of the result.
  auto m = firstMatch(P().tecnica, text, 0);
  if (!m) return "";
  std::string_view rest = text.substr(m->first);
  size_t stop = rest.find('.');
  // A technique without a full stop near its start is cut at 500 bytes, backing off to the start
  // of a character so the cut never leaves half a letter.
  std::string_view tecnica =
      stop != std::string_view::npos && stop <= 500 ? rest.substr(0, stop + 1) : text::CutBytes(rest, 500);
  return std::string(text::TrimSpace(tecnica));
}

std::string estraiRepertiImaging(std::string_view text, const DatiImaging&) {
  const ImagingPatterns& p = P();
  // Stays empty until one of the starting points is found. A clinical question with no line break
  // after it leaves it empty too, and the technique sentence is then tried.
  std::optional<size_t> start;
  if (auto r = firstMatch(p.rigaReferto, text, 0)) {
    start = r->second;
  } else if (auto q = firstMatch(p.quesito, text, 0)) {
    // The search begins after the heading and the white space it swallowed. When the question
    // stands on the line below its heading, this finds the break after the question, and the
    // findings start on the following line.
    size_t nl = text.find('\n', q->second);
    if (nl != std::string_view::npos && nl != q->second) start = nl + 1;
  }
  if (!start) {
    if (auto t = firstMatch(p.tecnica, text, 0)) {
      size_t stop = text.find('.', t->first + 1);
      if (stop != std::string_view::npos) start = stop + 1;
    }
  }
  if (!start) return "";
  // A bound nearer than 10 bytes would leave at most 9 bytes, which the size test below refuses.
  // It is passed over, and the stretch runs on to another bound or to the end of the text.
  const size_t end =
      fineTratto(text, *start, {&p.conclusioni, &p.classeDose, &p.luogoData, &p.rigaRadiologo, &p.firmatoDigitalmente}, 10);
  std::string_view reperti = text::TrimSpace(text.substr(*start, end - *start));
  while (!reperti.empty() && (reperti.front() == '\n' || reperti.front() == '\r' || reperti.front() == ' '))
    reperti.remove_prefix(1);
  if (reperti.size() <= 9) return "";
  return std::string(reperti);
}

std::vector<LesioneEstratta> estraiLesioni(std::string_view text) {
  std::vector<LesioneEstratta> out;
  if (text.empty()) return out;
  // Shared by all kinds, so two fragments that agree in their first 40 bytes are kept once. One
  // sentence can still give two entries: «formazione nodulare con calcificazioni grossolane.» is
  // kept whole, and again from «calcificazioni» on.
  std::set<std::string, std::less<>> seen;  // first 40 bytes, lower case
  for (const RE2& re : P().lesioni) {
    int taken = 0;
    re2::StringPiece in(text.data(), text.size()), g;
    size_t pos = 0;
    while (taken < 3 && out.size() < 10 && pos <= text.size() &&
           re.Match(in, pos, text.size(), RE2::UNANCHORED, &g, 1)) {
      // Counted before the repeat check, so repeated fragments also use up the three places of
      // their kind.
      ++taken;
      size_t end = static_cast<size_t>(g.data() - text.data()) + g.size();
      // Moving past the match makes the loop advance, and the other branch steps one byte so that
      // it could not stand still.
      pos = end > pos ? end : pos + 1;
      std::string_view descr = text::TrimSpace(Group(g));
      // Compared on whole characters: a cut inside a letter would make two spellings differ.
      std::string key = text::ToLower(text::CutBytes(descr, 40));
      if (!seen.insert(key).second) continue;
      LesioneEstratta l;
      l.Descrizione = std::string(descr);
      l.Dimensione = dimensioneLesione(descr);
      // «nodulo in sede apicale con margini netti di 12x8 mm.» gives the site «apicale» and the
      // size «12x8 mm». The expression ends the site at a joining word such as «con» or «che»;
      // without one Sede stays empty.
      re2::StringPiece sede;
      if (RE2::PartialMatch(re2::StringPiece(descr.data(), descr.size()), P().sede, &sede))
        l.Sede = std::string(text::TrimSpace(Group(sede)));
      out.push_back(std::move(l));
    }
    if (out.size() >= 10) break;
  }
  return out;
}

std::vector<MisurazioneImaging> estraiMisurazioni(std::string_view text) {
  std::vector<MisurazioneImaging> out;
  if (text.empty()) return out;
  std::set<std::string, std::less<>> seen;
  // Counts matches, not results: a structure named again uses one of the ten places but adds
  // nothing, and its first value stands. The return leaves just this callback, so later matches
  // are still walked and ignored.
  int walked = 0;
  regex::ForEachMatch(P().misurazione, text, [&](std::span<const std::string_view> m) {
    if (++walked > 10) return;
    std::string struttura(text::TrimSpace(m[1]));
    if (!seen.insert(text::ToLower(struttura)).second) return;
    std::string valore(m[2]);
    // The decimal comma becomes a point and the unit is optional: «indice di Evans pari a 0,32» is
    // stored as «0.32», with no unit after it.
    if (size_t c = valore.find(','); c != std::string::npos) valore[c] = '.';
    if (m[3].data() != nullptr && !m[3].empty()) valore += " " + std::string(m[3]);
    out.push_back({std::move(struttura), std::move(valore)});
  });
  return out;
}

std::optional<Time> estraiDataEsecuzioneImaging(std::string_view text) {
  std::string_view head = text::CutBytes(text, 2000);
  re2::StringPiece date;
  if (!RE2::PartialMatch(re2::StringPiece(head.data(), head.size()), P().dataEsecuzione, &date)) return std::nullopt;
  return estraiPrimaData(Group(date));
}

std::string estraiRadiologo(std::string_view text) {
  // The cut moves forward to the start of a character, so the expression never begins on half a
  // letter. The signature is looked for near the end, and a doctor named earlier in a long report
  // is not taken.
  std::string_view tail = text.size() > 600 ? text.substr(text::RuneStartAtOrAfter(text, text.size() - 600)) : text;
  re2::StringPiece name;
  if (!RE2::PartialMatch(re2::StringPiece(tail.data(), tail.size()), P().radiologo, &name)) return "";
  return std::string(text::TrimSpace(Group(name)));
}

}  // namespace breluna::engine
