#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/analyze_full.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/model/profilo_clinico.h"
#include "engine/tagging/admission_discharge.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// Which moment a measured value belongs to: the rest, an exercise test, the admission or the
// discharge, and which column of a lung-function table it stands in. Small folders written as
// clinics print them; the assertions read what the physician reads (the profile's values and
// series, the objective examination, the texts).
class MisureDelMomento : public QuietFolderTest {
 protected:
  static FullAnalysis analisiDi(std::string_view folder) { return QuietAnalysisOf(folder); }
  // The profile's current values by name.
  static std::map<std::string, const engine::ProfiloValore*> perNome(const engine::ClinicalProfile& p) {
    std::map<std::string, const engine::ProfiloValore*> valori;
    for (const auto& v : p.ValoriLab) valori[v.Nome] = &v;
    return valori;
  }
  static std::map<std::string, std::string> valoriDi(const engine::ClinicalProfile& p) {
    std::map<std::string, std::string> out;
    for (const auto& [nome, v] : perNome(p)) out[nome] = v->Valore;
    return out;
  }
  // Every point of the analyte's series, as numbers.
  static std::vector<double> serieDi(const engine::ClinicalProfile& p, std::string_view nome) {
    std::vector<double> out;
    for (const auto& s : p.LabSeries)
      if (s.Nome == nome)
        for (const auto& pt : s.Punti) out.push_back(pt.Valore);
    return out;
  }
  static std::string testiDi(const FullAnalysis& a) {
    return a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso + "\n" + a.texts.Obiettivita;
  }
};

bool puntoInSerie(const std::vector<double>& serie, double v) {
  for (double x : serie)
    if (x > v - 0.001 && x < v + 0.001) return true;
  return false;
}

// A stress test newer than the visit writes the heart rate and the pressure at its peak and in
// its recovery; a walk test writes the saturation, the heart rate and the pressure at its end.
// Those are the tests' results: the profile's vital signs and the objective examination keep the
// values the visit measured at rest. Near-misses: the saturation written «a riposo» right after
// the walk test stays the patient's, and so does the visit's pressure beside its «angor da sforzo».
TEST_F(MisureDelMomento, ExerciseTestFiguresAreNotRestingVitals) {
  struct Case {
    const char* folder;
    // name -> retained value, "" for none at all («PA» is the visit reader's own, as written)
    std::map<std::string, std::string> valori;
    std::map<std::string, std::vector<double>> maiInSerie;
    std::vector<std::string> nellObiettivita, maiNeiTesti;
  } cases[] = {
      {"sforzo_prova_ergometrica_recente",
       {{"PA_sistolica", "142"}, {"PA_diastolica", "86"}, {"PA", "142/86"}, {"frequenza_cardiaca", "74"}, {"saturazione_O2", "97"}},
       {{"PA_sistolica", {205, 168}}, {"PA_diastolica", {98, 90}}, {"frequenza_cardiaca", {151, 104}}},
       {"PA 142/86 mmHg"},
       {"205/98", "168/90", "151 bpm"}},
      {"sforzo_cammino_e_riposo",
       {{"saturazione_O2", "94"}, {"PA_sistolica", ""}, {"PA_diastolica", ""}, {"PA", ""}, {"frequenza_cardiaca", ""}},
       {{"saturazione_O2", {83}}, {"PA_sistolica", {172}}, {"frequenza_cardiaca", {126}}},
       {"SpO2 94%"},
       {"172/94", "SpO2 83", "126 bpm"}},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analisiDi(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    const auto valori = valoriDi(*a.profile);
    for (const auto& [nome, atteso] : c.valori) {
      auto it = valori.find(nome);
      if (atteso.empty()) {
        EXPECT_TRUE(it == valori.end()) << c.folder << " " << nome << " = " << it->second;
      } else {
        ASSERT_TRUE(it != valori.end()) << c.folder << " " << nome;
        EXPECT_EQ(it->second, atteso) << c.folder << " " << nome;
      }
    }
    for (const auto& [nome, vietati] : c.maiInSerie)
      for (double v : vietati) EXPECT_FALSE(puntoInSerie(serieDi(*a.profile, nome), v)) << c.folder << " " << nome << " " << v;
    for (const auto& atteso : c.nellObiettivita)
      EXPECT_TRUE(text::Contains(a.texts.Obiettivita, atteso)) << c.folder << ": " << a.texts.Obiettivita;
    const std::string testi = testiDi(a);
    for (const auto& vietato : c.maiNeiTesti) EXPECT_FALSE(text::Contains(testi, vietato)) << c.folder << ": " << testi;
  }
}

// A discharge letter writes the vital signs in the emergency room and again on the ward, and a
// pressure and a creatinine on admission and at discharge: the profile and the objective
// examination give the later ones, the pressure's two figures from the same moment.
TEST_F(MisureDelMomento, DischargeValuesAreTheCurrentOnes) {
  FullAnalysis a = analisiDi("ingresso_in_ps_poi_in_reparto");
  ASSERT_TRUE(a.profile);
  const auto valori = valoriDi(*a.profile);
  const std::map<std::string, std::string> attesi = {{"PA_sistolica", "128"},       {"PA_diastolica", "76"},
                                                     {"frequenza_cardiaca", "82"},  {"saturazione_O2", "95"},
                                                     {"creatinina", "1.4"}};
  for (const auto& [nome, atteso] : attesi) {
    auto it = valori.find(nome);
    ASSERT_TRUE(it != valori.end()) << nome;
    EXPECT_EQ(it->second, atteso) << nome;
  }
  EXPECT_TRUE(text::Contains(a.texts.Obiettivita, "PA 128/76 mmHg")) << a.texts.Obiettivita;
  EXPECT_TRUE(text::Contains(a.texts.Obiettivita, "SpO2 95%")) << a.texts.Obiettivita;
  const std::string testi = testiDi(a);
  for (const char* ingresso : {"182/104", "182/76", "128/104", "SpO2 85", "124 bpm"}) EXPECT_FALSE(text::Contains(testi, ingresso)) << testi;
}

// A scanned lung-function table puts the predicted, the measured litres and the percentage of the
// predicted side by side, its header or its cells at times broken over lines: the FEV1 and FVC
// series (percentages) take the percentage column, the texts write the litres with it.
// Near-miss: a table of «pre» and «post» columns only gives no percentage at all, and no text
// writes one.
TEST_F(MisureDelMomento, SpirometryTableGivesThePercentageColumn) {
  struct Case {
    const char* folder;
    std::map<std::string, std::vector<double>> serie;  // empty: no such series
    const char* neiTesti;                              // "" when no text may name a FEV1
  } cases[] = {
      {"spirometria_tabella_del_teorico", {{"FEV1", {46}}, {"FVC", {76}}}, "FEV1 1,36 L (46%"},
      {"spirometria_tabella_a_capo", {{"FEV1", {54}}, {"FVC", {78}}}, "FEV1 54 %"},
      {"spirometria_tabella_pre_post", {{"FEV1", {}}, {"FVC", {}}}, ""},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analisiDi(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    for (const auto& [nome, punti] : c.serie) EXPECT_EQ(serieDi(*a.profile, nome), punti) << c.folder << " " << nome;
    const std::string testi = testiDi(a);
    if (*c.neiTesti) {
      EXPECT_TRUE(text::Contains(testi, c.neiTesti)) << c.folder << ": " << testi;
    } else {
      EXPECT_FALSE(text::Contains(testi, "FEV1")) << c.folder << ": " << testi;
      EXPECT_FALSE(text::Contains(testi, "FVC")) << c.folder << ": " << testi;
    }
  }
}

// A discharge letter writes the examination and the blood gas of the admission under a heading on
// a line of its own («ESAME OBIETTIVO ALL'INGRESSO», then the values on the lines below) and the
// discharge examination under its own: the profile's vital signs, the objective examination and
// the decorso give the discharge figures, and the admission's saturation proposes no gravity item.
// Near-miss: the same figures under a plain «ESAME OBIETTIVO» of an outpatient visit are the
// patient's current ones.
TEST_F(MisureDelMomento, ValuesUnderAnAdmissionHeadingAreNotCurrent) {
  struct Case {
    const char* folder;
    std::map<std::string, std::string> valori;  // name -> retained value
    std::vector<std::string> neiTesti, maiNeiTesti;
  } cases[] = {
      {"obiettivo_ingresso_a_capo",
       {{"PA_sistolica", "132"}, {"PA_diastolica", "80"}, {"frequenza_cardiaca", "84"}, {"saturazione_O2", "93"}},
       {"PA 132/80 mmHg", "SpO2 93%"},
       {"176/98", "SpO2 79", "O2 79", "121 bpm", "PaO2 46", "PaCO2 74"}},
      {"obiettivo_in_visita_a_capo",
       {{"PA_sistolica", "176"}, {"PA_diastolica", "98"}, {"frequenza_cardiaca", "112"}, {"saturazione_O2", "86"}},
       {"PA 176/98 mmHg", "SpO2 86%"},
       {}},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analisiDi(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    const auto valori = valoriDi(*a.profile);
    for (const auto& [nome, atteso] : c.valori) {
      auto it = valori.find(nome);
      ASSERT_TRUE(it != valori.end()) << c.folder << " " << nome;
      EXPECT_EQ(it->second, atteso) << c.folder << " " << nome;
    }
    const std::string testi = testiDi(a);
    for (const auto& atteso : c.neiTesti) EXPECT_TRUE(text::Contains(testi, atteso)) << c.folder << ": " << testi;
    for (const auto& vietato : c.maiNeiTesti) EXPECT_FALSE(text::Contains(testi, vietato)) << c.folder << ": " << testi;
  }
}

// A token is what it is: a blood gas written without units («pH 7,41 pCO2 47 pO2 61 HCO3 29») gives
// each analyte its own figure, the next analyte's name never being the unit of the one before; the
// cytokeratins of a pathology report («CK7 positivo») are no creatine kinase; a respiratory rate
// («FR 26/min.», «FR: 24 atti/min») is no rheumatoid factor; the nadir of a walk test is no resting
// saturation. Near-miss: «FR (fattore reumatoide) 35 UI/mL» and «CK 180 U/L» stay laboratory
// values, «SpO2 a riposo 95%» the resting saturation.
TEST_F(MisureDelMomento, TokensAreReadAsWhatTheyName) {
  struct Case {
    const char* folder;
    // name -> {value, unit}; an empty value for none at all
    std::map<std::string, std::pair<std::string, std::string>> valori;
  } cases[] = {
      {"gettoni_gas_istologia_frequenza",
       {{"PaCO2", {"47", "mmHg"}},
        {"PaO2", {"61", "mmHg"}},
        {"CK", {"", ""}},
        {"fattore_reumatoide", {"", ""}},
        {"frequenza_respiratoria", {"26", "/min"}},
        {"saturazione_O2", {"91", "%"}}}},
      {"gettoni_fattore_e_riposo",
       {{"fattore_reumatoide", {"35", "U/mL"}}, {"CK", {"180", "U/L"}}, {"saturazione_O2", {"95", "%"}}}},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analisiDi(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    const auto valori = perNome(*a.profile);
    for (const auto& [nome, atteso] : c.valori) {
      auto it = valori.find(nome);
      if (atteso.first.empty()) {
        EXPECT_TRUE(it == valori.end()) << c.folder << " " << nome << " = " << it->second->Valore << " " << it->second->Unita;
        continue;
      }
      ASSERT_TRUE(it != valori.end()) << c.folder << " " << nome;
      EXPECT_EQ(it->second->Valore, atteso.first) << c.folder << " " << nome;
      EXPECT_EQ(it->second->Unita, atteso.second) << c.folder << " " << nome;
    }
  }
}

// A value measured in the emergency department («Esami in DEA:», «All'arrivo in DEA EGA in aria
// ambiente: pO2 48 mmHg») or in the acute phase of a stay («In fase acuta … sodio 121 mEq/L»,
// «Durante la degenza … emoglobina 7,6 g/dL») is where the episode went through, not the patient
// now: the retained value is the later one, and no text quotes the episode's figure as a recent
// test. A value the folder has only from the emergency room is kept, marked as the admission's.
// Near-misses: the outpatient visit's «SpO2 in aa 93%» and its room-air blood gas are current, and
// so are the discharge letter's own later figures; their decimals stay whole.
TEST_F(MisureDelMomento, ValuesOfTheEmergencyOrTheAcutePhaseAreNotCurrent) {
  struct Case {
    const char* folder;
    std::map<std::string, std::string> valori;  // name -> retained value
    std::vector<std::string> soloDiIngresso;    // kept, but as the admission's only
    std::vector<std::string> neiTesti, maiNeiTesti;
  } cases[] = {
      {"gas_di_dea_poi_ambulatorio",
       {{"PaO2", "66"}, {"PaCO2", "46"}, {"saturazione_O2", "93"}, {"potassio", "5.0"}, {"creatinina", "1.12"}},
       {},
       {"SpO2 93%", "pH 7,38", "pO2 66 mmHg"},
       {"SpO2 81", "PaO2 48", "pO2 48", "68 mmHg", "1,94", "5,8 mEq", "890", "5, 0", "7, 38"}},
      {"scompenso_accesso_in_dea",
       {{"creatinina", "1.46"}, {"sodio", "138"}, {"emoglobina", "11.8"}},
       {"NT_proBNP", "potassio"},
       {"Gli esami recenti documentano creatinina 1,46 mg/dL"},
       {"6840", "5,4 mEq", "2,12", "9,4 g", "129 mEq"}},
      {"valori_della_fase_acuta",
       {{"sodio", "137"}, {"creatinina", "1.32"}, {"emoglobina", "9.8"}},
       {},
       {},
       {"121", "2,64", "7,6 g"}},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analisiDi(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    const auto valori = perNome(*a.profile);
    for (const auto& [nome, atteso] : c.valori) {
      auto it = valori.find(nome);
      ASSERT_TRUE(it != valori.end()) << c.folder << " " << nome;
      EXPECT_EQ(it->second->Valore, atteso) << c.folder << " " << nome;
      EXPECT_FALSE(engine::valoreDiIngressoAcuto(*it->second)) << c.folder << " " << nome;
    }
    for (const auto& nome : c.soloDiIngresso) {
      auto it = valori.find(nome);
      ASSERT_TRUE(it != valori.end()) << c.folder << " " << nome;
      EXPECT_TRUE(engine::valoreDiIngressoAcuto(*it->second)) << c.folder << " " << nome;
    }
    const std::string testi = testiDi(a);
    for (const auto& atteso : c.neiTesti) EXPECT_TRUE(text::Contains(testi, atteso)) << c.folder << ": " << testi;
    for (const auto& vietato : c.maiNeiTesti) EXPECT_FALSE(text::Contains(testi, vietato)) << c.folder << ": " << testi;
  }
}

// A value is cited from the report that holds it. Three reports give a creatinine: the highest of
// the last six months is the retained one, and its first mention, the source the page cites, is
// the laboratory report that printed it, not the newer report whose value had been retained
// before. Near-misses: the potassium, retained as the newest, cites the newest report; six months
// on, the creatinine retained is the newest too and cites that report.
TEST_F(MisureDelMomento, AValueCitesTheReportThatHoldsIt) {
  struct Case {
    Time now;
    const char* nome;
    const char* valore;
    const char* fonte;
    const char* scritto;  // the figure as the cited mention writes it
  } cases[] = {
      {*MakeDate(2026, 4, 1), "creatinina", "2.31", "esami_laboratorio_2025-12-02.rtf", "2,31"},
      {*MakeDate(2026, 4, 1), "potassio", "4.8", "esami_laboratorio_2026-03-10.rtf", "4,8"},
      {*MakeDate(2026, 12, 1), "creatinina", "1.74", "esami_laboratorio_2026-03-10.rtf", "1,74"},
  };
  for (const auto& c : cases) {
    auto got = QuietProfileOf("creatinina_di_tre_referti", StepsAt(c.now));
    ASSERT_TRUE(got.has_value());
    const engine::ProfiloValore* v = nullptr;
    for (const auto& x : got->profile.ValoriLab)
      if (x.Nome == c.nome) v = &x;
    ASSERT_NE(v, nullptr) << c.nome;
    EXPECT_EQ(v->Valore, c.valore) << c.nome;
    EXPECT_EQ(v->Sorgente, c.fonte) << c.nome;
    ASSERT_FALSE(v->Derivazioni.empty()) << c.nome;
    EXPECT_EQ(v->Derivazioni.front().File, c.fonte) << c.nome;
    EXPECT_TRUE(text::Contains(v->Derivazioni.front().FraseVerbatim, c.scritto)) << c.nome << ": " << v->Derivazioni.front().FraseVerbatim;
  }
}

}  // namespace
}  // namespace breluna::analysis
