// The demo session across real processes: what each application hears, what reaches the
// controlled desktop, the pastes, the controlled side trying to drive the controller, and an
// intruder that is not the current peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "session_run.h"

namespace e2e {
namespace {

// Delegate values of the events.
constexpr long kInfo = 0, kLogin = 3, kState = 7, kCtrl = 12, kQuit = 13, kHold = 14, kCursor = 15;

// While both sides paste at once, the events of the two directions come in either order:
// the list with the count events from first sorted, so that two lists compare whatever the
// order within that span.
std::vector<SideEvent> withSpanSorted(std::vector<SideEvent> events, size_t first, size_t count) {
  if (first + count > events.size()) return events;
  auto begin = events.begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(begin, begin + static_cast<std::ptrdiff_t>(count), [](const SideEvent& a, const SideEvent& b) {
    return std::tie(a.value, a.code, a.msg) < std::tie(b.value, b.code, b.msg);
  });
  return events;
}

bool fromIntruder(const SideEvent& e) {
  return e.msg.find("\"peer\":\"mallory\"") != std::string::npos || (e.code == 10000 && e.msg == "mallory");
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = &sessionRun();
    ASSERT_EQ(run_->relayExit, 0) << run_->relayErrors;
    ASSERT_EQ(run_->bobExit, 0) << "controlled side failed:\n" << tailOf(run_->bobOutput);
    ASSERT_EQ(run_->aliceExit, 0) << "controlling side failed:\n" << tailOf(run_->aliceOutput);
    ASSERT_EQ(run_->malloryExit, 0) << "intruder side failed:\n" << tailOf(run_->malloryOutput);
    ASSERT_EQ(run_->launcherExit, 0) << "the demo's own lines:\n" << tailOf(run_->launcherOutput);
  }
  // The local path of the file named prefix, the run's tag and ".txt", as the side heard it
  // pasted.
  std::string pastedFile(const std::vector<std::string>& transcript, const std::string& prefix) const {
    const std::string tail = "/" + prefix + run_->tag + ".txt";
    for (const SideEvent& e : eventsIn(transcript))
      if (e.value == kInfo && e.code == 0 && e.msg.rfind(run_->dir + "/", 0) == 0 &&
          e.msg.size() > tail.size() && e.msg.compare(e.msg.size() - tail.size(), tail.size(), tail) == 0)
        return e.msg;
    return "(no pasted " + prefix + " file)";
  }

  const SessionRun* run_ = nullptr;
};

// What the demo prints: each side's transcript as it came, and a verdict that counts what
// arrived (the events and input listed by the cases below).
TEST_F(Session, TheDemoShowsEveryTranscriptLineAndAPassingVerdict) {
  const std::pair<std::string, const std::vector<std::string>*> sides[] = {
      {"[alice] ", &run_->aliceOutput}, {"[bob] ", &run_->bobOutput}, {"[mallory] ", &run_->malloryOutput}};
  for (const auto& side : sides) {
    EXPECT_FALSE(linesWith(*side.second, side.first).empty()) << side.first;
    EXPECT_EQ(linesWith(run_->launcherOutput, side.first), linesWith(*side.second, side.first)) << side.first;
  }
  std::vector<std::string> own;
  for (const std::string& line : run_->launcherOutput)
    if (line.compare(0, 1, "[") != 0) own.push_back(line);
  EXPECT_EQ(
      own,
      (std::vector<std::string>{
          "demo: relay on " + run_->dir + "/relay.sock",
          "demo: PASS - alice heard 20 events and bob 16; bob's desktop took 36 events (26 for alice's "
          "input, 10 for the pastes' control-v); bob refused 4 input packets from mallory and alice 3 from "
          "bob, who does not control it; 2 packets mallory forged in another's name were dropped",
      }));
}

TEST_F(Session, ControllerHearsEveryStepOfTheControlledSide) {
  std::vector<SideEvent> expected = {
      {kState, 2, "Logged in"},
      {kLogin, 0, "success"},
      {kCtrl, 0, "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}"},
      // The first cursor poll after control was granted.
      {kCursor, 0, "{\"cursor\":0,\"x\":0,\"y\":0,\"peer\":\"bob\"}"},
      {kInfo, 0, "{\"peer\":\"bob\",\"os\":\"\",\"ver\":\"\",\"w\":1920,\"h\":1080}"},
      {kHold, 0, "{\"hold\":true}"},
      {kHold, 0, "{\"hold\":false}"},
      // The pasted text turned the controlled side's pointer into an I-beam.
      {kCursor, 0, "{\"cursor\":1,\"x\":0,\"y\":0,\"peer\":\"bob\"}"},
      {kInfo, 0, "upload successfully"},
      {kInfo, 0, "{\"peer\":\"bob\"}"},  // the file was pasted
      // Two files in a row: the second refused while the first is being sent, then again.
      {kInfo, 96, "a file is still being sent"},
      {kInfo, 0, "upload successfully"},
      {kInfo, 0, "{\"peer\":\"bob\"}"},
      {kInfo, 0, "upload successfully"},
      {kInfo, 0, "{\"peer\":\"bob\"}"},
      // One file each way at once, in any order: alice's sent and pasted at bob's, bob's
      // refused here, since bob does not control alice.
      {kInfo, 0, "upload successfully"},
      {kInfo, 91, "file refused: the sender does not control this side"},
      {kInfo, 0, "{\"peer\":\"bob\"}"},
      {kQuit, 0, "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}"},
      {kState, 1, "initialized"},  // logged out
  };
  EXPECT_EQ(withSpanSorted(eventsIn(run_->alice), 15, 3), withSpanSorted(expected, 15, 3));
}

TEST_F(Session, ControlledSideHearsItsControllerAndTheRefusedIntruder) {
  std::vector<SideEvent> events = eventsIn(run_->bob);
  std::vector<SideEvent> intruder;
  std::copy_if(events.begin(), events.end(), std::back_inserter(intruder), fromIntruder);
  events.erase(std::remove_if(events.begin(), events.end(), fromIntruder), events.end());

  std::vector<SideEvent> expected = {
      {kState, 2, "Logged in"},
      {kLogin, 0, "success"},
      {kCtrl, 0, "{\"peer\":\"alice\",\"answer\":false,\"msg\":\"screen control request\"}"},
      {kInfo, 10000, "alice"},  // the custom message after the request
      {kCursor, 0, "{\"cursor\":0,\"x\":0,\"y\":0,\"peer\":\"alice\"}"},
      {kInfo, 0, "done"},
      {kInfo, 0, pastedFile(run_->bob, "notes-")},
      {kInfo, 0, pastedFile(run_->bob, "first-in-a-row-")},
      {kInfo, 0, pastedFile(run_->bob, "second-in-a-row-")},
      // One file each way at once, in either order: bob's sent (and refused at alice's, who
      // sends no confirmation), alice's pasted here.
      {kInfo, 0, "upload successfully"},
      {kInfo, 0, pastedFile(run_->bob, "alice-to-bob-")},
      {kQuit, 0, "{\"peer\":\"alice\",\"answer\":false,\"msg\":\"quit screen control\"}"},
      {kState, 1, "initialized"},
  };
  EXPECT_EQ(withSpanSorted(events, 9, 2), withSpanSorted(expected, 9, 2));
  std::vector<SideEvent> expectedIntruder = {
      {kQuit, 0, "{\"peer\":\"mallory\",\"answer\":false,\"msg\":\"quit screen control\"}"},
      {kCtrl, 0, "{\"peer\":\"mallory\",\"answer\":false,\"msg\":\"screen control request\"}"},
      {kInfo, 10000, "mallory"},
  };
  EXPECT_EQ(intruder, expectedIntruder);
  // Control goes to the controller only; quits are answered whoever asks.
  EXPECT_EQ(linesWith(run_->bob, ">> answerRequestControl"),
            (std::vector<std::string>{">> answerRequestControl alice YES -> 0",
                                      ">> answerRequestControl mallory NO -> 0"}));
  EXPECT_EQ(linesWith(run_->bob, ">> answerQuitControl"),
            (std::vector<std::string>{">> answerQuitControl mallory YES -> 0",
                                      ">> answerQuitControl alice YES -> 0"}));
}

// The intruder's own quit request was answered before the controlled side held, released and
// took the controller's pastes: the session went on.
TEST_F(Session, AThirdUsersAnsweredQuitLeavesTheControllerInControl) {
  const std::vector<std::string>& bob = run_->bob;
  auto at = [&bob](const std::string& line) { return std::find(bob.begin(), bob.end(), line) - bob.begin(); };
  EXPECT_LT(at(">> answerQuitControl mallory YES -> 0"), at(">> holdControl YES -> 0"));
  EXPECT_LT(at(">> holdControl YES -> 0"), at("pasteboard text=\"Hello from alice\""));
  EXPECT_LT(at("pasteboard text=\"Hello from alice\""), static_cast<long>(bob.size()));
}

// The controlled side clicks, types and pastes in its own window while controlled: the
// controller refuses each packet and its desktop and pasteboard stay untouched.
TEST_F(Session, TheControlledSideCannotDriveTheController) {
  EXPECT_EQ(linesWith(run_->bob, "input "),
            (std::vector<std::string>{"input left click at (600,500) in this side's own window",
                                      "input key x in this side's own window"}));
  EXPECT_EQ(linesWith(run_->bob, ">> remotePasteOp text"),
            std::vector<std::string>{">> remotePasteOp text -> 0"});
  EXPECT_EQ(linesWith(run_->alice, "refused "), std::vector<std::string>{"refused 3 input packets from bob"});
  EXPECT_EQ(linesWith(run_->alice, "desktop "),
            std::vector<std::string>{"desktop received 0 events, pasteboard empty"});
  EXPECT_EQ(countWith(run_->aliceOutput, "drop input from bob: it does not control this side"), 3u);
}

// Positions travel as fractions of the controller's 1280 x 720 view and land on the
// controlled side's 1920 x 1080 display.
TEST_F(Session, PointerInputLandsScaledOnTheControlledDesktop) {
  std::vector<std::string> pointer;
  for (const std::string& line : run_->bob)
    if (line.rfind("desktop mouse", 0) == 0 || line.rfind("desktop scroll", 0) == 0) pointer.push_back(line);
  std::vector<std::string> expected = {
      "desktop mouse moved at (300,135) button=1 click=0 tap=0",
      "desktop mouse moved at (960,540) button=1 click=0 tap=0",
      "desktop mouse left-down at (960,540) button=0 click=0 tap=0",
      "desktop mouse left-up at (960,540) button=0 click=0 tap=0",
      "desktop mouse left-down at (300,135) button=0 click=2 tap=0",
      "desktop mouse left-up at (300,135) button=0 click=2 tap=0",
      "desktop mouse left-down at (300,135) button=0 click=2 tap=0",
      "desktop mouse left-up at (300,135) button=0 click=2 tap=0",
      "desktop mouse right-down at (1500,1012) button=1 click=0 tap=0",
      "desktop mouse right-up at (1500,1012) button=1 click=0 tap=0",
      "desktop mouse left-down at (150,270) button=0 click=0 tap=0",
      "desktop mouse left-dragged at (450,540) button=0 click=0 tap=0",
      "desktop mouse left-dragged at (600,675) button=0 click=0 tap=0",
      "desktop mouse left-up at (750,810) button=0 click=0 tap=0",
      "desktop scroll amount=-5 units=0 wheels=1 tap=0",
      "desktop scroll amount=5 units=0 wheels=1 tap=0",
  };
  EXPECT_EQ(pointer, expected);
}

// Keys go through the main queue, so they are checked apart from the pointer events.
TEST_F(Session, TypedKeysAndPasteKeysReachTheControlledDesktop) {
  std::vector<std::string> expected = {
      "desktop key 0x04 down flags=0x20000 tap=1 source=1 main-queue",  // H
      "desktop key 0x04 up flags=0x20000 tap=1 source=1 main-queue",
      "desktop key 0x22 down flags=0x0 tap=1 source=1 main-queue",  // i
      "desktop key 0x22 up flags=0x0 tap=1 source=1 main-queue",
      "desktop key 0x12 down flags=0x20000 tap=1 source=1 main-queue",  // !
      "desktop key 0x12 up flags=0x20000 tap=1 source=1 main-queue",
      "desktop key 0x00 down flags=0x80000 tap=1 source=1 main-queue",  // option-a
      "desktop key 0x00 up flags=0x80000 tap=1 source=1 main-queue",
      "desktop key 0x24 down flags=0x0 tap=1 source=1 main-queue",  // return
      "desktop key 0x24 up flags=0x0 tap=1 source=1 main-queue",
      "desktop key 0x09 down flags=0x40000 tap=1 source=1 main-queue",  // control-v, text
      "desktop key 0x09 up flags=0x40000 tap=1 source=1 main-queue",
      "desktop key 0x09 down flags=0x40000 tap=1 source=1 main-queue",  // control-v, file
      "desktop key 0x09 up flags=0x40000 tap=1 source=1 main-queue",
      "desktop key 0x09 down flags=0x40000 tap=1 source=1 main-queue",  // the first of two in a row
      "desktop key 0x09 up flags=0x40000 tap=1 source=1 main-queue",
      "desktop key 0x09 down flags=0x40000 tap=1 source=1 main-queue",  // the second
      "desktop key 0x09 up flags=0x40000 tap=1 source=1 main-queue",
      "desktop key 0x09 down flags=0x40000 tap=1 source=1 main-queue",  // alice's, while bob sent his
      "desktop key 0x09 up flags=0x40000 tap=1 source=1 main-queue",
  };
  EXPECT_EQ(linesWith(run_->bob, "desktop key"), expected);
  // Nothing else was posted, and every CoreGraphics object was released.
  EXPECT_EQ(linesWith(run_->bob, "desktop received"),
            std::vector<std::string>{"desktop received 36 events: 26 for alice's input, 10 for the pastes' "
                                     "control-v (a down and an up each); 0 calls misused CoreGraphics, 0 of "
                                     "its objects were left unreleased:"});
}

TEST_F(Session, PastedTextAndFileLandOnTheControlledPasteboard) {
  std::string file = pastedFile(run_->bob, "notes-");
  // In a directory of the controlled side's own under its TMPDIR, under the sender's name.
  EXPECT_TRUE(std::regex_match(
      file, std::regex(run_->dir + "/wexlovek-[A-Za-z0-9]{6}/notes-" + run_->tag + "\\.txt")))
      << file;
  const std::string first = pastedFile(run_->bob, "first-in-a-row-");
  const std::string second = pastedFile(run_->bob, "second-in-a-row-");
  const std::string alices = pastedFile(run_->bob, "alice-to-bob-");
  std::vector<std::string> expected = {
      "pasteboard text=\"Hello from alice\"",  // after the text paste
      "pasteboard file=\"" + file + "\"",      // after each file paste
      "pasteboard file=\"" + first + "\"",    "pasteboard file=\"" + second + "\"",
      "pasteboard file=\"" + alices + "\"",
      "pasteboard file=\"" + alices + "\"",  // at the end
  };
  EXPECT_EQ(linesWith(run_->bob, "pasteboard"), expected);
  // Each whole, under its own name, in the same directory of the controlled side's own.
  EXPECT_EQ(linesWith(run_->bob, "file "),
            (std::vector<std::string>{
                "file " + file + " holds \"Meeting notes: ship on Friday.\\x0a\"",
                "file " + first + " holds \"The first of two in a row.\\x0a\"",
                "file " + second + " holds \"The second of two in a row.\\x0a\"",
                "file " + alices + " holds \"Sent by alice while bob sends his.\\x0a\"",
            }));
  const std::string dir = file.substr(0, file.rfind('/') + 1);
  for (const std::string& path : {first, second, alices}) EXPECT_EQ(path.rfind(dir, 0), 0u) << path;
}

// Two files in a row (the second refused while the first is on its way, then pasted once
// the first has arrived), then one each way at once: every file of alice's arrives whole under
// its own name at bob's, and bob's, sent at the same time, is refused at alice's, since bob
// does not control her. (The transport tests show that no local path goes out as a name.)
TEST_F(Session, FilesPastedInARowAndBothWaysAtOnceArriveWhole) {
  const std::string alices = run_->dir + "/alice-files/", bobs = run_->dir + "/bob-files/";
  EXPECT_EQ(linesWith(run_->alice, ">> remotePasteOp file"),
            (std::vector<std::string>{
                ">> remotePasteOp file " + alices + "notes-" + run_->tag + ".txt -> 0",
                ">> remotePasteOp file " + alices + "first-in-a-row-" + run_->tag + ".txt -> 0",
                ">> remotePasteOp file " + alices + "second-in-a-row-" + run_->tag + ".txt -> -4",
                ">> remotePasteOp file " + alices + "second-in-a-row-" + run_->tag + ".txt -> 0",
                ">> remotePasteOp file " + alices + "alice-to-bob-" + run_->tag + ".txt -> 0",
            }));
  EXPECT_EQ(
      linesWith(run_->bob, ">> remotePasteOp file"),
      std::vector<std::string>{">> remotePasteOp file " + bobs + "bob-to-alice-" + run_->tag + ".txt -> 0"});

  // Nothing of bob's landed at alice's.
  EXPECT_EQ(linesWith(run_->alice, "file "), std::vector<std::string>{});
  EXPECT_EQ(linesWith(run_->alice, "pasteboard"), std::vector<std::string>{});
  const std::string refusal = "file refused: the sender does not control this side";
  EXPECT_EQ(linesWith(run_->alice, "event 0 code 91 "),
            std::vector<std::string>{"event 0 code 91 " + refusal});
  // Bob refused nothing; alice refused only bob's file, under its plain name.
  for (const std::string& line : run_->bobOutput)
    EXPECT_EQ(line.find("file refused"), std::string::npos) << line;
  for (const std::string& line : run_->aliceOutput)
    if (line.find("file refused") != std::string::npos)
      EXPECT_NE(line.find(refusal), std::string::npos) << line;
}

TEST_F(Session, IntruderInjectsNothing) {
  std::vector<std::string> expected = {
      "logged in",
      "sent forged pointer input to bob",
      "sent forged key input to bob",
      "sent forged text paste to bob",
      "sent forged all three at once to bob",
      "sent forged acceptance in bob's name to alice",
      "sent forged quit request in alice's name to bob",
      "asked bob to quit control",
      "quit request accepted",
      "asked bob for control",
      "control request refused",
      "done",
  };
  EXPECT_EQ(run_->mallory, expected);
  // Each of its four input packets was stripped while the controller was the current peer;
  // the desktop and pasteboard checks above show that none of it got through.
  EXPECT_EQ(countWith(run_->bobOutput, "drop input from mallory: it does not control this side"), 4u);
  for (const std::string& line : run_->bob)
    EXPECT_EQ(line.find("intruder was here"), std::string::npos) << line;
  // Its packets in the others' names were dropped whole; the event lists above show that
  // neither application heard of them.
  EXPECT_EQ(countWith(run_->aliceOutput, "drop packet from mallory: it speaks for bob"), 1u);
  EXPECT_EQ(countWith(run_->bobOutput, "drop packet from mallory: it speaks for alice"), 1u);
  // The demo names each outcome as the receiving side's library logged it.
  EXPECT_EQ(
      linesWith(run_->launcherOutput, "[alice's library] "),
      (std::vector<std::string>{"[alice's library] dropped a packet from mallory: it speaks for bob",
                                "[alice's library] refused input from bob: it does not control this side",
                                "[alice's library] refused input from bob: it does not control this side",
                                "[alice's library] refused input from bob: it does not control this side"}));
  std::vector<std::string> bobRefusals = linesWith(run_->launcherOutput, "[bob's library] ");
  std::sort(bobRefusals.begin(), bobRefusals.end());
  EXPECT_EQ(bobRefusals, (std::vector<std::string>{
                             "[bob's library] dropped a packet from mallory: it speaks for alice",
                             "[bob's library] refused input from mallory: it does not control this side",
                             "[bob's library] refused input from mallory: it does not control this side",
                             "[bob's library] refused input from mallory: it does not control this side",
                             "[bob's library] refused input from mallory: it does not control this side"}));
}

}  // namespace
}  // namespace e2e
