// Reading back what the library's logger wrote: the files of a log directory, a temporary
// directory that logger 0 writes into for the length of a test, a fixture doing that for a
// whole suite, and where the library logs in cases that do not read its log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "qlog.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/temp_dir.h"

namespace vektest {

struct LogFile {
  std::string name;  // the file name alone
  std::string text;
};

// Every regular file below dir; none when dir cannot be read.
inline std::vector<LogFile> logFiles(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<LogFile> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    files.push_back({it->path().filename().string(), text.str()});
  }
  return files;
}

// The text of every file below dir, one after another.
inline std::string logText(const std::string& dir) {
  std::string all;
  for (const auto& file : logFiles(dir)) all += file.text;
  return all;
}

// How often part stands in text, overlapping places included.
inline size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Where each file of a log directory ended at one moment, by file name: what was written
// afterwards is the text past these points (and every file that was not there yet).
using LogMark = std::map<std::string, size_t>;

// A fresh directory under /tmp, removed again on destruction. startLogger() points logger 0
// of the process-wide manager at it, quietly; the logger is stopped before the directory goes.
class LogDir {
 public:
  explicit LogDir(const std::string& prefix) : dir_(prefix) {
    if (dir_.ok()) path_ = dir_.path() + "/";
  }
  ~LogDir() { remove(); }
  LogDir(const LogDir&) = delete;
  LogDir& operator=(const LogDir&) = delete;

  bool ok() const { return !path_.empty(); }
  // With a trailing separator, as the logger takes it.
  const std::string& path() const { return path_; }

  // A null name or a negative level leaves the logger's own. The logger is stopped again
  // by stopLogger() or remove(), whether or not it was running before.
  bool startLogger(const char* name = nullptr, int level = -1) {
    if (!ok()) return false;
    ternoak::qlog::IQlogManager& log = ternoak::qlog::IQlogManager::getRef();
    log.enableLogger(0, true);  // an earlier stop in this process turned it off
    log.setLoggerPath(0, path_.c_str());
    if (name != nullptr) log.setLoggerName(0, name);
    log.setLoggerDisplay(0, false);
    if (level >= 0) log.setLoggerLevel(0, level);
    started_ = true;
    return log.start();
  }
  // Writes out everything queued.
  void stopLogger() {
    if (started_) ternoak::qlog::IQlogManager::getRef().stop();
    started_ = false;
  }

  std::vector<LogFile> files() const { return ok() ? logFiles(path_) : std::vector<LogFile>(); }
  std::string text() const { return ok() ? logText(path_) : std::string(); }

  // The worker writes on its own schedule: wait for the text, with the deadline.
  bool waitFor(const std::string& part) const {
    return waitUntil([&] { return text().find(part) != std::string::npos; });
  }

  // Taken before an action, so that only the lines written since then count for it.
  LogMark mark() const {
    LogMark ends;
    for (const auto& file : files()) ends[file.name] = file.text.size();
    return ends;
  }
  // What every file gained since the mark.
  std::string textSince(const LogMark& since) const {
    std::string gained;
    for (const auto& file : files()) {
      auto at = since.find(file.name);
      size_t from = at == since.end() ? 0 : at->second;
      if (from < file.text.size()) gained += file.text.substr(from);
    }
    return gained;
  }
  // Waits until the text stands in what was written since the mark.
  bool waitFor(const std::string& part, const LogMark& since) const {
    return waitUntil([&] { return textSince(since).find(part) != std::string::npos; });
  }

  // Stops the logger if this started it; true when nothing of the directory is left.
  bool remove() {
    stopLogger();
    if (!dir_.remove()) return false;
    path_.clear();
    return true;
  }

 private:
  TempDir dir_;
  std::string path_;
  bool started_ = false;
};

// A fixture whose suite has logger 0 write, quietly and at every level, into one temporary
// directory for its whole run, as Named::kLogName. Base is the fixture it extends.
template <typename Named, typename Base = ::testing::Test>
class SuiteLogTest : public Base {
 public:
  static void SetUpTestSuite() {
    Base::SetUpTestSuite();
    log_ = std::make_unique<LogDir>(std::string("vek_") + Named::kLogName);
    ASSERT_TRUE(log_->ok());
    log_->startLogger(Named::kLogName, ternoak::qlog::LOG_TRACE);
  }
  static void TearDownTestSuite() {
    log_.reset();
    Base::TearDownTestSuite();
  }

 protected:
  inline static std::unique_ptr<LogDir> log_;
};

// Where the library logs in cases that do not read its log: one directory for this test
// process and the fresh processes it starts, which find it in VEK_TEST_LIBRARY_LOGS. The
// process that made it removes it at exit, once the logger has written everything out; take
// it before starting a fresh process, so that the child does not make one of its own.
inline const std::string& libraryLogDir() {
  static const std::string path = [] {
    const char* inherited = getenv("VEK_TEST_LIBRARY_LOGS");
    std::error_code error;
    if (inherited != nullptr && std::filesystem::is_directory(inherited, error))
      return std::string(inherited) + "/";
    // The logger first: its own stop at exit then runs after the removal below.
    ternoak::qlog::IQlogManager::getRef();
    static TempDir* dir = new TempDir("vek_library_logs");
    if (!dir->ok()) ADD_FAILURE() << "no directory for the library's log";
    setenv("VEK_TEST_LIBRARY_LOGS", dir->path().c_str(), 1);
    atexit([] {
      ternoak::qlog::IQlogManager::getRef().stop();
      delete dir;
    });
    return dir->path() + "/";
  }();
  return path;
}

}  // namespace vektest
