// A process may end while the library's threads still work: returning from main runs the
// static destructors under them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// Runs a child program to its end in workDir (unless empty), with extraEnv added to this
// environment; its wait status.
int runChild(const char* path, const std::vector<std::string>& args, const std::string& workDir = "",
             const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv{const_cast<char*>(path)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = childEnvironment();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, path, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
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
    int status = runChild(VEK_EXIT_CHILD, {logDir.path() + "/"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ": " << describe(status);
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
    int status = runChild(VEK_EXIT_FILE_CHILD, {logDir.path() + "/", file}, workDir.path(),
                          {"TMPDIR=" + tmpDir.path()});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ": " << describe(status);
    for (const auto& entry : std::filesystem::directory_iterator(workDir.path()))
      ADD_FAILURE() << "run " << run << " left " << entry.path() << " in its working directory";
    if (HasFailure()) break;
  }
}

}  // namespace
