// The lines a child process writes into a pipe, as they come.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vektest {

// Reads fd until its end, handing each line (without its '\n') to onLine, then a last
// unterminated part if there is one; closes fd.
inline void readLines(int fd, const std::function<void(std::string)>& onLine) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      onLine(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  close(fd);
  if (!pending.empty()) onLine(pending);
}

}  // namespace vektest
