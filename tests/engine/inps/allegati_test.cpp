#include "engine/inps/allegati.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

class AllegatiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

Time Day(int y, int m, int d) { return MakeDate(y, m, d).value(); }
const Time kRef = MakeDate(2025, 6, 10).value();

DocParsed Doc(std::string nome, std::string tipo, std::string testo, Time data = {}, double mb = 0.5) {
  DocParsed d;
  d.NomeFile = std::move(nome);
  d.TipoReferto = std::move(tipo);
  d.Testo = std::move(testo);
  d.DataDocumento = data;
  d.DimensioneMB = mb;
  return d;
}

// The document as the tagger records it: what the attachment step reads.
RefertoAnnotato Rec(const DocParsed& d) { return AnnotaReferto(d, {}); }

AllegazioneResult Build(const std::vector<DocParsed>& docs, const std::vector<std::string>& codes,
                        const std::vector<ProfiloCondizione>& conds = {}, const std::vector<FilteredCond>& filtered = {}) {
  std::vector<RefertoAnnotato> referti;
  for (const auto& d : docs) referti.push_back(Rec(d));
  return BuildAllegatiWithFiltered(referti, codes, referti, conds, filtered, kRef);
}

const Allegato& Find(const AllegazioneResult& r, std::string_view nome) {
  for (const auto& a : r.Allegati)
    if (a.NomeFile == nome) return a;
  throw std::runtime_error("no attachment " + std::string(nome));
}

TEST_F(AllegatiTest, PilotPathologiesComeFromCodesOnceEach) {
  EXPECT_EQ(findPatologieSperimentali({"250.00", "401.9", "250.02"}), (std::vector<PatologiaSperimentale>{"DIABETE_TIPO_2"}));
  EXPECT_TRUE(findPatologieSperimentali({"25"}).empty());
  EXPECT_EQ(findPatologieSperimentali({"340", "250.00"}),
            (std::vector<PatologiaSperimentale>{"SCLEROSI_MULTIPLA", "DIABETE_TIPO_2"}));
}

TEST_F(AllegatiTest, WithoutCodesOnlyTheGenericCategoriesAreOffered) {
  // Texts that would meet diabetes requirements do not matter without a diabetes code.
  auto r = Build({Doc("lab.pdf", "Esami di laboratorio", "HbA1c 58 mmol/mol"),
                  Doc("visita.pdf", "Visita diabetologica", "diabete mellito, metformina, complicanze"),
                  Doc("eco.pdf", "Ecografia addome", "nulla di rilievo"),
                  Doc("lettera.pdf", "Lettera di dimissione", "coma diabetico")},
                 {});
  EXPECT_TRUE(r.PatologieSperimentali.empty());
  EXPECT_TRUE(r.DocMancanti.empty());
  std::vector<std::string> cats;
  for (const auto& s : r.Slot) {
    cats.push_back(s.CategoriaPortale);
    EXPECT_FALSE(s.Surrogato);
    EXPECT_FALSE(s.Obbligatorio);
  }
  EXPECT_EQ(cats, (std::vector<std::string>{"Altra certificazione medica gia' rilasciata", "Esami di laboratorio e liquorali",
                                            "Ulteriori prove documentali"}));
  // Priority order: discharge letter, visit, laboratory, imaging.
  std::vector<std::string> order;
  for (const auto& a : r.Allegati) order.push_back(a.NomeFile);
  EXPECT_EQ(order, (std::vector<std::string>{"lettera.pdf", "visita.pdf", "lab.pdf", "eco.pdf"}));
  EXPECT_EQ(Find(r, "lettera.pdf").CategoriaPortale, "Ulteriori prove documentali");
  EXPECT_TRUE(Find(r, "lab.pdf").SoddisfaRequisito.empty());
}

TEST_F(AllegatiTest, ReportTypesGiveTypePriorityAndPortalKind) {
  struct Case {
    const char* tipo;
    TipoAllegato want;
    int priorita;
    const char* portale;
  };
  const Case cases[] = {
      {"Lettera di Dimissione", TipoAllegato::LETTERA_DIMISSIONE, 1, "Referto"},
      {"Verbale di Pronto Soccorso", TipoAllegato::VERBALE_PS, 7, "Altro"},
      {"Colonscopia con biopsia", TipoAllegato::ENDOSCOPIA_PROCEDURA, 3, "Referto"},
      {"Piano terapeutico AIFA", TipoAllegato::PIANO_TERAPEUTICO, 3, "Referto"},
      {"Emocromo", TipoAllegato::ANALISI_LABORATORIO, 4, "Referto"},
      {"ECG a riposo", TipoAllegato::ECG_REFERTO, 6, "Referto"},
      {"Certificato di visita", TipoAllegato::VISITA_SPECIALISTICA, 2, "Certificato"},
      {"Spirometria", TipoAllegato::ACCERTAMENTO_STRUMENTALE, 5, "Referto"},
      {"", TipoAllegato::ALTRO_DOCUMENTO, 8, "Referto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tipo);
    auto info = mapTipoReferto(c.tipo);
    EXPECT_EQ(info.Tipo, c.want);
    EXPECT_EQ(info.Priorita, c.priorita);
    EXPECT_EQ(mapTipologiaPortale(c.tipo, info.Tipo), c.portale);
  }
}

TEST_F(AllegatiTest, DiabetesRowsFileDocumentsByText) {
  const std::vector<PatologiaSperimentale> dm{"DIABETE_TIPO_2"};
  struct Case {
    const char* tipo;
    const char* testo;
    const char* categoria;
    bool obbligatorio;
  };
  const Case cases[] = {
      {"Visita internistica", "HbA1c 7.5% (58 mmol/mol)", "Emoglobina glicata (A1c) recente", true},
      {"Visita internistica", "diabete mellito in terapia antidiabetica orale", "Relazione stato condizione diabetica", true},
      {"Lettera di dimissione", "ricovero per chetoacidosi", "Ricoveri (dimissione) e/o accessi PS per diabete", true},
      {"Visita oculistica", "", "Visus corretto e CV, Fundus Oculi, OCT o FAG", false},
      // «stabile» contains "abi": a known looseness of the ankle-brachial keyword.
      {"Visita internistica", "quadro clinico stabile",
       "Valut. angiologica, ECD Art. AAII,AngioTAC o RM vasi periferici", false},
      {"Visita internistica", "nessuna complicanza nota", "Referti e indagini relativi alle complicanze", true},
      {"Visita internistica", "nulla di rilievo", "Altra certificazione medica gia' rilasciata", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.testo);
    auto info = mapToCategoria(Rec(Doc("x.pdf", c.tipo, c.testo)), mapTipoReferto(c.tipo).Tipo, dm);
    EXPECT_EQ(info.Categoria, c.categoria);
    EXPECT_EQ(info.Obbligatorio, c.obbligatorio);
  }
  // A multiple-sclerosis relapse letter without the sclerosis code falls back on its type.
  const RefertoAnnotato relapse = Rec(Doc("x.pdf", "Lettera di dimissione", "ricaduta"));
  EXPECT_EQ(mapToCategoria(relapse, TipoAllegato::LETTERA_DIMISSIONE, dm).Categoria, "Ulteriori prove documentali");
  EXPECT_EQ(mapToCategoria(relapse, TipoAllegato::LETTERA_DIMISSIONE, {"SCLEROSI_MULTIPLA"}).Requisito,
            "Ricoveri per riacutizzazione SM");
}

TEST_F(AllegatiTest, OversizeFilesAreInvalidAndWarnedAbout) {
  auto r = Build({Doc("a.pdf", "Ecografia", "", {}, 2.5), Doc("b.pdf", "Ecografia", "", {}, 2.0)}, {});
  EXPECT_FALSE(Find(r, "a.pdf").Valido);
  EXPECT_TRUE(Find(r, "b.pdf").Valido);
  EXPECT_EQ(r.AvvisiAllegati, (std::vector<std::string>{"Il file \"a.pdf\" supera il limite di 2 MB (2.5 MB). Potrebbe "
                                                        "non essere caricabile sul portale invio."}));
  // The valid one wins the slot; alone, an oversize document still takes it.
  ASSERT_EQ(r.Slot.size(), 1u);
  EXPECT_EQ(r.Slot[0].NomeFile, "b.pdf");
  auto only = Build({Doc("a.pdf", "Ecografia", "", {}, 2.5), Doc("c\"d.pdf", "Ecografia", "", {}, 3.0)}, {});
  EXPECT_EQ(only.Slot[0].NomeFile, "a.pdf");
  EXPECT_EQ(only.AvvisiAllegati[1], "Il file \"c\\\"d.pdf\" supera il limite di 2 MB (3.0 MB). Potrebbe non essere "
                                    "caricabile sul portale invio.");
}

TEST_F(AllegatiTest, BestOfACategory) {
  // Same validity and priority: the later date wins, an undated one neither wins nor loses.
  auto r = Build({Doc("vecchia.pdf", "Visita", "", Day(2024, 1, 1)), Doc("nuova.pdf", "Visita", "", Day(2025, 1, 1))}, {});
  EXPECT_EQ(r.Slot[0].NomeFile, "nuova.pdf");
  EXPECT_EQ(r.Slot[0].DataDocumento, "01/01/2025");
  r = Build({Doc("senza_data.pdf", "Visita", ""), Doc("datata.pdf", "Visita", "", Day(2025, 1, 1))}, {});
  EXPECT_EQ(r.Slot[0].NomeFile, "senza_data.pdf");
  EXPECT_EQ(r.Slot[0].DataDocumento, "");
  // A lower priority beats a later date (a visit before a therapy plan, same category).
  r = Build({Doc("piano.pdf", "Piano terapeutico", "", Day(2025, 5, 1)), Doc("visita.pdf", "Visita", "", Day(2020, 1, 1))},
            {});
  EXPECT_EQ(r.Slot[0].NomeFile, "visita.pdf");
}

TEST_F(AllegatiTest, MandatoryDocumentsOlderThanOneYearAreOld) {
  auto r = Build({Doc("hba1c_anno.pdf", "Esami di laboratorio", "HbA1c 58 mmol/mol", Day(2024, 6, 10))}, {"250.00"});
  EXPECT_FALSE(Find(r, "hba1c_anno.pdf").Scaduto);
  EXPECT_EQ(Find(r, "hba1c_anno.pdf").SoddisfaRequisito, "Emoglobina glicata (A1c) recente");
  EXPECT_TRUE(Find(r, "hba1c_anno.pdf").Obbligatorio);

  r = Build({Doc("hba1c_vecchia.pdf", "Esami di laboratorio", "HbA1c 58 mmol/mol", Day(2024, 6, 9)),
             Doc("eco.pdf", "Ecografia", "quadro nella norma", Day(2020, 1, 1))},
            {"250.00"});
  EXPECT_TRUE(Find(r, "hba1c_vecchia.pdf").Scaduto);
  EXPECT_FALSE(Find(r, "eco.pdf").Scaduto);  // not mandatory: its age does not matter
  EXPECT_EQ(r.Slot[0].CategoriaPortale, "Emoglobina glicata (A1c) recente");
  EXPECT_TRUE(r.Slot[0].Scaduto);
  EXPECT_EQ(r.DocMancanti[0],
            "[DIABETE_TIPO_2] Emoglobina glicata (A1c) recente: presente ma non recente (hba1c_vecchia.pdf) — si "
            "consiglia di richiedere un referto aggiornato prima della sottomissione");
  EXPECT_EQ(r.AvvisiAllegati.back(),
            "Il documento per lo slot \"Emoglobina glicata (A1c) recente\" (hba1c_vecchia.pdf) supera i 12 mesi. "
            "Valutare se richiedere aggiornamento.");
}

// The tagger reads the report once: the file's facts and the category words its text writes go
// on the record, and the attachment is made from the record alone, its text dropped.
TEST_F(AllegatiTest, AnAttachmentIsMadeFromTheRecordAlone) {
  DocParsed d = Doc("visita_internistica_2025-02-11.rtf", "Visita internistica",
                    "Paziente affetto da diabete mellito tipo 2 noto dal 2015,\n"
                    "in terapia antidiabetica orale con metformina 1000 mg x 2.\n"
                    "Fundus oculi (12/2024): non segni di retinopatia.",
                    Day(2025, 2, 11), 0.3);
  d.Fonte = "ASST Lodi";
  d.Formato = parser::FormatoFile::RTF;
  RefertoAnnotato r = Rec(d);
  EXPECT_EQ(r.Fonte, "ASST Lodi");
  EXPECT_EQ(r.Formato, "RTF");
  EXPECT_DOUBLE_EQ(r.DimensioneMB, 0.3);
  EXPECT_EQ(r.ParoleAllegato,
            (std::vector<std::string>{"diabete mellito", "terapia antidiabetica", "fundus", "retinopatia"}));
  r.Preparato.reset();
  Allegato a = mapRefertoToAllegato(r, {"DIABETE_TIPO_2"}, kRef);
  EXPECT_EQ(a.CategoriaPortale, "Relazione stato condizione diabetica");
  EXPECT_EQ(a.Descrizione, "Visita internistica - ASST Lodi - 02/2025");
  EXPECT_EQ(a.DataLabel, "11/02/2025");
  EXPECT_TRUE(a.DaConvertire);
  EXPECT_TRUE(a.Valido);

  // A report without text (a scan not read) has no words and falls back on its type; an
  // unknown format stays unnamed.
  RefertoAnnotato scan = Rec(Doc("scansione_0003.pdf", "Visita internistica", ""));
  EXPECT_TRUE(scan.ParoleAllegato.empty());
  EXPECT_EQ(scan.Formato, "");
  EXPECT_EQ(mapRefertoToAllegato(scan, {"DIABETE_TIPO_2"}, kRef).CategoriaPortale, kCatAltraCertificazione);
}

TEST_F(AllegatiTest, DescriptionsAreShortAndFallBackOnTheCategory) {
  DocParsed d = Doc("x.pdf", "Documento Sanitario", "");
  EXPECT_EQ(generateDescrizione(Rec(d), "Ulteriori prove documentali"), "Ulteriori prove documentali");
  d = Doc("x.pdf", "Visita cardiologica", "", Day(2025, 3, 18));
  d.Fonte = "ASST Pavia";
  EXPECT_EQ(generateDescrizione(Rec(d), "c"), "Visita cardiologica - ASST Pavia - 03/2025");

  d = Doc("x.pdf", "", "");
  for (int i = 0; i < 120; ++i) d.Fonte += i % 10 == 9 ? " " : "è";
  std::string desc = generateDescrizione(Rec(d), "c");
  EXPECT_TRUE(text::IsValidUTF8(desc));
  EXPECT_EQ(text::RuneCount(desc), 99u);
  EXPECT_TRUE(desc.ends_with("...")) << desc;
  EXPECT_EQ(std::string(text::CutRunes(desc, 96)), std::string(text::CutRunes(d.Fonte, 96)));

  auto r = Build({Doc("senza.pdf", "", "")}, {});
  EXPECT_EQ(r.Allegati[0].Descrizione, "Ulteriori prove documentali");
  EXPECT_EQ(r.Allegati[0].DataLabel, "");
}

TEST_F(AllegatiTest, SurrogatesFillEmptyDiabetesSlots) {
  // One visit mentions therapy, diabetes and a diabetic foot but meets no requirement itself.
  auto r = Build({Doc("visita.pdf", "Visita internistica", "In terapia con metformina. Piede diabetico.")}, {"250.00"});
  std::vector<std::string> surrogates;
  for (const auto& s : r.Slot)
    if (s.Surrogato) {
      surrogates.push_back(s.CategoriaPortale);
      EXPECT_EQ(s.NomeFile, "visita.pdf");
      EXPECT_TRUE(s.Obbligatorio);
    }
  EXPECT_EQ(surrogates, (std::vector<std::string>{"Relazione stato condizione diabetica",
                                                  "Ricoveri (dimissione) e/o accessi PS per diabete",
                                                  "Referti e indagini relativi alle complicanze"}));
  EXPECT_EQ(r.Slot.back().NotaSurrogato, "Surrogato: referto che documenta complicanze diabetiche.");
  // Only a surrogate filed under the requirement's own text covers it partially.
  EXPECT_EQ(r.DocMancanti,
            (std::vector<std::string>{
                "[DIABETE_TIPO_2] Documento obbligatorio mancante: Emoglobina glicata (A1c) recente",
                "[DIABETE_TIPO_2] Documento obbligatorio mancante: Relazione stato condizione diabetica (SSN/accreditata, "
                "<12 mesi)",
                "[DIABETE_TIPO_2] Documento obbligatorio mancante: Ricoveri/accessi PS correlati al diabete",
                "[DIABETE_TIPO_2] Referti e indagini relativi alle complicanze: coperto parzialmente da visita.pdf — si "
                "consiglia di richiedere documentazione specifica"}));
  EXPECT_EQ(r.AvvisiAllegati.front(),
            "Alcuni documenti obbligatori per le patologie sperimentali (D.M. 94/2025) non sono stati trovati tra i file "
            "caricati.");
}

TEST_F(AllegatiTest, SurrogateChoicePrefersTheRuleTypesAndSkipsOversize) {
  auto neuroSlot = [](const std::vector<DocParsed>& docs) {
    // Sclerosis alone still runs the surrogate rules.
    auto r = Build(docs, {"340"});
    for (const auto& s : r.Slot)
      if (s.CategoriaPortale == "Valut. neurologica, EMG, test NAD" && s.Surrogato) return s.NomeFile;
    return std::string("(none)");
  };
  // A visit (the rule's type) takes over from a letter with more hits; an oversize one is skipped.
  EXPECT_EQ(neuroSlot({Doc("lettera.pdf", "Lettera di dimissione", "neuropatia, parestesie, deficit sensitivo"),
                       Doc("grande.pdf", "Visita", "parestesie", {}, 5.0), Doc("visita.pdf", "Visita", "parestesie")}),
            "visita.pdf");
  // After it, a document with more hits takes the slot again.
  EXPECT_EQ(neuroSlot({Doc("visita.pdf", "Visita", "parestesie"),
                       Doc("eco.pdf", "Ecografia", "neuropatia, parestesie, deficit sensitivo")}),
            "eco.pdf");
  EXPECT_EQ(neuroSlot({Doc("visita.pdf", "Visita", "nulla")}), "(none)");
}

// A surrogate's keyword fills a slot only where the report writes it of the patient: a
// retinopathy ruled out at the fundus or a father's diabetic kidney disease fills none, the
// patient's retinopathy does.
TEST_F(AllegatiTest, SurrogatesOnlyFromWhatTheReportSaysOfThePatient) {
  auto surrogates = [](const std::string& testo) {
    std::vector<std::string> out;
    for (const auto& s : Build({Doc("visita.pdf", "Visita oculistica", testo)}, {"250.00"}).Slot)
      if (s.Surrogato) out.push_back(s.CategoriaPortale);
    return out;
  };
  EXPECT_EQ(surrogates("Fondo oculare senza segni di retinopatia. Anamnesi familiare: padre con nefropatia diabetica."),
            std::vector<std::string>{});
  EXPECT_EQ(surrogates("Fondo oculare: retinopatia diabetica non proliferante in entrambi gli occhi."),
            (std::vector<std::string>{"Ricoveri (dimissione) e/o accessi PS per diabete",
                                      "Referti e indagini relativi alle complicanze"}));
}

ProfiloCondizione Cond(std::string label, std::string code, std::vector<std::string> sorgenti,
                       std::vector<std::string> derivazioni = {}) {
  ProfiloCondizione c;
  c.Nome = "cond_senza_regole";
  c.Label = std::move(label);
  c.CodiceICD9 = std::move(code);
  c.Sorgenti = std::move(sorgenti);
  for (auto& f : derivazioni) c.Derivazioni.push_back(Derivazione{.File = std::move(f)});
  return c;
}

TEST_F(AllegatiTest, CoverageOfConditionsAndFilteredConditions) {
  std::vector<DocParsed> docs{Doc("a.pdf", "Visita", "", Day(2025, 1, 2)), Doc("b.pdf", "Visita", ""),
                              Doc("c.pdf", "Ecografia", "")};
  std::vector<ProfiloCondizione> conds{Cond("Ipertensione", "401.9", {"a.pdf", "[profilo]", "assente.pdf"}, {"b.pdf", "a.pdf"}),
                                       Cond("Gotta", "274.9", {"[nota]"})};
  std::vector<FilteredCond> filtered{{Cond("Ipertensione essenziale", "401.9", {"c.pdf"}), "f", "stesso codice"},
                                     {Cond("Senza codice 1", "", {"c.pdf"}), "f", "motivo 1"},
                                     {Cond("Senza codice 2", "", {}), "f", "motivo 2"},
                                     // A removal known only by its internal name lists nothing.
                                     {Cond("", "", {}), "SCONOSCIUTO", "rimossa da una trasformazione"}};
  auto r = Build(docs, {}, conds, filtered);
  ASSERT_EQ(r.Copertura.size(), 4u);
  EXPECT_EQ(r.Copertura[0].Documenti, (std::vector<std::string>{"b.pdf", "a.pdf"}));
  EXPECT_TRUE(r.Copertura[0].Coperta);
  EXPECT_FALSE(r.Copertura[1].Coperta);
  EXPECT_EQ(r.Copertura[2].Patologia, "Senza codice 1");
  EXPECT_EQ(r.Copertura[2].FilterReason, "motivo 1");
  EXPECT_EQ(r.Copertura[3].Patologia, "Senza codice 2");
  EXPECT_EQ(r.AvvisiAllegati.back(),
            "Patologie non documentate nei referti caricati (2): Gotta, Senza codice 2. La commissione potrebbe non "
            "considerarle ai fini della valutazione.");
  // Ties on the count are broken by file name.
  ASSERT_EQ(r.CoperturaDocumenti.size(), 3u);
  EXPECT_EQ(r.CoperturaDocumenti[0].NomeFile, "a.pdf");
  EXPECT_EQ(r.CoperturaDocumenti[0].DataDocumento, "02/01/2025");
  EXPECT_EQ(r.CoperturaDocumenti[1].NomeFile, "b.pdf");
  EXPECT_EQ(r.CoperturaDocumenti[2].NomeFile, "c.pdf");
  EXPECT_EQ(r.CoperturaDocumenti[2].Patologie, (std::vector<std::string>{"Senza codice 1"}));

  // Without conditions there is no coverage at all.
  auto none = Build(docs, {});
  EXPECT_TRUE(none.Copertura.empty());
  EXPECT_TRUE(none.CoperturaDocumenti.empty());
}

// A report documents a condition it does not name only with an examination it reports: an
// echocardiogram proposed or seizures denied cover nothing, the echocardiogram done does.
TEST_F(AllegatiTest, ImplicitCoverageOnlyFromWhatTheReportSaysOfThePatient) {
  auto covering = [](const std::string& nome, const std::string& testo) {
    ProfiloCondizione c = Cond("Condizione", "", {});
    c.Nome = nome;
    return Build({Doc("lettera.pdf", "Lettera", testo)}, {}, {c}).Copertura.at(0).Documenti;
  };
  const std::vector<std::string> none, letter = {"lettera.pdf"};
  struct Case {
    std::string nome, testo;
    std::vector<std::string> want;
  } cases[] = {
      {"scompenso_cardiaco", "Dispnea da sforzo. Si propone ecocardiogramma transtoracico.", none},
      {"scompenso_cardiaco", "Ecocardiogramma transtoracico: FE 38%, ventricolo sinistro dilatato.", letter},
      {"epilessia", "Nega crisi epilettiche.", none},
      {"epilessia", "Due crisi epilettiche tonico-cloniche nell'ultimo mese.", letter},
  };
  for (const auto& c : cases) EXPECT_EQ(covering(c.nome, c.testo), c.want) << c.testo;
}

TEST_F(AllegatiTest, GenericSlotGoesToTheDocumentTheConditionsCite) {
  std::vector<DocParsed> docs{Doc("recente.pdf", "Visita", "", Day(2025, 5, 1)), Doc("citata.pdf", "Visita", "", Day(2024, 1, 1)),
                              Doc("piano.pdf", "Piano terapeutico", "", Day(2025, 5, 2))};
  auto slotOf = [](const AllegazioneResult& r) { return r.Slot[0].NomeFile; };
  EXPECT_EQ(slotOf(Build(docs, {})), "recente.pdf");
  auto r = Build(docs, {}, {Cond("A", "", {"citata.pdf", "[citata.pdf]"}), Cond("B", "", {"citata.pdf", "recente.pdf"})});
  EXPECT_EQ(slotOf(r), "citata.pdf");
  EXPECT_EQ(r.Slot[0].DataDocumento, "01/01/2024");
  // "[…]" entries do not count: one citation each keeps the earlier choice.
  r = Build(docs, {}, {Cond("A", "", {"[citata.pdf]", "[citata.pdf]", "citata.pdf", "recente.pdf"})});
  EXPECT_EQ(slotOf(r), "recente.pdf");
}

TEST_F(AllegatiTest, JsonOmitsEmptyOptionalKeys) {
  DocParsed d = Doc("x.docx", "Visita", "");
  d.Formato = parser::FormatoFile::DOCX;
  Allegato a = mapRefertoToAllegato(Rec(d), {}, kRef);
  Json j = ToJson(a);
  EXPECT_TRUE(j["data_documento"].is_null());
  EXPECT_EQ(j["formato_file"], "DOCX");
  EXPECT_EQ(j["da_convertire"], true);
  for (const char* k : {"scaduto", "soddisfa_requisito", "obbligatorio", "surrogato", "nota_surrogato"})
    EXPECT_FALSE(j.contains(k)) << k;
  EXPECT_FALSE(ToJson(mapRefertoToAllegato(Rec(Doc("y.pdf", "", "")), {}, kRef)).contains("formato_file"));
  Json c = ToJson(CoperturaPat{"Gotta", "", false, {}, ""});
  EXPECT_FALSE(c.contains("codice_icd9"));
  EXPECT_TRUE(c["documenti"].is_array());
}

}  // namespace
}  // namespace breluna::engine
