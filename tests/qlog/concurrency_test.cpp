// Many producers at once, with settings changing under them: nothing lost, nothing torn.
#include <atomic>
#include <set>
#include <vector>

#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::QlogTest;

TEST_F(QlogTest, EveryQueuedLineReachesTheFileInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25000;
  int id = addLogger("Bulk");
  ASSERT_TRUE(manager->start());
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([this, id, t] {
      for (int i = 0; i < kPerThread; ++i) QLOG_FORMAT_TO(manager.get(), id, LOG_INFO, "t%d n%d.", t, i);
    });
  }
  for (std::thread& producer : producers) producer.join();
  ASSERT_TRUE(manager->stop());

  std::string text;
  for (const auto& file : filesOf("Bulk")) text += file.second;
  std::vector<int> next(kThreads, 0);
  size_t lines = 0;
  for (size_t at = text.find("LOG_INFO t"); at != std::string::npos; at = text.find("LOG_INFO t", at + 1)) {
    int thread = -1;
    int number = -1;
    ASSERT_EQ(sscanf(text.c_str() + at, "LOG_INFO t%d n%d.", &thread, &number), 2);
    ASSERT_TRUE(thread >= 0 && thread < kThreads);
    EXPECT_EQ(number, next[thread]) << "thread " << thread;
    next[thread] = number + 1;
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(manager->getStatusTotalPopQueue(), manager->getStatusTotalPushQueue());
}

TEST_F(QlogTest, ProducersRunWhileSettingsChange) {
  constexpr int kProducers = 8;
  int first = addLogger("Busy");
  ASSERT_TRUE(manager->start());
  std::atomic<bool> done{false};
  std::atomic<int> created{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kProducers; ++t) {
    producers.emplace_back([&, t] {
      int i = 0;
      while (!done.load()) {
        int id = (t + i) % (first + 1 + created.load());
        QLOG_STREAM_TO(manager.get(), id, LOG_INFO + i % 3, "p" << t << " " << i);
        QLOG_FORMAT_TO(manager.get(), id, LOG_DEBUG, "f%d", i);
        manager->isLoggerEnable(id);
        manager->getStatusTotalWriteCount();
        ++i;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    manager->setLoggerLevel(first, round % 2 ? LOG_ERROR : LOG_TRACE);
    manager->enableLogger(first, round % 3 != 0);
    manager->setLoggerName(first, round % 2 ? "BusyA" : "BusyB");
    manager->setLoggerDisplay(first, false);
    manager->setLoggerLimitsize(first, static_cast<unsigned>(round % 4));
    manager->setLoggerFileLine(first, round % 2 == 0);
    if (round % 20 == 0) {
      int id = manager->createLogger(("Extra" + std::to_string(round)).c_str());
      if (id > 0) {
        manager->setLoggerDisplay(id, false);
        manager->setLoggerPath(id, dir.c_str());
        created = id - first;
      }
    }
    manager->findLogger("Busy");
    manager->getStatusActiveLoggers();
    manager->configFromString(
        ("[Busy]\ndisplay=false\npath=" + dir + "\nlevel=" + (round % 2 ? "info" : "warn")).c_str());
  }
  done = true;
  for (std::thread& producer : producers) producer.join();
  ASSERT_TRUE(manager->stop());
  EXPECT_EQ(manager->getStatusTotalPopQueue(), manager->getStatusTotalPushQueue());
  EXPECT_LE(manager->getStatusTotalWriteCount(), manager->getStatusTotalPopQueue());
  EXPECT_GT(manager->getStatusTotalWriteCount(), 0u);
}

}  // namespace
