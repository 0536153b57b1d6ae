// The one assertion of a mention, and the record the later steps read.
#include "engine/tagging/assertion.h"

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/metatag.h"
#include "engine/tagging/negation_patterns.h"
#include "engine/tagging/record.h"
#include "tags_of.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class AssertionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }

  // The assertion of the first occurrence of `mention` in `text`.
  static Verdetto Of(std::string_view text, std::string_view mention, std::string_view tipo) {
    std::string lower = text::ToLowerKeep(text);
    std::string m = text::ToLower(mention);
    size_t at = lower.find(m);
    EXPECT_NE(at, std::string::npos) << mention;
    return AsserzioneIn(lower, at, at + m.size(), tipo);
  }
};

// Each category with a sentence of its own and, beside it, the same words that say something
// else: the scope ends at a sentence end, a contrast word or a comma, and a trigger governs only
// its side of the mention.
TEST_F(AssertionTest, EveryCategoryAndItsNearMiss) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Il fratello maggiore e' stato operato per carcinoma gastrico.", "carcinoma gastrico", "condizione",
       Asserzione::Familiare},
      {"Carcinoma gastrico operato; il fratello sta bene.", "carcinoma gastrico", "condizione", Asserzione::Presente},
      {"Familiarità per diabete mellito, cardiopatia ischemica.", "cardiopatia ischemica", "condizione",
       Asserzione::Familiare},
      {"Non segni di cardiopatia ischemica.", "cardiopatia ischemica", "condizione", Asserzione::Negata},
      {"Non fumatore, cardiopatia ischemica in trattamento.", "cardiopatia ischemica", "condizione",
       Asserzione::Presente},
      {"Nega dolore toracico, dispnea, cardiopalmo.", "cardiopalmo", "condizione", Asserzione::Negata},
      {"Nega dolore toracico ma riferisce cardiopalmo.", "cardiopalmo", "condizione", Asserzione::Presente},
      {"Linfoma follicolare in remissione completa.", "linfoma follicolare", "condizione", Asserzione::Risolta},
      {"Linfoma follicolare, in remissione parziale ma con recidiva linfonodale.", "recidiva", "condizione",
       Asserzione::Presente},
      // A partial remission is a disease still there, not one over.
      {"Disturbo bipolare di tipo II in remissione parziale.", "disturbo bipolare", "condizione", Asserzione::Presente},
      {"Sindrome depressiva maggiore, in remissione parziale.", "sindrome depressiva", "condizione", Asserzione::Presente},
      {"Disturbo bipolare in remissione completa.", "disturbo bipolare", "condizione", Asserzione::Risolta},
      {"Chemioterapia adiuvante completata nel 2023.", "chemioterapia", "terapia", Asserzione::Risolta},
      {"Chemioterapia adiuvante in corso, secondo ciclo.", "chemioterapia", "terapia", Asserzione::Presente},
      {"Si pone indicazione a intervento di artroprotesi.", "artroprotesi", "procedura", Asserzione::Programmata},
      {"Eseguito intervento di artroprotesi il 3/4/2024.", "artroprotesi", "procedura", Asserzione::Presente},
      {"Paziente in lista d'attesa per trapianto renale.", "trapianto renale", "procedura", Asserzione::Programmata},
      {"Non vi e' indicazione a trattamento radiante.", "radiante", "terapia", Asserzione::Negata},
      {"Si raccomanda di evitare l'assunzione di ketoprofene.", "ketoprofene", "terapia", Asserzione::Sconsigliata},
      {"Ketoprofene controindicato per la gastropatia.", "ketoprofene", "terapia", Asserzione::Sconsigliata},
      {"Ketoprofene 100 mg al bisogno; evitare gli alcolici.", "ketoprofene", "terapia", Asserzione::Presente},
      {"Si raccomanda di non sospendere l'acido acetilsalicilico.", "acido acetilsalicilico", "terapia",
       Asserzione::Presente},
      {"Allergia a penicillina e cefalosporine.", "cefalosporine", "terapia", Asserzione::Allergia},
      {"Allergia a penicillina. In terapia con cefalosporine.", "cefalosporine", "terapia", Asserzione::Presente},
      {"Non si esclude una sarcoidosi polmonare.", "sarcoidosi", "condizione", Asserzione::Programmata},
      {"Se dolore toracico recarsi in pronto soccorso.", "dolore toracico", "condizione", Asserzione::Programmata},
      // A value in range is no denied value: «nella norma» judges conditions only.
      {"Creatinina nella norma.", "creatinina", "lab", Asserzione::Presente},
      {"Funzione renale nella norma.", "funzione renale", "condizione", Asserzione::Negata},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A symptom a «per»-phrase or a list denies is denied, every member of the list with it; the same
// symptom a contrast word, a «non solo … ma anche» or a «per sforzi» affirms stays.
TEST_F(AssertionTest, SymptomDeniedByAPerPhraseOrAList) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Da tre mesi asintomatica per cardiopalmo e per sincope.", "sincope", Asserzione::Negata},
      {"Asintomatico per claudicatio, ortopnea e lipotimie.", "ortopnea", Asserzione::Negata},
      {"Negativa per dispnea parossistica notturna.", "dispnea parossistica notturna", Asserzione::Negata},
      {"Riferisce assenza di edemi declivi.", "edemi declivi", Asserzione::Negata},
      {"Non febbre, non tosse, né emottisi.", "emottisi", Asserzione::Negata},
      {"Asintomatico per cardiopalmo ma riferisce lipotimie.", "lipotimie", Asserzione::Presente},
      {"Non solo cardiopalmo ma anche lipotimie.", "lipotimie", Asserzione::Presente},
      {"Non più lipotimie da anni, ma ora lipotimie ricomparse.", "lipotimie ricomparse", Asserzione::Presente},
      {"Dispnea per sforzi lievi.", "dispnea", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "condizione");
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A device, a procedure or a drug only put to the patient, weighed or waiting for consent is not
// there; beside each, the same words that leave a device in use.
TEST_F(AssertionTest, OffersWeighedOrAwaitingConsent) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Prospettata alla paziente la protesi d'anca, che valuterà con calma.", "protesi d'anca", "dispositivo",
       Asserzione::Programmata},
      {"Da considerare in seguito impianto cocleare.", "impianto cocleare", "dispositivo", Asserzione::Programmata},
      {"Illustrata la possibilità di una gastrostomia percutanea.", "gastrostomia", "procedura",
       Asserzione::Programmata},
      {"La paziente si riserva di decidere sulla terapia con denosumab.", "denosumab", "terapia",
       Asserzione::Programmata},
      {"Si prende in considerazione la ventilazione non invasiva notturna.", "ventilazione", "dispositivo",
       Asserzione::Programmata},
      {"In attesa del consenso dell'amministratore di sostegno per la tracheostomia.", "tracheostomia", "dispositivo",
       Asserzione::Programmata},
      {"Portatrice di protesi d'anca sinistra dal 2017, in attesa del consenso per la revisione.", "protesi d'anca",
       "dispositivo", Asserzione::Presente},
      {"Impiantato neurostimolatore sacrale il 12/01/2025, ben tollerato.", "neurostimolatore", "dispositivo",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A diagnosis whose criteria are not met, that the work-up does not prove, that the picture cannot
// be framed as or that is unlikely is not asserted. Beside each, the same words that leave a
// diagnosis standing: a cause in doubt is not the symptom in doubt.
TEST_F(AssertionTest, DiagnosesNotProvenOrUnlikely) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Non sono soddisfatti i criteri per disturbo bipolare.", "disturbo bipolare", "condizione", Asserzione::Negata},
      {"Disturbo bipolare di tipo I, criteri pienamente soddisfatti.", "disturbo bipolare", "condizione",
       Asserzione::Presente},
      {"Non vi sono elementi per una polimialgia reumatica.", "polimialgia", "condizione", Asserzione::Negata},
      {"Vasculite non dimostrata alla biopsia.", "vasculite", "condizione", Asserzione::Negata},
      {"Arteriopatia periferica, stenosi non dimostrata all'ecodoppler.", "arteriopatia periferica", "condizione",
       Asserzione::Presente},
      {"Quadro non inquadrabile come fibromialgia.", "fibromialgia", "condizione", Asserzione::Negata},
      {"Disturbo di panico, che si ritiene di escludere.", "disturbo di panico", "condizione", Asserzione::Negata},
      {"Sclerosi multipla poco probabile.", "sclerosi multipla", "condizione", Asserzione::Programmata},
      {"Episodi di dubbia natura comiziale.", "comiziale", "condizione", Asserzione::Programmata},
      {"Vertigine di natura incerta.", "vertigine", "condizione", Asserzione::Presente},
      {"Depressione ricorrente; non si può escludere una componente ossessiva.", "depressione ricorrente",
       "condizione", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A word of healing after a comma speaks of the mention before it when every comma clause in
// between goes on about that mention (a participle, an adverb); a clause that opens with another
// finding ends the reach, and a healing denied or partial is none.
TEST_F(AssertionTest, HealingAcrossTheClausesThatGoOnAboutTheMention) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Osteomielite calcaneare, trattata chirurgicamente e guarita.", "osteomielite calcaneare", Asserzione::Risolta},
      {"Ascesso perianale, operato nel 2019, completamente guarito.", "ascesso perianale", Asserzione::Risolta},
      {"Falda pleurica sinistra, in seguito riassorbita.", "falda pleurica", Asserzione::Risolta},
      {"Ipertensione arteriosa, ulcera gastrica guarita.", "ipertensione arteriosa", Asserzione::Presente},
      {"Osteomielite calcaneare, fistola cutanea, poi guarita.", "osteomielite calcaneare", Asserzione::Presente},
      {"Falda pleurica sinistra non ancora riassorbita.", "falda pleurica", Asserzione::Presente},
      {"Falda pleurica sinistra, trattata con drenaggio e solo parzialmente riassorbita.", "falda pleurica",
       Asserzione::Presente},
      {"Erisipela della gamba, trattata con antibiotico, non guarita.", "erisipela", Asserzione::Presente},
      {"Polmonite basale destra. Guarita la ferita chirurgica.", "polmonite", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "condizione");
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " innesco=" << v.innesco;
  }
}

// An episode closed at its check, a lesion past and healed beside a denial of any present one,
// and a diagnosis the work-up did not confirm are no present condition; the same words with the
// episode still resolving, the lesion under treatment or the diagnosis confirmed keep it.
TEST_F(AssertionTest, EpisodesClosedAndDiagnosesNotConfirmed) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Focolaio di polmonite lobare sinistra, risolto alla TC di controllo.", "polmonite", Asserzione::Risolta},
      {"Polmonite lobare sinistra, guarita alla radiografia di controllo.", "polmonite", Asserzione::Risolta},
      {"Versamento pleurico sinistro riassorbito alla radiografia di controllo.", "versamento pleurico",
       Asserzione::Risolta},
      {"Disfagia regredita: dieta libera per bocca.", "disfagia", Asserzione::Risolta},
      {"Polmonite lobare destra, trattata con ceftriaxone, risulta risolta alla radiografia.", "polmonite",
       Asserzione::Risolta},
      {"Polmonite lobare destra, risulta in via di risoluzione alla radiografia.", "polmonite", Asserzione::Presente},
      {"Disfagia risolta: dieta libera per bocca.", "disfagia", Asserzione::Risolta},
      {"Polmonite lobare sinistra in via di risoluzione.", "polmonite", Asserzione::Presente},
      {"Polmonite lobare sinistra in fase di risoluzione alla TC.", "polmonite", Asserzione::Presente},
      {"Disfagia ancora presente: dieta semisolida.", "disfagia", Asserzione::Presente},
      {"Nessuna lesione cutanea attiva; pregressa ulcera del malleolo destro (2021), cicatrizzata.",
       "ulcera del malleolo", Asserzione::Risolta},
      {"Ulcera del malleolo destro in medicazione settimanale.", "ulcera del malleolo", Asserzione::Presente},
      {"Sospetto di disturbo bipolare, da approfondire: non confermato.", "disturbo bipolare", Asserzione::Negata},
      {"Criteri diagnostici per disturbo bipolare non soddisfatti.", "disturbo bipolare", Asserzione::Negata},
      {"Sospetta miastenia, diagnosi non confermata dall'elettromiografia.", "miastenia", Asserzione::Negata},
      {"Miastenia: diagnosi confermata dall'elettromiografia.", "miastenia", Asserzione::Presente},
      {"Criteri diagnostici per disturbo bipolare soddisfatti.", "disturbo bipolare", Asserzione::Presente},
      {"Criteri per disturbo di personalità NON soddisfatti.", "disturbo di personalità", Asserzione::Negata},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "condizione");
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " innesco=" << v.innesco;
  }
  // The request of a check names the episode as past, and of a lesion written past and then
  // healed the word that says how it ended is what the record keeps.
  EXPECT_EQ(Of("Quesito: controllo dopo polmonite lobare.", "polmonite", "condizione").stato, Asserzione::Risolta);
  EXPECT_EQ(Of("Polmonite lobare; controllo tra un mese.", "polmonite", "condizione").stato, Asserzione::Presente);
  EXPECT_EQ(Of("Pregressa ulcera malleolare (2020) guarita.", "ulcera malleolare", "condizione").innesco, "guarit");
  EXPECT_EQ(Of("Pregressa ulcera malleolare (2020), in medicazione.", "ulcera malleolare", "condizione").innesco,
            "pregressa");
}

// A partner's illness is no more the patient's than a parent's, but the word alone («vive con la
// moglie») says nothing of anyone's illness: only what follows it as its own, or a finding said
// to be the partner's. Daughters and a twin are relatives like the others; a twin pregnancy is none.
TEST_F(AssertionTest, APartnersIllnessOnlyWhenWrittenAsTheirs) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"La moglie e' in emodialisi da due anni.", "emodialisi", Asserzione::Familiare},
      {"Assiste il marito, affetto da morbo di Parkinson.", "parkinson", Asserzione::Familiare},
      {"Il coniuge con demenza vive in RSA.", "demenza", Asserzione::Familiare},
      {"Riferisce il carcinoma polmonare del marito.", "carcinoma polmonare", Asserzione::Familiare},
      {"Le due figlie sono celiache.", "celiache", Asserzione::Familiare},
      {"Il gemello monozigote e' in emodialisi.", "emodialisi", Asserzione::Familiare},
      {"Parto gemellare nel 1990. In emodialisi dal 2024.", "emodialisi", Asserzione::Presente},
      {"Vive con la moglie, diabete mellito tipo 2 in metformina.", "diabete mellito", Asserzione::Presente},
      {"Accompagnata dal marito. In emodialisi trisettimanale.", "emodialisi", Asserzione::Presente},
      {"Coniugato, con carcinoma prostatico in ormonoterapia.", "carcinoma prostatico", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "condizione");
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " innesco=" << v.innesco;
  }
}

// A participle after a comma, or in a relative clause, closes the course it follows, drugs of its
// list included, unless it governs an object of its own or another clause opens before it; a
// cancer is no course.
TEST_F(AssertionTest, CourseClosedByItsParticiple) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Radioterapia sulla parete toracica e sui linfonodi sovraclaveari, terminata a marzo 2021.", "radioterapia",
       "terapia", Asserzione::Risolta},
      {"Chemioterapia con cisplatino e gemcitabina, conclusa dopo sei cicli.", "cisplatino", "terapia",
       Asserzione::Risolta},
      {"La chemioterapia di seconda linea si è chiusa a dicembre 2023.", "chemioterapia", "terapia",
       Asserzione::Risolta},
      {"Immunoterapia con nivolumab, finita nel 2022.", "nivolumab", "terapia", Asserzione::Risolta},
      {"Chemioterapia con cisplatino in corso, terminata la radioterapia.", "cisplatino", "terapia",
       Asserzione::Presente},
      {"Chemioterapia di induzione in corso, finita la fase di mobilizzazione.", "chemioterapia", "terapia",
       Asserzione::Presente},
      {"Radioterapia sulla mammella, che è stata completata nel 2020.", "radioterapia", "terapia",
       Asserzione::Risolta},
      {"Chemioterapia con FOLFOX, che ha completato la fase di induzione.", "folfox", "terapia", Asserzione::Presente},
      {"Terapia con letrozolo, stadiazione completata nel 2021.", "letrozolo", "terapia", Asserzione::Presente},
      {"Adenocarcinoma del retto trattato con radiochemioterapia, conclusa nel 2022.", "adenocarcinoma", "condizione",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A drug never taken, never started or refused is denied, before or after its name or in a
// relative clause; a drug the patient takes beside one never taken, or beside a proposal refused,
// stays, and a relative clause of the bare negation list («che non ha dato …») denies nothing.
TEST_F(AssertionTest, DrugNeverTakenOrRefused) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Il warfarin prescritto dal cardiologo non e' mai stato assunto.", "warfarin", "terapia", Asserzione::Negata},
      {"Apixaban rifiutato dalla paziente per paura di emorragie.", "apixaban", "terapia", Asserzione::Negata},
      {"Statina, mai iniziata nonostante la prescrizione.", "statina", "terapia", Asserzione::Negata},
      {"La paziente ha rifiutato il tamoxifene.", "tamoxifene", "terapia", Asserzione::Negata},
      {"Assume apixaban e non ha mai assunto antinfiammatori.", "apixaban", "terapia", Asserzione::Presente},
      {"In terapia con warfarin, rifiutata la proposta di passare ad apixaban.", "warfarin", "terapia",
       Asserzione::Presente},
      {"Prescritto denosumab, non assunto per timore di effetti collaterali.", "denosumab", "terapia",
       Asserzione::Negata},
      {"Prescritto denosumab, che la paziente non ha mai assunto.", "denosumab", "terapia", Asserzione::Negata},
      {"Il paziente ha declinato la terapia con sacubitril.", "sacubitril", "terapia", Asserzione::Negata},
      {"In terapia con denosumab, che la paziente assume con regolarità.", "denosumab", "terapia",
       Asserzione::Presente},
      {"Ramipril 5 mg, che non ha dato effetti collaterali.", "ramipril", "terapia", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A pronoun that takes a drug up again in a later clause or sentence denies it when it says the
// drug was never started or collected, up to the next drug named; a drug before that next one, a
// drug kept without a pause, one that never gave trouble stay.
// A predicate that has the drug or the procedure for subject may stand past the mention's own
// clause: after comma clauses that go on about it, after a contrast word, after a semicolon. It
// opens its clause and names no object of its own; one that does («mai assunto FANS»), or that
// follows a treatment the clause names («trattato con …»), speaks of something else.
TEST_F(AssertionTest, PredicatePastTheMentionsClause) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Il febuxostat, suggerito dal reumatologo in aprile, non è mai stato iniziato.", "febuxostat", "terapia",
       Asserzione::Negata},
      {"Teriparatide consigliato nel 2024 ma mai assunto dalla paziente.", "teriparatide", "terapia",
       Asserzione::Negata},
      {"Empagliflozin prescritto a gennaio; non ancora iniziato per la cistite.", "empagliflozin", "terapia",
       Asserzione::Negata},
      {"Ernioplastica inguinale indicata; non ancora programmata.", "ernioplastica", "procedura",
       Asserzione::Programmata},
      {"Ernioplastica inguinale proposta, non ancora eseguita.", "ernioplastica", "procedura", Asserzione::Programmata},
      {"Codeina al bisogno, mai assunto FANS.", "codeina", "terapia", Asserzione::Presente},
      {"Codeina al bisogno ma mai assunto ibuprofene.", "codeina", "terapia", Asserzione::Presente},
      {"Il febuxostat, suggerito dal reumatologo in aprile, è ben tollerato.", "febuxostat", "terapia",
       Asserzione::Presente},
      {"Teriparatide consigliato nel 2024 ma sospeso per nausea, poi ripreso.", "teriparatide", "terapia",
       Asserzione::Presente},
      {"Ernioplastica inguinale eseguita nel 2019; non ancora programmata la colecistectomia.", "ernioplastica",
       "procedura", Asserzione::Presente},
      {"Linfoma trattato con immunoterapia, mai iniziata la radioterapia.", "linfoma", "condizione",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// An operation with a surgical indication, or told in the future before its name, is not done;
// one carried or done stays, a future verb after it included. A course «al termine» of which the
// sentence speaks in the past is over; one whose end is still to come is not.
TEST_F(AssertionTest, OperationsToComeAndCoursesAtTheirEnd) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Stenosi del canale con indicazione chirurgica a laminectomia decompressiva.", "laminectomia", "procedura",
       Asserzione::Programmata},
      {"La cataratta verrà trattata dopo la vitrectomia dell'occhio destro.", "vitrectomia", "procedura",
       Asserzione::Programmata},
      {"Si ricovererà per la sostituzione valvolare.", "sostituzione valvolare", "procedura", Asserzione::Programmata},
      {"Laminectomia decompressiva nel 2019; sarà rivalutato tra sei mesi.", "laminectomia", "procedura",
       Asserzione::Presente},
      {"Dopo la vitrectomia del 2021 la cataratta verrà trattata in day surgery.", "vitrectomia", "procedura",
       Asserzione::Presente},
      {"Portatore di pacemaker bicamerale dal 2018, che sarà sostituito a fine batteria.", "pacemaker", "dispositivo",
       Asserzione::Presente},
      {"Alla fine della radioterapia, nel 2024, remissione completa.", "radioterapia", "terapia", Asserzione::Risolta},
      {"A conclusione della immunoterapia con pembrolizumab la TC era negativa.", "immunoterapia", "terapia",
       Asserzione::Risolta},
      {"Alla fine della radioterapia sarà eseguita una RM di controllo.", "radioterapia", "terapia",
       Asserzione::Presente},
      {"A conclusione della immunoterapia, prevista a giugno, ripeteranno la PET.", "immunoterapia", "terapia",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A feature tied to a past episode («nel 2021 episodio … con», «ricoverata nel 2023 … con …
// acuta») is over with it; the same feature of an episode going on, a chronic feature an
// admission found, or a feature across a clause from the episode stays.
TEST_F(AssertionTest, FeaturesOfAPastEpisode) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Nel 2019 fase maniacale con deliri di grandezza, trattata con aloperidolo.", "deliri", Asserzione::Risolta},
      {"Precedente crisi caratterizzata da allucinazioni uditive.", "allucinazioni", Asserzione::Risolta},
      {"Degenza nel 2020 per colangite con sepsi acuta da E. coli.", "sepsi", Asserzione::Risolta},
      {"Fase maniacale in corso con deliri di grandezza.", "deliri", Asserzione::Presente},
      {"Crisi in atto dal gennaio 2026 caratterizzata da allucinazioni uditive.", "allucinazioni", Asserzione::Presente},
      {"Degenza nel 2020 per colangite con cirrosi biliare.", "cirrosi biliare", Asserzione::Presente},
      {"Fase maniacale nel 2019; oggi umore deflesso con deliri di colpa.", "deliri", Asserzione::Presente},
      {"Nel 2019 fase maniacale, ora ipomania con deliri di grandezza.", "deliri", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "condizione");
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
    EXPECT_EQ(TrattoDiEpisodioPassato(v), c.want == Asserzione::Risolta) << c.text;
  }
}

TEST_F(AssertionTest, DrugTakenUpAgainByAPronoun) {
  struct Case {
    std::string text, mention, next, want;
  } cases[] = {
      {"Le era stato consigliato l'edoxaban a marzo; dice di non averlo mai iniziato.", "edoxaban", "", "negata"},
      {"Prescritto il pantoprazolo in dimissione, ma non l'ha mai ritirato in farmacia.", "pantoprazolo", "", "negata"},
      {"Assume il losartan da anni. Le era stata prescritta l'ezetimibe, ma non l'ha mai ritirata.", "ezetimibe", "",
       "negata"},
      {"Assume il losartan da anni. Le era stata prescritta l'ezetimibe, ma non l'ha mai ritirata.", "losartan",
       "ezetimibe", "presente"},
      {"Con il losartan non ha mai avuto effetti collaterali.", "losartan", "", "presente"},
      {"Non ha mai avuto effetti collaterali con il losartan.", "losartan", "", "presente"},
      {"Non assume farmaci per i disturbi del sonno, né benzodiazepine.", "benzodiazepine", "", "negata"},
      {"Assume la levotiroxina ogni mattina; non l'ha mai sospesa.", "levotiroxina", "", "presente"},
      {"Le era stato consigliato l'edoxaban. Controlli regolari. Riferisce di non averlo mai iniziato.", "edoxaban", "",
       "presente"},
  };
  for (const auto& c : cases) {
    std::string lower = text::ToLowerKeep(c.text);
    size_t at = lower.find(c.mention);
    ASSERT_NE(at, std::string::npos) << c.mention;
    size_t next = c.next.empty() ? lower.size() : lower.find(c.next);
    Verdetto v = AssertionScan(lower).At(at, at + c.mention.size(), "terapia", next);
    EXPECT_EQ(NomeAsserzione(v.stato), c.want) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A placement or an operation only asked for, booked, awaited or foreseen is planned; one done
// stays, and an operation awaited does not make the disease it is for a plan. A device, a
// prosthesis or a stoma is judged as a device, any other condition as a condition.
TEST_F(AssertionTest, PlacementOnlyPlanned) {
  EXPECT_EQ(TipoCondizione("portatore_pacemaker"), "dispositivo");
  EXPECT_EQ(TipoCondizione("peg_portatore"), "dispositivo");
  EXPECT_EQ(TipoCondizione("protesi_articolare"), "dispositivo");
  EXPECT_EQ(TipoCondizione("blocco_av"), "condizione");
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Valutare il posizionamento di pacemaker definitivo.", "pacemaker", "condizione", Asserzione::Programmata},
      {"In attesa dell'impianto di defibrillatore.", "defibrillatore", "condizione", Asserzione::Programmata},
      {"Prenotato l'intervento di artroprotesi dell'anca.", "artroprotesi", "condizione", Asserzione::Programmata},
      {"Inserito in lista operatoria per colecistectomia.", "colecistectomia", "procedura", Asserzione::Programmata},
      {"Pacemaker definitivo impiantato nel 2019, controllo del dispositivo regolare.", "pacemaker", "condizione",
       Asserzione::Presente},
      {"In attesa di intervento chirurgico per carcinoma del colon.", "carcinoma", "condizione", Asserzione::Presente},
      // A device or prosthesis foreseen is a plan; a treatment foreseen for a disease leaves the
      // disease present, and a check foreseen after an implant leaves the implant.
      {"Protesi totale di ginocchio sinistro prevista per marzo 2027.", "protesi totale", "dispositivo",
       Asserzione::Programmata},
      {"Sarà sottoposto a impianto di defibrillatore.", "defibrillatore", "dispositivo", Asserzione::Programmata},
      {"Carcinoma mammario per cui è prevista chemioterapia adiuvante.", "carcinoma", "condizione",
       Asserzione::Presente},
      {"Protesi totale di ginocchio impiantata nel 2022, controllo previsto tra un anno.", "protesi totale",
       "dispositivo", Asserzione::Presente},
      // Under evaluation or discussion: the placement, not a change to a device in place.
      {"Impianto di defibrillatore, in valutazione presso l'ambulatorio aritmie.", "defibrillatore", "dispositivo",
       Asserzione::Programmata},
      {"Gastrostomia endoscopica: indicazione in discussione.", "gastrostomia", "dispositivo", Asserzione::Programmata},
      {"Si discute con i familiari il posizionamento di PEG.", "peg", "dispositivo", Asserzione::Programmata},
      {"Defibrillatore impiantato nel 2020, in valutazione la sostituzione del generatore.", "defibrillatore",
       "dispositivo", Asserzione::Presente},
      {"Portatrice di PEG dal 2023, da discutere la sostituzione della sonda.", "peg", "dispositivo",
       Asserzione::Presente},
      {"Cardiopatia ischemica, in discussione la rivascolarizzazione.", "cardiopatia ischemica", "condizione",
       Asserzione::Presente},
      // Judged useful is advised, not in use; useful to go on with it is one in use.
      {"Sarebbe utile ventilazione non invasiva notturna, il paziente si riserva.", "ventilazione non invasiva",
       "dispositivo", Asserzione::Programmata},
      {"Utile posizionamento di PEG per il calo ponderale.", "peg", "dispositivo", Asserzione::Programmata},
      {"Buon adattamento: utile proseguire la ventilazione non invasiva notturna in uso dal 2023.",
       "ventilazione non invasiva", "dispositivo", Asserzione::Presente},
      {"Ventilazione non invasiva notturna utile al controllo dell'ipercapnia.", "ventilazione non invasiva",
       "dispositivo", Asserzione::Presente},
      {"Ventilazione non invasiva giudicata non utile.", "ventilazione non invasiva", "dispositivo",
       Asserzione::Negata},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A transplant the patient waits for or is being assessed for is a plan, however the list or the
// assessment is worded; a transplant done stays, and a waiting word after it speaks of something
// else.
TEST_F(AssertionTest, TransplantOnlyAwaited) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Inserita nella lista per trapianto di fegato dal 2024.", "trapianto di fegato", "dispositivo",
       Asserzione::Programmata},
      {"Giudicato idoneo al trapianto cardiaco, attende la chiamata.", "trapianto cardiaco", "dispositivo",
       Asserzione::Programmata},
      {"Prosegue l'iter per il trapianto renale.", "trapianto renale", "procedura", Asserzione::Programmata},
      {"In attesa del trapianto di polmone presso il centro regionale.", "trapianto di polmone", "dispositivo",
       Asserzione::Programmata},
      {"Studio di idoneita' al trapianto renale tuttora in corso.", "trapianto renale", "procedura",
       Asserzione::Programmata},
      {"Trapianto di rene nel 2017, graft funzionante.", "trapianto di rene", "dispositivo", Asserzione::Presente},
      {"Trapianto epatico nel 2015, ora in lista per colecistectomia.", "trapianto epatico", "dispositivo",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A status held over a span its clause closes with an end year ended then; an open span, a
// sentence that says it goes on or came back, or a span of another clause leaves it carried.
TEST_F(AssertionTest, StatusOverASpanThatEnded) {
  struct Case {
    std::string text, mention;
    bool over;
  } cases[] = {
      {"Trattamento emodialitico trisettimanale dal 2013 al 2017, successivamente trapianto di rene.",
       "trattamento emodialitico", true},
      {"Dialisi peritoneale da marzo 2009 a giugno 2012, poi trapianto renale da vivente.", "dialisi peritoneale",
       true},
      {"In emodialisi tra il 2015 e il 2019, quindi trapianto.", "emodialisi", true},
      {"Trattamento emodialitico trisettimanale dal 2013, tuttora in corso.", "trattamento emodialitico", false},
      {"Emodialisi dal 2010 al 2014, ripresa nel 2022 dopo il rigetto del graft.", "emodialisi", false},
      {"Emodialisi trisettimanale; diabete noto dal 2001 al controllo del 2019.", "emodialisi", false},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "dispositivo");
    EXPECT_EQ(PeriodoConcluso(v), c.over) << c.text << " innesco=" << v.innesco;
  }
  // A condition's years of course («diabete dal 2001 al 2019») say nothing of a status ended.
  EXPECT_EQ(Of("Diabete mellito tipo 2 dal 2001 al 2019 in metformina.", "diabete mellito", "condizione").stato,
            Asserzione::Presente);
}

// A trouble that disappeared is over, while a disappearance the sentence names as a finding
// («scomparsa dei polsi») or only partial is not.
TEST_F(AssertionTest, TroublesThatDisappeared) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Bradicardia sinusale durante terapia con atenololo, scomparsa dopo la sospensione.", "bradicardia",
       "condizione", Asserzione::Risolta},
      {"Arteriopatia obliterante con scomparsa dei polsi pedidi.", "arteriopatia", "condizione",
       Asserzione::Presente},
      {"Edema declive non del tutto scomparso con il diuretico.", "edema", "condizione", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

TEST_F(AssertionTest, BrokenTableStopsTheStart) {
  for (std::string bad : {R"({"asserzione": {"precedenza": ["boh"]}})",
                          R"({"asserzione": {"precedenza": [], "inneschi": [{"frase": "x", "categoria": "negata", "direzione": "su"}]}})",
                          R"({"asserzione": {"precedenza": [], "liste_caricate": [{"lista": "nessuna", "categoria": "negata", "direzione": "avanti"}]}})"}) {
    auto r = testutil::WithDocument("negation_patterns.json", bad, loadNegationPatterns);
    EXPECT_FALSE(r.has_value()) << bad;
  }
  ASSERT_TRUE(loadNegationPatterns().has_value());
  EXPECT_GT(assertionRowCount(), negationPatterns().prefixExact.size());
}

DocParsed Referto(std::string text) {
  DocParsed d;
  d.NomeFile = "visita_2025.rtf";
  d.TipoReferto = "Visita Specialistica";
  d.DataDocumento = *MakeDate(2025, 5, 14);
  d.Testo = std::move(text);
  return d;
}

std::vector<std::string> Names(const std::vector<ClinicalTag>& tags, std::string_view cat) {
  std::vector<std::string> out;
  for (const auto& t : testutil::TagsOf(tags, cat)) out.push_back(t.Nome);
  return out;
}

bool Has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// What the tagger records no longer carries what the report advises against, denies, only
// proposes or gives to someone else; the same words stated of the patient still do.
TEST_F(AssertionTest, TaggerLeavesOutWhatIsNotThePatients) {
  struct Case {
    std::string text, cat, name;
    bool want;
  } cases[] = {
      {"Gastropatia erosiva. Evitare l'uso di antinfiammatori non steroidei e di ketoprofene.", "terapia",
       "antinfiammatorio", false},
      {"Lombalgia. Ketoprofene 100 mg al bisogno.", "terapia", "antinfiammatorio", true},
      {"Intervento di mastectomia. Non sussiste indicazione a radioterapia complementare.", "terapia", "radioterapia",
       false},
      {"Intervento di mastectomia. Eseguita radioterapia complementare sulla parete toracica.", "terapia",
       "radioterapia", true},
      {"BPCO con ipercapnia. Si invia a valutazione polisonnografica per eventuale ventilazione meccanica domiciliare.",
       "condizione", "supporto_respiratorio", false},
      {"BPCO con ipercapnia, in ventilazione meccanica domiciliare notturna dal 2021.", "condizione",
       "supporto_respiratorio", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Has(Names(TagDocument(Referto(c.text)), c.cat), c.name), c.want) << c.text;
}

// An anamnesis list denies a finding after it, one line each («… negato», «…: nessuna», «… | NO»,
// «… non nota», «…: non riferite»): the finding is no condition, and the denial stays on its line,
// leaving the next line's finding the patient's. A disease whose onset alone is unknown, and one the
// row answers «sì», stay.
TEST_F(AssertionTest, DenialWrittenAfterTheFindingHoldsItsLineOnly) {
  struct Case {
    std::string text, name;
    bool want;
  } cases[] = {
      {"Anamnesi:\nScompenso cardiaco negato\nGotta in terapia con allopurinolo.", "scompenso_cardiaco", false},
      {"Anamnesi:\nScompenso cardiaco negato\nGotta in terapia con allopurinolo.", "gotta", true},
      {"Anamnesi:\nAllergie: nessuna\nFibrillazione atriale permanente in terapia con apixaban.", "fibrillazione_atriale",
       true},
      {"Anamnesi:\nCirrosi epatica | NO\nIctus ischemico nel 2019 con esiti.", "cirrosi_epatica", false},
      {"Anamnesi:\nCirrosi epatica | NO\nIctus ischemico nel 2019 con esiti.", "ictus", true},
      {"Anamnesi:\nCrisi epilettiche: non riferite\nIpotiroidismo in terapia con levotiroxina.", "epilessia", false},
      {"Anamnesi:\nCrisi epilettiche: non riferite\nIpotiroidismo in terapia con levotiroxina.", "ipotiroidismo", true},
      {"Anamnesi:\nVasculopatia cerebrale non nota\nIpotiroidismo in terapia con levotiroxina.", "encefalopatia_vascolare",
       false},
      {"Anamnesi:\nVasculopatia cerebrale non nota\nIpotiroidismo in terapia con levotiroxina.", "ipotiroidismo", true},
      {"Anamnesi:\nGotta: non nota l'epoca di insorgenza, in terapia con allopurinolo.", "gotta", true},
      {"Non nota l'epoca d'esordio del diabete mellito tipo 2, in terapia con metformina.", "diabete_tipo2", true},
      {"Anamnesi:\nFibrillazione atriale: sì, in terapia con apixaban.", "fibrillazione_atriale", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Has(Names(TagDocument(Referto(c.text)), "condizione"), c.name), c.want) << c.text << " [" << c.name << "]";
}

std::string ConditionLabel(const std::vector<ClinicalTag>& tags, std::string_view name) {
  for (const auto& t : tags)
    if (t.Categoria == "condizione" && t.Nome == name) return t.Modifiers.Sedi.empty() ? "" : t.Modifiers.Sedi.front();
  return "?";
}

// A relative's illness lends the patient's own condition neither its site nor its treatment.
TEST_F(AssertionTest, RelativesSentenceLendsNothingToThePatientsCondition) {
  auto tags = TagDocument(Referto(
      "La madre e' stata operata per un carcinoma dell'ovaio. La paziente e' affetta da carcinoma duttale della "
      "mammella sinistra, pT2 N1 M0."));
  for (const auto& t : tags)
    if (t.Categoria == "condizione" && t.Nome == "neoplasia_attiva") {
      for (const auto& s : t.Modifiers.Sedi) EXPECT_EQ(s.find("ovai"), std::string::npos) << s;
      for (const auto& q : t.Modifiers.Qualificatori) EXPECT_NE(q, "operata");
    }
  // The near-miss: the patient's own operation stays hers.
  auto own = TagDocument(Referto("La paziente e' stata operata per un carcinoma dell'ovaio nel 2019."));
  bool operated = false;
  for (const auto& t : own)
    if (t.Categoria == "condizione" && t.Nome.starts_with("neoplasia"))
      for (const auto& q : t.Modifiers.Qualificatori) operated = operated || q.starts_with("operat");
  EXPECT_TRUE(operated);
}

// The assertion of each occurrence of `mention` in a report, read as the record reads it: with the
// report's prepared text, its line breaks and its sections.
std::vector<Asserzione> Each(const std::string& text, const std::string& mention, std::string_view tipo) {
  DocParsed d = Referto(text);
  auto record = BuildRecord({d}, {});
  std::vector<Asserzione> out;
  for (const auto& m : Occorrenze(record[0], {text::ToLower(mention)}, tipo)) out.push_back(m.Stato);
  return out;
}

std::vector<std::string> Named(const std::vector<Asserzione>& v) {
  std::vector<std::string> out;
  for (Asserzione a : v) out.emplace_back(NomeAsserzione(a));
  return out;
}

// A family-history section gives every mention in it to the relatives, whether or not its line
// names one, up to the next heading; the patient's own same illness under the next heading, and
// what follows an empty or a mixed family section, a blank line or «la paziente», stay the
// patient's.
TEST_F(AssertionTest, FamilySectionHoldsUntilTheNextHeading) {
  using A = Asserzione;
  struct Case {
    std::string text, mention, tipo;
    std::vector<Asserzione> want;
  } cases[] = {
      {"Anamnesi familiare:\nPadre iperteso.\nGlaucoma cronico. Gotta in terapia con allopurinolo.\n"
       "Anamnesi patologica remota:\nGotta dal 2018.\nTerapia: allopurinolo 300 mg.",
       "gotta", "condizione", {A::Familiare, A::Presente}},
      {"Anamnesi familiare:\nPadre iperteso.\nGlaucoma cronico. Gotta in terapia con allopurinolo.\n"
       "Anamnesi patologica remota:\nGotta dal 2018.\nTerapia: allopurinolo 300 mg.",
       "allopurinolo", "terapia", {A::Familiare, A::Presente}},
      {"A.F.: psoriasi, vitiligine (zia paterna).\nA.P.R.: vitiligine dal 2010.", "psoriasi", "condizione",
       {A::Familiare}},
      {"A.F.: psoriasi, vitiligine (zia paterna).\nA.P.R.: vitiligine dal 2010.", "vitiligine", "condizione",
       {A::Familiare, A::Presente}},
      // A relative's line with a «label:» stays inside; a heading without relatives closes.
      {"Anamnesi familiare:\nNonna materna: morbo di Alzheimer\nEpilessia\nEsame obiettivo: epilessia nota, "
       "non deficit.",
       "epilessia", "condizione", {A::Familiare, A::Presente}},
      {"Familiarità: sordità congenita. Sordità in trattamento con protesi acustica.\nDiagnosi: ipoacusia.",
       "sordità", "condizione", {A::Familiare, A::Familiare}},
      // Near-misses: the section is empty, mixed, closed by a blank line or by the patient.
      {"A.F.: negativa. Psoriasi in trattamento topico.", "psoriasi", "condizione", {A::Presente}},
      {"Anamnesi familiare e fisiologica: madre diabetica. Psoriasi da dieci anni.", "psoriasi", "condizione",
       {A::Presente}},
      {"Familiarità: ipercolesterolemia.\n\nRiferisce cefalea tensiva da anni.", "cefalea", "condizione",
       {A::Presente}},
      {"Anamnesi familiare: padre con BPCO. La paziente riferisce asma bronchiale.", "asma", "condizione",
       {A::Presente}},
      {"Anamnesi familiare: madre con artrite reumatoide. Nega allergie. Psoriasi dal 2015.", "psoriasi",
       "condizione", {A::Presente}},
      // A family line headed by its positive answer with no colon.
      {"A.F. positiva per vitiligine (zia paterna).\nAnamnesi patologica remota: vitiligine dal 2010.", "vitiligine",
       "condizione", {A::Familiare, A::Presente}},
  };
  for (const auto& c : cases) EXPECT_EQ(Named(Each(c.text, c.mention, c.tipo)), Named(c.want)) << c.text << " [" << c.mention << "]";
}

// A question the report answers itself: «no» denies what it asks, «sì» does not; a state that
// regressed, or a course its clause gives as over, is over however far the words stand; one the
// report gives as running is not.
TEST_F(AssertionTest, AnsweredQuestionsAndCompletedCourses) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Pregressa neoplasia del rene? No, esclusa alla TC del 2022.", "neoplasia del rene", "condizione",
       Asserzione::Negata},
      {"Pregressa neoplasia del rene? Mai accertata.", "neoplasia del rene", "condizione", Asserzione::Negata},
      {"Pregressa neoplasia del rene? Sì, nefrectomia nel 2015.", "neoplasia del rene", "condizione",
       Asserzione::Risolta},
      {"Neoplasia del rene operata nel 2015. Nessun altro problema? No.", "neoplasia del rene", "condizione",
       Asserzione::Presente},
      {"Afasia regredita completamente.", "afasia", "condizione", Asserzione::Risolta},
      {"Afasia in miglioramento, disartria regredita.", "afasia", "condizione", Asserzione::Presente},
      {"Chemioterapia adiuvante secondo schema FOLFOX con oxaliplatino e fluorouracile: completati 12 cicli.",
       "chemioterapia", "terapia", Asserzione::Risolta},
      {"Pembrolizumab: ultimo ciclo a gennaio 2025.", "pembrolizumab", "terapia", Asserzione::Risolta},
      {"Tamoxifene assunto per cinque anni: terminato nel 2019.", "tamoxifene", "terapia",
       Asserzione::Risolta},
      {"In corso il quarto ciclo di chemioterapia con carboplatino.", "carboplatino", "terapia", Asserzione::Presente},
      {"Chemioterapia con carboplatino: eseguiti 3 cicli su 6 previsti.", "chemioterapia", "terapia",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    auto got = Each(c.text, c.mention, c.tipo);
    ASSERT_FALSE(got.empty()) << c.text;
    EXPECT_EQ(NomeAsserzione(got.front()), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "]";
  }
}

// A finding written as a line's heading is denied by a value that denies it after the colon; a
// value that says how the disease goes («compensata», «in discreto controllo», «non segni di
// riacutizzazione»), a denial that names something else («no insulina») or a colon in the middle of
// a sentence leave it there.
TEST_F(AssertionTest, HeadingDeniedByItsValue) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Anamnesi:\nInsufficienza cardiaca: non segni clinici.\nIpertensione arteriosa.", "insufficienza cardiaca",
       Asserzione::Negata},
      {"Anamnesi:\nCardiopatia ischemica: non segni clinici di scompenso.", "cardiopatia ischemica",
       Asserzione::Presente},
      {"Anamnesi:\nSindrome depressiva: nessun elemento in atto.", "sindrome depressiva", Asserzione::Negata},
      {"Anamnesi:\n- Cardiopatia ischemica: non evidenze strumentali.", "cardiopatia ischemica", Asserzione::Negata},
      {"Anamnesi:\nAngor: assente.", "angor", Asserzione::Negata},
      {"Anamnesi:\nInsufficienza cardiaca: compensata con la terapia diuretica.", "insufficienza cardiaca",
       Asserzione::Presente},
      {"Anamnesi:\nInsufficienza cardiaca: non segni di riacutizzazione.", "insufficienza cardiaca",
       Asserzione::Presente},
      {"Anamnesi:\nDiabete mellito tipo 2: in discreto controllo metabolico.", "diabete mellito",
       Asserzione::Presente},
      {"Anamnesi:\nDiabete mellito tipo 2: no insulina, solo metformina.", "diabete mellito", Asserzione::Presente},
      {"Ricoverato per insufficienza cardiaca: non segni di congestione alla dimissione.", "insufficienza cardiaca",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    auto got = Each(c.text, c.mention, "condizione");
    ASSERT_FALSE(got.empty()) << c.text;
    EXPECT_EQ(NomeAsserzione(got.front()), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "]";
  }
}

// A drug taken up to a date is over; taken up to now, or to the next visit, it goes on.
TEST_F(AssertionTest, DrugTakenUpToADate) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Anastrozolo assunto fino a febbraio 2025.", "anastrozolo", Asserzione::Risolta},
      {"Terapia con exemestane, assunta fino al 2024 e poi sospesa.", "exemestane", Asserzione::Risolta},
      {"Anastrozolo assunto fino ad oggi con buona tolleranza.", "anastrozolo", Asserzione::Presente},
      {"Anastrozolo da proseguire fino al prossimo controllo.", "anastrozolo", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    auto got = Each(c.text, c.mention, "terapia");
    ASSERT_FALSE(got.empty()) << c.text;
    EXPECT_EQ(NomeAsserzione(got.front()), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "]";
  }
}

// A finding left to be confirmed, excluded or weighed against another is no diagnosis, and a drug
// to avoid or not indicated is no therapy, on whichever side of the mention the words stand; the
// same words about something else, or a drug given, leave the mention as it is.
TEST_F(AssertionTest, PossibilitiesAndDrugsNotGiven) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Steatosi epatica da confermare con ecografia.", "steatosi epatica", "condizione", Asserzione::Programmata},
      {"Celiachia da escludere con dosaggio degli anticorpi.", "celiachia", "condizione", Asserzione::Programmata},
      {"Artrite psoriasica in diagnosi differenziale con artrite reumatoide.", "artrite psoriasica", "condizione",
       Asserzione::Programmata},
      {"Dolore forse di origine radicolare.", "radicolare", "condizione", Asserzione::Programmata},
      {"Steatosi epatica confermata all'ecografia; celiachia da escludere.", "steatosi epatica", "condizione",
       Asserzione::Presente},
      {"Da evitare il diltiazem per la bradicardia.", "diltiazem", "terapia", Asserzione::Sconsigliata},
      {"Enoxaparina non indicata per basso rischio.", "enoxaparina", "terapia", Asserzione::Negata},
      {"Enoxaparina 4000 UI per 30 giorni; evitare sforzi.", "enoxaparina", "terapia", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    auto got = Each(c.text, c.mention, c.tipo);
    ASSERT_FALSE(got.empty()) << c.text;
    EXPECT_EQ(NomeAsserzione(got.front()), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "]";
  }
}

std::string StatoOf(const std::vector<ClinicalTag>& tags, std::string_view valore) {
  for (const auto& t : tags)
    if (t.Categoria == "terapia" && text::ToLower(t.Valore) == valore) return t.StatoTerapia;
  return "?";
}

// What the tagger makes of it: the relatives' section and the question answered «no» give the
// patient no condition, drug or procedure; a course given as over is tagged concluded unless its
// sentence says it goes on.
TEST_F(AssertionTest, TaggerKeepsFamilySectionsQuestionsAndEndedCourses) {
  auto family = TagDocument(Referto(
      "Anamnesi familiare:\nPadre deceduto per ictus.\nFibrillazione atriale in terapia con warfarin. "
      "Intervento di bypass aortocoronarico.\n\nAnamnesi patologica remota:\nIpotiroidismo in terapia con "
      "levotiroxina."));
  auto conds = Names(family, "condizione");
  EXPECT_FALSE(Has(conds, "fibrillazione_atriale"));
  EXPECT_TRUE(Has(conds, "ipotiroidismo"));
  EXPECT_EQ(StatoOf(family, "warfarin"), "?");
  EXPECT_EQ(StatoOf(family, "levotiroxina"), "in corso");
  EXPECT_TRUE(testutil::TagsOf(family, "procedura").empty());

  auto asked = Names(TagDocument(Referto("Anamnesi: pregresso carcinoma della tiroide? No: escluso dall'agoaspirato. "
                                         "Ipertensione arteriosa.")),
                     "condizione");
  EXPECT_FALSE(std::any_of(asked.begin(), asked.end(), [](const std::string& n) { return n.starts_with("neoplasia"); }));
  auto answeredYes = Names(TagDocument(Referto("Anamnesi: pregresso carcinoma della tiroide? Sì, tiroidectomia totale nel 2016.")),
                           "condizione");
  EXPECT_TRUE(std::any_of(answeredYes.begin(), answeredYes.end(), [](const std::string& n) { return n.starts_with("neoplasia"); }));

  struct Course {
    std::string text, drug, want;
  } courses[] = {
      {"Decorso: chemioterapia adiuvante secondo schema FOLFOX (oxaliplatino e fluorouracile): completati 12 cicli, "
       "ultimo il 10/01/2025.",
       "chemioterapia", "concluso"},
      {"Decorso: in corso chemioterapia adiuvante secondo schema FOLFOX (oxaliplatino e fluorouracile): completati 6 "
       "cicli su 12.",
       "chemioterapia", "in corso"},
  };
  for (const auto& c : courses) EXPECT_EQ(StatoOf(TagDocument(Referto(c.text)), c.drug), c.want) << c.text;
}

// The record: every tag of a report becomes a mention with its sentence, section, date and
// assertion, in the report's entry of the record with the report's type, date and reliability.
TEST_F(AssertionTest, RecordCarriesSentenceSectionDateAndAssertion) {
  DocParsed d = Referto(
      "Anamnesi: ipertensione arteriosa dal 2015.\nDiagnosi: fibrillazione atriale permanente.\nTerapia in corso: "
      "bisoprololo 2,5 mg. Evitare ketoprofene.");
  d.DataInaffidabile = true;
  auto tags = TagDocument(d);
  auto record = BuildRecord({d}, tags);
  ASSERT_EQ(record.size(), 1u);
  const RefertoAnnotato& r = record[0];
  EXPECT_EQ(r.NomeFile, d.NomeFile);
  EXPECT_EQ(r.TipoReferto, d.TipoReferto);
  EXPECT_TRUE(r.DataInaffidabile);
  const Menzione* fa = nullptr;
  for (const auto& m : r.Menzioni)
    if (m.Tipo == "condizione" && m.Nome == "fibrillazione_atriale") fa = &m;
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->Stato, Asserzione::Presente);
  EXPECT_EQ(fa->Sezione, "diagnosi");
  EXPECT_NE(fa->Frase.find("fibrillazione atriale permanente"), std::string::npos) << fa->Frase;
  EXPECT_EQ(fa->Frase.find("bisoprololo"), std::string::npos) << fa->Frase;

  // Look-ups answer in mentions too: the drug to avoid is found, and marked.
  auto found = Occorrenze(r, {"ketoprofene", "bisoprololo"}, "terapia");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Valore, "bisoprololo");
  EXPECT_EQ(found[0].Stato, Asserzione::Presente);
  EXPECT_EQ(found[1].Stato, Asserzione::Sconsigliata);
  EXPECT_FALSE(DelPaziente(found[1]));
}

}  // namespace
}  // namespace breluna::engine
namespace breluna::engine {
namespace {

// An acute complication or an infection of one part is over when an operation names it as its
// reason, or when a favourable outcome is written after its treatment; the same words of a
// complication the operation left aside, of one only awaiting it, of a chronic disease named as
// the reason, or of an outcome written unfavourable leave it as it stands.
TEST_F(AssertionTest, ComplicationEndedByItsOperationOrAGoodOutcome) {
  struct Case {
    std::string text, mention, tipo;
    Asserzione want;
  } cases[] = {
      {"Nel 2023 disarticolazione della falange distale del III dito della mano destra per osteomielite.",
       "osteomielite", "complicanza", Asserzione::Risolta},
      {"Intervento per peritonite stercoracea nel 2020, poi benessere.", "peritonite", "complicanza",
       Asserzione::Risolta},
      {"Amputazione del II dito per gangrena; osteomielite del calcagno in terapia.", "osteomielite", "complicanza",
       Asserzione::Presente},
      {"Osteomielite calcaneare in paziente amputato al I dito.", "osteomielite", "complicanza", Asserzione::Presente},
      {"In attesa di intervento per occlusione intestinale.", "occlusione intestinale", "complicanza",
       Asserzione::Presente},
      {"Amputazione transtibiale destra per arteriopatia obliterante.", "arteriopatia obliterante", "condizione",
       Asserzione::Presente},
      {"Ascesso perianale nel 2022, trattato con incisione e drenaggio: esito favorevole.", "ascesso perianale",
       "complicanza", Asserzione::Risolta},
      {"Distacco di retina OS operato con cerchiaggio sclerale: retina adesa.", "distacco di retina", "complicanza",
       Asserzione::Risolta},
      {"Ascesso perianale trattato con incisione: esito sfavorevole, fistola persistente.", "ascesso perianale",
       "complicanza", Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, c.tipo);
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " innesco=" << v.innesco;
  }
  // The record writes why the complication is over, so the healed-condition step reads it.
  EXPECT_EQ(Of("Amputazione del dito per osteomielite.", "osteomielite", "complicanza").innesco,
            std::string(kCausaDellIntervento) + " (amputazione)");
}

// A doubt written after the finding («non escludibile», «verosimile») or a finding written as the
// ground of a hypothesis («sulla base dell'ipertrofia … non si esclude …») is no established
// finding; «si esclude» denies what follows it, and a diagnosis beside which something else is
// not excluded stays.
TEST_F(AssertionTest, HypothesesNotExcludedAndTheirGround) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Non escludibile una sarcoidosi polmonare.", "sarcoidosi", Asserzione::Programmata},
      {"Sarcoidosi polmonare non escludibile: si richiede TC del torace.", "sarcoidosi", Asserzione::Programmata},
      {"Sarcoidosi polmonare verosimile.", "sarcoidosi", Asserzione::Programmata},
      {"Sulla base dell'ipertrofia ventricolare sinistra non si esclude una cardiopatia ipertensiva.",
       "ipertrofia ventricolare", Asserzione::Programmata},
      {"Sulla base dell'ipertrofia ventricolare sinistra non si esclude una cardiopatia ipertensiva.",
       "cardiopatia ipertensiva", Asserzione::Programmata},
      {"Sulla base dell'ipertrofia ventricolare sinistra si esclude una cardiomiopatia dilatativa.",
       "ipertrofia ventricolare", Asserzione::Presente},
      {"Sulla base dell'ipertrofia ventricolare sinistra si esclude una cardiomiopatia dilatativa.",
       "cardiomiopatia dilatativa", Asserzione::Negata},
      {"Cardiopatia ipertensiva in cui non si esclude una componente ischemica.", "cardiopatia ipertensiva",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "condizione");
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " [" << c.mention << "] innesco=" << v.innesco;
  }
}

// A symptom the sentence says is no longer expressed or reported at its end is over; the words
// «non più» of another finding after a comma leave it as it is.
TEST_F(AssertionTest, SymptomNoLongerExpressed) {
  struct Case {
    std::string text, mention;
    Asserzione want;
  } cases[] = {
      {"Alla dimissione umore in asse, allucinazioni uditive non più riferite, critica discreta.",
       "allucinazioni uditive", Asserzione::Risolta},
      {"Ideazione delirante non piu' espressa.", "ideazione delirante", Asserzione::Risolta},
      {"Persistono allucinazioni uditive, non più riferita l'insonnia.", "allucinazioni uditive", Asserzione::Presente},
      {"Ideazione delirante non più espressa a parole ma agita nel comportamento.", "ideazione delirante",
       Asserzione::Presente},
  };
  for (const auto& c : cases) {
    Verdetto v = Of(c.text, c.mention, "condizione");
    EXPECT_EQ(NomeAsserzione(v.stato), NomeAsserzione(c.want)) << c.text << " innesco=" << v.innesco;
  }
}

}  // namespace
}  // namespace breluna::engine
