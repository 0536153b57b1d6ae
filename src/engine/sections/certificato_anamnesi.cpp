#include "engine/sections/certificato_anamnesi.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <utility>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/certificate_text_filters.h"
#include "engine/knowledge/clinical_display.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/section_pii.h"
#include "engine/knowledge/text_filters.h"
#include "engine/profile/causal_chains.h"
#include "engine/profile/label_enrichment.h"
#include "engine/sections/aggravamento.h"
#include "engine/sections/anamnesis_qualifiers.h"
#include "engine/knowledge/encoding_repair.h"
#include "engine/sections/decide_certificate_facts.h"
#include "engine/sections/certificato_decorso.h"
#include "engine/sections/certificato_diagnosi.h"
#include "engine/sections/condition_cross_links.h"
#include "engine/profile/semantic_dedup.h"
#include "engine/tagging/clinical_excerpts.h"

namespace breluna::engine {
namespace {

struct Shortening {
  std::string_view from, to;
};
// Applied in this order; "Cardiopatia ischemica cronica" has no lower-case twin because the
// lower-case form is the one labels keep when the chronicity matters.
constexpr std::array<Shortening, 17> kShortenings = {{
    {"Insufficienza renale cronica", "IRC"},
    {"insufficienza renale cronica", "IRC"},
    {"Broncopneumopatia cronica ostruttiva", "BPCO"},
    {"broncopneumopatia cronica ostruttiva", "BPCO"},
    {"Ipertensione arteriosa essenziale", "Ipertensione arteriosa"},
    {"ipertensione arteriosa essenziale", "ipertensione arteriosa"},
    {"Insufficienza respiratoria cronica", "Insuff. resp. cronica"},
    {"insufficienza respiratoria cronica", "insuff. resp. cronica"},
    {"Scompenso cardiaco congestizio", "Scompenso cardiaco"},
    {"scompenso cardiaco congestizio", "scompenso cardiaco"},
    {"Fibrillazione atriale", "FA"},
    {"fibrillazione atriale", "FA"},
    {"Cardiopatia ischemica cronica", "Cardiopatia ischemica"},
    {"Ipoacusia neurosensoriale", "Ipoacusia NS"},
    {"ipoacusia neurosensoriale", "ipoacusia NS"},
    {"gastrostomia endoscopica percutanea", "PEG"},
    {"Gastrostomia endoscopica percutanea", "PEG"},
}};

constexpr std::array<std::string_view, 49> kClinicalStems = {
    "diagnos",     "patolog",    "sindrome",       "malattia",    "insufficien", "cronico",       "cronica",
    "acuto",       "acuta",      "severo",         "severa",      "stadio",      "grado",         "classe",
    "tipo",        "trattamento", "terapia",       "intervento",  "chirurg",     "ricovero",      "dimission",
    "visita",      "progressi",  "peggioram",      "stabil",      "migliora",    "esordio",       "insorgenza",
    "comparsa",    "riscontro",  "deficit",        "limitazione", "compromission", "riduzione",   "carcinoma",
    "adenocarcinoma", "neoplasia", "metastas",     "diabete",     "ipertension", "insufficienza", "frattura",
    "artrosi",     "protesi",    "amputazione",    "dialisi",     "trapianto",   "chemioterapia", "radioterapia",
};

// Therapy classes too common to name on the "Terapie in corso" line unless little else is there
// (compared with underscores read as blanks, lower-cased).
const std::set<std::string, std::less<>> kMinorTherapies = {
    "statina",      "vitamina d", "ipp",      "antinfiammatorio", "antidolorifico",
    "antibiotico",  "ace inibitore", "sartano", "betabloccante",  "diuretico",
    "ipoglicemizzante", "supplemento ematologico", "benzodiazepina",
};

// Therapy classes that weigh on the certificate by themselves (compared as stored).
const std::set<std::string, std::less<>> kKeyTherapies = {
    "chemioterapia", "radioterapia", "immunoterapia", "target_therapy", "ormonoterapia",
    "biologico",     "immunosoppressore", "dialisi", "ossigenoterapia", "morfina",
    "levodopa",      "anticoagulante", "anticolinesterasico", "antagonista_nmda", "antiepilettico", "insulina",
};

// Two or more of these in one phrase means a list of acronyms cut out of a table, not a sentence.
const RE2& capitalWords() {
  static const RE2 re(R"(\b[A-Z]{2,4}\b)", RE2::Quiet);
  return re;
}

std::string blanks(std::string_view name) { return text::ReplaceAll(name, "_", " "); }

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// "03/2021", or "" for the zero time: the key that groups the timeline's entries.
std::string monthYear(Time t) {
  if (IsZero(t)) return "";
  CivilDate d = ToLocal(t);
  return Sprintf("%02d/%04d", d.month, d.year);
}

// The prefix of a dated clause: the year alone for 1 January (a date that stands for a year);
// day/month/year for a recent day in the full form; month/year otherwise.
std::string datePrefix(Time t, bool compact, Time now) {
  CivilDate d = ToLocal(t);
  if (d.day == 1 && d.month == 1) return Sprintf("%04d", d.year);
  if (!compact && t > SubtractMonthsNormalized(now, 24) && d.day > 1)
    return Sprintf("%02d/%02d/%04d", d.day, d.month, d.year);
  return Sprintf("%02d/%04d", d.month, d.year);
}

// The linked procedures and therapies of each entry, each name given to the first entry whose
// condition links it and whose profile holds it.
struct Links {
  std::vector<std::vector<std::string>> procedures, therapies;
  std::set<std::string, std::less<>> linkedProcedures, linkedTherapies;  // as the link tables write them
};

Links linkEntries(const std::vector<timelineEntry>& entries, const ClinicalProfile& p) {
  std::set<std::string, std::less<>> haveProc, haveTher;
  for (const auto& x : p.Procedure) haveProc.insert(text::ToLower(x.Nome));
  for (const auto& x : p.Terapie) haveTher.insert(text::ToLower(x.Nome));
  Links l;
  l.procedures.resize(entries.size());
  l.therapies.resize(entries.size());
  std::set<std::string, std::less<>> takenProc, takenTher;
  auto link = [](const std::vector<std::string>& names, const std::set<std::string, std::less<>>& have,
                 std::set<std::string, std::less<>>& taken, std::vector<std::string>& out,
                 std::set<std::string, std::less<>>& linked, std::string_view label = {}) {
    for (const auto& n : names) {
      std::string lower = text::ToLower(n);
      if (!have.contains(lower) || taken.contains(lower)) continue;
      if (!label.empty() && OperationOfAnotherOrgan(n, label)) continue;
      taken.insert(lower);
      out.push_back(n);
      linked.insert(n);
    }
  };
  std::vector<std::string> names;
  for (const auto& c : p.Condizioni) names.push_back(c.Nome);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!OperationWrittenApart(entries[i].nome, names))
      link(linkedProcedures(entries[i].nome), haveProc, takenProc, l.procedures[i], l.linkedProcedures, entries[i].label);
    // A drug begun years after the entry's year is no treatment of that year.
    std::set<std::string, std::less<>> own = haveTher;
    for (const auto& later : TherapiesBegunAfter(p, entries[i].date)) own.erase(later);
    link(linkedTherapies(entries[i].nome), own, takenTher, l.therapies[i], l.linkedTherapies);
  }
  return l;
}

// The profile's current therapies by name, lower case.
std::set<std::string, std::less<>> currentTherapyNames(const ClinicalProfile& p) {
  std::set<std::string, std::less<>> names;
  for (const auto& t : p.Terapie) names.insert(text::ToLower(t.Nome));
  return names;
}

void writeEntry(std::string& out, const timelineEntry& e, const std::vector<std::string>& procedures,
                const std::vector<std::string>& therapies, bool compact, Time now, const ClinicalProfile& p) {
  out += compact ? compactLabel(e.label) : e.label;
  if (!compact) {
    const ProfiloCondizione* cond = nullptr;
    for (const auto& c : p.Condizioni)
      if (c.Nome == e.nome) cond = &c;
    // A drug begun years after the entry's year qualifies none of that year's conditions.
    std::set<std::string, std::less<>> current = currentTherapyNames(p);
    for (const auto& later : TherapiesBegunAfter(p, e.date)) current.erase(later);
    if (const std::string* q = anamnesisQualifier(e.nome, current, cond)) out += " " + *q;
    if (!IsZero(e.date) && !isChronicCondition(e.nome, e.label) && e.date > SubtractMonthsNormalized(now, 6))
      out += " (recente)";
  }
  for (size_t i = 0; i < procedures.size(); ++i) {
    out += i == 0 ? ", " : " e ";
    out += compact ? compactLabel(blanks(procedures[i])) : blanks(procedures[i]);
  }
  if (therapies.empty()) return;
  // A therapy the text already names (an "insulina" in the label) is not written twice.
  const std::string said = text::ToLower(out);
  bool first = true;
  for (const auto& t : therapies) {
    std::string name = blanks(t);
    if (said.find(text::ToLower(name)) != std::string::npos) continue;
    std::string item = name;
    if (std::string drug = specificDrugName(t, p.FarmaciDettaglio); !drug.empty()) item += " (" + drug + ")";
    out += first ? ", in terapia con " : " e ";
    out += compact ? compactLabel(item) : item;
    first = false;
  }
}

// The "Terapie in corso" items: the therapies no entry linked, the major classes first, the minor
// ones only when fewer than three major ones were found; at most six.
std::vector<std::string> currentTherapyItems(const ClinicalProfile& p, const Links& l, bool compact) {
  constexpr size_t kMax = 6;
  std::vector<std::string> items;
  auto collect = [&](bool minor) {
    for (const auto& t : p.Terapie) {
      if (items.size() >= kMax) return;
      if (l.linkedTherapies.contains(t.Nome)) continue;
      if (kMinorTherapies.contains(text::ToLower(blanks(t.Nome))) != minor) continue;
      std::string item = TherapyClassReading(t.Nome);
      if (std::string drug = specificDrugName(t.Nome, p.FarmaciDettaglio); !drug.empty()) item += " (" + drug + ")";
      items.push_back(compact ? compactLabel(item) : item);
    }
  };
  collect(false);
  if (items.size() < 3) collect(true);
  return items;
}

// The certificate's limit for each of its texts, in characters and in bytes.
constexpr size_t kMaxText = 1000;
// More conditions than this make the timeline too long to read; the heaviest stay.
constexpr size_t kMaxEntries = 20;
// A label whose significant words an earlier entry already says, beyond this share, repeats it.
constexpr double kMaxLabelOverlap = 0.65;
// A full timeline longer than this is written again in the compact form.
constexpr size_t kFullTimelineChars = 950;
// The sentence on conditions already recognised is added only while the text stays this short,
// and names at most this many of them.
constexpr size_t kRecognisedRoom = 900;
constexpr size_t kRecognisedNamed = 5;
// Past surgery and key therapies are added only to a text shorter than this, and only when the
// result stays within their own limits.
constexpr size_t kAddOnsBelow = 900;
constexpr size_t kSurgeryRoom = 950;
constexpr size_t kTherapyRoom = 960;

size_t chars(std::string_view s) { return text::RuneCount(s); }

bool isDated(const timelineEntry& e) { return !IsZero(e.date); }

// "03/2019" of a recognition date. The date is a calendar day kept at midnight UTC, so it is
// read in UTC: a local reading would move 1 July to 30 June west of Greenwich.
std::string recognitionMonthYear(Time t) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  return Sprintf("%02d/%04d", static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
}

// The conditions the timeline tells, in the deduplicated order: never the checkbox-only ones or
// the family history of cancer (they belong to the form, not to the history), never a label said
// already, word for word or for the most part.
std::vector<timelineEntry> entriesOf(const ClinicalProfile& p) {
  std::vector<timelineEntry> entries;
  std::set<std::string, std::less<>> takenLabels;  // the conditions' labels, lower-cased
  std::vector<std::string> entryLabels;            // the entries' certificate labels, lower-cased
  for (const auto& c : FactsOf(p).Mantenute) {
    if (conditionCheckboxOnly.contains(c.Nome) || c.Nome == "familiarita_oncologica") continue;
    std::string lower = text::ToLower(c.Label);
    if (takenLabels.contains(lower)) continue;
    // Labels are compared by their own words: a cause named in another's bracket («… (secondaria a
    // Diabete mellito tipo 2 con nefropatia)») is a condition of its own.
    const std::string own = labelSenzaClausole(lower);
    if (std::any_of(entryLabels.begin(), entryLabels.end(),
                    [&](const std::string& l) { return diagWordOverlap(own, labelSenzaClausole(l)) > kMaxLabelOverlap; }))
      continue;
    timelineEntry e{IsZero(c.DataPrimaDiagnosi) ? c.Data : c.DataPrimaDiagnosi, cleanAndEnrichLabel(c), c.Nome};
    entryLabels.push_back(text::ToLower(e.label));
    takenLabels.insert(std::move(lower));
    entries.push_back(std::move(e));
  }
  return entries;
}
std::vector<timelineEntry> chooseEntries(const ClinicalProfile& p) { return WithCertificateFacts(p, entriesOf); }

// Dated entries first, oldest first, the undated last (the timeline text writes them first). One
// exchange pass, as the order of equal dates depends on it.
void orderByDate(std::vector<timelineEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size(); ++j)
      if (isDated(entries[j]) && (!isDated(entries[i]) || entries[j].date < entries[i].date))
        std::swap(entries[i], entries[j]);
}

// The full timeline, or the compact one when the full one is too long.
std::string fittingTimeline(const std::vector<timelineEntry>& entries, const ClinicalProfile& p) {
  std::string t = buildAnamnesiTimeline(entries, false, p);
  if (chars(t) > kFullTimelineChars) t = buildAnamnesiTimeline(entries, true, p);
  return t;
}

// Appends a sentence after a blank when it fits the room together with the text and the blank.
void appendWithin(std::string& out, const std::string& sentence, size_t room) {
  if (sentence.empty() || chars(out) + chars(sentence) + 2 > room) return;
  if (!out.empty()) out += ' ';
  out += sentence;
}

}  // namespace

startup::LoadResult initCertificatoAnamnesi() {
  if (!capitalWords().ok())
    return startup::StopStart(Errorf("certificato_anamnesi: %s: %s", capitalWords().pattern(), capitalWords().error()));
  return startup::TableSizes{};
}

std::string compactLabel(std::string_view in) {
  std::string s(in);
  for (const auto& r : kShortenings)
    if (s.find(r.from) != std::string::npos) s = text::ReplaceAll(s, r.from, r.to);
  return s;
}

std::vector<std::string> extractSentences(std::string_view in) {
  std::vector<std::string> out;
  for (const auto& rawLine : text::Split(in, "\n")) {
    std::string_view line = text::TrimSpace(rawLine);
    if (line.size() <= 9) continue;
    for (const auto& piece : text::Split(line, ". ")) {
      std::string_view s = text::TrimSpace(piece);
      if (s.size() > 9) out.emplace_back(s);
    }
  }
  return out;
}

bool isSubstantiallyCovered(std::string_view sentence, std::string_view in) {
  size_t significant = 0, present = 0;
  for (std::string_view w : text::Fields(sentence)) {
    if (w.size() < 4) continue;
    ++significant;
    if (in.find(w) != std::string_view::npos) ++present;
  }
  if (significant == 0) return true;
  return static_cast<double>(present) / static_cast<double>(significant) > 0.35;
}

bool containsClinicalInfo(std::string_view in) {
  return std::any_of(kClinicalStems.begin(), kClinicalStems.end(),
                     [&](std::string_view stem) { return in.find(stem) != std::string_view::npos; });
}

bool isVerbatimTruncated(std::string_view phrase) {
  std::string_view s = text::TrimSpace(phrase);
  if (s.size() <= 4) return true;
  // A lone capital at the end ("ernia (D.", "a carico di L"): a cut initial or level.
  std::string_view tail = s.ends_with('.') ? s.substr(0, s.size() - 1) : s;
  if (tail.size() >= 2 && isUpperAscii(tail.back()) && (tail[tail.size() - 2] == ' ' || tail[tail.size() - 2] == '('))
    return true;
  // Signs no clinician types: what an OCR makes of a stamp, a logo or a table's rule.
  for (std::string_view mark : {"©", "®", "¢", "§", "¬", "|", "¦", "¤", "~", "^", "`"})
    if (text::Contains(s, mark)) return true;
  re2::StringPiece input(s.data(), s.size());
  int capitals = 0;
  while (capitals < 2 && RE2::FindAndConsume(&input, capitalWords())) ++capitals;
  if (capitals >= 2) return true;
  const verbatimFiltersConfig* f = verbatimFilters();
  if (f == nullptr) return false;
  const std::string lower = text::ToLower(s);
  if (text::ContainsAny(lower, f->StuckDirectionWords)) return true;
  if (f->TruncatedStart && RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), *f->TruncatedStart)) return true;
  if (text::ContainsAny(lower, f->VagueMedicalPhrases)) return true;
  return f->OCRTypo && RE2::PartialMatch(lower, *f->OCRTypo);
}

std::string specificDrugName(std::string_view classe, const std::vector<TherapyDetail>& details) {
  // Both sides with underscores read as blanks, so "beta_bloccanti" finds its details however
  // the class was written.
  const std::string want = text::ToLower(blanks(classe));
  for (const auto& d : details) {
    if (d.Farmaco.empty() || text::ToLower(blanks(d.Classe)) != want || text::ToLower(d.Farmaco) == want) continue;
    return d.Posologia.empty() ? d.Farmaco : d.Farmaco + " " + d.Posologia;
  }
  return "";
}

bool procedureNamedIn(std::string_view procedure, std::string_view written) {
  // Letters and digits only, as words: «pace_maker» is {pace, maker}.
  auto words = [](std::string_view in) {
    std::vector<std::string> out(1);
    for (char c : text::ToLower(in)) {
      if (std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80)) out.back() += c;
      else if (!out.back().empty()) out.emplace_back();
    }
    if (out.back().empty()) out.pop_back();
    return out;
  };
  const std::vector<std::string> name = words(procedure), in = words(written);
  std::string joined;
  for (const auto& w : name) joined += w;
  if (joined.empty()) return false;
  // A run of the text's words that, written together, is the name written together.
  for (size_t i = 0; i < in.size(); ++i) {
    std::string run;
    for (size_t j = i; j < in.size() && run.size() < joined.size(); ++j) {
      run += in[j];
      if (run == joined) return true;
    }
  }
  return false;
}

std::string buildAnamnesiTimeline(const std::vector<timelineEntry>& given, bool compact, const ClinicalProfile& p) {
  // The groups are chosen, and the procedures and therapies linked, dated first and the undated
  // last, as before a limit the undated clause is the first to go; but the undated clause is
  // written first: after the newest year it would read as the newest fact.
  std::vector<timelineEntry> entries = given;
  std::ranges::stable_partition(entries, isDated);
  const bool anyDated = !entries.empty() && isDated(entries.front());
  const Time now = p.AnalysisNow;
  const Links links = linkEntries(entries, p);
  const size_t stopAfter = compact ? 900 : 950;
  std::string out, undated;
  for (size_t i = 0; i < entries.size();) {
    if (out.size() > stopAfter) break;
    const std::string key = monthYear(entries[i].date);
    size_t end = i;
    while (end < entries.size() && monthYear(entries[end].date) == key) ++end;
    std::string& clause = key.empty() ? undated : out;
    if (!clause.empty()) clause += ' ';
    if (!key.empty()) clause += datePrefix(entries[i].date, compact, now) + ": ";
    else if (anyDated) clause += std::string(kAnamnesiSenzaData) + ": ";
    for (size_t k = i; k < end; ++k) {
      if (k > i) clause += "; ";
      writeEntry(clause, entries[k], links.procedures[k], links.therapies[k], compact, now, p);
    }
    clause += '.';
    i = end;
  }
  if (!undated.empty()) out = out.empty() ? undated : undated + " " + out;

  const std::vector<std::string> items = currentTherapyItems(p, links, compact);
  if (!items.empty() && out.size() < (compact ? 850u : 800u)) {
    const size_t room = (compact ? 950u : 900u) - out.size();
    std::string line = "Terapie in corso: ";
    size_t added = 0;
    for (const auto& item : items) {
      if (line.size() + item.size() + 2 > room) break;
      line += (added++ == 0 ? "" : ", ") + item;
    }
    if (added > 0) out += "\n" + line + ".";
  }

  // A procedure the text has named already, as a condition's device or as the condition of the
  // same name (a valve replacement is the valve prosthesis), is not listed again.
  std::vector<std::string> unlinked;
  for (const auto& x : p.Procedure)
    if (!links.linkedProcedures.contains(x.Nome) && !procedureNamedIn(x.Nome, out) &&
        std::ranges::none_of(entries, [&](const timelineEntry& e) { return e.nome == x.Nome; }))
      unlinked.push_back(compact ? compactLabel(blanks(x.Nome)) : blanks(x.Nome));
  if (!unlinked.empty() && out.size() < 900) out += " Procedure eseguite: " + text::Join(unlinked, ", ") + ".";
  return std::string(text::TrimSpace(out));
}

std::string buildAnamnesiTherapySummary(const ClinicalProfile& p) {
  // Classes in order of first appearance, each with its drugs.
  std::vector<std::pair<std::string, std::vector<std::string>>> classes;
  auto classEntry = [&](const std::string& c) -> std::vector<std::string>* {
    for (auto& [name, drugs] : classes)
      if (name == c) return &drugs;
    return nullptr;
  };
  std::set<std::string, std::less<>> takenDrugs;
  for (const auto& d : p.FarmaciDettaglio) {
    if (!kKeyTherapies.contains(d.Classe)) continue;
    std::string lower = text::ToLower(d.Farmaco);
    if (!lower.empty() && !takenDrugs.insert(lower).second) continue;
    std::vector<std::string>* drugs = classEntry(d.Classe);
    if (drugs == nullptr) drugs = &classes.emplace_back(d.Classe, std::vector<std::string>{}).second;
    // A detail without a drug still tells that the class is taken, but names nothing.
    if (!lower.empty()) drugs->push_back(blanks(d.Farmaco));
  }
  for (const auto& t : p.Terapie)
    if (kKeyTherapies.contains(t.Nome) && classEntry(t.Nome) == nullptr) classes.emplace_back(t.Nome, std::vector<std::string>{});
  if (classes.empty()) return "";
  std::vector<std::string> items;
  for (const auto& [name, drugs] : classes) {
    std::string item = TherapyClassReading(name);
    if (!drugs.empty()) {
      std::vector<std::string> firstTwo(drugs.begin(), drugs.begin() + std::min<size_t>(2, drugs.size()));
      item += " (" + text::Join(firstTwo, ", ") + ")";
    }
    items.push_back(std::move(item));
  }
  return "In trattamento con " + text::Join(items, ", ") + ".";
}

std::vector<timelineEntry> conditionTimelineEntries(const ClinicalProfile& p) {
  std::vector<timelineEntry> entries;
  entries.reserve(p.Condizioni.size());
  for (const auto& c : p.Condizioni) entries.push_back({c.DataPrimaDiagnosi, c.Label, c.Nome});
  std::stable_sort(entries.begin(), entries.end(), [](const timelineEntry& a, const timelineEntry& b) {
    if (IsZero(a.date) || IsZero(b.date)) return !IsZero(a.date) && IsZero(b.date);
    return a.date < b.date;
  });
  return entries;
}

std::vector<timelineEntry> prioritizeTopEntries(const std::vector<timelineEntry>& entries, size_t max,
                                                const ClinicalProfile& p) {
  if (entries.size() <= max) return entries;
  std::map<std::string_view, int> profileGravity;  // the later condition of a name wins
  for (const auto& c : p.Condizioni) profileGravity[c.Nome] = c.Gravity;
  auto weight = [&](const timelineEntry& e) {
    if (auto it = profileGravity.find(e.nome); it != profileGravity.end() && it->second != 0) return it->second;
    if (auto it = conditionGravity.find(e.nome); it != conditionGravity.end()) return it->second;
    return 1;
  };
  std::vector<std::pair<timelineEntry, int>> weighed;
  weighed.reserve(entries.size());
  for (const auto& e : entries) weighed.emplace_back(e, weight(e));
  // One exchange pass: heavier first; at equal weight the newer dated entry first, the undated last.
  for (size_t i = 0; i < weighed.size(); ++i)
    for (size_t j = i + 1; j < weighed.size(); ++j) {
      const auto& [a, wa] = weighed[i];
      const auto& [b, wb] = weighed[j];
      if (wb > wa || (wb == wa && isDated(b) && (!isDated(a) || b.date > a.date))) std::swap(weighed[i], weighed[j]);
    }
  std::vector<timelineEntry> out;
  out.reserve(max);
  for (size_t i = 0; i < max; ++i) out.push_back(std::move(weighed[i].first));
  return out;
}

std::string GenerateFallbackAnamnesi(const ClinicalProfile& p) {
  auto [tipo, evidence] = DetectTipoCertificato(p);
  const bool aggravamento = tipo == "AGGRAVAMENTO";
  const Time recognised = evidence.DataUltimoRiconoscimento;
  const bool split = aggravamento && !IsZero(recognised);
  std::string opening;
  if (split)
    opening = "Dal precedente riconoscimento di invalidità civile (" + recognitionMonthYear(recognised) +
              ") si documenta la seguente evoluzione. ";
  else if (aggravamento)
    opening = "Quadro in peggioramento progressivo rispetto al precedente riconoscimento. ";

  std::vector<timelineEntry> entries = chooseEntries(p);
  if (entries.size() > kMaxEntries) entries = prioritizeTopEntries(entries, kMaxEntries, p);
  orderByDate(entries);

  std::string out;
  std::vector<timelineEntry> earlier, later;
  if (split)
    for (auto& e : entries) (isDated(e) && e.date < recognised ? earlier : later).push_back(e);
  if (split && !later.empty()) {
    out = fittingTimeline(later, p);
    if (!earlier.empty()) {
      std::vector<std::string> labels;
      for (size_t i = 0; i < earlier.size() && i < kRecognisedNamed; ++i) labels.push_back(earlier[i].label);
      const std::string recognisedSentence =
          " Patologie già riconosciute al precedente accertamento: " + text::Join(labels, ", ") + ".";
      if (chars(out) + chars(recognisedSentence) <= kRecognisedRoom) out += recognisedSentence;
    }
  } else {
    out = fittingTimeline(entries, p);
  }

  if (!opening.empty() && chars(opening) + chars(out) + 1 <= kMaxText) out = opening + out;
  if (chars(out) < kAddOnsBelow) appendWithin(out, extractSurgicalProceduresFromVerbatim(out, &p), kSurgeryRoom);
  if (chars(out) < kAddOnsBelow && !text::Contains(out, "Terapie in corso:"))
    appendWithin(out, buildAnamnesiTherapySummary(p), kTherapyRoom);

  // Nothing the profile knows: the reports' own anamnesis, without names of patients and doctors.
  if (out.empty())
    if (auto it = p.Sezioni.find("anamnesi"); it != p.Sezioni.end() && !it->second.empty())
      out = StripSectionPII(it->second);

  out = ApplyDispositiveFilter(normalizePunctuation(cleanEncodingArtifacts(out)));
  out = ApplyClinicalTextFilter(out);
  if (out.size() > kMaxText) out = truncateAtSentence(out, kMaxText);
  return capTo1000(out);
}

void EnforceTextLimits(std::string* anamnesi, std::string* decorso, std::string* diagnosi) {
  for (std::string* t : {anamnesi, decorso, diagnosi})
    if (t != nullptr && t->size() > kMaxText) *t = capTo1000(truncateAtSentence(*t, kMaxText));
}

}  // namespace breluna::engine
