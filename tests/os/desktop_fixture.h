// Every case starts and ends on a fresh simulated desktop.
#pragma once

#include <gtest/gtest.h>

#include "desktop.h"

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop::reset(); }
  void TearDown() override { desktop::reset(); }
};
