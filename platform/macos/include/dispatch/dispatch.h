// libdispatch, the part this system uses: counting semaphores with time-outs and
// asynchronous work on the main queue.
#pragma once

#include <stdint.h>

class dispatch_object_s {
 public:
  virtual ~dispatch_object_s() = default;

 protected:
  dispatch_object_s() = default;
};
class dispatch_semaphore_s;
class dispatch_queue_s;

typedef dispatch_object_s* dispatch_object_t;
typedef dispatch_semaphore_s* dispatch_semaphore_t;
typedef dispatch_queue_s* dispatch_queue_t;
typedef uint64_t dispatch_time_t;

#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define USEC_PER_SEC 1000000ull
#define NSEC_PER_USEC 1000ull

extern "C" {

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

dispatch_semaphore_t dispatch_semaphore_create(intptr_t value);
// Non-zero when the time-out passed before a signal.
intptr_t dispatch_semaphore_wait(dispatch_semaphore_t dsema, dispatch_time_t timeout);
// Non-zero when a waiter was woken.
intptr_t dispatch_semaphore_signal(dispatch_semaphore_t dsema);

void dispatch_release(dispatch_object_t object);

dispatch_queue_t dispatch_get_main_queue(void);

#ifdef __BLOCKS__
typedef void (^dispatch_block_t)(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
#endif
}

// Any dispatch object converts to dispatch_object_t on a Mac; the classes are opaque here,
// so the semaphore gets an overload of its own.
void dispatch_release(dispatch_semaphore_t semaphore);
