/*
 * Recognises the report of a specialist visit and reads it into a record. The text is first split
 * into named sections by a table of headings; the reason, examination, conclusions and advice come
 * from those sections, while specialty, date and doctor are searched in the raw text near its
 * start or end. The specialty has to be known before the vital signs, because it selects which
 * extra measurements are looked for. Diagnoses and drugs are read from the first non-blank section
 * in an order of preference. The expressions live in one shared object, checked at start-up and
 * unchanged afterwards.
 */
#include "engine/tagging/extract_visita.h"

#include <array>

#include "common/regex_scan.h"
#include "common/text.h"
#include "engine/knowledge/matcher_aids.h"
#include "engine/knowledge/medical_taxonomy.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/metatag_lab.h"

namespace breluna::engine {
namespace {

// The visit's expressions, compiled once.
struct VisitPatterns {
  // key is the name under which the section's text is looked up later. EstraiDatiVisita asks for
  // these keys as string literals, so renaming one here without changing it there leaves the field
  // empty and raises no error.
  struct Section {
    std::string_view key;
    RE2 re;
  };
  // RE2 objects cannot be copied, so the entries are built in place and the array length must
  // equal their number. Some headings fit two entries: «terapia consigliata:» matches both
  // consigli and terapia_consigliata. «diagnosi DRG:» fits diagnosi_drg alone, because the
  // conclusioni entry wants its colon or line break straight after the words it lists.
  std::array<Section, 15> sections{{
      {"prestazione", RE2(R"((?i)(?:visita\s+(?:specialistica|di\s+controllo)\s*[-–]|prestazioni?\s*[-–]\s*fascia))")},
      {"data_esecuzione", RE2(R"((?i)data\s+(?:di\s+)?esecuzione\s*:\s*)")},
      {"motivo_visita", RE2(R"((?i)(?:motivo\s+(?:della\s+)?visita|quesito\s+(?:diagnostico|clinico)|indicazione\s+(?:alla\s+visita|clinica))\s*:\s*)")},
      {"anamnesi", RE2(R"((?i)(?:(?:cenni\s+)?anamnestici|anamnesi(?:\s+patologica)?(?:\s+(?:remota|prossima|discorsiva))?(?:\s*[-–]\s*quesito\s+diagnostico)?|(?:cenni\s+)?anamnesi|a\.?p\.?r\.?\s*:|notizie\s+cliniche|storia\s+clinica|elementi\s+di\s+rilievo\s+all['’]anamnesi)\s*[:\n]\s*)")},
      {"terapia_domiciliare", RE2(R"((?i)(?:terapia\s+(?:domiciliare|in\s+(?:atto|corso)|(?:farmacologica\s+)?attuale|abituale)|farmaci\s+in\s+(?:uso|atto))\s*[:\n]\s*)")},
      {"esame_obiettivo", RE2(R"((?i)(?:esame\s+(?:obiettivo|neurologico|cardiologico|pneumologico|fisico)(?:\s+(?:generale|neurologico|cardiologico|pneumologico|articolare|dermatologico|oculistico))?(?:\s*\([^)]*\))?|e\.?\s*o\.?\s*:|obiettivita)\s*[:\n]\s*)")},
      {"accertamenti", RE2(R"((?i)(?:accertamenti|esami\s+(?:strumentali|ematochimici|di\s+laboratorio)|dati\s+(?:recenti|di\s+laboratorio)|indagini\s+(?:diagnostiche|strumentali))\s*[:\n]\s*)")},
      {"conclusioni", RE2(R"((?i)(?:conclusioni(?:\s+diagnostiche)?|in\s+(?:sintesi|conclusione)|diagnosi(?:\s+(?:clinica|finale|formulata|o\s+ipotesi\s+diagnostica))?|giudizio\s+(?:diagnostico|clinico)|orientamento\s+diagnostico|ipotesi\s+diagnostica|sintesi)\s*[:\n]\s*)")},
      {"diagnosi_drg", RE2(R"((?i)diagnosi\s+DRG\s*:\s*)")},
      {"consigli", RE2(R"((?i)(?:consigli(?:\s+terapeutici)?|si\s+consiglia|indicazioni?\s+terapeuti(?:che|ca)|terapia\s+(?:consigliata|proposta|prescritta)|prescrizioni?\s+(?:terapeutiche|farmacologiche)|terapia\s+medica)\s*[:\n]\s*)")},
      {"terapia_consigliata", RE2(R"((?i)(?:terapia\s+(?:alla\s+dimissione|consigliata|a\s+domicilio|domiciliare)|prescriz(?:ione|ioni)\s+alla\s+dimissione)\s*[:\n]\s*)")},
      {"controlli", RE2(R"((?i)(?:controlli?\s+(?:ambulatorial[ei]|programmati?|consigliati?)|follow[- ]?up|prossim[oa]\s+(?:visita|controllo)|rivalutazione)\s*[:\n]\s*)")},
      {"referto", RE2(R"((?i)(?:referto\s*:))")},
      {"premedicazione", RE2(R"((?i)premedicazione[/]?sedazione\s*:\s*)")},
      {"note", RE2(R"((?i)note\s*:\s*)")},
  }};
  // Tried in order, and the first expression that matches decides, so a named visit or
  // consultation outranks the ward heading. The third has no i flag and so asks for the specialty
  // in capitals, as in «S.C. CARDIOLOGIA». The fourth also accepts «clinica» with its first i read
  // as l or 1.
  std::array<RE2, 4> specialty{{
      RE2(R"((?i)visita\s+(cardiologic[ao]|neurologic[ao]|pneumologic[ao]|ortopedic[ao]|urologic[ao]|reumatologic[ao]|oculistic[ao]|gastroenterologic[ao]|fisiatric[ao]|dermatologic[ao]|ematologic[ao]|endocrinologic[ao]|nefro?logic[ao]|oncologic[ao]|chirurgic[ao]|otorinolaringoiatric[ao]|diabetologic[ao]|geriatric[ao]))"),
      RE2(R"((?i)consulenza\s+(cardiologic[ao]|neurologic[ao]|pneumologic[ao]|ortopedic[ao]|urologic[ao]|reumatologic[ao]|oculistic[ao]|gastroenterologic[ao]|fisiatric[ao]|ematologic[ao]|endocrinologic[ao]|oncologic[ao]|chirurgic[ao]|diabetologic[ao]|geriatric[ao]))"),
      RE2(R"((?i)(?:S\.?C\.?\s+|S\.?O\.?C\.?\s+|U\.?O\.?(?:C\.?)?\s+|S\.?S\.?D\.?\s+)(?:DI\s+|di\s+)?(?:CLINICA\s+)?(CARDIOLOGIA|CARDIOLOGIC[AO]|NEUROLOGIA|NEUROLOGIC[AO]|PNEUMOLOGIA|PNEUMOLOGIC[AO]|ORTOPEDIA|ORTOPEDIC[AO]|UROLOGIA|UROLOGIC[AO]|REUMATOLOGIA|OCULISTICA|GASTROENTEROLOGIA|FISIATRIA|DERMATOLOGIA|EMATOLOGIA|ENDOCRINOLOGIA|NEFROLOGIA|ONCOLOGIA|CHIRURGIA|OTORINOLARINGOIATRIA|DIABETOLOGIA|GERIATRIA|MEDICINA))"),
      RE2(R"((?i)cl[il1]nica\s+(ortopedic[ao]|neurologic[ao]|cardiologic[ao]|pneumologic[ao]|urologic[ao]|reumatologic[ao]|oculistic[ao]|chirurgic[ao]|dermatologic[ao]|geriatric[ao]))"),
  }};
  RE2 endoscopy{R"((?i)(?:esofago[- ]?gastro[- ]?duodenoscopia|EGD|EGDS|colonscopia|rettoscopia|endoscopia\s+digestiva))"};
  // Two groups, systolic and diastolic, separated by a slash or a backslash. vitaleARiposo returns
  // both, and the caller joins them again with a slash.
  RE2 pa{R"((?i)\b(?:PA|P\.?\s*A\.?|press(?:ione)?\s+arter(?:iosa)?)\s*[=:\s]\s*(\d{2,3})\s*[/\\]\s*(\d{2,3}))"};
  RE2 fc{R"((?i)(?:FC|F\.?\s*C\.?|frequenza\s+cardiaca)\s*[=:\s]\s*(\d{2,3})\s*(?:bpm|b/min|min)?)"};
  RE2 spo2{R"((?i)(?:SpO2|SatO2|Sat\.?\s*O2|saturazione\s+O2)\s*[=:\s]\s*(\d{2,3})\s*%?)"};
  RE2 fr{R"((?i)(?:\bFR\b|frequenza\s+respiratoria)\s*[=:]\s*(\d{1,2})\s*(?:atti|/min)?)"};
  // A word that says how the weight goes («peso stabile 77 kg») still gives today's weight.
  RE2 peso{R"((?i)\bpeso(?:\s+(?:corporeo|attuale|odierno|rilevato|stabile|invariato|stazionario))?\s*(?:[=:]\s*(\d{2,3}(?:[.,]\d)?)\s*(?:kg\b)?|\s+(\d{2,3}(?:[.,]\d)?)\s*kg\b))"};
  // Has two groups, like peso: after a colon or equals sign the number is in group 1 and the unit
  // may be missing; after a plain space it is in group 2 and the unit is required. «altezza: 170»
  // and «altezza 170 cm» match, «altezza 170» does not. Whoever reads these expressions has to
  // look at both groups.
  RE2 altezza{R"((?i)\b(?:altezza|statura)\s*(?:[=:]\s*(\d{2,3})\s*(?:cm\b)?|\s+(\d{2,3})\s*cm\b))"};
  RE2 visusOD{R"((?i)(?:VISUS|VOD|AV|acuita)\s*(?:OD|occhio\s+destro)\s*[=:]\s*([\d/]+))"};
  RE2 visusOS{R"((?i)(?:VISUS|VOS|AV|acuita)\s*(?:OS|occhio\s+sinistro)\s*[=:]\s*([\d/]+))"};
  RE2 iop{R"((?i)(?:IOP|tono(?:metria)?|pressione\s+(?:endo)?oculare)\s*[=:]\s*(\d{1,2})\s*(?:mmHg)?)"};
  RE2 pao2{R"((?i)PaO2\s*[=:]\s*(\d{2,3}(?:[.,]\d)?))"};
  RE2 paco2{R"((?i)PaCO2\s*[=:]\s*(\d{2,3}(?:[.,]\d)?))"};
  // Accepts a decimal point and no comma, which is why the pH is stored without the comma
  // conversion used for the blood gases.
  RE2 ph{R"((?i)pH\s*[=:]\s*(\d\.\d{1,3}))"};
  // The unit is required and captured, because the same quantity may be given in litres or as a
  // percentage and the figure alone would be ambiguous.
  RE2 fev1{R"((?i)(?:FEV1|VEMS)\s*[=:]\s*(\d{1,3}(?:[.,]\d)?)\s*(%|[Ll]))"};
  RE2 fvc{R"((?i)FVC\s*[=:]\s*(\d{1,3}(?:[.,]\d)?)\s*(%|[Ll]))"};
  RE2 dataEsecuzione{R"((?i)data\s+(?:di\s+)?esecuzione\s*:\s*(\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4}))"};
  RE2 dataVisita{R"((?i)data\s+visita\s*:\s*(\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4}))"};
  RE2 medico{R"((?i)(?:firma\s+(?:del\s+)?medico|(?:il|la)\s+(?:medico|specialista)|dott\.?\s*(?:ssa)?\.?\s+)([A-ZÀ-Ú][a-zà-ú]+(?:\s+[A-ZÀ-Ú][a-zà-ú]+){1,3}))"};
};
// Built on the first call and kept for the whole run, so the section table may hold pointers into
// it.
const VisitPatterns& V() {
  static const VisitPatterns p;
  return p;
}

std::string firstComma2Point(std::string s) {
  if (size_t c = s.find(','); c != std::string::npos) s[c] = '.';
  return s;
}

// Group 1 of the first match, or nullopt.
std::optional<std::string> group1(const RE2& re, std::string_view s) {
  std::string g;
  if (RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), re, &g)) return g;
  return std::nullopt;
}

// The groups of the first match whose value was not read during or right after an exercise test
// (a walk test's lowest saturation, a stress test's peak heart rate and pressure): the figures of
// a test written in the examination are the test's, the patient's resting values are the others.
std::vector<std::string> vitaleARiposo(const RE2& re, std::string_view s, bool saturation) {
  std::vector<std::string> found;
  regex::ForEachMatch(re, s, [&](std::span<const std::string_view> m) {
    // The walk cannot be stopped from inside the callback, so matches after the first accepted one
    // are simply ignored. A match without its first group has no value to judge.
    if (!found.empty() || m.size() < 2 || m[1].data() == nullptr) return;
    const size_t start = static_cast<size_t>(m[0].data() - s.data());
    const size_t vs = static_cast<size_t>(m[1].data() - s.data());
    // The value ends at the last group when that took part, otherwise at the end of group 1. In a
    // text that opens with «PA 130/80» the match starts at 0 and the value covers bytes 3 to 9, so
    // both figures are judged as one. The subtraction relies on the groups being views into s.
    const size_t ve = static_cast<size_t>(m.back().data() ? m.back().data() - s.data() + m.back().size() : vs + m[1].size());
    if (saturation ? saturazioneSottoSforzo(s, start, vs, ve) : misuraSottoSforzo(s, start, vs, ve)) return;
    for (size_t i = 1; i < m.size(); ++i) found.emplace_back(m[i]);
  });
  return found;
}

// The order of keys is the order of preference, and a section that exists but holds only white
// space is passed over. The result views a string inside sez, so the map must outlive it
// unchanged.
std::string_view firstNonBlank(const std::map<std::string, std::string>& sez, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (auto it = sez.find(std::string(k)); it != sez.end() && !text::TrimSpace(it->second).empty()) return it->second;
  return {};
}

}  // namespace

// The first call to V() here compiles the expressions, and the first one that failed stops the
// start. The error names the section key, or the pattern itself for the other expressions. A new
// single field has to be added to the list by hand.
startup::LoadResult initExtractVisita() {
  const VisitPatterns& p = V();
  for (const auto& s : p.sections)
    if (!s.re.ok()) return startup::StopStart(Errorf("extract_visita: %s: %s", s.key, s.re.error()));
  std::vector<const RE2*> all = {&p.endoscopy, &p.pa,  &p.fc,    &p.spo2, &p.fr,   &p.peso,           &p.altezza,
                                 &p.visusOD,   &p.visusOS, &p.iop, &p.pao2, &p.paco2, &p.ph,           &p.fev1,
                                 &p.fvc,       &p.dataEsecuzione, &p.dataVisita, &p.medico};
  for (const auto& re : p.specialty) all.push_back(&re);
  for (const RE2* re : all)
    if (!re->ok()) return startup::StopStart(Errorf("extract_visita: %s: %s", re->pattern(), re->error()));
  return startup::TableSizes{{"sezioni", p.sections.size()}};
}

bool isVisitaSpecialistica(std::string_view textIn) {
  if (textIn.size() < 80 || isDimissioneLetter(textIn)) return false;
  // Headings and titles are compared in lower case within the first 3000 bytes, so marks further
  // down add nothing to the score.
  const std::string lower = text::ToLowerKeep(text::CutBytes(textIn, 3000));
  int score = 0;
  for (std::string_view p :
       {"visita cardiologic", "visita neurologic", "visita pneumologic", "visita ortopedic", "visita urologic",
        "visita reumatologic", "visita oculistic", "visita gastroenterologic", "visita fisiatric", "visita dermatologic",
        "visita ematologic", "visita endocrinologic", "visita oncologic", "visita chirurgic", "visita diabetologic",
        "visita geriatric", "visita otorinolaringoiatric", "visita di controllo", "visita specialistic",
        "consulenza cardiologic", "consulenza neurologic", "consulenza pneumologic", "consulenza ortopedic",
        "consulenza reumatologic", "esofago-gastro-duodenoscopia", "esofagogastroduodenoscopia", "colonscopia",
        "endoscopia digestiva"})
    if (lower.find(p) != std::string::npos) {
      // One title is worth 2 points and the search ends there, so several titles do not add up.
      // With the threshold at 2, a title alone is enough, and without a title any two different
      // markers from the list below are.
      score += 2;
      break;
    }
  for (std::string_view m : {"esame obiettivo", "conclusioni diagnostiche", "conclusioni:", "in sintesi:", "consigli:",
                             "si consiglia", "indicazioni terapeutiche", "terapia consigliata", "data di esecuzione",
                             "quesito diagnostico", "motivo visita", "cenni anamnestici", "obiettivita",
                             "cordiali saluti", "distinti saluti"})
    if (lower.find(m) != std::string::npos) ++score;
  return score >= 2;
}

std::map<std::string, std::string> splitSezioniVisita(std::string_view textIn) {
  // Built once, in the order of the sections array. Each entry points at an expression inside V(),
  // which is never destroyed before the program ends, so the pointers stay good between calls.
  static const std::vector<SectionHeader> table = [] {
    std::vector<SectionHeader> t;
    for (const auto& s : V().sections) t.push_back({s.key, &s.re});
    return t;
  }();
  return detail::splitSezioni(textIn, table, 80);
}

// The word is matched by how it begins, which lets one key cover the masculine, feminine and noun
// forms that share it. Longer keys go first, so a short key cannot win over a longer one that
// starts the same way. A word no key fits is returned in lower case.
std::string normalizzaSpecialita(std::string_view word) {
  std::string lower = text::ToLower(word);
  for (const auto& k : chiaviPiuLunghePrima("medicalSpecialita", medicalSpecialita))
    if (lower.starts_with(k)) return medicalSpecialita.at(k);
  return lower;
}

std::string identificaSpecialita(std::string_view textIn) {
  std::string_view head = text::CutBytes(textIn, 2000);
  for (const auto& re : V().specialty)
    if (auto g = group1(re, head)) return normalizzaSpecialita(*g);
  // Reached when none of the specialty expressions matched, so an endoscopy report that names
  // another specialty near its start keeps that one.
  if (RE2::PartialMatch(re2::StringPiece(head.data(), head.size()), V().endoscopy)) return "gastroenterologia";
  return "";
}

// Returns the first value inside the range, both limits included, and not simply the first value.
// With 20 to 300, «peso: 12» is passed over and a later «peso: 77,5» gives «77.5». The result is
// the text as written apart from the decimal point; it is empty when nothing fits.
std::string misuraPlausibile(std::string_view textIn, const RE2& pattern, double min, double max) {
  std::string found;
  regex::ForEachMatch(pattern, textIn, [&](std::span<const std::string_view> m) {
    if (!found.empty()) return;
    // Takes group 1 when it holds something and group 2 otherwise, for expressions whose two
    // alternatives each have a group of their own.
    std::string_view g = m.size() > 1 ? m[1] : std::string_view{};
    if (g.data() == nullptr || g.empty()) g = m.size() > 2 ? m[2] : std::string_view{};
    std::string v = firstComma2Point(std::string(text::TrimSpace(g)));
    if (auto n = text::ParseDecimal(v); n && *n >= min && *n <= max) found = v;
  });
  return found;
}

std::vector<ParametroVitale> estraiParametriVitali(std::string_view textIn, std::string_view specialita) {
  const VisitPatterns& p = V();
  std::vector<ParametroVitale> out;
  re2::StringPiece in(textIn.data(), textIn.size());
  // Takes the first match as it stands, with no range check and no look at the surrounding words.
  // The comma flag turns a decimal comma into a point and is set for values whose expression
  // allows one.
  auto single = [&](const RE2& re, std::string_view nome, std::string_view unita, bool comma = false) {
    if (auto g = group1(re, textIn)) out.push_back({std::string(nome), comma ? firstComma2Point(*g) : *g, std::string(unita)});
  };
  auto spirometry = [&](const RE2& re, std::string_view nome) {
    std::string v, u;
    if (RE2::PartialMatch(in, re, &v, &u)) out.push_back({std::string(nome), firstComma2Point(v), u});
  };
  // Both figures are needed: an empty result means that no pressure was found or that each one
  // belonged to an exercise test, and then no entry is added.
  if (auto pa = vitaleARiposo(p.pa, textIn, false); pa.size() == 2) out.push_back({"PA", pa[0] + "/" + pa[1], "mmHg"});
  if (auto fc = vitaleARiposo(p.fc, textIn, false); !fc.empty()) out.push_back({"FC", fc[0], "bpm"});
  // The last argument selects the exercise check written for saturation, where pressure and heart
  // rate use the general one.
  if (auto spo2 = vitaleARiposo(p.spo2, textIn, true); !spo2.empty()) out.push_back({"SpO2", spo2[0], "%"});
  single(p.fr, "FR", "atti/min");
  if (auto v = misuraPlausibile(textIn, p.peso, 20, 300); !v.empty()) out.push_back({"peso", v, "kg"});
  if (auto v = misuraPlausibile(textIn, p.altezza, 50, 230); !v.empty()) out.push_back({"altezza", v, "cm"});
  // Compared letter for letter, so these names must be spelled as identificaSpecialita returns
  // them, which for a recognised word is the value in medicalSpecialita. With any other spelling
  // the extra measurements are skipped without notice.
  if (specialita == "oculistica") {
    // A visual acuity glued by a scan («1/102/10») gives no figure.
    auto visus = [&](const RE2& re, std::string_view nome) {
      if (auto g = group1(re, textIn); g && visusLeggibile(*g)) out.push_back({std::string(nome), *g, ""});
    };
    visus(p.visusOD, "VISUS_OD");
    visus(p.visusOS, "VISUS_OS");
    single(p.iop, "IOP", "mmHg");
  } else if (specialita == "pneumologia") {
    single(p.pao2, "PaO2", "mmHg", true);
    single(p.paco2, "PaCO2", "mmHg", true);
    single(p.ph, "pH", "");
    spirometry(p.fev1, "FEV1");
    spirometry(p.fvc, "FVC");
  } else {
    // Outside the two specialties above, an FEV1 is still recorded when the text gives one, but
    // not the FVC or the blood gases.
    spirometry(p.fev1, "FEV1");
  }
  return out;
}

// The execution date has priority. Once its label and digits are found, the reading of them is
// returned whatever it gives, and «data visita» is tried only when that expression does not match.
std::optional<Time> estraiDataVisita(std::string_view textIn) {
  std::string_view head = text::CutBytes(textIn, 1500);
  if (auto g = group1(V().dataEsecuzione, head)) return estraiPrimaData(*g);
  if (auto g = group1(V().dataVisita, head)) return estraiPrimaData(*g);
  return std::nullopt;
}

std::string estraiMedico(std::string_view textIn) {
  std::string_view tail = textIn;
  // A plain cut at 500 bytes from the end could fall inside an accented letter, so the start is
  // moved to a whole character. A shorter text is searched in full.
  if (tail.size() > 500) tail = tail.substr(text::RuneStartAtOrAfter(tail, tail.size() - 500));
  if (auto g = group1(V().medico, tail)) return std::string(text::TrimSpace(*g));
  return "";
}

// Beyond the minimum length nothing is refused: a text without any recognised section still gives
// a record, with the matching fields empty. Deciding whether the text is a visit at all is left to
// isVisitaSpecialistica.
std::optional<DatiVisita> EstraiDatiVisita(std::string_view textIn, std::string_view, Time) {
  if (textIn.size() < 50) return std::nullopt;
  DatiVisita r;
  r.Specialita = identificaSpecialita(textIn);
  r.Struttura = estraiOspedale(textIn);
  r.DataVisita = estraiDataVisita(textIn);
  r.Medico = estraiMedico(textIn);
  r.SezioniRaw = splitSezioniVisita(textIn);
  // A reference to the map inside r, not a copy. The views returned by firstNonBlank point into
  // it, so SezioniRaw must stay as it is until the drugs have been read.
  const auto& sez = r.SezioniRaw;
  r.MotivoVisita = pulisciSezione(firstNonBlank(sez, {"motivo_visita"}));
  r.Anamnesi = pulisciSezione(firstNonBlank(sez, {"anamnesi"}));
  r.EsameObiettivo = pulisciSezione(firstNonBlank(sez, {"esame_obiettivo"}));
  r.Conclusioni = pulisciSezione(firstNonBlank(sez, {"conclusioni", "diagnosi_drg"}));
  r.Consigli = pulisciSezione(firstNonBlank(sez, {"consigli", "note"}));
  // The conclusions are preferred, and the reason for the visit is used when they are blank. The
  // break follows the first non-blank text even if no diagnosis is found in it, so a suspected
  // diagnosis in the question does not replace written conclusions.
  for (const std::string* s : {&r.Conclusioni, &r.MotivoVisita})
    if (!text::TrimSpace(*s).empty()) {
      r.Diagnosi = estraiDiagnosiVisita(*s);
      break;
    }
  // Uses the raw section, not the cleaned Consigli field, and does not fall back on the notes as
  // that field does. Home therapy comes last, so drugs already in use are listed only when neither
  // kind of advice section has text.
  if (std::string_view s = firstNonBlank(sez, {"consigli", "terapia_consigliata", "terapia_domiciliare"}); !s.empty())
    r.Farmaci = estraiFarmaciVisita(s);
  // The examination section is preferred because figures elsewhere, for example in the history,
  // may not be those of this visit. When it is blank the whole text is searched.
  std::string_view params = text::TrimSpace(r.EsameObiettivo).empty() ? textIn : std::string_view(r.EsameObiettivo);
  r.ParametriVitali = estraiParametriVitali(params, r.Specialita);
  return r;
}

}  // namespace breluna::engine
