// The directory this test process's received files land in, and its removal once a test
// is done with it (the next received file makes a new one).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "os/osx/received_files_dir.h"

namespace vektest {

inline std::string receivedFilesDir() {
  std::string dir;
  EXPECT_TRUE(wexlo::vek::received_files_dir(dir));
  return dir;
}

inline std::string receivedFile(const std::string& name) {
  return receivedFilesDir() + "/" + name;
}

inline void removeReceivedFiles() {
  std::error_code ignored;
  std::filesystem::remove_all(receivedFilesDir(), ignored);
}

}  // namespace vektest
