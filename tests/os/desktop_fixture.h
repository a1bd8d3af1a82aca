// Every case starts and ends on a fresh simulated desktop, with the rest of the process's
// shared state reset alike.
#pragma once

#include "vek_test_support/process_state.h"

using DesktopTest = vektest::ProcessStateTest;
