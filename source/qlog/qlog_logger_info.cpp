#include "qlog/qlog_logger_info.h"

namespace ternoak {
namespace qlog {

LoggerInfo& LoggerInfo::operator=(const LoggerInfo& other) {
  if (this == &other) return *this;
  key = other.key;
  name = other.name;
  path = other.path;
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
  unflushedLines = 0;  // copies start closed, with nothing written
  unflushedBytes = 0;
  lostLines = 0;
  handle = other.handle;
  history = other.history;
  return *this;
}

}  // namespace qlog
}  // namespace ternoak
