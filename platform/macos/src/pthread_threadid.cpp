#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int pthread_threadid_np(pthread_t thread, uint64_t* thread_id) {
  if (thread_id == nullptr) return EINVAL;
  if (thread != pthread_t() && !pthread_equal(thread, pthread_self())) return ESRCH;
  // Every log statement asks; one system call per thread is enough.
  static thread_local uint64_t cached = 0;
  if (cached == 0) cached = static_cast<uint64_t>(syscall(SYS_gettid));
  *thread_id = cached;
  return 0;
}
