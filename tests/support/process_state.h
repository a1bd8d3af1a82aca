// The state every case of a test process shares: the simulated desktop, the messaging hub,
// the coordinate constraints and the engine's current peer (the engine outlives every case).
// One reset for all of it, so that every fixture starts and leaves a case alike.
#pragma once

#include <gtest/gtest.h>

#include "WexloVEKEngineImpl.h"
#include "WexloVEKEngineImpl_testing.h"
#include "desktop.h"
#include "kiv_hub.h"
#include "proto/msg_factory.h"

namespace vektest {

inline void resetProcessState() {
  desktop::reset();
  wexlo::kiv::hub::reset();
  wexlo::vek::MessageFactory::updateConstraints(0, 0);
  auto* engine = static_cast<wexlo::vek::RemoteControlEngineImpl*>(createVEKEngine());
  wexlo::vek::RemoteControlEngineTesting::setCurrentPeer(*engine, "");
}

// A fixture whose cases start and end on that state reset. A fixture that owns threads
// reaching into it stops them before calling TearDown here.
class ProcessStateTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

}  // namespace vektest
