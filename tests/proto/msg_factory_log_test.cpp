// The factory's failures reach the log with their fixed texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "proto/msg_factory.h"
#include "proto/msg_factory_testing.h"
#include "qlog.h"
#include "vek_test_support/log_files.h"
#include "vek_test_support/process_state.h"

using namespace wexlo::vek;

namespace {

uint64_t dayOne() {
  return 86400;
}

// Logger 0 writes, quietly, into a directory of this suite's own.
class FactoryLog : public vektest::SuiteLogTest<FactoryLog, vektest::ProcessStateTest> {
 public:
  static constexpr const char* kLogName = "factory.log";
};

}  // namespace

TEST_F(FactoryLog, FailuresAndConstraintUpdatesAreLoggedWithTheirTexts) {
  std::vector<char> buf(MessageFactory::kPasteBufferSize);
  size_t size = 0;
  MouseEventDataItem move(MET_MOVE, 1.f, 1.f, 0);
  // Serial number 3 and the day-one clock fix the envelope's length, and the paste sizes in the
  // expected texts below depend on that length.
  g_serial_no.store(3);
  ScopedMessageFactoryClock clock(&dayOne);

  struct Case {
    std::function<void()> act;
    std::string text;
  };
  // The cases run in order against shared state. The mouse case still expects the unset text after
  // an update with a negative height, so that update must leave the constraints unset.
  const Case cases[] = {
      {[&] { MessageFactory::updateConstraints(1280, -3); }, "===updateConstraints===1280, -3"},
      {[&] { MessageFactory::createMouseMessage(buf.data(), size, {&move}); }, "constraints not set yet"},
      {[&] { MessageFactory::createPasteMessage(buf.data(), size, 16384, std::string(16384, 'p')); },
       // sno 3, time 86400: 2 + 4 + 11 envelope, 3 flag, 2 + 3 + 1 + 3 framing
       "size out of max ranges (16413 > 16384)"},
      // One byte over the buffer: 16358 text bytes frame to 16385.
      {[&] { MessageFactory::createPasteMessage(buf.data(), size, 16384, std::string(16358, 'p')); },
       "size out of max ranges (16385 > 16384)"},
      {[&] { MessageFactory::parse("\x08", 1, nullptr); }, "fail to parse raw data"},
  };
  for (const auto& c : cases) {
    // Because the mark is taken before each action, only lines written after it count. An earlier
    // case's text therefore cannot satisfy a later one.
    vektest::LogMark since = log_->mark();
    c.act();
    EXPECT_TRUE(log_->waitFor(c.text, since)) << c.text << "\nlog since the action:\n"
                                              << log_->textSince(since);
  }
  // A refused build still reports the size it needed. The last builder to write size was the
  // second paste, and parse never takes it.
  EXPECT_EQ(size, 16385u);
}
