// The child the launcher's tests start: launch_child WHAT [ARG...], one behaviour a run.
//   exit N           exits with code N
//   raise SIG        ends by signal SIG
//   lines            "one", "two" on standard output, "three" without a line end, "err" on
//                    standard error
//   env NAME...      each NAME=value, or NAME unset, one a line
//   pwd              the working directory
//   echo             each line of its input back, until the input ends; then exits 0
//   descriptors      every open descriptor above 2, one a line, then "end"
//   signals          "SIGPIPE default" or "SIGPIPE ignored", "SIGUSR1 blocked" or
//                    "SIGUSR1 unblocked"
//   flood            writes to its output until that fails
//   deaf             closes its input and output, says "closed" on standard error, and runs on
//                    until it is killed
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace {

int listDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 1;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = atoi(entry->d_name);
    if (fd > 2 && fd != own) printf("%d\n", fd);
  }
  closedir(dir);
  printf("end\n");
  return 0;
}

int describeSignals() {
  struct sigaction current;
  sigaction(SIGPIPE, nullptr, &current);
  printf("SIGPIPE %s\n", current.sa_handler == SIG_IGN ? "ignored" : "default");
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  printf("SIGUSR1 %s\n", sigismember(&blocked, SIGUSR1) ? "blocked" : "unblocked");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "exit" && argc > 2) return atoi(argv[2]);
  if (what == "raise" && argc > 2) {
    signal(atoi(argv[2]), SIG_DFL);
    raise(atoi(argv[2]));
    return 99;
  }
  if (what == "lines") {
    printf("one\ntwo\nthree");
    fprintf(stderr, "err\n");
    return 0;
  }
  if (what == "env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = getenv(argv[i]);
      printf(value ? "%s=%s\n" : "%s unset\n", argv[i], value);
    }
    return 0;
  }
  if (what == "pwd") {
    char dir[4096];
    if (getcwd(dir, sizeof(dir)) == nullptr) return 1;
    printf("%s\n", dir);
    return 0;
  }
  if (what == "echo") {
    for (std::string line; std::getline(std::cin, line);) std::cout << line << std::endl;
    return 0;
  }
  if (what == "descriptors") return listDescriptors();
  if (what == "signals") return describeSignals();
  if (what == "flood") {
    const std::string block(4096, 'x');
    while (write(STDOUT_FILENO, block.data(), block.size()) > 0) {
    }
    return 3;
  }
  if (what == "deaf") {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    fprintf(stderr, "closed\n");
    for (;;) pause();
  }
  fprintf(stderr, "launch_child: what is %s?\n", what.c_str());
  return 2;
}
