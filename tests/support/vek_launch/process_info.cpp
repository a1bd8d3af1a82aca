/*
 * Reads facts about processes from the Linux /proc files. The program's own path comes from the
 * /proc/self/exe link, a named line of /proc/<pid>/status is read as a number, and the state
 * letter is taken from /proc/<pid>/stat. Each function returns a fixed marker when its file cannot
 * be read.
 */
#include "vek_launch/process_info.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace veklaunch {

std::string thisProgram() {
  char path[PATH_MAX];
  // readlink writes no terminating null, so the returned length bounds the string; a result of 0
  // or -1 gives "".
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

long memoryKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string key = field + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in key keeps "VmHWM" from matching a longer name that starts with it; atol skips
    // the blanks before the number and stops at " kB".
    if (line.compare(0, key.size(), key) == 0) return atol(line.c_str() + key.size());
  }
  return -1;
}

char processState(pid_t id) {
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t end = text.rfind(')');  // the program's name may hold anything
  // The state letter follows ") ", so it sits two places past the last ')'; a stat text cut off
  // right after that ')' gives '?'.
  return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

}  // namespace veklaunch
