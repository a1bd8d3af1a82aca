// One logger's settings and the state of its current file.
#pragma once

#include <stdint.h>
#include <time.h>

#include <atomic>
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
  // Lines and bytes written into the file since its last flush: counted as written only
  // once a flush got them out.
  uint64_t unflushedLines = 0;
  uint64_t unflushedBytes = 0;
  // Lines lost to failed writes or flushes in the worker's current pass, reported once.
  uint64_t lostLines = 0;
  QlogFileHandler handle;
  std::list<std::pair<time_t, std::string>> history;
};

}  // namespace qlog
}  // namespace ternoak
