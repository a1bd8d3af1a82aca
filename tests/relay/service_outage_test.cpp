// The messaging service with its relay killed or stalled: the loss reaches the service's
// handler, no call waits for the relay, and a new log-in works once the relay is back. The
// process's hub is chosen once, so each case runs in a fresh process of its own.
#include <WexloKivKit/WexloKivKit.h>
#include <stdlib.h>

#include <fstream>

#include "kiv_hub.h"
#include "relay_process.h"
#include "service_recorder.h"
#include "vek_test_support/fresh_process.h"

namespace relay_test {
namespace {

using namespace wexlo::kiv;
using Clock = std::chrono::steady_clock;

// A call taking longer than this has waited for the relay.
constexpr std::chrono::milliseconds kPromptly(500);

// Two services, alice and bob, logged in through a relay program of their own.
struct Outage {
  explicit Outage(const char* replyMs) {
    setenv("KIV_RELAY_SOCKET", socket.c_str(), 1);
    setenv("KIV_RELAY_REPLY_MS", replyMs, 1);
    relay.reset(new RelayProcess({socket}));
  }
  ~Outage() {
    if (alice) alice->release();
    if (bob) bob->release();
  }

  bool logIn(std::string& problems) {
    FRESH_CHECK(problems, relay->waitForText("listening on " + socket));
    alice = createKivService();
    bob = createKivService();
    FRESH_CHECK(problems, alice->initialize("app", &a) == 0 && bob->initialize("app", &b) == 0);
    FRESH_CHECK(problems, alice->login("token", "alice") == 0 && bob->login("token", "bob") == 0);
    FRESH_CHECK(problems, a.waitFor("login") && b.waitFor("login"));
    return problems.empty();
  }

  // Sends bytes from alice to bob; 0 once bob has them.
  void expectDelivered(std::string& problems, const std::string& bytes, size_t received) {
    IMessage* m = alice->createRawMessage(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
    FRESH_CHECK(problems, alice->sendMessageToPeer("bob", m, SendMessageOptions()) == 0);
    m->release();
    FRESH_CHECK(problems, b.waitFor("peer", received));
    FRESH_CHECK(problems, b.of("peer").size() >= received && b.of("peer")[received - 1].data == bytes);
  }

  TempDir dir;
  const std::string socket = dir.file("relay.sock");
  std::unique_ptr<RelayProcess> relay;
  ServiceRecorder a, b;  // outlive the services
  IKivService* alice = nullptr;
  IKivService* bob = nullptr;
};

// The state events of a recorder as "state/reason".
std::vector<std::string> states(ServiceRecorder& r) {
  std::vector<std::string> out;
  for (auto& e : r.of("state")) out.push_back(std::to_string(e.code) + "/" + e.data);
  return out;
}

TEST(ServiceOutage, AKilledRelayLogsBothSidesOutAndALaterLoginConnectsAfresh) {
  RunInFreshProcess([](std::string& problems) {
    Outage o("10000");
    if (!o.logIn(problems)) return;
    o.expectDelivered(problems, "before", 1);

    o.relay->signal(SIGKILL);
    o.relay->waitForExit();
    // connecting, connected, then aborted for an interrupted connection
    const std::vector<std::string> lost = {"2/1", "3/2", "5/5"};
    FRESH_CHECK(problems, o.a.waitFor("state", 3) && o.b.waitFor("state", 3));
    FRESH_CHECK(problems, states(o.a) == lost);
    FRESH_CHECK(problems, states(o.b) == lost);
    // Logged out: sends are refused at once, and nothing else is reported.
    IMessage* m = o.alice->createTextMessage("while gone");
    FRESH_CHECK(problems, o.alice->sendMessageToPeer("bob", m, SendMessageOptions()) ==
                              PEER_MESSAGE_ERR_USER_NOT_LOGGED_IN);
    m->release();

    o.relay.reset(new RelayProcess({o.socket}));
    FRESH_CHECK(problems, o.relay->waitForText("listening on " + o.socket));
    FRESH_CHECK(problems, o.alice->login("token", "alice") == 0 && o.bob->login("token", "bob") == 0);
    FRESH_CHECK(problems, o.a.waitFor("login", 2) && o.b.waitFor("login", 2));
    o.expectDelivered(problems, "after", 2);
    FRESH_CHECK(problems, o.a.waitFor("sent", 2) && o.a.of("login failure").empty());
  });
}

TEST(ServiceOutage, AStalledRelayCostsCallsNothingAndTheirFailuresComeAsEvents) {
  RunInFreshProcess([](std::string& problems) {
    Outage o("2000");
    if (!o.logIn(problems)) return;
    IChannel* room = o.alice->createChannel("room", &o.a);
    FRESH_CHECK(problems, room && room->join() == 0 && o.a.waitFor("joined"));
    const std::string file = o.dir.file("paste.txt");
    std::ofstream(file) << "paste";
    IMessage* m = o.alice->createTextMessage("stalled");

    FRESH_CHECK(problems, o.relay->suspend());
    long long request = 0;
    struct Call {
      const char* name;
      std::function<int()> call;
    } calls[] = {
        {"send to peer", [&] { return o.alice->sendMessageToPeer("bob", m, SendMessageOptions()); }},
        {"upload", [&] { return o.alice->createFileMessageByUploading(file.c_str(), request); }},
        {"download",
         [&] { return o.alice->downloadMediaToFile("media-1", o.dir.file("got").c_str(), request); }},
        {"channel send", [&] { return room->sendMessage(m, SendMessageOptions()); }},
        {"members", [&] { return room->getMembers(); }},
        {"leave", [&] { return room->leave(); }},
    };
    for (auto& c : calls) {
      auto begun = Clock::now();
      int result = c.call();
      auto took = Clock::now() - begun;
      if (result != 0 || took > kPromptly)
        problems += std::string(c.name) + " returned " + std::to_string(result) + "\n";
      FRESH_CHECK(problems, took <= kPromptly);
    }
    // The relay's silence ends the session: each request fails, then the loss is reported.
    FRESH_CHECK(problems, o.a.waitFor("sent") && o.a.waitFor("upload") && o.a.waitFor("download"));
    FRESH_CHECK(problems, o.a.of("sent")[0].code == PEER_MESSAGE_ERR_SENT_TIMEOUT);
    FRESH_CHECK(problems, o.a.of("upload")[0].code == UPLOAD_ERR_TIMEOUT && o.a.uploaded().empty());
    FRESH_CHECK(problems, o.a.of("download")[0].code == DOWNLOAD_ERR_TIMEOUT);
    FRESH_CHECK(problems, o.a.waitFor("left") && o.a.of("left")[0].code == LEAVE_CHANNEL_ERR_FAILURE);
    FRESH_CHECK(problems, o.a.waitFor("state", 3) && states(o.a).back() == "5/5");

    // Releasing does not wait for the relay either.
    auto begun = Clock::now();
    room->release();
    o.alice->release();
    o.alice = nullptr;
    FRESH_CHECK(problems, Clock::now() - begun <= kPromptly);
    m->release();
    o.relay->signal(SIGCONT);
  });
}

}  // namespace
}  // namespace relay_test
