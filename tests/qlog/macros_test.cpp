// The short statement forms the rest of the system writes through: logger 0 of the process-wide manager.
#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;

// Goes through getRef, the process-wide manager, and checks that each short form writes into
// logger MAIN_LOGGER_ID's file at its own level, with its text formatted and followed by this
// source's base name.
TEST(ProcessLoggerTest, ShortFormsReachLoggerZeroAtTheirLevels) {
  vektest::TempDir tmp("qlog_test");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path() + "/";
  IQlogManager& manager = IQlogManager::getRef();
  // getPtr and getRef must hand back the same single manager.
  EXPECT_EQ(IQlogManager::getPtr(), &manager);
  VLOG_ERROR("before start");                  // dropped: nothing runs yet
  manager.enableLogger(MAIN_LOGGER_ID, true);  // a stop earlier in this process turned it off
  manager.setLoggerPath(MAIN_LOGGER_ID, dir.c_str());
  manager.setLoggerName(MAIN_LOGGER_ID, "vek.log");
  manager.setLoggerDisplay(MAIN_LOGGER_ID, false);
  // With LOG_INFO as the threshold, the VLOG_DEBUG line is dropped while INFO, WARN, ERROR and
  // FATAL are written.
  manager.setLoggerLevel(MAIN_LOGGER_ID, LOG_INFO);
  ASSERT_TRUE(manager.start());
  std::string peer = "peer-7";
  VLOG_DEBUG("below the level");
  // The stream form joins its operands with <<, and a bool comes out as the word true.
  VLOG_INFO("login: " << peer << " code " << 12 << " ok " << true);
  VLOGF_WARN("size out of max ranges (%lu > %lu)", 20000ul, 16384ul);
  VLOG_ERROR("peer required");
  VLOGF_FATAL("no arguments");
  // Stopping before the files are read lets the worker write everything that was queued.
  ASSERT_TRUE(manager.stop());

  std::string text;
  // Every regular file below dir must carry the name set above, wrapped in underscores.
  for (const auto& file : qlogtest::readTree(dir)) {
    EXPECT_NE(file.first.find("_vek.log_"), std::string::npos) << file.first;
    text += file.second;
  }
  EXPECT_EQ(qlogtest::countOf(text, "before start"), 0u);
  EXPECT_EQ(qlogtest::countOf(text, "below the level"), 0u);
  // The check ends at the colon after the base name, so it does not depend on which line the macro
  // sits on.
  EXPECT_EQ(qlogtest::countOf(text, "] LOG_INFO login: peer-7 code 12 ok true macros_test.cpp:"), 1u) << text;
  EXPECT_EQ(qlogtest::countOf(text, "] LOG_WARN size out of max ranges (20000 > 16384) macros_test.cpp:"),
            1u);
  EXPECT_EQ(qlogtest::countOf(text, "] LOG_ERROR peer required macros_test.cpp:"), 1u);
  EXPECT_EQ(qlogtest::countOf(text, "] LOG_FATAL no arguments macros_test.cpp:"), 1u);
}

}  // namespace
