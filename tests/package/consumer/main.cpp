// Initialises and releases the engine through the installed header and library only.
#include <WexloVEKEngine.h>

#include <cstdio>

namespace {

// Prints each event the engine reports; nothing here waits for events.
class PrintingHandler : public wexlo::vek::IRemoteControlEventHandler {
 public:
  void onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) override {
    std::printf("event %d code %d: %s\n", static_cast<int>(event), code, msg);
  }
};

}  // namespace

int main() {
  PrintingHandler handler;
  wexlo::vek::Configuration config{};
  config.eventHandler = &handler;
  config.appId = "consumer-app";
  config.logLevel = 2;
  config.role = 0;

  wexlo::vek::IRemoteControlEngine* engine = createVEKEngine();
  // The engine is a single instance: a second createVEKEngine call must return the same pointer.
  if (engine == nullptr || engine != createVEKEngine()) return 1;
  // An empty app id must be refused with -2 before the real initialize, which must still succeed
  // afterwards.
  const int emptyId = [&] {
    wexlo::vek::Configuration bad = config;
    bad.appId = "";
    return engine->initialize(bad);
  }();
  const int init = engine->initialize(config);
  const int view = engine->updateViewPort(0, 0, 800, 600);
  const int release = engine->release();
  std::printf("initialize(empty app id)=%d initialize=%d updateViewPort=%d release=%d\n", emptyId, init, view,
              release);
  // The exit status is 0 only when all four results match.
  return (emptyId == -2 && init == 0 && view == 0 && release == 0) ? 0 : 1;
}
