// The state every case of a test process shares: the simulated desktop, the messaging hub,
// the coordinate constraints and the engine's current peer (the engine outlives every case).
// One reset for all of it, so that every fixture starts and leaves a case alike. A test
// program has only the pieces it links, and their headers only then: the reset takes each
// piece whose header it finds (a program that links the engine links vek_engine_testing too).
#pragma once

#include <gtest/gtest.h>

#if __has_include("desktop.h")
#include "desktop.h"
#define VEKTEST_DESKTOP 1
#endif
#if __has_include("kiv_hub.h")
#include "kiv_hub.h"
#define VEKTEST_HUB 1
#endif
#if __has_include("proto/msg_factory.h")
#include "proto/msg_factory.h"
#define VEKTEST_CONSTRAINTS 1
#endif
#if __has_include("WexloVEKEngineImpl.h")
#include "WexloVEKEngineImpl.h"
#include "WexloVEKEngineImpl_testing.h"
#define VEKTEST_ENGINE 1
#endif

namespace vektest {

inline void resetProcessState() {
#ifdef VEKTEST_DESKTOP
  desktop::reset();
#endif
#ifdef VEKTEST_HUB
  wexlo::kiv::hub::reset();
#endif
#ifdef VEKTEST_CONSTRAINTS
  wexlo::vek::MessageFactory::updateConstraints(0, 0);
#endif
#ifdef VEKTEST_ENGINE
  auto* engine = static_cast<wexlo::vek::RemoteControlEngineImpl*>(createVEKEngine());
  wexlo::vek::RemoteControlEngineTesting::setCurrentPeer(*engine, "");
#endif
}

// A fixture whose cases start and end on that state reset. A fixture that owns threads
// reaching into it stops them before calling TearDown here.
class ProcessStateTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

}  // namespace vektest
