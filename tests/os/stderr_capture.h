// Collects what the process writes to standard error, where NSLog puts its lines, from
// construction until text() is called.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class StderrCapture {
 public:
  StderrCapture() {
    fflush(stderr);
    char tmpl[] = "/tmp/vek_stderr_XXXXXX";
    file_ = mkstemp(tmpl);
    if (file_ < 0) return;
    unlink(tmpl);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Stops capturing and returns everything written meanwhile.
  std::string text() {
    restore();
    std::string all;
    if (file_ < 0) return all;
    lseek(file_, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(file_, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(n));
    return all;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  int file_ = -1;
  int saved_ = -1;
};
