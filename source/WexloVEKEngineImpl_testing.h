// What tests may do to the engine that no caller can: make a peer current without the
// exchange that would, so that a case starts in the middle of a session, and put a transport
// of their own in place, to reach refusals the messaging service never gives. Included only
// by tests.
#pragma once

#include <memory>
#include <string>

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
  // Replaces the transport initialize made; the old one is destroyed.
  static void replaceTransport(RemoteControlEngineImpl& engine, std::unique_ptr<Transport> transport) {
    engine.transport_.exchange(std::move(transport));
  }
};

}  // namespace vek
}  // namespace wexlo
