// The process-wide manager that every statement of the system writes through.
#include "qlog.h"

#include <stdlib.h>

#include "qlog/qlog_manager.h"

namespace ternoak {
namespace qlog {

IQlogManager& IQlogManager::getInstance() {
  // Never destroyed: threads that outlive main may still log. At exit the worker is
  // stopped, writing what is queued, and later statements are dropped.
  static LogerManager* instance = [] {
    LogerManager* manager = new LogerManager();
    atexit([] { static_cast<LogerManager&>(IQlogManager::getInstance()).stop(); });
    return manager;
  }();
  return *instance;
}

}  // namespace qlog
}  // namespace ternoak
