// An application that knows only the public header and the shared library.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "WexloVEKEngine.h"

namespace {

using namespace wexlo::vek;

class LoginWaiter : public IRemoteControlEventHandler {
 public:
  void onEvent(VEK_EVENT event, int code, const char* msg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == VEK_EVENT_LOGIN) {
      code_ = code;
      msg_ = msg ? msg : "";
      done_ = true;
      changed_.notify_all();
    }
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; });
  }
  int code_ = -1;
  std::string msg_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

TEST(SharedLibrary, ExportsTheEngine) {
  IRemoteControlEngine* engine = createVEKEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine, createVEKEngine());
  EXPECT_EQ(engine->login("alice", "token"), -2) << "not initialised yet";

  LoginWaiter handler;
  Configuration config{};
  config.eventHandler = &handler;
  config.appId = "app";
  config.logPath = "/tmp/vek_engine_test_log/";
  config.logLevel = 4;
  ASSERT_EQ(engine->initialize(config), 0);
  ASSERT_EQ(engine->login("alice", "token"), 0);
  ASSERT_TRUE(handler.wait());
  EXPECT_EQ(handler.code_, 0);
  EXPECT_EQ(handler.msg_, "success");
  EXPECT_EQ(engine->release(), 0);
}

}  // namespace
