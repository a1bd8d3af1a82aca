/*
 * Wraps a pthread mutex and a dispatch semaphore; `AutoLock` holds the mutex for a scope. The
 * semaphore exists only between `create` and release, which runs on re-create and in the
 * destructor.
 */
#include "qlog/qlog_sync.h"

#include <stdint.h>

namespace ternoak {
namespace qlog {

LockHelper::LockHelper() {
  pthread_mutex_init(&mutex, nullptr);
}
LockHelper::~LockHelper() {
  pthread_mutex_destroy(&mutex);
}
void LockHelper::lock() {
  pthread_mutex_lock(&mutex);
}
void LockHelper::unLock() {
  pthread_mutex_unlock(&mutex);
}

SemHelper::~SemHelper() {
  release();
}

void SemHelper::release() {
  // Clearing the handle makes a second release, and later waits or posts, harmless no-ops.
  if (semaphore != nullptr) dispatch_release(semaphore);
  semaphore = nullptr;
}

bool SemHelper::create(int initial) {
  release();
  semaphore = dispatch_semaphore_create(initial < 0 ? 0 : initial);
  return semaphore != nullptr;
}

bool SemHelper::wait(int timeout) {
  if (semaphore == nullptr) return false;
  // Microseconds times 1000 give nanoseconds: 3000000 µs is a deadline 3 s from now.
  dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(timeout) * 1000);
  return dispatch_semaphore_wait(semaphore, deadline) == 0;
}

bool SemHelper::post() {
  if (semaphore == nullptr) return false;
  dispatch_semaphore_signal(semaphore);
  return true;
}

}  // namespace qlog
}  // namespace ternoak
