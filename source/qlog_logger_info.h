// One logger's settings and the state of its current file.
#pragma once

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <list>
#include <string>
#include <utility>

#include "qlog.h"
#include "qlog_file.h"

namespace ternoak {
namespace qlog {

// The flags and numbers are read by producers without a lock while a setter or the worker
// writes them, hence atomic. The strings and the file state belong to the worker once it runs.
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
  std::list<std::pair<time_t, std::string>> history;
};

}  // namespace qlog
}  // namespace ternoak
