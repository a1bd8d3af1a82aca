#include "qlog/qlog_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace ternoak {
namespace qlog {

namespace {

// The C library re-reads the time zone inside mktime and localtime_r under a lock of its
// own that race detectors cannot see; taking one of ours keeps those calls visibly ordered.
// They run once per thread and day, and once per file opened.
std::mutex g_timeZoneLock;

// Large enough that a pass of lines costs few system calls; written out once per pass.
constexpr size_t kBufferSize = 256 * 1024;

// Writes all of data unless the file refuses; how much was written, error set when short.
size_t writeAll(int fd, const char* data, size_t length, int& error) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, data + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = n < 0 ? errno : EIO;
      break;
    }
  }
  return done;
}

}  // namespace

QlogFileHandler& QlogFileHandler::operator=(const QlogFileHandler& other) {
  if (this != &other) close();
  return *this;
}

long QlogFileHandler::open(const std::string& path) {
  if (fd >= 0) {
    flush();
    detach();
  }
  filePath = path;
  // Logs may hold what only the user should read.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  lineBreakDue = !tornPath.empty() && tornPath == path;
  if (lineBreakDue) tornPath.clear();
  struct stat info;
  if (fstat(fd, &info) != 0) return 0;
  return static_cast<long>(info.st_size);
}

bool QlogFileHandler::fits(size_t length) const {
  return used + length <= kBufferSize;
}

bool QlogFileHandler::append(const char* data, size_t length) {
  if (!fits(length)) return false;
  if (!buffer) buffer.reset(new char[kBufferSize]);
  memcpy(buffer.get() + used, data, length);
  used += length;
  lineEnds.push_back(used);
  return true;
}

bool QlogFileHandler::flush() {
  if (lineEnds.empty()) return true;
  if (fd < 0) {
    loseHeld();
    return false;
  }
  if (lineBreakDue) {
    if (writeAll(fd, "\r\n", 2, error) != 2) {
      loseHeld();
      detach();
      return false;
    }
    lineBreakDue = false;
  }
  size_t done = writeAll(fd, buffer.get(), used, error);
  size_t whole =
      static_cast<size_t>(std::upper_bound(lineEnds.begin(), lineEnds.end(), done) - lineEnds.begin());
  size_t wholeBytes = whole == 0 ? 0 : lineEnds[whole - 1];
  outcome.lines += whole;
  outcome.bytes += wholeBytes;
  if (done == used) {
    used = 0;
    lineEnds.clear();
    return true;
  }
  outcome.lost += lineEnds.size() - whole;
  if (done > wholeBytes) dropTornTail(done - wholeBytes);
  used = 0;
  lineEnds.clear();
  detach();
  return false;
}

void QlogFileHandler::dropTornTail(size_t tornBytes) {
  off_t end = lseek(fd, 0, SEEK_CUR);
  if (end >= static_cast<off_t>(tornBytes) && ftruncate(fd, end - static_cast<off_t>(tornBytes)) == 0) return;
  tornPath = filePath;
}

void QlogFileHandler::loseHeld() {
  outcome.lost += lineEnds.size();
  used = 0;
  lineEnds.clear();
}

void QlogFileHandler::close() {
  flush();  // leaves nothing held: what it could not write is counted lost
  detach();
  buffer.reset();
}

void QlogFileHandler::detach() {
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
  if (lineBreakDue) tornPath = filePath;  // still owed when the file is opened again
  lineBreakDue = false;
}

bool QlogFileHandler::removed() const {
  struct stat info;
  return fd >= 0 && fstat(fd, &info) == 0 && info.st_nlink == 0;
}

QlogFileHandler::Outcome QlogFileHandler::takeOutcome() {
  Outcome taken = outcome;
  outcome = Outcome();
  return taken;
}

bool QlogFileHandler::removeFile(const std::string& path) {
  return ::remove(path.c_str()) == 0;
}

bool readWholeFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char chunk[1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n > 0) {
      text.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return true;
}

struct tm timeToTm(time_t seconds) {
  struct tm result;
  memset(&result, 0, sizeof(result));
  std::lock_guard<std::mutex> lock(g_timeZoneLock);
  localtime_r(&seconds, &result);
  return result;
}

time_t startOfLocalDay(time_t seconds) {
  struct tm day = timeToTm(seconds);
  day.tm_hour = 0;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_isdst = -1;  // midnight may lie on the other side of a daylight-saving switch
  return tmToTime(&day);
}

time_t tmToTime(struct tm* parts) {
  std::lock_guard<std::mutex> lock(g_timeZoneLock);
  return mktime(parts);
}

void sleepMillisecond(int milliseconds) {
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

bool isDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

std::string fixPath(const std::string& path) {
  std::string fixed = path;
  for (char& c : fixed) {
    if (c == '\\') c = '/';
  }
  if (fixed.empty() || fixed.back() != '/') fixed += '/';
  return fixed;
}

bool createRecursionDir(const std::string& path) {
  if (path.empty()) return true;
  std::string fixed = fixPath(path);
  for (size_t slash = fixed.find('/'); slash != std::string::npos; slash = fixed.find('/', slash + 1)) {
    std::string part = fixed.substr(0, slash);
    if (part.empty() || isDirectory(part)) continue;
    // Logs may hold what only the user should read.
    if (mkdir(part.c_str(), 0700) != 0) return false;
  }
  return true;
}

}  // namespace qlog
}  // namespace ternoak
