/*
 * Sends each log line to a sink a test has set, or else to standard error with a "kiv-relay: "
 * prefix. One mutex orders setting the sink against lines being written.
 */
#include "kiv_relay_log.h"

#include <cstdio>
#include <mutex>

namespace wexlo {
namespace kiv {
namespace {

struct LogSink {
  std::mutex mutex;
  std::function<void(const std::string&)> sink;
};

LogSink& logSink() {
  static LogSink* s = new LogSink();  // relay threads may log until the very end
  return *s;
}

}  // namespace

void kivRelayLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(logSink().mutex);
  // The sink runs with the lock held, so a sink that logs through kivRelayLog would deadlock on
  // the non-recursive mutex.
  if (logSink().sink) {
    logSink().sink(line);
    return;
  }
  fprintf(stderr, "kiv-relay: %s\n", line.c_str());
  fflush(stderr);
}

void setKivRelayLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(logSink().mutex);
  logSink().sink = std::move(sink);
}

}  // namespace kiv
}  // namespace wexlo
