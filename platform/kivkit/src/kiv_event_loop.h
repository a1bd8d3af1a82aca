// The thread a messaging service delivers its events on: tasks run one at a time, in the
// order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace wexlo {
namespace kiv {

class KivEventLoop {
 public:
  static std::shared_ptr<KivEventLoop> start();
  ~KivEventLoop();

  // False once the loop is stopping; the task is then dropped.
  bool post(std::function<void()> task);
  bool onLoopThread() const;
  // Returns once every task posted before it has run (or the loop stopped). Must not be
  // called on the loop's own thread.
  void flush();
  // Drops the queued tasks and ends the thread. From another thread it returns when the
  // running task has finished and then runs after; from the loop's own thread it returns
  // at once and after runs once the current task has finished.
  void stop(std::function<void()> after);

 private:
  KivEventLoop() = default;
  void run(std::shared_ptr<KivEventLoop> self);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::function<void()> after_;
  std::thread thread_;
  std::thread::id id_;
};

}  // namespace kiv
}  // namespace wexlo
