#include "qlog/qlog_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace ternoak {
namespace qlog {

namespace {

// The C library re-reads the time zone inside mktime and localtime_r under a lock of its
// own that race detectors cannot see; taking one of ours keeps those calls visibly ordered.
// They run once per thread and day, and once per file opened.
std::mutex g_timeZoneLock;

// Large enough that a pass of lines costs few system calls; flushed once per pass.
constexpr size_t kFileBufferSize = 256 * 1024;
}  // namespace

QlogFileHandler& QlogFileHandler::operator=(const QlogFileHandler& other) {
  if (this != &other) close();
  return *this;
}

QlogFileHandler::QlogFileHandler(QlogFileHandler&& other) noexcept
    : file(other.file), filePath(std::move(other.filePath)), error(other.error) {
  other.file = nullptr;
}

QlogFileHandler& QlogFileHandler::operator=(QlogFileHandler&& other) noexcept {
  if (this != &other) {
    close();
    file = other.file;
    filePath = std::move(other.filePath);
    error = other.error;
    other.file = nullptr;
  }
  return *this;
}

long QlogFileHandler::open(const char* path, const char* mode) {
  close();
  filePath = path;
  if (strchr(mode, 'a') != nullptr) {
    // A log file is created readable by its owner only.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    file = fdopen(fd, mode);
    if (file == nullptr) ::close(fd);
  } else {
    file = fopen(path, mode);
  }
  if (file == nullptr) return -1;
  setvbuf(file, nullptr, _IOFBF, kFileBufferSize);
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return 0;
  return static_cast<long>(info.st_size);
}

bool QlogFileHandler::write(const char* data, size_t length) {
  if (length == 0) return true;
  if (file == nullptr) {
    error = EBADF;
    return false;
  }
  if (fwrite(data, 1, length, file) == length) return true;
  error = errno;
  close();
  return false;
}

bool QlogFileHandler::flush() {
  if (file == nullptr || fflush(file) == 0) return true;
  error = errno;
  close();
  return false;
}

void QlogFileHandler::close() {
  if (file == nullptr) return;
  fclose(file);
  file = nullptr;
}

bool QlogFileHandler::removeFile(const std::string& path) {
  return ::remove(path.c_str()) == 0;
}

std::string QlogFileHandler::readContent() {
  std::string content;
  if (file == nullptr) return content;
  char chunk[1024];
  for (;;) {
    size_t got = fread(chunk, 1, sizeof(chunk), file);
    content.append(chunk, got);
    if (got < sizeof(chunk)) break;
  }
  return content;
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
