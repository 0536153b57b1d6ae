/*
 * Cuts a discharge letter into sections and reads dates, diagnoses, procedures, check-ups and
 * drugs from them; visit reports and drugs named in running text use some of the same readers.
 * EstraiDatiDimissione drives the letter: it splits the sections once, cleans them and hands each
 * to its reader. A drug section has its broken lines joined, each line split into drugs, each
 * piece parsed, and the status its line gives applied. The functions for running text work instead
 * from a drug's position and a bounded window of words behind it. Two shared sets of expressions
 * serve all this, both tested by initExtractDimissione.
 */
#include "engine/tagging/extract_dimissione.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

#include <re2/re2.h>

#include "common/regex_scan.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/tagging/farmaci_atc.h"
#include "engine/tagging/icd9_inline_context.h"
#include "engine/tagging/therapy_status.h"

namespace breluna::engine {
namespace {

// The drug-line expressions, compiled once.
struct DrugPatterns {
  // A strength is a unit written whole («10 gtt» is drops, not grams), or paired strengths of a
  // combination («20/12,5 mg»).
  RE2 strengthLine{R"((?i)^[\s\-•*]*([A-Za-zÀ-ú][A-Za-zÀ-ú0-9\-/]+(?:\s+[A-Za-zÀ-ú]+)?)\s+(\d+(?:[.,]\d+)?(?:/\d+(?:[.,]\d+)?){0,2}\s*(?:(?:mg|mcg|g|UI|ml)\b|µg|unit[aà]))\s*(.*)$)"};
  // Reads a line that gives a count instead of a strength: «Furosemide 1 cp la mattina» yields the
  // name and «1 cp la mattina». Roman counts are admitted («XX gtt»), and a form word between name
  // and count is dropped.
  RE2 formLine{R"((?i)^[\s\-•*]*([A-Za-zÀ-ú][A-Za-zÀ-ú0-9\-/]+(?:\s+[A-Za-zÀ-ú0-9]+)?)\s+(?:collirio\s+|gel\s+|pomata\s+|sciroppo\s+|bustine?\s+|fiale?\s+|cerotto\s+)?([\dIVXivx]+\s*(?:cp|cpr|c|fl|f|bust|gtt|inal|ml|µg|mcg|mg|g|UI|unit[aà])\b.*)$)"};
  // A daily ceiling («max 3/die») counts as an as-needed clause too.
  RE2 asNeeded{R"((?i)(?:al\s+bisogno|se\s+(?:dolore|necessario|insonnia|febbre)|al\s+need|prn|max\s+\d+/die))"};
  // A taper («a scalare») bounds the course too: it ends when the dose reaches nothing.
  RE2 duration{R"((?i)(?:per\s+(?:ulteriori\s+)?\d+\s*(?:gg|giorni|settiman[ae]|mes[ei])|fino\s+a\s+\w+|x\s*\d+\s*gg|a\s+scalare))"};
  // A line that opens with a count of a form («1 cp la sera») names no drug of its own, so
  // joinContinuationLines adds it to the line before.
  RE2 continuation{R"(^\d+\s*(?:c|cp|cpr|fl|f|bust|gtt|inal)\b)"};
  // Insulin given at each meal is written as one dose per meal («6-8-6 UI»): the scheme is the
  // dose, its last figure alone is not.
  RE2 doseNear{R"((?i)\b(\d+(?:[.,]\d+)?(?:\s*-\s*\d+(?:[.,]\d+)?){1,3}\s*(?:UI|unit[aà])|\d+(?:[.,]\d+)?(?:/\d+(?:[.,]\d+)?){0,2}\s*(?:mg|mcg|µg|g|UI|ml|unit[aà]))\b)"};
  // Tested right behind a strength: «20 mg/ml» tells how strong a solution is, not how much is
  // given.
  RE2 concentrationTail{R"((?i)^\s*/\s*(?:m\s*l|dl|d\s*l|l|100\s*ml)\b)"};
  // A count of a form («1 cp la sera»), or a schedule of its own («ogni 21 giorni», «una volta
  // al mese»), as a course given by infusion or once a month is written; or the dotted route
  // with the words that time it («s.c. dopo ogni seduta»); or the times a day written after the
  // strength in a list on one line («1 g x 3», «50 mg x 2/die»).
  RE2 posologyNear{R"((?i)(?:^\s*(x\s?\d{1,2}\b[^,;.(\n]{0,40})|\b([\dIVXivx]+\s*(?:cp|cpr|c|fl|f|bust|gtt|inal|fiala|fiale|compresse?|capsule|spray|puff)\b(?:[^,;\n]|,\d){0,50}|(?:(?:ev|e\.v\.|sc|s\.c\.|im|per\s+os)\s+)?(?:ogni\s+\d{1,2}\s+(?:giorni|settimane|mesi)|una\s+volta\s+(?:al\s+mese|a\s+settimana|alla\s+settimana|ogni\s+\d{1,2}\s+(?:giorni|settimane|mesi)))|(?:e\.v\.|s\.c\.|i\.m\.|i\.v\.)\s+[^,;\n]{3,40})))"};
  // «28cpr» is the size of a pack; left in place, posologyNear would read it as 28 tablets to
  // take.
  RE2 packSize{R"((?i)\b\d{1,4}cp[rs]\b)"};
  // In «riv10 mg» no word boundary stands before the 1, so doseNear would miss the dose; the
  // replacement makes it «riv 10 mg».
  RE2 gluedForm{R"((?i)\b(rivestit[ae]|riv|effervescen[ti]+|eff|unid|rp|mr|sr|cr)(\d))"};
  // Four or more capitals running up to a bracket open the next drug of a list that has no
  // separators.
  RE2 nextDrugCaps{R"([A-Z]{4,}[A-Z /]*\()"};
};
const DrugPatterns& P() {
  static const DrugPatterns p;
  return p;
}

bool startsWithAny(std::string_view lower, std::span<const std::string_view> prefixes) {
  for (auto p : prefixes)
    if (lower.starts_with(p)) return true;
  return false;
}

// The as-needed flag and the duration of a piece, read on its lower-cased form.
void readClauses(std::string_view piece, FarmacoEstratto& f) {
  // The duration is cut from the lower-cased copy, so «Per 7 giorni» is stored as «per 7 giorni».
  // It is copied out because the match points into this local string.
  std::string lower = text::ToLower(piece);
  f.AlBisogno = RE2::PartialMatch(lower, P().asNeeded);
  re2::StringPiece m;
  if (P().duration.Match(lower, 0, lower.size(), RE2::UNANCHORED, &m, 1)) f.Durata = std::string(m.data(), m.size());
}

// Chooses the line openings to skip, and whether a drug written without dose or form may still be
// recognised by name.
enum class Flavour { Dimissione, Visita };

// A therapy list may still name a drug the patient stopped («Ramipril 5 mg: sospeso per
// iperkaliemia», «Sospesa metformina»): the same rule as for drugs named in running text.
// The status its line gives a drug read from a list (kStatoSospeso when no longer taken).
std::string_view lineStatus(std::string_view lowerLine, std::string_view line, std::string_view piece, std::string_view nome) {
  // The search begins where the piece stands, so a drug named twice in one line is judged at its
  // own place. If it is not found from there, its first mention in the line is used.
  size_t from = line.find(piece);
  std::string name = text::ToLower(text::TrimSpace(nome));
  size_t at = lowerLine.find(name, from == std::string_view::npos ? 0 : from);
  if (at == std::string_view::npos) at = lowerLine.find(name);
  // A name that cannot be found in its line counts as current therapy, so the drug is kept.
  if (at == std::string_view::npos) return kStatoInCorso;
  // The name read may carry the phrase before the drug («Sospeso ramipril»): the drug is its
  // last word.
  size_t last = name.rfind(' ');
  // For «sospeso ramipril» the last blank is at 7, so word is 8 and the status is asked for
  // «ramipril» alone, with «sospeso» standing before it as context.
  size_t word = last == std::string::npos ? 0 : last + 1;
  return statoTerapiaMenzione(lowerLine, at + word, name.size() - word, 0, false);
}

std::vector<FarmacoEstratto> readDrugList(std::string_view section, Flavour flavour) {
  static constexpr std::array<std::string_view, 7> kSkipDimissione = {
      "prescrizioni", "terapia", "avvertenze", "note:", "//", "---", "___"};
  static constexpr std::array<std::string_view, 20> kSkipVisita = {
      "si consiglia", "si raccomanda", "dieta", "attivita", "evitare", "riposo", "non guidare",
      "prossim", "controllo", "rivalutazione", "follow", "ambulatori", "consiglio:", "consigli:",
      "indicazioni", "note:", "terapia:", "//", "---", "___"};
  std::vector<FarmacoEstratto> out;
  // Joining must come before the split into drugs: a posology on a line of its own would otherwise
  // be parsed alone and lost for want of a name.
  for (const auto& raw : joinContinuationLines(text::Split(section, "\n"))) {
    std::string_view line = text::TrimSpace(raw);
    if (line.size() <= 2) continue;
    std::string lower = text::ToLower(line);
    std::span<const std::string_view> skip = kSkipVisita;
    if (flavour == Flavour::Dimissione) skip = kSkipDimissione;
    // The prefixes differ in width: in a discharge list «terapia» drops any line that opens with
    // it, while a visit list drops only «terapia:».
    if (startsWithAny(lower, skip)) continue;
    for (const auto& p : splitFarmaciLine(line)) {
      std::string_view piece = text::TrimSpace(p);
      if (piece.size() < 3) continue;
      FarmacoEstratto f = parseSingleFarmaco(piece);
      // parseSingleFarmaco needs a strength or a counted form. Visit notes may give a bare name,
      // so only they fall back on the known names.
      if (f.Nome.empty() && flavour == Flavour::Visita) {
        f.Nome = matchKnownDrug(piece);
        if (!f.Nome.empty()) {
          // parseSingleFarmaco returned before reading the clauses, so they are read here.
          readClauses(piece, f);
          // The few words after a drug written without a dose say how it is given («tramite
          // microinfusore», «in titolazione»).
          const std::string lowerPiece = text::ToLower(piece);
          // matchKnownDrug returns a lower-cased name, so it is sought in the lower-cased piece.
          if (size_t at = lowerPiece.find(f.Nome); at != std::string::npos) {
            std::string_view tail = text::TrimSpace(piece.substr(at + f.Nome.size()));
            while (!tail.empty() && (tail.back() == '.' || tail.back() == ',')) tail.remove_suffix(1);
            // «insulina tramite microinfusore.» gives the posology «tramite microinfusore»; a tail
            // of more than 40 characters is left out.
            if (!tail.empty() && text::RuneCount(tail) <= 40) f.Posologia = std::string(tail);
          }
        }
      }
      if (f.Nome.empty()) continue;
      std::string_view stato = lineStatus(lower, line, piece, f.Nome);
      // The status is read from the whole line, so a stop written outside this piece can still
      // count. A stopped drug is left out of the list, not returned with a mark.
      if (stato == kStatoSospeso) continue;
      // An empty Stato stands for current therapy; EstraiDatiDimissione relies on this when it
      // marks drugs given during the stay.
      if (stato != kStatoInCorso) f.Stato = std::string(stato);
      out.push_back(std::move(f));
    }
  }
  return out;
}

// The comparison is exact, so the word must already be lower-cased, as the callers here do.
bool isTherapyKeyword(std::string_view word) {
  for (const auto& k : therapyKeywords())
    if (k.Keyword == word) return true;
  return false;
}


// The discharge letter's expressions, compiled once.
struct LetterPatterns {
  // The key is the name under which the section is stored and under which EstraiDatiDimissione
  // looks it up, so a change must be made in both places.
  struct Section {
    std::string_view key;
    RE2 re;
  };
  // The 21 section headers, in table order; a header includes its separator and the blanks
  // after it, so a section's content starts right behind it.
  std::array<Section, 21> sections{{
      {"data_ricovero", RE2(R"((?i)(?:data\s+(?:di\s+)?(?:ricovero|ammissione|ingresso)|ricoverato\s+(?:in\s+data|il)|data\s+accettazione)\s*[:\s]\s*)")},
      {"data_dimissione", RE2(R"((?i)(?:data\s+(?:di\s+)?dimissione|dimesso\s+(?:in\s+data|il))\s*[:\s]\s*)")},
      {"motivo_ricovero", RE2(R"((?i)(?:motivo\s+del\s+ricovero|motivo\s+dell['’](?:accesso|ospedalizzazione)|indicazione\s+al\s+ricovero)\s*[:\n]\s*)")},
      {"diagnosi_ingresso", RE2(R"((?i)(?:diagnosi\s+(?:all['’]ingresso|di\s+ingresso|di\s+ammissione|all['’]accettazione|di\s+entrata))\s*[:\n]\s*)")},
      {"anamnesi", RE2(R"((?i)(?:anamnesi(?:\s+patologica)?(?:\s+(?:remota|prossima))?|anamnesi\s+e\s+patologie\s+concomitanti|storia\s+clinica|a\.?p\.?r\.?\s*:)\s*[:\n]\s*)")},
      {"esame_obiettivo", RE2(R"((?i)(?:esame\s+obiettivo(?:\s+(?:generale|neurologico|cardiologico))?|e\.?o\.?\s*:)\s*[:\n]\s*)")},
      {"accertamenti", RE2(R"((?i)(?:accertamenti\s+(?:diagnostici\s+)?eseguiti|esami\s+(?:eseguiti|effettuati)|indagini\s+(?:diagnostiche|strumentali)\s+eseguit[ei])\s*[:\n]\s*)")},
      {"decorso", RE2(R"((?i)(?:decorso\s+(?:clinico|post[- ]?operatorio|ospedaliero)|evoluzione\s+clinica|decorso\s+e\s+prognosi)\s*[:\n]\s*)")},
      {"procedure", RE2(R"((?i)(?:procedure?\s*(?:/\s*)?interventi?\s+eseguit[ei]|intervento\s+(?:chirurgico|eseguito)|procedura\s+eseguita)\s*[:\n]\s*)")},
      {"diagnosi_dimissione", RE2(R"((?i)(?:diagnosi\s+(?:alla\s+dimissione|di\s+dimissione|definitiv[ae]|principal[ei])|in\s+conclusione\s+le\s+patologie\s+rilevate)\s*[:\n]\s*)")},
      {"terapia_dimissione", RE2(R"((?i)(?:(?:prescrizioni?\s+)?terapeuti(?:che|ca)\s+(?:alla\s+dimissione|ed?\s+avvertenze)|terapia\s+(?:alla\s+dimissione|consigliata(?:\s+a\s+domicilio)?|domiciliare|proposta|prescritta)|prescrizioni?\s+farmacologich[ea])\s*[:\n]\s*)")},
      {"terapia_ricovero", RE2(R"((?i)(?:terapie?\s+farmacologich[ea]\s+e\s+trattamenti|terapia\s+(?:praticata|effettuata|somministrata)|trattamenti\s+(?:praticati|effettuati))\s*[:\n]\s*)")},
      {"stato_funzionale", RE2(R"((?i)(?:stato\s+funzionale\s+alla\s+dimissione|condizioni?\s+(?:alla\s+dimissione|del\s+paziente\s+alla\s+dimissione|clinico[- ]funzionali)|stato\s+alla\s+dimissione)\s*[:\n]\s*)")},
      {"controlli", RE2(R"((?i)(?:controlli?\s+(?:ambulatorial[ei]|programmati?)|prestazioni?\s+programmat[ei]|follow[- ]?up)\s*[:\n]\s*)")},
      {"educazione", RE2(R"((?i)(?:educazione\s+paziente|norme\s+igienic[oi]\s+comportamental[ei]|informazioni?\s+al\s+paziente|istruzioni?\s+comportamental[ei]|raccomandazioni?\s+(?:al\s+paziente|comportamental[ei]))\s*[:\n]\s*)")},
      {"prescrizioni", RE2(R"((?i)(?:prescrizioni?\s+alla\s+dimissione|avvertenze|indicazioni?\s+alla\s+dimissione|destinazione\s+alla\s+dimissione)\s*[:\n]\s*)")},
      {"esami_attesa", RE2(R"((?i)(?:esami?\s+in\s+attesa(?:\s+di\s+risposta)?|referti?\s+in\s+attesa|istologic[oa]\s+in\s+corso)\s*[:\n]\s*)")},
      {"epicrisi", RE2(R"((?i)(?:epicrisi|riepilogo\s+clinico|riassunto\s+clinico|sintesi\s+(?:clinica\s+)?alla\s+dimissione)\s*[:\n]\s*)")},
      {"dimissione_epistolare", RE2(R"((?i)dimettiamo\s+in\s+data\s+\d{1,2}/\d{1,2}/\d{4}\s+il/la\s+paziente\s*:\s*)")},
      {"intervento_epistolare", RE2(R"((?i)operat[oa]/[oa]\s+in\s+data\s+\d{1,2}/\d{1,2}/\d{4}\s+di\s*:\s*)")},
      {"consiglio", RE2(R"((?i)(?:consiglio|si\s+consiglia|consigli\s+alla\s+dimissione)\s*:\s*)")},
  }};
  // Day, month and year in that order; the year needs four digits, so «12/03/24» gives no date.
  RE2 firstDate{R"((\d{1,2})[/.\-](\d{1,2})[/.\-](\d{4}))"};
  // The ward: a structure abbreviation that does not follow a letter (so "il suo medico" starts
  // no "U.O." match), then the name up to a dash or the end of the line.
  RE2 ward{R"((?i)(?:^|[^\p{L}])(?:S\.?C\.?|S\.?O\.?C\.?|U\.?O\.?(?:C\.?)?)\s+(.+?)(?:\s*[-–]\s|\s*\n))"};
  // A full stop cuts only when a blank follows, so «250.00» stays whole. A single line feed cuts
  // only before a dash, a bullet or a number, so a diagnosis wrapped over two lines stays one.
  RE2 diagnosisSplit{R"((?:\.\s+|\;\s*|\n\s*\n\s*|\n\s*[-•]\s*|\n\s*\d+[.)]\s*))"};
  RE2 comorbidity{R"((?i)(?:in\s+(?:paziente|pz\.?)\s+(?:con|affett[oa]\s+da)|(?:note|noti|noto|nota)\s+(?:comorbidita|comorbilita)|patologie\s+concomitanti))"};
  // Tested apart from the chronic words, so one diagnosis can be both: «bronchite cronica
  // riacutizzata» sets the two marks.
  RE2 acute{R"((?i)(?:acut[oa]|riacutizzat[oa]|insort[oa]\s+(?:il|in\s+data)|recente|de\s+novo|di\s+nuova\s+insorgenza|in\s+atto))"};
  RE2 chronic{R"((?i)(?:pregress[oa]|anamnestic[oa]|nota?\s+da|esiti\s+di|in\s+trattamento\s+(?:cronico\s+)?(?:con|per)|storia\s+di|cronic[oa]))"};
  // Program code or markup pasted into a report.
  RE2 codeNoise{R"((?i)(?:\bdef\s+\w+\s*\(|\bimport\s+(?:os|sys|re|json|pandas|numpy|csv)|\bclass\s+\w+\s*[:\(]|\breturn\s+\w+\s*[\.\[]|\bfunction\s*\w*\s*\(|\bvar\s+\w+\s*=|\bconst\s+\w+\s*=|</?(?:html|div|span|script|style|body|head)\b|\{\s*"?\w+"?\s*:\s*["\[{]|\bprint\s*\(|\bfor\s+\w+\s+in\s+\w+|\bif\s+__name__|\blambda\s+\w+\s*:|\bpd\.\w+|np\.\w+))"};
  RE2 threeLineFeeds{R"(\n{3,})"};
};
const LetterPatterns& L() {
  static const LetterPatterns p;
  return p;
}

// The first raw section of the keys whose text is not blank; "" when none.
std::string_view firstNonBlank(const std::map<std::string, std::string>& sez, std::initializer_list<std::string_view> keys) {
  // The order of the keys is their precedence. The result is a view into the map, untrimmed, and
  // holds only while the map is left unchanged.
  for (auto k : keys)
    if (auto it = sez.find(std::string(k)); it != sez.end() && !text::TrimSpace(it->second).empty()) return it->second;
  return {};
}

std::string_view sectionOf(const std::map<std::string, std::string>& sez, std::string_view key) {
  auto it = sez.find(std::string(key));
  return it == sez.end() ? std::string_view{} : std::string_view(it->second);
}

// The pieces of a diagnosis text between the separators, untrimmed.
std::vector<std::string_view> diagnosisPieces(std::string_view textIn) {
  // The pieces are views into the text. Without a separator the whole text is the one piece;
  // neighbouring separators leave empty pieces, which the callers drop by length.
  std::vector<std::string_view> out;
  size_t from = 0;
  regex::ForEachMatch(L().diagnosisSplit, textIn, [&](std::span<const std::string_view> m) {
    size_t a = static_cast<size_t>(m[0].data() - textIn.data());
    out.push_back(textIn.substr(from, a - from));
    from = a + m[0].size();
  });
  out.push_back(textIn.substr(from));
  return out;
}

// A code prefix "250.00 - " (digits and points, the dash at position 1 to 8) dropped.
std::string_view dropCodePrefix(std::string_view piece) {
  size_t p = piece.find(" - ");
  // «250.00 - Diabete» has its dash at 6 and becomes «Diabete». «Frattura - polso» has it at 8,
  // within the limit, but its letters keep the piece whole.
  if (p == std::string_view::npos || p < 1 || p > 8) return piece;
  for (char c : piece.substr(0, p))
    if (!text::IsAsciiDigit(static_cast<unsigned char>(c)) && c != '.') return piece;
  return text::TrimSpace(piece.substr(p + 3));
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    size_t nl = s.find('\n', from);
    if (nl == std::string_view::npos) {
      // The text behind the last line feed is a line too, so even an empty text gives one line.
      out.push_back(s.substr(from));
      return out;
    }
    out.push_back(s.substr(from, nl - from));
    from = nl + 1;
  }
}

// The first n lines of a text, each with its line feed.
std::string_view firstLines(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t nl = s.find('\n', pos);
    // A text with fewer than n line feeds is returned whole.
    if (nl == std::string_view::npos) return s;
    pos = nl + 1;
  }
  return s.substr(0, pos);
}

bool containsAnyOf(std::string_view s, std::initializer_list<std::string_view> subs) {
  for (auto p : subs)
    if (s.find(p) != std::string_view::npos) return true;
  return false;
}

}  // namespace

bool isDimissioneLetter(std::string_view textIn) {
  if (textIn.size() < 100) return false;
  const std::string lower = text::ToLowerKeep(text::CutBytes(textIn, 3000));
  int n = 0;
  for (std::string_view phrase :
       {"lettera di dimissione", "diagnosi alla dimissione", "diagnosi di dimissione", "data di dimissione", "dimesso in data",
        "dimettiamo in data", "prescrizioni terapeutiche", "stato funzionale alla dimissione", "nosologico", "tipo dimissione"})
    if (lower.find(phrase) != std::string::npos) ++n;
  // One phrase may be quoted in another kind of document, so two different ones are needed, such
  // as «data di dimissione» with «nosologico». isAnalisiLab uses this answer to refuse discharge
  // letters.
  return n >= 2;
}

namespace detail {

std::map<std::string, std::string> splitSezioni(std::string_view textIn, std::span<const SectionHeader> table, size_t window) {
  struct Found {
    size_t index, headerStart, contentStart;
  };
  std::vector<Found> found;
  // Only the first place where a header matches is taken; later repeats stay in the text of the
  // section they fall in.
  for (size_t i = 0; i < table.size(); ++i) {
    re2::StringPiece m;
    if (table[i].re->Match(textIn, 0, textIn.size(), RE2::UNANCHORED, &m, 1)) {
      size_t a = static_cast<size_t>(m.data() - textIn.data());
      found.push_back({i, a, a + m.size()});
    }
  }
  // The table is in no textual order, while the end of a section depends on the header that comes
  // next in the text.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.contentStart < b.contentStart; });
  std::map<std::string, std::string> out;
  for (size_t k = 0; k < found.size(); ++k) {
    size_t start = found[k].contentStart;
    size_t end = textIn.size();
    if (k + 1 < found.size()) {
      const Found& next = found[k + 1];
      // If the search below finds no header, the section runs up to the next one's content.
      end = next.contentStart;
      // The next header is searched again in the bytes just before its content, to find where it
      // begins. With a window of 60 and content at 500 the search covers 440 to 500; a header
      // found at 470 ends this section there.
      size_t ws = next.contentStart >= window ? next.contentStart - window : 0;
      // The search must not begin before this section's own content, or the end could fall before
      // the start.
      ws = std::max(ws, start);
      re2::StringPiece m;
      if (ws <= next.contentStart &&
          table[next.index].re->Match(textIn, ws, next.contentStart, RE2::UNANCHORED, &m, 1))
        end = static_cast<size_t>(m.data() - textIn.data());
    }
    // A section without text gets no key, so readers must handle a missing key as well as a blank
    // text.
    if (end > start) out[std::string(table[found[k].index].key)] = std::string(textIn.substr(start, end - start));
  }
  return out;
}

}  // namespace detail

std::map<std::string, std::string> splitSezioniDimissione(std::string_view textIn) {
  // Built once. It holds pointers to the expressions inside L(), which stay valid because that
  // object lasts until the program ends.
  static const std::vector<SectionHeader> table = [] {
    std::vector<SectionHeader> t;
    for (const auto& s : L().sections) t.push_back({s.key, &s.re});
    return t;
  }();
  // Sixty bytes hold the long letter-style headers: «dimettiamo in data 12/03/2024 il/la paziente:
  // » takes 46.
  return detail::splitSezioni(textIn, table, 60);
}

std::optional<Time> estraiPrimaData(std::string_view textIn) {
  if (textIn.empty()) return std::nullopt;
  int d = 0, m = 0, y = 0;
  re2::StringPiece in(textIn.data(), textIn.size());
  if (!RE2::PartialMatch(in, L().firstDate, &d, &m, &y)) return std::nullopt;
  // The text gives day, month, year and the call wants them reversed: «12/03/2024» becomes 2024,
  // 3, 12 at midnight UTC.
  return MakeUTC(y, m, d, 0, 0, 0);
}

std::string estraiOspedale(std::string_view textIn) {
  auto ls = lines(textIn);
  // Only the first eight lines are tried, even when the caller passes a whole text, and the full
  // line is returned because the words around the match belong to the name.
  for (size_t i = 0; i < ls.size() && i < 8; ++i) {
    std::string lower = text::ToLower(ls[i]);
    if (containsAnyOf(lower, {"ospedale", "ospedali", "olven", "ervos", "irccs", "clinica", "casa di cura", "rsa", "presidio"}))
      return std::string(text::TrimSpace(ls[i]));
  }
  return "";
}

std::string estraiReparto(std::string_view header) {
  std::string name;
  re2::StringPiece in(header.data(), header.size());
  // The expression captures the name without its abbreviation: «U.O. Cardiologia - Direttore»
  // gives «Cardiologia».
  if (RE2::PartialMatch(in, L().ward, &name)) return std::string(text::TrimSpace(name));
  auto ls = lines(header);
  for (size_t i = 0; i < ls.size() && i < 6; ++i) {
    std::string_view t = text::TrimSpace(ls[i]);
    std::string lower = text::ToLower(t);
    // The expression needs a dash or a line feed behind the name. A line without either is caught
    // here and returned whole, abbreviation included.
    for (std::string_view p : {"sc ", "soc ", "u.o. ", "uo "})
      if (lower.starts_with(p)) return std::string(t);
  }
  return "";
}

bool isCodeNoiseLine(std::string_view line) {
  return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), L().codeNoise);
}

bool isAvvisoRadioprotezione(std::string_view line) {
  std::string lower = text::ToLower(text::TrimSpace(line));
  return containsAnyOf(lower, {"classe di dose", "secondo l'art", "d.lgs 101/2020", "radiazioni ionizzanti"});
}

std::string pulisciSezione(std::string_view textIn) {
  if (textIn.empty()) return "";
  std::string s(textIn);
  RE2::GlobalReplace(&s, L().threeLineFeeds, "\n\n");
  std::vector<std::string> kept;
  for (auto line : lines(text::TrimSpace(s))) {
    // Noise lines go before the length is measured, so they use up none of the 2000 bytes.
    if (isCodeNoiseLine(line)) continue;
    if (isAvvisoRadioprotezione(line)) continue;
    kept.emplace_back(line);
  }
  std::string out = text::Join(kept, "\n");
  if (out.size() > 2000) {
    size_t cut = 0;
    // The size is above 2000, so index 2000 exists. Going backwards finds the last sentence or
    // line end in the range, and that character is kept: one at 1950 leaves 1951 bytes.
    for (size_t i = 2000; i >= 1801; --i)
      if (out[i] == '.' || out[i] == '\n') {
        cut = i + 1;
        break;
      }
    // With no such end between 1801 and 2000, the text is cut at 1800 bytes.
    out.resize(cut > 0 ? cut : text::CutBytes(out, 1800).size());
  }
  return out;
}

std::vector<DiagnosiEstratta> estraiDiagnosi(std::string_view textIn) {
  // Searched once in the whole text, so that the pieces need no search of their own when no marker
  // occurs.
  const bool hasMarker = RE2::PartialMatch(re2::StringPiece(textIn.data(), textIn.size()), L().comorbidity);
  std::vector<DiagnosiEstratta> out;
  bool principalTaken = false;
  for (auto raw : diagnosisPieces(textIn)) {
    std::string_view whole = text::TrimSpace(raw);
    if (whole.size() < 5) continue;
    std::string_view piece = dropCodePrefix(whole);
    if (piece.size() < 5) continue;
    re2::StringPiece sp(piece.data(), piece.size());
    DiagnosiEstratta d;
    d.Testo = std::string(piece);
    if (hasMarker && RE2::PartialMatch(sp, L().comorbidity)) {
      d.Tipo = "comorbidita";
    } else {
      // The first piece without a comorbidity marker is the principal one, wherever it stands: «In
      // paziente con diabete. Ictus ischemico. Ipertensione» gives comorbidity, principal,
      // comorbidity.
      d.Tipo = principalTaken ? "comorbidita" : "principale";
      principalTaken = true;
    }
    d.Acuta = RE2::PartialMatch(sp, L().acute);
    d.Cronica = RE2::PartialMatch(sp, L().chronic);
    // A principal diagnosis with neither acute nor chronic words is taken as acute, being the
    // reason for the stay.
    if (d.Tipo == "principale" && !d.Acuta && !d.Cronica) d.Acuta = true;
    // Read from the piece before its code prefix was dropped, so a leading code can still be
    // found.
    d.ICD9 = icd9InlineDa(whole);
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<DiagnosiEstratta> estraiDiagnosiVisita(std::string_view textIn) {
  std::vector<DiagnosiEstratta> out;
  auto pieces = diagnosisPieces(textIn);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = text::TrimSpace(pieces[i]);
    if (piece.size() < 5) continue;
    std::string lower = text::ToLower(piece);
    bool closing = false;
    for (std::string_view p : {"si consiglia", "si raccomanda", "cordiali saluti", "distinti saluti", "ringraziando",
                               "il paziente lascia", "il/la paziente", "si allega", "in caso di", "da rivalutare",
                               "prossimo controllo", "firma del medico", "il medico", "lo specialista"})
      if (lower.starts_with(p)) closing = true;
    // A closing formula is left out, but reading goes on with the pieces after it.
    if (closing) continue;
    re2::StringPiece sp(piece.data(), piece.size());
    DiagnosiEstratta d;
    // Unlike in estraiDiagnosi, a code prefix stays in the text, and the marks below get no
    // default.
    d.Testo = std::string(piece);
    d.Tipo = i == 0 ? "principale" : "comorbidita";
    d.Acuta = RE2::PartialMatch(sp, L().acute);
    d.Cronica = RE2::PartialMatch(sp, L().chronic);
    d.ICD9 = icd9InlineDa(piece);
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<ProceduraEstratta> estraiProcedure(std::string_view textIn, Time) {
  std::vector<ProceduraEstratta> out;
  for (auto line : lines(textIn)) {
    std::string_view t = text::TrimSpace(line);
    // Each remaining line counts as one procedure, dated by the first date it holds, if any.
    if (t.size() < 10 || t.starts_with("//")) continue;
    out.push_back({std::string(t), estraiPrimaData(t)});
  }
  return out;
}

std::vector<ControlloEstratto> estraiControlli(std::string_view textIn) {
  std::vector<ControlloEstratto> out;
  for (auto line : lines(textIn)) {
    std::string_view t = text::TrimSpace(line);
    if (t.size() < 5) continue;
    out.push_back({std::string(t), estraiPrimaData(t)});
  }
  return out;
}

std::optional<DatiDimissione> EstraiDatiDimissione(std::string_view textIn, std::string_view, Time) {
  if (textIn.size() < 50) return std::nullopt;
  DatiDimissione r;
  // Ward and hospital are sought in the first fifteen lines only, so one named later in the
  // clinical text is not taken for the letter's own.
  std::string_view header = firstLines(textIn, 15);
  r.Reparto = estraiReparto(header);
  r.Ospedale = estraiOspedale(header);
  r.SezioniRaw = splitSezioniDimissione(textIn);
  // The views taken below point into this map, so it must not be changed while the sections are
  // being read.
  const auto& sez = r.SezioniRaw;
  r.MotivoRicovero = pulisciSezione(sectionOf(sez, "motivo_ricovero"));
  r.DiagnosiIngresso = pulisciSezione(sectionOf(sez, "diagnosi_ingresso"));
  r.DiagnosiDimissione = pulisciSezione(sectionOf(sez, "diagnosi_dimissione"));
  r.Anamnesi = pulisciSezione(sectionOf(sez, "anamnesi"));
  r.EsameObiettivo = pulisciSezione(sectionOf(sez, "esame_obiettivo"));
  r.AccertamentiEseguiti = pulisciSezione(sectionOf(sez, "accertamenti"));
  r.StatoFunzionale = pulisciSezione(sectionOf(sez, "stato_funzionale"));
  r.DecorsoClinico = pulisciSezione(firstNonBlank(sez, {"decorso", "epicrisi"}));
  r.ProcedureInterventi = pulisciSezione(firstNonBlank(sez, {"procedure", "intervento_epistolare"}));
  if (std::string_view s = firstNonBlank(sez, {"data_ricovero"}); !s.empty()) r.DataRicovero = estraiPrimaData(s);
  if (std::string_view s = firstNonBlank(sez, {"data_dimissione", "dimissione_epistolare"}); !s.empty())
    r.DataDimissione = estraiPrimaData(s);
  // The discharge diagnoses come first, then those of admission, and the operation only when both
  // cleaned texts are empty.
  if (!r.DiagnosiDimissione.empty()) {
    r.Diagnosi = estraiDiagnosi(r.DiagnosiDimissione);
  } else if (!r.DiagnosiIngresso.empty()) {
    r.Diagnosi = estraiDiagnosi(r.DiagnosiIngresso);
  } else if (std::string_view op = sectionOf(sez, "intervento_epistolare"); !op.empty()) {
    std::string cleaned = pulisciSezione(op);
    // The operation text becomes one diagnosis, unsplit, and the line below also stores it as the
    // discharge diagnosis so the two fields agree.
    r.Diagnosi.push_back({.Testo = cleaned, .Tipo = "principale", .Acuta = true});
    r.DiagnosiDimissione = cleaned;
  }
  // The choice depends on which section has text, not on whether drugs were read from it: a home
  // therapy without readable drugs does not bring in the therapy of the stay.
  if (std::string_view s = firstNonBlank(sez, {"terapia_dimissione", "consiglio"}); !s.empty()) {
    r.Farmaci = estraiFarmaci(s);
  } else if (std::string_view given = sectionOf(sez, "terapia_ricovero"); !given.empty()) {
    // Only the therapy given during the stay: none of it is known to go on at home.
    r.Farmaci = estraiFarmaci(given);
    for (auto& f : r.Farmaci)
      if (f.Stato.empty()) f.Stato = std::string(kStatoRicovero);
  }
  if (std::string_view s = sectionOf(sez, "procedure"); !s.empty()) r.Procedure = estraiProcedure(s, Time{});
  if (std::string_view s = sectionOf(sez, "controlli"); !s.empty()) r.ControlliPrevisti = estraiControlli(s);
  return r;
}

startup::LoadResult initExtractDimissione() {
  // Taking both references builds every expression here, at start, unless an earlier call already
  // did. A bad one would otherwise only fail to match, without an error.
  const DrugPatterns& p = P();
  for (const RE2* re : {&p.strengthLine, &p.formLine, &p.asNeeded, &p.duration, &p.continuation, &p.doseNear,
                        &p.concentrationTail, &p.posologyNear, &p.packSize, &p.gluedForm, &p.nextDrugCaps})
    if (!re->ok()) return startup::StopStart(Error(re->error()));
  const LetterPatterns& l = L();
  for (const auto& s : l.sections)
    if (!s.re.ok()) return startup::StopStart(Errorf("extract_dimissione: %s: %s", s.key, s.re.error()));
  for (const RE2* re : {&l.firstDate, &l.ward, &l.diagnosisSplit, &l.comorbidity, &l.acute, &l.chronic, &l.codeNoise,
                        &l.threeLineFeeds})
    if (!re->ok()) return startup::StopStart(Errorf("extract_dimissione: %s: %s", re->pattern(), re->error()));
  // Reports the number of section headers as the size of the one table held here.
  return startup::TableSizes{{"sezioni", l.sections.size()}};
}

Json ToJson(const FarmacoEstratto& f) {
  Json j = Json::object();
  j["nome"] = f.Nome;
  PutIfNotEmpty(j, "dose", f.Dose);
  PutIfNotEmpty(j, "posologia", f.Posologia);
  PutIfNotEmpty(j, "durata", f.Durata);
  j["al_bisogno"] = f.AlBisogno;
  // Left out for a drug in current use, since its status is empty.
  PutIfNotEmpty(j, "stato", f.Stato);
  return j;
}

namespace {

// Whether a piece of a list opens with a drug the tables know, in one to three words («acido
// zoledronico 4 mg», «insulina lispro …»): a list written in lower case goes on with it.
bool opensWithKnownDrug(std::string_view rest) {
  static constexpr std::string_view kTrim = ".,:;()[]!?\"'";
  std::string key;
  size_t taken = 0;
  // The key grows word by word: «acido zoledronico 4 mg» tries «acido», then «acido zoledronico».
  // At most three words within the first 60 bytes are tried.
  for (auto w : text::Fields(text::CutBytes(rest, 60))) {
    if (++taken > 3) break;
    size_t a = w.find_first_not_of(kTrim), b = w.find_last_not_of(kTrim);
    // A word made only of punctuation ends the name.
    if (a == std::string_view::npos) break;
    const std::string word = text::ToLower(w.substr(a, b - a + 1));
    // A combination («ossicodone/naloxone») opens with its first drug.
    if (size_t slash = word.find('/'); key.empty() && slash != std::string::npos && slash > 2 &&
                                       (isFarmacoKey(word.substr(0, slash)) || isTherapyKeyword(word.substr(0, slash))))
      return true;
    // A digit ends the name, so a strength is not made part of it. The test on the high bit lets
    // through the bytes of accented letters, which are not ASCII.
    if (!std::ranges::all_of(word, [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '/' || c == '-' || (c & 0x80); }))
      break;
    key += (key.empty() ? "" : " ") + word;
    if (key.size() > 2 && (isFarmacoKey(key) || isTherapyKeyword(key))) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> splitFarmaciLine(std::string_view line) {
  std::vector<std::string> out;
  size_t from = 0;
  // The bound keeps the two look-ahead reads inside the line; a separator in its last two bytes
  // makes no cut.
  for (size_t i = 0; i + 2 < line.size(); ++i) {
    // A semicolon closes one drug of a list when a drug follows it, named or written with its
    // dose («…; tizanidina 4 mg x 2/die»), so it is not read as the posology of the one before;
    // words of the same drug («…; dopo i pasti») stay with it.
    if (line[i] == ';') {
      std::string_view next = text::TrimSpace(line.substr(i + 1));
      // Only the text up to the next semicolon is parsed, so a dose further along the list cannot
      // make these words look like a drug.
      std::string_view nextPiece = next.substr(0, next.find(';'));
      const bool drugFollows = (!next.empty() && next[0] >= 'A' && next[0] <= 'Z') || opensWithKnownDrug(next) ||
                               !parseSingleFarmaco(nextPiece).Nome.empty();
      if (drugFollows) {
        out.emplace_back(line.substr(from, i - from));
        from = i + 1;
      }
      // Without a drug behind it, the semicolon stays in the piece, and its words become part of
      // that drug's posology.
      continue;
    }
    // The blank after the comma keeps decimals whole: «Ramipril 5 mg, Bisoprololo 2,5 mg» is cut
    // once. A capital is enough to open a new drug; a lower-case word must be known, so «1 cp, la
    // sera» stays together.
    if (line[i] == ',' && line[i + 1] == ' ' &&
        ((line[i + 2] >= 'A' && line[i + 2] <= 'Z') || opensWithKnownDrug(line.substr(i + 2)))) {
      out.emplace_back(line.substr(from, i - from));
      from = i + 2;
    }
  }
  // The last piece is added without a test, so a line gives at least one piece.
  out.emplace_back(line.substr(from));
  return out;
}

std::vector<std::string> joinContinuationLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    std::string_view t = text::TrimSpace(l);
    if (t.empty()) continue;
    // «Furosemide 25 mg» followed by «1 cp la mattina» becomes one line, from which strengthLine
    // reads both dose and posology. A continuation with no line before it stands alone.
    if (!out.empty() && RE2::PartialMatch(t, P().continuation)) {
      out.back() += ' ';
      out.back() += t;
    } else {
      out.emplace_back(t);
    }
  }
  return out;
}

FarmacoEstratto parseSingleFarmaco(std::string_view piece) {
  FarmacoEstratto f;
  re2::StringPiece in(piece.data(), piece.size());
  std::string name, dose, rest;
  // The strength goes first because formLine also accepts «mg»: it would fit «Ramipril 5 mg 1 cp»
  // too, but put «5 mg 1 cp» in the posology and leave the dose empty.
  if (RE2::FullMatch(in, P().strengthLine, &name, &dose, &rest)) {
    f.Nome = std::string(text::TrimSpace(name));
    f.Dose = std::string(text::TrimSpace(dose));
    f.Posologia = std::string(text::TrimSpace(rest));
  } else if (RE2::FullMatch(in, P().formLine, &name, &rest)) {
    f.Nome = std::string(text::TrimSpace(name));
    f.Posologia = std::string(text::TrimSpace(rest));
  } else {
    // The empty name is how callers learn that the piece is no drug line.
    return {};
  }
  // Read on the whole piece, so a duration is set apart here and also stays in the posology.
  readClauses(piece, f);
  return f;
}

std::vector<FarmacoEstratto> estraiFarmaci(std::string_view section) { return readDrugList(section, Flavour::Dimissione); }
std::vector<FarmacoEstratto> estraiFarmaciVisita(std::string_view section) {
  return readDrugList(section, Flavour::Visita);
}

std::string matchKnownDrug(std::string_view piece) {
  static constexpr std::string_view kTrim = ".,:;()[]!?/\"'";
  std::vector<std::string> words;
  for (auto w : text::Fields(piece)) {
    size_t a = w.find_first_not_of(kTrim);
    if (a == std::string_view::npos) {
      // An empty word holds the place of bare punctuation, so «acido / zoledronico» is not joined
      // into one name.
      words.emplace_back();
      continue;
    }
    size_t b = w.find_last_not_of(kTrim);
    words.push_back(text::ToLower(w.substr(a, b - a + 1)));
  }
  // The longest name the tables know at the first place one starts: «insulina lispro» is the
  // drug, «insulina» only its kind.
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].size() <= 2) continue;
    std::string found, key;
    for (size_t n = 0; n < 3 && i + n < words.size() && !words[i + n].empty(); ++n) {
      key += (n ? " " : "") + words[i + n];
      // A longer hit replaces a shorter one from the same start, and the loop goes on past a miss,
      // since «acido» alone may be unknown while two words are known.
      if (isFarmacoKey(key) || isTherapyKeyword(key)) found = key;
    }
    if (!found.empty()) return found;
  }
  return "";
}

namespace {

// The words that belong to the drug named at [start, start+length): up to the next drug of a list
// («;», «, »), the end of its line or a full stop that closes no dotted route.
std::string drugWordsAfter(std::string_view s, size_t start, size_t length) {
  // substr throws when the position lies beyond the text, so callers first check that something
  // follows the drug.
  std::string_view after = s.substr(start + length);
  std::string window(text::CutBytes(after, 100));
  // A separator that is not found gives the largest size value, so the minimum picks whichever one
  // exists.
  size_t cut = std::min(window.find_first_of(";\n"), window.find(", "));
  // A full stop ends the drug's words, unless it closes a dotted route («e.v.», «i.m.», «s.c.»)
  // that the schedule follows («100 mg e.v. ogni 15 giorni»).
  auto closesRoute = [&](size_t dot) {
    // In «e.v. ogni» the final point is at 3, behind a letter, a point and a letter, so it closes
    // a route. In «ogni giorno. Controllo» the second character before the point is a letter, so
    // the sentence ends there.
    return dot >= 3 && std::isalpha(static_cast<unsigned char>(window[dot - 1])) && window[dot - 2] == '.' &&
           std::isalpha(static_cast<unsigned char>(window[dot - 3])) && (dot == 3 || window[dot - 4] == ' ');
  };
  for (size_t dot = window.find(". "); dot != std::string::npos; dot = window.find(". ", dot + 1))
    if (!closesRoute(dot)) {
      cut = std::min(cut, dot);
      break;
    }
  if (cut != std::string::npos) window.resize(cut);
  return window;
}

}  // namespace

bool asNeededNearDrug(std::string_view s, size_t start, size_t length) {
  // A drug at the very end of the text has no words behind it; this also keeps the position valid
  // for drugWordsAfter.
  if (start >= s.size() || start + length >= s.size()) return false;
  return RE2::PartialMatch(drugWordsAfter(s, start, length), P().asNeeded);
}

std::string durationNearDrug(std::string_view s, size_t start, size_t length) {
  if (start >= s.size() || start + length >= s.size()) return {};
  const std::string lower = text::ToLower(drugWordsAfter(s, start, length));
  re2::StringPiece m;
  if (!P().duration.Match(lower, 0, lower.size(), RE2::UNANCHORED, &m, 1)) return {};
  // The words after the bound stay with it: «per 14 giorni ogni 21» is the cycle of a schedule
  // that repeats, no course that ends.
  return std::string(text::TrimSpace(std::string_view(lower).substr(static_cast<size_t>(m.data() - lower.data()))));
}

std::pair<std::string, std::string> extractDosePosologyNearDrug(std::string_view s, size_t start, size_t length) {
  if (start >= s.size() || start + length >= s.size()) return {};
  std::string window = drugWordsAfter(s, start, length);
  // Pack sizes are blanked and glued forms parted before any search, so that both the dose and the
  // posology are sought in the corrected words.
  RE2::GlobalReplace(&window, P().packSize, " ");
  RE2::GlobalReplace(&window, P().gluedForm, R"(\1 \2)");

  std::string dose;
  // The posology is sought behind the dose, or in the whole window when no dose is found.
  std::string_view rest = window;
  re2::StringPiece m[2];
  if (P().doseNear.Match(window, 0, window.size(), RE2::UNANCHORED, m, 2)) {
    // In «20 mg/ml 1 fl» the strength is refused as a dose, but reading still goes on behind it,
    // so «1 fl» is found as the posology.
    size_t end = static_cast<size_t>(m[0].data() - window.data()) + m[0].size();
    rest = std::string_view(window).substr(end);
    if (!RE2::PartialMatch(rest, P().concentrationTail)) dose = std::string(text::TrimSpace(std::string_view(m[1].data(), m[1].size())));
  }
  re2::StringPiece caps;
  // Cut after the dose is read, so the count of a next drug in capitals is not taken as this one's
  // posology.
  if (P().nextDrugCaps.Match(rest, 0, rest.size(), RE2::UNANCHORED, &caps, 1))
    rest = rest.substr(0, static_cast<size_t>(caps.data() - rest.data()));
  std::string posologia;
  re2::StringPiece pm[3];
  if (P().posologyNear.Match(rest, 0, rest.size(), RE2::UNANCHORED, pm, 3)) {
    // Group 1 is the «x 3» form, admitted only right behind the dose; its null data tells that the
    // match came through group 2.
    const re2::StringPiece& g = pm[1].data() ? pm[1] : pm[2];
    posologia = std::string(text::TrimSpace(std::string_view(g.data(), g.size())));
    // «500 mg (2 fiale da 250 mg) i.m. ogni 28 giorni»: the bracket the posology opens with is its own.
    if (g.data() > rest.data() && g.data()[-1] == '(' && std::ranges::count(posologia, ')') > std::ranges::count(posologia, '('))
      posologia.insert(0, "(");
    // A posology cut before the next drug of its line leaves the word that joined them («x 2 e»).
    for (std::string_view join : {" e", " ed", " +", ","})
      if (posologia.ends_with(join)) {
        posologia.resize(posologia.size() - join.size());
        posologia = std::string(text::TrimSpace(posologia));
        break;
      }
  }
  // Either part may be empty without the other: a schedule can stand without a dose, and a dose
  // without a schedule.
  return {dose, posologia};
}

}  // namespace breluna::engine
