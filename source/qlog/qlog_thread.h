// One POSIX thread running an object's run().
#pragma once

#include <pthread.h>

#include <atomic>

namespace ternoak {
namespace qlog {

class ThreadHelper {
 public:
  ThreadHelper() = default;
  virtual ~ThreadHelper() = default;
  ThreadHelper(const ThreadHelper&) = delete;
  ThreadHelper& operator=(const ThreadHelper&) = delete;

  bool start();
  // Joins the thread; true when the join succeeded.
  bool wait();
  // A thread was started and not yet joined.
  bool isActive() const { return active.load(); }

  virtual void run() = 0;

 private:
  static void* threadProc(void* self);

  pthread_t thread{};
  std::atomic<bool> active{false};
};

}  // namespace qlog
}  // namespace ternoak
