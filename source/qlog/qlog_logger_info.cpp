/*
 * Copying a logger's record copies its settings, file naming state and history. The file handle's
 * own assignment leaves the target closed and empty, and the failure-episode fields are reset, so
 * a copy starts with no open file and no failure pending.
 */
#include "qlog/qlog_logger_info.h"

namespace ternoak {
namespace qlog {

LoggerInfo& LoggerInfo::operator=(const LoggerInfo& other) {
  if (this == &other) return *this;
  key = other.key;
  name = other.name;
  path = other.path;
  // Atomics cannot be copied, so each value is loaded and stored separately; the copy as a whole
  // is not one atomic step.
  level = other.level.load();
  display = other.display.load();
  outfile = other.outfile.load();
  monthdir = other.monthdir.load();
  limitsize = other.limitsize.load();
  enable = other.enable.load();
  fileLine = other.fileLine.load();
  reserve = other.reserve.load();
  curFileCreateTime = other.curFileCreateTime;
  curFileCreateDay = other.curFileCreateDay;
  curFileIndex = other.curFileIndex;
  curWriteLen = other.curWriteLen;
  handle = other.handle;  // copies start closed, with nothing written and nothing failing
  failing = false;
  failedPath.clear();
  lostLines = 0;
  retryAt = std::chrono::steady_clock::time_point();
  history = other.history;
  return *this;
}

}  // namespace qlog
}  // namespace ternoak
