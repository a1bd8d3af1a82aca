// Mutex, scoped lock and semaphore of the logger.
#pragma once

#include <dispatch/dispatch.h>
#include <pthread.h>

namespace ternoak {
namespace qlog {

class LockHelper {
 public:
  LockHelper();
  virtual ~LockHelper();
  LockHelper(const LockHelper&) = delete;
  LockHelper& operator=(const LockHelper&) = delete;

  void lock();
  void unLock();

 private:
  pthread_mutex_t mutex;
};

class AutoLock {
 public:
  explicit AutoLock(LockHelper& lock) : lock_(lock) { lock_.lock(); }
  ~AutoLock() { lock_.unLock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  LockHelper& lock_;
};

class SemHelper {
 public:
  SemHelper() = default;
  virtual ~SemHelper();
  SemHelper(const SemHelper&) = delete;
  SemHelper& operator=(const SemHelper&) = delete;

  // A fresh semaphore (any earlier one is released); a negative count counts as 0.
  bool create(int initial);
  // timeout in microseconds; true when signalled in time.
  bool wait(int timeout);
  bool post();

 private:
  void release();

  dispatch_semaphore_t semaphore = nullptr;
};

}  // namespace qlog
}  // namespace ternoak
