// Some state is taken once per process (the screen list, the platform services, the logger). A case
// that needs it untouched runs its body in a new process of this test binary; the body
// reports what went wrong through FRESH_CHECK, which the parent shows on failure.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#define FRESH_CHECK(problems, condition)                                                           \
  do {                                                                                             \
    if (!(condition))                                                                              \
      (problems) += std::string(__FILE__) + ":" + std::to_string(__LINE__) + ": " #condition "\n"; \
  } while (0)

template <typename Body>
void RunInFreshProcess(Body body) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        std::string problems;
        body(problems);
        fputs(problems.c_str(), stderr);
        fflush(stderr);
        _Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
