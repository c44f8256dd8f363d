#include "pkg/command/internal/perftestcmd/keyvalue/keyvalue.h"

#include <gtest/gtest.h>

#include "platform/testutil/temp_dir.h"

namespace veltrane::command::internal::perftestcmd::keyvalue {
namespace {

TEST(KeyValueFlagTest, EntriesAndQuoting) {
  struct Case {
    std::string arg;
    bool unquote;
    std::string key, value;
  } cases[] = {
      {"debug=false", false, "debug", "false"},
      {"a=b=c", false, "a", "b=c"},
      {"=x", true, "", "x"},
      {R"(env="staging\t1")", true, "env", "staging\t1"},
      {R"(env="staging")", false, "env", R"("staging")"},
      {R"(env="staging"x)", true, "env", R"("staging"x)"},
      {"env=`raw\\n`", true, "env", "raw\\n"},
      {"c='x'", true, "c", "x"},
      {"c='xy'", true, "c", "'xy'"},
      {R"(c="unterminated)", true, "c", R"("unterminated)"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Map> map;
    KeyValueFlag flag(&map, c.unquote);
    ASSERT_FALSE(flag.Set(c.arg)) << c.arg;
    ASSERT_TRUE(map) << c.arg;
    EXPECT_EQ(map->at(c.key), c.value) << c.arg;
  }
}

TEST(KeyValueFlagTest, MissingEqualsAndLastWins) {
  std::shared_ptr<Map> map;
  KeyValueFlag flag(&map, false);
  EXPECT_EQ(flag.Set("no-equals").Message(), R"(missing "=": "no-equals")");
  ASSERT_FALSE(flag.Set("k=1"));
  ASSERT_FALSE(flag.Set("k=2"));
  EXPECT_EQ(map->at("k"), "2");
  EXPECT_EQ(flag.Type(), "key=value");
  EXPECT_EQ(flag.String(), "");
}

TEST(KeyValueFileFlagTest, LinesShareTheMapWithTheFlag) {
  platform::testutil::TempDir dir("keyvalue-test-");
  auto lf = dir.Write("labels", " a = b \n\n   \nteam=\"perf\"\nlast=1");
  auto crlf = dir.Write("labels-crlf", " a = b \r\n\r\nteam=\"perf\"\r\nlast=1\r\n");
  for (const std::string& path : {lf, crlf}) {
    std::shared_ptr<Map> map;
    KeyValueFlag label(&map, true);
    KeyValueFileFlag file(&map, true);
    ASSERT_FALSE(label.Set("last=0"));
    ASSERT_FALSE(file.Set(path)) << path;
    EXPECT_EQ(*map, (Map{{" a ", " b "}, {"team", "perf"}, {"last", "1"}})) << path;
    ASSERT_FALSE(label.Set("last=2"));
    EXPECT_EQ(map->at("last"), "2");
  }
  std::shared_ptr<Map> map;
  KeyValueFileFlag file(&map, true);
  auto bad = dir.Write("bad", "ok=1\nbroken\nlater=2\n");
  EXPECT_EQ(file.Set(bad).Message(), R"(missing "=": "broken")");
  EXPECT_EQ(map->count("ok"), 1u);
  EXPECT_EQ(map->count("later"), 0u);
  EXPECT_NE(file.Set(dir.path() + "/absent").Message().find("no such file"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::command::internal::perftestcmd::keyvalue
