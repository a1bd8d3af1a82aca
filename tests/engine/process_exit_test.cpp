// A process may end while the library's threads still work: returning from main runs the
// static destructors under them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace {

// This environment, but ThreadSanitizer skips its default second of sleep at exit.
std::vector<std::string> childEnvironment() {
  std::string tsan = "TSAN_OPTIONS=";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.compare(0, tsan.size(), tsan) == 0) {
      tsan = entry + ":";
    } else {
      env.push_back(entry);
    }
  }
  env.push_back(tsan + "atexit_sleep_ms=0");
  return env;
}

// Runs the child program to its end; its wait status.
int runChild(const std::string& logDir) {
  const char* path = VEK_EXIT_CHILD;
  char* const argv[] = {const_cast<char*>(path), const_cast<char*>(logDir.c_str()), nullptr};
  std::vector<std::string> env = childEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

std::string describe(int status) {
  if (status == -1) return "not started";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

TEST(ProcessExit, ReturningFromMainWhileReceivedInputIsInjectedEndsCleanly) {
  // The worker has to touch a service in the short window between the library's static
  // destructors and the end of the process: a few runs make a miss unlikely.
  vektest::TempDir logDir("vek_exit_child");
  ASSERT_TRUE(logDir.ok());
  for (int run = 0; run < 10; ++run) {
    int status = runChild(logDir.path() + "/");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ": " << describe(status);
    if (HasFailure()) break;
  }
}

}  // namespace
