// An application that returns from main while the dispatcher's worker is still injecting
// received input: static destructors run under the worker, which must find the platform
// services and the key table still in place.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "WexloVEKEngine.h"
#include "WexloVEKEngineImpl.h"
#include "desktop.h"
#include "proto/rc_message.pb.h"
#include "vek_test_packets/packets.h"

namespace {

using namespace wexlo::vek;

// Pointer moves and keys, as the controlling peer sends them.
std::string inputPacket(int n) {
  std::vector<MouseEvent> moves;
  for (int i = 0; i < 8; ++i)
    moves.push_back(vektest::pointerEvent(MET_MOVE, static_cast<float>((n + i) % 100) / 100.0f, 0.5f));
  const uint32_t key = static_cast<uint32_t>('a' + n % 26);
  return vektest::combined({vektest::pointerInput(moves), vektest::keyInput({vektest::keyEvent(key)})})
      .SerializeAsString();
}

// Made before anything of the library, so destroyed after all of it: stands for an
// application whose own teardown takes a while, and keeps the process alive until the
// worker has injected more input after the library's static destructors have run.
struct SlowTeardown {
  ~SlowTeardown() {
    size_t posted = desktop::journal().size();
    desktop::waitForJournal(posted + 64, std::chrono::milliseconds(500));
  }
};
__attribute__((init_priority(101))) SlowTeardown slowTeardown;

}  // namespace

int main(int argc, char** argv) {
  const char* logDir = argc > 1 ? argv[1] : "/tmp/vek_exit_child_log/";
  auto* engine = static_cast<RemoteControlEngineImpl*>(createVEKEngine());
  Configuration config{};
  config.appId = "app";
  config.logPath = logDir;
  config.logLevel = 4;  // errors only: the worker's traces would only slow it down
  if (engine->initialize(config) != 0) return 2;
  engine->updateViewPort(0, 0, 1280, 720);
  engine->answerRequestControl("bob", true);  // bob's input is injected; the send may fail

  auto receive = [engine](int n) {
    std::string bytes = inputPacket(n);
    engine->onRecvBinaryMessage("bob", bytes.data(), bytes.size());
  };
  for (int n = 0; n < 500; ++n) receive(n);
  // Like a messaging thread, input keeps arriving until the process is gone.
  std::thread([receive] {
    for (int n = 0;; ++n) {
      receive(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }).detach();
  // Returns with packets still queued and the worker busy with them.
  return 0;
}
