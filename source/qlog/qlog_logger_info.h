// One logger's settings and the state of its current file.
#pragma once

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <utility>

#include "qlog.h"
#include "qlog/qlog_file.h"

namespace ternoak {
namespace qlog {

// The flags and numbers are read by producers without a lock while a setter or the worker
// writes them, hence atomic. The strings are changed by the worker while one reads the queue,
// else under the queue's lock; the file state belongs to the worker.
struct LoggerInfo {
  LoggerInfo() = default;
  LoggerInfo(const LoggerInfo& other) { *this = other; }
  LoggerInfo& operator=(const LoggerInfo& other);

  std::string key;
  std::string name;
  std::string path = "./log/";
  std::atomic<int> level{LOG_DEBUG};
  std::atomic<bool> display{true};
  std::atomic<bool> outfile{true};
  std::atomic<bool> monthdir{false};
  std::atomic<uint32_t> limitsize{100};
  std::atomic<bool> enable{false};
  std::atomic<bool> fileLine{true};
  std::atomic<time_t> reserve{0};

  time_t curFileCreateTime = 0;
  time_t curFileCreateDay = 0;
  uint32_t curFileIndex = 0;
  uint32_t curWriteLen = 0;
  QlogFileHandler handle;
  // A failure episode: from the first open or write of a file that fails until lines reach
  // a file again. Told when it begins, and with the number of lines lost when it ends.
  bool failing = false;
  std::string failedPath;                         // the file it began with
  uint64_t lostLines = 0;                         // lines that did not reach a file since it began
  std::chrono::steady_clock::time_point retryAt;  // no new try before
  std::list<std::pair<time_t, std::string>> history;
};

}  // namespace qlog
}  // namespace ternoak
