// Order and timing of the worker's passes, seen through the callbacks and the handler.
#include <atomic>
#include <memory>
#include <optional>

#include "dispatcher_fixture.h"

namespace dispatcher_test {
namespace {

using ::testing::ElementsAre;

// True when nothing satisfying pred shows up within the window. Only used to show that
// something does not happen; with 1 ms intervals the window spans dozens of passes.
bool staysAbsent(Trace& trace, const std::function<bool(const std::vector<Entry>&)>& pred) {
  return !trace.waitFor(pred, milliseconds(60));
}

bool hasCursor(const std::vector<Entry>& es) {
  for (const Entry& e : es)
    if (e.what == "cursor") return true;
  return false;
}

// The worker's sleeps, written into a trace as "sleep <ms>" entries while one lives; each
// sleep lasts 1 ms instead, so that the trace does not have to wait for them.
// While held, a sleep lasts until it is let go.
std::atomic<Trace*> g_sleeps{nullptr};
std::atomic<bool> g_sleepsHeld{false};

void recordSleep(int ms) {
  if (Trace* trace = g_sleeps.load()) {
    Entry e;
    e.what = "sleep";
    e.items.push_back(ms);
    trace->add(e);
  }
  do {
    std::this_thread::sleep_for(milliseconds(1));
  } while (g_sleepsHeld.load());
}

class SleepRecorder {
 public:
  explicit SleepRecorder(Trace& trace) {
    g_sleeps = &trace;
    routed_.emplace(&recordSleep);
  }
  ~SleepRecorder() {
    g_sleepsHeld = false;
    routed_.reset();
    g_sleeps = nullptr;
  }

 private:
  std::optional<ScopedWorkerSleep> routed_;
};

// The trace's lines, a run of equal sleeps written once: idle passes repeat at their own pace.
std::vector<std::string> collapsedLines(Trace& trace) {
  std::vector<std::string> out;
  for (const std::string& line : trace.lines()) {
    if (!out.empty() && out.back() == line && line.compare(0, 6, "sleep ") == 0) continue;
    out.push_back(line);
  }
  return out;
}

// Whether a line stands in the trace after the first line that is after.
std::function<bool(const std::vector<Entry>&)> follows(const std::string& after, const std::string& line) {
  return [after, line](const std::vector<Entry>& es) {
    bool seen = false;
    for (const Entry& e : es) {
      if (seen && describe(e) == line) return true;
      seen |= describe(e) == after;
    }
    return false;
  };
}

TEST_F(DispatcherTest, PacketGoesFirstThenMouseQueueThenKeyQueue) {
  AsyncNotifier& n = make();
  n.push_keyboard_event(new KeyboardEventDataItem(65, false, false, false));
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 7, 8, 0));
  n.push_keyboard_event(new KeyboardEventDataItem(66, false, false, false));
  n.push_packet(customPacket("p"));
  n.start();
  ASSERT_TRUE(trace_.waitForCount(3));
  EXPECT_THAT(trace_.lines(), ElementsAre("event 8 10000 p", "mouse 7", "keys 65 66"));
}

TEST_F(DispatcherTest, QueuedPacketsAreHandledBackToBackWithoutSleeping) {
  // Any sleep after a packet would outlast the deadline.
  Config config;
  config.mouseInterval = 1;
  config.keyboardInterval = 1;
  config.slaveInterval = 60000;
  config.idleInterval = 60000;
  AsyncNotifier& n = make(config);
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
  for (const char* text : {"first", "second", "third"}) n.push_packet(customPacket(text));
  // Ends the worker after the batch's 1 ms sleep, before any long idle sleep.
  trace_.setHook([&n](const Entry& e) {
    if (e.what == "mouse") n.stop();
  });
  n.start();
  ASSERT_TRUE(trace_.waitForCount(4));
  EXPECT_THAT(trace_.lines(),
              ElementsAre("event 8 10000 first", "event 8 10000 second", "event 8 10000 third", "mouse 1"));
}

TEST_F(DispatcherTest, RecordsPushedDuringABatchWaitForTheNextWhileKeysWaitForTheMouseQueue) {
  AsyncNotifier& n = make();
  n.push_keyboard_event(new KeyboardEventDataItem(97, false, false, false));
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 0, 0, 0));
  // Pointer input keeps arriving during each of the first three batches.
  std::atomic<int> batches{0};
  trace_.setHook([&](const Entry& e) {
    if (e.what != "mouse") return;
    int i = ++batches;
    if (i <= 3) {
      n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 10 * i, 0, 0));
      n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 10 * i + 1, 0, 0));
    }
  });
  n.start();
  ASSERT_TRUE(trace_.waitForCount(5));
  EXPECT_THAT(trace_.lines(), ElementsAre("mouse 0", "mouse 10 11", "mouse 20 21", "mouse 30 31", "keys 97"));
}

TEST_F(DispatcherTest, IdlePassesPollTheCursorOnlyAfterReceivedTraffic) {
  settleCursor(4, 4);  // arrow
  showCursor(4, 9);    // I-beam, not reported yet
  AsyncNotifier& n = make();
  n.start();
  // Nothing received yet: idle passes must not poll.
  EXPECT_TRUE(staysAbsent(trace_, hasCursor));

  n.push_packet(customPacket("from peer"));
  ASSERT_TRUE(trace_.waitFor(hasCursor));
  std::vector<Entry> es = trace_.entries();
  ASSERT_EQ(es.size(), 2u);
  EXPECT_EQ(describe(es[0]), "event 8 10000 from peer");
  EXPECT_EQ(es[1].cursor.cursor, CT_IBEAM);
  EXPECT_EQ(es[1].cursor.x, 0);
  EXPECT_EQ(es[1].cursor.y, 0);
  // Further polls see no change and report nothing.
  EXPECT_TRUE(staysAbsent(trace_, [](const std::vector<Entry>& all) { return all.size() > 2; }));

  // A local batch switches idle passes back to not polling.
  n.push_keyboard_event(new KeyboardEventDataItem(97, false, false, false));
  ASSERT_TRUE(trace_.waitForCount(3));
  showCursor(13, 8);  // hand
  EXPECT_TRUE(staysAbsent(trace_, [](const std::vector<Entry>& all) { return all.size() > 3; }));

  n.push_packet(customPacket("again"));
  ASSERT_TRUE(trace_.waitForCount(5));
  es = trace_.entries();
  EXPECT_EQ(describe(es[3]), "event 8 10000 again");
  EXPECT_EQ(es[4].what, "cursor");
  EXPECT_EQ(es[4].cursor.cursor, CT_HAND);
}

TEST_F(DispatcherTest, PollingPassesSleepTheShortInterval) {
  Config config = fastConfig();
  config.idleInterval = 60000;  // a polling pass that slept this would miss the deadline
  showCursor(4, 9);             // I-beam
  AsyncNotifier& n = make(config);
  n.push_packet(customPacket("from peer"));
  // The first poll reports the I-beam; only a later poll can see the hand.
  trace_.setHook([this](const Entry& e) {
    if (e.what == "cursor" && e.cursor.cursor == CT_IBEAM) showCursor(13, 8);
  });
  n.start();
  ASSERT_TRUE(trace_.waitForCount(3));
  std::vector<Entry> es = trace_.entries();
  EXPECT_EQ(es[1].cursor.cursor, CT_IBEAM);
  EXPECT_EQ(es[2].cursor.cursor, CT_HAND);
}

TEST_F(DispatcherTest, AReturnToTheArrowIsReportedAsCursorTypeZero) {
  settleCursor(4, 9);  // the last poll saw an I-beam
  showCursor(4, 4);    // the arrow, type 0
  AsyncNotifier& n = make();
  n.push_packet(customPacket("from peer"));
  n.start();
  ASSERT_TRUE(trace_.waitFor(hasCursor));
  std::vector<Entry> es = trace_.entries();
  ASSERT_EQ(es.size(), 2u);
  EXPECT_EQ(es[1].cursor.cursor, CT_ARROW);
}

TEST_F(DispatcherTest, EachKindOfPassSleepsItsOwnInterval) {
  Config config;
  config.mouseInterval = 11;
  config.keyboardInterval = 12;
  config.slaveInterval = 13;
  config.idleInterval = 14;
  SleepRecorder sleeps(trace_);
  AsyncNotifier& n = make(config);
  n.push_packet(customPacket("first"));
  n.push_packet(customPacket("second"));
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
  n.push_keyboard_event(new KeyboardEventDataItem(65, false, false, false));
  n.start();
  // The local batches came last: idle passes do not poll.
  ASSERT_TRUE(trace_.waitFor(follows("keys 65", "sleep 14")));
  n.push_packet(customPacket("third"));
  ASSERT_TRUE(trace_.waitFor(follows("event 8 10000 third", "sleep 13")));
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 2, 2, 0));
  ASSERT_TRUE(trace_.waitFor(follows("mouse 2", "sleep 14")));
  EXPECT_THAT(
      collapsedLines(trace_),
      ElementsAre("event 8 10000 first", "event 8 10000 second", "mouse 1", "sleep 11", "keys 65", "sleep 12",
                  "sleep 14", "event 8 10000 third", "sleep 13", "mouse 2", "sleep 11", "sleep 14"));
}

TEST_F(DispatcherTest, DefaultIntervals) {
  SleepRecorder sleeps(trace_);
  AsyncNotifier& n = make(Config());
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
  n.push_keyboard_event(new KeyboardEventDataItem(65, false, false, false));
  n.start();
  ASSERT_TRUE(trace_.waitFor(follows("keys 65", "sleep 100")));
  n.push_packet(customPacket("from peer"));
  ASSERT_TRUE(trace_.waitFor(follows("event 8 10000 from peer", "sleep 50")));
  EXPECT_THAT(collapsedLines(trace_), ElementsAre("mouse 1", "sleep 100", "keys 65", "sleep 50", "sleep 100",
                                                  "event 8 10000 from peer", "sleep 50"));
}

TEST_F(DispatcherTest, BatchesOfInputThatKeepsComingAreSpacedByTheirIntervals) {
  // Real sleeps at the default intervals. Only lower bounds: a loaded machine sleeps longer.
  AsyncNotifier& n = make(Config());
  std::vector<std::chrono::steady_clock::time_point> mice, keys;
  trace_.setHook([&](const Entry& e) {
    if (e.what == "mouse") {
      mice.push_back(std::chrono::steady_clock::now());
      if (mice.size() < 3) n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
    } else if (e.what == "keys") {
      keys.push_back(std::chrono::steady_clock::now());
      if (keys.size() < 3) n.push_keyboard_event(new KeyboardEventDataItem(65, false, false, false));
    }
  });
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
  n.start();
  ASSERT_TRUE(trace_.waitForCount(3));
  n.push_keyboard_event(new KeyboardEventDataItem(65, false, false, false));
  ASSERT_TRUE(trace_.waitForCount(6));
  notifier_.reset();
  ASSERT_EQ(mice.size(), 3u);
  ASSERT_EQ(keys.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_GE(mice[i] - mice[i - 1], milliseconds(95)) << "mouse batch " << i;
    EXPECT_GE(keys[i] - keys[i - 1], milliseconds(45)) << "key batch " << i;
  }
}

TEST_F(DispatcherTest, StopDuringABatchSleepEndsTheWorkerAndLeavesTheRestQueued) {
  Config config = fastConfig();
  config.mouseInterval = 50;
  AsyncNotifier& n = make(config);
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
  trace_.setHook([&n](const Entry& e) {
    if (e.what != "mouse") return;
    n.stop();
    // Queued while the worker finishes its pass: never sent, freed by the destructor.
    n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 2, 2, 0));
    n.push_keyboard_event(new KeyboardEventDataItem(97, false, false, false));
    n.push_packet(customPacket("late"));
  });
  n.start();
  ASSERT_TRUE(trace_.waitForCount(1));
  notifier_.reset();  // returns once the worker has left its loop
  EXPECT_THAT(trace_.lines(), ElementsAre("mouse 1"));
}

TEST_F(DispatcherTest, DestructorFreesWhatANeverStartedNotifierHolds) {
  AsyncNotifier& n = make();
  n.push_packet(customPacket("never handled"));
  n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
  n.push_keyboard_event(new KeyboardEventDataItem(97, false, false, false));
  notifier_.reset();  // the sanitizer build's leak checker sees anything left behind
  EXPECT_TRUE(trace_.entries().empty());
}

TEST_F(DispatcherTest, StopRightAfterStartStillEndsTheWorker) {
  // The flag is up before the worker first looks at it, so the stop is never lost: the
  // worker makes at most the one pass it may have begun, whose sleep lasts until the stop
  // was made. Tried a few times, as the race this guards against depends on when the new
  // thread first runs.
  SleepRecorder sleeps(trace_);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    AsyncNotifier& n = make();
    g_sleepsHeld = true;
    n.start();
    n.stop();
    g_sleepsHeld = false;
    auto passes = [](const std::vector<Entry>& es) { return es.size() > 1; };
    EXPECT_TRUE(!trace_.waitFor(passes, milliseconds(30))) << "the worker went on after the stop";
    notifier_.reset();
    trace_.clear();
  }
}

TEST_F(DispatcherTest, StoppingOneNotifierLeavesAnothersWorkerRunning) {
  // The engine's second initialize may end the previous notifier after the new one runs.
  AsyncNotifier& n = make();
  n.start();
  Config config = fastConfig();
  config.eventHandler = &handler_;
  auto previous = std::make_unique<AsyncNotifier>(config, nullptr, nullptr, nullptr, nullptr, nullptr);
  previous->start();
  previous.reset();  // stops and waits for its own worker only
  n.push_packet(customPacket("still dispatched"));
  EXPECT_TRUE(trace_.waitForText("still dispatched"));
}

TEST_F(DispatcherTest, StopInsideAHandlerDropsTheRestOfThePacketAndEverythingAfter) {
  AsyncNotifier& n = make();
  trace_.setHook([&n](const Entry& e) {
    if (e.what != "event" || e.event != VEK_EVENT_CTRL_REQ) return;
    n.stop();
    n.push_event(VEK_EVENT_MESSAGE, 1000, "raised after the stop");
  });
  // Later payloads of the same packet: hold, custom message, paste, broadcast.
  RCPacket* p = newPacket();
  p->set_hasctrlreq(true);
  p->mutable_reqandres()->set_fromid("bob");
  p->set_holdcontrol(1);
  p->set_hascustommsg(true);
  p->mutable_custommsg()->set_message("custom");
  p->set_haspastemsg(true);
  p->mutable_pastemsg()->set_message("pasted");
  p->set_hasbroadcast(true);
  n.push_packet(p);
  RCPacket* next = customPacket("next packet");
  next->set_hasmousedata(true);
  next->add_mousedata()->set_type(MET_LEFT_CLICK);
  n.push_packet(next);
  n.start();
  ASSERT_TRUE(trace_.waitForCount(1));
  notifier_.reset();  // the worker has left its loop: whatever it did is in the trace
  ASSERT_EQ(trace_.lines().size(), 1u);
  EXPECT_EQ(trace_.entries()[0].event, VEK_EVENT_CTRL_REQ);
  EXPECT_TRUE(desktop::pasteboard().empty());
  EXPECT_EQ(desktop::pendingMainQueue(), 0u) << "no paste key";
  EXPECT_TRUE(desktop::journal().empty()) << "no click";
}

TEST_F(DispatcherTest, EventsWithoutAHandlerAreDroppedButTheirActionsStillHappen) {
  AsyncNotifier& n = make(fastConfig(), /*withHandler=*/false);
  n.start();
  RCPacket* p = newPacket();
  p->set_hasctrlreq(true);
  p->mutable_reqandres()->set_fromid("bob");
  p->mutable_reqandres()->set_answer(true);
  p->mutable_reqandres()->set_accept(true);
  n.push_packet(p);
  ASSERT_TRUE(trace_.waitForCount(1));
  EXPECT_THAT(trace_.lines(), ElementsAre("peer bob"));
  n.push_event(VEK_EVENT_MESSAGE, 1000, "direct");
  EXPECT_THAT(trace_.lines(), ElementsAre("peer bob"));
}

TEST_F(DispatcherTest, PushEventCallsTheHandlerOnTheCallingThread) {
  AsyncNotifier& n = make();
  std::thread::id seen;
  trace_.setHook([&seen](const Entry&) { seen = std::this_thread::get_id(); });
  n.push_event(VEK_EVENT_LOGIN, 401, "token \"expired\"");
  EXPECT_THAT(trace_.lines(), ElementsAre("event 3 401 token \"expired\""));
  EXPECT_EQ(seen, std::this_thread::get_id());
}

}  // namespace
}  // namespace dispatcher_test
