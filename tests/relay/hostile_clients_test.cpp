// The relay program against clients that try to bring it down: each is refused or closed
// with one log line, the relay's memory stays bounded, and it goes on serving newcomers.
#include <WexloKivKit/WexloKivKit.h>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "relay_process.h"

namespace relay_test {
namespace {

using namespace wexlo::kiv;

// Tasks (processes and threads) that belong to uid now, as a limit on them counts them.
rlim_t tasksOf(uid_t uid) {
  rlim_t tasks = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    std::string line;
    bool ours = false;
    while (std::getline(status, line)) {
      if (line.compare(0, 4, "Uid:") == 0) ours = std::stoul(line.substr(4)) == uid;
      if (ours && line.compare(0, 8, "Threads:") == 0) tasks += std::stoul(line.substr(8));
    }
  }
  closedir(proc);
  return tasks;
}

class HostileClients : public ::testing::Test {
 protected:
  void start(std::vector<std::string> options, RelayRunAs runAs = RelayRunAs()) {
    options.push_back(socket);
    relay.reset(new RelayProcess(options, runAs));
    ASSERT_TRUE(relay->running()) << relay->error();
    ASSERT_TRUE(relay->waitForText("listening on " + socket));
    startKb = relay->memoryKb("VmRSS");
    ASSERT_GT(startKb, 0);
  }

  // How far the relay's peak memory rose above what it took once listening.
  long peakGrowthMb() { return (relay->memoryKb("VmHWM") - startKb) / 1024; }

  // A newcomer is served end to end, once the relay has made room for it.
  bool newcomerServed() {
    return vektest::waitUntil([&] {
      RawClient newcomer(socket);
      return newcomer.ok() && newcomer.logIn("newcomer");
    });
  }

  // Ends the relay as its user would, and sees that it was still up to it.
  void expectCleanStop() {
    relay->signal(SIGTERM);
    EXPECT_EQ(relay->waitForExit(), 0);
  }

  TempDir dir;
  const std::string socket = dir.file("relay.sock");
  LogCapture quiet;  // this process's own client lines
  std::unique_ptr<RelayProcess> relay;
  long startKb = 0;
};

TEST_F(HostileClients, FrameHeadersAloneCommitNoMemory) {
  start({"--idle-ms", "1000"});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.emplace_back(new RawClient(socket));
    ASSERT_TRUE(clients.back()->ok());
    // Announces the largest frame there is, then sends nothing more.
    ASSERT_TRUE(clients.back()->sendBytes(lengthPrefix(kMaxRelayFrameBytes)));
  }
  // Each is closed as silent, so the relay had read its header and was waiting for the body.
  std::vector<std::string> closed;
  for (int i = 1; i <= 40; ++i)
    closed.push_back("client " + std::to_string(i) + ": silent for 1000 ms, closing");
  EXPECT_TRUE(relay->waitForTexts(closed));
  EXPECT_LT(peakGrowthMb(), 100);  // 40 frames of 32 MiB would be 1280
  EXPECT_TRUE(newcomerServed());
  expectCleanStop();
}

TEST_F(HostileClients, ClientsPastTheCapAreRefusedOneLineEach) {
  start({"--max-clients", "3"});
  std::vector<std::unique_ptr<RawClient>> served;
  for (int i = 1; i <= 3; ++i) {
    served.emplace_back(new RawClient(socket));
    ASSERT_TRUE(served.back()->logIn("user" + std::to_string(i)));
  }
  for (int i = 4; i <= 6; ++i) {
    RawClient refused(socket);
    ASSERT_TRUE(refused.ok());
    EXPECT_TRUE(refused.closedByRelay());
    EXPECT_TRUE(relay->waitForText("client " + std::to_string(i) +
                                   " refused: 3 clients connected already, the most it serves"));
  }
  // Those it serves are untouched, and a client that leaves makes room.
  EXPECT_TRUE(served[0]->logIn("user1 again"));
  served.erase(served.begin());
  EXPECT_TRUE(relay->waitForText("client 1 disconnected"));
  EXPECT_TRUE(newcomerServed());
  expectCleanStop();
}

TEST_F(HostileClients, AClientThatNeverReadsIsCutOffAndTheRelayStaysSmall) {
  start({"--max-queued", "1048576"});
  RawClient sink(socket);  // client 1: logs in, then never reads again
  ASSERT_TRUE(sink.logIn("sink"));
  RecordingEndpoint s;
  SyncClient sender(socket);  // client 2
  ASSERT_EQ(sender.login("s", &s), 0);
  KivPayload raw;
  raw.type = MESSAGE_TYPE_RAW;
  raw.data.assign(32 * 1024, 'q');
  int sent = 0;
  while (sent < 2000 && sender.sendToPeer("s", "sink", raw) == 0) ++sent;
  EXPECT_LT(sent, 2000);  // 64 MiB, had nothing stopped it
  EXPECT_TRUE(
      relay->waitForText("client 1: not reading what it is sent (over 1048576 bytes queued), closing"));
  EXPECT_TRUE(relay->waitForText("client 1: logged out sink"));
  EXPECT_LT(peakGrowthMb(), 48);
  EXPECT_TRUE(newcomerServed());
  expectCleanStop();
}

TEST_F(HostileClients, ASilentClientIsClosedWhileAPingingOneStays) {
  start({"--idle-ms", "500"});
  KivRelayTiming timing;
  timing.keepAlive = std::chrono::milliseconds(100);
  SyncClient pinging(socket, timing);  // client 1
  ASSERT_TRUE(pinging.waitForConnection());
  RawClient silent(socket);  // client 2
  ASSERT_TRUE(silent.ok());
  EXPECT_TRUE(relay->waitForText("client 2: silent for 500 ms, closing"));
  EXPECT_TRUE(silent.closedByRelay());
  // The pinging client has been connected longer still.
  EXPECT_TRUE(pinging.connected());
  for (auto& line : relay->lines()) EXPECT_EQ(line.find("client 1: silent"), std::string::npos) << line;
  expectCleanStop();
}

// The relay runs as a user of its own whose process limit leaves room for a few clients'
// threads; the kernel then refuses the next ones. Root ignores that limit for itself, so the
// relay drops to the unprivileged user, which only root can make it do.
TEST_F(HostileClients, AClientWhoseThreadsCannotStartIsRefusedAndTheRelayGoesOn) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the relay as a user of its own under a process limit";
  passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const std::string folder = socket.substr(0, socket.rfind('/'));
  ASSERT_EQ(chown(folder.c_str(), uid, uid), 0);
  RelayRunAs runAs;
  runAs.uid = uid;
  // The main and accepting threads, perhaps a sanitizer's own, and about two clients.
  runAs.maxProcesses = tasksOf(uid) + 7;
  start({}, runAs);

  std::vector<std::unique_ptr<RawClient>> served;
  bool refused = false;
  for (int i = 1; i <= 6 && !refused; ++i) {
    std::unique_ptr<RawClient> client(new RawClient(socket));
    ASSERT_TRUE(client->ok());
    const std::string name = "client " + std::to_string(i);
    if (client->logIn("user" + std::to_string(i))) {
      served.push_back(std::move(client));
      continue;
    }
    EXPECT_TRUE(client->closedByRelay());
    EXPECT_TRUE(relay->waitForText(name + " refused: cannot start its threads (")) << name;
    refused = true;
  }
  ASSERT_TRUE(refused);
  ASSERT_FALSE(served.empty());
  // The clients it had are still served, and once one leaves a newcomer fits again.
  EXPECT_TRUE(served.front()->logIn("user1 again"));
  served.erase(served.begin());
  EXPECT_TRUE(relay->waitForText("client 1 disconnected"));
  EXPECT_TRUE(newcomerServed());
  expectCleanStop();
}

}  // namespace
}  // namespace relay_test
