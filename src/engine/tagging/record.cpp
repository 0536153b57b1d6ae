#include "engine/tagging/record.h"

#include <algorithm>
#include <set>
#include <map>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/attachment_category_words.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "engine/tagging/assertion.h"
#include "engine/tagging/clinical_excerpts.h"
#include "engine/tagging/condition_matcher.h"
#include "engine/tagging/context_guards.h"
#include "engine/tagging/demografia_scritta.h"
#include "engine/tagging/esame_obiettivo_sezioni.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/obiettivita_signs.h"
#include "engine/tagging/text_prep.h"
#include "parser/clinical_date.h"
#include "parser/millewin.h"

namespace breluna::engine {
namespace {

constexpr size_t kSectionWithoutEnd = 2000;

const RE2& fiscalCodeInText() {
  static const RE2 re(R"(\b([A-Z]{6}\d{2}[A-EHLMPRST]\d{2}[A-Z]\d{3}[A-Z])\b)", RE2::Quiet);
  return re;
}
const RE2& anamnesisHeader() {
  static const RE2 re(
      R"((?im)(?:^\s*|\s)(anamnesi(?:\s+(?:patologica\s+)?(?:remota|prossima|familiare|fisiologica))?|cenni\s+anamnestici|)"
      R"(elementi\s+di\s+rilievo\s+all['’]anamnesi|in\s+anamnesi(?:\s+si\s+segnalano)?|)"
      R"(patologie(?:\s+(?:note|attive|pregresse|in\s+atto|concomitanti))?|problemi\s+(?:attivi|noti|cronici|principali)|)"
      R"(diagnosi\s+(?:attuali|note|correnti|attive|pregresse|in\s+atto)|comorbidit[aà]|storia\s+clinica|esordio|)"
      R"(note\s+anamnestiche|fattori\s+di\s+rischio|condizioni\s+(?:cliniche|note))\s*[:\-]?)",
      RE2::Quiet);
  return re;
}
// A line that opens another section or the signature ends the anamnesis.
const RE2& anamnesisEnd() {
  static const RE2 re(
      R"((?im)^\s*(terapia(?:\s+(?:in\s+atto|attuale|domiciliar))?|esame\s+obiettivo|obiettivit[aà]|decorso|)"
      R"(conclusioni|raccomandazioni|programma|esito|referto|reperti|risultat[oi]|impressione\s+diagnostic|)"
      R"(valutazione\s+clinic|sintesi|firma|timbro|dr\.?\s+|medico\s+|trieste,?\s*l[ìi]?)\s*[:\-]?)",
      RE2::Quiet);
  return re;
}

// The identity fields and the anamnesis of one report's text.
void identitaEAnamnesi(const DocParsed& doc, RefertoAnnotato& r) {
  if (doc.Testo.empty()) return;
  re2::StringPiece input(doc.Testo);
  std::string cf;
  while (RE2::FindAndConsume(&input, fiscalCodeInText(), &cf))
    if (std::find(r.CodiciFiscali.begin(), r.CodiciFiscali.end(), cf) == r.CodiciFiscali.end()) r.CodiciFiscali.push_back(cf);
  std::string year;
  if (RE2::PartialMatch(doc.Testo, parser::WrittenBirthDate(), nullptr, nullptr, &year))
    if (auto y = text::ParseInt(year); y && *y >= 1900 && *y < 2100) r.AnnoNascitaScritto = static_cast<int>(*y);
  auto [sec, at] = findAnamnesisSection(doc.Testo);
  if (sec.empty()) return;
  std::string written = at + sec.size() <= doc.Testo.size() ? doc.Testo.substr(at, sec.size()) : "";
  if (text::ToLowerKeep(written) != sec) written = sec;
  OscuraParenti(sec, written);  // the quoted form stays as written
  r.Anamnesi = std::move(sec);
  r.AnamnesiScritta = std::move(written);
}

std::shared_ptr<TestoPreparato> prepara(const DocParsed& doc) {
  auto p = std::make_shared<TestoPreparato>();
  PreparedText prep = collassaConConfini(taggerCleanEncoding(doc.Testo));
  p->prepared = std::move(prep.text);
  p->boundaries = std::move(prep.boundaries);
  p->righe = std::move(prep.wraps);
  p->lower = text::ToLowerKeep(p->prepared);
  std::vector<size_t> lineBreaks = p->boundaries;
  lineBreaks.insert(lineBreaks.end(), p->righe.begin(), p->righe.end());
  std::ranges::sort(lineBreaks);
  for (const auto& s : buildSectionSpans(p->prepared, &lineBreaks)) p->sezioni.emplace_back(s.start, s.nome);
  return p;
}

std::vector<size_t> sectionStarts(const TestoPreparato& p) {
  std::vector<size_t> v;
  for (const auto& [at, _] : p.sezioni) v.push_back(at);
  return v;
}

std::string sectionAt(const TestoPreparato& p, size_t at) {
  std::string name;
  for (const auto& [start, nome] : p.sezioni) {
    if (start > at) break;
    name = nome;
  }
  return name;
}

// Fills sentence, section, date and assertion of a mention at [start, end).
void annota(Menzione& m, const TestoPreparato& p, const AssertionScan& scan, const RefertoAnnotato& r) {
  auto [s, e] = scan.Sentence(m.Inizio, m.Fine);
  const std::string_view raw = std::string_view(p.prepared).substr(s, e - s);
  const std::string_view frase = text::TrimSpace(raw);
  m.Frase = std::string(frase);
  m.FraseInizio = s + static_cast<size_t>(frase.data() - raw.data());
  if (m.Sezione.empty()) m.Sezione = sectionAt(p, m.Inizio);
  if (IsZero(m.Data)) {
    m.Data = dateNearKeyword(p.lower, m.Inizio, m.Fine - m.Inizio, p.boundaries);
    if (IsZero(m.Data)) m.Data = r.Data;
  }
  Verdetto v = scan.At(m.Inizio, m.Fine, m.Tipo == "condizione" ? TipoCondizione(m.Nome) : std::string_view(m.Tipo));
  m.Stato = v.stato;
  m.Innesco = std::move(v.innesco);
}

// A look-up's words that stand inside the printed name of a ward, clinic, service or centre
// («S.C. Nefrologia e Dialisi», «Servizio di Ossigenoterapia Domiciliare») name the place that
// wrote or follows the report and say nothing of the patient: they are read as not stated. A
// laboratory value is no such word.
void nelNomeDiStruttura(Menzione& m, const TestoPreparato& p) {
  if (m.Tipo == "lab" || m.Stato != Asserzione::Presente || !inNomeDiStruttura(p.lower, p.prepared, m.Inizio)) return;
  m.Stato = Asserzione::Negata;
  m.Innesco = "nome di una struttura";
}

// Where a tag without a recorded place stands: its keyword or value as written, else its name.
long locate(const ClinicalTag& t, std::string_view lower) {
  for (std::string needle : {text::ToLower(t.Valore), text::ToLower(text::ReplaceAll(t.Nome, "_", " "))}) {
    needle = std::string(text::TrimSpace(needle));
    if (needle.size() < 3) continue;
    if (size_t at = lower.find(needle); at != std::string_view::npos) return static_cast<long>(at);
  }
  return -1;
}

size_t lengthAt(const ClinicalTag& t, std::string_view lower, size_t at) {
  std::string v = text::ToLower(text::TrimSpace(t.Valore));
  if (!v.empty() && lower.substr(at, v.size()) == v) return v.size();
  size_t e = at;
  while (e < lower.size() && text::IsWordAt(lower, e)) ++e;
  return std::max<size_t>(e - at, 1);
}

// The first day of the stay a discharge letter writes: «ricoverata dal 14/09/2025 al …»,
// «ricovero dal …», «periodo di degenza: dal …», «data ricovero: …», «ricovero 14/10/2025 -
// 24/10/2025». The first one written.
Time inizioDelRicoveroScritto(std::string_view lower) {
  static const RE2 kInizio(
      R"(\b(?:(?:ricoverat[oa]|ricovero|degenza)(?:\s+(?:in|presso)\s+[a-z.' ]{1,40}?)?\s*:?\s*dal|data\s+(?:di\s+|del\s+)?ricovero\s*:?|ricoverat[oa]\s+il)\s*(\d{1,2})[/.-](\d{1,2})[/.-]((?:19|20)\d\d)\b)");
  // A stay written as its two days with no «dal» («Ricovero 14/10/2025 - 24/10/2025»): the first.
  static const RE2 kPeriodo(
      R"(\bricovero\s*:?\s*(\d{1,2})[/.-](\d{1,2})[/.-]((?:19|20)\d\d)\s*(?:-|\x{2013}|\bal\b)\s*\d{1,2}[/.-]\d{1,2}[/.-](?:19|20)\d\d\b)");
  Time first{};
  size_t firstAt = std::string_view::npos;
  for (const RE2* re : {&kInizio, &kPeriodo}) {
    int d = 0, m = 0, y = 0;
    re2::StringPiece input(lower.data(), lower.size());
    if (!RE2::FindAndConsume(&input, *re, &d, &m, &y)) continue;
    const size_t at = static_cast<size_t>(input.data() - lower.data());
    if (auto t = MakeDate(y, m, d); t && at < firstAt) first = *t, firstAt = at;
  }
  return first;
}

// Whether the condition mention m of a discharge letter is something its stay diagnosed or left
// (see Menzione::DelRicovero). firstOfDiagnosis: m is the first condition the discharge diagnosis
// names, the event the patient was admitted for.
bool menzioneDelRicovero(const Menzione& m, std::string_view lower, bool firstOfDiagnosis) {
  if (m.Tipo != "condizione" || !DelPaziente(m) || m.Fine > lower.size()) return false;
  static constexpr std::string_view kStay[] = {"diagnosi", "motivo_ricovero", "decorso", "epicrisi", "conclusioni"};
  if (std::ranges::find(kStay, m.Sezione) == std::end(kStay)) return false;
  // The mention's item: from the boundary before it to the one after it.
  size_t a = m.Inizio, b = m.Fine;
  auto ends = [](char c) { return c == '.' || c == ';' || c == ',' || c == ':' || c == '\n'; };
  while (a > 0 && m.Inizio - a < 120 && !ends(lower[a - 1])) --a;
  while (b < lower.size() && b - m.Fine < 120 && !(ends(lower[b]) && !(lower[b] == '.' && b + 1 < lower.size() &&
                                                                        text::IsAsciiDigit(static_cast<unsigned char>(lower[b + 1])))))
    ++b;
  const std::string_view item = lower.substr(a, b - a);
  static const RE2 kOld(
      R"(\b(?:not[oaie]|pregress[oaie]|da\s+(?:anni|tempo|lunga\s+data)|storia\s+di|in\s+anamnesi|gi[aà]|dal\s+(?:19|20)\d\d|nel\s+(?:19|20)\d\d|esiti\s+di|in\s+terapia)\b)");
  if (RE2::PartialMatch(item, kOld)) return false;
  static const RE2 kNew(
      R"(\b(?:di\s+(?:nuov[oa]|prima|recente)\s+(?:diagnosi|riscontro|insorgenza)|neo-?diagnosticat[oaie]|insort[oaie]\s+durante\s+(?:il\s+ricovero|la\s+degenza)|acut[oaie]|residu[oaie])\b)");
  if (RE2::PartialMatch(item, kNew)) return true;
  // What the stay's course found («riscontro di insufficienza renale cronica», «si documenta una
  // cardiopatia dilatativa»): the stay diagnosed it, a chronic illness too. Where the letter only
  // names a chronic illness, it is the patient's older one.
  static const RE2 kFound(
      R"(\b(?:riscontr[oa]t?[oa]?\s+(?:di|d'|de[il]|della|dello|delle|degli|una?)|(?:si\s+)?(?:riscontra(?:no)?|evidenzia(?:no)?|documenta(?:no)?|diagnostica)\s+(?:di\s+|una?\s+|la\s+|il\s+)?|diagnosticat[oaie])\b)");
  if (RE2::PartialMatch(item, kFound)) return true;
  static const RE2 kChronic(R"(\bcronic[oaih]e?\b)");
  if (RE2::PartialMatch(item, kChronic)) return false;
  // A deficit the letter says is still there when the patient leaves.
  static const RE2 kLeft(R"(\balla\s+dimissione\s+(?:persist|permang|residu)|\b(?:persist|permang)\w*\s+alla\s+dimissione)");
  std::string_view sentence = lower.substr(m.FraseInizio < m.Inizio ? m.FraseInizio : m.Inizio,
                                           b - (m.FraseInizio < m.Inizio ? m.FraseInizio : m.Inizio));
  if (RE2::PartialMatch(sentence, kLeft)) return true;
  return firstOfDiagnosis;
}

// Dates the stay's own findings of a discharge letter (see InizioRicovero, DelRicovero).
void segnaEventiDelRicovero(RefertoAnnotato& r, const TestoPreparato& p) {
  if (r.TipoReferto != "Lettera di Dimissione") return;
  r.InizioRicovero = inizioDelRicoveroScritto(p.lower);
  if (IsZero(r.InizioRicovero)) return;
  // The first condition of the discharge diagnosis, by place in the text.
  const Menzione* first = nullptr;
  for (const Menzione& m : r.Menzioni)
    if (m.Tipo == "condizione" && m.Sezione == "diagnosi" && m.Fine > m.Inizio && (!first || m.Inizio < first->Inizio))
      first = &m;
  const size_t firstAt = first ? first->Inizio : std::string::npos;
  for (Menzione& m : r.Menzioni)
    if (m.Fine > m.Inizio) m.DelRicovero = menzioneDelRicovero(m, p.lower, m.Sezione == "diagnosi" && m.Inizio == firstAt);
}

// An acute complication or an infection of one part that a discharge letter names as present,
// outside its history, is over when the same stay operated: the occlusion the
// resection relieved, the abscess the drainage emptied. An operation of the letter's history, one
// only planned or one dated before the stay is none of the stay's. The operation of the stay, or
// nullptr.
const Menzione* interventoDellaDegenza(const RefertoAnnotato& r) {
  if (r.TipoReferto != "Lettera di Dimissione") return nullptr;
  for (const Menzione& m : r.Menzioni)
    if (m.Tipo == "procedura" && m.Stato == Asserzione::Presente && m.Sezione != "anamnesi" &&
        (IsZero(r.InizioRicovero) || IsZero(m.Data) || m.Data >= r.InizioRicovero))
      return &m;
  return nullptr;
}

// The complication mention m (kind tipo) of the letter r ends with the stay's operation.
void chiusaDallIntervento(const RefertoAnnotato& r, std::string_view tipo, Menzione& m) {
  if (tipo != "complicanza" || m.Stato != Asserzione::Presente || m.Sezione == "anamnesi") return;
  const Menzione* operation = interventoDellaDegenza(r);
  if (!operation) return;
  m.Stato = Asserzione::Risolta;
  m.Innesco = std::string(kCausaDellIntervento) + " (" + operation->Nome + ")";
}

void complicanzeChiuseDallIntervento(RefertoAnnotato& r) {
  for (Menzione& m : r.Menzioni)
    if (m.Tipo == "condizione") chiusaDallIntervento(r, TipoCondizione(m.Nome), m);
}

}  // namespace

RefertoAnnotato AnnotaReferto(const DocParsed& doc, const std::vector<const ClinicalTag*>& tags) {
  RefertoAnnotato r;
  r.NomeFile = doc.NomeFile;
  r.TipoReferto = doc.TipoReferto;
  r.Data = doc.DataDocumento;
  r.DataInaffidabile = doc.DataInaffidabile;
  r.SorgenteMillewin = doc.SorgenteMillewin;
  r.SorgentePortale = doc.SorgentePortale;
  r.Strutturato = !doc.CDA2Diagnoses.empty() || !doc.CDA2Exemptions.empty() || !doc.CDA2Labs.empty() || !doc.CDA2Drugs.empty();
  r.LunghezzaTesto = doc.Testo.size();
  r.Fonte = doc.Fonte;
  r.DimensioneMB = doc.DimensioneMB;
  if (doc.Formato != parser::FormatoFile::SCONOSCIUTO) r.Formato = std::string(parser::FormatoName(doc.Formato));
  if (!doc.Testo.empty()) {
    const std::string lower = text::ToLower(doc.Testo);
    for (std::string_view w : kParoleAllegato)
      if (text::Contains(lower, w)) r.ParoleAllegato.emplace_back(w);
  }
  auto prep = prepara(doc);
  AssertionScan scan(prep->lower, prep->boundaries, sectionStarts(*prep));
  for (const ClinicalTag* t : tags) {
    if (t->Categoria == "sezione") continue;
    Menzione m;
    m.Tipo = t->Categoria;
    m.Nome = t->Nome;
    m.Valore = t->Valore;
    m.Unita = t->Unita;
    m.Sezione = t->Sezione == "corpo" ? "" : t->Sezione;
    m.Data = t->Data;
    long at = -1;
    if (t->Provenance && !t->Provenance->Primary.empty() && t->Provenance->Primary.front().Kind == "raw_text")
      at = t->Provenance->Primary.front().ByteOffset;
    if (at < 0 || static_cast<size_t>(at) >= prep->lower.size()) at = locate(*t, prep->lower);
    if (at >= 0) {
      m.Inizio = static_cast<size_t>(at);
      m.Fine = m.Inizio + lengthAt(*t, prep->lower, m.Inizio);
      annota(m, *prep, scan, r);
    } else if (IsZero(m.Data)) {
      m.Data = r.Data;
    }
    r.Menzioni.push_back(std::move(m));
  }
  segnaEventiDelRicovero(r, *prep);
  complicanzeChiuseDallIntervento(r);
  r.Preparato = std::move(prep);
  identitaEAnamnesi(doc, r);
  if (auto mw = parser::ParseMillewinExport(doc.Testo); mw.IsMillewin)
    r.StampaMmg = std::make_shared<const parser::MillewinExport>(std::move(mw));
  r.Anagrafica = LeggiAnagrafica(doc);
  r.Demografia = LeggiDemografia(doc.Testo);
  return r;
}

std::pair<std::string, size_t> findAnamnesisSection(std::string_view text) {
  std::string low = text::ToLower(text);
  re2::StringPiece input(low);
  re2::StringPiece m;
  if (!anamnesisHeader().Match(input, 0, low.size(), RE2::UNANCHORED, &m, 1)) return {"", 0};
  size_t hs = static_cast<size_t>(m.data() - low.data());
  size_t he = hs + m.size();
  size_t end = std::min(low.size(), he + kSectionWithoutEnd);
  // The rest after the header is searched on its own: a section heading right after the
  // header's colon ends the section there.
  re2::StringPiece rest(low.data() + he, low.size() - he);
  if (anamnesisEnd().Match(rest, 0, rest.size(), RE2::UNANCHORED, &m, 1))
    end = static_cast<size_t>(m.data() - low.data());
  if (end <= hs) return {"", 0};
  return {low.substr(hs, end - hs), hs};
}

void OscuraParenti(std::string& lower, std::string_view written) {
  if (lower.empty()) return;
  const bool same = written.size() == lower.size();
  // The lower-cased text cannot tell a wrapped line from a new one: the written form can.
  std::vector<size_t> breaks;
  if (same)
    for (size_t i = 0; i < written.size(); ++i)
      if (written[i] == '\n' && isSentenceTerminator(written, i)) breaks.push_back(i);
  AssertionScan scan(lower, std::move(breaks));
  std::vector<std::pair<size_t, size_t>> blank;
  for (size_t i = 0; i < lower.size();) {
    if (!text::IsWordAt(lower, i)) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < lower.size() && text::IsWordAt(lower, e)) ++e;
    if (scan.At(i, e).stato == Asserzione::Familiare) blank.emplace_back(i, e);
    i = e;
  }
  for (auto [s, e] : blank)
    std::fill(lower.begin() + static_cast<long>(s), lower.begin() + static_cast<long>(e), ' ');
}

Status checkRecordExpressions() {
  for (const RE2* re : {&fiscalCodeInText(), &parser::WrittenBirthDate(), &anamnesisHeader(), &anamnesisEnd()})
    if (!re->ok()) return Fail(Sprintf("record: %s: %s", re->pattern(), re->error()));
  return {};
}

std::vector<RefertoAnnotato> BuildRecord(const std::vector<DocParsed>& docs, const std::vector<ClinicalTag>& tags) {
  std::map<std::string_view, std::vector<const ClinicalTag*>> byFile;
  for (const auto& t : tags) byFile[t.Sorgente].push_back(&t);
  std::vector<RefertoAnnotato> out;
  out.reserve(docs.size());
  static const std::vector<const ClinicalTag*> kNone;
  for (const auto& d : docs) {
    auto it = byFile.find(d.NomeFile);
    RefertoAnnotato r = AnnotaReferto(d, it == byFile.end() ? kNone : it->second);
    // The examination as the report writes it, cut out of its text once, here, for the steps
    // that quote it.
    r.SezioniObiettive = SezioniObiettiveDelReferto(d);
    r.SegniObiettivi = SegniObiettiviDelReferto(d, r);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Menzione> Occorrenze(const RefertoAnnotato& r, const std::vector<std::string>& lowerPhrases,
                                 std::string_view tipo) {
  std::vector<Menzione> out;
  if (!r.Preparato) return out;
  const TestoPreparato& p = *r.Preparato;
  std::string_view lower = p.lower;
  for (const auto& phrase : lowerPhrases) {
    if (phrase.empty()) continue;
    for (size_t at = lower.find(phrase); at != std::string_view::npos; at = lower.find(phrase, at + 1)) {
      Menzione m;
      m.Tipo = std::string(tipo);
      m.Valore = phrase;
      m.Inizio = at;
      m.Fine = at + phrase.size();
      out.push_back(std::move(m));
    }
  }
  if (out.empty()) return out;
  std::stable_sort(out.begin(), out.end(), [](const Menzione& a, const Menzione& b) { return a.Inizio < b.Inizio; });
  AssertionScan scan(lower, p.boundaries, sectionStarts(p));
  for (auto& m : out) {
    annota(m, p, scan, r);
    nelNomeDiStruttura(m, p);
    chiusaDallIntervento(r, tipo, m);
  }
  return out;
}

std::string_view TestoMinuscoloDelReferto(const RefertoAnnotato& r) {
  if (!r.Preparato) return {};
  return r.Preparato->lower;
}

std::string RigheDelReferto(const RefertoAnnotato& r) {
  if (!r.Preparato) return "";
  std::string lines = r.Preparato->lower;
  for (const auto* breaks : {&r.Preparato->boundaries, &r.Preparato->righe})
    for (size_t b : *breaks)
      if (b < lines.size() && lines[b] == ' ') lines[b] = '\n';
  return lines;
}

ColonnaDiRiga ColonnaPiuRecente(const RefertoAnnotato& r, const Menzione& m) {
  if (!r.Preparato) return {};
  const std::string lines = RigheDelReferto(r);
  // The cells start after the scale's name.
  size_t p = std::min(m.Inizio, lines.size());
  while (p < lines.size() && text::IsWordAt(lines, p)) ++p;
  return colonnaDatataPiuRecente(lines, p, r.Data);
}

std::vector<Menzione> MenzioniAlle(const RefertoAnnotato& r, const std::vector<std::pair<size_t, size_t>>& spans,
                                   std::string_view tipo) {
  std::vector<Menzione> out;
  if (!r.Preparato || spans.empty()) return out;
  const TestoPreparato& p = *r.Preparato;
  AssertionScan scan(p.lower, p.boundaries, sectionStarts(p));
  for (auto [s, e] : spans) {
    Menzione m;
    m.Tipo = std::string(tipo);
    m.Inizio = std::min(s, p.lower.size());
    m.Fine = std::clamp(e, m.Inizio, p.lower.size());
    m.Valore = p.lower.substr(m.Inizio, m.Fine - m.Inizio);
    annota(m, p, scan, r);
    nelNomeDiStruttura(m, p);
    out.push_back(std::move(m));
  }
  return out;
}

bool EpisodioConclusoNelReferto(const RefertoAnnotato& r, const Menzione& m) {
  if (!r.Preparato || m.Fine <= m.Inizio) return false;
  return EpisodioConcluso(r.Preparato->lower, m.Inizio, m.Fine, r.Preparato->boundaries);
}

std::vector<Menzione> FiniDiEpisodio(const RefertoAnnotato& r) {
  std::vector<Menzione> out;
  if (!r.Preparato) return out;
  for (Menzione& m : Occorrenze(r, ParoleDiEpisodioConcluso()))
    if (DelPaziente(m) && !InsidePseudoTrigger(r.Preparato->lower, m.Inizio, m.Fine)) out.push_back(std::move(m));
  return out;
}

std::vector<Menzione> OccorrenzeRe(const RefertoAnnotato& r, const RE2& re, std::string_view tipo) {
  std::vector<Menzione> out;
  if (!r.Preparato) return out;
  const TestoPreparato& p = *r.Preparato;
  std::string_view lower = p.lower;
  re2::StringPiece input(lower.data(), lower.size()), match;
  size_t pos = 0;
  while (pos <= lower.size() && re.Match(input, pos, lower.size(), RE2::UNANCHORED, &match, 1)) {
    size_t at = static_cast<size_t>(match.data() - lower.data());
    Menzione m;
    m.Tipo = std::string(tipo);
    m.Valore = std::string(match.data(), match.size());
    m.Inizio = at;
    m.Fine = at + match.size();
    out.push_back(std::move(m));
    pos = at + std::max<size_t>(match.size(), 1);
  }
  if (out.empty()) return out;
  AssertionScan scan(lower, p.boundaries, sectionStarts(p));
  for (auto& m : out) {
    annota(m, p, scan, r);
    nelNomeDiStruttura(m, p);
  }
  return out;
}

std::vector<std::string> FrasiDelPazienteRe(const RefertoAnnotato& r, const RE2& re) {
  std::vector<std::string> out;
  std::set<size_t> read;
  for (const Menzione& m : OccorrenzeRe(r, re, "lab"))
    if (DelPaziente(m) && read.insert(m.FraseInizio).second) out.push_back(text::ToLower(m.Frase));
  return out;
}

}  // namespace breluna::engine
