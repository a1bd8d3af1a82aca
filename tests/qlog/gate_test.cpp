// Whether a statement is kept, what becomes of refused records, and back-pressure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::QlogTest;

// Counts the records that statements of the test's thread take from the pool.
class RecordCountingManager : public LogerManager {
 public:
  // Only calls from the constructing thread are counted, so records the worker takes for its own
  // lines do not change taken.
  LogData* makeLogData(int id, int level) override {
    if (std::this_thread::get_id() == owner_) ++taken;
    return LogerManager::makeLogData(id, level);
  }
  int taken = 0;

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
};

TEST(GateTest, StatementsBeforeStartOrAfterStopTakeNoRecord) {
  vektest::TempDir tmp("qlog_test");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path() + "/";
  RecordCountingManager manager;
  manager.setLoggerPath(0, dir.c_str());
  manager.setLoggerDisplay(0, false);

  // Before start, the gate refuses even the highest level.
  EXPECT_FALSE(manager.prePushLog(0, LOG_FATAL));
  QLOG_STREAM_TO(&manager, 0, LOG_FATAL, "before start");
  QLOG_FORMAT_TO(&manager, 0, LOG_FATAL, "before %s", "start");
  // Refused statements take no record and push nothing.
  EXPECT_EQ(manager.taken, 0);
  EXPECT_EQ(manager.getStatusTotalPushQueue(), 0u);

  ASSERT_TRUE(manager.start());
  EXPECT_TRUE(manager.prePushLog(0, LOG_FATAL));
  QLOG_STREAM_TO(&manager, 0, LOG_FATAL, "while running");
  EXPECT_EQ(manager.taken, 1);
  ASSERT_TRUE(manager.stop());
  // Every line pushed, the worker's start-up lines included, was taken off the queue.
  EXPECT_GE(manager.getStatusTotalPushQueue(), 2u);
  EXPECT_EQ(manager.getStatusTotalPushQueue(), manager.getStatusTotalPopQueue());

  // After stop, the gate refuses again.
  EXPECT_FALSE(manager.prePushLog(0, LOG_FATAL));
  QLOG_STREAM_TO(&manager, 0, LOG_FATAL, "after stop");
  QLOG_FORMAT_TO(&manager, 0, LOG_FATAL, "after %s", "stop");
  EXPECT_EQ(manager.taken, 1);

  std::string text = vektest::logText(dir);
  EXPECT_EQ(qlogtest::countOf(text, "while running"), 1u);
  EXPECT_EQ(qlogtest::countOf(text, "before start"), 0u);
  EXPECT_EQ(qlogtest::countOf(text, "after stop"), 0u);
}

TEST_F(QlogTest, GateChecksIdEnableAndLevel) {
  int second = addLogger("Second");
  ASSERT_TRUE(manager->start());
  struct Case {
    int id;
    int level;
    bool kept;
  } cases[] = {
      {0, LOG_DEBUG, true},           {0, LOG_TRACE, false},  {0, LOG_FATAL, true},
      {second, LOG_INFO, true},       {-1, LOG_FATAL, false}, {second + 1, LOG_FATAL, false},
      {LOGGER_MAX, LOG_FATAL, false},
  };
  // The default level is DEBUG, so TRACE is dropped. Ids that are negative, not yet created, or at
  // LOGGER_MAX are refused at any level.
  for (const Case& c : cases) EXPECT_EQ(manager->prePushLog(c.id, c.level), c.kept) << c.id << "/" << c.level;
  ASSERT_TRUE(manager->enableLogger(second, false));
  // The disable takes effect later, so the test polls until the gate closes.
  EXPECT_TRUE(vektest::waitUntil([&] { return !manager->prePushLog(second, LOG_FATAL); }));
}

TEST_F(QlogTest, RefusedRecordGoesBackToThePool) {
  ASSERT_TRUE(manager->start());
  // TRACE is below the default DEBUG, so pushLog refuses it and returns the record to the pool.
  LogData* low = manager->makeLogData(0, LOG_TRACE);
  EXPECT_FALSE(manager->pushLog(low, "x.cpp", 1));
  // The pool hands out its last record first: the refused one comes back.
  LogData* again = manager->makeLogData(0, LOG_INFO);
  EXPECT_EQ(again, low);
  // Logger 7 was never created, so pushLog refuses the record.
  LogData* badId = manager->makeLogData(7, LOG_INFO);
  EXPECT_FALSE(manager->pushLog(badId, "x.cpp", 1));
  EXPECT_TRUE(manager->pushLog(again, "x.cpp", 1));
  EXPECT_FALSE(manager->pushLog(nullptr, "x.cpp", 1));
}

TEST_F(QlogTest, AQueuedLineLeavesItsRecordToTheNextStatement) {
  ASSERT_TRUE(manager->start());
  LogData* first = manager->makeLogData(0, LOG_INFO);
  // The record already holds its header, so the text is appended after contentLen.
  memcpy(first->content + first->contentLen, "first line", 10);
  first->contentLen += 10;
  ASSERT_TRUE(manager->pushLog(first, "x.cpp", 1));
  // The queue holds its own copy: the record serves the next line while the first waits.
  LogData* second = manager->makeLogData(0, LOG_INFO);
  EXPECT_EQ(second, first);
  memcpy(second->content + second->contentLen, "second line", 11);
  second->contentLen += 11;
  ASSERT_TRUE(manager->pushLog(second, "x.cpp", 2));
  ASSERT_TRUE(manager->stop());
  std::string text = vektest::logText(dir);
  // The file and line given to pushLog are appended as " x.cpp:1" before the CR LF.
  EXPECT_EQ(qlogtest::countOf(text, "LOG_INFO first line x.cpp:1\r\n"), 1u);
  EXPECT_EQ(qlogtest::countOf(text, "LOG_INFO second line x.cpp:2\r\n"), 1u);
}

TEST_F(QlogTest, PoolKeepsAtMostTwoHundredRecords) {
  std::vector<LogData*> records;
  // 201 records are taken so that freeing them fills the pool and then overflows it by one.
  for (int i = 0; i < 201; ++i) records.push_back(manager->makeLogData(0, LOG_INFO));
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(manager->freeLogData(records[i])) << i;
  EXPECT_FALSE(manager->freeLogData(records[200]));  // freed, not kept
}

TEST_F(QlogTest, MakeLogDataResetsAReusedRecord) {
  LogData* used = manager->makeLogData(0, LOG_INFO);
  // The fields are dirtied before the record is freed, to show that reuse resets them.
  used->type = 3;
  used->typeValue = 9;
  used->contentLen = 5000;
  manager->freeLogData(used);
  LogData* log = manager->makeLogData(0, LOG_ERROR);
  ASSERT_EQ(log, used);
  EXPECT_EQ(log->type, 0);
  EXPECT_EQ(log->typeValue, 0);
  EXPECT_EQ(log->level, LOG_ERROR);
  // The content is rewritten to a short header that contains the new level word.
  EXPECT_LT(log->contentLen, 64);
  EXPECT_NE(std::string(log->content, log->contentLen).find("LOG_ERROR "), std::string::npos);
  manager->freeLogData(log);
}

TEST_F(QlogTest, ProducersSleepWhileTheQueueIsFarOverItsLimit) {
  using std::chrono::milliseconds;
  int id = addLogger("Jam");
  // A fixed time makes the file name known in advance, so the FIFO can sit at that path.
  time_t when = qlogtest::localTime(2026, 3, 4, 9, 0, 0);
  // The worker opens a logger's file at its first line: a pipe without a reader holds it
  // there, and whatever is pushed meanwhile stays queued.
  const std::string pipe = dir + fileName("Jam", when, 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the worker stalls on this file.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_TRUE(manager->start());
  qlogtest::pushAt(*manager, id, LOG_INFO, when, "first");
  const uint64_t pushed = manager->getStatusTotalPushQueue();
  // Once "first" is popped, the worker is stuck opening the pipe and later pushes stay queued.
  EXPECT_TRUE(vektest::waitUntil([&] { return manager->getStatusTotalPopQueue() == pushed; }));

  // At twice the limit, the rate cases below reach 100, so every statement that passes the gate
  // sleeps.
  const uint64_t queued = 2 * LOG_QUEUE_LIMIT;
  for (uint64_t i = 0; i < queued; ++i) qlogtest::pushAt(*manager, id, LOG_INFO, when, "queued");
  // Twice the limit: every statement that passes the gate first sleeps 100 ms.
  const auto before = std::chrono::steady_clock::now();
  const bool kept = manager->prePushLog(id, LOG_INFO);
  const auto slept = std::chrono::steady_clock::now() - before;

  // Read the pipe to its end: the worker opens it, writes everything and closes it at stop.
  std::string read;
  std::thread reader([&] {
    int fd = open(pipe.c_str(), O_RDONLY);
    if (fd < 0) return;
    char chunk[65536];
    // read returns 0 only when the worker closes its end, at stop.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof(chunk))) > 0;) read.append(chunk, static_cast<size_t>(n));
    close(fd);
  });
  // stop runs while the reader drains the pipe, so the worker can open it and write out the whole
  // queue.
  EXPECT_TRUE(manager->stop());
  reader.join();

  EXPECT_TRUE(kept);
  // The bound is 90 ms rather than 100 to leave slack for clock granularity.
  EXPECT_GE(slept, milliseconds(90));
  EXPECT_EQ(qlogtest::countOf(read, "first\r\n"), 1u);
  EXPECT_EQ(qlogtest::countOf(read, "queued\r\n"), queued) << "nothing queued is lost";
}

TEST(BackPressureTest, RateGrowsOnePointPerTwoHundredAboveTheLimit) {
  struct Case {
    uint64_t queued;
    uint32_t rate;
  } cases[] = {
      {0, 0},
      {20000, 0},
      {20100, 0},
      {20199, 0},
      {20200, 1},
      {25000, 25},
      {30000, 50},
      {30200, 51},
      {40000, 100},
      {1000000, 100},
      {UINT64_MAX / 200, 100},
  };
  // No rate below 20200; each further 200 adds one point, capped at 100. For example, 25000 gives
  // 5000/200 = 25. The UINT64_MAX/200 case shows large counts still reach the cap.
  for (const Case& c : cases) EXPECT_EQ(backPressureRate(c.queued), c.rate) << c.queued;
}

TEST(BackPressureTest, ShareOfSleepersAndTheirDelayFollowTheRate) {
  struct Case {
    uint64_t queued;
    int sleepers;  // of the draws 0..99
    uint32_t delay;
  } cases[] = {{20100, 0, 0}, {25000, 25, 25}, {30000, 50, 50}, {40000, 100, 100}};
  for (const Case& c : cases) {
    int sleepers = 0;
    for (uint32_t draw = 0; draw < 100; ++draw) {
      // Adding 700 shows that only the draw modulo 100 matters; a share of draws equal to the rate
      // sleeps, each for the rate as its delay.
      uint32_t delay = backPressureDelay(c.queued, draw + 100 * 7);  // any draw counts modulo 100
      if (delay != 0) {
        ++sleepers;
        EXPECT_EQ(delay, c.delay);
      }
    }
    EXPECT_EQ(sleepers, c.sleepers) << c.queued;
  }
}

}  // namespace
