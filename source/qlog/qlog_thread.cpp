/*
 * Runs an object's `run` on one pthread. The `active` flag marks a thread that has been started
 * and not yet joined.
 */
#include "qlog/qlog_thread.h"

#include <stdio.h>

namespace ternoak {
namespace qlog {

void* ThreadHelper::threadProc(void* self) {
  static_cast<ThreadHelper*>(self)->run();
  return nullptr;
}

bool ThreadHelper::start() {
  if (pthread_create(&thread, nullptr, &ThreadHelper::threadProc, this) != 0) {
    printf("qlog: create qlog thread error! \r\n");
    return false;
  }
  active = true;
  return true;
}

bool ThreadHelper::wait() {
  if (!active.load()) return false;
  bool joined = pthread_join(thread, nullptr) == 0;
  // Cleared even when the join fails, so a second `wait` returns false.
  active = false;
  return joined;
}

}  // namespace qlog
}  // namespace ternoak
