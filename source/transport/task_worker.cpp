/*
 * Runs posted tasks on one thread that starts on the first post. The queue, stop flag and thread
 * handle live in a shared State that the thread also holds. run takes one task at a time and calls
 * it outside the lock. stop sets the flag, takes the queue and thread out, then joins or detaches.
 */
#include "transport/task_worker.h"

#include <utility>

namespace wexlo {
namespace vek {

bool TaskWorker::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return false;
    state_->tasks.push_back(std::move(task));
    if (!state_->thread.joinable()) state_->thread = std::thread(&TaskWorker::run, state_);
  }
  state_->wake.notify_one();
  return true;
}

void TaskWorker::stop() {
  std::deque<std::function<void()>> dropped;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->tasks);
    thread = std::move(state_->thread);
  }
  state_->wake.notify_one();
  // The dropped tasks are destroyed without the mutex held.
  dropped.clear();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void TaskWorker::run(std::shared_ptr<State> state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      // Checked before the queue, so nothing starts once stop has run.
      if (state->stopping) return;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    task();
  }
}

}  // namespace vek
}  // namespace wexlo
