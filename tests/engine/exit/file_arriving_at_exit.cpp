// An application that returns from main while its peer's files keep arriving: static
// destructors run under the messaging thread that finds a place for each file, which must
// find the received-files directory still in place.
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "WexloVEKEngine.h"
#include "WexloVEKEngineImpl.h"
#include "kiv_hub.h"
#include "proto/rc_message.pb.h"
#include "transport/kiv_transport.h"
#include "vek_test_support/deadline.h"

namespace {

using namespace wexlo::vek;

std::atomic<int> g_uploads{0};
std::atomic<int> g_confirmations{0};  // alice's answers to bob that a file was pasted

// The sending peer's side: counts its uploads and the confirmations that come back.
class Bob : public TransportCallback {
 public:
  void onUploadFileResult(int /*code*/, const std::string& /*msg*/) override { ++g_uploads; }
  void onRecvBinaryMessage(const char* /*fromId*/, const char* data, unsigned long len) override {
    RCPacket packet;
    if (packet.ParseFromArray(data, static_cast<int>(len)) && packet.remoteinfo().pasted() == 1)
      ++g_confirmations;
  }
};

// Made before anything of the library, so destroyed after all of it: stands for an
// application whose own teardown takes a while, and keeps the process alive until more
// files have arrived after the library's static destructors have run.
struct SlowTeardown {
  ~SlowTeardown() {
    int seen = g_confirmations.load();
    vektest::waitUntil([seen] { return g_confirmations.load() >= seen + 3; },
                       std::chrono::milliseconds(1000));
  }
};
__attribute__((init_priority(101))) SlowTeardown slowTeardown;

}  // namespace

// Arguments: the log directory, and the file bob sends (its name must not be taken in the
// working directory, where a file lost on its way would land).
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto* engine = static_cast<RemoteControlEngineImpl*>(createVEKEngine());
  Configuration config{};
  config.appId = "app";
  config.logPath = argv[1];
  config.logLevel = 4;  // errors only
  if (engine->initialize(config) != 0) return 2;
  // Never destroyed: its messaging thread runs until the process is gone.
  auto* bob = new KIVTransport("app", new Bob);
  if (engine->login("alice", "token") != 0 || !bob->login("bob", "token")) return 2;
  namespace hub = wexlo::kiv::hub;
  if (!vektest::waitUntil([] { return hub::isOnline("alice") && hub::isOnline("bob"); },
                          std::chrono::seconds(10)))
    return 3;
  engine->answerRequestControl("bob", true);  // only the current peer's files are taken

  std::string file = argv[2];
  // Like a peer that pastes one file after another until the process is gone.
  std::thread([bob, file] {
    for (;;) {
      int before = g_uploads.load();
      bob->sendFileToPeer("alice", file);
      vektest::waitUntil([before] { return g_uploads.load() > before; }, std::chrono::milliseconds(200));
    }
  }).detach();
  if (!vektest::waitUntil([] { return g_confirmations.load() >= 3; }, std::chrono::seconds(10))) return 4;
  // Returns with files on their way.
  return 0;
}
