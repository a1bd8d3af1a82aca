// POSIX threads as a Mac offers them: the system header plus the thread-id query.
#pragma once

#include_next <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The system-wide id of a thread; only the calling thread (or a null handle, meaning
// the calling thread) can be asked here. 0 on success, ESRCH for another thread.
int pthread_threadid_np(pthread_t thread, uint64_t* thread_id);

#ifdef __cplusplus
}
#endif
