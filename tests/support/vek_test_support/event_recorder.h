// The application's event handler of the tests: keeps every event the library raises, in
// arrival order, with waits that end as soon as what a test waits for has come.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "WexloVEKEngine.h"
#include "vek_test_support/recorder.h"

namespace vektest {

// One event as the handler got it; a null text is kept as "".
struct Event {
  int event;
  int code;
  std::string msg;
};

bool operator==(const Event& a, const Event& b);
std::ostream& operator<<(std::ostream& os, const Event& e);

class EventRecorder : public wexlo::vek::IRemoteControlEventHandler {
 public:
  void onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) override;

  // Runs for each event on the thread that raised it, before the event is kept; may call
  // into the library as an application's handler does. Null for none.
  void setHook(std::function<void(const Event&)> hook);

  std::vector<Event> events() const { return recorded_.snapshot(); }
  std::vector<Event> eventsOf(int event) const;

  // Waits until an event of that number has come and copies the first into *found; false
  // when none came by the deadline.
  bool waitFor(int event, Event* found = nullptr) const;
  // Waits until count events of that number have come.
  bool waitForCount(int event, size_t count) const;
  // Waits for this very event.
  bool waitForEvent(const Event& wanted) const;

 private:
  Recorder<Event> recorded_;
  std::mutex hookMutex_;
  std::function<void(const Event&)> hook_;
};

}  // namespace vektest
