/*
 * Checks how a condition is tied to its cause and to a rare-disease certificate. Links are written
 * into the labels of a condition list in place, so these tests build a list, run the call and read
 * the labels back. The certificate tests look at two other effects: a higher ranking score, and a
 * diagnosis date taken from the certificate's document. The date needs the profile's documents,
 * and the record built from them, in place before the promotion runs.
 */
#include "engine/profile/causal_chains.h"

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/started_engine.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

class CausalChainsTest : public testutil::StartedEngineIn2026 {
 protected:
  static ProfiloCondizione Cond(std::string nome, std::string label, bool derived = true) {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Label = std::move(label);
    // Two derivations by default, so a test can see that a link tags the first and leaves the
    // second alone. With derived false the list stays empty, which the linking must also accept.
    if (derived) c.Derivazioni = {{.File = "a.pdf"}, {.File = "b.pdf"}};
    return c;
  }
  // Takes the condition by value and returns the changed copy, so a table row can wrap a Cond
  // call. The code decides the link in the status rows: with V45.82 the parent gives no cause,
  // with 414.01 it does.
  static ProfiloCondizione Coded(ProfiloCondizione c, std::string code) {
    c.CodiceICD9 = std::move(code);
    return c;
  }
  // Keeps the order of the list, so comparing the result also shows that no condition was added,
  // dropped or moved.
  static std::vector<std::string> Labels(const std::vector<ProfiloCondizione>& conds) {
    std::vector<std::string> out;
    for (const auto& c : conds) out.push_back(c.Label);
    return out;
  }
};

// The position of the parent in the list does not matter. In the chain row, "IRC" comes first and
// still gets "(secondaria a Nefropatia)", while Nefropatia itself becomes "Nefropatia (in DM2)".
// IRC names its parent without that new clause, so brackets do not nest as the chain grows.
TEST_F(CausalChainsTest, LinksFromTheParentLabel) {
  struct Case {
    const char* what;
    std::vector<ProfiloCondizione> conds;
    std::vector<std::string> want;
  } cases[] = {
      {"nephropathy in diabetes",
       {Cond("diabete_tipo2", "Diabete mellito tipo 2"), Cond("nefropatia_diabetica", "Nefropatia diabetica")},
       {"Diabete mellito tipo 2", "Nefropatia diabetica (in Diabete mellito tipo 2)"}},
      {"empty parent label: the parent's name",
       {Cond("diabete_tipo2", ""), Cond("nefropatia_diabetica", "Nefropatia")},
       {"", "Nefropatia (in diabete_tipo2)"}},
      {"empty child label", {Cond("diabete_tipo2", "DM2"), Cond("nefropatia_diabetica", "")}, {"DM2", " (in DM2)"}},
      {"links chain in rule order",
       {Cond("irc", "IRC"), Cond("nefropatia_diabetica", "Nefropatia"), Cond("diabete_tipo2", "DM2")},
       {"IRC (secondaria a Nefropatia)", "Nefropatia (in DM2)", "DM2"}},
      // The parent is named by its own words, never with its clauses: one bracket level, and the
      // stage the link names replaces the parent's.
      {"a chain of three with a staged link",
       {Cond("irc", "Malattia renale cronica stadio IV (grave) (secondaria a Diabete mellito tipo 2)"),
        Cond("dialisi", "Insufficienza renale cronica in trattamento dialitico")},
       {"Malattia renale cronica stadio IV (grave) (secondaria a Diabete mellito tipo 2)",
        "Insufficienza renale cronica in trattamento dialitico (per Malattia renale cronica stadio terminale)"}},
      {"a label that holds a cause gets no second one",
       {Cond("diabete_tipo2", "DM2"), Cond("nefropatia_diabetica", "Nefropatia (secondaria a DM2)")},
       {"DM2", "Nefropatia (secondaria a DM2)"}},
      {"a qualifier in brackets is no cause",
       {Cond("diabete_tipo2", "DM2"), Cond("nefropatia_diabetica", "Nefropatia (grave)")},
       {"DM2", "Nefropatia (grave) (in DM2)"}},
      {"heart failure with both parents: the first rule only",
       {Cond("cardiopatia_ischemica", "CI"), Cond("cardiopatia_ipertensiva", "CIp"), Cond("scompenso_cardiaco", "SC")},
       {"CI", "CIp", "SC (in CIp)"}},
      {"label already holds the link",
       {Cond("ipertensione", "IA"), Cond("cardiopatia_ipertensiva", "Cardiopatia (da IA)")},
       {"IA", "Cardiopatia (da IA)"}},
      {"no parent", {Cond("nefropatia_diabetica", "Nefropatia")}, {"Nefropatia"}},
      // A parent named by a status (a V code) is no cause; the same parent named by its disease is.
      {"a status is no cause",
       {Coded(Cond("cardiopatia_ischemica", "Presenza di angioplastica coronarica con stent"), "V45.82"),
        Cond("scompenso_cardiaco", "Scompenso cardiaco")},
       {"Presenza di angioplastica coronarica con stent", "Scompenso cardiaco"}},
      {"the disease is",
       {Coded(Cond("cardiopatia_ischemica", "Cardiopatia ischemica cronica"), "414.01"),
        Cond("scompenso_cardiaco", "Scompenso cardiaco")},
       {"Cardiopatia ischemica cronica", "Scompenso cardiaco (da Cardiopatia ischemica cronica)"}},
  };
  // A non-const reference, because the call rewrites the labels of the row's own conditions.
  for (auto& c : cases) {
    applyCausalChainLabels(c.conds);
    EXPECT_EQ(Labels(c.conds), c.want) << c.what;
  }
}

TEST_F(CausalChainsTest, RuleTagsAndRerun) {
  std::vector<ProfiloCondizione> conds = {Cond("diabete_tipo2", "DM2"), Cond("nefropatia_diabetica", "Nefropatia"),
                                          Cond("retinopatia_diabetica", "Retinopatia", false)};
  applyCausalChainLabels(conds);
  applyCausalChainLabels(conds);  // a second run adds nothing
  EXPECT_EQ(conds[1].Label, "Nefropatia (in DM2)");
  // Comparing the whole list, not just looking for the tag, also proves that the second run did
  // not append the same tag again.
  EXPECT_EQ(conds[1].Derivazioni[0].Regole, (std::vector<std::string>{"causal_chain:diabete_tipo2->nefropatia_diabetica"}));
  // The tag goes on the first derivation only; the second stays as it was built.
  EXPECT_TRUE(conds[1].Derivazioni[1].Regole.empty());
  EXPECT_EQ(conds[2].Label, "Retinopatia (in DM2)");  // no derivations: link without a tag
  // Of two conditions with one name, the last is the one linked.
  std::vector<ProfiloCondizione> twice = {Cond("ipertensione", "IA"), Cond("cardiopatia_ipertensiva", "A"),
                                          Cond("cardiopatia_ipertensiva", "B")};
  applyCausalChainLabels(twice);
  EXPECT_EQ(Labels(twice), (std::vector<std::string>{"IA", "A", "B (da IA)"}));
}

// A certificate among the derivations adds 25 to a positive score, so 40 becomes 65. Scores of 0
// and -3 come back unchanged: the certificate strengthens a condition that already counts and does
// not bring in one that does not.
TEST_F(CausalChainsTest, RareDiseaseCertificate) {
  auto cert = Cond("sla", "SLA", false);
  // The certificate is the second derivation, so looking at the first alone would miss it.
  cert.Derivazioni = {{.File = "visita.pdf", .TipoReferto = "Visita Neurologica"},
                      {.File = "cert.pdf", .TipoReferto = "Certificato Malattia Rara"}};
  // Its derivations carry no report type, so the score of 40 must stay 40.
  auto plain = Cond("sla", "SLA");
  struct Case {
    int score;
    const ProfiloCondizione& cond;
    int want;
  } cases[] = {{40, cert, 65}, {0, cert, 0}, {-3, cert, -3}, {40, plain, 40}};
  for (const auto& c : cases) EXPECT_EQ(BoostRankingFromCertMR(c.score, c.cond), c.want) << c.score;
}

TEST_F(CausalChainsTest, CertificatePromotionTakesTheLatestDate) {
  // Every condition starts from 5 May 2015, earlier than any dated document below, so a changed
  // date shows that a promotion took place. Each file passed in is marked as a certificate in the
  // derivation.
  auto derive = [](std::vector<std::string> files) {
    ProfiloCondizione c;
    c.Nome = "sla";
    c.DataPrimaDiagnosi = *MakeDate(2015, 5, 5);
    for (auto& f : files) c.Derivazioni.push_back({.File = f, .TipoReferto = "Certificato Malattia Rara"});
    return c;
  };
  ClinicalProfile p;
  // The visit of 2024 is the newest document but no certificate, so it must not supply the date.
  // Of the two dated certificates the newer is listed first here, while the first condition names
  // the older one first; taking the last document or the first derivation would give 2019 instead
  // of 2022.
  p.Documenti = {{.NomeFile = "c2022.pdf", .TipoReferto = "Certificato Malattia Rara", .DataDocumento = *MakeDate(2022, 3, 1)},
                 {.NomeFile = "c2019.pdf", .TipoReferto = "Certificato Malattia Rara", .DataDocumento = *MakeDate(2019, 3, 1)},
                 {.NomeFile = "nodate.pdf", .TipoReferto = "Certificato Malattia Rara"},
                 {.NomeFile = "visita.pdf", .TipoReferto = "Visita Neurologica", .DataDocumento = *MakeDate(2024, 1, 1)}};
  // Built from the documents, so it has to follow the assignment of Documenti and come before the
  // promotion.
  p.Referti = BuildRecord(p.Documenti, {});
  p.Condizioni = {derive({"c2019.pdf", "c2022.pdf"}), derive({"nodate.pdf"}), derive({"altro.pdf"}), derive({})};
  p.Condizioni[3].Derivazioni = {{.File = "visita.pdf", .TipoReferto = "Visita Neurologica"}};
  ApplyCertMRPromotion(p);
  EXPECT_EQ(p.Condizioni[0].DataPrimaDiagnosi, *MakeDate(2022, 3, 1));
  // Three reasons to keep the old date: the certificate has no date, the file is not among the
  // documents, or the dated document is a visit.
  for (int i : {1, 2, 3}) EXPECT_EQ(p.Condizioni[i].DataPrimaDiagnosi, *MakeDate(2015, 5, 5)) << i;
  ClinicalProfile none;  // no documents: nothing to do
  // The derivation still says certificate, but the date comes from the document, and here there is
  // none to read.
  none.Condizioni = {derive({"c2022.pdf"})};
  ApplyCertMRPromotion(none);
  EXPECT_EQ(none.Condizioni[0].DataPrimaDiagnosi, *MakeDate(2015, 5, 5));
}

}  // namespace
}  // namespace breluna::engine
