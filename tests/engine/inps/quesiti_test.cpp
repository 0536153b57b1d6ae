/*
 * Feeds CheckQuesiti hand-built inputs and checks which of its six questions it proposes, with
 * what reason and which cited document. Small helpers fill the sources it reads: profile
 * conditions, ICD-9 codes, scale values and free texts. Report texts first pass through
 * AnnotaReferto, so the checks see an annotated record and not a bare string. Proposed reduces the
 * answer to a map that is compared whole, so an unexpected question fails a case just as a missing
 * one does. The start-up steps have to run before the first test, which the fixture sees to.
 */
#include "engine/inps/quesiti.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/admission_discharge.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

// The label starts as the name, and cases that test wording overwrite it. The first entry of
// sorgenti is the document a question cites: {"a.pdf", "b.pdf"} gives a.pdf. Without a usable
// source a condition such as sla proposes nothing by itself, yet it still counts as present beside
// a code, as the rows on item 5 show.
ProfiloCondizione Cond(std::string nome, std::vector<std::string> sorgenti, std::string codice = "") {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = c.Nome;
  c.Sorgenti = std::move(sorgenti);
  c.CodiceICD9 = std::move(codice);
  return c;
}

// The value stays text because reading it is part of what is tested: "IV" becomes 4, " 17,5 "
// becomes 17.5, and "3-4" for ecog reads as nothing. Date and derivations stay unset unless a case
// adds them.
ProfiloValore Val(std::string nome, std::string valore) {
  ProfiloValore v;
  v.Nome = std::move(nome);
  v.Valore = std::move(valore);
  return v;
}

// Sets codes and nothing else, so a question proposed from this input rests on the code alone and
// has no document to cite.
QuesitiInput Codes(std::vector<std::string> codes) {
  QuesitiInput in;
  in.Codici = std::move(codes);
  return in;
}
// A condition's own CodiceICD9 is not copied into Codici. A case that needs the code in both
// places passes it twice, as the rows for 188.9 do; the respiratory-failure rows give 518.81 to
// the condition only.
QuesitiInput Conds(std::vector<ProfiloCondizione> conds, std::vector<std::string> codes = {}) {
  QuesitiInput in;
  in.Condizioni = std::move(conds);
  in.Codici = std::move(codes);
  return in;
}
// The order is kept as given. The dated Barthel rows use this: 30 stands first in both, so only
// the dates can decide between the two values.
QuesitiInput Values(std::vector<ProfiloValore> values) {
  QuesitiInput in;
  in.ValoriLab = std::move(values);
  return in;
}
// The record of one report, {file name, text}, as the tagger annotates it.
RefertoAnnotato Record(const std::pair<std::string, std::string>& report) {
  DocParsed d;
  // The file name travels with the record and is what a question later cites as its document.
  d.NomeFile = report.first;
  d.Testo = report.second;
  return AnnotaReferto(d, {});
}

// Anamnesi and diagnosi go in as plain strings outside Referti. They have no file name, so a
// question proposed from them carries a reason without a document. The reports keep their order,
// on which the choice of the cited one depends.
QuesitiInput Reports(const std::vector<std::pair<std::string, std::string>>& reports, std::string anamnesi = "",
                     std::string diagnosi = "") {
  QuesitiInput in;
  for (const auto& r : reports) in.Referti.push_back(Record(r));
  in.Anamnesi = std::move(anamnesi);
  in.Diagnosi = std::move(diagnosi);
  return in;
}

// An accident the profile holds, read from one sentence of a discharge letter under its keyword.
QuesitiInput Accident(std::string keyword, std::string sentence) {
  // The same sentence serves as the report's text and as the condition's verbatim quote. It is
  // copied here and moved only when the derivation is built below, so the two steps cannot change
  // places.
  QuesitiInput in = Reports({{"dimissione.pdf", sentence}});
  ProfiloCondizione c = Cond("fatto_illecito", {"dimissione.pdf"});
  c.Derivazioni.push_back({.File = "dimissione.pdf", .Keyword = std::move(keyword), .FraseVerbatim = std::move(sentence)});
  in.Condizioni = {c};
  return in;
}

// The injury an accident left, invalidating on its own, as the report `file` writes it after
// the accident: the impairment the third party's act caused.
QuesitiInput WithInjury(QuesitiInput in, const std::string& file) {
  // An accident proposes Q5 only beside an impairment it can have caused, so the Q5 rows wrap
  // their input in this helper. `file` is the accident's own report, or ortopedia.pdf where the
  // accident stands in the anamnesi. The code V49.70 stays on the condition and does not go into
  // Codici, and the rows that expect nothing show that the amputation adds no question of its own.
  ProfiloCondizione c = Cond("amputazione", {file}, "V49.70");
  c.Label = "Amputazione di gamba";
  c.Derivazioni.push_back(
      {.File = file, .Keyword = "amputazione", .FraseVerbatim = "Amputazione della gamba destra dopo l'incidente."});
  // Appended rather than assigned, because an accident already in Condizioni must stay there.
  in.Condizioni.push_back(std::move(c));
  return in;
}

// What a proposed question says: its reason, then " @ " and its document when it has one.
std::map<std::string, std::string> Proposed(const std::vector<Quesito>& qs) {
  // Unproposed questions are left out, so an empty map means that none of the six was proposed.
  // The position of a question in the vector is lost here; the test on empty input checks it
  // instead.
  std::map<std::string, std::string> out;
  for (const auto& q : qs)
    if (q.Suggerito) out[q.Codice] = q.Motivazione + (q.DocumentoRiferimento.empty() ? "" : " @ " + q.DocumentoRiferimento);
  return out;
}

class QuesitiTest : public ::testing::Test {
 protected:
  // gtest calls this once, before the first test of the suite, and needs it static. ASSERT_TRUE
  // returns from the function on failure, which works here because the return type is void.
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(QuesitiTest, EmptyInputGivesSixUnproposedQuestions) {
  std::vector<Quesito> q = CheckQuesiti({});
  // The loop below uses the index of q on `fixed` as well, which has six entries, so the size has
  // to be settled first.
  ASSERT_EQ(q.size(), 6u);
  // Titles and descriptions are filled in whether a question is proposed or not, so they are
  // compared in full, accents included. The order matters: entry i belongs to code Q(i+1), so
  // entry 3, "Competenza ANFFAS", is Q4.
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"Neoplasia in atto",
       "Il medico certifica patologia neoplastica in atto (L.80/2006 art. 6). Diritto a visita domiciliare e priorità."},
      {"Gravità D.M. 2/8/2007",
       "Il medico certifica condizioni di gravità ai sensi del D.M. 2/8/2007 e art.25 co.6 D.L.90/2014."},
      {"Intrasportabilità",
       "Il medico certifica che lo spostamento del paziente comporta rischio per l'integrità psico-fisica."},
      {"Competenza ANFFAS",
       "La patologia rientra tra quelle di competenza ANFFAS (disabilità intellettive e disturbi del neurosviluppo)."},
      {"Fatto illecito terzi",
       "Le menomazioni derivano da fatto illecito di terzi (art.41 L.183/2010). L'INPS può esercitare rivalsa."},
      {"Domicilio/RSA", "Il paziente è domiciliato presso RSA/struttura o ha domicilio diverso dalla residenza."}};
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_EQ(q[i].Codice, "Q" + std::to_string(i + 1));
    EXPECT_EQ(q[i].Titolo, fixed[i].first);
    EXPECT_EQ(q[i].Descrizione, fixed[i].second);
    EXPECT_FALSE(q[i].Suggerito);
    EXPECT_TRUE(q[i].Motivazione.empty());
    EXPECT_TRUE(q[i].DocumentoRiferimento.empty());
    EXPECT_FALSE(q[i].Attivo);
  }
  // Comparing the dumped string and not a parsed object also fixes the order of the keys and the
  // unescaped accents. motivazione is written even when empty, while the reference document has no
  // key when there is none.
  EXPECT_EQ(ToJson(q[0]).dump(),
            R"({"codice":"Q1","titolo":"Neoplasia in atto","descrizione":"Il medico certifica patologia neoplastica in )"
            R"(atto (L.80/2006 art. 6). Diritto a visita domiciliare e priorità.","suggerito":false,"motivazione":"",)"
            R"("attivo":false})");
}

// Every case lists all the questions it proposes; the others must stay unproposed.
TEST_F(QuesitiTest, ProposedAnswers) {
  const std::string pad(93, '-');  // "fatto illecito" starts 100 bytes after "art. 12"
  // Puts the later mention 314 bytes after "art. 12" (7 + 93 + 14 + 200), well beyond the first
  // one. The row that repeats "fatto illecito" there and still expects nothing therefore shows
  // that a second mention is not looked at, not that the legal reference reached it.
  const std::string far(200, '-');
  // Two grounds for Q6 are present here, the care home and a domicile, and the care home is the
  // one reported. The second input has the domicile alone and gets the other text.
  QuesitiInput rsa;
  rsa.InRSA = true;
  rsa.Domicilio = "Via Roma 1, Pavia";
  QuesitiInput domicilio;
  domicilio.Domicilio = "Via Roma 1, Pavia";
  struct Case {
    const char* name;
    QuesitiInput in;
    // The questions proposed, by code, in the form Proposed builds. {} demands that none of the
    // six is proposed.
    std::map<std::string, std::string> want;
  };
  // Many rows stand on either side of a rule. MMSE 18 proposes nothing, but 17,5 is read as 17.5
  // and gives Q2. Barthel 35 is within 40 and gives Q2, while 10 is also within the limit of 10
  // and adds Q3. NYHA needs class 4, so II-III, read as 3, gives nothing. A kidney disease named
  // without dialysis, by the code 585.3 or as irc in the profile, gives nothing either.
  for (const auto& c : std::vector<Case>{
           // Q1 and the oncological range of Q2
           {"173 is outside the neoplasia ranges", Codes({"173.3"}),
            {{"Q2", "Patologia oncologica (ICD-9 173.3) — D.M. 2007 voce 7"}}},
           {"a tumour in remission keeps Q1 unproposed",
            Conds({Cond("neoplasia_remissione", {"onco.pdf"})}, {"174.9"}),
            {{"Q2", "Patologia oncologica (ICD-9 174.9) — D.M. 2007 voce 7"}}},
           {"a tumour whose label says remission is not in progress",
            Conds({[] {
              // Under its default label this condition proposes Q1 and Q2, as the row "an active
              // tumour comes first" shows. Only the label changes here, so its mention of
              // remission must be enough to stop both.
              auto c = Cond("neoplasia_attiva", {"onco.pdf"});
              c.Label = "Adenocarcinoma del colon in remissione completa";
              return c;
            }()}),
            {}},
           {"a tumour with a healed qualifier is not in progress",
            Conds({[] {
              auto c = Cond("neoplasia_attiva", {"onco.pdf"});
              // The label stays neoplasia_attiva, so the qualifier has to stop the proposal by
              // itself.
              c.Modifiers.Qualificatori = {"guarito"};
              return c;
            }()}),
            {}},
           // A tumour written only as past, operated, is over; the same past tumour now metastatic
           // is not.
           {"a past operated tumour is not in progress",
            Conds({[] {
              auto c = Cond("neoplasia_attiva", {"onco.pdf"});
              c.Label = "Carcinoma mammario destro";
              // A past time together with "esiti" and "operata" marks the tumour as over. The next
              // row keeps label and time and changes only the qualifiers, so the two rows belong
              // together.
              c.Modifiers.TempoQualitativo = "pregresso";
              c.Modifiers.Qualificatori = {"esiti", "operata"};
              return c;
            }()}),
            {}},
           {"a past tumour now metastatic is",
            Conds({[] {
              auto c = Cond("neoplasia_attiva", {"onco.pdf"});
              c.Label = "Carcinoma mammario destro";
              c.Modifiers.TempoQualitativo = "pregresso";
              // Spread outweighs the past time: the same "pregresso" tumour counts as in progress
              // again, and both Q1 and Q2 cite onco.pdf.
              c.Modifiers.Qualificatori = {"metastatica"};
              return c;
            }()}),
            {{"Q1", "Neoplasia rilevata nel profilo clinico (neoplasia_attiva) @ onco.pdf"},
             {"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nel profilo @ onco.pdf"}}},
           {"an active tumour comes first",
            Conds({Cond("neoplasia_remissione", {"r.pdf"}), Cond("neoplasia_attiva", {"a.pdf", "b.pdf"})}),
            {{"Q1", "Neoplasia rilevata nel profilo clinico (neoplasia_attiva) @ a.pdf"},
             {"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nel profilo @ a.pdf"}}},
           {"the primary before its metastases",
            Conds({Cond("neoplasia_metastatica", {"tc.pdf"}), Cond("neoplasia_attiva", {"onco.pdf"})}),
            {{"Q1", "Neoplasia rilevata nel profilo clinico (neoplasia_attiva) @ onco.pdf"},
             {"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nel profilo @ tc.pdf"}}},
           {"metastases with no primary",
            Conds({Cond("neoplasia_metastatica", {"tc.pdf"})}),
            {{"Q1", "Neoplasia rilevata nel profilo clinico (neoplasia_metastatica) @ tc.pdf"},
             {"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nel profilo @ tc.pdf"}}},
           // The code of a tumour whose reports call it over names no cancer in progress; the same
           // code beside a tumour in treatment does.
           {"the code of a tumour free of disease",
            Conds({[] {
              // The code is on the condition and in Codici, because a neoplasm code in that list
              // proposes Q1 and Q2 on its own, as the row with 185 shows. The label beginning
              // "Esiti di" has to silence the code as well as the condition.
              auto c = Cond("neoplasia_attiva", {"mmg.rtf"}, "188.9");
              c.Label = "Esiti di carcinoma uroteliale della vescica";
              return c;
            }()}, {"188.9"}),
            {}},
           {"the same code with a second, current tumour",
            Conds({[] {
              // Same first condition as in the row above. What changes is a second one with the
              // same code and no such label, and the code counts again. The reason is worded from
              // the code, so it cites no file.
              auto c = Cond("neoplasia_attiva", {"mmg.rtf"}, "188.9");
              c.Label = "Esiti di carcinoma uroteliale della vescica";
              return c;
            }(), Cond("neoplasia_vescica", {}, "188.9")}, {"188.9"}),
            {{"Q1", "Codice ICD-9 188.9 indica neoplasia"}, {"Q2", "Patologia oncologica (ICD-9 188.9) — D.M. 2007 voce 7"}}},
           // The current value of a scale: the discharge's Barthel, not the admission's.
           {"Barthel 30 at admission, 65 at discharge", Values({[] {
              // 30 would give Q2, since it is at most 40. It is dated 2 March and the 65 is dated
              // 20 March, so the later value stands and nothing is proposed.
              auto v = Val("barthel", "30");
              v.Data = std::chrono::sys_days{std::chrono::year{2025} / 3 / 2};
              return v;
            }(), [] {
              auto v = Val("barthel", "65");
              v.Data = std::chrono::sys_days{std::chrono::year{2025} / 3 / 20};
              return v;
            }()}),
            {}},
           {"Barthel 65 at admission, 30 at discharge", Values({[] {
              // Same order in the list with the dates exchanged: 30 is now the latest value and
              // gives Q2. It is above 10, so Q3 stays out.
              auto v = Val("barthel", "30");
              v.Data = std::chrono::sys_days{std::chrono::year{2025} / 3 / 20};
              return v;
            }(), [] {
              auto v = Val("barthel", "65");
              v.Data = std::chrono::sys_days{std::chrono::year{2025} / 3 / 2};
              return v;
            }()}),
            {{"Q2", "Barthel 30 ≤40: non autosufficiente (D.M. 2007 voce 4/8)"}}},
           // A value read on an acute admission, with no later one, is where the episode began:
           // neither the gravity nor the bedridden state is proposed on it. Near miss: the same
           // numbers read outside an admission.
           {"Rankin 5 and Barthel 10 read on admission only", Values({[] {
              auto v = Val("rankin", "5");
              // No date is set, only the section the value was read in. Rankin 5 and Barthel 10
              // would otherwise give Q2 and Q3, as the next row shows with the same numbers and no
              // section.
              v.Derivazioni = {Derivazione{.Sezione = std::string(kSezioneIngressoAcuto)}};
              return v;
            }(), [] {
              // Marked like the Rankin, because an unmarked Barthel of 10 would propose Q2 and Q3
              // through its own limits, 40 and 10.
              auto v = Val("barthel", "10");
              v.Derivazioni = {Derivazione{.Sezione = std::string(kSezioneIngressoAcuto)}};
              return v;
            }()}),
            {}},
           {"near miss: Rankin 5 and Barthel 10 of a visit", Values({Val("rankin", "5"), Val("barthel", "10")}),
            {{"Q2", "Rankin 5 ≥4: disabilità severa post-ictus"},
             {"Q3", "Rankin 5 ≥5: allettamento con incontinenza, assistenza costante (intrasportabilità)"}}},
           {"a neoplasm code", Codes({"401.9", "185"}),
            {{"Q1", "Codice ICD-9 185 indica neoplasia"}, {"Q2", "Patologia oncologica (ICD-9 185) — D.M. 2007 voce 7"}}},
           // Q2 scales
           {"NYHA III is not the class the decree names", Values({Val("nyha", "III")}), {}},
           {"NYHA classe II-III reads as class 3", Values({Val(" NYHA ", "classe II-III")}), {}},
           {"NYHA IV", Values({Val("nyha", "IV")}),
            {{"Q2", "NYHA 4 (classe IV): sintomi cardiaci a riposo (D.M. 2007 voce 1)"}}},
           {"NYHA II", Values({Val("nyha", "II")}), {}},
           {"MMSE 18", Values({Val("mmse", "18")}), {}},
           {"MMSE 17,5", Values({Val("MMSE", " 17,5 ")}),
            {{"Q2", "MMSE 17.5 <18: decadimento cognitivo moderato-severo (D.M. 2007 voce 8/10)"}}},
           {"a value that does not read is skipped", Values({Val("ecog", "3-4"), Val("edss", "6.5")}),
            {{"Q2", "EDSS 6.5 ≥6: deambulazione assistita (D.M. 2007 voce 8 SM)"}}},
           {"Barthel 35", Values({Val("barthel", "35")}),
            {{"Q2", "Barthel 35 ≤40: non autosufficiente (D.M. 2007 voce 4/8)"}}},
           {"Barthel 10", Values({Val("barthel", "10")}),
            {{"Q2", "Barthel 10 ≤40: non autosufficiente (D.M. 2007 voce 4/8)"},
             {"Q3", "Barthel 10 ≤10: totale dipendenza ADL (intrasportabilità)"}}},
           // Q2 profile, codes and texts
           {"a condition without a source is passed over", Conds({Cond("sla", {""}), Cond("irc", {})}), {}},
           // A code that names the disease but not the stage the decree names proposes nothing.
           {"a heart-failure code without class IV", Codes({"401.9", "428.0"}), {}},
           {"a kidney-disease code without dialysis", Codes({"585.3"}), {}},
           {"a single amputation", Codes({"897.0"}), {}},
           {"total blindness by code", Codes({"369.01"}), {{"Q2", "Cecita' totale bilaterale (D.M. 2007 voce 11) (ICD-9 369.01)"}}},
           {"dialysis in the profile", Conds({Cond("irc", {"nefro.pdf"}), Cond("dialisi", {"nefro.pdf"})}),
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nel profilo @ nefro.pdf"}}},
           {"a chronic kidney disease alone in the profile", Conds({Cond("irc", {"nefro.pdf"})}), {}},
           {"a heart failure alone in the profile", Conds({Cond("scompenso_cardiaco", {"cardio.pdf"})}), {}},
           {"an item-5 code beside a respiratory failure on oxygen",
            Conds({Cond("ir", {}, "518.81"), Cond("supporto_respiratorio", {})}, {"714.0"}),
            {{"Q2", "Artrite reumatoide grave (D.M. 2007 voce 5 — derivativa con co-presenza) (ICD-9 714.0)"}}},
           {"an item-5 code beside a respiratory failure of no stated stage", Conds({Cond("ir", {}, "518.81")}, {"714.0"}),
            {}},
           {"an item-5 code alone", Codes({"714.0"}), {}},
           {"'sla' inside a longer word is no item",
            Reports({{"eco.pdf", "Ecocardiogramma: lieve slargamento dell'atrio sinistro."}}), {}},
           {"a disease named without its stage", Reports({{"c.pdf", "Scompenso cardiaco in classe NYHA II, cirrosi epatica compensata, sclerosi multipla."}}), {}},
           {"heart failure of class IV in a report",
            Reports({{"c.pdf", "Scompenso cardiaco refrattario in classe NYHA IV."}}),
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici @ c.pdf"}}},
           {"dialysis in a report", Reports({{"n.pdf", "Paziente in trattamento dialitico trisettimanale."}}),
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici @ n.pdf"}}},
           // The kidney item is a dialysis no transplant can end: a candidate on the list is not
           // one; a candidacy denied, or a list the patient left, keeps the dialysis an item.
           {"dialysis of a patient on the active transplant list",
            Reports({{"n.pdf", "Emodialisi trisettimanale. Paziente in lista attiva per trapianto di rene."}}),
            {}},
           {"dialysis of a patient fit for a transplant, with the dialysis in the profile",
            [] {
              // The text holds both "trattamento dialitico", which gives Q2 in the row "dialysis
              // in a report", and the fitness for a transplant that takes it back.
              QuesitiInput in = Reports({{"n.pdf", "In trattamento dialitico; idonea al trapianto renale da vivente."}});
              // A dialisi condition with a source gives Q2 from the profile. Adding it shows that
              // the transplant in the report cancels that path too, not just the search in the
              // texts.
              in.Condizioni = {Cond("dialisi", {"n.pdf"})};
              return in;
            }(),
            {}},
           {"dialysis of a patient not a transplant candidate",
            Reports({{"n.pdf", "In trattamento dialitico, non candidabile a trapianto per vasculopatia severa."}}),
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici @ n.pdf"}}},
           {"dialysis of a patient taken off the active list",
            Reports({{"n.pdf", "In trattamento dialitico, sospeso dalla lista attiva per trapianto dal 2024."}}),
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici @ n.pdf"}}},
           {"a negated keyword does not", Reports({{"rx.pdf", "Non segni di scompenso cardiaco."}}), {}},
           // A relative's dialysis or oxygen is none of the patient's; the patient's own, in the
           // same report, is.
           {"a mother on dialysis", Reports({{"mmg.pdf", "Familiari: madre in dialisi, padre deceduto. Ipertensione arteriosa."}}), {}},
           {"a brother on dialysis",
            Reports({{"mmg.pdf", "Il fratello maggiore e' in trattamento dialitico da due anni."}}), {}},
           {"a father on home oxygen",
            Reports({{"pneumo.pdf", "Anamnesi familiare: padre con BPCO in ossigenoterapia domiciliare.\nDispnea da sforzo."}}), {}},
           {"the patient's own beside the mother's",
            Reports({{"nefro.pdf", "Madre in dialisi per rene policistico. Dal 2025 il paziente e' in emodialisi trisettimanale."}}),
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici @ nefro.pdf"}}},
           {"a keyword in the diagnosi has no document", Reports({{"a.pdf", "Visita di controllo."}}, "", "Cirrosi epatica HCV correlata con encefalopatia epatica"),
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici"}}},
           // Q3
           {"bedridden in the profile", Conds({Cond("allettamento", {"adi.pdf"})}),
            {{"Q3", "Allettamento/immobilizzazione documentato nel profilo — verificare intrasportabilità @ adi.pdf"}}},
           {"bedridden in the anamnesi", Reports({}, "Paziente allettato da mesi."),
            {{"Q3", "Condizione di intrasportabilità dichiarata nel certificato"}}},
           {"a report that says the patient walks",
            Reports({{"rsa.pdf", "Prevalentemente allettato. Con ausilio deambula per i locali."}}), {}},
           {"a mother bound to bed is none of the patient's",
            Reports({{"mmg.pdf", "Vive con la madre, cronicamente allettata dopo un ictus."}}), {}},
           {"the next report without a denial",
            Reports({{"a.pdf", "Prevalentemente allettato; deambula per i locali."}, {"b.pdf", "Paziente cronicamente allettata."}}),
            {{"Q3", "Condizione di intrasportabilità rilevata @ b.pdf"}}},
           // Q4
           // The code names no grave neuropsychic deficit: Q4 only.
           {"an autism code", Codes({"299.00"}),
            {{"Q4", "Disturbi pervasivi dello sviluppo (autismo) (ICD-9 299.00) di competenza ANFFAS"}}},
           {"fragile X in a report", Reports({{"gen.pdf", "Sindrome dell'X fragile, diagnosi genetica."}}),
            {{"Q4", "Patologia di competenza ANFFAS rilevata nei testi @ gen.pdf"}}},
           // Q5
           {"a legal reference cancels the first occurrence only",
            WithInjury(Reports({}, "Domanda ai sensi della L. 104, art. 12" + pad + "fatto illecito" + far + "Trauma per colpa di terzi."),
                       "ortopedia.pdf"),
            {{"Q5", "Possibile causa da fatto illecito di terzi rilevata nell'anamnesi"}}},
           {"a later occurrence of the same keyword is not examined",
            WithInjury(Reports({}, "art. 12" + pad + "fatto illecito" + far + "fatto illecito"), "ortopedia.pdf"), {}},
           {"in a report", WithInjury(Reports({{"ps.pdf", "Investito da auto, incidente stradale per colpa di terzi."}}), "ps.pdf"),
            {{"Q5", "Possibile causa da fatto illecito di terzi rilevata nell'anamnesi @ ps.pdf"}}},
           {"the profile's source", [] {
              // The condition below points to this report by file name alone, with no derivation
              // to quote. The reason then says "nel profilo", where rows that rest on the report
              // text alone say "nell'anamnesi".
              QuesitiInput in = Reports({{"verbale.pdf", "Investito da un'auto pirata."}});
              in.Condizioni = {Cond("fatto_illecito", {"verbale.pdf"})};
              return WithInjury(in, "verbale.pdf");
            }(),
            {{"Q5", "Possibile causa da fatto illecito di terzi rilevata nel profilo @ verbale.pdf"}}},
           {"the profile's source speaks of family", [] {
              // Built like the row above with only the report text changed, so the family wording,
              // "da parte del marito", is what withholds Q5.
              QuesitiInput in = Reports({{"verbale.pdf", "Percosse da parte del marito."}});
              in.Condizioni = {Cond("fatto_illecito", {"verbale.pdf"})};
              return WithInjury(in, "verbale.pdf");
            }(),
            {}},
           // An accident is a third party's act only where a third party is written: someone who
           // hit the patient, a collision suffered. Near misses: a crash of the patient's own
           // vehicle, no other vehicle involved, a road accident that names nobody.
           {"a scooter hit by a van",
            WithInjury(Accident("incidente stradale",
                                "Incidente stradale: in scooter veniva urtata da un furgone che non dava la precedenza."),
                       "dimissione.pdf"),
            {{"Q5", "Possibile causa da fatto illecito di terzi rilevata nel profilo @ dimissione.pdf"}}},
           {"a rear-end collision suffered",
            WithInjury(Accident("tamponamento", "Distorsione cervicale da tamponamento subito fermo al semaforo."), "dimissione.pdf"),
            {{"Q5", "Possibile causa da fatto illecito di terzi rilevata nel profilo @ dimissione.pdf"}}},
           {"the driver lost control alone",
            WithInjury(Accident("incidente stradale", "Incidente stradale: alla guida perdeva il controllo dell'auto sul bagnato."),
                       "dimissione.pdf"),
            {}},
           {"no other vehicle involved",
            WithInjury(Accident("sinistro stradale", "Sinistro stradale senza altri veicoli coinvolti, impatto contro il guard-rail."),
                       "dimissione.pdf"),
            {}},
           {"a road accident that names nobody",
            WithInjury(Accident("incidente in moto", "Incidente in moto nel 2019 con frattura di tibia."), "dimissione.pdf"), {}},
           // The third party's act matters for the impairments it caused: an accident whose injury
           // is no impairment (a sprain, a bruise) beside a disease of its own proposes nothing,
           // written in the profile or as «colpa di terzi» in its report. Near miss: the same
           // accident whose injury is the impairment, above.
           {"a rear-end collision that left a sprain only", [] {
              // The same keyword and sentence give Q5 in the row "a rear-end collision suffered",
              // where WithInjury adds an amputation. Only the injury differs here.
              QuesitiInput in = Accident("tamponamento", "Distorsione cervicale da tamponamento subito fermo al semaforo.");
              ProfiloCondizione sprain = Cond("distorsione_cervicale", {"dimissione.pdf"}, "847.0");
              // The quote ties the sprain to the accident in one sentence, so Q5 is withheld for
              // what the injury is and not for want of a link.
              sprain.Derivazioni.push_back({.File = "dimissione.pdf", .Keyword = "distorsione cervicale",
                                            .FraseVerbatim = "Distorsione cervicale da tamponamento subito fermo al semaforo."});
              in.Condizioni.push_back(sprain);
              return in;
            }(),
            {}},
           {"a third party's fault stated",
            WithInjury(Reports({{"ps.pdf", "Frattura di femore causata da fatto illecito di terzi (aggressione)."}}), "ps.pdf"),
            {{"Q5", "Possibile causa da fatto illecito di terzi rilevata nell'anamnesi @ ps.pdf"}}},
           {"a third party's fault beside a disease of another report", [] {
              // "per colpa di terzi" gives Q5 in the row "in a report", where an amputation cites
              // the same file. Here ps.pdf mentions only a bruise.
              QuesitiInput in = Reports({{"ps.pdf", "Investito da auto, incidente stradale per colpa di terzi. Contusione al gomito."},
                                         {"cardio.pdf", "Scompenso cardiaco in classe NYHA III."}});
              // The one impairment in this profile comes from cardio.pdf, and its sentence says
              // nothing of an accident, so it is not laid to the third party. Class III also keeps
              // Q2 out, which needs class IV.
              ProfiloCondizione heart = Cond("scompenso_cardiaco", {"cardio.pdf"}, "428.0");
              heart.Derivazioni.push_back(
                  {.File = "cardio.pdf", .Keyword = "scompenso cardiaco", .FraseVerbatim = "Scompenso cardiaco in classe NYHA III."});
              in.Condizioni = {heart};
              return in;
            }(),
            {}},
           // Q6
           {"care home", rsa, {{"Q6", "Paziente presso RSA/struttura residenziale"}}},
           {"another domicile", domicilio, {{"Q6", "Domicilio diverso dalla residenza"}}},
       }) {
    // The rows share one EXPECT, so without this a failure would not name the row it came from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Proposed(CheckQuesiti(c.in)), c.want);
  }
}

// A phrase in a report proposes its question only where the report asserts it of the patient,
// now: a relative's, a denied or a proposed one proposes nothing, and the next report that
// states it is the one cited.
TEST_F(QuesitiTest, ReportPhrasesCountAsTheRecordAssertsThem) {
  struct Case {
    const char* name;
    // The order matters: the first report that states the phrase of the patient is cited. In the
    // row with two files, anamnesi.pdf speaks of the father and is passed over, so nefro.pdf is
    // named.
    std::vector<std::pair<std::string, std::string>> reports;
    std::map<std::string, std::string> want;
  };
  // Many rows that expect {} share their wording with one that proposes. "Ospite" of a care home
  // gives Q6 for the patient, but not for the wife or after "Ex". "in ambulanza" gives Q3 when it
  // is the only way out of the house, but not for one trip to the emergency room. Widening a
  // phrase for one side can therefore break the other.
  for (const auto& c : std::vector<Case>{
           {"a father on haemodialysis", {{"anamnesi.pdf", "Familiarità: il padre è in emodialisi da due anni."}}, {}},
           {"dialysis ruled out", {{"nefro.pdf", "Insufficienza renale cronica stadio 3b. Non è in dialisi."}}, {}},
           {"home ventilation only proposed", {{"pneumo.pdf", "Si propone ventilazione domiciliare notturna."}}, {}},
           {"the patient on haemodialysis",
            {{"anamnesi.pdf", "Familiarità: il padre è in emodialisi."}, {"nefro.pdf", "Paziente in emodialisi dal 2021."}},
            {{"Q2", "Condizione di gravità D.M. 2/8/2007 rilevata nei testi clinici @ nefro.pdf"}}},
           {"a brother with Down syndrome", {{"visita.pdf", "Un fratello affetto da sindrome di Down."}}, {}},
           {"autism still to be assessed", {{"npi.pdf", "Da valutare disturbo dello spettro autistico."}}, {}},
           {"the patient's Down syndrome", {{"visita.pdf", "Paziente affetta da sindrome di Down."}},
            {{"Q4", "Patologia di competenza ANFFAS rilevata nei testi @ visita.pdf"}}},
           {"a third party's fault excluded", {{"ps.pdf", "Caduta accidentale in casa, si esclude fatto illecito di terzi."}}, {}},
           // A third party's fault only supposed, still to be proven or to be ruled out is none.
           {"a third party's fault supposed",
            {{"ps.pdf", "Lussazione di spalla; ipotizzata una responsabilità di terzi, al momento non dimostrata."}}, {}},
           {"a third party's fault to be verified",
            {{"ortopedia.pdf", "Caduta dallo scooter, eventuale colpa di terzi da verificare con la polizia locale."}}, {}},
           // Where the patient lives: a care home the patient lives in, not one proposed, awaited,
           // left or a relative's.
           {"a guest of a care home", {{"uvm.pdf", "Dal 2023 ospite della RSA Villa Serena, non autosufficiente."}},
            {{"Q6", "Paziente ospite di RSA/struttura residenziale secondo i referti @ uvm.pdf"}}},
           {"institutionalised", {{"mmg.pdf", "Paziente istituzionalizzata da due anni per demenza."}},
            {{"Q6", "Paziente ospite di RSA/struttura residenziale secondo i referti @ mmg.pdf"}}},
           {"a care home to be weighed", {{"dimissione.pdf", "Si consiglia ai familiari di valutare l'inserimento in RSA."}}, {}},
           {"a place awaited", {{"uvm.pdf", "In attesa di essere inserito in RSA, vive con la figlia."}}, {}},
           {"the wife's care home", {{"mmg.pdf", "La moglie è ospite di RSA; il paziente vive solo."}}, {}},
           {"a care home left", {{"mmg.pdf", "Ex ospite di RSA, rientrata al domicilio con badante."}}, {}},
           // A home for good, however the sentence puts it: admitted with no end, placed for
           // good, a lasting guest. Near misses: an admission or a stay for a while, a placement
           // still awaited.
           {"admitted with no end",
            {{"relazione.pdf", "Signora ricoverata presso la casa di riposo San Giuseppe a tempo indeterminato dal 2022."}},
            {{"Q6", "Paziente ospite di RSA/struttura residenziale secondo i referti @ relazione.pdf"}}},
           {"placed for good", {{"uvg.pdf", "Dall'ottobre 2025 inserimento definitivo presso la RSA Santa Chiara."}},
            {{"Q6", "Paziente ospite di RSA/struttura residenziale secondo i referti @ uvg.pdf"}}},
           {"a lasting guest", {{"mmg.pdf", "Ospite permanente della struttura residenziale Il Glicine, allettata."}},
            {{"Q6", "Paziente ospite di RSA/struttura residenziale secondo i referti @ mmg.pdf"}}},
           {"admitted for rehabilitation", {{"fisiatra.pdf", "Ricoverato in RSA per un mese di riabilitazione dopo la frattura."}}, {}},
           {"a respite stay", {{"mmg.pdf", "Ospite della RSA Villa Maria per un ricovero temporaneo di sollievo, poi rientro a casa."}}, {}},
           {"a placement awaited", {{"uvg.pdf", "La famiglia attende l'inserimento definitivo in struttura residenziale."}}, {}},
           // Journeys only by ambulance or on a stretcher: the patient cannot be moved otherwise.
           // Near misses: one journey of an admission, a relative, a walker, a denial.
           {"out of the house only by ambulance",
            {{"mmg.pdf", "Per l'insufficienza respiratoria esce di casa soltanto trasportata in ambulanza."}},
            {{"Q3", "Spostamenti possibili solo in ambulanza o in barella secondo i referti @ mmg.pdf"}}},
           {"every journey needs a stretcher",
            {{"adi.pdf", "Ogni uscita dal domicilio richiede il trasporto con la barella."}},
            {{"Q3", "Spostamenti possibili solo in ambulanza o in barella secondo i referti @ adi.pdf"}}},
           {"an ambulance to the emergency room",
            {{"ps.pdf", "Giunta in Pronto Soccorso in ambulanza con barella per sincope."}}, {}},
           {"admitted only on a stretcher", {{"ortopedia.pdf", "All'ingresso trasportato solo in barella per il dolore all'anca."}}, {}},
           {"a mother moved only by ambulance",
            {{"mmg.pdf", "Vive con la madre, che esce di casa solo in ambulanza."}}, {}},
           {"brought by his son on a walker",
            {{"geriatria.pdf", "Accompagnato dal figlio, deambula con ausilio per brevi tratti."}}, {}},
           {"no stretcher needed", {{"fisiatra.pdf", "Non necessita di trasporto in ambulanza, si sposta in auto con la moglie."}}, {}},
           // The same state in other words. Near misses: a fall risk while walking about the
           // house, a state the report places before now.
           {"cannot be taken to the visit",
            {{"mmg.pdf", "La signora non può essere trasportata presso la sede della commissione."}},
            {{"Q3", "Condizione di intrasportabilità rilevata @ mmg.pdf"}}},
           {"every journey would put him at risk",
            {{"adi.pdf", "Ogni spostamento dal domicilio comporterebbe un serio rischio per il paziente."}},
            {{"Q3", "Condizione di intrasportabilità rilevata @ adi.pdf"}}},
           {"a fall risk while walking", {{"geriatria.pdf", "Spostamenti in casa a rischio di caduta, usa il girello."}}, {}},
           {"intransportable after the operation only",
            {{"geriatria.pdf", "Dopo l'intervento a lungo intrasportabile, fase ora superata; esce con il bastone."}}, {}},
       }) {
    SCOPED_TRACE(c.name);
    // Only reports are given, with no conditions, codes, values, anamnesi or diagnosi, so an
    // answer can come from nothing but the annotated text.
    EXPECT_EQ(Proposed(CheckQuesiti(Reports(c.reports))), c.want);
  }
}

// Pins how searchKeywordsInReferti picks its source: the reports come first, in order and without
// the denied mentions, and the diagnosi is used when they give nothing.
TEST_F(QuesitiTest, KeywordSearchOrder) {
  // All four texts contain the letters "dialisi": denied in a.pdf, asserted in b.pdf, inside
  // "emodialisi" in the anamnesi and alone in the diagnosi. What comes back therefore shows the
  // order of the search and not just the presence of the word.
  QuesitiInput in = Reports({{"a.pdf", "Nega dialisi."}, {"b.pdf", "In dialisi trisettimanale."}}, "In emodialisi.", "Dialisi.");
  // The upper-case keyword finds lower-case text, and b.pdf wins although the diagnosi matches as
  // well.
  EXPECT_EQ(searchKeywordsInReferti({"DIALISI"}, in), std::optional<std::string>("b.pdf"));
  // With b.pdf gone the only report left is the denial, so the search has to go on to the texts
  // that have no file.
  in.Referti.pop_back();
  EXPECT_EQ(searchKeywordsInReferti({"dialisi"}, in), std::optional<std::string>(""));  // the diagnosi
  // No hit gives an empty optional, unlike the hit without a file above, so a caller must test for
  // presence before it looks at the name.
  EXPECT_EQ(searchKeywordsInReferti({"ossigeno"}, in), std::nullopt);
}

}  // namespace
}  // namespace breluna::engine
