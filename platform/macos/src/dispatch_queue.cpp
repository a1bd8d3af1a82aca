// The main dispatch queue: a serial queue of blocks that a test drains or that a
// main-loop thread serves, as an application's main thread would.
#include <Block.h>
#include <dispatch/dispatch.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop_state.h"

class dispatch_queue_s : public dispatch_object_s {
 public:
  std::mutex mutex;
  std::condition_variable work_arrived;
  std::deque<dispatch_block_t> blocks;
  // Held while a block runs, so blocks never overlap whoever serves the queue.
  std::mutex runner;
  std::mutex lifecycle;  // guards loop
  std::thread loop;
  bool stop_loop = false;
};

namespace {

thread_local bool t_on_main_queue = false;

dispatch_queue_s& mainQueue() {
  static dispatch_queue_s* queue = new dispatch_queue_s;
  return *queue;
}

// Runs the oldest block, if any; false when the queue was empty.
bool runOne(dispatch_queue_s& q) {
  std::lock_guard<std::mutex> running(q.runner);
  dispatch_block_t block = nullptr;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.blocks.empty()) return false;
    block = q.blocks.front();
    q.blocks.pop_front();
  }
  t_on_main_queue = true;
  block();
  t_on_main_queue = false;
  Block_release(block);
  return true;
}

void serve(dispatch_queue_s& q) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(q.mutex);
      q.work_arrived.wait(lock, [&] { return q.stop_loop || !q.blocks.empty(); });
      if (q.stop_loop) return;
    }
    runOne(q);
  }
}

}  // namespace

extern "C" {

dispatch_queue_t dispatch_get_main_queue(void) {
  return &mainQueue();
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
  if (!queue || !block) return;
  dispatch_block_t copy = Block_copy(block);
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->blocks.push_back(copy);
  }
  queue->work_arrived.notify_all();
}

}  // extern "C"

namespace desktop {

size_t drainMainQueue() {
  size_t ran = 0;
  while (runOne(mainQueue())) ++ran;
  return ran;
}

size_t pendingMainQueue() {
  dispatch_queue_s& q = mainQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.blocks.size();
}

void startMainLoopThread() {
  dispatch_queue_s& q = mainQueue();
  std::lock_guard<std::mutex> guard(q.lifecycle);
  if (q.loop.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.stop_loop = false;
  }
  q.loop = std::thread([&q] { serve(q); });
}

void stopMainLoopThread() {
  dispatch_queue_s& q = mainQueue();
  // Held through the join, so a concurrent start cannot revive the old loop.
  std::lock_guard<std::mutex> guard(q.lifecycle);
  if (!q.loop.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.stop_loop = true;
  }
  q.work_arrived.notify_all();
  q.loop.join();
}

namespace detail {

bool onMainQueue() {
  return t_on_main_queue;
}

void resetMainQueue() {
  stopMainLoopThread();
  dispatch_queue_s& q = mainQueue();
  std::deque<dispatch_block_t> dropped;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    dropped.swap(q.blocks);
  }
  for (dispatch_block_t block : dropped) Block_release(block);
}

}  // namespace detail
}  // namespace desktop
