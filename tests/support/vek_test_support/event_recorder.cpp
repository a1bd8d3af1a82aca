/*
 * Turns each event the library raises into an Event and keeps it in a Recorder. An optional hook
 * runs first on the raising thread. Queries and waits select events by their number through the
 * recorder, and waitForEvent compares all three fields.
 */
#include "vek_test_support/event_recorder.h"

#include <utility>

namespace vektest {

bool operator==(const Event& a, const Event& b) {
  return a.event == b.event && a.code == b.code && a.msg == b.msg;
}

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.event << ", " << e.code << ", \"" << e.msg << "\"}";
}

void EventRecorder::onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) {
  // A null msg is kept as "", so events stay comparable.
  Event e{event, code, msg ? msg : ""};
  std::function<void(const Event&)> hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex_);
    // The hook is copied under the lock and called outside it. A hook that calls setHook, or a
    // setHook on another thread, therefore does not block on hookMutex_.
    hook = hook_;
  }
  if (hook) hook(e);
  // Kept after the hook returns, so a test woken by this event sees the hook's work done.
  recorded_.add(e);
}

void EventRecorder::setHook(std::function<void(const Event&)> hook) {
  std::lock_guard<std::mutex> lock(hookMutex_);
  hook_ = std::move(hook);
}

std::vector<Event> EventRecorder::eventsOf(int event) const {
  return recorded_.filter([event](const Event& e) { return e.event == event; });
}

bool EventRecorder::waitFor(int event, Event* found) const {
  return recorded_.waitFor([event](const Event& e) { return e.event == event; }, found);
}

bool EventRecorder::waitForCount(int event, size_t count) const {
  return recorded_.waitForCount(count, [event](const Event& e) { return e.event == event; });
}

bool EventRecorder::waitForEvent(const Event& wanted) const {
  return recorded_.waitFor([&](const Event& e) { return e == wanted; });
}

}  // namespace vektest
