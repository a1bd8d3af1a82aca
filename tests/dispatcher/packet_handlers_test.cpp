// Every payload of a received packet: the events, codes and texts it raises and the
// engine callbacks it makes, in order.
#include <cmath>
#include <limits>

#include "dispatcher_fixture.h"

namespace dispatcher_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Packets to "me", on the heap as the dispatcher takes them.
RCPacket* controlRequest(const std::string& from) {
  return owned(vektest::controlRequest(from, "me"));
}

RCPacket* controlAnswer(const std::string& from, bool accept) {
  return owned(vektest::controlAnswer(from, "me", accept));
}

RCPacket* quitRequest(const std::string& from) {
  return owned(vektest::quitRequest(from, "me"));
}

RCPacket* quitAnswer(const std::string& from, bool accept) {
  return owned(vektest::quitAnswer(from, "me", accept));
}

RCPacket* holdPacket(int hold) {
  return owned(vektest::holdNotice(hold));
}

// The int is cast straight to CursorType, so codes such as 11 reach the handler as plain numbers.
RCPacket* cursorPacket(int cursor, float px, float py, const std::string& from) {
  return owned(vektest::cursorReport(from, static_cast<CursorType>(cursor), px, py));
}

RCPacket* broadcastPacket(const std::vector<std::pair<float, float>>& points) {
  std::vector<MouseEvent> moves;
  for (const auto& pt : points) moves.push_back(vektest::pointerEvent(MET_MOVE, pt.first, pt.second));
  return owned(vektest::pointerBroadcast(moves));
}

// The pasted flag changes the event: 1 gives only the peer id, while 0 adds os, ver, w and h.
RCPacket* infoAnswerPacket(int pasted) {
  return owned(vektest::remoteInfoAnswer("dave", "me", 1920, 1080, pasted));
}

RCPacket* pastePacket(const std::string& text) {
  return owned(vektest::textPaste(text));
}

// A packet parsed from zero bytes; the case that uses it shows such a packet reads as a release
// notice, whereas newPacket's packets carry no hold notice unless one is set.
RCPacket* zeroBytePacket() {
  RCPacket* p = new RCPacket();
  EXPECT_EQ(MessageFactory::parse("", 0, p), 0);
  return p;
}

// One payload to handle and the describe() lines it must raise; an empty list means nothing may be
// raised.
struct Case {
  const char* name;
  std::function<RCPacket*()> packet;
  std::vector<std::string> raised;  // in order, as describe() prints them
};

TEST_F(DispatcherTest, EachPayloadRaisesItsEventAndText) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Requests carry answer false and a fixed msg; answers carry answer true and msg "1" or "0" for
  // accept or refuse, and only an accepting control answer calls the peer callback, before its
  // event.
  const Case cases[] = {
      {"control request",
       [] { return controlRequest("alice"); },
       {R"(event 13 0 {"peer":"alice","answer":false,"msg":"screen control request"})"}},
      {"accepting control answer: the peer callback goes first",
       [] { return controlAnswer("bob", true); },
       {"peer bob", R"(event 13 0 {"peer":"bob","answer":true,"msg":"1"})"}},
      {"refusing control answer",
       [] { return controlAnswer("bob", false); },
       {R"(event 13 0 {"peer":"bob","answer":true,"msg":"0"})"}},
      {"quit request",
       [] { return quitRequest("alice"); },
       {R"(event 14 0 {"peer":"alice","answer":false,"msg":"quit screen control"})"}},
      {"accepting quit answer makes no callback",
       [] { return quitAnswer("bob", true); },
       {R"(event 14 0 {"peer":"bob","answer":true,"msg":"1"})"}},
      {"refusing quit answer",
       [] { return quitAnswer("bob", false); },
       {R"(event 14 0 {"peer":"bob","answer":true,"msg":"0"})"}},
      {"hold", [] { return holdPacket(1); }, {R"(event 15 0 {"hold":true})"}},
      {"release", [] { return holdPacket(0); }, {R"(event 15 0 {"hold":false})"}},
      {"any positive hold value holds", [] { return holdPacket(7); }, {R"(event 15 0 {"hold":true})"}},
      {"no hold notice", [] { return holdPacket(-1); }, {}},
      {"other negative hold values", [] { return holdPacket(-9); }, {}},
      {"zero bytes read as a release notice", zeroBytePacket, {R"(event 15 0 {"hold":false})"}},
      {"control request and hold in one packet",
       [] {
         // Both payloads raise their events, the control request's before the hold event.
         RCPacket* p = controlRequest("alice");
         p->set_holdcontrol(1);
         return p;
       },
       {R"(event 13 0 {"peer":"alice","answer":false,"msg":"screen control request"})",
        R"(event 15 0 {"hold":true})"}},
      {"payload without its flag is ignored",
       [] {
         // Clearing the has-flag alone suppresses the payload, even though its fields stay filled.
         RCPacket* p = controlRequest("alice");
         p->set_hasctrlreq(false);
         return p;
       },
       {}},
      {"cursor report scaled to the local constraints",
       [] { return cursorPacket(1, 0.5f, 0.25f, "carol"); },
       {R"(event 16 0 {"cursor":1,"x":960,"y":270,"peer":"carol"})"}},
      {"cursor report at the far edge",
       [] { return cursorPacket(11, 1.0f, 1.0f, "carol"); },
       {R"(event 16 0 {"cursor":11,"x":1920,"y":1080,"peer":"carol"})"}},
      {"cursor report with a position no int holds",
       [nan] { return cursorPacket(1, nan, 0.5f, "carol"); },
       {}},
      {"broadcast without points", [] { return broadcastPacket({}); }, {R"(event 17 0 {"data":[]})"}},
      {"broadcast points",
       [] {
         // 0.5 of 1920x1080 gives 960,540; 0.25 and 0.75 give 480,810.
         return broadcastPacket({{0.5f, 0.5f}, {0.25f, 0.75f}});
       },
       {R"(event 17 0 {"data":[{"x":960,"y":540},{"x":480,"y":810}]})"}},
      {"broadcast point no int holds is left out",
       [] {
         // 1e30 times 1920 overflows int, so that point alone is dropped and the list keeps the
         // rest, whereas a cursor report with such a position raises nothing at all.
         return broadcastPacket({{1e30f, 0.5f}, {0.5f, 0.5f}});
       },
       {R"(event 17 0 {"data":[{"x":960,"y":540}]})"}},
      {"remote-info answer after a paste",
       [] { return infoAnswerPacket(1); },
       {R"(event 0 0 {"peer":"dave"})"}},
      {"remote-info answer",
       [] { return infoAnswerPacket(0); },
       {R"(event 0 0 {"peer":"dave","os":"","ver":"","w":1920,"h":1080})"}},
      {"custom message text is passed unchanged",
       [] { return customPacket("say \"hi\"\\"); },
       {"event 8 10000 say \"hi\"\\"}},
      {"ids cannot add fields to the JSON text",
       [] { return controlRequest("x\",\"answer\":true,\"msg\":\"1"); },
       {R"(event 13 0 {"peer":"x\",\"answer\":true,\"msg\":\"1","answer":false,"msg":"screen control request"})"}},
      {"backslashes and control characters in ids are escaped",
       [] { return cursorPacket(0, 0.f, 0.f, std::string("a\\b\n\x01", 5)); },
       {R"(event 16 0 {"cursor":0,"x":0,"y":0,"peer":"a\\b\n\u0001"})"}},
  };
  // One started worker serves every case; handle fences each case with its own marker, so one
  // case's entries do not mix with the next.
  make().start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> raised;
    // handle drops cursor entries, so only events, peer callbacks and engine calls are compared.
    for (const Entry& e : handle(c.packet())) raised.push_back(describe(e));
    EXPECT_THAT(raised, ElementsAreArray(c.raised));
  }
}

// The session rules see each packet with the sender the service reported, on the worker,
// after every packet queued before it; what they strip is not applied.
TEST_F(DispatcherTest, PacketsWithAReportedSenderAreAdmittedByTheSessionRulesBeforeTheyAreApplied) {
  // bob starts as the current peer; dave has been asked for control.
  SessionRules rules;
  rules.grant("bob");
  rules.ask("dave");
  AsyncNotifier& n = make();
  n.set_session_rules(&rules);
  n.start();
  // Applied, since bob is the current peer; the next one, from mallory, is dropped.
  n.push_packet_from("bob", holdPacket(1));
  n.push_packet_from("mallory", holdPacket(1));
  n.push_packet(holdPacket(0));                               // no sender reported: applied as it is
  // Dropped because carol was never asked; dave's accepting answer is applied, calling the peer
  // callback and making dave the current peer.
  n.push_packet_from("carol", controlAnswer("carol", true));  // never asked
  n.push_packet_from("dave", controlAnswer("dave", true));
  // Dropped because dave has replaced bob; dave's release below is applied.
  n.push_packet_from("bob", holdPacket(1));  // no longer the current peer
  n.push_packet_from("dave", holdPacket(0));
  n.push_packet(customPacket("end"));
  ASSERT_TRUE(trace_.waitForText("end"));
  EXPECT_THAT(trace_.lines(),
              ElementsAre(R"(event 15 0 {"hold":true})", R"(event 15 0 {"hold":false})", "peer dave",
                          R"(event 13 0 {"peer":"dave","answer":true,"msg":"1"})",
                          R"(event 15 0 {"hold":false})", "event 8 10000 end"));
  EXPECT_EQ(rules.currentPeer(), "dave");
}

// A 3000-character id and a 70-point broadcast must each come out as one complete JSON text, not
// cut short.
TEST_F(DispatcherTest, LongTextsStayWholeJson) {
  make().start();
  std::string id(3000, 'z');
  std::vector<Entry> raised = handle(controlRequest(id));
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].text, "{\"peer\":\"" + id + "\",\"answer\":false,\"msg\":\"screen control request\"}");

  std::vector<std::pair<float, float>> points(70, {0.5f, 0.5f});
  raised = handle(broadcastPacket(points));
  ASSERT_EQ(raised.size(), 1u);
  std::string list;
  // Commas join the points, with none before the first.
  for (size_t i = 0; i < points.size(); ++i) list += std::string(i ? "," : "") + R"({"x":960,"y":540})";
  EXPECT_EQ(raised[0].text, "{\"data\":[" + list + "]}");
}

// A zero or negative width or height makes cursor reports and broadcasts raise event 1 with code
// 8002 instead of their own event, with a text naming the width and height.
TEST_F(DispatcherTest, UnsetConstraintsTurnCursorReportsAndBroadcastsIntoTheSizeError) {
  struct SizeCase {
    int w, h;
    std::string text;
  } sizes[] = {
      {0, 0, "invalid screen size, w:0, h:0"},
      {0, 1080, "invalid screen size, w:0, h:1080"},
      {1920, -1, "invalid screen size, w:1920, h:-1"},
  };
  make().start();
  for (const SizeCase& s : sizes) {
    SCOPED_TRACE(s.text);
    MessageFactory::updateConstraints(s.w, s.h);
    // The new constraints take effect on the running worker without a restart.
    for (RCPacket* p : {cursorPacket(1, 0.5f, 0.5f, "carol"), broadcastPacket({{0.5f, 0.5f}})}) {
      std::vector<Entry> raised = handle(p);
      ASSERT_EQ(raised.size(), 1u);
      EXPECT_EQ(describe(raised[0]), "event 1 8002 " + s.text);
    }
  }
}

// The request raises no event; instead the engine callback gets a reply whose ids are copied as
// received, whose size comes from the constraints (here 1280x720), and whose os fields are empty
// with answer false.
TEST_F(DispatcherTest, RemoteInfoRequestIsAnsweredThroughTheEngineWithoutAnEvent) {
  MessageFactory::updateConstraints(1280, 720);
  make().start();
  std::vector<Entry> raised = handle(owned(vektest::remoteInfoRequest("asker", "me-as-addressed")));
  ASSERT_EQ(raised.size(), 1u);
  ASSERT_EQ(raised[0].what, "info");
  const RemoteInfoReqRes& info = raised[0].info;
  EXPECT_EQ(info.fromid(), "asker");  // the engine answers it only when it is the current peer
  EXPECT_EQ(info.toid(), "me-as-addressed");
  EXPECT_EQ(info.os(), "");
  EXPECT_EQ(info.osver(), "");
  EXPECT_EQ(info.screenw(), 1280);
  EXPECT_EQ(info.screenh(), 720);
  EXPECT_FALSE(info.answer());
}

TEST_F(DispatcherTest, PastedTextReachesThePasteboardAndThePasteKeyBeforeEvent12) {
  std::vector<desktop::PasteboardItem> board;
  size_t pendingKeys = 0;
  // The hook runs on the worker as event 12 is raised and records the pasteboard and the main
  // queue at that moment, which shows both were done before the event.
  trace_.setHook([&](const Entry& e) {
    if (e.what == "event" && e.event == VEK_EVENT_REMOTE_PASTE) {
      board = desktop::pasteboard();
      pendingKeys = desktop::pendingMainQueue();
    }
  });
  make().start();
  std::string text(16000, 'q');  // longer than a log record: still pasted whole
  text += " \"end\"";
  std::vector<Entry> raised = handle(pastePacket(text));
  ASSERT_EQ(raised.size(), 1u);
  // The paste raises event 12 with the text done, not the pasted text.
  EXPECT_EQ(describe(raised[0]), "event 12 0 done");
  ASSERT_EQ(board.size(), 1u);
  EXPECT_FALSE(board[0].is_file);
  EXPECT_EQ(board[0].value, text);
  EXPECT_EQ(pendingKeys, 1u);  // the press is queued for the main thread

  // Draining posts the queued press as a key down then a key up, both with the same code and
  // flags.
  desktop::drainMainQueue();
  std::vector<desktop::PostedEvent> posted = desktop::journal();
  ASSERT_EQ(posted.size(), 2u);
  for (const desktop::PostedEvent& e : posted) {
    EXPECT_EQ(e.kind, desktop::PostedEvent::kKeyboard);
    EXPECT_EQ(e.key_code, 0x09);   // V
    EXPECT_EQ(e.flags, 0x40000u);  // control
  }
  EXPECT_TRUE(posted[0].key_down);
  EXPECT_FALSE(posted[1].key_down);
}

// No sender of this system pastes more than its packet holds, an empty text pastes nothing,
// and a NUL would cut the text on the pasteboard: each changes nothing and presses no key.
TEST_F(DispatcherTest, PasteTextsThatCannotBePastedWholeChangeNothing) {
  // Refused texts: 20000 bytes, 16385 bytes (one over the 16384 limit), the empty text, and 12
  // bytes with a NUL after before.
  make().start();
  const std::string refused[] = {std::string(20000, 'q'), std::string(16385, 'q'), "",
                                 std::string("before\0after", 12)};
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.size());
    EXPECT_TRUE(handle(pastePacket(text)).empty());
    desktop::drainMainQueue();
    // After draining, an empty journal shows no paste key was queued, and an empty pasteboard
    // shows nothing was written.
    EXPECT_TRUE(desktop::journal().empty());
    EXPECT_TRUE(desktop::pasteboard().empty());
  }
  // The longest any sender could send still goes.
  EXPECT_THAT(handle(pastePacket(std::string(16384, 'q'))), testing::SizeIs(1));
  // Exactly 16384 bytes lands whole on the pasteboard.
  ASSERT_EQ(desktop::pasteboard().size(), 1u);
  EXPECT_EQ(desktop::pasteboard()[0].value.size(), 16384u);
}

}  // namespace
}  // namespace dispatcher_test
