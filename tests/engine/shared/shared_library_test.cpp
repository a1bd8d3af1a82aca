// An application that knows only the public header and the shared library.
#include <gtest/gtest.h>

#include <string>

#include "WexloVEKEngine.h"
#include "vek_test_support/event_recorder.h"
#include "vek_test_support/temp_dir.h"

namespace {

using namespace wexlo::vek;

TEST(SharedLibrary, ExportsTheEngine) {
  IRemoteControlEngine* engine = createVEKEngine();
  ASSERT_NE(engine, nullptr);
  // Every call returns the same engine.
  EXPECT_EQ(engine, createVEKEngine());
  // Login answers -2 until initialize has run.
  EXPECT_EQ(engine->login("alice", "token"), -2) << "not initialised yet";

  vektest::EventRecorder handler;
  Configuration config{};
  config.eventHandler = &handler;
  config.appId = "app";
  vektest::TempDir logs("vek_engine_shared");
  const std::string logPath = logs.path() + "/";
  // Points into logPath, which stays alive until the end of the test.
  config.logPath = logPath.c_str();
  config.logLevel = 4;
  ASSERT_EQ(engine->initialize(config), 0);
  ASSERT_EQ(engine->login("alice", "token"), 0);
  vektest::Event login{};
  // The login result arrives later, through the event handler.
  ASSERT_TRUE(handler.waitFor(VEK_EVENT_LOGIN, &login));
  EXPECT_EQ(login, (vektest::Event{VEK_EVENT_LOGIN, 0, "success"}));
  EXPECT_EQ(engine->release(), 0);
}

}  // namespace
