// What the dispatcher writes to the library's log, read back from the log file. The
// logger is one per process, so the case runs in a process of its own.
#include <string>

#include "dispatcher_fixture.h"
#include "fresh_process.h"
#include "log_files.h"

namespace dispatcher_test {
namespace {

using vektest::occurrences;

TEST_F(DispatcherTest, LogsEventsPastesRefusalsAndOneExitLine) {
  RunInFreshProcess([this](std::string& problems) {
    auto check = [&problems](bool ok, const std::string& what) {
      if (!ok) problems += "missing: " + what + "\n";
    };
    vektest::LogDir logs("vek_dispatcher_log");
    check(logs.ok(), "temporary directory");
    logs.startLogger();

    MessageFactory::updateConstraints(0, 0);
    AsyncNotifier& n = make();
    n.push_packet(customPacket("hello"));
    RCPacket* paste = newPacket();
    paste->set_haspastemsg(true);
    paste->mutable_pastemsg()->set_message("clip text");
    n.push_packet(paste);
    RCPacket* pointers = newPacket();  // dropped one by one, each with its line
    pointers->set_hasmousedata(true);
    for (int i = 0; i < 2; ++i) {
      MouseEvent* e = pointers->add_mousedata();
      e->set_type(MET_MOVE);
      e->set_px(0.5f);
      e->set_py(0.5f);
    }
    n.push_packet(pointers);
    RCPacket* cursor = newPacket();
    cursor->set_hasrmousestat(true);
    n.push_packet(cursor);
    n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
    trace_.setHook([&n](const Entry& e) {
      if (e.what == "mouse") n.stop();
    });
    n.start();
    check(
        trace_.waitFor([](const std::vector<Entry>& es) { return !es.empty() && es.back().what == "mouse"; }),
        "mouse batch");
    notifier_.reset();
    logs.stopLogger();

    std::string text = logs.text();
    check(occurrences(text, "threadEntry: exit loop") == 1, "one exit line");
    check(occurrences(text, "evt:8, code:10000, msg:hello") == 1, "custom message event");
    check(occurrences(text, "SetClipboard:clip text") == 1, "paste text");
    check(occurrences(text, "evt:12, code:0, msg:done") == 1, "paste event");
    check(occurrences(text, "invalid screen size, update view first") == 3,
          "size error: two pointers, a cursor");
    check(occurrences(text, "evt:1, code:8002, msg:invalid screen size, w:0, h:0") == 1, "size event");
    if (!problems.empty()) problems += "log text:\n" + text;
    check(logs.remove(), "clean-up");
  });
}

}  // namespace
}  // namespace dispatcher_test
