// Many producers at once, with settings changing under them: nothing lost, nothing torn.
#include <atomic>
#include <set>
#include <vector>

#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::QlogTest;

// Whether the text of a line (header and level word taken off) is one whole statement of the
// producers below: "p<t> <i>" or "f<i>", then the source suffix or nothing.
bool isProducerText(std::string body) {
  // When fileLine is on, the logger appends this suffix and the source line number; the text after
  // it must be a non-empty run of digits, and it is then cut off so only the statement text is
  // parsed.
  const std::string suffix = " concurrency_test.cpp:";
  size_t at = body.find(suffix);
  if (at != std::string::npos) {
    std::string line = body.substr(at + suffix.size());
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) return false;
    body.resize(at);
  }
  int thread = 0;
  int number = 0;
  char extra = 0;
  // The trailing %c catches any extra character. For example, "p3 17" gives 2 and passes, while
  // "p3 17x" gives 3 and fails; likewise "f5" gives 1 but "f5 " gives 2.
  return sscanf(body.c_str(), "p%d %d%c", &thread, &number, &extra) == 2 ||
         sscanf(body.c_str(), "f%d%c", &number, &extra) == 1;
}

TEST_F(QlogTest, EveryQueuedLineReachesTheFileInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25000;
  int id = addLogger("Bulk");
  ASSERT_TRUE(manager->start());
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([this, id, t] {
      // Each thread writes its numbers 0 to kPerThread-1 in sequence, tagged with its own index,
      // so the file can show per-thread order.
      for (int i = 0; i < kPerThread; ++i) QLOG_FORMAT_TO(manager.get(), id, LOG_INFO, "t%d n%d.", t, i);
    });
  }
  for (std::thread& producer : producers) producer.join();
  ASSERT_TRUE(manager->stop());

  std::string text;
  // The logger's files are joined in the order filesOf returns them, and the order check below
  // runs over that joined text.
  for (const auto& file : filesOf("Bulk")) text += file.second;
  std::vector<int> next(kThreads, 0);
  size_t lines = 0;
  // Each search restarts one byte past the previous match, so every "LOG_INFO t" occurrence is
  // visited once.
  for (size_t at = text.find("LOG_INFO t"); at != std::string::npos; at = text.find("LOG_INFO t", at + 1)) {
    int thread = -1;
    int number = -1;
    ASSERT_EQ(sscanf(text.c_str() + at, "LOG_INFO t%d n%d.", &thread, &number), 2);
    ASSERT_TRUE(thread >= 0 && thread < kThreads);
    // next[thread] holds the number expected from that thread, so any gap, repeat or swap within a
    // thread fails here.
    EXPECT_EQ(number, next[thread]) << "thread " << thread;
    next[thread] = number + 1;
    ++lines;
  }
  // With 4 threads of 25000 each, exactly 100000 lines must be found: none lost, none duplicated.
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kPerThread));
  // After stop, every record pushed onto the queue has also been taken off it.
  EXPECT_EQ(manager->getStatusTotalPopQueue(), manager->getStatusTotalPushQueue());
}

TEST_F(QlogTest, ProducersRunWhileSettingsChange) {
  constexpr int kProducers = 8;
  int first = addLogger("Busy");
  ASSERT_TRUE(manager->start());
  std::atomic<bool> done{false};
  std::atomic<int> created{0};
  std::atomic<int> running{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kProducers; ++t) {
    producers.emplace_back([&, t] {
      int i = 0;
      while (!done.load()) {
        // The modulus grows with created, so producers reach a new logger only after its id is
        // published. For example, with first=1 and created=0 the ids are 0 and 1.
        int id = (t + i) % (first + 1 + created.load());
        // i % 3 spreads statements over LOG_INFO and the two levels above it, so the changing
        // level filter below keeps some and drops others.
        QLOG_STREAM_TO(manager.get(), id, LOG_INFO + i % 3, "p" << t << " " << i);
        QLOG_FORMAT_TO(manager.get(), id, LOG_DEBUG, "f%d", i);
        manager->isLoggerEnable(id);
        manager->getStatusTotalWriteCount();
        // Each producer adds to running once, after its first full pass.
        if (++i == 1) ++running;
      }
    });
  }
  // The settings change only once every producer is under way.
  ASSERT_TRUE(vektest::waitUntil([&] { return running.load() == kProducers; }));
  for (int round = 0; round < 200; ++round) {
    manager->setLoggerLevel(first, round % 2 ? LOG_ERROR : LOG_TRACE);
    manager->enableLogger(first, round % 3 != 0);
    manager->setLoggerName(first, round % 2 ? "BusyA" : "BusyB");
    manager->setLoggerDisplay(first, false);
    // round % 4 is 0 every fourth round, which the setter turns into no limit.
    manager->setLoggerLimitsize(first, static_cast<unsigned>(round % 4));
    manager->setLoggerFileLine(first, round % 2 == 0);
    if (round % 20 == 0) {
      // Every 20th round tries to create a logger; a result of -1 means it was refused and nothing
      // is published.
      int id = manager->createLogger(("Extra" + std::to_string(round)).c_str());
      if (id > 0) {
        manager->setLoggerDisplay(id, false);
        manager->setLoggerPath(id, dir.c_str());
        // created is stored only after display and path are set, so no producer logs to the new
        // logger before its files go into dir.
        created = id - first;
      }
    }
    manager->findLogger("Busy");
    manager->getStatusActiveLoggers();
    // The level alternates, so consecutive texts differ and each one is applied rather than
    // skipped as already seen.
    manager->configFromString(
        ("[Busy]\ndisplay=false\npath=" + dir + "\nlevel=" + (round % 2 ? "info" : "warn")).c_str());
  }
  done = true;
  for (std::thread& producer : producers) producer.join();
  ASSERT_TRUE(manager->stop());
  EXPECT_EQ(manager->getStatusTotalPopQueue(), manager->getStatusTotalPushQueue());
  EXPECT_LE(manager->getStatusTotalWriteCount(), manager->getStatusTotalPopQueue());

  // Every line counted as written is in the files, whole; most are the producers'.
  uint64_t lines = 0;
  uint64_t bytes = 0;
  uint64_t produced = 0;
  for (const auto& file : qlogtest::readTree(dir)) {
    const std::string& text = file.second;
    bytes += text.size();
    size_t begin = 0;
    // Lines end in CR LF, and begin steps past each one; bytes after the last CR LF leave begin
    // short of the size, which is caught after the loop.
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", begin)) {
      std::string line = text.substr(begin, end - begin);
      begin = end + 2;
      ++lines;
      size_t level = line.find("] LOG_");
      // Searching from level+2 skips "] " and finds the space after the level word. For example,
      // "] LOG_INFO p1 2" gives the space before "p1".
      size_t body = level == std::string::npos ? level : line.find(' ', level + 2);
      // The header is checked by shape only: '-' at 4, ' ' at 10, '.' at 19, and a level word
      // present.
      bool headed = line.size() > 24 && line[4] == '-' && line[10] == ' ' && line[19] == '.' &&
                    body != std::string::npos;
      if (headed && isProducerText(line.substr(body + 1))) {
        ++produced;
      } else if (!headed || (line.find("qlog thread started") == std::string::npos &&
                             line.find("] LOG_ALARM logger id=") == std::string::npos)) {
        ADD_FAILURE() << file.first << ": " << line;
      }
    }
    EXPECT_EQ(begin, text.size()) << file.first << " ends inside a line";
  }
  // The files must hold exactly as many lines and bytes as the manager counted as written.
  EXPECT_EQ(lines, manager->getStatusTotalWriteCount());
  EXPECT_EQ(bytes, manager->getStatusTotalWriteBytes());
  EXPECT_GT(produced, 0u);
}

}  // namespace
