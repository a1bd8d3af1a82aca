// The worker's file access: one log file, directories, local days.
#pragma once

#include <stdio.h>
#include <time.h>

#include <string>

namespace ternoak {
namespace qlog {

class QlogFileHandler {
 public:
  QlogFileHandler() = default;
  ~QlogFileHandler() { close(); }
  // A copy never shares the file: it starts closed.
  QlogFileHandler(const QlogFileHandler&) {}
  QlogFileHandler& operator=(const QlogFileHandler& other);
  QlogFileHandler(QlogFileHandler&& other) noexcept;
  QlogFileHandler& operator=(QlogFileHandler&& other) noexcept;

  // Closes any open file first; -1 on failure, else the file's length.
  long open(const char* path, const char* mode);
  bool isOpen() const { return file != nullptr; }
  // A short write closes the file and returns false; so does a failed flush. Lines
  // written since the last good flush may then be lost, in part or whole.
  bool write(const char* data, size_t length);
  bool flush();
  void close();
  // The path of the file last opened, and the error of the last failed write or flush.
  const std::string& path() const { return filePath; }
  int lastError() const { return error; }
  static bool removeFile(const std::string& path);
  // The rest of the file.
  std::string readContent();

 private:
  FILE* file = nullptr;
  std::string filePath;
  int error = 0;
};

// Local time conversions; the two are serialised, as the C library's time-zone state is shared.
struct tm timeToTm(time_t seconds);
time_t tmToTime(struct tm* parts);
// Local midnight at the start of the day holding seconds.
time_t startOfLocalDay(time_t seconds);
void sleepMillisecond(int milliseconds);
bool isDirectory(const std::string& path);
// Backslashes to slashes, and a trailing slash.
std::string fixPath(const std::string& path);
// Creates every missing directory along path; true when all exist.
bool createRecursionDir(const std::string& path);

}  // namespace qlog
}  // namespace ternoak
