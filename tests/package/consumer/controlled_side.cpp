// The controlled side of a session, written in C++ against the installed engine header and
// library only: it logs in as bob, accepts the first control request, accepts the quit that
// follows, and logs out. Run with KIV_RELAY_SOCKET naming the relay the other side uses.
#include <WexloVEKEngine.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wexlo::vek::VEK_EVENT;

struct Event {
  VEK_EVENT event;
  int code;
  std::string msg;
};

// Events arrive on the library's threads; main waits for them here.
class RecordingHandler : public wexlo::vek::IRemoteControlEventHandler {
 public:
  void onEvent(VEK_EVENT event, int code, const char* msg) override {
    std::printf("controlled: event %d code %d %s\n", static_cast<int>(event), code, msg);
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({event, code, msg});
    arrived_.notify_all();
  }

  // The first event that matches and has not been taken yet; false after 20 seconds.
  bool take(const std::function<bool(const Event&)>& match, Event& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = taken_; i < events_.size(); ++i) {
        if (!match(events_[i])) continue;
        out = events_[i];
        taken_ = i + 1;
        return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
  size_t taken_ = 0;
};

// The value of "key":"value" in an event's JSON text.
std::string jsonValue(const std::string& json, const std::string& key) {
  const std::string open = "\"" + key + "\":\"";
  size_t start = json.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  return json.substr(start, json.find('"', start) - start);
}

bool isRequest(const Event& e, VEK_EVENT event) {
  return e.event == event && e.msg.find("\"answer\":false") != std::string::npos;
}

int fail(const char* why) {
  std::printf("controlled: FAILED: %s\n", why);
  return 1;
}

}  // namespace

int main() {
  RecordingHandler handler;
  wexlo::vek::Configuration config{};
  config.eventHandler = &handler;
  config.appId = "package-check";
  config.logLevel = 3;  // warnings and errors
  config.role = 1;      // controlled: the constraints come from the primary monitor

  wexlo::vek::IRemoteControlEngine* engine = createVEKEngine();
  if (engine == nullptr || engine != createVEKEngine()) return fail("no engine");
  wexlo::vek::Configuration noAppId = config;
  noAppId.appId = "";
  if (engine->initialize(noAppId) != -2) return fail("an empty app id was not refused");
  if (engine->initialize(config) != 0) return fail("initialize");

  Event e{};
  if (engine->login("bob", "token-bob") != 0) return fail("login");
  if (!handler.take([](const Event& x) { return x.event == wexlo::vek::VEK_EVENT_LOGIN && x.code == 0; }, e))
    return fail("no login event");
  std::printf("controlled: ready\n");
  std::fflush(stdout);

  if (!handler.take([](const Event& x) { return isRequest(x, wexlo::vek::VEK_EVENT_CTRL_REQ); }, e))
    return fail("no control request");
  const std::string peer = jsonValue(e.msg, "peer");
  if (engine->answerRequestControl(peer.c_str(), true) != 0) return fail("answerRequestControl");
  if (!handler.take([](const Event& x) { return isRequest(x, wexlo::vek::VEK_EVENT_QUIT_REQ); }, e))
    return fail("no quit request");
  if (engine->answerQuitControl(jsonValue(e.msg, "peer").c_str(), true) != 0)
    return fail("answerQuitControl");

  // Logged out once the transport says so (state 1), so no event is on its way at release.
  if (engine->logout() != 0) return fail("logout");
  if (!handler.take(
          [](const Event& x) { return x.event == wexlo::vek::VEK_EVENT_STATE_CHANGED && x.code == 1; }, e))
    return fail("logout not reported");
  if (engine->release() != 0) return fail("release");
  std::printf("controlled: session with %s complete\n", peer.c_str());
  return 0;
}
