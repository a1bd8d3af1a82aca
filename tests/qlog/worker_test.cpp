// The worker: start and stop, what reaches the files, rolling by day and size, removal.
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::countOf;
using qlogtest::localTime;
using qlogtest::pushAt;
using qlogtest::QlogTest;

// Empty text passes the CR LF check; otherwise the last two characters must be the line end before
// the text is split.
std::vector<std::string> linesOf(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0) << "every line ends in CR LF";
  return qlogtest::splitLines(text);
}

// A second start prints its refusal in magenta and returns false without harm to the running
// worker; stop then succeeds once and refuses the second call.
TEST_F(QlogTest, SecondStartIsRefusedWithItsMessage) {
  ASSERT_TRUE(manager->start());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(manager->start());
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[35mqlog already start \r\n\033[0m");
  EXPECT_TRUE(manager->stop());
  EXPECT_FALSE(manager->stop());
}

TEST_F(QlogTest, WorkerAnnouncesItselfAndEveryEnabledLogger) {
  ASSERT_TRUE(manager->start());
  ASSERT_TRUE(manager->stop());
  // With only logger 0 enabled, its file holds the worker's start-up line and one line listing
  // logger 0's settings as the fixture set them.
  auto files = filesOf("main.log");
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> lines = linesOf(files.begin()->second);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("] LOG_ALARM -----------------  qlog thread started!   ----------------------------"
                          " qlog_worker.cpp:"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(
      lines[1].find("] LOG_ALARM logger id=0 key=Main name=main.log path=" + dir + " level=1 display=false"),
      std::string::npos)
      << lines[1];
}

// All 10000 lines are queued before stop, so stop must drain the queue before it returns.
TEST_F(QlogTest, StopWritesEveryQueuedLineAndDisablesLoggers) {
  int other = addLogger("Other");
  ASSERT_TRUE(manager->start());
  for (int i = 0; i < 10000; ++i) QLOG_STREAM_TO(manager.get(), other, LOG_INFO, "line " << i);
  ASSERT_TRUE(manager->stop());
  auto files = filesOf("Other");
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> lines = linesOf(files.begin()->second);
  ASSERT_EQ(lines.size(), 10000u);
  // Sampling every 997th line checks both that nothing was dropped and that line i holds text i,
  // so order is kept.
  for (int i = 0; i < 10000; i += 997) {
    EXPECT_NE(lines[i].find("LOG_INFO line " + std::to_string(i) + " worker_test.cpp:"), std::string::npos);
  }
  // Stop leaves every logger disabled, so none counts as active.
  EXPECT_FALSE(manager->isLoggerEnable(0));
  EXPECT_FALSE(manager->isLoggerEnable(other));
  EXPECT_EQ(manager->getStatusActiveLoggers(), 0u);
  // With the worker's start-up line and one line for each of the two loggers.
  EXPECT_EQ(manager->getStatusTotalPushQueue(), 10003u);
  EXPECT_EQ(manager->getStatusTotalPopQueue(), 10003u);
  EXPECT_EQ(manager->getStatusTotalWriteCount(), 10003u);
}

TEST_F(QlogTest, LineLengthsAreBoundedInBothForms) {
  int id = addLogger("Long");
  // With the file-and-line suffix off, a cut line ends in its own text and the cut mark.
  manager->setLoggerFileLine(id, false);
  ASSERT_TRUE(manager->start());
  std::string huge(9000, 'x');
  // Both statement forms get 9000 characters, more than a line can hold; both must be cut to the
  // same length.
  QLOG_STREAM_TO(manager.get(), id, LOG_INFO, huge);
  QLOG_FORMAT_TO(manager.get(), id, LOG_INFO, "%s", huge.c_str());
  QLOG_FORMAT_TO(manager.get(), id, LOG_INFO, "n=%d s=%s", 5, "five");
  ASSERT_TRUE(manager->stop());
  std::vector<std::string> lines = linesOf(filesOf("Long").begin()->second);
  ASSERT_EQ(lines.size(), 3u);
  // A cut line keeps its length and ends in a mark that it was cut.
  EXPECT_EQ(lines[0].size(), 8189u);
  EXPECT_EQ(lines[1].size(), 8189u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 10), "xxxx [cut]");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 10), "xxxx [cut]");
  // A short formatted line is neither cut nor marked.
  EXPECT_EQ(lines[2].substr(lines[2].size() - 19), "LOG_INFO n=5 s=five");
}

// Remembers how much of its content each statement says it filled.
// Counts the lines of the thread that made it; the worker's own start-up lines may come at
// any time and are not the test's.
class CountingManager : public LogerManager {
 public:
  // Records contentLen only for lines from the constructing thread, then forwards to the base
  // class so the line is still queued and written.
  bool pushLog(LogData* log, const char* file, int line) override {
    if (log != nullptr && std::this_thread::get_id() == owner_) lengths.push_back(log->contentLen);
    return LogerManager::pushLog(log, file, line);
  }
  std::vector<int> lengths;

 private:
  // Set when the object is built, so it names the thread that constructed the manager.
  const std::thread::id owner_ = std::this_thread::get_id();
};

// A statement larger than the room fills the content to LOG_CONTENT_SIZE and no further; a short
// one adds only its own characters to the header.
TEST(StatementFormTest, TextCountsNoMoreThanTheRoomLeft) {
  vektest::TempDir tmp("qlog_test");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path() + "/";
  CountingManager manager;
  manager.setLoggerPath(0, dir.c_str());
  manager.setLoggerDisplay(0, false);
  ASSERT_TRUE(manager.start());
  std::string huge(9000, 'x');
  QLOG_STREAM_TO(&manager, 0, LOG_INFO, huge);
  QLOG_FORMAT_TO(&manager, 0, LOG_INFO, "%s", huge.c_str());
  QLOG_FORMAT_TO(&manager, 0, LOG_INFO, "%s%d", "ab", 7);
  QLOG_STREAM_TO(&manager, 0, LOG_INFO, "ab" << 7);
  ASSERT_TRUE(manager.stop());
  ASSERT_EQ(manager.lengths.size(), 4u);
  EXPECT_EQ(manager.lengths[0], LOG_CONTENT_SIZE);
  EXPECT_EQ(manager.lengths[1], LOG_CONTENT_SIZE);
  // A fresh LogData holds only its header, so its contentLen is the header length; it is freed
  // here because it is never pushed.
  LogData* probe = manager.makeLogData(0, LOG_INFO);  // a header from this thread
  const int header = probe->contentLen;
  manager.freeLogData(probe);
  // "ab" and 7 add three characters, in the format form and in the stream form alike.
  EXPECT_EQ(manager.lengths[2], header + 3);
  EXPECT_EQ(manager.lengths[3], header + 3);
}

// pushAt stamps each record with the given time, so the day comes from the record and not from the
// clock.
TEST_F(QlogTest, NewDayOpensIndexZeroOfThatDay) {
  int id = addLogger("Day");
  ASSERT_TRUE(manager->start());
  time_t evening = localTime(2026, 3, 4, 23, 59, 59);
  time_t morning = localTime(2026, 3, 5, 0, 0, 1);
  pushAt(*manager, id, LOG_INFO, evening, "last of the day");
  pushAt(*manager, id, LOG_INFO, morning, "first of the next");
  ASSERT_TRUE(manager->stop());
  auto files = filesOf("Day");
  // One second either side of midnight falls on two days, so there are two files, each at index 0.
  ASSERT_EQ(files.size(), 2u);
  const std::string& first = files[fileName("Day", evening, 0)];
  const std::string& second = files[fileName("Day", morning, 0)];
  EXPECT_EQ(first.substr(0, 19), "2026-03-04 23:59:59");
  EXPECT_EQ(second.substr(0, 19), "2026-03-05 00:00:01");
  EXPECT_EQ(countOf(first, "\r\n"), 1u);
  EXPECT_EQ(countOf(second, "\r\n"), 1u);
}

// The loop pushes lines that all carry one time until their total passes 1048576 bytes; every one
// of them lands in file 0, so the roll happens on the line after the file has passed that size.
TEST_F(QlogTest, FilePastItsLimitRollsToTheNextIndex) {
  int id = addLogger("Size");
  manager->setLoggerLimitsize(id, 1);
  ASSERT_TRUE(manager->start());
  time_t opened = localTime(2026, 3, 4, 9, 5, 0);
  time_t later = localTime(2026, 3, 4, 9, 17, 30);
  std::string text(1000, 'y');
  uint64_t written = 0;
  int lines = 0;
  while (written <= 1048576) {
    written += static_cast<uint64_t>(pushAt(*manager, id, LOG_INFO, opened, text));
    ++lines;
  }
  // The first line past the limit opens index 1, named by its own hour and minute, not by those of
  // file 0.
  pushAt(*manager, id, LOG_INFO, later, "after the limit");
  time_t nextDay = localTime(2026, 3, 5, 0, 1, 0);
  // A new day starts again at index 0, whatever index the day before reached.
  pushAt(*manager, id, LOG_INFO, nextDay, "a new day starts over");
  ASSERT_TRUE(manager->stop());
  auto files = filesOf("Size");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_NE(files[fileName("Size", nextDay, 0)].find("a new day starts over"), std::string::npos);
  const std::string& full = files[fileName("Size", opened, 0)];
  // File 0 holds exactly the bytes pushAt reported, so no line was split across the roll.
  EXPECT_EQ(full.size(), written);
  EXPECT_EQ(countOf(full, "\r\n"), static_cast<size_t>(lines));
  const std::string& next = files[fileName("Size", later, 1)];  // hour and minute of the line that opened it
  EXPECT_NE(next.find("after the limit"), std::string::npos);
}

TEST_F(QlogTest, MonthDirectoriesAreCreatedBelowTheLoggerPath) {
  // The second argument is a path below the test directory; the month directories go below it,
  // named by the record's year and month.
  int id = addLogger("Month", "nested/deeper");
  manager->setLoggerMonthdir(id, true);
  ASSERT_TRUE(manager->start());
  time_t march = localTime(2026, 3, 4, 9, 5, 0);
  time_t april = localTime(2026, 4, 1, 8, 0, 0);
  pushAt(*manager, id, LOG_INFO, march, "march");
  pushAt(*manager, id, LOG_INFO, april, "april");
  ASSERT_TRUE(manager->stop());
  auto files = filesOf("Month");
  EXPECT_EQ(files.count("nested/deeper/2026_03/" + fileName("Month", march, 0)), 1u);
  EXPECT_EQ(files.count("nested/deeper/2026_04/" + fileName("Month", april, 0)), 1u);
  EXPECT_EQ(files.size(), 2u);
}

// Sets the process's file-creation mask for as long as it lives.
class Umask {
 public:
  // umask returns the mask it replaces; the destructor puts it back so later tests see the mask
  // they started with.
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }

 private:
  mode_t saved_;
};

mode_t modeOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // 07777 keeps the permission bits and the set-id and sticky bits, dropping the file type.
  return info.st_mode & 07777;
}

// Under mask 022, directories and files could be readable by others; the test requires 0700 for
// each directory the logger makes and 0600 for the file.
TEST_F(QlogTest, FilesAndTheDirectoriesMadeForThemAreTheOwnersOnly) {
  // A mask that lets others read what is created: the logger must not rely on a stricter one.
  Umask looseMask(022);
  ASSERT_EQ(mkdir((dir + "shared").c_str(), 0755), 0);
  int id = addLogger("Private", "shared/made/deeper");
  manager->setLoggerMonthdir(id, true);
  ASSERT_TRUE(manager->start());
  time_t march = localTime(2026, 3, 4, 9, 5, 0);
  pushAt(*manager, id, LOG_INFO, march, "private");
  ASSERT_TRUE(manager->stop());
  EXPECT_EQ(modeOf(dir + "shared"), 0755u) << "a directory that was there keeps its mode";
  EXPECT_EQ(modeOf(dir + "shared/made"), 0700u);
  EXPECT_EQ(modeOf(dir + "shared/made/deeper"), 0700u);
  EXPECT_EQ(modeOf(dir + "shared/made/deeper/2026_03"), 0700u);
  EXPECT_EQ(modeOf(dir + "shared/made/deeper/2026_03/" + fileName("Private", march, 0)), 0600u);
}

// With a reserve time of 1, eight files for eight record days all stay after the first run.
TEST_F(QlogTest, OldFilesAreRemovedOnceMoreThanSevenAreRemembered) {
  int id = addLogger("Keep");
  manager->setLoggerReserveTime(id, 1);
  ASSERT_TRUE(manager->start());
  for (int day = 1; day <= 8; ++day)
    pushAt(*manager, id, LOG_INFO, localTime(2026, 3, day, 10, 0, 0), "a day");
  ASSERT_TRUE(manager->stop());
  EXPECT_EQ(filesOf("Keep").size(), 8u);  // nothing goes while seven or fewer are remembered before opening

  // Age is counted on the wall clock from each opening: let the eight grow older than the reserve time.
  time_t opened = time(nullptr);
  // Waits until the wall clock is more than one second past the files' openings, so all eight are
  // older than the reserve time.
  ASSERT_TRUE(vektest::waitUntil([&] { return time(nullptr) > opened + 1; }));
  // A restart keeps what was remembered; the ninth opening removes the eight older files.
  manager->enableLogger(id, true);
  ASSERT_TRUE(manager->start());
  time_t ninth = localTime(2026, 3, 9, 10, 0, 0);
  pushAt(*manager, id, LOG_INFO, ninth, "the ninth");
  ASSERT_TRUE(manager->stop());
  auto files = filesOf("Keep");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, fileName("Keep", ninth, 0));
}

// A reserve time of 3600 keeps nine files opened moments apart, whether they were rolled by day or
// by size.
TEST_F(QlogTest, YoungFilesStayEvenWhenManyAreRemembered) {
  struct Case {
    const char* name;
    bool byDay;  // days apart by their records' times, or rolled by size within one minute
  } cases[] = {{"YoungDays", true}, {"YoungSizes", false}};
  for (const Case& c : cases) {
    int id = addLogger(c.name);
    manager->setLoggerReserveTime(id, 3600);
    manager->setLoggerLimitsize(id, 1);
    ASSERT_TRUE(manager->start());
    // Nine files, all opened just now on the wall clock: younger than the reserve time.
    std::string text(8000, 'z');
    if (c.byDay) {
      for (int day = 1; day <= 9; ++day)
        pushAt(*manager, id, LOG_INFO, localTime(2026, 3, day, 10, 0, 0), text);
    } else {
      // current counts the bytes since the last roll; once it passes 1048576 the next push opens a
      // new file, and the loop ends when the ninth file has passed the limit.
      time_t when = localTime(2026, 3, 4, 10, 0, 0);
      int files = 1;
      uint64_t current = 0;
      for (;;) {
        if (current > 1048576) {
          if (files == 9) break;
          ++files;
          current = 0;
        }
        current += static_cast<uint64_t>(pushAt(*manager, id, LOG_INFO, when, text));
      }
    }
    ASSERT_TRUE(manager->stop());
    EXPECT_EQ(filesOf(c.name).size(), 9u) << c.name;
  }
}

TEST_F(QlogTest, UnopenableFileIsToldOnceAndFileOutputStaysOn) {
  // A regular file named blocker makes the directory blocker/sub impossible to create.
  std::ofstream(dir + "blocker") << "a file where a directory should be";
  int id = addLogger("Blocked", "blocker/sub");
  ASSERT_TRUE(manager->start());
  testing::internal::CaptureStdout();
  QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "lost to the file");
  QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "lost as well");
  ASSERT_TRUE(manager->stop());
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  std::string bang = "\033[35m!!!!!!!!!!!!!!!!!!!!!!!!!! \r\n\033[0m";
  // The failure to open is told only once even though two lines fail, and a later message counts
  // both as lost.
  EXPECT_EQ(countOf(out, bang), 2u) << out;
  EXPECT_EQ(countOf(out, "qlog: can not open log file " + dir + "blocker/sub/"), 1u) << out;
  EXPECT_EQ(countOf(out, "qlog: log file " + dir + "blocker/sub/"), 1u) << out;
  EXPECT_NE(out.find(": 2 lines lost. \r\n"), std::string::npos) << out;
  // The next line tries again (see open_error_test.cpp).
  EXPECT_TRUE(LogerManagerTesting::loggerInfo(*manager, id).outfile);
  EXPECT_TRUE(filesOf("Blocked").empty());
}

TEST_F(QlogTest, ARemovedDirectoryIsMadeAgainForTheLinesThatFollow) {
  constexpr int kAfter = 100;
  const std::string gone = dir + "gone/";
  int id = addLogger("Gone", "gone");
  manager->setLoggerFileLine(id, false);
  ASSERT_TRUE(manager->start());
  QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "before end");
  // The test waits for the first line so the directory surely exists before it is removed.
  ASSERT_TRUE(vektest::waitUntil([&] { return countOf(vektest::logText(gone), "before end\r\n") == 1; }));

  // The directory is removed while the worker is running, between the first line and the rest.
  qlogtest::fs::remove_all(gone);
  testing::internal::CaptureStdout();
  for (int i = 0; i < kAfter; ++i) QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "after " << i << " end");
  // The result is checked only after stop, so stop runs and stdout is restored even if the wait
  // times out.
  bool arrived = vektest::waitUntil([&] { return countOf(vektest::logText(gone), " end\r\n") == kAfter; });
  ASSERT_TRUE(manager->stop());
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(arrived);
  std::string text = vektest::logText(gone);
  for (int i = 0; i < kAfter; ++i)
    EXPECT_EQ(countOf(text, "LOG_INFO after " + std::to_string(i) + " end\r\n"), 1u);
  EXPECT_EQ(countOf(out, "qlog: log file " + gone), 1u) << out;
  EXPECT_NE(out.find(" was removed, it is made again. \r\n"), std::string::npos) << out;
  EXPECT_EQ(modeOf(gone), 0700u);
}

TEST_F(QlogTest, NameWithSeparatorsStaysInsideItsDirectory) {
  int id = addLogger("Sneaky");
  // A name with separators could point outside the logger's directory; the test expects a warning,
  // with each slash written as an underscore.
  manager->setLoggerName(id, "../../escape");
  ASSERT_TRUE(manager->start());
  testing::internal::CaptureStdout();
  QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "stays home");
  ASSERT_TRUE(manager->stop());
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("qlog: logger name ../../escape holds a path separator"), std::string::npos) << out;
  auto files = filesOf(".._.._escape");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first.find('/'), std::string::npos);
}

// Lines queued before the raise are judged at the old level, so every before line stays; of the
// after lines only the ERROR one, shown by its level number, is written.
TEST_F(QlogTest, RaisedLevelWaitsForQueuedLinesLoweredLevelActsAtOnce) {
  int id = addLogger("Levels");
  ASSERT_TRUE(manager->start());
  for (int level = LOG_DEBUG; level <= LOG_WARN; ++level)
    QLOG_STREAM_TO(manager.get(), id, level, "before " << level);
  ASSERT_TRUE(manager->setLoggerLevel(id, LOG_ERROR));
  for (int level = LOG_DEBUG; level <= LOG_ERROR; ++level)
    QLOG_STREAM_TO(manager.get(), id, level, "after " << level);
  // The raised level shows before the worker has checked the "after" lines against it; the
  // last of them being in the file means every earlier one was checked.
  ASSERT_TRUE(vektest::waitUntil([&] {
    auto files = filesOf("Levels");
    return !files.empty() && countOf(files.begin()->second, "after 4 ") == 1;
  }));
  // Once the worker has applied the raise, the calling thread's check refuses WARN before anything
  // is queued.
  EXPECT_FALSE(manager->prePushLog(id, LOG_WARN));
  ASSERT_TRUE(manager->setLoggerLevel(id, LOG_TRACE));
  // A lowered level shows in prePushLog at once, so the TRACE line that follows is not dropped at
  // push.
  EXPECT_TRUE(manager->prePushLog(id, LOG_TRACE));
  QLOG_STREAM_TO(manager.get(), id, LOG_TRACE, "lowered");
  ASSERT_TRUE(manager->stop());
  std::string text = filesOf("Levels").begin()->second;
  for (int level = LOG_DEBUG; level <= LOG_WARN; ++level) {
    EXPECT_EQ(countOf(text, "before " + std::to_string(level) + " "), 1u) << level;
    EXPECT_EQ(countOf(text, "after " + std::to_string(level) + " "), 0u) << level;
  }
  EXPECT_EQ(countOf(text, "after 4 "), 1u);
  EXPECT_EQ(countOf(text, "LOG_TRACE lowered"), 1u);
  // The queued level change is no line: it counts neither as pushed nor as popped.
  EXPECT_EQ(manager->getStatusTotalPushQueue(), manager->getStatusTotalPopQueue());
}

TEST_F(QlogTest, ConsoleLinesTakeTheColourOfTheirLevel) {
  int id = addLogger("Shown");
  // Console only and file output off, so nothing may appear in a file while the lines still reach
  // stdout.
  manager->setLoggerDisplay(id, true);
  manager->setLoggerOutFile(id, false);
  manager->setLoggerFileLine(id, false);
  ASSERT_TRUE(manager->start());
  testing::internal::CaptureStdout();
  QLOG_STREAM_TO(manager.get(), id, LOG_DEBUG, "plain");
  QLOG_STREAM_TO(manager.get(), id, LOG_ERROR, "red");
  ASSERT_TRUE(manager->stop());
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // Each line from the end of the one before it (and that line's colour reset) up to its text.
  auto lineOf = [&out](const std::string& text) {
    size_t at = out.find(text);
    if (at == std::string::npos) return std::string();
    size_t begin = out.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    // A coloured line ends in a reset after its CR LF, so that reset stands at the start of the
    // next line and is skipped.
    if (out.compare(begin, 4, "\033[0m") == 0) begin += 4;
    return out.substr(begin, at + text.size() - begin);
  };
  std::string plain = lineOf("] LOG_DEBUG plain\r\n");
  std::string red = lineOf("] LOG_ERROR red\r\n\033[0m");
  // Lines with file output off still count as written.
  EXPECT_EQ(manager->getStatusTotalWriteCount(), manager->getStatusTotalPopQueue());
  ASSERT_FALSE(plain.empty()) << out;
  ASSERT_FALSE(red.empty()) << out;
  // DEBUG has no colour, so its line begins with the header's first digit.
  EXPECT_TRUE(plain[0] >= '0' && plain[0] <= '9') << plain;  // the header's year, no colour
  // ERROR starts with the red code, then the header's first digit.
  EXPECT_EQ(red.substr(0, 6), "\033[31m2") << red;
  EXPECT_TRUE(filesOf("Shown").empty());
}

// A changed setting takes effect on the worker, so the test waits until loggerInfo shows fileLine
// off before it pushes the second line.
TEST_F(QlogTest, SuffixFollowsTheFileLineSetting) {
  int id = addLogger("Suffix");
  ASSERT_TRUE(manager->start());
  QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "with");
  manager->setLoggerFileLine(id, false);
  ASSERT_TRUE(vektest::waitUntil([&] { return !LogerManagerTesting::loggerInfo(*manager, id).fileLine; }));
  QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "without");
  ASSERT_TRUE(manager->stop());
  std::string text;
  for (const auto& file : filesOf("Suffix")) text += file.second;  // a setting change reopens the file
  EXPECT_EQ(countOf(text, "with worker_test.cpp:"), 1u) << text;
  EXPECT_EQ(countOf(text, "without\r\n"), 1u) << text;
}

// showColorText is static and needs no running worker; TRACE, DEBUG and the unknown level 42 print
// bare, and the other levels wrap the text in a colour code and a reset.
TEST(ConsoleTest, LevelsPrintInTheirColours) {
  struct Case {
    int level;
    const char* printed;
  } cases[] = {
      {LOG_TRACE, "text\r\n"},
      {LOG_DEBUG, "text\r\n"},
      {LOG_INFO, "\033[34m\033[1mtext\r\n\033[0m"},
      {LOG_WARN, "\033[33mtext\r\n\033[0m"},
      {LOG_ERROR, "\033[31mtext\r\n\033[0m"},
      {LOG_ALARM, "\033[32mtext\r\n\033[0m"},
      {LOG_FATAL, "\033[35mtext\r\n\033[0m"},
      {42, "text\r\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    LogerManager::showColorText("text\r\n", c.level);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.level;
  }
}

}  // namespace
