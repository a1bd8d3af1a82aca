/*
 * Creating the process-wide manager records the process id and name for later output and registers
 * logger 0 as the enabled "Main" logger. Destruction stops the worker, then frees every queued and
 * pooled record.
 */
#include "qlog/qlog_manager.h"

#include <libproc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "qlog/qlog_record.h"

namespace ternoak {
namespace qlog {

namespace {

std::string readProcessId() {
  char text[32];
  // The id is zero-padded to six digits, so pid 42 becomes "000042".
  snprintf(text, sizeof(text), "%06d", static_cast<int>(getpid()));
  return text;
}

std::string readProcessName() {
  char name[260] = {0};
  // On failure the name is left empty instead of failing construction.
  if (proc_name(static_cast<int>(getpid()), name, sizeof(name)) <= 0) return std::string();
  return name;
}

}  // namespace

LogerManager::LogerManager() : pid(readProcessId()), processName(readProcessName()) {
  LoggerInfo& main = loggers[MAIN_LOGGER_ID];
  main.key = "Main";
  main.name = "Main";
  main.enable = true;
  ids["Main"] = MAIN_LOGGER_ID;
}

LogerManager::~LogerManager() {
  // The worker is stopped first, so nothing pops from the queues while they are being freed.
  stop();
  releaseRecords();
}

void LogerManager::releaseRecords() {
  // Lines a producer slipped in while the worker was ending are freed here, not lost in memory.
  {
    AutoLock lock(logLock);
    logs.clear();
    logsSize = 0;
  }
  logsCache.clear();
  AutoLock lock(freeLock);
  for (LogData* log : freeLogs) free(log);
  freeLogs.clear();
  freeCount = 0;
}

void LogerManager::showColorText(const char* text, int level) {
  if (text == nullptr) return;
  // Only levels INFO through FATAL get a color prefix and a reset code; other levels print plain.
  if (level >= LOG_INFO && level <= LOG_FATAL) {
    printf("%s%s\033[0m", LOG_COLOR[level], text);
  } else {
    printf("%s", text);
  }
}

}  // namespace qlog
}  // namespace ternoak
