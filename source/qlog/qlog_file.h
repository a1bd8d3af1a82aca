// The worker's file access: one log file, directories, local days.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

namespace ternoak {
namespace qlog {

// One log file, handed whole lines only. Lines gather in a buffer that goes out with
// write(2) at line boundaries, so a process killed between two writes leaves no part of a
// line behind; after a failed write the part of a line that reached the file is cut off
// again.
class QlogFileHandler {
 public:
  // What became of the lines handed over since the last look.
  struct Outcome {
    uint64_t lines = 0;  // in the file, whole
    uint64_t bytes = 0;  // their bytes
    uint64_t lost = 0;   // not in the file
  };

  QlogFileHandler() = default;
  ~QlogFileHandler() { close(); }
  // A copy never shares the file or its lines: it starts closed and empty.
  QlogFileHandler(const QlogFileHandler&) {}
  QlogFileHandler& operator=(const QlogFileHandler& other);
  QlogFileHandler(QlogFileHandler&&) = delete;
  QlogFileHandler& operator=(QlogFileHandler&&) = delete;

  // Opens path for appending, creating it readable by its owner only; lines still held
  // (see detach) go to this file. -1 on failure, else the file's length.
  long open(const std::string& path);
  bool isOpen() const { return fd >= 0; }
  // Whether a line of length bytes fits beside the lines held.
  bool fits(size_t length) const;
  // Holds one whole line for the next flush; false when it does not fit.
  bool append(const char* data, size_t length);
  size_t held() const { return lineEnds.size(); }
  size_t heldBytes() const { return used; }
  // Writes the lines held. On a failure the file is closed and the lines that did not
  // reach it whole are lost.
  bool flush();
  // Flushes and closes; lines held without an open file are lost.
  void close();
  // Closes the file without writing: the lines held go to the file opened next.
  void detach();
  // The open file has no name any more: it, or its directory, was removed.
  bool removed() const;
  Outcome takeOutcome();
  // The path of the file last opened, and the error of the last failed open or write.
  const std::string& path() const { return filePath; }
  int lastError() const { return error; }
  static bool removeFile(const std::string& path);

 private:
  // After a write stopped inside a line: cuts that part off the file again, or, when the
  // file will not be cut, has the next write to it start on a line of its own.
  void dropTornTail(size_t tornBytes);
  void loseHeld();

  int fd = -1;
  std::string filePath;
  int error = 0;
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  std::vector<size_t> lineEnds;  // where each held line ends in buffer
  Outcome outcome;
  std::string tornPath;       // a file left ending inside a line
  bool lineBreakDue = false;  // the open file is that one
};

// The whole file at path; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& text);

// Local time conversions; the two are serialised, as the C library's time-zone state is shared.
struct tm timeToTm(time_t seconds);
time_t tmToTime(struct tm* parts);
// Local midnight at the start of the day holding seconds.
time_t startOfLocalDay(time_t seconds);
void sleepMillisecond(int milliseconds);
bool isDirectory(const std::string& path);
// Backslashes to slashes, and a trailing slash.
std::string fixPath(const std::string& path);
// Creates every missing directory along path, for its owner only; true when all exist.
bool createRecursionDir(const std::string& path);

}  // namespace qlog
}  // namespace ternoak
