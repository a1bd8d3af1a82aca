// What the process writes to one of its standard streams (standard output, where the
// logger's own messages go, or standard error, where NSLog puts its lines) while this lives,
// kept in a file.
#pragma once

#include <unistd.h>

#include <string>

namespace vektest {

class StreamCapture {
 public:
  // stream is STDOUT_FILENO or STDERR_FILENO; path names the file, or an unnamed temporary
  // one is used. The file is read through a descriptor taken here, so that also a process
  // that has run out of descriptors can read it.
  explicit StreamCapture(int stream, const std::string& path = "");
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  bool ok() const { return ok_; }
  // What was written so far.
  std::string text() const;
  // Gives the stream back; what was written stays readable.
  void restore();

 private:
  void flush() const;

  int stream_;
  int saved_ = -1;
  int reader_ = -1;
  bool ok_ = false;
};

}  // namespace vektest
