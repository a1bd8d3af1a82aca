// Who may do what in a session: what each kind of payload needs of its sender, how asks,
// grants, acceptances and quits move the session, and what admitting a packet strips.
#include "transport/session_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vek_test_packets/packets.h"

namespace dispatcher_test {
namespace {

using wexlo::vek::RCPacket;
using wexlo::vek::SessionRules;
using Payload = SessionRules::Payload;
using Control = SessionRules::Control;

// What each sender may deliver, as "input notice request answer" with "-" for refused.
std::string mayDeliver(const SessionRules& rules, const std::string& sender) {
  // Fixes the slot order of the result, so a sender allowed only answers yields "- - - answer" and
  // one refused everything yields "- - - -".
  const std::pair<Payload, const char*> kinds[] = {{Payload::kInput, "input"},
                                                   {Payload::kSessionNotice, "notice"},
                                                   {Payload::kInfoRequest, "request"},
                                                   {Payload::kInfoAnswer, "answer"}};
  std::string out;
  for (const auto& kind : kinds) {
    // A space before each slot but the first, so four slots always give three separators.
    if (!out.empty()) out += " ";
    // Each payload kind is judged on its own by allows; a refused kind leaves "-" in its slot
    // rather than dropping it.
    out += rules.allows(sender, kind.first) ? kind.second : "-";
  }
  return out;
}

// Table-driven: each case builds a fresh SessionRules with its own setup, then checks the
// resulting control and, for each listed sender, the four-slot string from mayDeliver.
TEST(SessionRules, EachPayloadNeedsItsSender) {
  struct Case {
    const char* name;
    std::function<void(SessionRules&)> setUp;
    Control control;
    // Each pair is a sender name and the exact mayDeliver string expected for it; the empty name
    // is tried as a sender too.
    std::vector<std::pair<std::string, std::string>> senders;  // sender, what it may deliver
  } cases[] = {
      {"no session", [](SessionRules&) {}, Control::kNone, {{"bob", "- - - -"}, {"", "- - - -"}}},
      {"this side granted bob control",
       [](SessionRules& r) { r.grant("bob"); },
       Control::kPeerControlsThisSide,
       {{"bob", "input notice request answer"}, {"carol", "- - - -"}, {"", "- - - -"}}},
      {"bob granted this side control",
       [](SessionRules& r) {
         // The acceptance only moves control because an ask to bob is open first; without the ask
         // it would be stripped, as the next test shows.
         r.ask("bob");
         RCPacket accept = vektest::controlAnswer("bob", "", true);
         r.admit("bob", accept);
       },
       Control::kThisSideControlsPeer,
       {{"bob", "- notice request answer"}, {"carol", "- - - -"}}},
      {"this side asked carol and granted bob control",
       [](SessionRules& r) {
         // Carol's open ask survives bob's grant and lets her deliver answers only, while bob as
         // controller may deliver everything.
         r.ask("carol");
         r.grant("bob");
       },
       Control::kPeerControlsThisSide,
       {{"bob", "input notice request answer"}, {"carol", "- - - answer"}, {"dave", "- - - -"}}},
      {"the session with bob ended",
       [](SessionRules& r) {
         r.grant("bob");
         // Ending the current peer's session drops control to kNone and refuses bob every payload.
         r.endSession("bob");
       },
       Control::kNone,
       {{"bob", "- - - -"}}},
      {"a quit with carol leaves bob's session",
       [](SessionRules& r) {
         r.grant("bob");
         // endSession with a name that is not the current peer, including the empty name, leaves
         // bob's session and control untouched.
         r.endSession("carol");
         r.endSession("");
       },
       Control::kPeerControlsThisSide,
       {{"bob", "input notice request answer"}}},
      {"granting carol takes control from bob",
       [](SessionRules& r) {
         r.grant("bob");
         // A second grant replaces the controller instead of adding one: bob is refused everything
         // afterwards.
         r.grant("carol");
       },
       Control::kPeerControlsThisSide,
       {{"bob", "- - - -"}, {"carol", "input notice request answer"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object per case, so one case's setup cannot leak into the next.
    SessionRules rules;
    c.setUp(rules);
    EXPECT_EQ(rules.control(), c.control);
    for (const auto& sender : c.senders)
      EXPECT_EQ(mayDeliver(rules, sender.first), sender.second) << sender.first;
  }
}

TEST(SessionRules, AnAcceptanceCountsOnceAndOnlyForAnOpenAsk) {
  SessionRules rules;
  // ask returns true only when it opens a new ask; asking the same peer again returns false.
  EXPECT_TRUE(rules.ask("bob"));
  EXPECT_FALSE(rules.ask("bob")) << "already open";

  // Carol was never asked, so admit clears her ctrlreq flag and no session starts.
  RCPacket unasked = vektest::controlAnswer("carol", "", true);
  rules.admit("carol", unasked);
  EXPECT_FALSE(unasked.hasctrlreq()) << "an acceptance nobody asked for is stripped";
  EXPECT_EQ(rules.currentPeer(), "");

  // Bob's acceptance matches the open ask, so the flag stays, bob becomes the peer and this side
  // takes control.
  RCPacket accepted = vektest::controlAnswer("bob", "", true);
  rules.admit("bob", accepted);
  EXPECT_TRUE(accepted.hasctrlreq());
  EXPECT_EQ(rules.currentPeer(), "bob");
  EXPECT_EQ(rules.control(), Control::kThisSideControlsPeer);
  EXPECT_FALSE(rules.allows("bob", Payload::kInput)) << "this side drives bob, not the other way";

  RCPacket again = vektest::controlAnswer("bob", "", true);
  // The acceptance used up bob's ask; after the session ends, a second acceptance has no ask to
  // match and is stripped.
  rules.endSession("bob");
  rules.admit("bob", again);
  EXPECT_FALSE(again.hasctrlreq()) << "one ask, one acceptance";
  EXPECT_EQ(rules.currentPeer(), "");
}

// Each case opens an ask to bob, ends it one way, then checks that bob may no longer deliver
// answers and that a late acceptance starts nothing.
TEST(SessionRules, RefusalsQuitsAndWithdrawalsEndAnAsk) {
  const struct {
    const char* name;
    std::function<void(SessionRules&)> end;
  } cases[] = {
      {"refused",
       [](SessionRules& r) {
         // An answer with accept false is a refusal.
         RCPacket p = vektest::controlAnswer("bob", "", false);
         r.admit("bob", p);
       }},
      {"quit request",
       [](SessionRules& r) {
         RCPacket p = vektest::quitRequest("bob", "");
         r.admit("bob", p);
       }},
      {"quit answer",
       [](SessionRules& r) {
         RCPacket p = vektest::quitAnswer("bob", "", true);
         r.admit("bob", p);
       }},
      {"withdrawn", [](SessionRules& r) { r.endAsk("bob"); }},
      {"started over", [](SessionRules& r) { r.startOver(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRules rules;
    rules.ask("bob");
    c.end(rules);
    EXPECT_FALSE(rules.allows("bob", Payload::kInfoAnswer));
    RCPacket late = vektest::controlAnswer("bob", "", true);
    rules.admit("bob", late);
    EXPECT_EQ(rules.currentPeer(), "");
  }
}

// Quit answers from others pass through untouched but do not end the session; bob's own quit
// request does not end it either, while his quit answer does even when it refuses.
TEST(SessionRules, OnlyTheCurrentPeersQuitAnswerEndsTheSession) {
  SessionRules rules;
  rules.grant("bob");
  RCPacket fromCarol = vektest::quitAnswer("carol", "", true);
  rules.admit("carol", fromCarol);
  EXPECT_TRUE(fromCarol.hasquitreq()) << "a quit answer is news from anyone";
  EXPECT_EQ(rules.currentPeer(), "bob");
  RCPacket request = vektest::quitRequest("bob", "");
  rules.admit("bob", request);
  EXPECT_EQ(rules.currentPeer(), "bob") << "a quit request waits for this side's answer";
  RCPacket refusing = vektest::quitAnswer("bob", "", false);
  rules.admit("bob", refusing);
  EXPECT_EQ(rules.currentPeer(), "");
  EXPECT_EQ(rules.control(), Control::kNone);
}

// A new transport ends the control this side granted, but not the control it was granted:
// the controller's input goes on reaching the peer once its engine is back.
TEST(SessionRules, StartingOverEndsWhatThisSideGrantedOnly) {
  SessionRules granted;
  granted.grant("alice");
  // After startOver the granted peer stays current, but control drops to kNone and input is
  // refused while notices, requests and answers still pass.
  granted.startOver();
  EXPECT_EQ(granted.currentPeer(), "alice");
  EXPECT_EQ(granted.control(), Control::kNone);
  EXPECT_EQ(mayDeliver(granted, "alice"), "- notice request answer");

  SessionRules controlling;
  controlling.ask("bob");
  RCPacket accept = vektest::controlAnswer("bob", "", true);
  controlling.admit("bob", accept);
  ASSERT_EQ(controlling.control(), Control::kThisSideControlsPeer);
  // A session in which this side controls bob survives startOver with peer and control unchanged.
  controlling.startOver();
  EXPECT_EQ(controlling.currentPeer(), "bob");
  EXPECT_EQ(controlling.control(), Control::kThisSideControlsPeer);
}

// Whom this side deals with at all, as the message cipher asks before deciphering anything.
TEST(SessionRules, OnlyThePeersOfASessionOrAnAskAreExpected) {
  SessionRules rules;
  // With neither session nor ask, any sender is expected, so a first control request can arrive.
  EXPECT_TRUE(rules.expectsMessagesFrom("carol")) << "with no session, anyone may ask for control";
  rules.ask("bob");
  EXPECT_TRUE(rules.expectsMessagesFrom("bob"));
  // An open ask narrows the expected senders to the asked peer.
  EXPECT_FALSE(rules.expectsMessagesFrom("carol"));
  rules.endAsk("bob");
  rules.grant("dave");
  EXPECT_TRUE(rules.expectsMessagesFrom("dave"));
  EXPECT_FALSE(rules.expectsMessagesFrom("bob"));
  // The empty name is not expected while a session with dave stands.
  EXPECT_FALSE(rules.expectsMessagesFrom(""));
  rules.endSession("dave");
  // Ending the session reopens messages to anyone.
  EXPECT_TRUE(rules.expectsMessagesFrom("carol"));
}

// Every payload a sender may not deliver goes; the rest stands, judged by the session as it
// was before the packet.
TEST(SessionRules, AdmittingStripsWhatTheSenderMayNotDeliver) {
  // Sets every payload that kept reports except info, which comes from the two dedicated packets
  // below.
  RCPacket all;
  all.set_hasmousedata(true);
  all.add_mousedata();
  all.set_haskbdata(true);
  all.add_kbdata();
  all.set_haspastemsg(true);
  all.mutable_pastemsg()->set_message("text");
  all.set_hasrmousestat(true);
  // kept treats any value above -1 as a held control, so stripping it must bring the value to -1
  // or lower.
  all.set_holdcontrol(1);
  all.set_hascustommsg(true);
  all.set_hasbroadcast(true);
  RCPacket request = vektest::remoteInfoRequest("", "");
  RCPacket answer = vektest::remoteInfoAnswer("", "", 0, 0);

  // Lists surviving payloads in a fixed order with a trailing space; a payload counts while either
  // its flag or its data remains, so stripping has to clear both.
  auto kept = [](const RCPacket& p) {
    std::string out;
    if (p.hasmousedata() || p.mousedata_size() > 0) out += "pointer ";
    if (p.haskbdata() || p.kbdata_size() > 0) out += "keys ";
    if (p.haspastemsg() || p.has_pastemsg()) out += "paste ";
    if (p.hasrmousestat()) out += "cursor ";
    if (p.holdcontrol() > -1) out += "hold ";
    if (p.hasinforeq()) out += "info ";
    if (p.hascustommsg()) out += "custom ";
    if (p.hasbroadcast()) out += "broadcast ";
    return out;
  };
  // controlled: bob controls this side. controlling: this side controls bob and also has an open
  // ask to carol.
  SessionRules controlled;
  controlled.grant("bob");
  SessionRules controlling;
  controlling.ask("bob");
  RCPacket accept = vektest::controlAnswer("bob", "", true);
  controlling.admit("bob", accept);
  controlling.ask("carol");

  // The rules are held by reference, so every case runs against the same two objects in table
  // order.
  const struct {
    const char* name;
    SessionRules& rules;
    std::string sender;
    const RCPacket& packet;
    std::string left;
  } cases[] = {
      {"controller, everything", controlled, "bob", all, "pointer keys paste cursor hold custom broadcast "},
      {"stranger, everything", controlled, "carol", all, "custom broadcast "},
      {"controlled side, everything", controlling, "bob", all, "cursor hold custom broadcast "},
      {"controller's remote-info request", controlled, "bob", request, "info "},
      {"stranger's remote-info request", controlled, "carol", request, ""},
      {"controlled side's remote-info answer", controlling, "bob", answer, "info "},
      {"asked peer's remote-info answer", controlling, "carol", answer, "info "},
      {"stranger's remote-info answer", controlling, "dave", answer, ""},
  };
  for (const auto& c : cases) {
    // admit changes the packet it is given, so each case works on a copy and the shared packets
    // stay whole for later cases.
    RCPacket copy = c.packet;
    c.rules.admit(c.sender, copy);
    // Expected strings: custom and broadcast survive from anyone, a controlled peer keeps only
    // cursor and hold beside them, and an info answer survives from bob or the asked carol but not
    // from dave.
    EXPECT_EQ(kept(copy), c.left) << c.name;
  }
}

}  // namespace
}  // namespace dispatcher_test
