// Loggers, setters and the configuration text.
#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::QlogTest;

// stdout is flushed before it is collected, so output still buffered by the action is included.
std::string captured(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// These are the values a logger gets for every key its section leaves out; what names the logger
// in failure messages.
void expectDefaults(const LoggerInfo& info, const char* what) {
  EXPECT_EQ(info.path, "./log/") << what;
  EXPECT_EQ(info.level, LOG_DEBUG) << what;
  EXPECT_TRUE(info.display) << what;
  EXPECT_TRUE(info.outfile) << what;
  EXPECT_TRUE(info.fileLine) << what;
  EXPECT_FALSE(info.monthdir) << what;
  EXPECT_EQ(info.limitsize, 100u) << what;
  EXPECT_EQ(info.reserve, 0) << what;
}

TEST(ConfigTextTest, ReadsSectionsKeysAndValues) {
  // The text exercises a UTF-8 BOM, CR LF endings, spaces around section names, keys and values,
  // mixed-case keys and values, a unit suffix, a negative reserve, an unknown key, a key-less
  // line, double brackets and an empty value.
  const char* text =
      "\xEF\xBB\xBF# a comment\r\n"
      "[ Net ]\r\n"
      "  path = /var/log/net \n"
      "Name=NetLog\n"
      "LEVEL=Warning\n"
      "display=FALSE\n"
      "outfile=0\n"
      "monthdir=yes\n"
      "fileline=no\n"
      "limitsize=250MB\n"
      "reserve=-5\n"
      "unknown=1\n"
      "=orphan value\n"
      "[[main]]\n"
      "level=ALL\n"
      "enable=false\n"
      "limitsize=abc\n"
      "[Quiet]\n"
      "display=\n";
  LogerManager::ConfigMap map;
  EXPECT_TRUE(LogerManager::parseConfigFromString(text, map));
  // Only the three sections create entries; the unknown key and the orphan value add nothing.
  ASSERT_EQ(map.size(), 3u);
  const LoggerInfo& net = map["Net"];
  EXPECT_EQ(net.key, "Net");
  EXPECT_EQ(net.name, "NetLog");
  EXPECT_EQ(net.path, "/var/log/net");
  EXPECT_EQ(net.level, LOG_WARN);
  EXPECT_FALSE(net.display);
  EXPECT_FALSE(net.outfile);
  EXPECT_TRUE(net.monthdir);
  EXPECT_TRUE(net.fileLine);  // any value but false or 0 sets a flag
  // Only the leading digits of "250MB" are read, which gives 250.
  EXPECT_EQ(net.limitsize, 250u);
  EXPECT_EQ(net.reserve, -5);
  EXPECT_TRUE(net.enable);
  // The extra brackets of "[[main]]" are trimmed, and the section is stored under "Main".
  const LoggerInfo& main = map["Main"];
  EXPECT_EQ(main.name, "Main");
  EXPECT_EQ(main.level, LOG_TRACE);
  EXPECT_FALSE(main.enable);
  // "abc" has no leading digits, so the parsed limit is 0.
  EXPECT_EQ(main.limitsize, 0u);
  const LoggerInfo& quiet = map["Quiet"];
  // An empty value leaves the default in place.
  EXPECT_TRUE(quiet.display);
  expectDefaults(quiet, "Quiet");
}

TEST(ConfigTextTest, LevelWords) {
  struct Case {
    const char* word;
    int level;
  } cases[] = {{"trace", 0}, {"all", 0},   {"debug", 1}, {"info", 2},  {"warn", 3}, {"warning", 3},
               {"error", 4}, {"ERROR", 4}, {"alarm", 5}, {"fatal", 6}, {"loud", 1}, {"", 1}};
  for (const Case& c : cases) {
    LogerManager::ConfigMap map;
    LogerManager::parseConfigFromString(std::string("[L]\nlevel=") + c.word, map);
    EXPECT_EQ(map["L"].level, c.level) << c.word;
  }
}

TEST(ConfigTextTest, WarnsOfDuplicateSectionsAndOrphanKeys) {
  LogerManager::ConfigMap map;
  std::string out = captured(
      [&] { LogerManager::parseConfigFromString("level=warn\n[A]\nlevel=error\n[A]\nlevel=info\n", map); });
  EXPECT_EQ(out,
            "qlog configure warning: not found current logger name:[] at line:1, key=level, value=warn \r\n"
            "qlog configure warning: duplicate logger key:[A] at line: 4 \r\n");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map["A"].level, LOG_INFO);  // lines after a duplicate go on filling the first section
}

TEST(ConfigTextTest, TrimAndSplit) {
  struct Case {
    std::string text;
    std::string extra;
    std::string trimmed;
  } cases[] = {
      {" \t a b \r\n", "", "a b"},
      {"[[x]]", "[]", "x"},
      {"\xEF\xBB\xBFkey", "", "key"},
      {"\xEF\xBB", "", "\xEF\xBB"},
      {"\xEF\xBB\xBF", "", ""},
      {" \r\n\t", "", ""},
      {"", "", ""},
  };
  for (Case& c : cases) {
    LogerManager::trimLogConfig(c.text, c.extra);
    EXPECT_EQ(c.text, c.trimmed);
  }
  // Only the first separator splits; with no separator, the whole text is the first part and the
  // second is empty.
  EXPECT_EQ(LogerManager::splitPairString("a=b=c", "="),
            std::make_pair(std::string("a"), std::string("b=c")));
  EXPECT_EQ(LogerManager::splitPairString("abc", "="), std::make_pair(std::string("abc"), std::string()));
}

TEST_F(QlogTest, TextAppliesEveryDefaultAndIsNotAppliedTwice) {
  // A manager separate from the fixture's, so only this test's text is applied to it.
  LogerManager fresh;
  EXPECT_TRUE(fresh.configFromString("[main]\nlevel=warn\n"));
  const LoggerInfo& main = LogerManagerTesting::loggerInfo(fresh, 0);
  EXPECT_EQ(main.level, LOG_WARN);
  EXPECT_TRUE(main.enable);
  EXPECT_EQ(main.name, "Main");
  EXPECT_EQ(main.path, "./log/");
  EXPECT_EQ(main.limitsize, 100u);
  fresh.setLoggerLevel(0, LOG_DEBUG);
  EXPECT_TRUE(fresh.configFromString("[main]\nlevel=warn\n"));  // same text, same checksum: nothing changes
  EXPECT_EQ(LogerManagerTesting::loggerInfo(fresh, 0).level, LOG_DEBUG);
  // "[Main]" differs from "[main]" as text, so its checksum differs and the level is applied
  // again, although both name logger 0.
  EXPECT_TRUE(fresh.configFromString("[Main]\nlevel=warn\n"));
  EXPECT_EQ(LogerManagerTesting::loggerInfo(fresh, 0).level, LOG_WARN);
}

TEST_F(QlogTest, TextCreatesLoggersAndSetsMissingKeysToDefaults) {
  manager->setLoggerMonthdir(0, true);
  // "[ Net ]" creates logger 1 under its trimmed key. "[main]" resets monthdir, which it leaves
  // out, to its default.
  EXPECT_TRUE(manager->configFromString("[ Net ]\n[main]\nlimitsize=abc\nreserve=-5\n"));
  EXPECT_EQ(manager->findLogger("Net"), 1);
  EXPECT_EQ(manager->findLogger(" Net "), -1);
  const LoggerInfo& net = LogerManagerTesting::loggerInfo(*manager, 1);
  EXPECT_EQ(net.key, "Net");
  EXPECT_EQ(net.name, "Net");
  EXPECT_TRUE(net.enable);
  expectDefaults(net, "Net");
  const LoggerInfo& main = LogerManagerTesting::loggerInfo(*manager, 0);
  EXPECT_EQ(main.limitsize, 4294967295u);  // 0 means no limit
  // A negative reserve is stored as 0.
  EXPECT_EQ(main.reserve, 0);
  EXPECT_FALSE(main.monthdir);
  EXPECT_EQ(main.name, "Main");
}

TEST_F(QlogTest, ConfigFileFailuresAreReported) {
  std::string missing = dir + "missing.conf";
  std::string present = dir + "qlog.conf";
  std::ofstream(present) << "[Main]\nlevel=error\n";
  EXPECT_FALSE(manager->updateConfig());  // no file configured yet
  // A missing file fails, and a framed error is printed to stdout.
  std::string out = captured([&] { EXPECT_FALSE(manager->config(missing.c_str())); });
  EXPECT_EQ(out, " !!! !!! !!! !!!\r\n !!! !!! qlog load config file error. filename=" + missing +
                     "  !!! !!! \r\n !!! !!! !!! !!!\r\n");
  // The failed file stays the configured one: a second call is refused.
  out = captured([&] { EXPECT_FALSE(manager->config(present.c_str())); });
  EXPECT_EQ(
      out,
      " !!! !!! !!! !!!\r\n !!! !!! qlog configure error: too many calls to Config. the old config file=" +
          missing + ",  the new config file=" + present + " !!! !!! \r\n !!! !!! !!! !!!\r\n");
  // Neither call applied the present file's level.
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 0).level, LOG_DEBUG);
}

TEST_F(QlogTest, ConfigFileAndItsUpdate) {
  std::string file = dir + "qlog.conf";
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // config reads it.
  std::ofstream(file) << "[Main]\nlevel=error\n";
  EXPECT_TRUE(manager->config(file.c_str()));
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 0).level, LOG_ERROR);
  std::ofstream(file) << "[Main]\nlevel=info\n[Extra]\nlevel=info\n";
  // updateConfig rereads the file passed to config.
  EXPECT_TRUE(manager->updateConfig());
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 0).level, LOG_INFO);
  EXPECT_EQ(manager->findLogger("Extra"), -1);  // update mode creates nothing
  // Unlike an update, configFromString creates loggers for new sections.
  EXPECT_TRUE(manager->configFromString("[Main]\nlevel=info\n[Extra]\nlevel=warn\n"));
  EXPECT_EQ(manager->findLogger("Extra"), 1);
}

TEST_F(QlogTest, WorkerRereadsTheFileAtItsInterval) {
  std::string file = dir + "qlog.conf";
  std::ofstream(file) << "[Main]\nlevel=debug\npath=" << dir << "\ndisplay=false\nname=main.log\n";
  ASSERT_TRUE(manager->config(file.c_str()));
  // The worker rereads the configured file at an interval of 1 and applies changes while running.
  ASSERT_TRUE(manager->setAutoUpdate(1));
  ASSERT_TRUE(manager->start());
  std::ofstream(file) << "[Main]\nlevel=fatal\npath=" << dir << "\ndisplay=false\nname=main.log\n";
  // Once the fatal level is applied, LOG_ALARM falls below it; the test polls because the worker
  // applies the change later.
  EXPECT_TRUE(vektest::waitUntil([&] { return !manager->prePushLog(0, LOG_ALARM); }));
  EXPECT_TRUE(manager->stop());
}

TEST_F(QlogTest, CreateLoggerTrimsKeysAndStopsAtTwenty) {
  // A null key is refused.
  EXPECT_EQ(manager->createLogger(nullptr), -1);
  EXPECT_EQ(manager->createLogger("Main"), 0);
  // Spaces and tabs around the key are trimmed, so "Spaced" finds the same id.
  EXPECT_EQ(manager->createLogger("  Spaced \t"), 1);
  EXPECT_EQ(manager->createLogger("Spaced"), 1);
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 1).name, "Spaced");
  for (int i = 2; i < LOGGER_MAX; ++i) EXPECT_EQ(manager->createLogger(("L" + std::to_string(i)).c_str()), i);
  std::string out = captured([&] { EXPECT_EQ(manager->createLogger("One too many"), -1); });
  EXPECT_EQ(
      out,
      "\033[35mqlog: CreateLogger can not create|writeover, because loggerid need < LOGGER_MAX! \r\n\033[0m");
  EXPECT_EQ(manager->getStatusActiveLoggers(), static_cast<uint32_t>(LOGGER_MAX));
  EXPECT_TRUE(manager->configFromString("[Beyond]\nlevel=info\n"));  // skipped silently
  EXPECT_EQ(manager->findLogger("Beyond"), -1);
}

TEST_F(QlogTest, SettersCheckTheirArguments) {
  // A separator is appended unless the path already ends in '/' or '\'.
  EXPECT_TRUE(manager->setLoggerPath(0, "logs"));
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 0).path, "logs/");
  EXPECT_TRUE(manager->setLoggerPath(0, "win\\"));
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 0).path, "win\\");
  EXPECT_FALSE(manager->setLoggerPath(0, ""));
  EXPECT_FALSE(manager->setLoggerPath(0, nullptr));
  EXPECT_FALSE(manager->setLoggerName(0, nullptr));
  EXPECT_FALSE(manager->setLoggerName(0, ""));
  // A name must be shorter than LOG_CONTENT_SIZE.
  EXPECT_FALSE(manager->setLoggerName(0, std::string(LOG_CONTENT_SIZE, 'n').c_str()));
  EXPECT_TRUE(manager->setLoggerName(0, std::string(LOG_CONTENT_SIZE - 1, 'n').c_str()));
  // Id 1 is refused because the fixture has created only logger 0; the others are out of range.
  for (int bad : {-1, 1, LOGGER_MAX, 1 << 30}) {
    EXPECT_FALSE(manager->setLoggerLevel(bad, 2)) << bad;
    EXPECT_FALSE(manager->enableLogger(bad, true)) << bad;
    EXPECT_FALSE(manager->setLoggerDisplay(bad, true)) << bad;
    EXPECT_FALSE(manager->setLoggerReserveTime(bad, 5)) << bad;
    EXPECT_FALSE(manager->isLoggerEnable(bad)) << bad;
    EXPECT_FALSE(manager->onHotChange(bad, LogDataType::SetLoggerLevel, 2, "")) << bad;
  }
  EXPECT_TRUE(manager->setLoggerLimitsize(0, 0));
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 0).limitsize, 4294967295u);
  EXPECT_TRUE(manager->setLoggerReserveTime(0, -30));
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, 0).reserve, 0);
  // An unknown change type is accepted and has no effect.
  EXPECT_TRUE(manager->onHotChange(0, static_cast<LogDataType>(77), 1, "ignored"));
}

}  // namespace
