#include "analysis/institutional_headers.h"

#include <memory>
#include <vector>

#include "common/msgfmt.h"
#include "common/text.h"
#include "parser/patterns.h"

namespace breluna::analysis {
namespace {

// Whole institutional lines: contacts, tax numbers, addresses, postcodes, web and registry
// references, page counters, structures and wards, heads of ward, regions, patient banners,
// print and archive stamps, greetings, separators.
const char* const kInstitutionalLines[] = {
    R"re((?i)^\s*(tel\.?|fax|telefono)\s*[:\.]?\s*[\d\+\(\)\s\-/]+$)re",
    R"re((?i)^\s*(e-?mail|indirizzo\s+e-?mail|posta\s+elettronica)\s*[:\.]?\s*\S+@\S+\s*$)re",
    R"re((?i)^\s*(p\.?\s*iva|partita\s*iva|c\.?\s*f\.?|codice\s*fiscale)\s*[:\.]?\s*\d{11,16}\s*$)re",
    R"re((?i)^\s*(via|viale|v\.le|piazza|p\.za|p\.zza|corso|c\.so|largo|loc\.|localit[aà])\s+.{5,80}$)re",
    R"re((?i)^\s*\d{5}\s+[A-Za-zÀ-ú\s]+(\([A-Z]{2}\))?\s*$)re",
    R"re((?i)^\s*pec\s*[:\.]?\s*\S+@\S+\s*$)re",
    R"re((?i)^\s*(www\.|http|sito\s*web)\s*\S+\s*$)re",
    R"re((?i)^\s*(cod\.?\s*sdi|rea|n\.?\s*iscr|registro\s*imprese)\s*[:\.]?\s*\S+\s*$)re",
    R"re((?i)^\s*pag(ina)?\.?\s*\d+\s*(di|/)\s*\d+\s*$)re",
    R"re((?i)^\s*(servizio\s+sanitario|azienda\s+(sanitaria|ospedaliera)|a\.?\s*s\.?\s*(l|u)|u\.?\s*l\.?\s*s\.?\s*s|i\.?\s*r\.?\s*c\.?\s*c\.?\s*s))re",
    R"re((?i)^\s*(presidio\s+ospedaliero|ospedale\s+\w))re",
    R"re((?i)^\s*(dipartimento\s+|dip\.?\s+))re",
    R"re((?i)^\s*(s\.?\s*(?:o\.?\s*)?[cd]|u\.?\s*(?:o\.?\s*)?[cs]|(?:unit[aà]|struttura)\s+operat)\s+[A-Za-zÀ-ú]{2,})re",
    R"re((?i)^\s*(direttore|responsabile)\s*[:\.]?\s*(dott|prof|dr))re",
    R"re((?i)^\s*regione\s+(autonoma|del|dell[ae']|calabria|campania|emilia|lazio|liguria|lombardia|marche|molise|piemonte|puglia|sardegna|sicilia|toscana|umbria|veneto|friuli|trentino|valle))re",
    R"re((?i)^\s*[A-Z]{2,}\s+[A-Z]{2,}\s*\(\d{2}/\d{2}/\d{4}\s*\))re",
    R"re((?i)^\s*(telefono\s+presente\s+in\s+anagrafica|tel/cell\s*:))re",
    R"re((?i)^\s*(priorit[aà]\s*:|ricovero\s|provenienza\s*:))re",
    R"re((?i)^\s*archivio\s+interno)re",
    R"re(^\s*\*?[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\*?\s*$)re",  // a fiscal code alone, capitals only
    R"re((?i)^\s*(stampato|data\s+stampa|data\s+referto)\s*:)re",
    R"re((?i)^\s*(cra|c\.?\s*r\.?\s*a\.?|codice\s+nosolog|codice\s+sdo)\s*:)re",
    R"re((?i)^\s*(residenza|domicilio|residente\s+in)\s*:)re",
    R"re((?i)^\s*assistito\s*$)re",
    R"re((?i)^\s*[A-Za-zÀ-ú]+,\s*(l[iì]|il)\s+\d{1,2}[/.-]\d{1,2}[/.-]\d{2,4})re",
    R"re((?i)^\s*(mmg|medico\s+curante)\s*:)re",
    R"re(^\s*[A-Z]{2,5}/\s*\d{2}\.\d+\s*$)re",
    R"re((?i)^\s*[\w.\-]+@[\w.\-]+\.(it|com|org|eu|net)\s*$)re",
    R"re(^\s*[A-Z\s]{10,50}\s*$)re",  // a line of capitals and blanks
    R"re((?i)^\s*[A-Z]{2,}\s+[A-Z]{2,}.*\b(nato|nata)\s+(il|a|in)\s*:)re",
    R"re((?i)^\s*mas\s*-\s*\d{2}/\d{2}/\d{4})re",
    R"re((?i)^\s*gentile\s+sig)re",
    R"re((?i)^\s*c/o\s)re",
    R"re((?i)^\s*(REFERTO|CERTIFICATO|LETTERA)\s*$)re",
    R"re((?i)^\s*(mod\.?\s+)?[A-Z]{2,5}_\w+\s*$)re",
    R"re((?i)\bmod\.?\s+[A-Z]{2,5}_\w+)re",
    R"re((?i)^\s*(accesso\s+ssr|fascia\s+contrattual|cod\.?\s+imp))re",
    R"re((?i)^\s*(dati\s+paziente|cognome\s+e\s+nome|numero\s+nosolog))re",
    R"re((?i)^\s*data\s+(dimissione|ricovero|accesso)\s*:)re",
    R"re((?i)^\s*(al/alla\s+paziente|al\s+medico\s+curante))re",
    R"re((?i)^\s*[A-Za-zÀ-ú]+,\s*\d{1,2}[/.-]\d{1,2}[/.-]\d{2,4}\s*$)re",
    R"re((?i)^\s*recapiti\s+telefon)re",
    R"re((?i)^\s*[\w.\-]+@[\w.\-]+\.(it|com|org|eu|net)\s*$)re",
    R"re(^\s*[-_=*]{3,}\s*$)re",
    R"re(^\s*$)re",
};

// Institutional phrases anywhere in a line: page counters, addresses, web and registry
// references, digital-signature and archiving notices, secretariat hours, greetings.
const char* const kInstitutionalPhrases[] = {
    R"re((?i)pag(ina)?\.?\s*\d+\s*(di|/)\s*\d+)re",
    R"re((?i)^\s*(tel\.?|fax|telefono|e-?mail)\s*[:\.]?\s*[\d\+\(\)@\.\s\-/]+$)re",
    R"re((?i)(p\.?\s*iva|partita\s*iva)\s*[:\.]?\s*\d{11,16})re",
    R"re((?i)^\s*(sede\s+legale\s*:|via|viale|v\.le|piazza|p\.za|p\.zza|corso|c\.so)\s+.{5,})re",
    R"re((?i)(www\.|http|pec\s*[:\.]?\s*\S+@))re",
    R"re((?i)(servizio\s+sanitario|azienda\s+(sanitaria|ospedaliera)|a\.?\s*s\.?\s*(l|u)|u\.?\s*l\.?\s*s\.?\s*s|presidio\s+ospedaliero))re",
    R"re(^\s*[-_=*]{3,}\s*$)re",
    R"re(^\s*$)re",
    R"re((?i)(documento|referto|certificato)\s+(firmato\s+digitalmente|sottoscritto\s+con\s+firma\s+digitale))re",
    R"re((?i)(firma\s+digitale\s+[eè]\s+stata\s+apposta|archiviazione\s+e\s+conservazione))re",
    R"re((?i)(numero\s+certificato\s+di\s+firma|rilasciato\s+dal\s+certificatore|actalis|infocert|aruba))re",
    R"re((?i)normativa\s+vigente)re",
    R"re((?i)^\s*assistito\s)re",
    R"re((?i)^\s*(s\.?\s*[cod]\.?\s+|u\.?\s*o\.?\s*[cs]\.?\s+)\w.*(segreteria|ore\s+\d))re",
    R"re((?i)segreteria\s+\w+\s+numeri?\s+\d)re",
    R"re((?i)(il\s+presente\s+(documento|referto|certificato)|questo\s+documento)\s+(e'|è)?\s*(valido|conforme|prodotto))re",
    R"re((?i)^\s*(cordiali\s+salut|distinti\s+salut|il\s+medico\s*$|dott\.?\s*$|dott\.?ssa\s*$))re",
    R"re((?i)(data\s+dimissione|numero\s+nos)\s*[:\.])re",
    R"re((?i)\bmod\.?\s+[A-Z]{2,5}_\w+)re",
    R"re((?i)^\s*il\s+medico\s+(di\s+reparto|specialista|referente))re",
    R"re((?i)da\s+presentare\s+tempestivamente)re",
    R"re((?i)recapiti\s+telefon)re",
};

// Clinical line starts: section headings, report and visit kinds, addresses to a colleague,
// the patient's own birth and residence, examinations. They win over every pattern above.
const char* const kClinicalStarts[] = {
    R"re((?i)^\s*(anamnesi|diagnosi|decorso|terapia|esame|referto|motivo|quesito|paziente|sig\.?\s|il\s+paziente|la\s+paziente|si\s+segnala|risultat[io]|esiti|obiettivit|valori|hba1c|glicemia|creatinina|emoglobina|colesterolo))re",
    R"re((?i)^\s*(data\s+d[ie]l?\s+(referto|esame|visita|ricovero|dimissione|accesso|esecuzione)))re",
    R"re((?i)^\s*(lett(era|\.)\s+di\s+dimissione|relazione\s+clinica|visita\s+specialistica))re",
    R"re((?i)^\s*(verbale|accesso|ricovero|dimission[ei]|pronto\s+soccorso|day\s+hospital|ambulatorio))re",
    R"re((?i)^\s*(al\s+medico|gentile\s+(dott|collega|sig)|spett\.?\s|oggetto\s*:|egregio\s+colleg))re",
    R"re((?i)^\s*lettera\s+di\s+dimissione)re",
    R"re((?i)^\s*(motivo\s+del\s+ricovero|ricovero\s+presso))re",
    R"re((?i)^\s*(nato|nata|residente|domiciliat[oa])\s+(a|il|in|nel)\s)re",
    R"re((?i)^\s*(sede\s+e\s+data|prestazioni\s*:))re",
    R"re((?i)^\s*(spirometria|ecografia|ecocardiogramma|elettrocardiogramma|ecg|emg|emocromo|rx\s|tac\s|tc\s|rmn?\s|pet\s))re",
};

constexpr size_t kMaxHeadLines = 30;
constexpr size_t kMaxTailLines = 15;
constexpr size_t kMinDroppedRun = 3;

using PatternList = std::vector<std::unique_ptr<RE2>>;

struct Tables {
  PatternList institutional;  // lines and phrases together: either makes a line institutional
  PatternList clinical;
};

Tables& tables() {
  static Tables t;
  return t;
}

template <size_t N>
Status compileInto(PatternList& out, const char* const (&patterns)[N]) {
  for (const char* p : patterns) {
    std::string err;
    auto re = parser::CompilePattern(p, &err);
    if (!re) return Fail(Errorf("pattern istituzionale non valido %q: %s", p, err));
    out.push_back(std::move(re));
  }
  return {};
}

bool isBlank(std::string_view line) { return text::TrimSpace(line).empty(); }

}  // namespace

Status CompileInstitutionalPatterns() {
  Tables t;
  if (auto s = compileInto(t.institutional, kInstitutionalLines); !s) return s;
  if (auto s = compileInto(t.institutional, kInstitutionalPhrases); !s) return s;
  if (auto s = compileInto(t.clinical, kClinicalStarts); !s) return s;
  tables() = std::move(t);
  return {};
}

bool matchesClinical(std::string_view line) { return parser::MatchesAny(tables().clinical, line); }

bool matchesInstitutional(std::string_view line) {
  if (isBlank(line)) return true;
  if (matchesClinical(line)) return false;
  return parser::MatchesAny(tables().institutional, line);
}

std::string stripInstitutionalHeaders(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  const size_t n = lines.size();
  std::vector<char> institutional(n, -1);  // memo: -1 not yet known
  auto inst = [&](size_t k) {
    if (institutional[k] < 0) institutional[k] = matchesInstitutional(lines[k]) ? 1 : 0;
    return institutional[k] == 1;
  };

  size_t i = 0;
  while (i < n && i < kMaxHeadLines && inst(i)) ++i;
  if (i == n) return std::string(text);
  size_t b = n;
  while (b > i && n - (b - 1) <= kMaxTailLines && inst(b - 1)) --b;

  std::vector<std::string_view> kept;
  for (size_t k = i; k < b;) {
    if (!inst(k)) {
      kept.push_back(lines[k++]);
      continue;
    }
    size_t end = k;
    while (end < b && inst(end)) ++end;
    if (end - k < kMinDroppedRun)
      for (size_t r = k; r < end; ++r) kept.push_back(lines[r]);
    k = end;
  }
  if (kept.empty()) return std::string(text);
  std::string out;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out += '\n';
    out += kept[k];
  }
  return std::string(text::TrimSpace(out));
}

}  // namespace breluna::analysis
