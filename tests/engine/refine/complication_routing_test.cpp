#include "engine/refine/complication_routing.h"

#include <gtest/gtest.h>

#include <set>

#include "common/jsondoc.h"
#include "engine/refine/condition_list.h"
#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/started_engine.h"
#include "icd9/official_codes.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

using ComplicationRouting = testutil::StartedEngineIn2026;

struct RouteCase {
  const char* what;
  std::string nome, label, code;
  std::vector<std::string> qual = {};
  std::vector<std::string> others = {};  // names of the other conditions of the profile
  int eta = 0;
  std::string want;    // the code afterwards
  std::string reason;  // the rule tag's reason; "" when the code is left alone
  std::string stadio = "", contesto = "";
  std::vector<std::string> sedi = {};
};

TEST_F(ComplicationRouting, RoutesEachFamily) {
  const RouteCase cases[] = {
      {"diabetes with a complication", "diabete_tipo2", "Diabete mellito tipo 2", "250.00", {},
       {"retinopatia_diabetica"}, 0, "250.50", "diabete+complic:retinopatia_diabetica"},
      {"kidney disease has no digit: the nephropathy sets it", "diabete_tipo2", "Diabete", "250.00", {},
       {"irc", "polineuropatia_diabetica", "nefropatia_diabetica"}, 0, "250.40",
       "diabete+complic:nefropatia_diabetica"},
      {"type 1 decompensated by qualifier", "diabete_tipo1", "Diabete mellito tipo 1", "250.01", {"Scompensato"}, {}, 0,
       "250.03", "diabete+scompensato+tipoI"},
      {"type 2 decompensated by context", "diabete_tipo2", "Diabete mellito tipo 2", "250.00", {}, {}, 0, "250.02",
       "diabete+scompensato", "", "diabete non controllato in terapia"},
      {"type 2 controlled, already coded", "diabete_tipo2", "Diabete", "250.00", {}, {}, 0, "250.00", ""},
      {"kidney stage", "irc", "Insufficienza renale cronica", "585.9", {}, {}, 0, "585.4",
       "irc+stage:stadio iv|stadio 4|kdigo g4|g4|severo|grave", "stadio 4"},
      {"dialysis in the label", "irc", "insufficienza renale cronica in emodialisi", "585.9", {}, {}, 0, "585.6",
       "irc+stage:stadio finale|end stage|in dialisi cronica|in emodialisi|emodialisi|trattamento dialitico "
       "cronico|paziente dialitico|dialisi peritoneale"},
      {"the most severe stage named wins", "irc", "IRC stadio 3b, ora in emodialisi", "585.9", {}, {}, 0, "585.6",
       "irc+stage:stadio finale|end stage|in dialisi cronica|in emodialisi|emodialisi|trattamento dialitico "
       "cronico|paziente dialitico|dialisi peritoneale"},
      {"stems are whole words: moderata", "irc", "insufficienza renale cronica moderata", "585.9", {}, {}, 0, "585.9",
       ""},
      {"stems are whole words: lievemente", "irc", "funzione renale lievemente ridotta", "585.9", {}, {}, 0, "585.9",
       ""},
      {"no stage", "irc", "Insufficienza renale cronica", "585.9", {}, {}, 0, "585.9", ""},
      {"hypertension without qualifier normalised", "ipertensione", "Ipertensione", "401", {}, {}, 0, "401.9",
       "ipertensione+normalize"},
      {"malignant hypertension", "ipertensione", "Ipertensione", "401.9", {"Maligna"}, {}, 0, "401.0",
       "ipertensione+qualif:maligna"},
      {"hypertension already specific", "ipertensione", "Ipertensione", "401.9", {}, {}, 0, "401.9", ""},
      {"hypertensive heart disease with failure", "cardiopatia_ipertensiva", "Cardiopatia ipertensiva", "402.90", {},
       {"scompenso_cardiaco"}, 0, "402.91", "cardiopIpert+cifra4:9+cifra5:1"},
      {"later qualifier overrides", "cardiopatia_ipertensiva", "Cardiopatia ipertensiva", "402.90",
       {"benigna", "Maligna"}, {}, 0, "402.00", "cardiopIpert+cifra4:0+cifra5:0"},
      {"knee, primary", "gonartrosi_coxartrosi", "Gonartrosi", "715.96", {"primaria"}, {}, 0, "715.16",
       "artrosi+sede:ginocchio|gonartros", "", "", {"ginocchio"}},
      {"hip, secondary", "spondiloartrosi", "Artrosi", "721.90", {"secondaria"}, {}, 0, "715.25",
       "artrosi+sede:anca|coxartros|trocant", "", "", {"anca"}},
      {"site stems are whole words", "gonartrosi_coxartrosi", "Coxartrosi", "715.96", {}, {}, 0, "715.96", "", "", "",
       {"coxartrosi"}},
      {"bypass before angioplasty", "cardiopatia_ischemica", "Cardiopatia ischemica", "414.9", {},
       {"ptca", "bypass_aortocoronarico"}, 0, "414.01", "cardiopIschemica+co:bypass_aortocoronarico"},
      {"arterial graft", "cardiopatia_ischemica", "Cardiopatia ischemica", "414.9", {},
       {"ptca", "bypass_arterioso_aortocoronarico"}, 0, "414.04", "cardiopIschemica+co:bypass_arterioso_aortocoronarico"},
      {"no procedure", "cardiopatia_ischemica", "Cardiopatia ischemica", "414.9", {}, {}, 0, "414.9", ""},
      {"dementia at 70", "demenza", "Sindrome demenziale", "294.8", {}, {}, 70, "290.0", "demenza+senile"},
      {"dementia at 60", "demenza", "Sindrome demenziale", "294.8", {}, {}, 60, "290.10", "demenza+presenile"},
      {"delusions before the threshold", "demenza", "Sindrome demenziale", "294.8", {"deliranti"}, {}, 60, "290.12",
       "demenza+age+qual:deliranti|delirio|allucinazioni"},
      {"depression before the threshold", "demenza", "Sindrome demenziale con depressione", "294.8", {}, {}, 60,
       "290.13", "demenza+age+qual:depressive|depressione|umore basso"},
      {"delusions after the threshold", "demenza", "Sindrome demenziale", "294.8", {"allucinazioni"}, {}, 80, "290.20",
       "demenza+age+qual:deliranti|delirio|allucinazioni"},
      {"no age, senile dementia", "demenza", "Demenza senile", "294.8", {}, {}, 0, "290.0", "demenza+senile"},
      {"no age, presenile dementia", "demenza", "Demenza presenile", "294.8", {}, {}, 0, "290.10",
       "demenza+presenile"},
      {"no age, plain label", "demenza", "Sindrome demenziale", "294.8", {}, {}, 0, "294.8", ""},
      {"Alzheimer code kept", "demenza", "Demenza di Alzheimer", "331.0", {}, {}, 80, "331.0", ""},
      {"severe non-proliferative retinopathy", "retinopatia", "retinopatia non proliferativa severa", "362.10", {}, {},
       0, "362.06", "retinopatia+qual:non proliferativa severa|npdr severa"},
      {"mild non-proliferative retinopathy", "retinopatia", "Retinopatia", "362.10", {"NPDR lieve"}, {}, 0, "362.04",
       "retinopatia+qual:non proliferativa lieve|npdr lieve"},
      {"proliferative retinopathy", "retinopatia", "retinopatia proliferativa", "362.10", {}, {}, 0, "362.02",
       "retinopatia+qual:proliferativa|pdr"},
      {"retinopathy by co-present diabetes", "retinopatia", "Retinopatia", "362.10", {}, {"ipertensione", "diabete_tipo2"},
       0, "362.01", "retinopatia+co:diabete_tipo2"},
      {"retinopathy alone", "retinopatia", "Retinopatia", "362.10", {}, {}, 0, "362.10", ""},
      {"primary open-angle glaucoma", "glaucoma", "glaucoma primario ad angolo aperto", "365.9", {}, {}, 0, "365.11",
       "glaucoma+qual:angolo aperto.*primari|primari.*angolo aperto"},
      {"acute angle-closure glaucoma", "glaucoma", "Glaucoma ad angolo chiuso acuto", "365.9", {}, {}, 0, "365.22",
       "glaucoma+qual:angolo chiuso.*acut"},
      {"osteoporosis with a fracture", "osteoporosi", "Osteoporosi senile", "733.00", {}, {"frattura_femore"}, 0,
       "733.14", "osteoporosi+frattura:frattura_femore"},
      {"post-menopausal osteoporosis", "osteoporosi", "Osteoporosi", "733.00", {"post-menopausale"}, {}, 0, "733.01",
       "osteoporosi+qual:post-menopausale|postmenopausale"},
      {"bilateral sensorineural loss", "ipoacusia", "Ipoacusia neurosensoriale bilaterale", "389.9", {}, {}, 0,
       "389.18", "ipoacusia+qual:neurosensoriale bilaterale|sensorineurale bilaterale"},
      {"conductive loss", "sordita", "Sordità", "389.9", {"trasmissiva"}, {}, 0, "389.00",
       "ipoacusia+qual:trasmissiva|conduttiva"},
      {"one-sided loss has no route", "ipoacusia", "Ipoacusia monolaterale", "389.9", {}, {}, 0, "389.9", ""},
      {"total loss has no route", "sordita", "Cofosi", "389.9", {}, {}, 0, "389.9", ""},
      {"a condition no rule names", "asma", "Asma bronchiale", "493.90", {"grave"}, {}, 70, "493.90", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ClinicalProfile p;
    p.Eta = tc.eta;
    auto c = testutil::Cond(tc.nome, tc.label, tc.code);
    c.Contesto = tc.contesto;
    c.Modifiers.Stadio = tc.stadio;
    c.Modifiers.Sedi = tc.sedi;
    c.Modifiers.Qualificatori = tc.qual;
    p.Condizioni.push_back(c);
    for (const auto& o : tc.others) p.Condizioni.push_back(testutil::Cond(o, o, ""));
    p.CodiciICD9 = {{tc.code, "descrizione", true}};
    RouteComplications(&p);
    const auto& got = p.Condizioni[0];
    EXPECT_EQ(got.CodiceICD9, tc.want);
    EXPECT_EQ(p.CodiciICD9[0].Codice, tc.want);
    if (tc.reason.empty()) {
      EXPECT_TRUE(got.Derivazioni.empty());
      continue;
    }
    ASSERT_EQ(got.Derivazioni.size(), 1u);
    const auto& d = got.Derivazioni[0];
    EXPECT_EQ(d.File, "complication_routing");
    EXPECT_EQ(d.Sezione, "rule_engine");
    EXPECT_EQ(d.Keyword, tc.code + " → " + tc.want);
    EXPECT_EQ(d.Regole, std::vector<std::string>{"complication_routing:" + tc.reason});
    EXPECT_TRUE(d.TipoReferto.empty() && d.FraseVerbatim.empty() && !d.Principale && !d.Verbatim && d.PosByte == 0);
  }
}

TEST(ComplicationRoutingSpecificity, OnlyLessSpecificProposalsAreRefused) {
  struct {
    const char *current, *proposed;
    bool lessSpecific;
  } cases[] = {
      {"362.50", "362.5", true},  {"250.02", "250.00", true}, {"250.02", "250.09", true},
      {"585.9", "585.3", false},  {"250.00", "250.02", false}, {"401", "401.9", false},
      {"294.8", "290.0", false},  {" 362.50 ", "362.5", true}, {"", "250.00", false},
      {"250.00", "", false},      {"402.9", "402.91", false},  {".5", ".50", false},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(isSameFamily4OrLessSpecific(tc.current, tc.proposed), tc.lessSpecific)
        << tc.current << " -> " << tc.proposed;
}

TEST_F(ComplicationRouting, LessSpecificProposalLeavesTheCode) {
  ClinicalProfile p;
  p.Condizioni = {testutil::Cond("diabete_tipo2", "Diabete mellito tipo 2", "250.02")};
  RouteComplications(&p);
  EXPECT_EQ(p.Condizioni[0].CodiceICD9, "250.02");
  EXPECT_TRUE(p.Condizioni[0].Derivazioni.empty());
}

TEST_F(ComplicationRouting, RewritesOnlyTheFirstCertificateEntryOfTheOldCode) {
  ClinicalProfile p;
  p.Condizioni = {testutil::Cond("ipertensione", "Ipertensione", "401"),
                  testutil::Cond("ipertensione_secondaria", "Ipertensione secondaria", "401")};
  p.CodiciICD9 = {{"250.00", "", true}, {"401", "", true}, {"401", "", true}};
  RouteComplications(&p);
  EXPECT_EQ(p.Condizioni[0].CodiceICD9, "401.9");
  EXPECT_EQ(p.Condizioni[1].CodiceICD9, "401");
  EXPECT_EQ(p.CodiciICD9[0].Codice, "250.00");
  EXPECT_EQ(p.CodiciICD9[1].Codice, "401.9");
  EXPECT_EQ(p.CodiciICD9[2].Codice, "401");
  RouteComplications(nullptr);  // absent profile: nothing happens
}

// Every code a route can give, as loaded, and the codes built from digits, must be official codes.
TEST_F(ComplicationRouting, EveryRouteCodeIsAnOfficialCode) {
  std::set<std::string> official = testutil::OfficialDiagnosisCodes();
  if (official.empty()) GTEST_SKIP() << "official ICD-9-CM list not found";
  const rawRoutingRules& r = RoutingRules();
  std::vector<std::string> codes;
  auto add = [&](const routeMap& m) {
    for (const auto& e : m) codes.push_back(e.Value);
  };
  ASSERT_TRUE(r.Diabete && r.IRC && r.Ipertensione && r.CardiopatiaIpertensiva && r.ArtrosiLocalizzata &&
              r.CardiopatiaIschemica && r.Demenza && r.Glaucoma && r.Osteoporosi && r.Retinopatia && r.Ipoacusia);
  add(r.IRC->StageRoutes);
  add(r.Ipertensione->QualifierRoutes);
  add(r.CardiopatiaIschemica->CoPresentRoutes);
  add(r.Glaucoma->QualifierRoutes);
  add(r.Osteoporosi->QualifierRoutes);
  add(r.Osteoporosi->FractureCoPresent);
  add(r.Retinopatia->QualifierRoutes);
  add(r.Retinopatia->CoPresentRoutes);
  add(r.Ipoacusia->QualifierRoutes);
  for (const auto& e : r.ArtrosiLocalizzata->SiteRoutes)
    for (std::string kind : {"1", "2", "3"}) codes.push_back("715." + kind + e.Value.substr(5));
  for (const auto& e : r.Demenza->QualifierRoutes) codes.push_back("290" + e.Value);
  codes.insert(codes.end(), {r.Demenza->SenileDefault, r.Demenza->PresenileDefault, "290.12", "290.13"});
  for (std::string x : {"0", "4", "5", "6"})
    for (std::string y : {"0", "1", "2", "3"}) codes.push_back("250." + x + y);
  const auto& ci = *r.CardiopatiaIpertensiva;
  for (const auto& d4 : {ci.Maligna, ci.Benigna, ci.Default})
    for (const auto& d5 : {ci.WithScompenso, ci.WithoutScompenso}) codes.push_back("402." + d4 + d5);
  for (const auto* rule : std::initializer_list<const routingRuleBase*>{
           &*r.Diabete, &*r.IRC, &*r.Ipertensione, &*r.CardiopatiaIpertensiva, &*r.ArtrosiLocalizzata,
           &*r.CardiopatiaIschemica, &*r.Demenza, &*r.Glaucoma, &*r.Osteoporosi, &*r.Retinopatia, &*r.Ipoacusia})
    codes.push_back(rule->DefaultCode);
  for (const auto& c : codes) EXPECT_TRUE(official.contains(c)) << c;
}

TEST(ComplicationRoutingLoading, BrokenDocumentsAndPatterns) {
  const std::string broken = "{\"irc\": [";
  std::string err = jsondoc::Parse(broken).error().message;
  {
    testutil::LogLines log;
    ASSERT_TRUE(testutil::StartWithDocument("complication_routing.json", broken).has_value());
    EXPECT_EQ(log.Count("WARN: errore parsing complication_routing.json: " + err), 1);
    ClinicalProfile p;
    p.Condizioni = {testutil::Cond("ipertensione", "Ipertensione", "401")};
    RouteComplications(&p);
    EXPECT_EQ(p.Condizioni[0].CodiceICD9, "401") << "no rules, no routing";
  }
  // A wrongly typed field is a document failure too: every rule stays absent.
  ASSERT_TRUE(testutil::StartWithDocument("complication_routing.json",
                                          R"({"ipertensione": {"applies_to_conditions": ["ipertensione"]},
                                              "irc": {"stage_routes": ["stadio 4"]}})")
                  .has_value());
  EXPECT_FALSE(RoutingRules().Ipertensione.has_value());

  auto stops = testutil::StartWithDocument(
      "complication_routing.json",
      R"({"irc": {"stage_routes": {"stadio iv|stadio 4|kdigo g4|g4|severo|grave": "585.4", "stadio (ii": "585.2"}}})");
  ASSERT_FALSE(stops.has_value());
  EXPECT_NE(stops.error().message.find("complication_routing: stadio (ii"),
            std::string::npos)
      << stops.error().message;
  stops = testutil::StartWithDocument("complication_routing.json",
                                      R"({"artrosi_localizzata": {"site_routes": {"_nota": "(", "[ginocchio": "715.36"}}})");
  ASSERT_FALSE(stops.has_value());
  EXPECT_NE(stops.error().message.find("[ginocchio"), std::string::npos) << stops.error().message;

  // A qualifier key that does not compile never matches; the others still do.
  ASSERT_TRUE(testutil::StartWithDocument("complication_routing.json",
                                          R"({"glaucoma": {"applies_to_conditions": ["glaucoma"], "qualifier_routes": {
                                                "angolo aperto.*primari|primari.*angolo aperto": "365.11",
                                                "angolo chiuso(": "365.20", "secondari": "365.6"}}})")
                  .has_value());
  ClinicalProfile p;
  p.Condizioni = {testutil::Cond("glaucoma", "Glaucoma ad angolo chiuso secondario", "365.9")};
  RouteComplications(&p);
  EXPECT_EQ(p.Condizioni[0].CodiceICD9, "365.6");

  ASSERT_TRUE(startup::Run().has_value());
  const auto& step = startup::LastTrace().stage2.at(8);
  ASSERT_EQ(step.name, "complication_routing");
  ASSERT_EQ(step.tables.size(), 3u);
  EXPECT_EQ(step.tables[0].table, "rules");
  EXPECT_EQ(step.tables[0].size, 11u);
  EXPECT_EQ(step.tables[1].size, 6u);
  EXPECT_EQ(step.tables[2].size, 7u);
}

}  // namespace
}  // namespace breluna::engine
