// What tests read of a logger manager while its worker is stopped: a logger's settings, and
// the process's parts of its file names. Not for the logger's users.
#pragma once

#include <string>

#include "qlog/qlog_logger_info.h"
#include "qlog/qlog_manager.h"

namespace ternoak {
namespace qlog {

class LogerManagerTesting {
 public:
  static const LoggerInfo& loggerInfo(const LogerManager& manager, int id) { return manager.loggers[id]; }
  static const std::string& processId(const LogerManager& manager) { return manager.pid; }
  static const std::string& processName(const LogerManager& manager) { return manager.processName; }
};

}  // namespace qlog
}  // namespace ternoak
