// An application that knows only the public header and the shared library.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "WexloVEKEngine.h"
#include "recorder.h"
#include "temp_dir.h"

namespace {

using namespace wexlo::vek;

// Keeps the login results: code and text.
class LoginRecorder : public IRemoteControlEventHandler {
 public:
  void onEvent(VEK_EVENT event, int code, const char* msg) override {
    if (event == VEK_EVENT_LOGIN) logins.add({code, msg ? msg : ""});
  }
  vektest::Recorder<std::pair<int, std::string>> logins;
};

TEST(SharedLibrary, ExportsTheEngine) {
  IRemoteControlEngine* engine = createVEKEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine, createVEKEngine());
  EXPECT_EQ(engine->login("alice", "token"), -2) << "not initialised yet";

  LoginRecorder handler;
  Configuration config{};
  config.eventHandler = &handler;
  config.appId = "app";
  vektest::TempDir logs("vek_engine_shared");
  const std::string logPath = logs.path() + "/";
  config.logPath = logPath.c_str();
  config.logLevel = 4;
  ASSERT_EQ(engine->initialize(config), 0);
  ASSERT_EQ(engine->login("alice", "token"), 0);
  ASSERT_TRUE(handler.logins.waitForSize(1));
  EXPECT_EQ(handler.logins.snapshot()[0], (std::pair<int, std::string>{0, "success"}));
  EXPECT_EQ(engine->release(), 0);
}

}  // namespace
