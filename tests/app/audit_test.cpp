#include "app/audit.h"

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "testutil.h"

namespace breluna::app::audit {
namespace {
using namespace std::chrono;

// Sets the zone for the test's life.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* p = std::getenv("TZ")) previous_ = p;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(AuditTime, NineDigitsAtMostWithoutTrailingZerosAndTheLocalOffset) {
  // 2026-03-10 08:30:05 UTC
  Time base = sys_days(year{2026} / 3 / 10) + 8h + 30min + 5s;
  struct Case {
    const char* tz;
    nanoseconds frac;
    const char* want;
  } cases[] = {
      {"UTC0", 0ns, "2026-03-10T08:30:05Z"},
      {"UTC0", 123456789ns, "2026-03-10T08:30:05.123456789Z"},
      {"UTC0", 100ms, "2026-03-10T08:30:05.1Z"},
      {"UTC0", 1ns, "2026-03-10T08:30:05.000000001Z"},
      {"CET-1", 250ms, "2026-03-10T09:30:05.25+01:00"},
      {"EST5", 10us, "2026-03-10T03:30:05.00001-05:00"},
      {"IST-5:30", 0ns, "2026-03-10T14:00:05+05:30"},
  };
  for (const Case& k : cases) {
    ScopedTZ tz(k.tz);
    EXPECT_EQ(FormatRFC3339Nano(base + duration_cast<system_clock::duration>(k.frac)), k.want) << k.tz;
  }
}

TEST(AuditLog, EntriesAreWrittenWholeInKeyOrderWithTheTextsDigestOnly) {
  testutil::TempDir dir;
  std::string path = dir.path() + "/audit.json";
  mode_t old = umask(022);
  Logger log(path);
  ASSERT_TRUE(log.Log("Dott.ssa Maria Rossi", "copia_diagnosi", ""));
  ASSERT_TRUE(log.Log("Dott.ssa Maria Rossi", "stampa", "Diabete mellito tipo 2"));
  ASSERT_TRUE(log.Log("Dott. Bianchi & C.", "modifica_anamnesi", "àèì"));
  umask(old);

  std::string bytes = testutil::ReadFile(path);
  EXPECT_TRUE(bytes.starts_with("[\n  {\n    \"timestamp\": \"")) << bytes;
  EXPECT_EQ(bytes.find("Diabete"), std::string::npos);  // never the text itself
  Json j = Json::parse(bytes);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 3u);
  const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d))");
  for (const Json& e : j) {
    std::vector<std::string> keys;
    for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "medico_nome", "azione", "hash_sha256"}));
    EXPECT_TRUE(std::regex_match(e["timestamp"].get<std::string>(), rfc3339)) << e["timestamp"];
  }
  EXPECT_EQ(j[0]["hash_sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(j[2]["hash_sha256"], "4fb960a09ed1e5d83f9bf0b0b076d172e7ace294d7bcfa86330515e4a254dd6c");
  EXPECT_EQ(j[2]["medico_nome"], "Dott. Bianchi & C.");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(AuditLog, AFailedWriteKeepsTheEntryForTheNextOne) {
  testutil::TempDir dir;
  std::string path = dir.path() + "/manca/audit.json";
  Logger log(path);
  Status s = log.Log("Dott. Verdi", "copia_decorso", "testo");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find(path + ".tmp"), std::string::npos) << s.error().message;
  EXPECT_EQ(log.Entries().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(path));

  dir.Mkdir("manca");
  ASSERT_TRUE(log.Log("Dott. Verdi", "stampa", "testo"));
  Json j = Json::parse(testutil::ReadFile(path));
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["azione"], "copia_decorso");
  EXPECT_EQ(j[1]["azione"], "stampa");
}

// Links planted in the log's place, or where a fixed temporary name used to be, are neither
// followed nor overwritten: the log is refused, the entry kept, the linked file untouched.
TEST(AuditLog, PlantedLinksAreRefusedAndNeverWrittenThrough) {
  testutil::TempDir dir, outside;
  std::string victim = outside.Write("altro.txt", "non toccare");
  std::string path = dir.path() + "/audit.json";
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  Logger log(path);
  Status s = log.Log("Dott. Neri", "stampa", "testo");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("rifiutato"), std::string::npos) << s.error().message;
  EXPECT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(testutil::ReadFile(victim), "non toccare");

  std::string path2 = dir.path() + "/audit2.json";
  ASSERT_EQ(symlink(victim.c_str(), (path2 + ".tmp").c_str()), 0);
  Logger log2(path2);
  ASSERT_TRUE(log2.Log("Dott. Neri", "stampa", "testo"));
  EXPECT_EQ(testutil::ReadFile(victim), "non toccare");
  EXPECT_EQ(Json::parse(testutil::ReadFile(path2)).size(), 1u);
  int temporaries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    temporaries += e.path().filename().string().starts_with("audit2.json.tmp-");
  EXPECT_EQ(temporaries, 0);
}

}  // namespace
}  // namespace breluna::app::audit
