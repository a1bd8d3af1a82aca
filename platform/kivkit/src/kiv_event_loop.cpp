/*
 * Runs posted tasks one at a time on a dedicated thread that holds its own shared reference to the
 * loop, so the loop lives until that thread ends. flush queues an empty marker task and waits on a
 * latch the marker opens when it is destroyed. stop drops queued tasks; from the loop's own thread
 * it detaches the thread and leaves after to run at the end of run.
 */
#include "kiv_event_loop.h"

namespace wexlo {
namespace kiv {

std::shared_ptr<KivEventLoop> KivEventLoop::start() {
  std::shared_ptr<KivEventLoop> loop(new KivEventLoop());
  // run locks the mutex before anything else, so it waits until id_ is assigned and onLoopThread
  // on the loop's thread sees the real id.
  std::lock_guard<std::mutex> lock(loop->mutex_);
  loop->thread_ = std::thread(&KivEventLoop::run, loop.get(), loop);
  loop->id_ = loop->thread_.get_id();
  return loop;
}

KivEventLoop::~KivEventLoop() {
  // The thread holds a reference while it runs, so it is gone (or detached) by now.
  if (thread_.joinable()) thread_.detach();
}

bool KivEventLoop::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool KivEventLoop::onLoopThread() const {
  return std::this_thread::get_id() == id_;
}

void KivEventLoop::flush() {
  struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  // Opens when the marker runs or when it is dropped by a stop.
  struct Marker {
    std::shared_ptr<Latch> latch;
    ~Marker() {
      std::lock_guard<std::mutex> lock(latch->mutex);
      latch->open = true;
      latch->cv.notify_all();
    }
  };
  auto latch = std::make_shared<Latch>();
  {
    // Only the queued task keeps the marker once this block ends, so the latch opens either after
    // the task runs or when stop destroys the dropped queue.
    auto marker = std::make_shared<Marker>();
    marker->latch = latch;
    // post fails once the loop is stopping, and then there is nothing to wait for.
    if (!post([marker] {})) return;
  }
  std::unique_lock<std::mutex> lock(latch->mutex);
  latch->cv.wait(lock, [&] { return latch->open; });
}

void KivEventLoop::stop(std::function<void()> after) {
  std::deque<std::function<void()>> dropped;
  bool inside = onLoopThread();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Queued tasks are swapped out and destroyed outside the lock; any flush marker among them
    // opens its latch then.
    dropped.swap(tasks_);
    if (inside) after_ = std::move(after);
  }
  wake_.notify_one();
  dropped.clear();
  // Joining from the loop's own thread would never return, so the thread is detached and run calls
  // after_ once the current task returns.
  if (inside) {
    thread_.detach();
    return;
  }
  thread_.join();
  if (after) after();
}

void KivEventLoop::run(std::shared_ptr<KivEventLoop> self) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Breaks even if tasks remain, since stop has already taken the queue.
      if (stopping_) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  std::function<void()> after;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    after.swap(after_);
  }
  if (after) after();
  // Dropping the thread's reference last may free the loop if no other owner remains.
  self.reset();
}

}  // namespace kiv
}  // namespace wexlo
