/*
 * Strips letterheads, footers, legal notices and informational sections from the text of Italian
 * medical reports. CleanBoilerplate deletes fragments inside the text, drops the informational
 * sections, then classifies each remaining line and cuts the head, the foot and the longer
 * institutional runs between them. Clinical patterns overrule the header and footer ones. The
 * functions share one set of compiled tables, built at first use and constant afterwards, so
 * BoilerplateStartup has to run before the others if its documents are to count.
 */
#include "parser/boilerplate.h"

#include "common/log.h"
#include "common/jsondoc.h"
#include "common/text.h"
#include "parser/patterns.h"

namespace breluna::parser {

namespace {

// Lines of letterheads, addresses, contacts and patient-registry fields; then signature, legal
// and laboratory-quality notices; fragments removed wherever they stand; and lines that are
// clinical content whatever else they look like.
const char* const kHeaderPatterns[] = {
    R"re((?i)^\s*(tel\.?|tei\.?|fax|telefono)\s*[:\.]?\s*[\d\+\(\)\s\-/]+$)re",
    R"re((?i)^\s*(e-?mail|indirizzo\s+e-?mail|posta\s+elettronica)\s*[:\.]?\s*\S+@\S+\s*$)re",
    R"re((?i)^\s*(p\.?\s*iva|partita\s*iva|c\.?\s*f\.?|codice\s*fiscale)\s*[:\.]?\s*\d{11,16}\s*$)re",
    R"re((?i)^\s*c\.?\s*f\.?\s+e\s+p\.?\s*iva\s+\d{11,16})re",
    R"re((?i)^\s*(via|viale|v\.le|piazza|p\.za|p\.zza|corso|c\.so|largo|loc\.|localit[aà]|strada)\s+.{5,80}$)re",
    R"re((?i)^\s*\d{5}\s+[A-Za-zÀ-ú\s]+(\([A-Z]{2}\))?\s*$)re",
    R"re((?i)^\s*pec\s*[:\.]?\s*\S+@\S+\s*$)re",
    R"re((?i)^\s*(www\.|http|sito\s*web)\s*\S+\s*$)re",
    R"re((?i)^\s*(cod\.?\s*sdi|rea|n\.?\s*iscr|registro\s*imprese|codice\s+destinatario)\s*[:\.]?\s*\S+\s*$)re",
    R"re((?i)^\s*(capitale\s+sociale|iscr\.?\s*reg\.?\s*imp))re",
    R"re((?i)^\s*pag(ina)?\.?\s*\d+\s*(di|/)\s*\d+\s*$)re",
    R"re((?i)^\s*(servizio\s+sanitario|azienda\s+(sanitaria|ospedaliera)|a\.?\s*s\.?\s*(l|u)|u\.?\s*l\.?\s*s\.?\s*s|i\.?\s*r\.?\s*c\.?\s*c\.?\s*s))re",
    R"re((?i)^\s*(presidio\s+ospedaliero|ospedale\s+\w))re",
    R"re((?i)^\s*(dipartimento\s+|dip\.?\s+))re",
    R"re((?i)^\s*(s\.?\s*(?:o\.?\s*)?[cd]|u\.?\s*(?:o\.?\s*)?[cs]|(?:unit[aà]|struttura)\s+operat)\s+[A-Za-zÀ-ú]{2,})re",
    R"re((?i)^\s*(direttore|responsabile)\s*[:\.]?\s*(dott|prof|dr))re",
    R"re((?i)^\s*regione\s+(autonoma|del|dell[ae']|calabria|campania|emilia|lazio|liguria|lombardia|marche|molise|piemonte|puglia|sardegna|sicilia|toscana|umbria|veneto|friuli|trentino|valle))re",
    R"re((?i)^\s*[A-Z]{2,}\s+[A-Z]{2,}\s*\(\d{2}/\d{2}/\d{4}\s*\))re",
    R"re((?i)^\s*(mas|fem)\s*-\s*\d{2}/\d{2}/\d{4})re",
    R"re((?i)^\s*(cra|ora|c\.?\s*r\.?\s*a\.?|codice\s+nosolog|codice\s+sdo)\s*:)re",
    R"re((?i)^\s*(mmg|medico\s+curante)\s*:)re",
    R"re((?i)^\s*(residenza|domicilio|residente\s+in)\s*:)re",
    R"re(^\s*\*?[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\*?\s*$)re",
    R"re((?i)^\s*(stampato|data\s+stampa|data\s+referto)\s*:)re",
    R"re((?i)^\s*data\s+(dimissione|ricovero|accesso|esecuzione|check-?in|validazione|accettazione)\s*:)re",
    R"re((?i)^\s*(accesso\s+ssr|fascia\s+contrattual|cod\.?\s+imp))re",
    R"re((?i)^\s*(dati\s+paziente|cognome\s+e\s+nome|numero\s+nosolog))re",
    R"re(^\s*[A-Z]{2,5}/\s*\d{2}\.\d+\s*$)re",
    R"re((?i)^\s*n\.?\s*(accettazione|paziente|verbale|prelievo)\s+\d)re",
    R"re((?i)^\s*gentile\s+sig)re",
    R"re((?i)^\s*(al/alla\s+paziente|al\s+medico\s+curante|alla\s+c\.?\s*a\.?\s))re",
    R"re((?i)^\s*c/o\s)re",
    R"re((?i)^\s*(REFERTO|CERTIFICATO|LETTERA)\s*$)re",
    R"re((?i)^\s*(mod\.?\s+)?[A-Z]{2,5}_\w+\s*$)re",
    R"re((?i)(accreditata|accreditato)\s+(con\s+il\s+servizio\s+sanitario|dalla\s+regione|ssn|ssr))re",
    R"re((?i)struttura\s+sanitaria\s+privata)re",
    R"re((?i)decreto\s+\w+\.?\s*\d+/\w+\s+del\s+\d)re",
    R"re((?i)^\s*[A-Za-zÀ-ú]+,\s*(l[iì]|il)\s+\d{1,2}[/.-]\d{1,2}[/.-]\d{2,4})re",
    R"re((?i)^\s*[A-Za-zÀ-ú]+,\s*\d{1,2}[/.-]\d{1,2}[/.-]\d{2,4}\s*$)re",
    R"re((?i)^\s*[\w.\-]+@[\w.\-]+\.(it|com|org|eu|net)\s*$)re",
    R"re(^\s*[A-Z\s]{10,50}\s*$)re",
    R"re(^\s*[-_=*]{3,}\s*$)re",
    R"re(^\s*$)re",
};

// MatchesInstitutionalLine tries this list together with the header list, so a pattern added here
// can also mark a line at the top or in the middle of a report. Keep new patterns narrow enough
// for body text.
const char* const kFooterPatterns[] = {
    R"re((?i)pag(ina)?\.?\s*\d+\s*(di|/)\s*\d+)re",
    R"re((?i)^\s*(tel\.?|tei\.?|fax|telefono|e-?mail)\s*[:\.]?\s*[\d\+\(\)@\.\s\-/]+$)re",
    R"re((?i)^\s*cell\.?\s*[\d\s\-]+$)re",
    R"re((?i)(p\.?\s*iva|partita\s*iva)\s*[:\.]?\s*\d{11,16})re",
    R"re((?i)c\.?\s*f\.?\s+e\s+p\.?\s*iva\s+\d{11,16})re",
    R"re((?i)^\s*(capitale\s+sociale|iscr\.?\s*reg\.?\s*imp))re",
    R"re((?i)^\s*(sede\s+legale\s*:|via|viale|v\.le|piazza|p\.za|p\.zza|corso|c\.so|strada)\s+.{5,})re",
    R"re((?i)(www\.|http|pec\s*[:\.]?\s*\S+@))re",
    R"re((?i)(servizio\s+sanitario|azienda\s+(sanitaria|ospedaliera)|a\.?\s*s\.?\s*(l|u)|u\.?\s*l\.?\s*s\.?\s*s|presidio\s+ospedaliero))re",
    R"re(^\s*[-_=*]{3,}\s*$)re",
    R"re(^\s*$)re",
    R"re((?i)(documento|referto|certificato)\s+(firmato\s+digitalmente|sottoscritto\s+con\s+firma\s+digitale))re",
    R"re((?i)(firma\s+digitale\s+[eè]\s+stata\s+apposta|archiviazione\s+e\s+conservazione))re",
    R"re((?i)(numero\s+certificato\s+di\s+firma|rilasciato\s+dal\s+certificat|actalis|infocert|aruba|infocamere))re",
    R"re((?i)normativa\s+vigente)re",
    R"re((?i)copia\s+cartacea\s+del\s+referto\s+originale)re",
    R"re((?i)referto\s+sottoscritto\s+con\s+firma\s+digitale)re",
    R"re((?i)conservato\s+in\s+formato\s+digitale)re",
    R"re((?i)identificativo\s+univoco\s+titolare)re",
    R"re((?i)referto\s+firmato\s+digitalmente\s+da)re",
    R"re((?i)^\s*assistito\s)re",
    R"re((?i)^\s*(s\.?\s*[cod]\.?\s+|u\.?\s*o\.?\s*[cs]\.?\s+)\w.*(segreteria|ore\s+\d))re",
    R"re((?i)^\s*(cordiali\s+salut|distinti\s+salut|il\s+medico\s*$|dott\.?\s*$|dott\.?ssa\s*$))re",
    R"re((?i)^\s*il\s+medico\s+(di\s+reparto|specialista|referente))re",
    R"re((?i)da\s+presentare\s+tempestivamente)re",
    R"re((?i)recapiti\s+telefon)re",
    R"re((?i)^\s*firma\s+del\s+medico)re",
    R"re((?i)^\s*(dott\.?(?:ssa)?\.?\s+[A-Z][a-z]+|dr\.?\s+[A-Z][a-z]+|prof\.?\s+[A-Z][a-z]+)\s*$)re",
    R"re((?i)medico\s+in\s+formazione\s+specialistic)re",
    R"re((?i)(il\s+presente\s+(documento|referto|certificato)|questo\s+documento)\s+(e'|è)?\s*(valido|conforme|prodotto))re",
    R"re((?i)mod\.?\s+[A-Z]{2,5}_\w+)re",
    R"re((?i)^\s*(legge|decreto\s+legislativo|d\.?\s*l\.?\s*g?\s*s?\.?|d\.?\s*p\.?\s*r\.?)\s+\d{1,4}/\d{4})re",
    R"re((?i)^\s*(ai\s+sensi|in\s+base)\s+(dell[ae']|del|al)\s+(legge|decreto|art\.?|d\.?\s*l))re",
    R"re((?i)^\s*(i\s+dosaggi\s+degli\s+analiti|un\s+responsabile\s+del\s+laboratorio|i\s+risultati\s+sono\s+interpretabili))re",
    R"re((?i)^\s*(il\s+laboratorio\s+esegue\s+i\s+controlli|controlli?\s+di\s+qualit[aà]|verifica\s+esterna\s+di\s+qualit[aà]))re",
    R"re((?i)laboratorio\s+di\s+analisi\s+accreditato)re",
    R"re((?i)^\s*metodo:\s*(impedenziometrico|enzimatico|immunoturbidimetrico|nefelometrico|chemiluminescenz|cromatografi|colorimetric|cinetico|elettroforesi|turbidimetric|fotometri|agglutinaz))re",
    R"re((?i)site\s*#?\d+\s+cart)re",
    R"re((?i)\d+mm/s\s+\d+mm/mV)re",
};

// These run over the whole text before it is split into lines, and without the clinical check, so
// a loose pattern would delete findings. \s also matches a line break, so a match can span lines,
// as the pattern with an explicit \n means to; [^\n] keeps a match on its own line.
const char* const kInlinePatterns[] = {
    R"re((?i)assistito:?\s+[A-Z]+\s+[A-Z]+\s*(\(\d{2}/\d{2}/\d{4}\s*\)\s*c\.f\.\s*[A-Z0-9]+)?)re",
    R"re(\*[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\*)re",
    R"re((?i)\b(?:s\.?\s*c\.?|u\.?\s*o\.?\s*c\.?|u\.?\s*o\.?\s*s\.?|u\.?\s*o\.?)\s+(?:oncologia|radioterapia|cardiologia|nefrologia|dermatologia|neurochirurgia|psichiatria|urologia|ortopedia|otorinolaringoiatria|oculistica|pneumologia|ematologia|reumatologia|endocrinologia|gastroenterologia|senologia|angiologia|anatomia\s+patologica|laboratorio|radiologia|medicina\s+nucleare|medicina\s+interna|medicina\s+d.?urgenza|geriatria|chirurgia|chirurgia\s+vascolare|chirurgia\s+generale|chirurgia\s+toracica|nefrologia|reparto)\s+(?:dr\.?ssa?\.?|dott\.?ssa?\.?|prof\.?ssa?\.?)\s+[A-Za-zÀ-ú']+(?:\s+[A-Za-zÀ-ú']+){0,3})re",
    R"re((?si)\b(?:s\.?\s*c\.?|u\.?\s*o\.?\s*c\.?|u\.?\s*o\.?\s*s\.?|u\.?\s*o\.?)\s+(?:oncologia|radioterapia|cardiologia|nefrologia(?:\s+e\s+dialisi)?|dialisi|dermatologia|neurochirurgia|psichiatria|urologia|ortopedia|otorinolaringoiatria|oculistica|pneumologia|ematologia|reumatologia|endocrinologia|gastroenterologia|senologia|angiologia|anatomia\s+patologica|radiologia|medicina\s+nucleare|medicina\s+interna|medicina\s+d.?urgenza|geriatria|chirurgia(?:\s+vascolare|\s+generale|\s+toracica)?|clinica\s+\w+(?:\s+\w+)?)\s*\n\s*(?:responsabile(?:\s+sostituto)?(?:\s+f\.?f\.?)?|direttore|capo|primario|f\.?f\.?)\s*[:\.]?\s*(?:dr\.?ssa?\.?|dott\.?ssa?\.?|prof\.?ssa?\.?)\s+[A-Za-zÀ-ú']+(?:\s+[A-Za-zÀ-ú']+){0,3})re",
    R"re((?i)\bolven\s+v\.?le\s+di\s+spagna[^\n]*)re",
    R"re((?i)\b(?:olven|ass\d|aas\d|ulss\s*\d+|asl\s*\w+|aulss\s*\d+)\b\s+(?:via|viale|v\.le|piazza|corso|strada)[^\n]{0,100})re",
    R"re((?i)\bp\.?\s*iva\s*\d{11,16}\b)re",
    R"re((?i)\bc\.?\s*f\.?\s+e\s+p\.?\s*iva\s+\d{11,16}\b)re",
    R"re((?i)\b(?:tel\.?|fax|tei\.?)\s*[:\.]?\s*[\+\(]?\d[\d\s\-/\(\)]{6,15}\d)re",
    R"re(\b[\w.\-]+@[\w.\-]+\.[a-z]{2,6}\b)re",
    R"re((?i)\bpag(?:ina)?\.?\s*\d+\s*(?:di|/)\s*\d+\b)re",
    R"re((?i)\b(?:direttore|responsabile)\s*:?\s*(?:dr\.?ssa?\.?|dott\.?ssa?\.?|prof\.?ssa?\.?)\s+[A-Za-zÀ-ú']+(?:\s+[A-Za-zÀ-ú']+){0,3})re",
    R"re((?i)\b(?:dr\.?ssa?|dott\.?ssa?|prof\.?ssa?)\.?\s+[A-Z][a-zà-ú']+\s+[A-Z][a-zà-ú']+\s+[—\-–]\s+(?:specialista|spec\.?)\s+in\s+\w+(?:\s+\w+){0,2})re",
};

// A match here keeps a line from counting as institutional. Add a pattern when a header or footer
// pattern also catches a line with clinical content.
const char* const kClinicalPatterns[] = {
    R"re((?i)^\s*(anamnesi|diagnosi|decorso|terapia|esame|referto|motivo|quesito|paziente|sig\.?\s|il\s+paziente|la\s+paziente|si\s+segnala|risultat[io]|esiti|obiettivit|valori|hba1c|glicemia|creatinina|emoglobina|colesterolo))re",
    R"re((?i)^\s*(data\s+d[ie]l?\s+(referto|esame|visita|ricovero|dimissione|accesso|esecuzione)))re",
    R"re((?i)^\s*(lett(era|\.)\s+di\s+dimissione|relazione\s+clinica|visita\s+specialistica))re",
    R"re((?i)^\s*(verbale|accesso|ricovero|dimission[ei]|pronto\s+soccorso|day\s+hospital|ambulatorio))re",
    R"re((?i)^\s*(al\s+medico|gentile\s+(dott|collega|sig)|spett\.?\s|oggetto\s*:|egregio\s+colleg))re",
    R"re((?i)^\s*lettera\s+di\s+dimissione)re",
    R"re((?i)^\s*(motivo\s+del\s+ricovero|ricovero\s+presso))re",
    R"re((?i)^\s*(sede\s+e\s+data|prestazioni\s*:))re",
    R"re((?i)^\s*(spirometria|ecografia|ecocardiogramma|elettrocardiogramma|ecg|emg|emocromo|rx\s|tac\s|tc\s|rmn?\s|pet\s))re",
    R"re(^\s*[A-Za-z][\w\s]{2,25}\d+[.,]?\d*\s+(mg/dL|g/dL|g/L|mmol/L|U/L|µg|ng/mL|fL|mm/h|mEq/L))re",
    R"re((?i)(laboratorio\s+analisi|medicina\s+trasfusionale|microbiologia|sc\s+(laboratorio|radiologia|cardiolog|nefrolog|oncolog|dermatolog|neurochirurg|psichiatr|urolog|ortoped|otorinolaring|oculistic|pneumolog|ematolog|reumatolog|endocrinolog|gastroenterolog|senolog|angiolog|anatomia\s+patologic|istologic|medicina\s+nuclear)))re",
    R"re((?i)(s\.?\s*c\.?\s+(laboratorio|radiologia|cardiolog|nefrolog|oncolog|dermatolog|neurochirurg|psichiatr|urolog|ortoped|otorinolaring|oculistic|pneumolog|ematolog|reumatolog|endocrinolog|gastroenterolog|senolog|angiolog)))re",
};


using PatternList = std::vector<std::unique_ptr<RE2>>;

// Owns the compiled patterns through unique pointers, so it can be moved but not copied. It is
// written only while buildTables runs; afterwards it is reached through a const reference.
struct Tables {
  PatternList header, footer, inlinePatterns, clinical;
  // Read from a document, unlike the lists above, and possibly empty. Without start markers no
  // section is removed; without end markers a section runs to the end of the text.
  PatternList infoStart, infoEnd;
  std::string error;  // the first table pattern that failed to compile
};

// Compiles one built-in list, whose length N the compiler deduces from the array. A pattern that
// fails is left out and the rest still compile.
template <size_t N>
void compileTable(const char* const (&src)[N], const char* name, PatternList& out, std::string& error) {
  for (const char* p : src) {
    std::string err;
    auto re = CompilePattern(p, &err);
    if (!re) {
      // The same string is passed for the four lists, so the test keeps the first failure across
      // all of them, in the order buildTables compiles them.
      if (error.empty()) error = Sprintf("boilerplate %s pattern %q: %s", name, p, err);
      continue;
    }
    out.push_back(std::move(re));
  }
}

// Problems here are only logged and never reach t.error, so a missing or broken document leaves
// the marker lists empty and does not stop the start.
void loadInformational(const jsondoc::Source& docs, Tables& t) {
  auto doc = jsondoc::Load(docs, "informational_sections.json");
  if (!doc) {
    log::Printf("[informational] parse informational_sections.json: %v", doc.error());
    return;
  }
  auto compileMarkers = [&](const char* key, const char* kind, PatternList& out) {
    for (const std::string& p : jsondoc::GetStrings(*doc, key)) {
      std::string err;
      auto re = CompilePattern(p, &err);
      if (!re) {
        log::Printf("[informational] %s regex %q: %v", kind, p, err);
        // One bad marker costs only itself; the remaining ones are still used.
        continue;
      }
      out.push_back(std::move(re));
    }
  };
  compileMarkers("start_markers", "start", t.infoStart);
  compileMarkers("end_markers", "end", t.infoEnd);
}

Tables buildTables(const jsondoc::Source& docs) {
  Tables t;
  compileTable(kHeaderPatterns, "header", t.header, t.error);
  compileTable(kFooterPatterns, "footer", t.footer, t.error);
  compileTable(kInlinePatterns, "inline", t.inlinePatterns, t.error);
  compileTable(kClinicalPatterns, "clinical", t.clinical, t.error);
  loadInformational(docs, t);
  return t;
}

// Built at the first call, from the documents of that call.
const Tables& tables(const jsondoc::Source& docs = {}) {
  // Later calls ignore their argument. The initialisation of a local static runs once even when
  // threads arrive together.
  static const Tables t = buildTables(docs);
  return t;
}

}  // namespace

// Builds the tables from the given documents, provided nothing has used them yet, and reports the
// first built-in pattern that did not compile. Called after another function here, it would only
// check tables already built from the default source.
Status BoilerplateStartup(const jsondoc::Source& docs) {
  const Tables& t = tables(docs);
  if (!t.error.empty()) return Fail(t.error);
  return {};
}

bool MatchesClinicalLine(std::string_view line) { return MatchesAny(tables().clinical, line); }

bool MatchesInstitutionalLine(std::string_view line) {
  // Blank lines count as institutional, so they neither end a letterhead nor interrupt a run of
  // notices.
  if (text::TrimSpace(line).empty()) return true;
  // Must come before the two lists: "Gentile Sig." matches a header pattern and a clinical one,
  // and this order keeps it.
  if (MatchesClinicalLine(line)) return false;
  const Tables& t = tables();
  return MatchesAny(t.header, line) || MatchesAny(t.footer, line);
}

// Walks the lines with one flag that tells whether a section is being dropped. For the lines A,
// start marker, B, end marker, C it keeps A, the end marker and C; the start marker goes with its
// section.
std::string StripInformationalSections(std::string_view text) {
  const Tables& t = tables();
  if (t.infoStart.empty() || text.empty()) return std::string(text);
  std::vector<std::string> lines = text::Split(text, "\n");
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  bool dropping = false;
  for (const std::string& line : lines) {
    // An end marker closes the leaflet and stays; it may itself open a new one.
    if (dropping && MatchesAny(t.infoEnd, line)) dropping = false;
    // Tested after the end marker and on the same line, so a line that matches both closes one
    // section, opens the next and is dropped.
    if (!dropping && MatchesAny(t.infoStart, line)) dropping = true;
    if (!dropping) kept.push_back(line);
  }
  // When the markers would remove everything, the text is returned whole rather than empty.
  if (kept.empty()) return std::string(text);
  return text::Join(kept, "\n");
}

// Returns the report without its boilerplate. When no body line can be told apart, it falls back
// to the text with only fragments and informational sections removed, so a report that looks
// institutional throughout is not lost.
std::string CleanBoilerplate(std::string_view text) {
  if (text.empty()) return std::string(text);
  const Tables& t = tables();
  std::string s(text);
  for (const auto& re : t.inlinePatterns) RE2::GlobalReplace(&s, *re, "");
  // Done before lines are counted, so that the limits of 30 and 15 lines below apply to what is
  // left and not to a leaflet.
  std::string cleaned = StripInformationalSections(s);

  std::vector<std::string> lines = text::Split(cleaned, "\n");
  const size_t n = lines.size();
  std::vector<char> inst(n);
  // Classified once, before any line is moved out, because the head, foot and body passes all read
  // these flags.
  for (size_t i = 0; i < n; ++i) inst[i] = MatchesInstitutionalLine(lines[i]);

  const size_t headerLimit = std::min<size_t>(n, 30);
  size_t bodyStart = headerLimit;
  for (size_t i = 0; i < headerLimit; ++i) {
    if (!inst[i]) {
      bodyStart = i;
      break;
    }
  }
  // Reached when the text has at most 30 lines and all of them are institutional.
  if (bodyStart >= n) return cleaned;

  size_t end = n;
  // At most the last 15 lines can be cut as a foot: with 40 lines the floor is 25, or bodyStart if
  // that is higher. The test on n avoids wrapping below zero in unsigned arithmetic, and the
  // maximum keeps end from falling below bodyStart.
  const size_t footerFloor = std::max(bodyStart, n > 15 ? n - 15 : size_t{0});
  while (end > footerFloor && inst[end - 1]) --end;

  std::vector<std::string> kept;
  kept.reserve(end - bodyStart);
  // Between head and foot a single institutional-looking line may belong to the report, so whole
  // runs are judged and not lines.
  for (size_t i = bodyStart; i < end;) {
    if (!inst[i]) {
      kept.push_back(std::move(lines[i]));
      ++i;
      continue;
    }
    size_t j = i;
    while (j < end && inst[j]) ++j;
    // Runs of one or two lines stay, longer ones go. Blank lines count: an address between two
    // blank lines makes a run of three and is dropped, while a lone blank line between paragraphs
    // survives.
    if (j - i < 3) {
      for (size_t k = i; k < j; ++k) kept.push_back(std::move(lines[k]));
    }
    // j is past i here, since line i was institutional, so the loop always advances.
    i = j;
  }
  // Happens when a text of more than 30 lines has no body line in its head and the rest was cut as
  // foot or as long runs.
  if (kept.empty()) return cleaned;
  // Only this path trims the result; the fallbacks above return the text untrimmed.
  return std::string(text::TrimSpace(text::Join(kept, "\n")));
}

// Pairs the cleaned text with the untouched beginning of the original, so details of the
// letterhead that cleaning removes can still be read from the header.
CleanedText PulisciConservandoIntestazione(std::string_view text) {
  CleanedText out;
  out.text = CleanBoilerplate(text);
  constexpr size_t kHeaderMax = 2000;
  if (text.size() <= kHeaderMax) {
    out.header = std::string(text);
  } else {
    // Cuts at the last line break within the first 2000 bytes, so the header ends with a whole
    // line: with that break at offset 1970 it holds bytes 0 to 1969, without the break.
    size_t lf = text.substr(0, kHeaderMax).rfind('\n');
    // A break at offset 0 would give an empty header, so it is treated like no break at all and
    // the cut goes by length.
    if (lf == std::string_view::npos || lf == 0) {
      out.header = std::string(text::CutBytes(text, kHeaderMax));
    } else {
      out.header = std::string(text.substr(0, lf));
    }
  }
  return out;
}

}  // namespace breluna::parser
