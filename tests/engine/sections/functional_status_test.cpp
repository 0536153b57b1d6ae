#include "engine/sections/functional_status.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/started_engine.h"

namespace breluna::engine {
namespace {

using Names = std::vector<std::string>;

// The clock reads 15 June 2026.
class FunctionalStatus : public testutil::StartedEngineIn2026 {};

Time Date(int y, int m, int d) { return *MakeDate(y, m, d); }

ClinicalProfile WithConditions(const Names& names) {
  ClinicalProfile p;
  for (const auto& n : names) p.Condizioni.push_back({.Nome = n, .Label = n});
  return p;
}

ScoreClinico Score(const char* nome, double valore, const char* descrizione) {
  return {.Nome = nome, .Valore = valore, .Descrizione = descrizione};
}

constexpr const char* kSevereMultimorbidity =
    "Quadro clinico severamente compromesso dalla coesistenza di multiple patologie gravi con significativa riduzione "
    "dell'autonomia.";
constexpr const char* kMilderMultimorbidity =
    "Quadro polipatologico con coesistenza di multiple patologie croniche e riduzione dell'autonomia funzionale.";
constexpr const char* kTransport = "Il paziente non è trasportabile senza rischio per la propria salute";

TEST_F(FunctionalStatus, OneSentencePerDomainFirstLineWins) {
  struct Case {
    Names conds;
    std::map<std::string, ScoreClinico> scores;
    std::string want;
  } cases[] = {
      {{"sla", "amputazione"}, {},
       "Limitazione della deambulazione per esiti di amputazione con necessità di ausili/protesi."},
      // A score's description is used as written, even with its own full stop.
      {{"sclerosi_multipla", "cecita"}, {{"EDSS", Score("EDSS", 6.5, "EDSS 6.5: deambulazione con appoggio.")}},
       "EDSS 6.5: deambulazione con appoggio.. Limitazione nelle attività che richiedono funzione visiva, ridotta "
       "autonomia negli spostamenti."},
      {{"demenza", "scompenso_cardiaco"}, {},
       "Non autosufficiente nelle attività della vita quotidiana, necessita di supervisione e assistenza continuativa. "
       "Dispnea per sforzi lievi-moderati con limitazione delle attività fisiche quotidiane."},
      // A mild cognitive decline (catalogue gravity 4) takes its group and writes nothing, so the
      // blindness line of the same group is not tried; nothing generic stands in.
      {{"deterioramento_cognitivo", "cecita"}, {}, ""},
      {{"scompenso_cardiaco", "bpco"}, {{"NYHA", Score("NYHA", 3, "Scompenso cardiaco NYHA classe III")}},
       "Scompenso cardiaco NYHA classe III."},
      {{"bpco"}, {}, ""},  // catalogue gravity 5: no respiratory sentence, too few conditions for more
      {{"insufficienza_respiratoria_cronica"}, {},
       "Insufficienza respiratoria con limitazione dell'attività fisica e necessità di ossigenoterapia."},
      {{"neoplasia_metastatica"}, {}, "Condizioni generali scadute per patologia oncologica avanzata con astenia e ridotta tolleranza allo sforzo."},
      {{"neoplasia_attiva"}, {{"ECOG", Score("ECOG", 2, "Performance status ECOG 2")}}, "Performance status ECOG 2."},
      {{"cirrosi_epatica", "encefalopatia_epatica"}, {{"MELD", {.Nome = "MELD", .Valore = 18, .Stadio = "18"}}},
       "Compromissione dello stato generale per epatopatia avanzata (18)."},
      {{"cirrosi_epatica", "encefalopatia_epatica"}, {{"MELD", Score("MELD", 12, "")}},
       "Compromissione dello stato generale per epatopatia avanzata con complicanze."},
      // A fracture with no date the reports give limits nothing now (see below).
      {{"schizofrenia", "disturbo_bipolare", "crollo_vertebrale"}, {},
       "Compromissione delle capacità relazionali e dell'autonomia sociale con necessità di supporto nella gestione "
       "quotidiana."},
      // Multimorbidity: five conditions outside every domain, one of catalogue gravity 8. Their
      // number documents no limitation: only a score does, and its grade picks the sentence.
      {{"infarto_miocardico", "ipertensione", "dislipidemia", "asma", "cardiopatia_ischemica"}, {}, ""},
      {{"infarto_miocardico", "ipertensione", "dislipidemia", "asma", "cardiopatia_ischemica"},
       {{"ECOG", Score("ECOG", 1, "")}}, kMilderMultimorbidity},
      {{"infarto_miocardico", "ipertensione", "dislipidemia", "asma", "cardiopatia_ischemica"},
       {{"NYHA", Score("NYHA", 3, "")}, {"CDR", Score("CDR", 2, "")}}, kSevereMultimorbidity},
      // Checkbox-only conditions do not count towards the four, and a grave condition alone
      // documents no limitation.
      {{"infarto_miocardico", "ipertensione", "dislipidemia", "intrasportabilita"}, {}, ""},
      {{"diabete_tipo1", "epilessia", "cardiopatia_ischemica"}, {}, ""},
      // An ECOG of 0 says the patient is autonomous: no line guessed from the diagnoses (a joint
      // disease's walking, a failing heart's dyspnoea) beside it; an ECOG of 2 documents a limitation.
      {{"scompenso_cardiaco", "gonartrosi_coxartrosi"}, {{"ECOG", Score("ECOG", 0, "")}}, ""},
      {{"infarto_miocardico", "ipertensione", "dislipidemia", "asma", "cardiopatia_ischemica"},
       {{"ECOG", Score("ECOG", 0, "Performance status ECOG 0")}}, "Performance status ECOG 0."},
      {{"infarto_miocardico", "ipertensione", "dislipidemia", "asma", "cardiopatia_ischemica"},
       {{"ECOG", Score("ECOG", 2, "")}}, kMilderMultimorbidity},
      {{"diabete_tipo1", "epilessia"}, {}, ""},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    ClinicalProfile p = WithConditions(c.conds);
    p.ScoreClinici = c.scores;
    EXPECT_EQ(assessFunctionalStatus(At(kToday, p)), c.want) << testing::PrintToString(c.conds);
  }
}

// A fracture limits the patient only while recent and not healed; rehabilitation is named only
// where the fracture's words speak of it.
TEST_F(FunctionalStatus, OnlyARecentFractureNotHealedLimits) {
  struct Case {
    const char* name;
    Time date;
    const char* context;
    bool history;
    std::string want;
  } cases[] = {
      {"recent, in rehabilitation", Date(2026, 3, 2), "frattura di L2 da caduta, in corso fisiokinesiterapia", false,
       "Impotenza funzionale per esiti di frattura con necessita' di riabilitazione."},
      {"recent, nothing said of rehabilitation", Date(2026, 3, 2), "frattura di L2 da caduta, busto ortopedico", false,
       "Limitazione funzionale per esiti recenti di frattura."},
      {"years ago", Date(2019, 5, 10), "frattura del femore destro trattata con endoprotesi", false, ""},
      {"recent but consolidated", Date(2026, 1, 20), "frattura del polso sinistro, consolidata al controllo", false, ""},
      {"told only in the history", Date(2026, 3, 2), "frattura costale da caduta", true, ""},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni.push_back({.Nome = "esiti_frattura", .Label = "Esiti di frattura", .Data = c.date,
                            .SoloAnamnesi = c.history, .Contesto = c.context});
    EXPECT_EQ(assessFunctionalStatus(At(kToday, p)), c.want) << c.name;
  }
}

// Recent is the fracture's own day, when the reports give it, against the newest report: a visit
// of this year that recalls a fracture of 2017 speaks of an old one; a fracture dated only to last
// year may be of any day of it and stays recent; a folder whose newest report is months old
// measures from that report, not from the day the certificate is drafted.
TEST_F(FunctionalStatus, RecentIsTheFracturesOwnDayBeforeTheNewestReport) {
  constexpr const char* kRecent = "Limitazione funzionale per esiti recenti di frattura.";
  struct Case {
    const char* name;
    Time mentioned, happened, newestReport;
    std::string want;
  } cases[] = {
      {"recalled this year, happened in 2017", Date(2026, 3, 2), Date(2017, 6, 14), Date(2026, 3, 2), ""},
      {"recalled this year, known only as 2017", Date(2026, 3, 2), Date(2017, 1, 1), Date(2026, 3, 2), ""},
      {"known only as last year", Date(2026, 3, 2), Date(2025, 1, 1), Date(2026, 3, 2), kRecent},
      {"two months before the newest report", Date(2025, 2, 10), Date(2024, 12, 5), Date(2025, 2, 10), kRecent},
      {"no day of its own, mentioned lately", Date(2026, 3, 2), Time{}, Date(2026, 3, 2), kRecent},
  };
  for (const auto& c : cases) {
    ClinicalProfile p;
    p.Condizioni.push_back({.Nome = "esiti_frattura", .Label = "Esiti di frattura", .Data = c.mentioned,
                            .DataPrimaDiagnosi = c.happened, .Contesto = "frattura del piatto tibiale destro"});
    p.Referti.push_back({.NomeFile = "visita.rtf", .Data = c.newestReport});
    EXPECT_EQ(assessFunctionalStatus(At(kToday, p)), c.want) << c.name;
  }
}

TEST_F(FunctionalStatus, TherapiesAndTransportability) {
  ClinicalProfile p = WithConditions({"infarto_miocardico", "ipertensione", "dislipidemia", "asma"});
  p.Checkbox["intrasportabilita"] = true;
  EXPECT_EQ(assessFunctionalStatus(At(kToday, p)), std::string(kTransport) + ".");
  p.ScoreClinici["NYHA"] = Score("NYHA", 3, "");
  EXPECT_EQ(assessFunctionalStatus(At(kToday, p)), std::string(kSevereMultimorbidity).substr(0, std::strlen(kSevereMultimorbidity) - 1) +
                                           ". " + kTransport + ".");
  p = WithConditions({"diabete_tipo1", "epilessia", "cardiopatia_ischemica"});
  p.Checkbox["intrasportabilita"] = true;
  EXPECT_EQ(assessFunctionalStatus(At(kToday, p)), std::string(kTransport) + ".");
  p.Checkbox["intrasportabilita"] = false;
  EXPECT_EQ(assessFunctionalStatus(At(kToday, p)), "");

  p = ClinicalProfile{};
  p.Terapie.push_back({.Nome = "dialisi"});
  EXPECT_EQ(assessFunctionalStatus(At(kToday, p)),
            "In trattamento dialitico con impatto significativo sull'organizzazione della vita quotidiana e sulla "
            "capacità lavorativa.");
}

TEST_F(FunctionalStatus, OncologyPhraseNeedsACurrentTreatment) {
  const std::string inTreatment = "Condizioni generali compromesse per gli effetti del trattamento oncologico in corso";
  struct Case {
    const char* context;
    bool want;
  } cases[] = {
      {"ciclo di chemioterapia concluso nel 2016", false},
      {"chemioterapia adiuvante", true},
      {"chemioterapia nel 2016, ripresa nel 2025", true},
  };
  for (const auto& c : cases) {
    ClinicalProfile p = WithConditions({"neoplasia_attiva"});
    p.Terapie.push_back({.Nome = "chemioterapia", .Contesto = c.context});
    EXPECT_EQ(assessFunctionalStatus(At(kToday, p)).find(inTreatment) != std::string::npos, c.want) << c.context;
    EXPECT_EQ(hasRecentOncoTherapy(p.Terapie, kToday), c.want) << c.context;
  }
}

TEST_F(FunctionalStatus, ActiveOncologicCondition) {
  struct Case {
    const char* nome;
    const char* label;
    Time lastMention;
    bool want;
  } cases[] = {
      {"neoplasia_attiva", "Adenocarcinoma del colon", Time{}, true},
      {"linfoma", "Linfoma di Hodgkin", Date(2024, 7, 1), true},
      {"neoplasia_attiva", "Adenocarcinoma del colon", Date(2023, 6, 15), false},  // three years back
      {"neoplasia_attiva", "ESITI DI adenocarcinoma del colon", Time{}, false},
      {"Carcinoma_Mammella", "Carcinoma mammario", Date(2024, 6, 15), true},  // exactly two years back
      {"ipertensione", "Ipertensione arteriosa", Time{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hasActiveOncoCond({{.Nome = c.nome, .Label = c.label, .DataUltimaMenzione = c.lastMention}}, kToday), c.want)
        << c.nome << " " << c.label;
  EXPECT_FALSE(hasActiveOncoCond({}, kToday));
}

TEST_F(FunctionalStatus, RecentOncologicTherapyByTheYearsItNames) {
  struct Case {
    const char* nome;
    const char* context;
    bool want;
  } cases[] = {
      {"chemioterapia", "", true},
      {"radioterapia", "RT nel 2016", false},         // ten years back
      {"radioterapia", "RT nel 2022", true},          // four years back
      {"radioterapia", "RT nel 2021", false},         // five years back
      {"radioterapia", "RT nel 1990", true},          // older than the window: no old year named
      {"radioterapia", "prot. 20210001", false},      // a year inside a longer number still counts
      {"Chemioterapia", "", false},                   // names compared exactly
      {"ormonoterapia", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasRecentOncoTherapy({{.Nome = c.nome, .Contesto = c.context}}, kToday), c.want) << c.context;
}

TEST_F(FunctionalStatus, RecentMajorSurgeryFromTheLatestDate) {
  const std::string phrase = "In fase di recupero post-chirurgico con ridotta capacita' motoria.";
  struct Case {
    const char* procedure;
    std::optional<Time> section;  // nullopt: undated section
    const char* text;
    bool want;
  } cases[] = {
      {"Protesi_Anca", Date(2026, 5, 31), "Sottoposto a intervento di protesi d'anca", true},
      // 31 August minus three months is 31 May: the day before falls outside.
      {"Protesi_Anca", Date(2026, 5, 30), "Sottoposto a intervento di protesi d'anca", false},
      // A recent sentence that dates the operation to a year long ended tells of history.
      {"amputazione", Date(2026, 8, 20), "Sottoposto nel 2024 a intervento di amputazione di coscia", false},
      {"amputazione", Date(2026, 8, 20), "Sottoposto in agosto 2026 a intervento di amputazione di coscia", true},
      {"protesi_anca", std::nullopt, "Sottoposto a intervento di protesi d'anca", false},
      {"protesi_anca", Date(2026, 5, 1), "Controllo ambulatoriale", false},
      {"artroscopia", Date(2026, 5, 1), "Sottoposto a artroscopia", false},
      // A recent sentence about another treatment is no recovery from an undated operation.
      {"colecistectomia", Date(2026, 7, 20), "Sottoposto a trombolisi sistemica per ictus", false},
      {"colecistectomia", Date(2026, 7, 20), "Sottoposto a colecistectomia laparoscopica", true},
  };
  for (const auto& c : cases) {
    ClinicalProfile p = WithConditions({"gonartrosi_coxartrosi"});
    p.Condizioni[0].Data = Date(2026, 8, 31);  // the latest date of the profile
    p.Procedure.push_back({.Nome = c.procedure});
    p.NarrativeVerbatim.push_back({.Testo = c.text, .Data = c.section.value_or(Time{})});
    EXPECT_EQ(hasRecentMajorSurgery(p), c.want) << c.procedure << " " << c.text;
    EXPECT_EQ(assessFunctionalStatus(At(kToday, p)).find(phrase) != std::string::npos, c.want);
  }
  // The operation's own date decides: one of years ago is history whatever a recent sentence
  // says, one of last month is recent even in a sentence that names no operation.
  struct Dated {
    Time operation;
    const char* text;
    bool want;
  } dated[] = {
      {Date(2011, 4, 1), "Sottoposto a trombolisi sistemica per ictus", false},
      {Date(2011, 4, 1), "Sottoposto a intervento di colecistectomia", false},
      {Date(2026, 7, 1), "Controllo ambulatoriale", true},
  };
  for (const auto& d : dated) {
    ClinicalProfile p = WithConditions({"gonartrosi_coxartrosi"});
    p.Condizioni[0].Data = Date(2026, 8, 31);
    p.Procedure.push_back({.Nome = "colecistectomia", .Data = d.operation, .DataDallaFrase = true});
    p.NarrativeVerbatim.push_back({.Testo = d.text, .Data = Date(2026, 8, 1)});
    EXPECT_EQ(hasRecentMajorSurgery(p), d.want) << d.text;
  }
  // A date that is only the report's (an x-ray of a prosthesis long in place) dates no operation:
  // the recent sentence must tell one.
  for (const auto& [text, want] : {std::pair{"Protesi totale d'anca destra in sede, normoposizionata.", false},
                                   std::pair{"Sottoposta a intervento di artroprotesi d'anca destra.", true}}) {
    ClinicalProfile p = WithConditions({"gonartrosi_coxartrosi"});
    p.Condizioni[0].Data = Date(2026, 8, 31);
    p.Procedure.push_back({.Nome = "artroprotesi", .Data = Date(2026, 8, 20)});
    p.NarrativeVerbatim.push_back({.Testo = text, .Data = Date(2026, 8, 20)});
    EXPECT_EQ(hasRecentMajorSurgery(p), want) << text;
  }
  // Months after the operation the recovery lasts only while a recent report writes the
  // rehabilitation under way; a year on, or with the rehabilitation written as over or merely
  // advised long ago, the prosthesis and the crutches are the patient's state.
  struct Later {
    Time operation;
    const char* text;
    bool want;
  } later[] = {
      {Date(2026, 3, 10), "Prosegue il programma di riabilitazione al cammino con protesi", true},
      {Date(2026, 3, 10), "Riabilitazione in corso presso il centro protesi", true},
      {Date(2026, 3, 10), "Deambula con protesi di coscia e due stampelle", false},
      {Date(2026, 3, 10), "Riabilitazione conclusa, deambula con protesi", false},
      {Date(2025, 6, 10), "Prosegue il programma di riabilitazione al cammino con protesi", false},
  };
  for (const auto& l : later) {
    ClinicalProfile p = WithConditions({"amputazione"});
    p.Condizioni[0].Data = Date(2026, 8, 31);
    p.Procedure.push_back({.Nome = "amputazione", .Data = l.operation, .DataDallaFrase = true});
    p.NarrativeVerbatim.push_back({.Testo = l.text, .Data = Date(2026, 8, 20)});
    EXPECT_EQ(hasRecentMajorSurgery(p), l.want) << l.text;
  }
  ClinicalProfile undated;
  undated.Procedure.push_back({.Nome = "amputazione"});
  undated.NarrativeVerbatim.push_back({.Testo = "operato"});
  EXPECT_FALSE(hasRecentMajorSurgery(undated));
}

}  // namespace
}  // namespace breluna::engine
