// What tests may do to the engine that no caller can: make a peer current without the
// exchange that would, so that a case starts in the middle of a session, put a transport of
// their own in place, to reach refusals the messaging service never gives, and hold a
// handler's initialize at a point no caller can see. Included only by tests.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "WexloVEKEngineImpl.h"

namespace wexlo {
namespace vek {

class RemoteControlEngineTesting {
 public:
  // peerId becomes the current peer, as if this side had granted it control; "" leaves none,
  // and no request open either.
  static void setCurrentPeer(RemoteControlEngineImpl& engine, const std::string& peerId) {
    if (!peerId.empty()) {
      engine.rules_.grant(peerId);
      return;
    }
    engine.rules_.endSession(engine.rules_.currentPeer());
    engine.rules_.startOver();
  }
  // While it lives, an initialize asked for inside a handler runs hook on the handler's
  // thread just before it hands its work over to a thread of its own: a test holds the
  // handler there while another thread goes on.
  class ScopedBeforeHandOver {
   public:
    ScopedBeforeHandOver(RemoteControlEngineImpl& engine, std::function<void()> hook) : engine_(engine) {
      std::lock_guard<std::mutex> lock(engine_.pending_mutex_);
      engine_.before_hand_over_ = std::move(hook);
    }
    ~ScopedBeforeHandOver() {
      std::lock_guard<std::mutex> lock(engine_.pending_mutex_);
      engine_.before_hand_over_ = nullptr;
    }
    ScopedBeforeHandOver(const ScopedBeforeHandOver&) = delete;
    ScopedBeforeHandOver& operator=(const ScopedBeforeHandOver&) = delete;

   private:
    RemoteControlEngineImpl& engine_;
  };
  // Replaces the transport initialize made; the old one is destroyed.
  static void replaceTransport(RemoteControlEngineImpl& engine, std::unique_ptr<Transport> transport) {
    engine.transport_.exchange(std::move(transport));
  }
};

}  // namespace vek
}  // namespace wexlo
