#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "analysis/analyze_full.h"
#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/model/profilo_clinico.h"
#include "engine/tagging/admission_discharge.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// Years, dates and current values as the reports give them, on small folders written as clinics
// print them.
class ReportDates : public QuietFolderTest {
 protected:

  static std::string dir(std::string_view name) { return testutil::SourceDir() + "/tests/analysis/data/" + std::string(name); }
  static FullAnalysis analyse(std::string_view name) {
    auto got = AnalyzeFullEx(dir(name), {});
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    return got ? std::move(*got) : FullAnalysis{};
  }
  // The gravity question (Q2) of a folder's whole analysis; the analysis always gives six questions.
  static Quesito q2Of(std::string_view name) {
    AnalysisResult r = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = dir(name)});
    for (const auto& q : r.Quesiti)
      if (q.Codice == "Q2") return q;
    ADD_FAILURE() << name << ": no Q2";
    return {};
  }
};


// A condition's first diagnosis is the onset its own clause writes, never a year the sentence
// gives something else: the oxygen since September 2025 beside a lung disease known since 2019,
// the kidney disease known since 2022 after a finding of 2009, a hip fracture after an
// appendectomy of 2008 (no year of its own), a hypertension «in terapia dal 2004» (the therapy's
// year, not its onset). Near misses: the lung disease keeps its 2019 from
// the same sentence, the conditions dated plainly keep their years. A procedure is dated by its
// own sentence (the colectomy of 10/03/2020, not the CT of 2026 that names its outcome), the
// appendectomy keeps its 2008.
TEST_F(ReportDates, OnsetAndProcedureDatesAreTheirOwn) {
  FullAnalysis a = analyse("anni_di_esordio");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  const std::pair<const char*, const char*> cases[] = {
      {"ossigenoterapia_domiciliare", "01/09/2025"},
      {"bpco", "01/01/2019"},
      {"irc", "01/01/2022"},
      {"frattura_femore", ""},
      {"diabete_tipo2", "01/01/2016"},
      // «in terapia dal 2004» is when the treatment began: no onset is written.
      {"ipertensione", ""},
  };
  ExpectOnsets(p, cases);
  std::map<std::string, std::string> procedures;
  for (const auto& pr : p.Procedure) procedures[pr.Nome] = pr.Data ? DataScritta(*pr.Data) : "";
  EXPECT_EQ(procedures["emicolectomia"], "10/03/2020");
  EXPECT_EQ(procedures["appendicectomia"], "01/01/2008");
  EXPECT_EQ(procedures["tiroidectomia"], "01/01/2001");
  for (const auto& c : a.patient.Conditions)
    if (c.Nome == "frattura_femore") EXPECT_EQ(c.Diagnosi, "") << "la frattura non prende l'anno dell'appendicectomia";
}

// A reprint is dated by no print day, a report signed «Cremona, 14 maggio 2026» by that day, and a
// value of a report of uncertain date is never the current one beside a reliably dated value.
// Near miss: a report with its own labelled date and a later print date keeps its own date.
TEST_F(ReportDates, ReprintsAndWrittenMonths) {
  FullAnalysis a = analyse("ristampe_e_mesi_scritti");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  std::map<std::string, const engine::DocParsed*> docs;
  for (const auto& d : p.Documenti) docs[d.NomeFile] = &d;
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(DataScritta(docs["visita_endocrinologica.rtf"]->DataDocumento), "14/05/2026");
  EXPECT_EQ(DataScritta(docs["esami_aprile.rtf"]->DataDocumento), "05/04/2026");
  EXPECT_EQ(DataScritta(docs["ristampa_esami_tiroide.rtf"]->DataDocumento), "");
  EXPECT_TRUE(docs["ristampa_esami_tiroide.rtf"]->DataInaffidabile);

  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : p.ValoriLab) values[v.Nome] = &v;
  ASSERT_TRUE(values.count("TSH"));
  EXPECT_EQ(values["TSH"]->Valore, "2.10");
  EXPECT_EQ(values["TSH"]->Sorgente, "visita_endocrinologica.rtf");
  ASSERT_TRUE(values.count("FT4"));
  EXPECT_EQ(values["FT4"]->Sorgente, "visita_endocrinologica.rtf");
  // Only the reprint measured the antibodies: its value stays, the only one there is.
  ASSERT_TRUE(values.count("anti_TPO"));
  EXPECT_EQ(values["anti_TPO"]->Sorgente, "ristampa_esami_tiroide.rtf");
}

// A diary the patient keeps, headed by her name and a bare birth date, is not of the day she was
// born: another report of the folder gives that day as her birth date, so the diary reads undated.
// Near miss: a note headed the same way by a date that is no birth date keeps it.
TEST_F(ReportDates, BirthDayOfTheFolderDatesNoReport) {
  FullAnalysis a = analyse("diario_datato_dalla_nascita");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::DocParsed*> docs;
  for (const auto& d : a.profile->Documenti) docs[d.NomeFile] = &d;
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(DataScritta(docs["visita_reumatologica.rtf"]->DataDocumento), "22/09/2025");
  EXPECT_EQ(DataScritta(docs["diario_sintomi.rtf"]->DataDocumento), "");
  EXPECT_TRUE(docs["diario_sintomi.rtf"]->DataInaffidabile);
  EXPECT_EQ(DataScritta(docs["promemoria_esami.rtf"]->DataDocumento), "15/10/2025");
}

// A clinic's report of a first visit and a later check is of the check: its stage is today's, the
// first visit's is history. Near miss: a visit whose last line plans the next check keeps its date.
TEST_F(ReportDates, AReportOfTwoVisitsIsOfTheNewest) {
  FullAnalysis a = analyse("visite_successive_nello_stesso_referto");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::DocParsed*> docs;
  for (const auto& d : a.profile->Documenti) docs[d.NomeFile] = &d;
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(DataScritta(docs["ambulatorio_disturbi_movimento.rtf"]->DataDocumento), "14/11/2025");
  EXPECT_EQ(DataScritta(docs["visita_cardiologica.rtf"]->DataDocumento), "02/10/2025");
  EXPECT_TRUE(text::Contains(a.texts.Diagnosi, "Hoehn-Yahr 4")) << a.texts.Diagnosi;
  EXPECT_FALSE(text::Contains(a.texts.Diagnosi, "Hoehn-Yahr 1")) << a.texts.Diagnosi;
  EXPECT_FALSE(text::Contains(a.texts.Decorso, "Hoehn-Yahr 1")) << a.texts.Decorso;
}

// The year a therapy ended («letrozolo fino al 2021») dates no condition: the breast cancer is
// not of that year. Near miss: a year the same report writes as an onset («noto dal 2018») stands.
TEST_F(ReportDates, TheYearATherapyEndedIsNoOnset) {
  FullAnalysis a = analyse("anni_di_fine_terapia");
  ASSERT_TRUE(a.profile);
  bool tumour = false, thyroid = false;
  for (const auto& c : a.profile->Condizioni) {
    const std::string year = IsZero(c.DataPrimaDiagnosi) ? "" : DataScritta(c.DataPrimaDiagnosi).substr(6);
    if (c.Nome.starts_with("neoplasia")) {
      tumour = true;
      EXPECT_NE(year, "2021") << c.Nome;
    }
    if (c.Nome == "ipotiroidismo") {
      thyroid = true;
      EXPECT_EQ(year, "2018");
    }
  }
  EXPECT_TRUE(tumour && thyroid);
  EXPECT_FALSE(text::Contains(a.texts.Anamnesi, "2021")) << a.texts.Anamnesi;
}

// The page cites a series from the report of the value it shows as current, the newest.
TEST_F(ReportDates, SeriesSourceIsTheNewestValuesReport) {
  FullAnalysis a = analyse("ristampe_e_mesi_scritti");
  bool seen = false;
  for (const auto& s : a.patient.LabSeries) {
    if (s.Nome != "TSH") continue;
    seen = true;
    ASSERT_FALSE(s.Punti.empty());
    EXPECT_EQ(s.Punti.back().Data, "14/05/2026");
    EXPECT_EQ(s.Fonte, "visita_endocrinologica.rtf");
  }
  EXPECT_TRUE(seen);
}

// A discharge letter of an acute admission and a later diabetes visit: the scale table's discharge
// column is the current Barthel and NIHSS (and Q2 is not proposed on the admission Barthel), the
// emergency-room and admission values are no recent finding of the decorso, the saturation is the
// discharge's, and the insulin dose is the later visit's. Near misses: a table whose second
// column is an earlier value keeps its first, and a drug the later visit names without a dose
// keeps the dose it had.
TEST_F(ReportDates, AdmissionAndDischargeValues) {
  FullAnalysis a = analyse("ricovero_e_controlli");
  ASSERT_TRUE(a.profile);
  const engine::ClinicalProfile& p = *a.profile;
  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : p.ValoriLab) values[v.Nome] = &v;
  ASSERT_TRUE(values.count("barthel"));
  EXPECT_EQ(values["barthel"]->Valore, "60");
  ASSERT_TRUE(values.count("saturazione_O2"));
  EXPECT_EQ(values["saturazione_O2"]->Valore, "96");
  ASSERT_TRUE(values.count("creatinina"));
  EXPECT_EQ(values["creatinina"]->Valore, "1.3");

  EXPECT_FALSE(text::Contains(a.texts.Decorso, "PaO2")) << a.texts.Decorso;
  EXPECT_FALSE(text::Contains(a.texts.Decorso, "87")) << a.texts.Decorso;
  EXPECT_FALSE(text::Contains(a.texts.Decorso, "Barthel 25")) << a.texts.Decorso;

  std::map<std::string, std::string> doses;
  for (const auto& t : p.Terapie)
    for (const auto& f : t.Farmaci) doses[f.PrincipioAttivo] = f.Dose;
  EXPECT_EQ(doses["insulina_degludec"], "26 UI");
  EXPECT_EQ(doses["bisoprololo"], "2,5 mg");
  EXPECT_EQ(doses["metformina"], "1000 mg");

  const Quesito q2 = q2Of("ricovero_e_controlli");
  EXPECT_FALSE(text::Contains(q2.Motivazione, "Barthel")) << q2.Motivazione;
}

// A rehabilitation letter writes each scale's admission and discharge values in its sentences
// («all'ingresso … , alla dimissione …», «ingresso … / dimissione …», «da … (ingresso) a …
// (dimissione)», «in ingresso … ; in uscita …»): the discharge value is the current one, in the
// profile, the decorso and Q2 (which the admission Barthel and Rankin would have proposed).
TEST_F(ReportDates, InlineAdmissionAndDischargeValues) {
  FullAnalysis a = analyse("scale_ingresso_uscita");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
  struct Case {
    const char* nome;
    const char* valore;
  } cases[] = {{"barthel", "65"}, {"rankin", "3"}, {"creatinina", "1.21"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(values.count(c.nome)) << c.nome;
    EXPECT_EQ(values[c.nome]->Valore, c.valore) << c.nome;
    EXPECT_FALSE(engine::valoreDiIngressoAcuto(*values[c.nome])) << c.nome;
  }
  for (const char* admission : {"Barthel 30", "NIHSS 11", "mRS 4"})
    EXPECT_FALSE(text::Contains(a.texts.Decorso, admission)) << a.texts.Decorso;
  for (const char* discharge : {"Barthel 65", "NIHSS 5"})
    EXPECT_TRUE(text::Contains(a.texts.Decorso, discharge)) << a.texts.Decorso;

  const Quesito q2 = q2Of("scale_ingresso_uscita");
  EXPECT_FALSE(text::Contains(q2.Motivazione, "Barthel")) << q2.Motivazione;
  EXPECT_FALSE(text::Contains(q2.Motivazione, "Rankin")) << q2.Motivazione;
}

// A rehabilitation letter prints its scales in admission and discharge columns, each cell against
// the scale's maximum («16/30  21/30»), and recalls an older spirometry beside the one of the stay:
// the discharge column and the stay's FEV1 are the current values, in the profile, the decorso
// and Q2 (which the admission MMSE of 16 would have proposed). Near miss: a creatinine followed
// by its previous value keeps its own.
TEST_F(ReportDates, ScoreTableCellsAndRecalledValues) {
  FullAnalysis a = analyse("scale_con_massimo_e_valori_precedenti");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
  struct Case {
    const char* nome;
    const char* valore;
  } cases[] = {{"mmse", "21"}, {"tinetti", "18"}, {"FEV1", "49"}, {"creatinina", "1.1"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(values.count(c.nome)) << c.nome;
    EXPECT_EQ(values[c.nome]->Valore, c.valore) << c.nome;
  }
  for (const char* old : {"MMSE 16", "Tinetti 8", "FEV1 66"}) EXPECT_FALSE(text::Contains(a.texts.Decorso, old)) << a.texts.Decorso;
  const Quesito q2 = q2Of("scale_con_massimo_e_valori_precedenti");
  EXPECT_FALSE(text::Contains(q2.Motivazione, "MMSE")) << q2.Motivazione;
}

// A visit recalls the spirometry of an earlier year before today's in one sentence: the lung
// disease's stage, the profile and the texts give today's FEV1, once.
TEST_F(ReportDates, RecalledSpirometryIsNoStage) {
  FullAnalysis a = analyse("spirometria_ricordata");
  ASSERT_TRUE(a.profile);
  const engine::ProfiloCondizione* bpco = CondizioneDiNome(*a.profile, "bpco");
  ASSERT_NE(bpco, nullptr);
  EXPECT_EQ(bpco->Modifiers.Stadio, "FEV1 52%");
  for (const auto& v : a.profile->ValoriLab)
    if (v.Nome == "FEV1") EXPECT_EQ(v.Valore, "52");
  for (const std::string* t : {&a.texts.Decorso, &a.texts.Diagnosi}) {
    EXPECT_FALSE(text::Contains(*t, "71")) << *t;
    EXPECT_TRUE(text::Contains(*t, "(FEV1 52%)")) << *t;
  }
}

// Near miss: one sentence gives the Barthel on admission and the Rankin at discharge. Neither
// takes the other's number; the Barthel stays the admission's, the Rankin is the discharge's.
TEST_F(ReportDates, TwoScalesInOneSentenceKeepTheirOwnValues) {
  FullAnalysis a = analyse("scale_diverse_una_frase");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
  ASSERT_TRUE(values.count("barthel"));
  EXPECT_EQ(values["barthel"]->Valore, "35");
  EXPECT_TRUE(engine::valoreDiIngressoAcuto(*values["barthel"]));
  ASSERT_TRUE(values.count("rankin"));
  EXPECT_EQ(values["rankin"]->Valore, "3");
  EXPECT_FALSE(engine::valoreDiIngressoAcuto(*values["rankin"]));
}

// The emergency room's creatinine, quoted two months later by a nephrology visit, is the
// emergency report's value of January: the discharge letter's later value is the current one and
// no «recent» finding of the decorso is the emergency one. Near miss: the potassium only the
// emergency room measured stays, the only value there is, as the episode's starting point.
TEST_F(ReportDates, EmergencyValuesAreDatedByTheirReport) {
  FullAnalysis a = analyse("esami_di_pronto_soccorso");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
  ASSERT_TRUE(values.count("creatinina"));
  EXPECT_EQ(values["creatinina"]->Valore, "1.46");
  EXPECT_EQ(DataScritta(values["creatinina"]->Data), "15/01/2026");
  EXPECT_EQ(values["creatinina"]->Sorgente, "dimissione_medicina.rtf");
  ASSERT_TRUE(values.count("potassio"));
  EXPECT_EQ(values["potassio"]->Valore, "5.7");
  EXPECT_TRUE(engine::valoreDiIngressoAcuto(*values["potassio"]));
  for (const auto& s : a.profile->LabSeries)
    if (s.Nome == "creatinina")
      for (const auto& p : s.Punti) EXPECT_NE(DataScritta(p.Data), "19/03/2026") << "la visita cita il valore, non lo misura";
  EXPECT_FALSE(text::Contains(a.texts.Decorso, "2,38")) << a.texts.Decorso;
}

// The values of an emergency room visit, years before a diabetes visit or weeks before it, are
// where an acute episode stood: the decorso quotes none of them as a recent test, whichever reader
// of the report found them. Near miss: a nephrology visit ten months before a cardiology visit
// that measured nothing keeps its creatinine as the recent test.
TEST_F(ReportDates, OldAndEmergencyValuesAreNoRecentTests) {
  struct Case {
    const char* folder;
    std::vector<const char*> absent, present;
  } cases[] = {
      {"pronto_soccorso_di_anni_prima", {"esami recenti", "412", "131", "1,6"}, {}},
      {"pronto_soccorso_verbale_di_accesso", {"esami recenti", "365", "129", "1,6"}, {}},
      {"esami_di_dieci_mesi", {}, {"Gli esami recenti documentano creatinina 1,92 mg/dL"}},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyse(c.folder);
    for (const char* s : c.absent) EXPECT_FALSE(text::Contains(a.texts.Decorso, s)) << c.folder << ": " << a.texts.Decorso;
    for (const char* s : c.present) EXPECT_TRUE(text::Contains(a.texts.Decorso, s)) << c.folder << ": " << a.texts.Decorso;
  }
  FullAnalysis er = analyse("pronto_soccorso_verbale_di_accesso");
  ASSERT_TRUE(er.profile);
  for (const auto& d : er.profile->Documenti)
    if (d.NomeFile == "verbale_ps.rtf") EXPECT_EQ(d.TipoReferto, "Verbale Pronto Soccorso");
}

// A respiratory failure is graded on room air. A follow-up on home oxygen measures its gas on
// oxygen; the first visit, five months earlier, measured it on room air: the room-air PaO2 and
// saturation are the current ones, and the decorso does not cite the on-oxygen 72 mmHg. Near
// miss: a patient whose reports give only the values on oxygen keeps them, and the texts say
// they were read on oxygen.
TEST_F(ReportDates, GasValuesOnRoomAirGradeTheFailure) {
  struct Case {
    const char* folder;
    const char* pao2;
    bool onOxygen;
    const char* decorsoSays;
  } cases[] = {
      {"gas_aria_e_ossigeno", "54", false, "PaO2 54 mmHg, in ossigenoterapia domiciliare)"},
      {"gas_solo_in_ossigeno", "57", true, "PaO2 57 mmHg in O2"},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyse(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    std::map<std::string, const engine::ProfiloValore*> values;
    for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
    ASSERT_TRUE(values.count("PaO2")) << c.folder;
    EXPECT_EQ(values["PaO2"]->Valore, c.pao2) << c.folder;
    EXPECT_EQ(engine::valoreInOssigeno(*values["PaO2"]), c.onOxygen) << c.folder;
    ASSERT_TRUE(values.count("saturazione_O2")) << c.folder;
    EXPECT_EQ(engine::valoreInOssigeno(*values["saturazione_O2"]), c.onOxygen) << c.folder;
    EXPECT_TRUE(text::Contains(a.texts.Decorso, c.decorsoSays)) << a.texts.Decorso;
  }
  FullAnalysis air = analyse("gas_aria_e_ossigeno");
  EXPECT_FALSE(text::Contains(air.texts.Decorso, "72")) << air.texts.Decorso;
  EXPECT_FALSE(text::Contains(air.texts.Decorso, "in O2")) << air.texts.Decorso;
}

// A visit prints the laboratory's history as a table whose columns are months («03/2025»,
// «mar-25») or days of the year («14/04»): each value is of its own column, the newest column
// the current value. Near misses: the blood count below, one column of results with its
// interval, keeps the visit's date; the antibody dilutions are no dates.
TEST_F(ReportDates, TableColumnsDatedByMonthOrDay) {
  FullAnalysis a = analyse("tabella_colonne_mese");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::ProfiloValore*> values;
  for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
  struct Case {
    const char* nome;
    const char* valore;
    const char* data;
  } cases[] = {
      {"HbA1c", "7.1", "01/02/2026"},         {"creatinina", "1.27", "01/02/2026"},
      {"colesterolo_LDL", "96", "01/02/2026"}, {"trigliceridi", "160", "01/11/2025"},
      {"potassio", "5.3", "18/11/2025"},       {"sodio", "138", "18/11/2025"},
      {"emoglobina", "12.9", "12/03/2026"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(values.count(c.nome)) << c.nome;
    EXPECT_EQ(values[c.nome]->Valore, c.valore) << c.nome;
    EXPECT_EQ(DataScritta(values[c.nome]->Data), c.data) << c.nome;
  }
  std::map<std::string, size_t> points;
  for (const auto& s : a.profile->LabSeries) points[s.Nome] = s.Punti.size();
  EXPECT_EQ(points["HbA1c"], 3u);
  EXPECT_EQ(points["potassio"], 3u);
}

// A word-processor visit (or its PDF print) gives the laboratory's history as a table, one dated
// column a day, the unit in brackets after the name or in a column of its own: the newest column is the current
// value and the visit's date, and the decorso's recent tests quote it. Near miss: a laboratory
// report's table of one result column keeps its sampling day, and a therapy table's start dates
// below it date nothing.
TEST_F(ReportDates, WordTableColumnsDatedByTheirHeader) {
  struct Case {
    const char* folder;
    const char* nome;
    const char* valore;
    const char* data;
  } cases[] = {
      {"tabella_docx_colonne_datate", "creatinina", "2.05", "12/01/2026"},
      {"tabella_docx_colonne_datate", "potassio", "5.4", "12/01/2026"},
      {"tabella_docx_colonne_datate", "emoglobina", "10.7", "12/01/2026"},
      {"tabella_docx_unita_prima", "HbA1c", "7.0", "03/02/2026"},
      {"tabella_docx_unita_prima", "creatinina", "1.61", "03/02/2026"},
      {"tabella_pdf_colonne_datate", "creatinina", "2.26", "20/01/2026"},
      {"tabella_pdf_colonne_datate", "emoglobina", "10.2", "20/01/2026"},
      {"tabella_docx_risultato_unico", "creatinina", "1.02", "05/02/2026"},
      {"tabella_docx_risultato_unico", "potassio", "4.3", "05/02/2026"},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyse(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    std::map<std::string, const engine::ProfiloValore*> values;
    for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
    ASSERT_TRUE(values.count(c.nome)) << c.folder << " " << c.nome;
    EXPECT_EQ(values[c.nome]->Valore, c.valore) << c.folder << " " << c.nome;
    EXPECT_EQ(DataScritta(values[c.nome]->Data), c.data) << c.folder << " " << c.nome;
  }
  FullAnalysis kidney = analyse("tabella_docx_colonne_datate");
  ASSERT_TRUE(kidney.profile);
  ASSERT_EQ(kidney.profile->Documenti.size(), 1u);
  EXPECT_EQ(DataScritta(kidney.profile->Documenti[0].DataDocumento), "12/01/2026");
  EXPECT_TRUE(text::Contains(kidney.texts.Decorso, "creatinina 2,05")) << kidney.texts.Decorso;
  for (const char* old : {"1,38", "1,72"}) EXPECT_FALSE(text::Contains(kidney.texts.Decorso, old)) << kidney.texts.Decorso;
  FullAnalysis printed = analyse("tabella_pdf_colonne_datate");
  EXPECT_TRUE(text::Contains(printed.texts.Decorso, "creatinina 2,26 mg/dL")) << printed.texts.Decorso;
  FullAnalysis single = analyse("tabella_docx_risultato_unico");
  ASSERT_TRUE(single.profile);
  ASSERT_EQ(single.profile->Documenti.size(), 1u);
  EXPECT_EQ(DataScritta(single.profile->Documenti[0].DataDocumento), "05/02/2026");
}

// An onset written as a period of life has no year: a year the same sentence gives another event
// (the last seizure, an admission, a phototherapy) is not it, nor is the report's. Near misses:
// an onset year written for the condition stands; a span counted back («da un anno») is no
// period of life.
TEST_F(ReportDates, LifeStageOnsetsGiveNoYear) {
  FullAnalysis a = analyse("esordio_fasi_della_vita");
  ASSERT_TRUE(a.profile);
  struct Case {
    const char* nome;
    const char* firstDiagnosis;
  } cases[] = {
      {"epilessia", ""}, {"asma", ""}, {"psoriasi", ""}, {"ipotiroidismo", "01/01/2019"},
  };
  for (const auto& c : cases) {
    const engine::ProfiloCondizione* cond = CondizioneDiNome(*a.profile, c.nome);
    ASSERT_NE(cond, nullptr) << c.nome;
    EXPECT_EQ(DataScritta(cond->DataPrimaDiagnosi), c.firstDiagnosis) << c.nome;
  }
  for (const char* year : {"2022: Epilessia", "2024: Asma", "2017: Psoriasi", "2025: Epilessia"})
    EXPECT_FALSE(text::Contains(a.texts.Anamnesi, year)) << a.texts.Anamnesi;
}

// A history written as a list: the year of an operation dates the operation, not the condition the
// next item of the list names (the fracture after an appendectomy of 1988, the hypertension after
// a hernia operated in 2011); an onset written as a period of life is the onset the anamnesi gives.
// Near misses: a year its item gives alone («Nel 2014, fibrillazione …») and an onset phrase
// («diagnosticata nel 2017») stand, the appendectomy keeps its year.
TEST_F(ReportDates, ListItemYearsAndLifeStageOnsets) {
  FullAnalysis a = analyse("anni_delle_voci_di_elenco");
  ASSERT_TRUE(a.profile);
  struct Case {
    const char* nome;
    const char* firstDiagnosis;
    const char* lifeStage;
  } cases[] = {
      {"frattura_femore", "", ""},
      {"ipertensione", "", ""},
      {"fibrillazione_atriale", "01/01/2014", ""},
      {"bpco", "01/01/2017", ""},
      {"diabete_tipo1", "", "fin dall'infanzia"},
      {"celiachia", "", "dall'adolescenza"},
  };
  for (const auto& c : cases) {
    const engine::ProfiloCondizione* cond = CondizioneDiNome(*a.profile, c.nome);
    ASSERT_NE(cond, nullptr) << c.nome;
    EXPECT_EQ(DataScritta(cond->DataPrimaDiagnosi), c.firstDiagnosis) << c.nome;
    EXPECT_EQ(cond->EsordioFaseVita, c.lifeStage) << c.nome;
    EXPECT_EQ(DataScritta(cond->Data), c.firstDiagnosis[0] ? c.firstDiagnosis : "02/12/2025") << c.nome;
  }
  std::map<std::string, std::string> procedures;
  for (const auto& pr : a.profile->Procedure) procedures[pr.Nome] = pr.Data ? DataScritta(*pr.Data) : "";
  EXPECT_EQ(procedures["appendicectomia"], "01/01/1988");
  for (const char* year : {"1988:", "2011:"}) EXPECT_FALSE(text::Contains(a.texts.Anamnesi, year)) << a.texts.Anamnesi;
  for (const char* onset : {"(fin dall'infanzia)", "(dall'adolescenza)", "2014: Fibrillazione"})
    EXPECT_TRUE(text::Contains(a.texts.Anamnesi, onset)) << a.texts.Anamnesi;
}

// A bipolar disorder written with its episodes and their years («depressivo 2007, maniacale 2013,
// misto 2021») is dated by its first episode and labelled by no phase, as the list does not say
// which phase is the patient's; a diabetes written with its onset and a pump started later is
// dated by its onset. Near miss: a visit that writes the phase the patient is in now keeps it.
TEST_F(ReportDates, EpisodeListsGiveNoPhase) {
  struct Case {
    const char* folder;
    const char* nome;
    const char* label;
    const char* firstDiagnosis;
  } cases[] = {
      {"episodi_con_anni", "disturbo_bipolare", "Disturbo bipolare", "01/01/2007"},
      {"episodi_con_anni", "diabete_tipo1", "Diabete mellito tipo 1 senza complicanze", "01/01/2001"},
      {"fase_attuale_scritta", "disturbo_bipolare", "Disturbo bipolare, episodio depressivo", "01/01/2014"},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyse(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    const engine::ProfiloCondizione* cond = CondizioneDiNome(*a.profile, c.nome);
    ASSERT_NE(cond, nullptr) << c.folder << " " << c.nome;
    EXPECT_EQ(cond->Label, c.label) << c.folder;
    EXPECT_EQ(DataScritta(cond->DataPrimaDiagnosi), c.firstDiagnosis) << c.folder << " " << c.nome;
  }
  FullAnalysis a = analyse("episodi_con_anni");
  for (const std::string* t : {&a.texts.Anamnesi, &a.texts.Diagnosi}) {
    EXPECT_FALSE(text::Contains(*t, "episodio")) << *t;
    EXPECT_FALSE(text::Contains(*t, "2018")) << *t;
  }
}

// A general practitioner's certificate that quotes a urology visit is no urology visit, nor is it
// dated by the visit it quotes; the urology visit itself is one.
TEST_F(ReportDates, ReportTypeFromTheTitleNotAMention) {
  FullAnalysis a = analyse("tipo_dal_titolo");
  ASSERT_TRUE(a.profile);
  std::map<std::string, const engine::DocParsed*> docs;
  for (const auto& d : a.profile->Documenti) docs[d.NomeFile] = &d;
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_FALSE(docs["dichiarazione_medico_curante.rtf"]->TipoReferto.starts_with("Visita "))
      << docs["dichiarazione_medico_curante.rtf"]->TipoReferto;
  EXPECT_EQ(DataScritta(docs["dichiarazione_medico_curante.rtf"]->DataDocumento), "14/01/2026");
  EXPECT_EQ(docs["visita_urologica.rtf"]->TipoReferto, "Visita Urologica");
}

// A heart-failure letter writes the class and the saturation of the admission, then those of the
// discharge: the discharge's class III is the patient's, for the profile, the texts and Q2, and
// neither the admission's class IV nor its room-air 84% is cited as today's finding. Near miss:
// a letter whose discharge still writes class IV keeps it, and Q2 is proposed. A class written as
// a range at discharge («NYHA II-III alla dimissione») is written as the range, never as the
// admission's IV nor as its lower end alone.
TEST_F(ReportDates, AdmissionClassGivesWayToTheDischargeOne) {
  struct Case {
    const char* folder;
    const char* nyha;
    const char* roman;
    bool q2;
  } cases[] = {
      {"ingresso_acuto_scompenso", "3", "NYHA III", false},
      {"ingresso_e_dimissione_gravi", "4", "NYHA IV", true},
      {"nyha_intervallo_alla_dimissione", "2", "NYHA II-III", false},
      // The admission's class written after its number («NYHA IV all'ingresso»): the gravity
      // question reads the discharge's class the profile holds, not the admission's words. Near
      // miss: the same letter whose discharge still writes class IV.
      {"nyha_ingresso_scritto_dopo", "2", "NYHA II", false},
      {"nyha_grave_anche_alla_dimissione", "4", "NYHA IV", true},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyse(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    std::map<std::string, const engine::ProfiloValore*> values;
    for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
    ASSERT_TRUE(values.count("nyha")) << c.folder;
    EXPECT_EQ(values["nyha"]->Valore, c.nyha) << c.folder;
    const std::string all = a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso + "\n" + a.texts.Obiettivita;
    EXPECT_TRUE(text::Contains(all, c.roman)) << all;
    const Quesito q2 = q2Of(c.folder);
    EXPECT_EQ(q2.Suggerito, c.q2) << c.folder << ": " << q2.Motivazione;
  }
  FullAnalysis better = analyse("ingresso_acuto_scompenso");
  for (const std::string* t : {&better.texts.Decorso, &better.texts.Diagnosi, &better.texts.Obiettivita}) {
    EXPECT_FALSE(text::Contains(*t, "NYHA IV")) << *t;
    EXPECT_FALSE(text::Contains(*t, "84%")) << *t;
  }
  FullAnalysis range = analyse("nyha_intervallo_alla_dimissione");
  for (const std::string* t : {&range.texts.Decorso, &range.texts.Diagnosi, &range.texts.Obiettivita}) {
    EXPECT_FALSE(text::Contains(*t, "NYHA IV")) << *t;
    EXPECT_FALSE(text::Contains(*t, "NYHA II ")) << *t;
    EXPECT_FALSE(text::Contains(*t, "NYHA II (")) << *t;
  }
}

// A visit follows the cognitive score, the glycated haemoglobin and the Parkinson's stage over
// the years, each in one sentence, today's figure last: the profile, the disease's stage and the
// texts give today's. The figures may carry a second unit or a measure beside them in
// parentheses, the clauses may part at a semicolon, and a figure without a form may be followed
// by its «oggi». Near misses: a visit that writes today's figure first and the older one after
// it («era … nel 2021») keeps today's; a list of different measures, each with its parentheses,
// is no series.
TEST_F(ReportDates, SeriesInOneSentenceGivesTodaysFigure) {
  struct Case {
    const char* folder;
    const char* nome;
    const char* valore;
  } cases[] = {
      {"serie_in_una_frase", "mmse", "17"},     {"serie_in_una_frase", "HbA1c", "6.8"},
      {"serie_attuale_prima", "mmse", "18"},    {"serie_attuale_prima", "HbA1c", "7.4"},
      {"serie_con_seconda_unita", "HbA1c", "6.9"}, {"serie_con_seconda_unita", "creatinina", "2.7"},
      {"serie_con_seconda_unita", "eGFR", "18"},  {"serie_tra_parentesi", "creatinina", "2.3"},
      {"serie_tra_parentesi", "eGFR", "26"},      {"parentesi_senza_serie", "creatinina", "1.3"},
      {"parentesi_senza_serie", "eGFR", "52"},    {"parentesi_senza_serie", "HbA1c", "7.1"},
      {"parentesi_senza_serie", "emoglobina", "11.9"},
      // Today's figure first, its earlier ones in the parentheses after it, one or more, each
      // with its year; near misses in the same visit: a series whose parentheses give each figure
      // in another unit still ends on today's, and a figure «invariato rispetto al 2024» is today's.
      {"valori_precedenti_tra_parentesi", "mmse", "17"},
      {"valori_precedenti_tra_parentesi", "eGFR", "33"},
      {"valori_precedenti_tra_parentesi", "HbA1c", "7.1"},
      {"valori_precedenti_tra_parentesi", "colesterolo_LDL", "96"},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyse(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    std::map<std::string, const engine::ProfiloValore*> values;
    for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
    ASSERT_TRUE(values.count(c.nome)) << c.folder << " " << c.nome;
    EXPECT_EQ(values[c.nome]->Valore, c.valore) << c.folder << " " << c.nome;
  }
  FullAnalysis a = analyse("serie_in_una_frase");
  ASSERT_TRUE(a.profile);
  const engine::ProfiloCondizione* parkinson = CondizioneDiNome(*a.profile, "parkinson");
  ASSERT_NE(parkinson, nullptr);
  EXPECT_EQ(parkinson->Modifiers.Stadio, "Hoehn-Yahr 3");
  const std::string all = a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso + "\n" + a.texts.Obiettivita;
  EXPECT_TRUE(text::Contains(all, "Hoehn-Yahr 3")) << all;
  EXPECT_TRUE(text::Contains(all, "MMSE 17")) << all;
  for (const char* old : {"26/30", "21/30", "1,5", "8,8"}) EXPECT_FALSE(text::Contains(all, old)) << all;
  FullAnalysis recalled = analyse("valori_precedenti_tra_parentesi");
  const std::string recalledTexts = recalled.texts.Diagnosi + "\n" + recalled.texts.Decorso;
  EXPECT_TRUE(text::Contains(recalledTexts, "MMSE 17")) << recalledTexts;
  for (const char* old : {"MMSE 21", "MMSE 25", "eGFR 46"}) EXPECT_FALSE(text::Contains(recalledTexts, old)) << recalledTexts;

  // The stage written by its initials, with dated steps before today's.
  FullAnalysis initials = analyse("parkinson_sigla_in_serie");
  ASSERT_TRUE(initials.profile);
  const engine::ProfiloCondizione* pd = CondizioneDiNome(*initials.profile, "parkinson");
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->Modifiers.Stadio, "Hoehn-Yahr 4");
  for (const char* old : {"1,5", "2,5"}) EXPECT_FALSE(text::Contains(initials.texts.Diagnosi, old)) << initials.texts.Diagnosi;

  FullAnalysis kidney = analyse("serie_con_seconda_unita");
  ASSERT_TRUE(kidney.profile);
  const engine::ProfiloCondizione* irc = CondizioneDiNome(*kidney.profile, "irc");
  ASSERT_NE(irc, nullptr);
  EXPECT_EQ(irc->Modifiers.Stadio, "eGFR 18");
  for (const char* old : {"8,9", "eGFR 40", "1,6"}) EXPECT_FALSE(text::Contains(kidney.texts.Decorso, old)) << kidney.texts.Decorso;
}

// An older examination beside today's: an echocardiogram of 2020 whose header carries the day it
// was printed in 2026 and whose signature line its own day (the newer one's header gives the
// patient's birth date near the fraction), a reprint that says so, a reprint that writes its
// original's day in words after the print's, a 2019 visit copied in 2026, a 2018 visit beside a
// newer one that writes the stage by its initials («H&Y 4 in OFF, 3 in ON»). The newer report's
// fraction and stage are the disease's, in the profile and the texts, and the older figure is not
// written, even where it is the worse one.
TEST_F(ReportDates, OlderReportPrintedLaterGivesWay) {
  struct Case {
    const char* folder;
    const char* nome;
    const char* stadio;
    const char* old;
  } cases[] = {
      {"ecocardio_data_di_stampa", "scompenso_cardiaco", "FE 29%", "46%"},
      {"ecocardio_ristampato", "scompenso_cardiaco", "FE 31%", "45%"},
      {"parkinson_visita_ristampata", "parkinson", "Hoehn-Yahr 4", "Hoehn-Yahr 2"},
      {"ecocardio_originale_in_lettere", "scompenso_cardiaco", "FE 45%", "30%"},
      {"parkinson_stadio_in_sigla", "parkinson", "Hoehn-Yahr 4 in OFF (3 in ON)", "Hoehn-Yahr 2"},
      {"copia_conforme_di_visita_vecchia", "parkinson", "Hoehn-Yahr 4", "Hoehn-Yahr 2"},
  };
  for (const auto& c : cases) {
    FullAnalysis a = analyse(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    const engine::ProfiloCondizione* cond = CondizioneDiNome(*a.profile, c.nome);
    ASSERT_NE(cond, nullptr) << c.folder;
    EXPECT_EQ(cond->Modifiers.Stadio, c.stadio) << c.folder;
    const std::string all = a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso + "\n" + a.texts.Obiettivita;
    EXPECT_TRUE(text::Contains(all, c.stadio)) << all;
    EXPECT_FALSE(text::Contains(all, c.old)) << all;
  }
  FullAnalysis printed = analyse("ecocardio_data_di_stampa");
  ASSERT_TRUE(printed.profile);
  for (const auto& d : printed.profile->Documenti)
    if (d.NomeFile == "eco_vecchio.rtf") EXPECT_EQ(DataScritta(d.DataDocumento), "15/10/2020");
  // A certified copy issued in 2026 is of its 2025 visit: its «cammina da sola» is no walking of
  // today. Near miss: the newer visit printed on its own day keeps that day.
  FullAnalysis copy = analyse("copia_conforme_di_visita_vecchia");
  ASSERT_TRUE(copy.profile);
  std::map<std::string, std::string> copyDays;
  for (const auto& d : copy.profile->Documenti) copyDays[d.NomeFile] = DataScritta(d.DataDocumento);
  EXPECT_EQ(copyDays["neurologia_copia_conforme.rtf"], "14/03/2025");
  EXPECT_EQ(copyDays["neurologia_controllo.rtf"], "20/10/2026");
  const std::string copyTexts = copy.texts.Anamnesi + "\n" + copy.texts.Diagnosi + "\n" + copy.texts.Decorso;
  EXPECT_FALSE(text::Contains(copyTexts, "da sola")) << copyTexts;
  EXPECT_FALSE(text::Contains(copyTexts, "senza appoggio")) << copyTexts;
  EXPECT_TRUE(text::Contains(copyTexts, "deambulatore")) << copyTexts;
  FullAnalysis original = analyse("ecocardio_originale_in_lettere");
  ASSERT_TRUE(original.profile);
  for (const auto& d : original.profile->Documenti)
    if (d.NomeFile == "ecocardiogramma_copia.rtf") EXPECT_EQ(DataScritta(d.DataDocumento), "14/09/2021");
  // The reprint's «disfunzione … severa» is the heart of 2021: the diagnosis does not call today's
  // heart failure severe. Near miss: the newer report's own «grave disfunzione» is written.
  EXPECT_FALSE(text::Contains(original.texts.Diagnosi, "sever")) << original.texts.Diagnosi;
  EXPECT_TRUE(text::Contains(printed.texts.Diagnosi, "grave disfunzione sistolica")) << printed.texts.Diagnosi;
}

// A letter that gives the vital signs only on admission: they are where the episode began, and
// the examination's text writes none of them as today's. Near miss: the discharge's saturation of
// the heart-failure letter is written.
TEST_F(ReportDates, AdmissionVitalSignsAreNoCurrentOnes) {
  FullAnalysis a = analyse("ingresso_solo_parametri");
  ASSERT_TRUE(a.profile);
  for (const char* admission : {"83%", "150/90", "Parametri vitali"})
    EXPECT_FALSE(text::Contains(a.texts.Obiettivita, admission)) << a.texts.Obiettivita;
  FullAnalysis discharged = analyse("ingresso_acuto_scompenso");
  EXPECT_TRUE(text::Contains(discharged.texts.Obiettivita, "SpO2 95%")) << discharged.texts.Obiettivita;
}

// A problem list whose rows open with their year («2008 - gonartrosi …») dates each row's own
// condition, even when the printed lines run together: the arthrosis is of 2008, not of the
// heart disease's row after it, and the heart disease of 2014, not undated; the anamnesi writes
// both under their own years. Near miss: a year an onset word introduces before a dash («nota
// dal 2005 - ipotiroidismo …») stays the hypertension's, and the hypothyroidism, with no date of
// its own, stays under «Data da precisare».
TEST_F(ReportDates, RowsThatOpenWithTheirYear) {
  FullAnalysis a = analyse("righe_con_anno_in_testa");
  ASSERT_TRUE(a.profile);
  const std::pair<const char*, const char*> cases[] = {
      {"gonartrosi_coxartrosi", "01/01/2008"},
      {"cardiopatia_ischemica", "01/01/2014"},
      {"ipertensione", "01/01/2005"},
      {"ipotiroidismo", ""},
  };
  ExpectOnsets(*a.profile, cases);
  const std::string& t = a.texts.Anamnesi;
  for (const char* said : {"2008: Gonartrosi", "2014: Cardiopatia ischemica", "2005: Ipertensione"})
    EXPECT_TRUE(text::Contains(t, said)) << said << " in " << t;
  const size_t undated = t.find("Data da precisare:"), firstYear = t.find("2005:");
  const size_t thyroid = t.find("Ipotiroidismo");
  ASSERT_NE(thyroid, std::string::npos) << t;
  EXPECT_TRUE(undated < thyroid && thyroid < firstYear) << t;
}

// An onset written beside the condition is its date to the month («diagnosi (05/2021)»,
// «esordio nel 2012», «noto dal 2003»), and the day of a check-up or a stay its sentence tells
// («ultimo controllo cardiologico nel 2023», «ricoverata nel 2019») or the year a therapy began
// («in terapia insulinica dal 2016», «levotiroxina dal 2014») dates no onset: the hypertension
// and the hypothyroidism, with no date of their own, stay under «Data da precisare». Near miss:
// a stay's date written before the condition it was for («ricoverata dal 15/09/2025 per ictus»)
// is that event's own day.
TEST_F(ReportDates, OnsetBesideTheConditionAndDaysOfTheCare) {
  FullAnalysis a = analyse("esordio_e_giorni_delle_cure");
  ASSERT_TRUE(a.profile);
  const std::pair<const char*, const char*> cases[] = {
      {"artrite_reumatoide", "01/05/2021"},
      {"parkinson", "01/01/2012"},
      {"diabete_tipo2", "01/01/2003"},
      {"ictus", "15/09/2025"},
      {"ipertensione", ""},
      {"ipotiroidismo", ""},
  };
  ExpectOnsets(*a.profile, cases);
  const std::string& t = a.texts.Anamnesi;
  for (const char* said : {"05/2021: Artrite reumatoide", "2012: Malattia di Parkinson", "2003: Diabete mellito",
                           "15/09/2025: Esiti di ictus ischemico"})
    EXPECT_TRUE(text::Contains(t, said)) << said << " in " << t;
  for (const char* year : {"2023", "2019", "2016", "2014"}) EXPECT_FALSE(text::Contains(t, year)) << year << " in " << t;
  ASSERT_TRUE(t.starts_with("Data da precisare:")) << t;
  EXPECT_LT(t.find("Ipertensione arteriosa"), t.find("2003:")) << t;
}

// A discharge letter dates what its stay diagnosed or left by the admission's first day, written
// on its own line: the arrhythmia found in the stay, the deficits still there at discharge. What the same letter gives as old history keeps its own year or stays undated.
TEST_F(ReportDates, WhatAStayFoundOrLeftIsDatedByTheAdmission) {
  FullAnalysis a = analyse("esiti_datati_dal_ricovero");
  ASSERT_TRUE(a.profile);
  const std::pair<const char*, const char*> cases[] = {
      {"fibrillazione_atriale", "22/10/2025"},
      {"emiplegia", "22/10/2025"},
      {"afasia", "22/10/2025"},
      {"diabete_tipo2", "01/01/2004"},
      {"cardiopatia_ischemica", "01/01/2019"},
      {"ipertensione", ""},
  };
  for (const auto& [nome, onset] : cases) {
    const engine::ProfiloCondizione* cond = CondizioneDiNome(*a.profile, nome);
    ASSERT_NE(cond, nullptr) << nome;
    EXPECT_EQ(DataScritta(cond->DataPrimaDiagnosi), onset) << nome;
  }
  const std::string& t = a.texts.Anamnesi;
  EXPECT_TRUE(text::Contains(t, "22/10/2025: Emiparesi destra")) << t;
  EXPECT_TRUE(text::Contains(t, "2004: Diabete mellito")) << t;
  ASSERT_TRUE(t.starts_with("Data da precisare:")) << t;
  EXPECT_LT(t.find("Ipertensione arteriosa"), t.find("2004:")) << t;
  EXPECT_GT(t.find("Fibrillazione atriale"), t.find("22/10/2025:")) << t;
  EXPECT_FALSE(text::Contains(t, "2025: Ipertensione")) << t;
}

}  // namespace
}  // namespace breluna::analysis
