// A started dispatcher wired to recording callbacks and the recording event handler, all
// writing into one ordered trace that tests wait on with deadlines.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop.h"
#include "os/sysop.h"
#include "proto/msg_factory.h"
#include "transport/async_notifier.h"
#include "transport/async_notifier_testing.h"
#include "vek_test_packets/packets.h"
#include "vek_test_support/event_recorder.h"
#include "vek_test_support/process_state.h"
#include "vek_test_support/recorder.h"

namespace dispatcher_test {

using namespace wexlo::vek;
using std::chrono::milliseconds;

// One thing the dispatcher did, as the engine or the application saw it.
struct Entry {
  std::string what;  // "event", "mouse", "keys", "cursor", "info", "peer", "gate"
  int event = 0;
  int code = 0;
  std::string text;        // event text or peer id
  std::vector<int> items;  // x of each mouse record, or key code of each key record
  CursorStatus cursor{-2, 0, 0};
  RemoteInfoReqRes info;
};

inline std::string describe(const Entry& e) {
  if (e.what == "event")
    return "event " + std::to_string(e.event) + " " + std::to_string(e.code) + " " + e.text;
  if (e.what == "peer" || e.what == "gate") return e.what + " " + e.text;
  if (e.what == "cursor") return "cursor " + std::to_string(e.cursor.cursor);
  std::string s = e.what;
  for (int i : e.items) s += " " + std::to_string(i);
  return s;
}

class Trace {
 public:
  void add(Entry e) {
    std::function<void(const Entry&)> hook;
    {
      std::lock_guard<std::mutex> lock(hookMutex_);
      hook = hook_;
    }
    entries_.add(e);
    if (hook) hook(e);
  }
  std::vector<Entry> entries() const { return entries_.snapshot(); }
  void clear() { entries_.clear(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Entry& e : entries()) out.push_back(describe(e));
    return out;
  }
  size_t count(const std::string& what) const {
    return entries_.count([&](const Entry& e) { return e.what == what; });
  }
  // Waits until pred holds over the entries; false when the deadline passes first.
  bool waitFor(const std::function<bool(const std::vector<Entry>&)>& pred,
               milliseconds limit = vektest::kDeadline) const {
    return entries_.waitUntil(pred, limit);
  }
  bool waitForCount(size_t n) const { return entries_.waitForSize(n); }
  bool waitForText(const std::string& text) const {
    return entries_.waitFor([&](const Entry& e) { return e.what == "event" && e.text == text; });
  }
  // Runs on the worker for every entry, after it is recorded; set before start.
  void setHook(std::function<void(const Entry&)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex_);
    hook_ = std::move(hook);
  }

 private:
  vektest::Recorder<Entry> entries_;
  std::mutex hookMutex_;
  std::function<void(const Entry&)> hook_;
};

inline Config fastConfig() {
  Config c;
  c.mouseInterval = 1;
  c.keyboardInterval = 1;
  c.slaveInterval = 1;
  c.idleInterval = 1;
  return c;
}

// The packet on the heap, as the dispatcher takes it.
inline RCPacket* owned(RCPacket packet) {
  return new RCPacket(std::move(packet));
}

// A packet as a builder of this system sends it: no hold notice unless set.
inline RCPacket* newPacket() {
  return owned(vektest::envelope());
}

inline RCPacket* customPacket(const std::string& text) {
  return owned(vektest::customMessage(text));
}

class DispatcherTest : public vektest::ProcessStateTest {
 protected:
  DispatcherTest() {
    // The application's events go into the trace, in order with everything else.
    handler_.setHook([this](const vektest::Event& event) {
      Entry e;
      e.what = "event";
      e.event = event.event;
      e.code = event.code;
      e.text = event.msg;
      trace_.add(e);
    });
  }

  void SetUp() override {
    vektest::ProcessStateTest::SetUp();
    MessageFactory::updateConstraints(1920, 1080);
    settleCursor(4, 4);  // polls report only the changes a test makes
  }
  void TearDown() override {
    notifier_.reset();
    vektest::ProcessStateTest::TearDown();
  }

  // Builds the notifier (not started); withHandler false leaves eventHandler null.
  AsyncNotifier& make(Config config = fastConfig(), bool withHandler = true) {
    if (withHandler) config.eventHandler = &handler_;
    notifier_.reset(new AsyncNotifier(
        config,
        [this](std::vector<MouseEventDataItem*>& items) {
          Entry e;
          e.what = "mouse";
          for (auto* item : items) e.items.push_back(item->x);
          trace_.add(e);
        },
        [this](std::vector<KeyboardEventDataItem*>& items) {
          Entry e;
          e.what = "keys";
          for (auto* item : items) e.items.push_back(item->keyCode);
          trace_.add(e);
        },
        [this](CursorStatus status) {
          Entry e;
          e.what = "cursor";
          e.cursor = status;
          trace_.add(e);
        },
        [this](RemoteInfoReqRes info) {
          Entry e;
          e.what = "info";
          e.info = info;
          trace_.add(e);
        },
        [this](const std::string& peer) {
          Entry e;
          e.what = "peer";
          e.text = peer;
          trace_.add(e);
        }));
    return *notifier_;
  }

  // Handles one packet on a started notifier and returns what it raised: a custom
  // message queued behind it marks the end, since packets are handled in order.
  std::vector<Entry> handle(RCPacket* packet) {
    size_t before = trace_.entries().size();
    std::string marker = "end of case " + std::to_string(++cases_);
    notifier_->push_packet(packet);
    notifier_->push_packet(customPacket(marker));
    EXPECT_TRUE(trace_.waitForText(marker));
    std::vector<Entry> all = trace_.entries();
    std::vector<Entry> raised;
    for (size_t i = before; i < all.size(); ++i) {
      if (all[i].what == "event" && all[i].text == marker) break;
      if (all[i].what != "cursor") raised.push_back(all[i]);
    }
    return raised;
  }

  // Makes the cursor poll's memory agree with the desktop, with no worker running, so
  // that the next poll reports only a change made after this.
  void settleCursor(double hotX, double hotY) {
    desktop::Cursor c;
    c.hot_x = hotX;
    c.hot_y = hotY;
    desktop::setCursor(c);
    int type = 0, x = 0, y = 0;
    wexlo::vek::Environment::mouse()->get_cursor_status(type, x, y);
  }
  void showCursor(double hotX, double hotY) {
    desktop::Cursor c;
    c.hot_x = hotX;
    c.hot_y = hotY;
    desktop::setCursor(c);
  }

  Trace trace_;
  vektest::EventRecorder handler_;
  std::unique_ptr<AsyncNotifier> notifier_;
  int cases_ = 0;
};

}  // namespace dispatcher_test
