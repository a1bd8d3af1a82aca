// A thread of one's own that runs posted tasks one at a time, in the order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace wexlo {
namespace vek {

class TaskWorker {
 public:
  TaskWorker() : state_(std::make_shared<State>()) {}
  ~TaskWorker() { stop(); }
  TaskWorker(const TaskWorker&) = delete;
  TaskWorker& operator=(const TaskWorker&) = delete;

  // Starts the thread with the first task. False once stopped: the task is dropped.
  bool post(std::function<void()> task);
  // Drops the tasks not yet started, waits for the running one and ends the thread. Called
  // on the worker's own thread, which cannot wait for itself, it lets the thread go instead:
  // the thread ends once the running task returns.
  void stop();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::thread thread;
  };
  // Holds the state, so a thread let go by stop() never reaches a worker that is gone.
  static void run(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace vek
}  // namespace wexlo
