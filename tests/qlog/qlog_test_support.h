// Shared helpers of the logger's tests: a manager per test writing into its own directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qlog/qlog_file.h"
#include "qlog/qlog_manager.h"
#include "qlog/qlog_manager_testing.h"
#include "qlog/qlog_record.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/file_content.h"
#include "vek_test_support/log_files.h"
#include "vek_test_support/stream_capture.h"
#include "vek_test_support/temp_dir.h"

namespace qlogtest {

namespace fs = std::filesystem;
using ternoak::qlog::LogData;
using ternoak::qlog::LogerManager;
using ternoak::qlog::LogerManagerTesting;

// Every regular file below dir, by path relative to dir.
inline std::map<std::string, std::string> readTree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = vektest::fileContent(entry.path());
  }
  return files;
}

inline time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return ternoak::qlog::tmToTime(&parts);
}

inline size_t countOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

// One of the process's resource limits, lowered while this lives (or until lift).
class LoweredLimit {
 public:
  LoweredLimit(int resource, rlim_t value) : resource_(resource) {
    ok_ = getrlimit(resource, &saved_) == 0;
    struct rlimit lowered = saved_;
    lowered.rlim_cur = value;
    ok_ = ok_ && setrlimit(resource, &lowered) == 0;
  }
  ~LoweredLimit() { lift(); }
  LoweredLimit(const LoweredLimit&) = delete;
  LoweredLimit& operator=(const LoweredLimit&) = delete;
  bool ok() const { return ok_; }
  bool lift() {
    if (!ok_) return true;
    ok_ = false;
    return setrlimit(resource_, &saved_) == 0;
  }

 private:
  int resource_;
  struct rlimit saved_ = {};
  bool ok_ = false;
};

// The lines of text without their CR LF, and a last one without it if the text ends so.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", begin)) {
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

// The logger's messages in said that begin with start, each up to its line's end.
inline std::vector<std::string> messagesOf(const std::string& said, const std::string& start) {
  std::vector<std::string> found;
  for (size_t at = said.find(start); at != std::string::npos; at = said.find(start, at + 1))
    found.push_back(said.substr(at, said.find('\n', at) - at));
  return found;
}

// A line whose record carries the given time (header rewritten to match); no file:line suffix.
// Returns the number of bytes the line takes in a file.
inline int pushAt(LogerManager& manager, int id, int level, time_t when, const std::string& text) {
  LogData* log = manager.makeLogData(id, level);
  log->time = when;
  ternoak::qlog::writeLogHeader(log);
  ternoak::qlog::QlogStream stream(log->content + log->contentLen,
                                   ternoak::qlog::LOG_CONTENT_SIZE - log->contentLen);
  stream << text;
  log->contentLen += stream.getCurrentLen();
  int bytes = log->contentLen + 2;
  EXPECT_TRUE(manager.pushLog(log, nullptr, 0));
  return bytes;
}

// A directory of a case's own, with standard output, where the logger tells of its
// failures, kept in a file inside it while this lives.
struct CaseDir {
  bool ok() const { return tmp.ok() && out.ok(); }

  vektest::TempDir tmp{"qlog_test"};
  const std::string dir = tmp.path() + "/";
  vektest::StreamCapture out{STDOUT_FILENO, dir + "stdout.txt"};
};

// A manager whose logger 0 writes, quietly, into a directory of its own.
class QlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    manager = std::make_unique<LogerManager>();
    manager->setLoggerPath(0, dir.c_str());
    manager->setLoggerName(0, "main.log");
    manager->setLoggerDisplay(0, false);
  }
  void TearDown() override { manager.reset(); }

  // A further logger writing into sub (below dir), console off.
  int addLogger(const char* key, const std::string& sub = "") {
    int id = manager->createLogger(key);
    EXPECT_GE(id, 1);
    manager->setLoggerPath(id, (dir + sub).c_str());
    manager->setLoggerDisplay(id, false);
    return id;
  }

  // Files whose name holds "_<name>_".
  std::map<std::string, std::string> filesOf(const std::string& name) {
    std::map<std::string, std::string> found;
    for (const auto& file : readTree(dir)) {
      if (file.first.find("_" + name + "_") != std::string::npos) found.insert(file);
    }
    return found;
  }

  // The name a file of logger name gets when opened at when, index index.
  std::string fileName(const std::string& name, time_t when, unsigned index) {
    struct tm parts = ternoak::qlog::timeToTm(when);
    char text[600];
    snprintf(text, sizeof(text), "%s_%s_%04d%02d%02d%02d%02d_%s_%03u.log",
             LogerManagerTesting::processName(*manager).c_str(), name.c_str(), parts.tm_year + 1900,
             parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
             LogerManagerTesting::processId(*manager).c_str(), index);
    return text;
  }

  vektest::TempDir tmp_{"qlog_test"};
  const std::string dir = tmp_.path() + "/";  // as the logger takes it
  std::unique_ptr<LogerManager> manager;
};

}  // namespace qlogtest
