#include "engine/inps/stadio_dai_referti.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

bool anyOf(std::string_view s, std::initializer_list<std::string_view> stems) {
  return std::any_of(stems.begin(), stems.end(), [&](std::string_view w) { return text::Contains(s, w); });
}

// Sentences of a report, at the marks that end a clause of a clinical report.
std::vector<std::string_view> sentences(std::string_view t) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != '.' && t[i] != ';' && t[i] != '\n') continue;
    // A decimal point ("CDR 0.5") ends no sentence.
    if (i < t.size() && t[i] == '.' && i > 0 && i + 1 < t.size() && text::IsAsciiDigit(t[i - 1]) &&
        text::IsAsciiDigit(t[i + 1]))
      continue;
    if (i > from) out.push_back(t.substr(from, i - from));
    from = i + 1;
  }
  return out;
}

// The relatives a history speaks of.
bool familiare(std::string_view s) {
  return anyOf(s, {"familiar", "madre", "padre", "fratell", "sorell", "figli", "nonn"});
}

// Words that make a crisis one of another kind: migraine, panic, anxiety, blood pressure …
bool altroTipoDiCrisi(std::string_view w) {
  return anyOf(w, {"emicran", "panico", "ansia", "ansios", "ipertensiv", "ipoglicem", "iperglicem", "asmatic", "dolorose",
                   "vertigin", "addominal", "colica", "coliche", "tireotoss", "emolitic", "astinenza"});
}

// The clause of a sentence around offset at: between the commas or colons that bound it.
std::string_view clausola(std::string_view s, size_t at) {
  size_t from = s.find_last_of(",:", at);
  from = from == std::string_view::npos ? 0 : from + 1;
  size_t to = s.find_first_of(",:", at);
  return s.substr(from, (to == std::string_view::npos ? s.size() : to) - from);
}

// The crisis word at `at` names another kind of crisis: the words right after it say so («crisi
// d'ansia», «crisi di panico», «episodi ipertensivi»), or a relative's in its clause («madre con
// crisi mensili»). An anxiety written elsewhere in the sentence («crisi focali con ansia
// anticipatoria») leaves the seizure the patient's.
bool crisiAltraOFamiliare(std::string_view s, size_t at) {
  if (familiare(clausola(s, at))) return true;
  size_t q = at;
  while (q < s.size() && text::IsWordAt(s, q)) ++q;  // past the crisis word itself
  for (int words = 0; words < 2 && q < s.size();) {
    while (q < s.size() && (s[q] == ' ' || s[q] == '\'')) ++q;
    size_t e = q;
    while (e < s.size() && (text::IsWordAt(s, e) || s[e] == '\'')) ++e;
    if (e == q) break;
    std::string_view w = s.substr(q, e - q);
    q = e;
    if (w == "di" || w == "d" || w == "da" || w == "del" || w == "tipo") continue;
    if (altroTipoDiCrisi(w)) return true;
    ++words;
  }
  return false;
}

// The part of a sentence that speaks of the patient's seizures: all of it when every crisis word
// in it is one; when some name another kind, each of the patient's from its word to the next
// crisis word or the end of its clause («crisi di panico settimanali e crisi focali annuali»
// keeps «crisi focali annuali»); "" when none is.
std::string frasiDelleCrisi(std::string_view s) {
  std::vector<std::pair<size_t, bool>> crisi;  // offset, of another kind or a relative's
  for (std::string_view w : {"crisi", "episodi"})
    for (size_t at = s.find(w); at != std::string_view::npos; at = s.find(w, at + 1)) {
      if (at > 0 && text::IsWordAt(s, at - 1)) continue;
      crisi.emplace_back(at, crisiAltraOFamiliare(s, at));
    }
  std::ranges::sort(crisi);
  const bool altre = std::ranges::any_of(crisi, [](const auto& c) { return c.second; });
  if (std::ranges::all_of(crisi, [](const auto& c) { return c.second; })) return "";
  if (!altre) return std::string(s);
  std::string out;
  for (size_t i = 0; i < crisi.size(); ++i) {
    if (crisi[i].second) continue;
    const size_t at = crisi[i].first;
    const std::string_view c = clausola(s, at);
    size_t end = static_cast<size_t>(c.data() - s.data()) + c.size();
    if (i + 1 < crisi.size()) end = std::min(end, crisi[i + 1].first);
    out += std::string(s.substr(at, end - at)) + ",";
  }
  return out;
}

int numeroInParola(std::string_view w) {
  static constexpr std::array<std::string_view, 13> kWords = {"zero", "un",  "due",  "tre",   "quattro", "cinque", "sei",
                                                              "sette", "otto", "nove", "dieci", "undici", "dodici"};
  for (size_t i = 0; i < kWords.size(); ++i)
    if (w == kWords[i]) return static_cast<int>(i);
  int n = 0;
  for (char c : w) {
    if (!text::IsAsciiDigit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return w.empty() ? -1 : n;
}

// Seizure freedom for at least two years, by a count of years or by the calendar year of the
// last seizure (or of the start of the freedom) against the report's year.
bool liberaDaCrisiDaDueAnni(std::string_view s, int refYear) {
  static const RE2 kAnni(R"(da (?:almeno |oltre |più di |piu' di |circa )?(\d+|un|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|undici|dodici) anni)");
  static const RE2 kDal(R"(dal (?:[a-z]+ )?((?:19|20)\d\d))");
  static const RE2 kUltima(R"(ultim[ao] (?:crisi|episodio)[^0-9]{0,40}((?:19|20)\d\d))");
  std::string y;
  if (text::Contains(s, "ultima crisi") || text::Contains(s, "ultimo episodio")) {
    if (refYear > 0 && RE2::PartialMatch(s, kUltima, &y)) return refYear - std::stoi(y) >= 2;
    return false;
  }
  if (!anyOf(s, {"libero da crisi", "libera da crisi", "liberi da crisi", "libere da crisi", "nessuna crisi",
                 "assenza di crisi", "senza crisi", "non ha più presentato crisi", "non più crisi", "non crisi da",
                 "non presenta crisi da", "non ha crisi da", "non ha più avuto crisi"}))
    return false;
  std::string n;
  if (RE2::PartialMatch(s, kAnni, &n)) return numeroInParola(n) >= 2;
  if (refYear > 0 && RE2::PartialMatch(s, kDal, &y)) return refYear - std::stoi(y) >= 2;
  return false;
}

// A count per period written with a slash («4-6/mese», «circa 1/sett.», «2 / anno», «3 crisi/mese»):
// the figure right before the slash, or the seizures it counts, keeps out a dose's unit («1 fl/mese»).
std::string periodoDopoBarra(std::string_view s) {
  static const RE2 kBarra(R"(\d\s*(?:crisi|episodi)?\s*/\s*(settiman|sett\b|mese|mesi\b|anno|anni\b))");
  std::string periodo;
  RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), kBarra, &periodo);
  return periodo;
}

// A frequency written as a count: an interval («ogni 3-4 settimane», «ogni 10 giorni», «ogni due
// mesi»; of a range the longer interval) or a count in a year («12 all'anno», «nell'ultimo anno
// 15 crisi»). Twelve or more a year are monthly seizures, a hundred or more seizures of several a
// week; an interval of up to a week is weekly, up to six weeks monthly, longer yearly.
std::optional<FrequenzaCrisi> frequenzaContata(std::string_view s) {
  static const RE2 kIntervallo(
      R"(ogni\s+(?:\d+\s*-\s*)?(\d+|un|due|tre|quattro|cinque|sei|sette|otto|nove|dieci)\s+(giorn|settiman|mes))");
  static const RE2 kAnnoDopo(
      R"(\b(\d{1,3})\s+(?:crisi\s+)?(?:[a-z-]+\s+){0,3}?(?:all'anno|l'anno|per anno|in un anno|nell'ultimo anno|negli ultimi 12 mesi))");
  static const RE2 kAnnoPrima(R"((?:nell'ultimo anno|negli ultimi 12 mesi|in un anno)[^0-9.;]{0,20}\b(\d{1,3})\s+(?:[a-z-]+\s+){0,2}?crisi)");
  const re2::StringPiece in(s.data(), s.size());
  std::string n, unit;
  if (RE2::PartialMatch(in, kIntervallo, &n, &unit)) {
    const int k = std::max(1, numeroInParola(n == "un" ? "un" : n));
    const int giorni = unit == "giorn" ? k : unit == "settiman" ? 7 * k : 30 * k;
    return giorni <= 7 ? FrequenzaCrisi::Plurisettimanali : giorni <= 45 ? FrequenzaCrisi::Mensili : FrequenzaCrisi::Annuali;
  }
  if (RE2::PartialMatch(in, kAnnoDopo, &n) || RE2::PartialMatch(in, kAnnoPrima, &n)) {
    const int k = numeroInParola(n);
    if (k >= 104) return FrequenzaCrisi::Plurisettimanali;
    if (k >= 12) return FrequenzaCrisi::Mensili;
    if (k >= 1) return FrequenzaCrisi::Annuali;
  }
  // A count over a span of months («nell'ultimo trimestre 12 crisi», «8 crisi negli ultimi 4
  // mesi») is the same count brought to a year.
  static const RE2 kMesiPrima(
      R"((?:nell'ultimo|negli ultimi|nel corso dell'ultimo|nel corso degli ultimi)\s+(trimestre|bimestre|semestre|(?:\d+|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|undici)\s+mesi)[^0-9.;]{0,20}\b(\d{1,3})\s+(?:[a-z-]+\s+){0,2}?(?:crisi|episodi))");
  static const RE2 kMesiDopo(
      R"(\b(\d{1,3})\s+(?:crisi|episodi)\s+(?:[a-z-]+\s+){0,3}?(?:nell'ultimo|negli ultimi|nel corso dell'ultimo|nel corso degli ultimi)\s+(trimestre|bimestre|semestre|(?:\d+|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|undici)\s+mesi))");
  std::string span;
  if (RE2::PartialMatch(in, kMesiPrima, &span, &n) || RE2::PartialMatch(in, kMesiDopo, &n, &span)) {
    int mesi = span == "bimestre" ? 2 : span == "trimestre" ? 3 : span == "semestre" ? 6 : 0;
    if (mesi == 0) mesi = numeroInParola(span.substr(0, span.find(' ')));
    const int k = numeroInParola(n);
    if (mesi >= 1 && k >= 1) {
      const int inUnAnno = k * 12 / mesi;
      if (inUnAnno >= 104) return FrequenzaCrisi::Plurisettimanali;
      if (inUnAnno >= 12) return FrequenzaCrisi::Mensili;
      return FrequenzaCrisi::Annuali;
    }
  }
  return std::nullopt;
}

FrequenzaCrisi frequenzaNellaFrase(std::string_view s) {
  if (auto f = frequenzaContata(s)) return *f;
  const std::string barra = periodoDopoBarra(s);
  if (anyOf(s, {"quotidian", "giornalier", "al giorno", "ogni giorno", "tutti i giorni"})) return FrequenzaCrisi::Quotidiane;
  if (anyOf(s, {"settimanal", "a settimana", "alla settimana", "ogni settimana", "per settimana"}) ||
      barra.starts_with("sett"))
    return FrequenzaCrisi::Plurisettimanali;
  if (anyOf(s, {"mensil", "al mese", "ogni mese", "per mese"}) || barra.starts_with("mes"))
    return FrequenzaCrisi::Mensili;
  if (anyOf(s, {"annual", "all'anno", "ogni anno", "per anno", "sporadic"}) || barra.starts_with("ann"))
    return FrequenzaCrisi::Annuali;
  return FrequenzaCrisi::Nessuna;
}

// Reports in the order their word counts: dated ones newest first, then those whose date is
// unknown or uncertain (an undated reprint), in the record's order.
std::vector<const RefertoAnnotato*> newestFirst(std::vector<const RefertoAnnotato*> reps) {
  auto dated = [](const RefertoAnnotato* r) { return !IsZero(r->Data) && !r->DataInaffidabile; };
  std::stable_sort(reps.begin(), reps.end(), [&](const RefertoAnnotato* a, const RefertoAnnotato* b) {
    if (dated(a) != dated(b)) return dated(a);
    return dated(a) && a->Data > b->Data;
  });
  return reps;
}

// The reports the condition was read in, as the record holds them.
std::vector<const RefertoAnnotato*> refertiDellaCondizione(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  std::vector<const RefertoAnnotato*> out;
  for (const auto& d : cond.Derivazioni)
    for (const auto& r : profile.Referti)
      if (r.NomeFile == d.File && std::ranges::find(out, &r) == out.end()) out.push_back(&r);
  return newestFirst(std::move(out));
}

// The form words a report writes of the patient's own seizures or epilepsy, each one the
// phrase that ties it to them («epilessia parziale», «crisi tonico-cloniche generalizzate»), one
// a line. A form word of another disorder in the same sentence («disturbo d'ansia
// generalizzato») or of a relative's epilepsy («il fratello con epilessia generalizzata») is no
// form of the patient's: the type must come from the patient's own mention alone.
std::string formeDelPaziente(const RefertoAnnotato& r) {
  static const RE2 kFormaDellaCrisi(
      R"((?:epiless|epilettic|crisi|comizial)[^\s.;,:()]*(?:\s+[^\s.;,:()]+){0,3}?\s+(?:focal|parzial|localizzat|generalizzat|lobo))");
  std::string out;
  for (const Menzione& m : OccorrenzeRe(r, kFormaDellaCrisi, "condizione")) {
    if (m.Stato == Asserzione::Familiare || m.Stato == Asserzione::Negata) continue;
    out += m.Valore + "\n";
  }
  return out;
}

// The sentences of a report that tell the patient's seizures as they are now, one a line: a
// sentence whose every seizure word the report places in the past («In passato 3-4 crisi al
// mese, prima dell'oxcarbazepina») quotes a figure a newer one replaced.
std::string frasiDelleCrisiAttuali(const RefertoAnnotato& r, const RE2& re) {
  std::vector<std::string> seen, now;
  for (const Menzione& m : OccorrenzeRe(r, re, "frequenza")) {
    if (m.Stato == Asserzione::Familiare) continue;
    if (std::ranges::find(seen, m.Frase) == seen.end()) seen.push_back(m.Frase);
    if (m.Stato != Asserzione::Risolta && std::ranges::find(now, m.Frase) == now.end()) now.push_back(m.Frase);
  }
  std::string out;
  for (const std::string& f : seen)
    if (std::ranges::find(now, f) != now.end()) out += f + "\n";
  return out;
}

struct Testo {
  std::string testo;
  Time data{};
};

// Where the record holds none of the condition's reports, the passages it was found in.
std::vector<Testo> passaggiDellaCondizione(const ProfiloCondizione& cond) {
  std::vector<Testo> out;
  for (const auto& d : cond.Derivazioni)
    if (!d.FraseVerbatim.empty()) out.push_back({d.FraseVerbatim, cond.DataUltimaMenzione});
  if (out.empty() && !cond.Contesto.empty()) out.push_back({cond.Contesto, cond.DataUltimaMenzione});
  return out;
}

}  // namespace

FrequenzaCrisi frequenzaCrisiInTesto(std::string_view textIn, int refYear) {
  const std::string t = text::ToLower(textIn);
  FrequenzaCrisi best = FrequenzaCrisi::Nessuna;
  for (std::string_view frase : sentences(t)) {
    if (!text::Contains(frase, "crisi") && !text::Contains(frase, "episodi")) continue;
    const std::string s = frasiDelleCrisi(frase);
    if (s.empty()) continue;
    if (liberaDaCrisiDaDueAnni(s, refYear)) return FrequenzaCrisi::LiberaDaCrisi;
    // Episodes count as seizures where the sentence says they are («frequenza critica: 5-6
    // episodi/mese», «episodi comiziali»); episodes alone may be of anything.
    const bool episodiCritici = text::Contains(s, "episodi") && anyOf(frase, {"critic", "comizial", "epilett", "convulsiv"});
    if (!text::Contains(s, "crisi") && !episodiCritici) continue;
    best = std::max(best, frequenzaNellaFrase(s));
  }
  return best;
}

bool isEpilessia(const ProfiloCondizione& cond) {
  return cond.Nome.starts_with("epilessia") || text::TrimSpace(cond.CodiceICD9).starts_with("345");
}

std::string formaEpilessia(const ProfiloCondizione& cond, std::string_view testi) {
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  for (std::string_view p : {"345.0", "345.1", "345.2", "345.3"})
    if (code.starts_with(p)) return "generalizzata";
  for (std::string_view p : {"345.4", "345.5", "345.7"})
    if (code.starts_with(p)) return "localizzata";
  const std::string t = text::ToLower(std::string(cond.Label) + " " + std::string(testi));
  // An epilepsy of one lobe («del lobo temporale») is a focal one.
  const bool focale = anyOf(t, {"focal", "parzial", "localizzat", "lobo"});
  const bool generalizzata = text::Contains(t, "generalizzat");
  if (focale == generalizzata) return "";  // neither, or a focal onset that spreads: not decided here
  return focale ? "localizzata" : "generalizzata";
}

std::string stadioEpilessia(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!isEpilessia(cond)) return "";
  static const RE2 kCrisi(R"(crisi|episodi)");
  std::vector<Testo> testi;
  std::string forme;
  for (const RefertoAnnotato* r : refertiDellaCondizione(profile, cond)) {
    testi.push_back({frasiDelleCrisiAttuali(*r, kCrisi), r->DataInaffidabile ? Time{} : r->Data});
    forme += formeDelPaziente(*r);
  }
  const bool senzaReferti = testi.empty();
  if (senzaReferti) testi = passaggiDellaCondizione(cond);
  FrequenzaCrisi f = FrequenzaCrisi::Nessuna;
  for (const auto& t : testi) {
    f = frequenzaCrisiInTesto(t.testo, IsZero(t.data) ? 0 : ToLocal(t.data).year);
    if (f != FrequenzaCrisi::Nessuna) break;
  }
  if (f == FrequenzaCrisi::Nessuna) return "";
  if (f == FrequenzaCrisi::LiberaDaCrisi) return "libera_da_crisi";
  // Without its reports only the passages the condition was read in are left to give the form.
  if (senzaReferti)
    for (const auto& t : testi) forme += t.testo + "\n";
  const std::string forma = formaEpilessia(cond, forme);
  std::string freq = f == FrequenzaCrisi::Annuali          ? "annuali"
                     : f == FrequenzaCrisi::Mensili        ? "mensili"
                     : f == FrequenzaCrisi::Plurisettimanali ? "plurisettimanali"
                                                             : "quotidiane";
  // The decree puts localised daily seizures with the weekly ones.
  if (forma == "localizzata" && freq == "quotidiane") freq = "plurisettimanali";
  return forma.empty() ? freq : forma + "_" + freq;
}

namespace {

const RE2& cdrScritto() {
  static const RE2 re(R"(\bcdr\)?\s*(?:[:=]|pari a|di)?\s*([0-3](?:[.,]5)?)\b)");
  return re;
}
const RE2& gradoScritto() {
  static const RE2 re(
      R"((?:demenz|alzheimer|deterioramento cognitivo|decadimento cognitivo)[^.;]{0,50}?(?:di grado|in fase|fase|di entit.) )"
      R"((lieve|iniziale|medio|moderat|intermedi|grave|sever|avanzat))");
  return re;
}

// The Global Deterioration Scale of Reisberg, named as such: «GDS» alone is as often the
// geriatric depression scale, which stages nothing.
const RE2& gdsScritto() {
  static const RE2 re(
      R"((?:global deterioration scale|\bgds\s*(?:di\s*|sec\.?\s*|secondo\s*)?\(?reisberg\)?|\breisberg\)?)\s*)"
      R"((?:[:=]|pari a|stadio|di)?\s*([1-7])\b)");
  return re;
}

// A GDS stage as the CDR stage of the same dementia: 4 mild (CDR 1), 5 moderate (CDR 2), 6 and
// 7 severe (CDR 3); below 4 no dementia is staged.
std::string cdrDelGds(const std::string& v) {
  if (v == "4") return "CDR 1";
  if (v == "5") return "CDR 2";
  if (v == "6" || v == "7") return "CDR 3";
  return "";
}

// The newest MMSE of the profile as the CDR stage it bands: below 18 a moderate to severe
// decline (CDR 2), 18 to 23 a mild one (CDR 1); 24 or more, or none measured, stages nothing.
std::string cdrDelMmse(const ClinicalProfile& profile) {
  const ProfiloValore* newest = nullptr;
  for (const auto& v : profile.ValoriLab)
    if (text::ToLower(text::TrimSpace(v.Nome)) == "mmse" && !v.Sospetto && (!newest || v.Data > newest->Data)) newest = &v;
  if (!newest) return "";
  const auto score = text::ParseDecimal(text::ReplaceAll(newest->Valore, ",", "."));
  if (!score || *score < 0 || *score > 30) return "";
  return *score < 18 ? "CDR 2" : *score < 24 ? "CDR 1" : "";
}

std::string cdrDelGrado(const std::string& grado) {
  if (grado == "lieve" || grado == "iniziale") return "CDR 1";
  if (grado == "medio" || grado == "moderat" || grado == "intermedi") return "CDR 2";
  return grado.empty() ? "" : "CDR 3";
}

}  // namespace

std::string stadioDemenza(const ClinicalProfile& profile, const ProfiloCondizione& cond, bool* cdrWritten) {
  if (cdrWritten) *cdrWritten = false;
  static const RE2 kValoreCdr(R"([0-3](?:[.,]5)?)");
  // The newest report that stages the dementia speaks: its CDR (of a row of dated columns, the
  // newest column), else the grade it writes beside the dementia. A CDR rates the dementia
  // whatever report writes it. A row whose values cannot be told apart from its dates gives no
  // stage rather than a guessed one.
  std::vector<const RefertoAnnotato*> all;
  for (const auto& r : profile.Referti) all.push_back(&r);
  for (const RefertoAnnotato* r : newestFirst(std::move(all))) {
    for (const Menzione& m : OccorrenzeRe(*r, cdrScritto(), "scala")) {
      if (!DelPaziente(m)) continue;
      const ColonnaDiRiga col = ColonnaPiuRecente(*r, m);
      if (col.Incerta) continue;
      std::string v;
      if (col.Tabella && RE2::FullMatch(col.Valore, kValoreCdr)) v = col.Valore;
      else if (!col.Tabella) RE2::PartialMatch(m.Valore, cdrScritto(), &v);
      if (!v.empty()) {
        if (cdrWritten) *cdrWritten = true;
        return "CDR " + text::ReplaceAll(v, ",", ".");
      }
    }
    for (const Menzione& m : OccorrenzeRe(*r, gdsScritto(), "scala")) {
      if (!DelPaziente(m)) continue;
      std::string v;
      if (RE2::PartialMatch(m.Valore, gdsScritto(), &v))
        if (std::string cdr = cdrDelGds(v); !cdr.empty()) return cdr;
    }
    for (const Menzione& m : OccorrenzeRe(*r, gradoScritto(), "condizione")) {
      if (!DelPaziente(m)) continue;
      std::string grado;
      if (RE2::PartialMatch(m.Valore, gradoScritto(), &grado)) return cdrDelGrado(grado);
    }
  }
  // No report stages the dementia in words or by a staging scale: the newest MMSE bands it.
  if (!profile.Referti.empty()) return cdrDelMmse(profile);
  for (const auto& t : passaggiDellaCondizione(cond)) {
    const std::string low = text::ToLower(t.testo);
    std::string grado;
    for (std::string_view s : sentences(low)) {
      if (familiare(s)) continue;
      std::string v;
      if (RE2::PartialMatch(s, cdrScritto(), &v)) {
        if (cdrWritten) *cdrWritten = true;
        return "CDR " + text::ReplaceAll(v, ",", ".");
      }
      if (grado.empty()) RE2::PartialMatch(s, gradoScritto(), &grado);
    }
    if (!grado.empty()) return cdrDelGrado(grado);
  }
  return "";
}

namespace {

// A value of the profile by name: the newest one, parsed; nothing when absent or unreadable.
std::optional<double> newestValue(const ClinicalProfile& profile, std::string_view nome) {
  const ProfiloValore* best = nullptr;
  for (const auto& v : profile.ValoriLab)
    if (v.Nome == nome && !v.Sospetto && (!best || !(v.Data < best->Data))) best = &v;
  if (!best) return std::nullopt;
  std::string t(text::TrimSpace(best->Valore));
  for (char& c : t)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return std::nullopt;
  return d;
}

bool isDiabetesMellitus(const ProfiloCondizione& c) {
  const std::string_view code = text::TrimSpace(c.CodiceICD9);
  return code.starts_with("250") || c.Nome == "diabete_tipo1" || c.Nome == "diabete_tipo2" ||
         c.Nome == "nefropatia_diabetica";
}

// A complication code of the diabetes itself: 250.4x renal to 250.9x unspecified.
bool complicatedCode(std::string_view code) {
  return code.size() >= 5 && code.starts_with("250.") && code[4] >= '4' && code[4] <= '9';
}

}  // namespace

std::string stadioDiabete(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!isDiabetesMellitus(cond)) return "";
  static constexpr std::string_view kDamage[] = {"nefropatia_diabetica", "retinopatia_diabetica",
                                                 "polineuropatia_diabetica", "piede_diabetico",
                                                 "neuropatia_autonomica", "maculopatia"};
  if (complicatedCode(text::TrimSpace(cond.CodiceICD9))) return "complicato_microangiopatia";
  for (const auto& c : profile.Condizioni)
    if (std::ranges::find(kDamage, c.Nome) != std::end(kDamage) || complicatedCode(text::TrimSpace(c.CodiceICD9)))
      return "complicato_microangiopatia";
  return "senza_complicanze";
}

std::string stadioObesita(const ClinicalProfile& profile) {
  std::optional<double> bmi;
  if (auto it = profile.ScoreClinici.find("BMI"); it != profile.ScoreClinici.end() && it->second.Valore > 0)
    bmi = it->second.Valore;
  else
    bmi = newestValue(profile, "BMI");
  if (!bmi || *bmi < 30) return "";
  if (*bmi >= 40) return "bmi_oltre_40";
  return *bmi >= 35 ? "bmi_35_40" : "bmi_30_35";
}

int classeNyha(const ClinicalProfile& profile) {
  if (auto it = profile.ScoreClinici.find("NYHA"); it != profile.ScoreClinici.end()) {
    const std::string up = text::ToUpper(it->second.Stadio);
    // A range («II-III») reads as its lower class: the severe voice needs the class written.
    const std::string_view first = std::string_view(up).substr(0, up.find('-'));
    if (text::Contains(first, "IV")) return 4;
    if (text::Contains(first, "III")) return 3;
    if (text::Contains(first, "II")) return 2;
    if (text::Contains(first, "I")) return 1;
  }
  if (auto v = newestValue(profile, "nyha"); v && *v >= 1) return std::min(4, static_cast<int>(*v));
  return 0;
}

namespace {

// Whether a sentence of the patient's reports holds a match of re: through the record when the
// profile has one, else the passages the condition was read in.
bool scrittoNeiReferti(const ClinicalProfile& profile, const ProfiloCondizione& cond, const RE2& re) {
  if (!profile.Referti.empty()) {
    for (const auto& r : profile.Referti)
      for (const Menzione& m : OccorrenzeRe(r, re, "condizione"))
        if (DelPaziente(m)) return true;
    return false;
  }
  for (const auto& t : passaggiDellaCondizione(cond)) {
    // The lower-cased passage outlives its sentences, which point into it.
    const std::string lower = text::ToLower(t.testo);
    for (std::string_view s : sentences(lower))
      if (!familiare(s) && RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re)) return true;
  }
  return false;
}

}  // namespace

bool misuraDellaVistaScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // A visual acuity as a fraction or a decimal («visus OD 7/10», «AV 0,3»); a visual field
  // measured in degrees, decibels or by its mean deviation («CV: MD -6 dB»). A tone or a «visus
  // conservato» grades nothing. A parenthesis after the word (the visit and its date) is skipped:
  // «Visus (controllo 03/2025): OD 5/10».
  static const RE2 kMisura(
      R"((?:\bvisus\b|\bacuit. visiva\b|\bav\b|\bvod\b|\bvos\b)(?:\s*\([^()\n]{0,60}\))?[^.;\n]{0,30}?(?:\b\d{1,2}\s*/\s*\d{1,3}\b|\b[01][.,]\d{1,2}\b)|)"
      R"((?:campo visivo|\bcv\b|perimetri)[^.;\n]{0,80}?(?:\d\s*°|\d\s*gradi\b|\bmd\b|\d\s*db\b))");
  return scrittoNeiReferti(profile, cond, kMisura);
}

bool trasfusioniScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  static const RE2 kTrasfusioni(R"(trasfus)");
  return text::Contains(text::ToLower(cond.Label), "trasfus") || scrittoNeiReferti(profile, cond, kTrasfusioni);
}

bool fratturePiuDiUnaScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  const std::string label = text::ToLower(cond.Label);
  if (anyOf(label, {"multipl", "crolli", "fratture"})) return true;
  static const RE2 kPlurale(
      R"(\b(?:fratture|crolli|cedimenti)\s+(?:vertebral|somatic|dei\s+corpi\s+vertebral|osteoporotic|da\s+fragilit)|)"
      R"(\b(?:fratture|crolli)\b[^.;\n]{0,40}?\bmultipl|)"
      R"(\b(?:frattur|croll|cediment)\w*[^.;\n]{0,40}?\b[dtlc]\s?\d{1,2}\s*(?:,|\be\b|\bed\b)\s*[dtlc]\s?\d{1,2}\b)");
  return scrittoNeiReferti(profile, cond, kPlurale);
}

bool fratturaDeformeEDoloranteScritta(const ProfiloCondizione& cond, const ClinicalProfile& profile) {
  static const RE2 kDeformita(
      R"(\ba cuneo\b|cuneizzazion|cuneiform|(?:perdita|riduzione|abbassamento)\s+(?:di|dell.)\s*altezza|\b(?:iper)?cifosi\b)");
  static const RE2 kDolore(
      R"(\b(?:rachialgi|dorsalgi|lombalgi|dorsolombalgi)|\bdolor\w*\s+(?:dorsal|lombar|vertebral|al rachide|del rachide|rachide))");
  return scrittoNeiReferti(profile, cond, kDeformita) && scrittoNeiReferti(profile, cond, kDolore);
}

bool emorragieScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // Bleeding as the reports name it; the purpura of the disease's own name is none.
  static const RE2 kEmorragie(
      R"(emorrag|sanguinament|epistassi|gengivorragi|menorragi|metrorragi|ematuri|melena|petecchi|ecchimos)");
  return scrittoNeiReferti(profile, cond, kEmorragie);
}

bool incontinenzaTotaleScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (text::TrimSpace(cond.CodiceICD9) == "788.37") return true;
  const std::string label = text::ToLower(cond.Label);
  if (text::Contains(label, "incontinen") && anyOf(label, {"totale", "complet", "permanent"})) return true;
  static const RE2 kTotale(R"(incontinen[^.;\n]{0,40}?\b(?:total[ei]|complet[ao]|permanent[ei])\b)");
  return scrittoNeiReferti(profile, cond, kTotale);
}

}  // namespace breluna::engine

namespace breluna::engine {

namespace {

// The first match's group 1 (or the whole match) in the newest of the condition's reports that
// writes it as the patient's, now; "" when none does.
std::string scrittoOra(const ClinicalProfile& profile, const ProfiloCondizione& cond, const RE2& re,
                       std::string_view tipo = "epilessia") {
  for (const RefertoAnnotato* r : refertiDellaCondizione(profile, cond))
    for (const Menzione& m : OccorrenzeRe(*r, re, tipo)) {
      if (m.Stato != Asserzione::Presente) continue;
      std::string g;
      if (re.NumberOfCapturingGroups() >= 1 && RE2::PartialMatch(m.Valore, re, &g) && !g.empty()) return g;
      return m.Valore;
    }
  return "";
}

// When the clause of a seizure count places it: now («attualmente 3 crisi al mese»), before the
// report («nel 2023 la frequenza era di 1 al mese», «in passato 2 al mese», «1 al mese (2022)»), or
// neither. The last such mark before the count in its sentence decides, so that «attualmente 3 al
// mese; nel 2023 1 al mese» dates each count by its own clause; «dal 2023» or «da allora» start
// what still holds.
enum class TempoDelConteggio { Neutro, Attuale, Passato };
TempoDelConteggio tempoDelConteggio(std::string_view frase, size_t at, size_t fine, int annoDelReferto) {
  static const RE2 kSegno(
      R"(\b(?:(attualmente|oggi|ad\s+oggi|ora|al\s+momento|attual[ei]|tuttora|in\s+questo\s+periodo|negli\s+ultimi\s+(?:\w+\s+)?mesi)|)"
      R"((in\s+passato|in\s+precedenza|precedentemente|era|erano|all'epoca)|(?:nel|nell'anno|fino\s+al|nel\s+corso\s+del)\s+(?:\d{1,2}[/.-])?((?:19|20)\d\d)|)"
      R"((dal\s+(?:\d{1,2}[/.-])?(?:19|20)\d\d|da\s+quando|da\s+allora))\b)");
  TempoDelConteggio tempo = TempoDelConteggio::Neutro;
  re2::StringPiece prima(frase.data(), std::min(at, frase.size()));
  std::string ora, passato, anno, poi;
  while (RE2::FindAndConsume(&prima, kSegno, &ora, &passato, &anno, &poi)) {
    if (!ora.empty() || !poi.empty()) tempo = TempoDelConteggio::Attuale;
    else if (!passato.empty()) tempo = TempoDelConteggio::Passato;
    else if (!anno.empty()) tempo = std::stoi(anno) < annoDelReferto ? TempoDelConteggio::Passato : TempoDelConteggio::Attuale;
  }
  // A year written right after the count, in its clause, dates it too.
  static const RE2 kAnnoDopo(R"(^[^,;.]{0,20}?(?:\(|\bnel\s+|\bin\s+)(?:\d{1,2}[/.-])?((?:19|20)\d\d)\b)");
  if (fine <= frase.size() && RE2::PartialMatch(frase.substr(fine), kAnnoDopo, &anno) && std::stoi(anno) < annoDelReferto)
    tempo = TempoDelConteggio::Passato;
  return tempo;
}

std::string dettaglioSpaziato(std::string_view s) {
  std::string out;
  for (auto w : text::Fields(s)) out += (out.empty() ? "" : " ") + std::string(w);
  return out;
}

}  // namespace

bool scompensoPsicoticoInAtto(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  static const RE2 kInAtto(
      R"(\b(?:(?:scompenso|riacutizzazione)\s+psicotic[oa](?:\s+acut[oa])?\s+(?:in\s+atto|in\s+corso)|in\s+fase\s+di\s+(?:scompenso|riacutizzazione)\s+psicotic[ao])\b)");
  const std::vector<const RefertoAnnotato*> reps = refertiDellaCondizione(profile, cond);
  if (reps.empty()) return false;
  return std::ranges::any_of(OccorrenzeRe(*reps.front(), kInAtto, "condizione"),
                             [](const Menzione& m) { return m.Stato == Asserzione::Presente; });
}

std::string ricoveriPsichiatriciContati(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // A count in figures or in words.
  static const std::string kConto = R"((\d{1,2}|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|undici|dodici))";
  static const RE2 kRicoveri(
      R"(\b)" + kConto + R"(\s+ricoveri\s+(?:psichiatrici\b|(?:ospedalieri\s+)?(?:in|presso)\s+(?:l[o']\s*|il\s+)?)"
      R"((?:spdc\b|ambiente\s+psichiatrico|reparto\s+(?:di\s+)?psichiatri|psichiatria|servizio\s+psichiatrico|clinica\s+psichiatrica)))");
  // «di cui 3 in TSO», «tre di questi in trattamento sanitario obbligatorio», or «due TSO».
  static const RE2 kTso(
      R"(\b(?:di\s+cui\s+)" + kConto + "|" + kConto + R"(\s+(?:di\s+questi|dei\s+quali|di\s+essi))\s+(?:in\s+(?:regime\s+di\s+)?)?)"
      R"((?:tso\b|trattamento\s+sanitario\s+obbligatorio))");
  static const RE2 kTsoSoli(R"(\b)" + kConto + R"(\s+(?:tso\b|trattamenti\s+sanitari\s+obbligatori))");
  auto cifra = [](std::string_view n) {
    static constexpr std::string_view kWords[] = {"due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove", "dieci", "undici", "dodici"};
    for (size_t i = 0; i < std::size(kWords); ++i)
      if (n == kWords[i]) return std::to_string(i + 2);
    return std::string(n);
  };
  // The first count of the patient's in the newest report that writes one.
  auto contato = [&](const RefertoAnnotato& r, const RE2& re) {
    for (const Menzione& m : OccorrenzeRe(r, re, "condizione")) {
      if (!DelPaziente(m)) continue;
      std::string a, b;
      if (re.NumberOfCapturingGroups() == 2 ? RE2::PartialMatch(m.Valore, re, &a, &b) : RE2::PartialMatch(m.Valore, re, &a))
        return cifra(a.empty() ? b : a);
    }
    return std::string();
  };
  for (const RefertoAnnotato* r : refertiDellaCondizione(profile, cond)) {
    const std::string ricoveri = contato(*r, kRicoveri);
    std::string tso = contato(*r, kTso);
    if (tso.empty()) tso = contato(*r, kTsoSoli);
    if (!ricoveri.empty()) return ricoveri + " ricoveri psichiatrici" + (tso.empty() ? "" : ", di cui " + tso + " in TSO");
    if (!tso.empty()) return tso + " TSO";
  }
  return "";
}

DettagliEpilessia dettagliEpilessia(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  DettagliEpilessia d;
  if (!isEpilessia(cond)) return d;
  // A focal seizure that spreads is its own type, however the report words the spread («evolventi
  // in tonico-cloniche bilaterali», «evolventi a bilaterali tonico-cloniche»): read short, it
  // would pass for the plain focal seizures counted beside it and its count would be lost.
  static const RE2 kTipo(
      R"(\b(crisi\s+(?:(?:focali|parziali)(?:\s+(?:motorie|non\s+motorie|complesse|semplici))?(?:\s+(?:con|senza)\s+(?:alterazione|compromissione|perdita)\s+(?:della\s+|del\s+)?(?:consapevolezza|coscienza|contatto))?(?:,?\s+(?:con\s+|ed?\s+)?(?:evoluzione|generalizzazione)\s+(?:secondaria|bilaterale)?(?:\s+tonico[- ]clonic[ahe])?|\s+(?:evolventi|che\s+evolvono)\s+(?:in|a)\s+(?:crisi\s+)?(?:(?:bilaterali|generalizzate)\s+)?tonico[- ]clonich?e(?:\s+bilaterali|\s+generalizzate)?)?|tonico[- ]clonich?e(?:\s+(?:generalizzate|bilaterali))?|(?:di\s+)?assenza|miocloniche|atoniche|toniche)))");
  d.Tipo = dettaglioSpaziato(scrittoOra(profile, cond, kTipo));
  // A count per period: «4-5 crisi al mese», «frequenza di 2 alla settimana», «3 crisi/mese».
  static const RE2 kConta(
      R"(\b(\d{1,3}(?:\s*[-–]\s*\d{1,3})?|una|due|tre|quattro|cinque|sei|sette|otto|nove|dieci)\s+(?:crisi\s+|episodi\s+)?(?:[a-z]+\s+){0,4}?(?:al|alla|all'|per|a|/)\s*(mese|settimana|sett\b|anno|giorno|die)\b)");
  std::string ultimaDiUnTipo;
  for (const RefertoAnnotato* r : refertiDellaCondizione(profile, cond)) {
    // The count the report gives as now wins over one it gives without a time; one it places
    // before the report is no frequency of today's, and the report that writes only such counts
    // ends the search: its words say the count is old, not that an older report's is current.
    std::string senzaTempo;
    bool contato = false;
    const int annoDelReferto = IsZero(r->Data) ? 0 : ToLocal(r->Data).year;
    for (const Menzione& m : OccorrenzeRe(*r, kConta, "frequenza")) {
      const std::string frase = text::ToLower(m.Frase);
      // «crisi focali senza alterazione della consapevolezza: 2 alla settimana»: the «senza»
      // names the seizures' type and denies no count. Any other denial in the sentence does.
      if (m.Stato == Asserzione::Negata) {
        const size_t at = frase.find(text::ToLower(m.Valore));
        std::string prima = frase.substr(0, at == std::string::npos ? frase.size() : at);
        RE2::GlobalReplace(&prima, kTipo, " ");
        static const RE2 kDenial(R"(\b(?:non|senza|nega|negat[oaie]|assen[tz][ei]|esclus[oaie])\b)");
        if (RE2::PartialMatch(prima, kDenial) || !RE2::PartialMatch(frase, R"(\bsenza\s+(?:alterazione|compromissione|perdita)\b)"))
          continue;
      } else if (m.Stato != Asserzione::Presente) {
        continue;
      }
      if (!text::Contains(frase, "crisi") && !text::Contains(frase, "episodi")) continue;
      std::string n, per;
      if (!RE2::PartialMatch(m.Valore, kConta, &n, &per)) continue;
      n = text::ReplaceAll(text::ReplaceAll(n, " ", ""), "–", "-");
      // A count written in words («tre al mese») is written back in figures.
      static constexpr std::string_view kWords[] = {"una", "due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove", "dieci"};
      for (size_t i = 0; i < std::size(kWords); ++i)
        if (n == kWords[i]) n = std::to_string(i + 1);
      const std::string_view tail = per == "mese"                         ? " crisi al mese"
                                    : per == "settimana" || per == "sett" ? " crisi alla settimana"
                                    : per == "anno"                       ? " crisi all'anno"
                                                                          : " crisi al giorno";
      // The count's own place in its sentence, the same words written twice told apart.
      const std::string valore = text::ToLower(m.Valore);
      size_t at = m.Inizio >= m.FraseInizio ? m.Inizio - m.FraseInizio : std::string::npos;
      if (at == std::string::npos || frase.compare(at, valore.size(), valore) != 0) at = frase.find(valore);
      if (at == std::string::npos) continue;
      contato = true;
      const TempoDelConteggio tempo =
          annoDelReferto == 0 ? TempoDelConteggio::Neutro : tempoDelConteggio(frase, at, at + valore.size(), annoDelReferto);
      if (tempo == TempoDelConteggio::Passato) continue;
      if (tempo == TempoDelConteggio::Attuale && d.Frequenza.empty()) d.Frequenza = n + std::string(tail);
      if (senzaTempo.empty()) senzaTempo = n + std::string(tail);
      // The type the sentence names before its count: a report that counts two types apart
      // («focali … 3 al mese; evolventi in tonico-cloniche … 1 al mese») grades by both.
      re2::StringPiece prima(frase.data(), at);
      std::string tipo, ultimo;
      while (RE2::FindAndConsume(&prima, kTipo, &tipo)) ultimo = tipo;
      if (ultimo.empty()) continue;
      ultimo = dettaglioSpaziato(ultimo);
      std::string voce = ultimo + " " + n + std::string(tail.substr(std::string_view(" crisi").size()));
      // «… 2 al mese (ultima il 3/5/2025)»: the feminine after a type's count dates that type's
      // last seizure, not the last of any type.
      static const RE2 kUltimaDelTipo(R"(^[^.;]{0,60}?\bultima\s+(?:il|in\s+data)\s+(\d{1,2}[/.-]\d{1,2}[/.-](?:19|20)\d\d))");
      std::string ultima;
      if (RE2::PartialMatch(std::string_view(frase).substr(at + valore.size()), kUltimaDelTipo, &ultima)) {
        voce += ", ultima il " + ultima;
        if (ultimaDiUnTipo.empty()) ultimaDiUnTipo = ultima;
      }
      if (std::ranges::none_of(d.FrequenzePerTipo, [&](const std::string& v) { return v.starts_with(ultimo + " "); }))
        d.FrequenzePerTipo.push_back(voce);
    }
    if (d.Frequenza.empty()) d.Frequenza = senzaTempo;
    if (contato) break;
  }
  if (d.FrequenzePerTipo.size() < 2) d.FrequenzePerTipo.clear();
  const bool ultimaNelTipo = !d.FrequenzePerTipo.empty() && !ultimaDiUnTipo.empty();
  static const RE2 kUltima(
      R"(\bultim[ao]\s+(?:crisi|episodio\s+critico|episodio\s+comiziale|evento\s+critico)\s*(?:[:(]\s*)?)"
      R"((?:(?:si\s+(?:è|e')\s+)?(?:verificat[ao]|presentat[ao]|avvenut[ao]|occors[ao]|documentat[ao]|registrat[ao]|osservat[ao])\s+|risalente\s+|(?:è|e')\s+)?)"
      R"((?:il\s+|in\s+data\s+|nel\s+|nell'|a\s+|ad\s+|al\s+|risale\s+(?:al\s+|a\s+)?)?((?:\d{1,2}[/.-])?\d{1,2}[/.-](?:19|20)\d\d|(?:gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)\s+(?:19|20)\d\d|(?:19|20)\d\d))");
  if (!ultimaNelTipo) d.UltimaCrisi = scrittoOra(profile, cond, kUltima);
  if (d.UltimaCrisi.empty() && !ultimaNelTipo) d.UltimaCrisi = ultimaDiUnTipo;
  static const RE2 kResistente(
      R"(\b(resistente\s+a\s+(?:almeno\s+)?(?:\d|due|tre|quattro|cinque|sei)\s+(?:o\s+pi(?:ù|u')\s+)?(?:farmaci|antiepilettici|aed|linee)(?:\s+antiepilettic[io])?))");
  static const RE2 kFarmacoresistente(
      R"(\b(farmaco[- ]?resistent[ei]|farmaco[- ]?resistenza|farmaco[- ]?refrattari[ae]|refrattari[ae]\s+(?:alla|ai)\s+(?:terapia|farmaci|trattamento)))");
  d.Farmacoresistenza = dettaglioSpaziato(scrittoOra(profile, cond, kResistente));
  if (d.Farmacoresistenza.empty() && !scrittoOra(profile, cond, kFarmacoresistente).empty()) d.Farmacoresistenza = "farmacoresistente";
  // The stimulator the patient carries: a proposed, planned or evaluated one is none.
  static const RE2 kVns(
      R"(\b(stimolatore\s+(?:del\s+nervo\s+)?vagale|stimolazione\s+(?:del\s+nervo\s+)?vagale|neurostimolatore\s+vagale|vns)\b)");
  // Judged as a device: one only proposed or weighed («proposto VNS», «si riserva di decidere») is
  // none the patient carries.
  if (!scrittoOra(profile, cond, kVns, "dispositivo").empty()) d.Dispositivo = "stimolatore vagale (VNS)";
  static const RE2 kFocus(
      R"(\b(?:focus|focolaio|origine|lobo|epilessia(?:\s+focale)?|crisi\s+focali)\s+(?:epilettogen[oa]\s+)?(?:del\s+lobo\s+|a\s+partenza\s+|in\s+sede\s+)?((?:temporale|frontale|parietale|occipitale|temporo-?\s*(?:parietale|occipitale)|fronto-?\s*(?:temporale|parietale))\s+(?:mesiale\s+)?(?:destr[oa]|sinistr[oa]|dx|sx))\b)");
  std::string focus = scrittoOra(profile, cond, kFocus);
  if (!focus.empty()) {
    static const RE2 kDestro(R"(\b(?:destr[oa]|dx)$)");
    static const RE2 kSinistro(R"(\b(?:sinistr[oa]|sx)$)");
    RE2::Replace(&focus, kDestro, "destro");
    RE2::Replace(&focus, kSinistro, "sinistro");
    d.Focus = dettaglioSpaziato(focus);
  }
  return d;
}

namespace {

// The sentences of the reports the condition was read in that hold a match of re, newest report
// first, each once; the condition's own passages when the profile holds no record. Without
// `episodiConclusi`, a match that names an episode the report tells as over is left out.
std::vector<std::string> frasiDellaCondizione(const ClinicalProfile& profile, const ProfiloCondizione& cond,
                                              const RE2& re, bool episodiConclusi = true) {
  std::vector<std::string> out;
  if (!profile.Referti.empty()) {
    for (const RefertoAnnotato* r : refertiDellaCondizione(profile, cond))
      for (const Menzione& m : OccorrenzeRe(*r, re, "scala"))
        if (DelPaziente(m) && (episodiConclusi || !EpisodioConclusoNelReferto(*r, m)) &&
            std::ranges::find(out, m.Valore) == out.end())
          out.push_back(m.Valore);
    return out;
  }
  for (const auto& t : passaggiDellaCondizione(cond)) {
    const std::string lower = text::ToLower(t.testo);
    for (std::string_view s : sentences(lower)) {
      if (familiare(s)) continue;
      re2::StringPiece in(s.data(), s.size()), whole;
      if (RE2::PartialMatch(in, re, &whole)) out.emplace_back(whole.data(), whole.size());
    }
  }
  return out;
}

}  // namespace

std::string stadioParkinson(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // The scale's name in any of its spellings, then its clause: the stages it writes there, one
  // per motor state («4 in OFF, 3 in ON»). A decimal point belongs to a half stage, not to the end
  // of the sentence.
  static const RE2 kScala(
      R"(((?:hoehn\s*(?:[-&/]|\be\b|\band\b)?\s*yahr|\bh\s*[&-]\s*y\b|\bh&y\b)(?:[^.;\n(]|\.\d){0,60}))");
  static const RE2 kStadio(R"((?:^|[^\d/.,])([1-5](?:[.,]5)?)(?:[^\d/]|$))");
  // A range with no motor state beside it («Hoehn-Yahr 2-3») says no stage applies now: its
  // lower end is the stage surely documented (the estimate marks the range to verify).
  static const RE2 kStatoMotorio(R"((?i)\b(?:on|off)\b)");
  static const RE2 kIntervallo(R"((?:^|[^\d/.,])([1-5](?:[.,]5)?)\s*(?:-|–|/)\s*[1-5](?:[.,]5)?(?:[^\d/]|$))");
  for (const std::string& frase : frasiDellaCondizione(profile, cond, kScala)) {
    re2::StringPiece in(frase);
    std::string v;
    if (!RE2::PartialMatch(frase, kStatoMotorio) && RE2::PartialMatch(frase, kIntervallo, &v))
      return "H&Y " + text::ReplaceAll(v, ",", ".");
    double worst = 0;
    while (RE2::FindAndConsume(&in, kStadio, &v)) worst = std::max(worst, std::strtod(text::ReplaceAll(v, ",", ".").c_str(), nullptr));
    if (worst >= 1) return "H&Y " + text::ReplaceAll(std::to_string(worst).substr(0, 3), ".0", "");
  }
  return "";
}

int gafScritto(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  static const RE2 kGaf(R"((\b(?:gaf|vgf|global assessment of functioning|valutazione globale del funzionamento)\b\s*(?:[:=]|pari a|di)?\s*\d{1,3}\b))");
  static const RE2 kValore(R"((\d{1,3})\s*$)");
  for (const std::string& frase : frasiDellaCondizione(profile, cond, kGaf)) {
    std::string v;
    if (!RE2::PartialMatch(frase, kValore, &v)) continue;
    const int n = std::atoi(v.c_str());
    if (n >= 1 && n <= 100) return n;
  }
  return 0;
}

bool ossigenoterapiaCronicaScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // Oxygen the patient breathes as a lasting therapy: long-term, at home, continuous, for hours a
  // day. Oxygen only on exertion or during a walk is no continuous therapy, and oxygen given in an
  // emergency room none at all.
  static const RE2 kOssigeno(
      R"((?:ossigeno\s*-?\s*terapia|\bo2\s*-?\s*terapia|ossigeno liquido)[^.;\n]{0,50}?)"
      R"((?:lungo termine|domiciliare|a domicilio|continua|cronica|\d+\s*(?:ore|h)\b|\bh/die))"
      R"(|\bltot\b|\bolt\b)");
  auto continua = [](std::string_view frase) {
    return !anyOf(frase, {"sforzo", "deambulazione", "durante il cammino", "al bisogno"});
  };
  for (const auto& c : profile.Condizioni)
    if (c.Nome == "ossigenoterapia_cronica" || c.Nome == "ossigenoterapia_domiciliare") return true;
  if (!profile.Referti.empty()) {
    for (const auto& r : profile.Referti)
      for (const Menzione& m : OccorrenzeRe(r, kOssigeno, "condizione"))
        if (DelPaziente(m) && continua(text::ToLower(m.Frase))) return true;
    return false;
  }
  for (const auto& t : passaggiDellaCondizione(cond)) {
    const std::string lower = text::ToLower(t.testo);
    for (std::string_view s : sentences(lower))
      if (!familiare(s) && continua(s) && RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), kOssigeno)) return true;
  }
  return false;
}

bool terapiaInsulinicaScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!isDiabetesMellitus(cond)) return false;
  // ICD-9-CM 250.x1 and 250.x3 are the type 1 diabetes, which lives on insulin.
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  if (cond.Nome == "diabete_tipo1" || (code.starts_with("250.") && code.size() == 6 && (code[5] == '1' || code[5] == '3')))
    return true;
  static const RE2 kInsulina(
      R"(\binsulin[ae]\b|insulinic|insulinoterap|microinfusore|\blispro\b|\baspart\b|glargin|degludec|detemir|glulisin|humalog|novorapid|lantus|tresiba|toujeo|abasaglar)");
  return scrittoNeiReferti(profile, cond, kInsulina);
}

bool gonartrosiGraveScritta(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // The knee's own words and the grade right after them: severe, advanced, end-stage, the fourth
  // grade (of Kellgren and Lawrence or of Ahlbäck, in Roman or Arabic figures). A «III-IV» is a
  // range, not the top grade, and a hip's or another finding's grade is not the knee's.
  static const RE2 kGrave(
      R"(((?:gonartros|artrosi (?:del |dei |di )?ginocch)[^.;\n]{0,40}?)"
      R"((?:\b(?:grav[ei]|sever[ao]|avanzat[ao]|terminal[ei])\b|\biv grado|\bgrado iv\b|\bgrado 4\b|\b(?:kellgren|k-?l)[^.;\n]{0,20}?\b(?:iv|4)\b)))");
  static const RE2 kRange(R"(\b(?:iii|3)\s*[-/–]\s*(?:iv|4)\b|\b(?:moderat|medi)\w*\s*-\s*(?:grav|sever))");
  for (const std::string& frase : frasiDellaCondizione(profile, cond, kGrave))
    if (!RE2::PartialMatch(frase, kRange)) return true;
  return false;
}

bool coxartrosiGraveConMarciaLimitata(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // The hip's own words: a knee's arthrosis under the same catalogue name is another joint.
  static const RE2 kGrave(
      R"(((?:coxartros|artrosi (?:dell'anca|coxo-?femorale))[^.;\n]{0,40}?\b(?:grav|sever|avanzat|terminal|iv grado|di grado iv|di grado 4)))");
  // A walk the reports measure in metres (300 or fewer), or one that needs a stick or crutches.
  static const RE2 kMarcia(
      R"(((?:autonomia di marcia|autonomia deambulatoria|cammin|deambula|marcia|percorr)[^.;\n]{0,50}?(?:\b\d{2,3}\s*(?:m|metri)\b|bastone|stampell|canadese|deambulatore|tripode)))");
  static const RE2 kMetri(R"(\b(\d{2,3})\s*(?:m|metri)\b)");
  if (frasiDellaCondizione(profile, cond, kGrave).empty()) return false;
  for (const std::string& frase : frasiDellaCondizione(profile, cond, kMarcia)) {
    std::string metri;
    if (!RE2::PartialMatch(frase, kMetri, &metri) || std::atoi(metri.c_str()) <= 300) return true;
  }
  return false;
}

bool perditaLavoroESupervisioneScritte(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  static const RE2 kLavoro(
      R"(((?:licenziat|perso il lavoro|perso l'impiego|perdita del lavoro|perdita dell'impiego|disoccupat|senza occupazione|non lavora piu|non lavora più|non e' piu in grado di lavorare|non è più in grado di lavorare|inabile al lavoro)))");
  static const RE2 kSupervisione(
      R"(((?:amministrator[ei] di sostegno|tutore legale|interdizione|(?:denaro|finanze|soldi|pension[ei])[^.;\n]{0,40}?(?:gestit|amministrat|affidat|controllat)|(?:terapia|farmaci)[^.;\n]{0,40}?(?:somministrat|supervisionat|affidat|sorvegliat)|\b(?:gli|le|lo|la)\s+(?:somministra|supervisiona|sorveglia|gestisce|amministra|prepara)\b)))");
  // What the patient manages alone is no supervision, however the sentence names money or drugs.
  const auto supervisione = frasiDellaCondizione(profile, cond, kSupervisione);
  return !frasiDellaCondizione(profile, cond, kLavoro).empty() &&
         std::ranges::any_of(supervisione, [](const std::string& f) { return !anyOf(f, {"autonom", "da sol"}); });
}

}  // namespace breluna::engine

namespace breluna::engine {
namespace {

// The newest figure of the profile under one of the names (case aside), not a doubtful one; 0
// when none reads as a number.
double valoreRecente(const ClinicalProfile& profile, std::initializer_list<std::string_view> nomi) {
  const ProfiloValore* best = nullptr;
  for (const auto& v : profile.ValoriLab) {
    const std::string n = text::ToLower(text::TrimSpace(v.Nome));
    if (v.Sospetto || std::ranges::none_of(nomi, [&](std::string_view x) { return n == x; })) continue;
    if (!best || v.Data > best->Data) best = &v;
  }
  if (!best) return 0;
  return std::strtod(text::ReplaceAll(text::TrimSpace(best->Valore), ",", ".").c_str(), nullptr);
}

// The grade a word names, as the decree's voices of a mental insufficiency and of a depression
// call it: "lieve", "moderato", "grave", "gravissima"; "" for none.
std::string gradoDellaParola(std::string_view w) {
  if (w.starts_with("gravissim") || w.starts_with("profond")) return "gravissima";
  if (w.starts_with("grav") || w.starts_with("sever")) return "grave";
  if (w.starts_with("moderat") || w.starts_with("medi")) return "moderato";
  if (w.starts_with("liev")) return "lieve";
  return "";
}

// The grade word of a text (a label, a sentence) that stands right after one of its names: re's
// second group.
std::string gradoScrittoDopo(std::string_view lower, const RE2& re) {
  std::string whole, word;
  if (RE2::PartialMatch(re2::StringPiece(lower.data(), lower.size()), re, &whole, &word)) return gradoDellaParola(word);
  return "";
}

}  // namespace

bool isDisabilitaIntellettiva(const ProfiloCondizione& cond) {
  if (cond.Nome == "ritardo_mentale" || cond.Nome == "sindrome_down") return true;
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  return code.starts_with("317") || code.starts_with("318") || code.starts_with("319") || code == "758.0";
}

// The grade written right after the condition's name, in its label and stage or in the sentences
// that name it; "" when none.
std::string gradoScrittoDopoIlNome(const ClinicalProfile& profile, const ProfiloCondizione& cond, const RE2& kGrado,
                                   const RE2& kParola, bool episodiConclusi = true) {
  std::string written = text::ToLower(cond.Label + " " + cond.Modifiers.Stadio);
  if (std::string g = gradoScrittoDopo(written, kGrado); !g.empty()) return g;
  for (const std::string& frase : frasiDellaCondizione(profile, cond, kGrado, episodiConclusi)) {
    std::string word;
    if (RE2::PartialMatch(frase, kParola, &word))
      if (std::string g = gradoDellaParola(word); !g.empty()) return g;
  }
  return "";
}

std::string gradoScrittoDisabilitaIntellettiva(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!isDisabilitaIntellettiva(cond)) return "";
  // The grade word right after the disability's name («ritardo mentale di grado moderato»,
  // «disabilità intellettiva grave», «insufficienza mentale di media gravità»); a grade word
  // elsewhere in the sentence («non grave», the grade of another disorder) is none.
  static const RE2 kGrado(
      R"(((?:ritardo mentale|disabilit(?:a'|à) intellettiv[ao]|insufficienza mentale|deficit intellettivo|oligofrenia))"
      R"((?:\s+(?:di\s+)?(?:grado|entit(?:a'|à)|livello)\s*)?\s*(?:di\s+)?(?:\([^)]{0,20}\)\s*)?)"
      R"((gravissim[oa]|profond[oa]|grav[ei]|sever[oa]|moderat[oa]|medi[oa]|lieve|lievi)\b))");
  static const RE2 kParola(R"((gravissim[oa]|profond[oa]|grav[ei]|sever[oa]|moderat[oa]|medi[oa]|lieve|lievi)\b\S*$)");
  return gradoScrittoDopoIlNome(profile, cond, kGrado, kParola);
}

std::string gradoDisabilitaIntellettiva(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (!isDisabilitaIntellettiva(cond)) return "";
  if (std::string g = gradoScrittoDisabilitaIntellettiva(profile, cond); !g.empty()) return g;
  // Else the full-scale IQ the reports measured, by the decree's bands; an IQ of 70 or more says
  // no insufficiency at all.
  const double qi = valoreRecente(profile, {"qi"});
  if (qi <= 0 || qi >= 70) return "";
  if (qi >= 50) return "lieve";
  if (qi >= 35) return "moderato";
  if (qi >= 20) return "grave";
  return "gravissima";
}

std::string gradoEpisodioDepressivo(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // The grade written right after the depression's name («episodio depressivo maggiore grave»,
  // «depressione maggiore ricorrente, episodio attuale di grado moderato», «episodio depressivo
  // maggiore attuale, moderato»); the reports' own word comes before any sign, so a mild episode in
  // partial remission stays mild.
  static const RE2 kGrado(
      R"(((?:depressione|episodio depressivo|episodi depressivi|disturbo depressivo|sindrome depressiva))"
      R"((?:\s+maggiore)?(?:\s+ricorrente)?)"
      R"((?:,?\s+(?:episodio|fase)(?:\s+(?:singolo|attuale|in atto|in corso|corrente))?,?|,?\s+(?:singolo|attuale|in atto|in corso),?)?)"
      R"((?:\s+(?:di\s+)?(?:grado|entit(?:a'|à)|intensit(?:a'|à))\s*)?\s*(?:di\s+)?)"
      R"((grav[ei]|sever[oa]|moderat[oa]|medi[oa]|lieve|lievi)\b))");
  static const RE2 kParola(R"((grav[ei]|sever[oa]|moderat[oa]|medi[oa]|lieve|lievi)\b\S*$)");
  // The grade of an episode that is over («episodio depressivo grave nel 2020 …, attualmente in
  // remissione») was that episode's, and so is any grade of the reports before a report, at least
  // as new as the depression's newest, that says the episode ended, naming the depression or the
  // mood itself («…ricorrente, attualmente in remissione», «umore eutimico»): the depression now
  // is that report's, even where the end left it no mention of its own.
  if (const auto reps = refertiDellaCondizione(profile, cond); !reps.empty()) {
    auto endsIt = [&](const RefertoAnnotato& r) {
      for (const Menzione& m : FiniDiEpisodio(r)) {
        if (text::Contains(m.Valore, "eutimi")) return true;
        const std::string frase = text::ToLower(m.Frase);
        for (const Derivazione& d : cond.Derivazioni)
          if (!d.Keyword.empty() && text::Contains(frase, text::ToLower(d.Keyword))) return true;
      }
      return false;
    };
    const RefertoAnnotato* ending = nullptr;
    std::vector<const RefertoAnnotato*> all;
    for (const auto& r : profile.Referti) all.push_back(&r);
    for (const RefertoAnnotato* r : newestFirst(std::move(all))) {
      if (r->DataInaffidabile || IsZero(r->Data) || r->Data < reps.front()->Data) break;
      if (endsIt(*r)) {
        ending = r;
        break;
      }
    }
    if (ending) {
      ClinicalProfile newest;
      newest.Referti.push_back(*ending);
      ProfiloCondizione own = cond;
      own.Label.clear();
      own.Modifiers.Stadio.clear();
      std::erase_if(own.Derivazioni, [&](const Derivazione& d) { return d.File != ending->NomeFile; });
      return own.Derivazioni.empty() ? "" : gradoScrittoDopoIlNome(newest, own, kGrado, kParola, false);
    }
  }
  if (std::string g = gradoScrittoDopoIlNome(profile, cond, kGrado, kParola, false); !g.empty()) return g;
  // No grade written: the scales of the current episode and the signs of a severe one, the graver
  // of the two.
  const std::string scala = gradoDalleScaleDellUmore(profile, cond);
  if (segniDiEpisodioGrave(profile, cond)) return "grave";
  return scala;
}

std::string gradoDalleScaleDellUmore(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  // The depression scales by their usual bands: Hamilton (17 items) 8-16 mild, 17-23 moderate,
  // 24 or more severe; MADRS 7-19 mild, 20-34 moderate, 35 or more severe; PHQ-9 5-9 mild, 10-19
  // moderate (its «moderately severe» band reads as the decree's medium grade), 20 or more severe.
  // The newest report of the condition that writes one gives the grade; its graver scale wins.
  struct Bande {
    const char* nome;
    double lieve, moderato, grave;
  };
  static constexpr Bande kHamd{"hamd", 8, 17, 24}, kMadrs{"madrs", 7, 20, 35}, kPhq{"phq9", 5, 10, 20};
  auto grado = [](double v, const Bande& b) -> int { return v >= b.grave ? 3 : v >= b.moderato ? 2 : v >= b.lieve ? 1 : 0; };
  static const RE2 kMadrsRe(R"(\b(?:madrs|montgomery[- ]asberg)\s*(?:[:=]|pari a|di)?\s*(\d{1,2})\b)");
  static const RE2 kPhqRe(R"(\bphq[- ]?9\s*(?:[:=]|pari a|di)?\s*(\d{1,2})\b)");
  static const RE2 kHamdRe(
      R"(\b(?:ham[- ]?d|hdrs|scala di hamilton per la depressione)(?:[- ]?(?:17|21))?\s*(?:[:=]|pari a|di)?\s*(\d{1,2})\b)");
  for (const RefertoAnnotato* r : refertiDellaCondizione(profile, cond)) {
    int worst = 0;
    bool scritta = false;
    for (const auto& [re, bande] : {std::pair{&kHamdRe, &kHamd}, std::pair{&kMadrsRe, &kMadrs}, std::pair{&kPhqRe, &kPhq}})
      for (const Menzione& m : OccorrenzeRe(*r, *re, "scala")) {
        if (!DelPaziente(m)) continue;
        scritta = true;
        // The match ends with the figure: its last digits.
        size_t end = m.Valore.size();
        while (end > 0 && !text::IsAsciiDigit(m.Valore[end - 1])) --end;
        size_t start = end;
        while (start > 0 && text::IsAsciiDigit(m.Valore[start - 1])) --start;
        worst = std::max(worst, grado(std::strtod(m.Valore.substr(start, end - start).c_str(), nullptr), *bande));
      }
    if (scritta) return worst == 3 ? "grave" : worst == 2 ? "moderato" : worst == 1 ? "lieve" : "";
  }
  // A Hamilton score the profile holds from a table of the reports.
  double hamd = valoreRecente(profile, {"hamd"});
  if (auto s = profile.ScoreClinici.find("HAM-D"); s != profile.ScoreClinici.end() && s->second.Valore > hamd)
    hamd = s->second.Valore;
  const int g = grado(hamd, kHamd);
  return g == 3 ? "grave" : g == 2 ? "moderato" : g == 1 ? "lieve" : "";
}

namespace {

// The sentence places what it tells in an earlier year: the newest year it writes is before the
// report's («ultimo episodio nella primavera del 2023, con ricovero in SPDC» in a visit of 2026).
bool annoScrittoPrima(std::string_view frase, int annoReferto) {
  static const RE2 kAnno(R"(\b((?:19|20)\d\d)\b)");
  re2::StringPiece in(frase.data(), frase.size());
  int newest = 0, anno = 0;
  while (RE2::FindAndConsume(&in, kAnno, &anno)) newest = std::max(newest, anno);
  return newest > 0 && newest < annoReferto;
}

}  // namespace

namespace {

// An admission to a psychiatric ward or a compulsory treatment, in its initials or in full.
constexpr std::string_view kRicoveroPsichiatrico =
    R"(ricover(?:o|at[oa])[^.;\n]{0,30}?(?:\bspdc\b|psichiatri)|\btso\b|trattamento sanitario obbligatorio)";

// Whether a report of the current course of the condition writes one of `segni` of the patient
// now (denied, a relative's or a past one never counts); with ancheRicoveriRipetuti, admissions
// the reports count as repeated too. A report over a year older than the condition's newest
// tells an earlier episode.
bool segniDelDecorsoAttuale(const ClinicalProfile& profile, const ProfiloCondizione& cond, const RE2& kSegni,
                            bool ancheRicoveriRipetuti) {
  // Admissions the reports count: a third one, repeated ones.
  static const RE2 kRicoveri(
      R"(\b(?:(?:second|terz|quart|quint|ennesim)[oa]\s+ricovero|(?:ripetut|numeros|plurim|frequent)i\s+ricoveri|(?:due|tre|quattro|cinque|sei)\s+ricoveri)\b)");
  const auto reps = refertiDellaCondizione(profile, cond);
  for (const RefertoAnnotato* r : reps) {
    if (!reps.empty() && !IsZero(r->Data) && !IsZero(reps.front()->Data) && dataNonRecente(r->Data, reps.front()->Data))
      break;
    std::vector<Menzione> segni = OccorrenzeRe(*r, kSegni, "condizione");
    if (ancheRicoveriRipetuti)
      for (Menzione& m : OccorrenzeRe(*r, kRicoveri, "condizione")) segni.push_back(std::move(m));
    for (const Menzione& m : segni) {
      // A sign of an episode the report tells as over, or dates over a year before itself
      // («l'ultimo con sintomi psicotici nel 2023»), was that episode's.
      if (m.Stato != Asserzione::Presente || EpisodioConclusoNelReferto(*r, m)) continue;
      if (!IsZero(m.Data) && !IsZero(r->Data) && dataNonRecente(m.Data, r->Data)) continue;
      if (!IsZero(r->Data) && annoScrittoPrima(m.Frase, ToLocal(r->Data).year)) continue;
      return true;
    }
  }
  return false;
}

}  // namespace

bool segniDiEpisodioGrave(const ClinicalProfile& profile, const ProfiloCondizione& cond, bool ancheRicoveriRipetuti) {
  // Psychotic features, suicidal thoughts or an attempt, an admission to a psychiatric ward or a
  // compulsory one.
  static const RE2 kSegni(
      std::string(R"(((?:sintomi|aspetti|caratteristiche|manifestazioni|sintomatologia) psicotic|depressione psicotica|)"
                  R"(ideazione (?:suicidari|anticonservativ|autolesiv)|propositi (?:suicidari|anticonservativ)|)"
                  R"(tentat(?:o|ivo di) suicidio|gesto (?:suicidari|anticonservativ|autolesiv)|)")
          .append(kRicoveroPsichiatrico)
          .append(")"));
  return segniDelDecorsoAttuale(profile, cond, kSegni, ancheRicoveriRipetuti);
}

std::string gradoDelDisturboDellUmore(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  const std::string_view code = text::TrimSpace(cond.CodiceICD9);
  if (cond.Nome == "depressione_maggiore" || code.starts_with("296.2") || code.starts_with("296.3"))
    return gradoEpisodioDepressivo(profile, cond);
  if (cond.Nome != "disturbo_bipolare") return "";
  // A bipolar disorder is graded by the life it leaves: the global functioning score first (41-50
  // a serious impairment, no job kept; 51-60 a moderate one), then the work lost with the money or
  // the drugs in another's hands, then the course the reports write: a compulsory or repeated
  // admission, a suicide attempt or psychotic features of the current episode limit the activity,
  // and with the work lost as well leave none possible.
  if (const int gaf = gafScritto(profile, cond); gaf > 0) return gaf <= 50 ? "grave" : gaf <= 60 ? "moderato" : "lieve";
  if (perditaLavoroESupervisioneScritte(profile, cond)) return "grave";
  if (!segniDiEpisodioGrave(profile, cond, true)) return "";
  static const RE2 kLavoro(
      R"(((?:licenziat|perso il lavoro|perso l'impiego|perdita del lavoro|perdita dell'impiego|disoccupat|non lavora piu|non lavora più|inabile al lavoro)))");
  return frasiDellaCondizione(profile, cond, kLavoro, false).empty() ? "moderato" : "grave";
}

std::string gradoDelDisturboPsicotico(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (cond.Nome != "schizofrenia" && cond.Nome != "disturbo_schizoaffettivo") return "";
  // The global functioning score first, by the bands the bipolar disorder is read with.
  if (const int gaf = gafScritto(profile, cond); gaf > 0) return gaf <= 50 ? "grave" : gaf <= 60 ? "moderato" : "lieve";
  // A disorder its reports call in remission or stable is no severe course, whatever an old
  // admission they tell.
  static const RE2 kRemissione(
      R"(((?:schizofreni|schizoaffettiv|psicosi|psicotic)[^.;\n]{0,60}?\b(?:in remissione|remissione|stabilizzat[oa]|ben compensat[oa]|in buon compenso|compenso (?:psichico )?(?:stabile|mantenuto))))");
  if (!frasiDellaCondizione(profile, cond, kRemissione, false).empty()) return "lieve";
  // The grade written right after the disorder's name («schizofrenia paranoide cronica grave»,
  // «disturbo schizoaffettivo di grado moderato»).
  static const RE2 kGrado(
      R"(((?:schizofrenia|disturbo schizoaffettivo)(?:\s+(?:paranoide|disorganizzat[ao]|ebefrenic[ao]|catatonic[ao]|residua|)"
      R"(indifferenziat[ao]|simplex|cronic[ao]|di tipo \w+))*,?\s*(?:(?:di\s+)?(?:grado|entit(?:a'|à))\s+)?)"
      R"((gravissim[oa]|grav[ei]|sever[oa]|moderat[oa]|medi[oa]|lieve|lievi)\b))");
  static const RE2 kParola(R"((gravissim[oa]|grav[ei]|sever[oa]|moderat[oa]|medi[oa]|lieve|lievi)\b\S*$)");
  if (std::string g = gradoScrittoDopoIlNome(profile, cond, kGrado, kParola, false); !g.empty()) return g;
  // The course: psychiatric or compulsory admissions, or repeated ones, of the current course,
  // with the social life they left lost (relations broken off, no activity at all, behaviour
  // disorders): the decree's chronic disorder of behaviour and social relations. Either alone
  // grades nothing: an admission is an episode, a withdrawn life a trait the mild voice holds.
  static const RE2 kRicovero(std::string("(").append(kRicoveroPsichiatrico).append(")"));
  if (!segniDelDecorsoAttuale(profile, cond, kRicovero, true)) return "";
  static const RE2 kVitaSociale(
      R"(((?:ritiro|isolamento|chiusura) sociale|interrott\w* (?:ogni|qualsiasi|tutti i|tutte le) (?:relazion|rapport|contatt)|)"
      R"((?:relazioni|rapporti) social\w* (?:assent|compromess|ridott|inesistent)|)"
      R"(funzionamento (?:sociale|globale|psicosociale)[^.;\n]{0,20}?(?:compromess|scars|ridott|deficitari)|)"
      R"(non svolge (?:alcuna|nessuna) attivit|agiti (?:etero)?aggressiv|comportament\w* aggressiv|)"
      R"(disturbi del comportamento|recluso in casa|trascura (?:l'igiene|la cura di s)))");
  return frasiDellaCondizione(profile, cond, kVitaSociale, false).empty() ? "" : "grave";
}

std::string gradoDelDisturboPsichico(const ClinicalProfile& profile, const ProfiloCondizione& cond) {
  if (std::string g = gradoDelDisturboDellUmore(profile, cond); !g.empty()) return g;
  return gradoDelDisturboPsicotico(profile, cond);
}

}  // namespace breluna::engine
