// Starting and stopping while setters run and lines are still queued: setting changes wait
// behind the queued lines, and a line that arrives too late is refused rather than counted
// and dropped.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::countOf;
using qlogtest::QlogTest;

TEST_F(QlogTest, ChangesMadeWhileStoppingWaitBehindTheQueuedLines) {
  constexpr int kLines = 10000;
  int id = addLogger("Drain");
  manager->setLoggerFileLine(id, false);
  ASSERT_TRUE(manager->start());
  for (int i = 0; i < kLines; ++i) QLOG_STREAM_TO(manager.get(), id, LOG_INFO, "queued " << i << ".");

  // Once stop has begun, the logger no longer takes lines, while the worker still writes
  // the queued ones. Changes made from then on must not overtake them: a raised level or
  // a disabled file would drop lines already counted, and a new name or path is read by
  // the worker as it opens the file.
  std::atomic<bool> stopped{false};
  std::thread changer([&] {
    while (manager->prePushLog(id, LOG_INFO)) {
    }
    manager->setLoggerLevel(id, LOG_ERROR);
    manager->setLoggerOutFile(id, false);
    for (int round = 0; !stopped.load(); ++round) {
      manager->setLoggerName(id, round % 2 ? "DrainA" : "DrainB");
      manager->setLoggerPath(id, (dir + (round % 2 ? "a" : "b")).c_str());
    }
    // With the worker gone, a change applies at once.
    manager->setLoggerName(id, "DrainDone");
  });
  bool stoppedOk = manager->stop();
  stopped = true;
  changer.join();
  ASSERT_TRUE(stoppedOk);

  std::string text;
  for (const auto& file : filesOf("Drain")) text += file.second;
  EXPECT_EQ(countOf(text, "\r\n"), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; i += 1111) {
    EXPECT_EQ(countOf(text, "LOG_INFO queued " + std::to_string(i) + ".\r\n"), 1u) << i;
  }
  EXPECT_EQ(manager->getStatusTotalPopQueue(), manager->getStatusTotalPushQueue());
  EXPECT_EQ(manager->getStatusTotalWriteCount(), manager->getStatusTotalPushQueue());
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, id).name, "DrainDone");
  EXPECT_EQ(LogerManagerTesting::loggerInfo(*manager, id).level, LOG_ERROR);
  EXPECT_FALSE(LogerManagerTesting::loggerInfo(*manager, id).outfile);
}

TEST_F(QlogTest, SettersMayRunWhileTheWorkerStartsAndStops) {
  // The worker reads the name and path as it announces the loggers on start-up and as it
  // opens files; a setter racing it must not write them under its feet.
  constexpr int kRounds = 10;
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int round = 0; !done.load(); ++round) {
      manager->setLoggerName(0, round % 2 ? "cycleA" : "cycleB");
      manager->setLoggerPath(0, (dir + (round % 2 ? "a" : "b")).c_str());
      manager->setLoggerLevel(0, round % 2 ? LOG_TRACE : LOG_DEBUG);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    manager->enableLogger(0, true);
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->stop());
  }
  done = true;
  changer.join();
  std::string text = vektest::logText(dir);
  EXPECT_EQ(countOf(text, "qlog thread started!"), static_cast<size_t>(kRounds));
  EXPECT_EQ(countOf(text, "\r\n"), static_cast<size_t>(2 * kRounds));
}

// CPU time a thread has used so far.
std::chrono::nanoseconds cpuTimeOf(pthread_t thread) {
  clockid_t clock;
  struct timespec now = {};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0) {
    return std::chrono::nanoseconds(0);
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(QlogTest, ALineArrivingAfterTheLastPassIsNotCounted) {
  ASSERT_TRUE(manager->start());
  // pushLog first decides that the logger takes the line, then finds the base name of its
  // source file. A source path this long keeps it between the two for longer than stop
  // needs to let the worker write its last pass and end.
  std::string endlessPath(256u << 20, 'x');
  std::atomic<bool> started{false};
  bool pushed = false;
  std::thread late([&] {
    LogData* log = manager->makeLogData(0, LOG_INFO);
    ASSERT_NE(log, nullptr);
    started = true;
    pushed = manager->pushLog(log, endlessPath.c_str(), 1);
  });
  EXPECT_TRUE(vektest::waitUntil([&] { return started.load(); }));
  std::chrono::nanoseconds before = cpuTimeOf(late.native_handle());
  EXPECT_TRUE(vektest::waitUntil(
      [&] { return cpuTimeOf(late.native_handle()) - before > std::chrono::milliseconds(5); }));
  bool stoppedOk = manager->stop();
  late.join();
  ASSERT_TRUE(stoppedOk);

  uint64_t pushes = manager->getStatusTotalPushQueue();
  EXPECT_EQ(manager->getStatusTotalPopQueue(), pushes);
  EXPECT_EQ(manager->getStatusTotalWriteCount(), pushes);
  std::string text;
  for (const auto& file : filesOf("main.log")) text += file.second;
  EXPECT_EQ(countOf(text, "\r\n"), static_cast<size_t>(pushes));
  // The path fills the rest of the line, cut where the record ends.
  EXPECT_EQ(countOf(text, "xxxxxxxx [cut]\r\n"), pushed ? 1u : 0u);
}

}  // namespace
