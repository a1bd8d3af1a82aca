// Clients that misbehave or go away: each is closed and logged out with a log line, and the
// relay keeps serving the others.
#include <WexloKivKit/WexloKivKit.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "relay_fixture.h"

namespace relay_test {
namespace {

using namespace wexlo::kiv;

class RelayRobustness : public RelayFixture {};

// Each case opens a raw connection that logs in as mallory and then sends one bad frame. The test
// checks three things: the relay closes that connection, the relay logs why, and the relay logs
// mallory out. Between cases, the watcher's own traffic shows the relay still serves it.
TEST_F(RelayRobustness, ABadFrameClosesOnlyItsClientAndLogsItOut) {
  RelayFrame reply;
  // A well-formed frame whose op is Reply, which a client may not send, since only the relay
  // answers requests.
  reply.op = RelayOp::Reply;
  std::string unknownOp = encodeRelayFrame(RelayFrame());
  // Overwriting the first byte of a default frame's body gives an op the relay reports as unknown.
  unknownOp[0] = 99;
  std::string longString = encodeRelayFrame(RelayFrame());
  longString[17] = '\x10';  // the first string claims far more than the frame holds
  // Each case pairs the raw bytes to send with the log line they must cause.
  struct Case {
    const char* name;
    std::string bytes;
    std::string logged;  // after "client N: "
  } cases[] = {
      {"oversized", lengthPrefix(0xffffffffu), "frame too large (4294967295 > 33554432 bytes), closing"},
      {"one past the limit", lengthPrefix(kMaxRelayFrameBytes + 1),
       "frame too large (33554433 > 33554432 bytes), closing"},
      {"empty body", framed(""), "malformed frame (op is cut short), closing"},
      {"unknown op", framed(unknownOp), "malformed frame (op is unknown), closing"},
      {"string past the end", framed(longString),
       "malformed frame (first string runs past the end), closing"},
      {"a reply as a request", framed(encodeRelayFrame(reply)),
       "malformed frame (reply is not a request), closing"},
      {"ends inside a frame", lengthPrefix(100) + "short", "connection ended inside a frame, closing"},
  };

  RecordingEndpoint bob;
  auto watcher = client();  // client 1
  watcher->login("bob", &bob);
  // The watcher is client 1 and each raw connection is a new client. Pre-incrementing from 1 names
  // the first case "client 2", the second "client 3", and so on.
  int id = 1;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "client " + std::to_string(++id);
    // Declared inside the loop, so each case's socket is closed at the end of its iteration.
    RawClient mallory(socket);
    ASSERT_TRUE(mallory.ok());
    // Logging in first means closing the connection must also undo a log-in, which the "logged out
    // mallory" line then shows.
    ASSERT_TRUE(mallory.logIn("mallory"));
    EXPECT_TRUE(watcher->isOnline("mallory"));

    ASSERT_TRUE(mallory.sendBytes(c.bytes));
    // This case announces 100 bytes but sends 5. Half-closing the write side gives the relay
    // end-of-stream inside the frame; otherwise it would just wait for the other 95 bytes.
    if (std::string(c.name) == "ends inside a frame") shutdown(mallory.fd(), SHUT_WR);
    EXPECT_TRUE(mallory.closedByRelay());
    EXPECT_TRUE(log.waitFor(name + ": " + c.logged));
    EXPECT_TRUE(log.waitFor(name + ": logged out mallory"));
    EXPECT_FALSE(watcher->isOnline("mallory"));
    // The relay still serves everyone else.
    EXPECT_EQ(watcher->sendToPeer("bob", "bob", textPayload(c.name)), 0);
  }
  // Each case sent bob one peer message to himself, so bob must hold one delivery per case: seven.
  ASSERT_TRUE(bob.waitFor(sizeof(cases) / sizeof(cases[0])));
  EXPECT_TRUE(watcher->connected());
}

// The client is destroyed without logging out. The relay must treat the closed connection as a
// log-out and remove the user from every channel it had joined.
TEST_F(RelayRobustness, AClientThatGoesAwayIsLoggedOutAndLeavesItsChannels) {
  RecordingEndpoint alice, carol;
  auto a = client(), c = client();
  a->login("alice", &alice);
  c->login("carol", &carol);
  ASSERT_EQ(a->join("room", "alice", &alice), 0);
  ASSERT_EQ(c->join("room", "carol", &carol), 0);

  c.reset();  // the process ends without logging out
  // Alice joined first, so her first delivery is carol joining, and the second must be carol
  // leaving.
  ASSERT_TRUE(alice.waitFor(2));
  auto left = alice.all()[1];
  EXPECT_EQ(left.kind, "member");
  EXPECT_EQ(left.from, "carol");
  EXPECT_FALSE(left.joined);
  // a connected first and is client 1; c is client 2.
  EXPECT_TRUE(log.waitFor("client 2 disconnected"));
  EXPECT_TRUE(log.waitFor("client 2: logged out carol"));
  EXPECT_FALSE(a->isOnline("carol"));
  EXPECT_EQ(a->members("room"), std::vector<std::string>{"alice"});
  EXPECT_EQ(a->sendToPeer("alice", "carol", textPayload("x")), PEER_MESSAGE_ERR_PEER_UNREACHABLE);
}

// One client keeps sending to a peer that never reads. The relay must cap what it queues for that
// peer and close it, rather than buffer without bound.
TEST_F(RelayRobustness, AClientThatDoesNotReadIsCutOffInsteadOfFillingTheRelay) {
  KivRelayLimits limits;
  limits.maxQueuedBytes = 64 * 1024;
  // This replaces the relay SetUp started with one that has a fresh hub. Client numbering
  // restarts, so the sender is client 1 again.
  ASSERT_TRUE(startRelay(limits));
  RecordingEndpoint s;
  auto sender = client();  // client 1
  sender->login("s", &s);
  RawClient sink(socket);  // client 2: logs in, then never reads again
  ASSERT_TRUE(sink.logIn("sink"));

  KivPayload raw;
  raw.type = MESSAGE_TYPE_RAW;
  // Each payload is 32 KiB, half the 64 KiB queue limit, so a few unread ones past the socket
  // buffers are enough. The cap of 1000 sends bounds the loop at about 31 MiB.
  raw.data.assign(32 * 1024, 'q');
  // The socket's own buffers take some first; the relay's queue then passes its limit.
  int sent = 0;
  while (sent < 1000 && sender->sendToPeer("s", "sink", raw) == 0) ++sent;
  // A send fails once the sink has been cut off and logged out. The loop ending early shows the
  // cutoff happened.
  EXPECT_LT(sent, 1000);
  EXPECT_TRUE(log.waitFor("client 2: not reading what it is sent (over 65536 bytes queued), closing"));
  EXPECT_TRUE(log.waitFor("client 2: logged out sink"));
  EXPECT_FALSE(sender->isOnline("sink"));
}

// With at most two endpoints per connection, the third log-in on the same client exceeds the limit
// and closes the whole connection.
TEST_F(RelayRobustness, TooManyServicesInOneClientCloseIt) {
  KivRelayLimits limits;
  limits.maxEndpointsPerClient = 2;
  ASSERT_TRUE(startRelay(limits));
  RecordingEndpoint one, two, three;
  auto a = client();
  a->login("one", &one);
  a->login("two", &two);
  EXPECT_TRUE(a->isOnline("two"));
  EXPECT_NE(a->login("three", &three), 0);
  EXPECT_TRUE(log.waitFor("client 1: too many services (more than 2), closing"));
  EXPECT_TRUE(log.waitFor("client 1: logged out two"));
  EXPECT_FALSE(a->connected());
  // The services it did log in are told, and the next call connects afresh.
  ASSERT_TRUE(one.waitFor(1));
  EXPECT_EQ(one.all()[0].kind, "lost");
  EXPECT_FALSE(a->isOnline("one"));
  EXPECT_TRUE(a->connected());
}

// The 50 ms connect window makes reconnect attempts give up quickly. The five-minute reply
// deadline means a timeout cannot be what reports the loss.
TEST_F(RelayRobustness, WhenTheRelayGoesAwayItsServicesAreToldAndCallsFail) {
  RecordingEndpoint alice;
  KivRelayTiming timing;
  timing.connectWithin = std::chrono::milliseconds(50);
  timing.replyWithin = std::chrono::minutes(5);
  std::unique_ptr<SyncClient> a(new SyncClient(socket, timing));
  ASSERT_EQ(a->login("alice", &alice), 0);
  server->stop();
  EXPECT_TRUE(log.waitFor("client 1: logged out alice"));
  // Without a reply deadline to run out, the client learns from the connection itself.
  ASSERT_TRUE(alice.waitFor(1));
  EXPECT_EQ(alice.all()[0].kind, "lost");
  EXPECT_FALSE(a->connected());
  EXPECT_EQ(a->sendToPeer("alice", "bob", textPayload("x")), PEER_MESSAGE_ERR_FAILURE);
  // The stopped relay has removed its socket file, so reconnecting fails with ENOENT.
  EXPECT_TRUE(log.waitFor("cannot connect to " + socket + ": No such file or directory"));
  // Said once, by whichever noticed first: the reader or a failed write.
  auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "the relay closed the connection") +
                std::count(lines.begin(), lines.end(), "the connection to the relay broke"),
            1);
  EXPECT_EQ(a->join("room", "alice", &alice), JOIN_CHANNEL_ERR_FAILURE);
  EXPECT_EQ(a->sendToChannel("room", &alice, "alice", textPayload("x")), CHANNEL_MESSAGE_ERR_FAILURE);
  EXPECT_TRUE(a->members("room").empty());
  EXPECT_EQ(a->storeMedia("bytes"), "");
  std::string bytes;
  EXPECT_FALSE(a->fetchMedia("media-1", bytes));
  EXPECT_FALSE(a->isOnline("alice"));
  // Logging out after the loss must not produce a second delivery; the single "lost" stays the
  // only one.
  a->logout(&alice);
  EXPECT_EQ(alice.all().size(), 1u);
}

// Nothing listens at this path, so every connect attempt fails within the 50 ms window. Calls then
// fail without waiting for a reply deadline.
TEST_F(RelayRobustness, WithoutARelayTheClientGivesUpAfterItsWindow) {
  KivRelayTiming timing;
  timing.connectWithin = std::chrono::milliseconds(50);
  SyncClient lonely(dir.file("nobody.sock"), timing);
  EXPECT_FALSE(lonely.waitForConnection());
  EXPECT_TRUE(log.waitFor("cannot connect to " + dir.file("nobody.sock") + ": No such file or directory"));
  RecordingEndpoint alice;
  EXPECT_EQ(lonely.login("alice", &alice), LOGIN_ERR_TIMEOUT);
  EXPECT_EQ(lonely.sendToPeer("a", "b", textPayload("x")), PEER_MESSAGE_ERR_FAILURE);
  EXPECT_FALSE(lonely.connected());
}

TEST_F(RelayRobustness, StartLeavesOtherFilesAndLiveRelaysAlone) {
  auto other = wexlo::kiv::newLocalKivHub();
  // A relay already listening keeps its socket.
  KivRelayServer second(*other);
  // The fixture's relay is already listening on this socket, so a second start must refuse rather
  // than take the path over.
  EXPECT_FALSE(second.start(socket));
  EXPECT_TRUE(log.waitFor("a relay already listens on " + socket));
  // The first relay still accepts connections after the refused start.
  EXPECT_TRUE(client()->connected());

  // A regular file is never removed.
  const std::string file = dir.file("notes");
  std::ofstream(file) << "keep me";
  EXPECT_FALSE(second.start(file));
  EXPECT_TRUE(log.waitFor(file + " exists and is not a socket; leaving it alone"));
  std::ifstream in(file);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");

  // A socket left behind by a relay that died is taken over.
  server->stop();
  const std::string stale = dir.file("stale.sock");
  // Binding and closing without listening or unlinking leaves a socket file that no one listens
  // on, as a relay that died would leave.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof(address.sun_path), "%s", stale.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
  EXPECT_TRUE(second.start(stale));
  struct stat info;
  ASSERT_EQ(stat(stale.c_str(), &info), 0);
  // The relay restricts its socket to the owner: read and write, mode 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  second.stop();
  EXPECT_NE(stat(stale.c_str(), &info), 0);  // removed on stop

  // 200 characters do not fit in sockaddr_un's sun_path (108 bytes on Linux), so start must
  // refuse; it must also refuse an empty path.
  EXPECT_FALSE(second.start(std::string(200, 'x')));
  EXPECT_FALSE(second.start(""));
}

}  // namespace
}  // namespace relay_test
