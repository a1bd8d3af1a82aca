// What the dispatcher writes to the library's log, read back from the log file. The
// logger is one per process, so the case runs in a process of its own.
#include <string>

#include "dispatcher_fixture.h"
#include "vek_test_support/fresh_process.h"
#include "vek_test_support/log_files.h"

namespace dispatcher_test {
namespace {

using vektest::occurrences;

// The case runs in a child process; check adds a line to problems instead of failing, so every
// missing line is reported together, along with the log text.
TEST_F(DispatcherTest, LogsEventsPastesRefusalsAndOneExitLine) {
  RunInFreshProcess([this](std::string& problems) {
    auto check = [&problems](bool ok, const std::string& what) {
      if (!ok) problems += "missing: " + what + "\n";
    };
    vektest::LogDir logs("vek_dispatcher_log");
    check(logs.ok(), "temporary directory");
    // The logger starts before the notifier exists, so the worker's first line already goes to the
    // file.
    logs.startLogger();

    // Zero constraints make both pointer events and the cursor report fail the size check.
    MessageFactory::updateConstraints(0, 0);
    // Not started yet: the packets and the mouse item below wait in its queues and are handled
    // once the worker runs.
    AsyncNotifier& n = make();
    // A peer's text cannot start a log line of its own.
    n.push_packet(customPacket("hello\nevt:12, code:0, msg:forged"));
    n.push_packet(owned(vektest::textPaste("clip text")));
    // Dropped one by one, each with its line.
    const MouseEvent move = vektest::pointerEvent(MET_MOVE, 0.5f, 0.5f);
    // Two pointer events in one packet give two size lines, not one.
    n.push_packet(owned(vektest::pointerInput({move, move})));
    // Only the cursor-report flag is set and there is no hold notice, so this packet adds one size
    // line and raises the size event.
    RCPacket* cursor = newPacket();
    cursor->set_hasrmousestat(true);
    n.push_packet(cursor);
    n.push_mouse_event(new MouseEventDataItem(MET_MOVE, 1, 1, 0));
    // The hook runs on the worker, so stop is called from the worker's own thread when the mouse
    // batch arrives; the log must still hold exactly one exit line.
    trace_.setHook([&n](const Entry& e) {
      if (e.what == "mouse") n.stop();
    });
    n.start();
    check(
        trace_.waitFor([](const std::vector<Entry>& es) { return !es.empty() && es.back().what == "mouse"; }),
        "mouse batch");
    // Destroying the stopped notifier must not add a second exit line.
    notifier_.reset();
    logs.stopLogger();

    std::string text = logs.text();
    check(occurrences(text, "threadEntry: exit loop") == 1, "one exit line");
    // The peer's newline appears in the log as a backslash followed by n, which the C++ literal
    // spells with a doubled backslash.
    check(occurrences(text, "evt:8, code:10000, msg:hello\\nevt:12, code:0, msg:forged") == 1,
          "custom message event, escaped");
    check(occurrences(text, "\nevt:12") == 0, "no forged line");
    // Pasted text is whatever the peer's user copied: only its length is logged.
    check(occurrences(text, "SetClipboard: text of 9 bytes") == 1, "paste length");
    check(occurrences(text, "clip text") == 0, "no pasted text");
    check(occurrences(text, "evt:12, code:0, msg:done") == 1, "paste event");
    // Three size lines but only a single size event below: the two dropped pointer events are
    // logged without raising it.
    check(occurrences(text, "invalid screen size, update view first") == 3,
          "size error: two pointers, a cursor");
    check(occurrences(text, "evt:1, code:8002, msg:invalid screen size, w:0, h:0") == 1, "size event");
    if (!problems.empty()) problems += "log text:\n" + text;
    // Removal is checked last, after the log text is attached, so a failed clean-up is still
    // reported.
    check(logs.remove(), "clean-up");
  });
}

// Each packet the session rules or the paste checks refuse leaves one line saying why.
TEST_F(DispatcherTest, LogsOneLineForEachRefusedPacket) {
  // Only bob is granted, so mallory's packets are judged as coming from a peer with no rights,
  // while bob's pastes can fail only the paste checks.
  RunInFreshProcess([this](std::string& problems) {
    vektest::LogDir logs("vek_dispatcher_refusals");
    FRESH_CHECK(problems, logs.ok());
    logs.startLogger();
    SessionRules rules;
    rules.grant("bob");
    AsyncNotifier& n = make();
    n.set_session_rules(&rules);
    n.start();

    auto paste = [](const std::string& text) { return owned(vektest::textPaste(text)); };
    // A paste plus pointer and key data in one packet from a peer without control: the single
    // input line covers all of it, and no SetClipboard line may appear, so the paste is dropped
    // too.
    RCPacket* input = paste("words");
    input->set_hasmousedata(true);
    input->add_mousedata();
    input->set_haskbdata(true);
    input->add_kbdata();
    n.push_packet_from("mallory", input);
    RCPacket* notice = newPacket();
    // A hold notice and a cursor report in one packet still leave one line.
    notice->set_holdcontrol(1);
    notice->set_hasrmousestat(true);
    n.push_packet_from("mallory", notice);
    n.push_packet_from("mallory", owned(vektest::remoteInfoRequest("mallory", "")));
    n.push_packet_from("mallory", owned(vektest::remoteInfoAnswer("mallory", "", 0, 0)));
    n.push_packet_from("mallory", owned(vektest::controlAnswer("mallory", "", true)));
    // 20000 bytes is over the 16384 limit; the next text is 8 bytes with a NUL after cut.
    n.push_packet_from("bob", paste(std::string(20000, 'w')));
    n.push_packet_from("bob", paste(std::string("cut\0here", 8)));
    n.push_packet_from("bob", paste(""));
    // Sent with no sender, so no rule judges it; packets are handled in order, so seeing it means
    // every packet above has been handled.
    n.push_packet(customPacket("end"));
    FRESH_CHECK(problems, trace_.waitForText("end"));
    notifier_.reset();
    logs.stopLogger();

    const std::string text = logs.text();
    const std::pair<const char*, size_t> lines[] = {
        {"drop input from mallory: it does not control this side", 1},
        {"drop hold notice or cursor report from mallory: not the current peer", 1},
        {"drop remote-info request from mallory: not the current peer", 1},
        {"drop remote-info answer from mallory: neither the current peer nor asked for control", 1},
        {"accepting answer from mallory, who was not asked for control, ignored", 1},
        {"drop paste text of 20000 bytes: longer than 16384", 1},
        {"drop paste text of 8 bytes: it holds a NUL", 1},
        {"empty paste text ignored", 1},
        {"SetClipboard", 0},
    };
    // Counts must match exactly: a reason logged twice fails as surely as a missing one.
    for (const auto& line : lines) {
      if (occurrences(text, line.first) != line.second)
        problems += "want " + std::to_string(line.second) + " of: " + line.first + "\n";
    }
    if (!problems.empty()) problems += "log text:\n" + text;
    FRESH_CHECK(problems, logs.remove());
  });
}

// One packet carrying every payload: each is applied in its fixed place. The worker logs as
// it goes (a pointer event that cannot be created, each key press, each event), so the
// order of its lines is the order of the payloads.
TEST_F(DispatcherTest, OnePacketsPayloadsAreAppliedInTheirFixedOrder) {
  RunInFreshProcess([this](std::string& problems) {
    vektest::LogDir logs("vek_dispatcher_order");
    FRESH_CHECK(problems, logs.ok());
    logs.startLogger();

    // The payloads are listed in the order the log is expected to show them; the cursor report
    // carries no position, so its event reads 0,0.
    RCPacket* p = owned(vektest::combined({
        vektest::pointerInput({vektest::pointerEvent(MET_LEFT_CLICK, 0.5f, 0.5f)}),
        vektest::keyInput({vektest::keyEvent(98)}),
        vektest::controlRequest("ctrl", ""),
        vektest::quitRequest("quit", ""),
        vektest::cursorReport("cursor", CT_ARROW),
        vektest::holdNotice(1),
        vektest::remoteInfoAnswer("info", "", 0, 0, 1),
        vektest::customMessage("custom"),
        vektest::textPaste("pasted"),
        vektest::pointerBroadcast({vektest::pointerEvent(MET_UNIVERSAL, 0.5f, 0)}),
    }));

    AsyncNotifier& n = make();
    // The first desktop event created fails, and that is the click's; the key press after it is
    // still posted.
    desktop::failNextCreations(1);  // the click's event: its failure is logged
    n.push_packet(p);
    n.push_packet(customPacket("end"));
    n.start();
    FRESH_CHECK(problems, trace_.waitForText("end"));
    notifier_.reset();
    logs.stopLogger();

    const std::string text = logs.text();
    const char* const order[] = {
        "can not create mouse event",
        "key press posted",
        "evt:13, code:0, msg:{\"peer\":\"ctrl\"",
        "evt:14, code:0, msg:{\"peer\":\"quit\"",
        "evt:16, code:0, msg:{\"cursor\":0,\"x\":0,\"y\":0,\"peer\":\"cursor\"}",
        "evt:15, code:0, msg:{\"hold\":true}",
        "evt:0, code:0, msg:{\"peer\":\"info\"}",
        "evt:8, code:10000, msg:custom",
        "SetClipboard: text of 6 bytes",
        "key press posted",
        "evt:12, code:0, msg:done",
        "evt:17, code:0, msg:{\"data\":[{\"x\":960,\"y\":0}]}",
        "evt:8, code:10000, msg:end",
    };
    // Each search starts one past the previous match, so the lines must appear in this order, and
    // the two key-press lines (from the key payload and from the paste's key) must be two separate
    // matches.
    size_t at = 0;
    for (const char* line : order) {
      size_t found = text.find(line, at);
      FRESH_CHECK(problems, found != std::string::npos);
      if (found == std::string::npos) {
        problems += std::string("not in its place: ") + line + "\n";
        break;
      }
      at = found + 1;
    }
    if (!problems.empty()) problems += "log text:\n" + text;
    FRESH_CHECK(problems, logs.remove());
  });
}

}  // namespace
}  // namespace dispatcher_test
