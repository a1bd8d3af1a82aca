// A process may end while the library's threads still work: returning from main runs the
// static destructors under them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vek_launch/launch.h"
#include "vek_test_support/temp_dir.h"

namespace {

// ThreadSanitizer's options of this process, but without its default second of sleep at exit.
std::string withoutExitSleep() {
  const char* tsan = getenv("TSAN_OPTIONS");
  return std::string("TSAN_OPTIONS=") + (tsan ? std::string(tsan) + ":" : "") + "atexit_sleep_ms=0";
}

// Runs a child program to its end in workDir (unless empty), with extraEnv added to this
// environment.
veklaunch::ExitStatus runChild(const char* path, const std::vector<std::string>& args,
                               const std::string& workDir = "",
                               const std::vector<std::string>& extraEnv = {}) {
  veklaunch::LaunchOptions options;
  options.args = {path};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.environment = {withoutExitSleep()};
  options.environment.insert(options.environment.end(), extraEnv.begin(), extraEnv.end());
  options.workingDirectory = workDir;
  return veklaunch::run(options);
}

TEST(ProcessExit, ReturningFromMainWhileReceivedInputIsInjectedEndsCleanly) {
  // The worker has to touch a service in the short window between the library's static
  // destructors and the end of the process: a few runs make a miss unlikely.
  vektest::TempDir logDir("vek_exit_child");
  ASSERT_TRUE(logDir.ok());
  for (int run = 0; run < 10; ++run) {
    veklaunch::ExitStatus status = runChild(VEK_EXIT_CHILD, {logDir.path() + "/"});
    EXPECT_TRUE(status.exited() && status.exitCode() == 0) << "run " << run << ": " << status.describe();
    if (HasFailure()) break;
  }
}

TEST(ProcessExit, ReturningFromMainWhileFilesArriveEndsCleanly) {
  // Each run keeps the process alive until a few files have arrived after the library's
  // static destructors, and then ends; a lost file would land in the working directory.
  vektest::TempDir logDir("vek_exit_child");
  vektest::TempDir workDir("vek_exit_work");
  vektest::TempDir tmpDir("vek_exit_tmp");  // where the received files go
  vektest::TempDir sendDir("vek_exit_send");
  ASSERT_TRUE(logDir.ok() && workDir.ok() && tmpDir.ok() && sendDir.ok());
  const std::string file = sendDir.file("arriving.txt");
  std::ofstream(file) << "a file pasted while the receiving application ends\n";
  for (int run = 0; run < 5; ++run) {
    veklaunch::ExitStatus status = runChild(VEK_EXIT_FILE_CHILD, {logDir.path() + "/", file}, workDir.path(),
                                            {"TMPDIR=" + tmpDir.path()});
    EXPECT_TRUE(status.exited() && status.exitCode() == 0) << "run " << run << ": " << status.describe();
    for (const auto& entry : std::filesystem::directory_iterator(workDir.path()))
      ADD_FAILURE() << "run " << run << " left " << entry.path() << " in its working directory";
    if (HasFailure()) break;
  }
}

}  // namespace
