// The queue between producers and the worker: records copied in whole, taken out in order,
// and the memory of a drained queue bounded.
#include <string>
#include <vector>

#include "qlog/qlog_queue.h"
#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;

QueuedLog recordOf(int n, const std::string& text) {
  return QueuedLog{n % LOGGER_MAX,
                   n % 11,
                   -n,
                   n % 7,
                   static_cast<time_t>(1700000000 + n) * (n % 2 ? 1 : -1),
                   static_cast<int>(text.size()),
                   text.data()};
}

void expectRecord(const QueuedLog& got, int n, const std::string& text) {
  QueuedLog want = recordOf(n, text);
  EXPECT_EQ(got.id, want.id) << n;
  EXPECT_EQ(got.type, want.type) << n;
  EXPECT_EQ(got.typeValue, want.typeValue) << n;
  EXPECT_EQ(got.level, want.level) << n;
  EXPECT_EQ(got.time, want.time) << n;
  ASSERT_EQ(got.contentLen, want.contentLen) << n;
  EXPECT_EQ(std::string(got.content, static_cast<size_t>(got.contentLen)), text) << n;
  EXPECT_EQ(got.content[got.contentLen], '\0') << n;
}

TEST(LogQueueTest, GivesBackEachRecordWholeAndInOrder) {
  // Lines of every length a record holds, the longest ones spread over several blocks.
  std::vector<std::string> texts = {"", "a", std::string(LOG_CONTENT_SIZE, 'L'),
                                    std::string("nul\0inside", 10)};
  for (int n = 0; n < 300; ++n)
    texts.push_back(std::string(static_cast<size_t>(n * 27 % LOG_CONTENT_SIZE), 'a' + n % 26));
  LogQueue queue;
  for (size_t n = 0; n < texts.size(); ++n) ASSERT_TRUE(queue.push(recordOf(static_cast<int>(n), texts[n])));
  EXPECT_EQ(queue.size(), texts.size());
  EXPECT_GT(queue.blocks(), 2u);
  QueuedLog got;
  for (size_t n = 0; n < texts.size(); ++n) {
    ASSERT_TRUE(queue.pop(got)) << n;
    expectRecord(got, static_cast<int>(n), texts[n]);
  }
  EXPECT_FALSE(queue.pop(got));
  EXPECT_TRUE(queue.empty());
}

TEST(LogQueueTest, ADrainedQueueHoldsOneBlock) {
  const std::string line(90, 'b');
  LogQueue queue;
  for (int round = 0; round < 3; ++round) {
    // A burst, then the worker's side: swapped out and read to its end.
    for (int n = 0; n < 10000; ++n) ASSERT_TRUE(queue.push(recordOf(n, line)));
    EXPECT_GT(queue.blocks(), 10u);
    LogQueue taken;
    taken.swap(queue);
    EXPECT_EQ(queue.size(), 0u);
    QueuedLog got;
    for (int n = 0; n < 10000; ++n) {
      ASSERT_TRUE(taken.pop(got));
      if (n % 997 == 0) expectRecord(got, n, line);
    }
    EXPECT_EQ(taken.blocks(), 1u) << round;
    // Lines that come next go into the block held.
    ASSERT_TRUE(taken.push(recordOf(1, line)));
    EXPECT_EQ(taken.blocks(), 1u);
    ASSERT_TRUE(taken.pop(got));
    expectRecord(got, 1, line);
    taken.clear();
    EXPECT_EQ(taken.blocks(), 0u);
  }
}

}  // namespace
