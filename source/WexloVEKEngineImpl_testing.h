// What tests may do to the engine that no caller can: make a peer current without the
// exchange that would, so that a case starts in the middle of a session. Included only by
// tests.
#pragma once

#include <string>

#include "WexloVEKEngineImpl.h"

namespace wexlo {
namespace vek {

class RemoteControlEngineTesting {
 public:
  // peerId becomes the current peer, whether or not it was asked; "" leaves none.
  static void setCurrentPeer(RemoteControlEngineImpl& engine, const std::string& peerId) {
    engine.setPeerId(peerId);
  }
};

}  // namespace vek
}  // namespace wexlo
