#include "analysis/session_store.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "common/msgfmt.h"

namespace breluna::analysis {
namespace {

TEST(SessionStoreTest, IdsAreUniqueAndWellFormed) {
  SessionRecord session;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = session.registerDoc(Sprintf("/cartella/doc%d.pdf", i));
    EXPECT_TRUE(RE2::FullMatch(id, "d[0-9a-f]{12}")) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(docPath(*ids.begin()), std::nullopt) << "nothing is seen before the record is published";
  publishSession(std::move(session));
  EXPECT_EQ(registrySize(), 200u);
  EXPECT_EQ(docPath(*ids.begin()).value_or("").substr(0, 12), "/cartella/do");
  publishSession(SessionRecord{});
  EXPECT_EQ(registrySize(), 0u);
}

// A random source that always gives the same bytes: every draw collides after the first id,
// and the clock-made id is recorded anyway. A failing source falls back on the clock.
TEST(SessionStoreTest, CollidingAndFailingRandomSource) {
  SessionRecord session;
  auto prev = detail::SetRandomSource([](unsigned char* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0xab;
    return true;
  });
  EXPECT_EQ(session.registerDoc("/a"), "dabababababab");
  std::string second = session.registerDoc("/b");
  EXPECT_NE(second, "dabababababab");
  EXPECT_TRUE(RE2::FullMatch(second, "d[0-9a-f]{12}"));
  detail::SetRandomSource([](unsigned char*, int) { return false; });
  EXPECT_TRUE(RE2::FullMatch(session.registerDoc("/c"), "d[0-9a-f]{12}"));
  detail::SetRandomSource(prev);
  publishSession(std::move(session));
  EXPECT_EQ(registrySize(), 3u);
  publishSession(SessionRecord{});
}

TEST(SessionStoreTest, NumericLabValues) {
  auto v = [](std::string nome, std::string valore) {
    engine::ProfiloValore p;
    p.Nome = std::move(nome);
    p.Valore = std::move(valore);
    return p;
  };
  auto got = numericLabValues({v("hba1c", "7,2"), v("creatinina", " 1.45 mg/dL"), v("pcr", "<5"), v("ldl", "0"),
                               v("egfr", "abc"), v("glicemia", "110"), v("glicemia", "126"), v("na", ".5")});
  EXPECT_EQ(got, (std::map<std::string, double>{{"creatinina", 1.45}, {"glicemia", 126}, {"hba1c", 7}, {"na", 0.5}}));
}

TEST(SessionStoreTest, TextsAndConditions) {
  SessionRecord session;
  session.setDocText("d000000000000", "testo");
  session.setConditions({"diabete_tipo2"}, {{"hba1c", 7}});
  publishSession(SessionRecord{});
  EXPECT_EQ(docText("d000000000000"), std::nullopt);
  publishSession(std::move(session));
  EXPECT_EQ(docText("d000000000000"), "testo");
  EXPECT_EQ(sessionConditionNames(), std::vector<std::string>{"diabete_tipo2"});
  EXPECT_EQ(sessionLabValues(), (std::map<std::string, double>{{"hba1c", 7}}));
  publishSession(SessionRecord{});
  EXPECT_EQ(docText("d000000000000"), std::nullopt);
  EXPECT_TRUE(sessionConditionNames().empty() && sessionLabValues().empty() && !sessionProfile());
}

}  // namespace
}  // namespace breluna::analysis
