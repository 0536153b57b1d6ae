#include "compose/old_format.h"

#include <gtest/gtest.h>

#include "started_composer.h"

namespace breluna::compose {
namespace {

using testutil::Cond;
using testutil::Day;
using testutil::Lab;

engine::ScoreClinico Score(double v, std::string stadio = "") {
  engine::ScoreClinico s;
  s.Valore = v;
  s.Stadio = std::move(stadio);
  return s;
}

engine::RepertoEO Finding(std::string testo, std::string fonte, std::string tipo = "", Time data = {}) {
  engine::RepertoEO r;
  r.Testo = std::move(testo);
  r.Sorgente = std::move(fonte);
  r.TipoReferto = std::move(tipo);
  r.Data = data;
  return r;
}

engine::ProfiloTerapia Therapy(std::string nome, std::vector<engine::TherapyItem> farmaci, std::string classe = "") {
  engine::ProfiloTerapia t;
  t.Nome = std::move(nome);
  t.Classe = std::move(classe);
  t.Farmaci = std::move(farmaci);
  return t;
}
engine::TherapyItem Drug(std::string nome, std::string dose = "", std::string pos = "", bool alBisogno = false) {
  engine::TherapyItem f;
  f.PrincipioAttivo = std::move(nome);
  f.Dose = std::move(dose);
  f.Posologia = std::move(pos);
  f.AlBisogno = alBisogno;
  return f;
}

class OldFormatTest : public testutil::StartedComposer {};

TEST_F(OldFormatTest, ObiettivitaParts) {
  engine::ClinicalProfile p;
  EXPECT_EQ(*ComposeObiettivitaV2(p), "");
  p.Condizioni = {Cond("x", "Lieve", 2)};
  EXPECT_EQ(*ComposeObiettivitaV2(p), "");
  p.Eta = 70;
  EXPECT_EQ(*ComposeObiettivitaV2(p), "Paziente di 70 anni.");

  p.ScoreClinici = {{"ECOG", Score(5)},  {"Barthel", Score(0)}, {"NYHA", Score(3)}, {"ADL", Score(0)},
                    {"MMSE", Score(23.9)}, {"CDR", Score(1, "1")}, {"Karnofsky", Score(70)}};
  p.ValoriLab = {Lab("Pressione sistolica", "150"), Lab("FC", "80.0"),     Lab("PAS", "130"),
                 Lab("peso", "72,0", "kg"),         Lab("FC", "90", "bpm"), Lab("PAD", "80"),
                 Lab("SpO2", "96"),                 Lab("BMI", "31.2")};
  EXPECT_EQ(*ComposeObiettivitaV2(p),
            "Paziente di 70 anni. Stato funzionale documentato: Karnofsky 70%, ADL 0/6, MMSE 23/30, CDR 1. Parametri "
            "vitali: PA 130/80 mmHg, FC 80 bpm, peso 72 kg, SpO2 96%, BMI 31,2.");
  // Without a diastolic value there is no pressure entry.
  EXPECT_EQ(collectParametriVitali({Lab("PAS", "130"), Lab("peso", "70")}), std::vector<std::string>{"peso 70 kg"});
}

TEST_F(OldFormatTest, ExaminationClauses) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"addome trattabile, non dolente e non dolorabile", {"addome trattabile", "non dolente e non dolorabile"}},
      {"non edemi, polsi periferici presenti", {"non edemi, polsi periferici presenti"}},
      {"MV presente; toni validi. Cute rosea - eupnoico", {"MV presente", "toni validi", "Cute rosea", "eupnoico"}},
      {"cuore ritmico ed addome piano, assenza di soffi", {"cuore ritmico", "addome piano", "assenza di soffi"}},
      // A lone word after «e» qualifies the word before it: the pair is one finding.
      {"rigidità assiale e appendicolare, bradicinesia", {"rigidità assiale e appendicolare", "bradicinesia"}},
      {"ipotrofia muscolare destra e sinistra", {"ipotrofia muscolare destra e sinistra"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitClausoleEO(c.in), c.want) << c.in;
  EXPECT_EQ(cleanBloccoEO("  (addmoe)  trattaibile.;"), "(addome) trattabile");
  EXPECT_EQ(cleanBloccoEO("(Vigle) e oreintato"), "(vigile) e orientato");
}

TEST_F(OldFormatTest, ExaminationFindings) {
  // Vital signs, laboratory data and therapy advice go; a clause another report said goes.
  std::vector<engine::RepertoEO> f = {
      Finding("addome trattabile, PA 130/80 mmHg, glicemia nella norma, emocromo nella norma", "a.pdf", "Visita",
              Day(2024, 3, 12)),
      Finding("dolente; assumere 1 compressa al dì", "a.pdf"),
      Finding("addome trattabile e peristalsi valida, non dolente", "b.pdf", "", Day(2023, 5, 2)),
      Finding("cute integra", "c.pdf"),
  };
  EXPECT_EQ(composeEsameObiettivoSigns(f),
            "(Visita, 03/2024) addome trattabile, emocromo nella norma, dolente. (05/2023) peristalsi valida, non "
            "dolente. cute integra.");

  // An allergy written inside the examination is left out; the sign an allergy left stays.
  EXPECT_EQ(composeEsameObiettivoSigns({Finding("cute integra, allergia ad amoxicillina con orticaria nel 2019, "
                                                "eczema allergico alle mani", "d.pdf")}),
            "cute integra, eczema allergico alle mani.");

  // Nothing survives the filters: the section stays empty, the diagnoses never stand in for an
  // examination.
  engine::ClinicalProfile p;
  p.RepertiObiettivi = {Finding("PA 140/90 mmHg, creatinina 1.2", "a.pdf")};
  for (int i = 0; i < 8; ++i) p.Condizioni.push_back(Cond("c" + std::to_string(i), "Cond " + std::to_string(i), 6 + i));
  p.Condizioni.push_back(Cond("familiarita_oncologica", "Familiarità", 9));
  EXPECT_EQ(*ComposeObiettivitaV2(p), "");
}

TEST_F(OldFormatTest, Terapia) {
  engine::ClinicalProfile p;
  p.Terapie = {
      Therapy("ace_inibitori", {Drug("RAMIPRIL 5 mg 1 cp", "5 mg", "1 cp la sera. Controllo tra 3 mesi")}),
      Therapy("Antibiotico", {Drug("Amoxicillina", "1 g")}),
      Therapy("antidiabetici", {Drug("Metformina", "30 cpr", "1 cp (ore 8"), Drug("Metformina cloridrato", "500 mg"),
                                Drug("Strisce reattive glicemia"), Drug("Valutare statina")}),
      Therapy("insuline", {Drug("Insulina glargine", "10 ml", "Secondo schema", true), Drug("Lattulosio", "10 ml")}),
      Therapy("antiaggreganti", {}, "antiaggregante"),
  };
  EXPECT_EQ(*ComposeTerapiaV2(p),
            "Terapia in atto: Ramipril 5 mg 1 cp la sera; Metformina 1 cp (ore 8); Insulina glargine al bisogno; "
            "Lattulosio 10 ml; Antiaggregante.");

  p.Terapie = {Therapy("antivirale", {Drug("Aciclovir")}), Therapy("x", {Drug("Provare paracetamolo"), Drug("Carrozzina")})};
  EXPECT_EQ(*ComposeTerapiaV2(p), "");
  EXPECT_EQ(sanitizeDose("una dose scritta in modo molto lungo", "X"), "");
  EXPECT_EQ(sanitizePosologia("1 cp (ore 8 (poi 20"), "1 cp (ore 8 (poi 20))");
  // A capital opens the next drug, except the route named after «via».
  const std::pair<std::string_view, std::string_view> posologies[] = {
      {"x 4 via PEG", "x 4 via PEG"},
      {"1 fl via SNG ogni 8 ore", "1 fl via SNG ogni 8 ore"},
      {"1 cp x 2 Bisoprololo 1,25 mg", "1 cp x 2"},
      {"1 cp al mattino Via libera", "1 cp al mattino"},
  };
  for (auto [in, out] : posologies) EXPECT_EQ(sanitizePosologia(in), out) << in;
  EXPECT_EQ(drugDedupKey("Amlodipina besilato base"), "amlodipina besilato");
}

}  // namespace
}  // namespace breluna::compose
