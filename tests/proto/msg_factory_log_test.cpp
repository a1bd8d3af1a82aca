// The factory's failures reach the log with their fixed texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "proto/msg_factory.h"
#include "qlog.h"

using namespace wexlo::vek;

namespace {

namespace fs = std::filesystem;

uint64_t dayOne() {
  return 86400;
}

// Logger 0 writes, quietly, into a directory of this test's own.
class FactoryLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/msg_factory_log_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = std::string(made) + "/";
    ternoak::qlog::IQlogManager& log = ternoak::qlog::IQlogManager::getRef();
    log.setLoggerPath(0, dir_.c_str());
    log.setLoggerName(0, "factory.log");
    log.setLoggerDisplay(0, false);
    log.setLoggerLevel(0, ternoak::qlog::LOG_TRACE);
    log.start();
  }
  static void TearDownTestSuite() {
    ternoak::qlog::IQlogManager::getRef().stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static std::string logged() {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

  // The worker writes on its own schedule: wait for the line, with a deadline.
  static bool appears(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logged().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static std::string dir_;
};

std::string FactoryLog::dir_;

}  // namespace

TEST_F(FactoryLog, FailuresAndConstraintUpdatesAreLoggedWithTheirTexts) {
  MessageFactory::Constraints saved = MessageFactory::constraints();
  std::vector<char> buf(MessageFactory::kPasteBufferSize);
  size_t size = 0;
  MouseEventDataItem move(MET_MOVE, 1.f, 1.f, 0);
  g_serial_no.store(3);
  MessageFactory::setClockForTesting(&dayOne);

  struct Case {
    std::function<void()> act;
    std::string text;
  };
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
    c.act();
    EXPECT_TRUE(appears(c.text)) << c.text << "\nlog:\n" << logged();
  }
  EXPECT_EQ(size, 16385u);
  MessageFactory::setClockForTesting(nullptr);
  MessageFactory::updateConstraints(saved.width, saved.height);
}
