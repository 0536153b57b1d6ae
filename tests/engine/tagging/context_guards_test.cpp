#include "engine/tagging/context_guards.h"

#include <gtest/gtest.h>

#include <cctype>

#include "engine/matcher_tables.h"

namespace breluna::engine {
namespace {

class ContextGuardsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LoadMatcherTables(); }
};

// Each row: a lower-cased text, the keyword (its last occurrence is tested) and the answer.
struct Case {
  std::string text, kw;
  bool want;
};

size_t At(const Case& c) { return c.text.rfind(c.kw); }

TEST_F(ContextGuardsTest, Uncertainty) {
  struct U {
    std::string text, kw, cond;
    bool want;
  } cases[] = {
      {"sospetto di stenosi carotidea", "stenosi", "stenosi_carotidea", true},
      {"sospetto clinico; stenosi carotidea", "stenosi", "stenosi_carotidea", false},
      {"sospetto clinico. stenosi carotidea", "stenosi", "stenosi_carotidea", false},
      {"sospetto " + std::string(70, 'x') + " stenosi", "stenosi", "stenosi_carotidea", false},  // beyond 60 bytes
      {"quadro probabile di malattia di alzheimer", "alzheimer", "alzheimer", false},
      {"quadro probabile di malattia di alzheimer", "alzheimer", "Alzheimer", false},
      {"quadro di sospetta malattia di alzheimer", "alzheimer", "alzheimer", true},
      {"quadro probabile di stenosi carotidea", "stenosi", "stenosi_carotidea", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hasUncertaintyPrefixCond(c.text, c.text.rfind(c.kw), c.cond), c.want) << c.text << " / " << c.cond;
}

TEST_F(ContextGuardsTest, FamilyHistory) {
  Case cases[] = {
      {"diabete mellito (padre) in terapia", "diabete", true},
      {"diabete mellito (compadre)", "diabete", false},          // relative inside a word
      {"diabete mellito. (padre)", "diabete", false},             // bracket after the period
      {"padre affetto da diabete", "diabete", true},
      {"padre operato di ernia e diabete", "diabete", true},
      {"padre iperteso, paziente con diabete", "diabete", false},
      {"nonno, zio con diabete", "diabete", true},                // commas after relatives are passed over
      {"padre iperteso. diabete", "diabete", false},
      {"compadre affetto da diabete", "diabete", false},
      {"zio operatore sanitario, diabete", "diabete", true},      // attribute inside a word ("operat")
      {"diabete", "diabete", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasFamilyHistoryContext(c.text, At(c)), c.want) << c.text;
  EXPECT_TRUE(virgolaDopoFamiliare("storia del padre  "));
  EXPECT_FALSE(virgolaDopoFamiliare("compadre"));
  EXPECT_TRUE(nuovoSoggettoPaziente(" il paziente riferisce"));
  EXPECT_FALSE(nuovoSoggettoPaziente(" pazienteX"));
}

TEST_F(ContextGuardsTest, HypotheticalAndInstitutional) {
  Case hypothetical[] = {
      {"eseguito doppler per escludere stenosi", "stenosi", true},
      {"non si può escludere stenosi", "stenosi", false},
      {"non del tutto escludibile stenosi", "stenosi", false},
      {"in attesa di intervento per stenosi", "stenosi", true},
      {"in attesa di referto, stenosi", "stenosi", false},        // the comma closes the clause
      {"in attesa (referto, doppler) di stenosi", "stenosi", false},
      {"in attesa di esito (referto, stenosi", "stenosi", true},        // comma inside an open bracket
      {"in attesa di referto. stenosi", "stenosi", false},
  };
  for (const auto& c : hypothetical) EXPECT_EQ(isHypotheticalContext(c.text, At(c)), c.want) << c.text;
  Case institutional[] = {
      {"seguito presso ambulatorio di nefrologia", "nefrologia", true},
      {"seguito presso unita' operat iva di nefrologia", "nefrologia", true},  // broken by a blank
      {"seguito presso servizio d i nefrologia", "nefrologia", false},         // short marker: no repair
      {"ambulatorio di cardiologia, nefropatia", "nefropatia", false},
      {"nefropatia", "nefropatia", false},
      // A dotted ward abbreviation before the ward's name, also as text extraction spaces it.
      {"u.o.c. nefrologia e dialisi", "dialisi", true},
      {"u. o. c. nefrologia e dialisi\nospedale san carlo", "dialisi", true},
      {"s.c. di cardiologia - scompenso", "scompenso", true},
      {"bu.o. dialisi", "dialisi", false},  // the abbreviation must start a word
      {"nefropatia diabetica. dialisi", "dialisi", false},
  };
  for (const auto& c : institutional) EXPECT_EQ(isInstitutionalContext(c.text, At(c)), c.want) << c.text;
}

// The printed name of a ward or a service holds a therapy, a status or a procedure that is the
// place's; the same words written of the patient, or after the name has ended, are the patient's.
TEST_F(ContextGuardsTest, NameOfAWardOrService) {
  struct N {
    std::string written, kw;
    bool want;
  } cases[] = {
      {"S.C. NEFROLOGIA E DIALISI Piazza Ospitale 10", "DIALISI", true},
      {"Dott.ssa Bassi S.C. Nefrologia e Dialisi - Centro Trapianti di Rene", "Dialisi", true},
      {"Valutato dal Servizio di Ossigenoterapia Domiciliare: SpO2 96%", "Domiciliare", true},
      {"Servizio di Ossigenoterapia domiciliare", "domiciliare", true},
      {"Visitato in U.O. Oncologia e Radioterapia per nodulo polmonare", "Radioterapia", true},
      {"Controlli presso l'Ambulatorio Scompenso Cardiaco per cardiopatia", "Scompenso", true},
      {"seguito presso il Centro Antidiabetico", "Antidiabetico", true},
      // A letterhead line that prints the name before its kind.
      {"NEFROLOGIA E DIALISI - Ambulatorio MRC Rossi Anna", "DIALISI", true},
      {"Cardiologia e Riabilitazione \xE2\x80\x93 Day Hospital\nPaziente: Neri", "Riabilitazione", true},
      // A dash after the patient's own words, or a name that a sentence opened.
      {"Paziente in Dialisi - ambulatorio il martedi'", "Dialisi", false},
      {"Conclusioni: IRC in EMODIALISI - controllo tra un mese", "EMODIALISI", false},
      {"NEFROLOGIA E DIALISI - in attesa di fistola", "DIALISI", false},
      // The patient's own course, in the body and after the name.
      {"in trattamento dialitico trisettimanale dal 2023", "dialitico", false},
      {"seguito dal servizio di pneumologia, in ossigenoterapia domiciliare 2 l/min", "ossigenoterapia", false},
      {"Servizio di Pneumologia: in ossigenoterapia domiciliare", "ossigenoterapia", false},
      {"ricoverato presso U.O. Cardiologia per scompenso cardiaco", "scompenso", false},
      {"RICOVERATO PRESSO U.O. CARDIOLOGIA PER SCOMPENSO CARDIACO", "SCOMPENSO", false},
      {"Reparto di Medicina. Insufficienza respiratoria cronica", "respiratoria", false},
      {"centro di ossigenoterapia", "ossigenoterapia", false},  // no capital: no printed name
  };
  for (const auto& c : cases) {
    std::string lower = c.written;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(inNomeDiStruttura(lower, c.written, c.written.rfind(c.kw)), c.want) << c.written;
  }
}

TEST_F(ContextGuardsTest, AllergyAndComparison) {
  Case allergy[] = {
      {"allergia a penicillina", "penicillina", true},
      {"allergie: nessuna. terapia: penicillina", "penicillina", false},
      {"penicillina non tollerata", "penicillina", true},
      {"penicillina 1 g", "penicillina", false},
  };
  for (const auto& c : allergy) EXPECT_EQ(isAllergyContext(c.text, At(c)), c.want) << c.text;
  struct V {
    std::string text, kw;
    bool want;
  } vs[] = {
      {"asma vs bpco", "bpco", true},
      {"bpco vs asma", "bpco", true},
      {"bpco" + std::string(45, ' ') + " vs asma", "bpco", true},
      {"bpco" + std::string(46, ' ') + " vs asma", "bpco", false},
      {"bpco. esito vs asma", "bpco", false},
      {"asma vs. bpco", "bpco", true},
      {"asma vsbpco", "bpco", false},
      // The gap before the keyword counts from the end of " vs " or " vs. ".
      {"asma vs " + std::string(45, 'x') + "bpco", "bpco", true},
      {"asma vs " + std::string(46, 'x') + "bpco", "bpco", false},
      {"asma vs. " + std::string(45, 'x') + "bpco", "bpco", true},
      {"asma vs. " + std::string(46, 'x') + "bpco", "bpco", false},
      {std::string(200, 'x') + " vs " + std::string(300, 'y') + " bpco", "bpco", false},
  };
  for (const auto& c : vs) {
    size_t p = c.text.find(c.kw);
    EXPECT_EQ(kwAdiacenteAVs(c.text, p, p + c.kw.size()), c.want) << c.text;
  }
}

TEST_F(ContextGuardsTest, ContextOccurrence) {
  Case exam[] = {
      {"esame: spirometria", "spirometria", true},
      {"esame richiesto: spirometria", "spirometria", true},
      {"tipo esame: spirometria", "spirometria", true},
      {"esito: spirometria", "spirometria", false},
      {"ecografia tiroide", "tiroide", true},
      {"ecografia: tiroide", "tiroide", false},
      {"ecografiche tiroide", "tiroide", false},
  };
  for (const auto& c : exam) EXPECT_EQ(contestoEtichettaEsame(c.text, At(c)), c.want) << c.text;

  std::string line = "ambulatorio bpco tel 0123\n";
  EXPECT_TRUE(contestoRigaBoilerplate(line + "x\n" + line + "y\n" + line, 12));
  EXPECT_FALSE(contestoRigaBoilerplate(line + "x\n" + line, 12));

  Case negated[] = {
      {"fumo: no", "fumo", true},
      {"fumo (attuale): negativo", "fumo", true},
      {"fumo: nota", "fumo", false},
      {"fumo: 10 sigarette", "fumo", false},
      {"fumo. no", "fumo", false},
      {"fumo, tabacco: no", "fumo", false},  // "," is not a label character
  };
  for (const auto& c : negated) EXPECT_EQ(contestoValoreNegato(c.text, At(c)), c.want) << c.text;

  std::vector<SectionRange> none;
  EXPECT_TRUE(occorrenzaContestoValida("deficit: spirometria ostruttiva", "", 9, none));
  EXPECT_FALSE(occorrenzaContestoValida("non spirometria", "", 4, none));
  EXPECT_FALSE(occorrenzaContestoValida("x spirometria", "", 2, {{0, 20, "anamnesi_familiare"}}));
  EXPECT_TRUE(occorrenzaContestoValida("[x] spirometria", "", 4, {{0, 20, "checklist_patologie"}}));
}

TEST_F(ContextGuardsTest, Acronym) {
  struct K {
    std::string kw;
    bool want;
  } cases[] = {{"bpco", true}, {"b.p.c.o.", true}, {"ima", true},  {"dm 2", false},
               {"dm-2", false}, {"a/b", false},     {"stenosi", false}, {".", false}};
  for (const auto& c : cases) EXPECT_EQ(keywordSigla(c.kw), c.want) << c.kw;
}

}  // namespace
}  // namespace breluna::engine
