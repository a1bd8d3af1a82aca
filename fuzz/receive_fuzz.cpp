// Received bytes take the whole road a peer's message takes: the messaging stand-in delivers
// them to the engine's real transport, the engine parses them and checks their sender, the
// dispatcher's gate and handlers apply them, the input processor injects into the simulated
// desktop. The first byte chooses who sends (the current peer or a stranger), and how (a
// raw or a text message, to alice or to the channel both are in); the rest is the message.
// fuzz/seeds/receive_fuzz holds a real packet of each kind, made by the message factory.
#include <WexloKivKit/WexloKivKit.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "WexloVEKEngine.h"
#include "WexloVEKEngineImpl.h"
#include "desktop.h"
#include "kiv_hub.h"
#include "proto/msg_factory.h"
#include "transport/async_notifier_testing.h"

namespace {

using namespace wexlo::vek;
namespace kiv = wexlo::kiv;
namespace hub = wexlo::kiv::hub;

// How long one input may take before it counts as a hang.
constexpr std::chrono::seconds kInputLimit{10};

// What the worker and the messaging threads tell the fuzzing thread. Never destroyed: they
// run on while the process exits.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t posted = 0;         // inputs whose packets the dispatcher has queued
  uint64_t applied = 0;        // inputs whose packets the dispatcher has applied
  uint64_t workerWakeups = 0;  // moved on to end the worker's sleep
};

Progress& progress() {
  static Progress* p = new Progress;
  return *p;
}

// Each input is followed by two markers from the current peer: a custom message, raised by
// the worker once everything queued before it has been applied, and a text message, raised
// on the messaging thread once everything before it (the custom message too) is queued.
const char kQueuedMarker[] =
    "\x7f"
    "receive_fuzz queued";
const char kAppliedMarker[] =
    "\x7f"
    "receive_fuzz applied";

class Application : public IRemoteControlEventHandler {
 public:
  void onEvent(VEK_EVENT event, int code, const char* msg) override {
    if (event != VEK_EVENT_MESSAGE || msg == nullptr) return;
    Progress& p = progress();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (code == 1000 && strcmp(msg, kQueuedMarker) == 0) ++p.posted;
    if (code == 10000 && strcmp(msg, kAppliedMarker) == 0) ++p.applied;
    p.changed.notify_all();
  }
};

// The worker sleeps until the next input has been queued (or its own time is up) rather
// than for fixed times, so an input costs no sleep.
void workerSleep(int milliseconds) {
  Progress& p = progress();
  std::unique_lock<std::mutex> lock(p.mutex);
  const uint64_t seen = p.workerWakeups;
  p.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return p.workerWakeups != seen; });
}

// A user of the messaging service that only sends.
struct Sender {
  explicit Sender(const char* id) : service(kiv::createKivService()) {
    if (!service || service->initialize("fuzz", &events) != 0 || service->login("token", id) != 0) abort();
    room = service->createChannel("room", &channelEvents);
    if (!room || room->join() != 0) abort();
  }

  void send(bool toChannel, bool text, const uint8_t* data, size_t size) {
    kiv::IMessage* message = nullptr;
    if (text) {
      message = service->createTextMessage(std::string(reinterpret_cast<const char*>(data), size).c_str());
    } else {
      message = service->createRawMessage(data, static_cast<int>(size));
    }
    if (!message) return;
    if (toChannel) {
      room->sendMessage(message, kiv::SendMessageOptions());
    } else {
      service->sendMessageToPeer("alice", message);
    }
    message->release();
  }

  kiv::IKivServiceEventHandler events;
  kiv::IChannelEventHandler channelEvents;
  kiv::IKivService* service;
  kiv::IChannel* room = nullptr;
};

struct World {
  ScopedWorkerSleep sleeps{&workerSleep};
  RemoteControlEngineImpl* engine = nullptr;
  Application application;
  Sender* peer = nullptr;
  Sender* stranger = nullptr;
};

template <class Done>
void waitOrAbort(Done done, const char* what) {
  Progress& p = progress();
  std::unique_lock<std::mutex> lock(p.mutex);
  if (!p.changed.wait_for(lock, kInputLimit, done)) {
    fprintf(stderr, "receive_fuzz: %s did not happen in time\n", what);
    abort();
  }
}

// Alice, the controlled side, with bob as her current peer and eve a stranger; all three
// in one channel.
World& world() {
  static World* w = [] {
    auto* made = new World;
    made->engine = static_cast<RemoteControlEngineImpl*>(createVEKEngine());
    Configuration config{};
    config.eventHandler = &made->application;
    config.appId = "fuzz";
    config.logLevel = 6;  // only fatal lines: refusals of hostile bytes are expected here
    config.role = 1;      // pointer positions scale to the main display
    if (made->engine->initialize(config) != 0 || made->engine->login("alice", "token") != 0) abort();
    made->peer = new Sender("bob");
    made->stranger = new Sender("eve");
    const auto deadline = std::chrono::steady_clock::now() + kInputLimit;
    while (!(hub::isOnline("alice") && hub::isOnline("bob") && hub::isOnline("eve"))) {
      if (std::chrono::steady_clock::now() > deadline) abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (made->engine->joinChannel("room") != 0) abort();
    made->engine->answerRequestControl("bob", true);
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  if (size == 0) return 0;
  const uint8_t how = data[0];
  Sender* sender = (how & 1) ? w.stranger : w.peer;
  const bool toChannel = (how & 2) != 0;
  const bool text = (how & 4) != 0;

  Progress& p = progress();
  uint64_t posted = 0;
  uint64_t applied = 0;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    posted = p.posted;
    applied = p.applied;
  }
  sender->send(toChannel, text, data + 1, size - 1);
  // Sent after the input from the same thread, so delivered after it.
  char custom[MessageFactory::kControlBufferSize];
  size_t length = 0;
  if (MessageFactory::createCustomMessage(custom, length, kAppliedMarker) != 0) abort();
  w.peer->send(false, false, reinterpret_cast<const uint8_t*>(custom), length);
  w.peer->send(false, true, reinterpret_cast<const uint8_t*>(kQueuedMarker), sizeof(kQueuedMarker) - 1);

  waitOrAbort([&] { return p.posted > posted; }, "the input's delivery");
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    ++p.workerWakeups;
  }
  p.changed.notify_all();
  waitOrAbort([&] { return p.applied > applied; }, "the input's application");

  // What the input left on the desktop and in the stand-in's journal goes, so that memory
  // stays flat over a long run.
  desktop::drainMainQueue();
  desktop::clearJournal();
  desktop::setPasteboard({});
  hub::reset();
  return 0;
}
