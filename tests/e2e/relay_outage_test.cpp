// The relay killed or stalled under a session between two processes: both applications
// hear that the service is gone, no engine call waits for the relay, and once the relay is
// back a new login brings control back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "program.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/temp_dir.h"

namespace e2e {
namespace {

// A call that takes longer than this has waited for the relay, which answers in 3 s or is
// given up.
constexpr long kPromptlyMs = 500;
constexpr const char* kReplyMs = "3000";

class RelayOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    socket_ = tmp_.file("relay.sock");
    ASSERT_TRUE(startRelay());
    bob_ = side("bob", 1);
    alice_ = side("alice", 0);
    ASSERT_TRUE(bob_->started() && alice_->started());
  }

  void TearDown() override {
    for (Program* s : {alice_.get(), bob_.get()}) {
      s->send("quit");
      EXPECT_EQ(s->waitForExit(), 0);
    }
    relay_->signal(SIGCONT);
    relay_->signal(SIGTERM);
    EXPECT_EQ(relay_->waitForExit(), 0);
  }

  bool startRelay() {
    relay_.reset(new Program({KIV_RELAY_PATH, socket_}, {}, tmp_.file("relay.err"), false, true));
    // It says so on its standard error, which goes to a file, once it listens.
    return vektest::waitUntil([&] {
      std::ifstream err(tmp_.file("relay.err"));
      std::stringstream text;
      text << err.rdbuf();
      return text.str().find("kiv-relay: listening on") != std::string::npos;
    });
  }

  std::unique_ptr<Program> side(const std::string& name, int role) {
    return std::make_unique<Program>(
        std::vector<std::string>{E2E_SIDE_PATH, name, std::to_string(role), tmp_.path()},
        std::vector<std::string>{"KIV_RELAY_SOCKET=" + socket_,
                                 std::string("KIV_RELAY_REPLY_MS=") + kReplyMs},
        tmp_.file(name + ".err"), true);
  }

  // The lines the side has printed so far that begin with text (after its name).
  static size_t count(Program& s, const std::string& name, const std::string& text) {
    const std::string line = "[" + name + "] " + text;
    size_t seen = 0;
    for (const std::string& l : s.lines()) seen += l.compare(0, line.size(), line) == 0;
    return seen;
  }

  // Waits until the side has printed count lines that begin with text (after its name).
  static bool waitFor(Program& s, const std::string& name, const std::string& text, size_t count = 1) {
    const std::string line = "[" + name + "] " + text;
    return s.waitForLine([&](const std::string& l) { return l.compare(0, line.size(), line) == 0; }, count);
  }

  void logInBoth(size_t times) {
    ASSERT_TRUE(bob_->send("login") && alice_->send("login"));
    ASSERT_TRUE(waitFor(*bob_, "bob", "event 3 code 0 success", times));
    ASSERT_TRUE(waitFor(*alice_, "alice", "event 3 code 0 success", times));
  }

  void takeControl(size_t times) {
    ASSERT_TRUE(alice_->send("request bob"));
    ASSERT_TRUE(waitFor(*bob_, "bob", "event 13 code 0 {\"peer\":\"alice\",\"answer\":false", times));
    ASSERT_TRUE(
        waitFor(*alice_, "alice", "event 13 code 0 {\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}", times));
  }

  vektest::TempDir tmp_{"vek-outage"};
  std::string socket_;
  std::unique_ptr<Program> relay_;
  std::unique_ptr<Program> bob_;
  std::unique_ptr<Program> alice_;
};

TEST_F(RelayOutage, BothSidesHearTheRelayGoAndTakeControlAgainOnceItIsBack) {
  logInBoth(1);
  takeControl(1);
  const std::string lost = "event 7 code 1 initialized";
  ASSERT_EQ(count(*bob_, "bob", lost) + count(*alice_, "alice", lost), 0u);

  relay_->signal(SIGKILL);
  ASSERT_EQ(relay_->waitForExit(), 128 + SIGKILL);
  EXPECT_TRUE(waitFor(*bob_, "bob", lost));
  EXPECT_TRUE(waitFor(*alice_, "alice", lost));

  ASSERT_TRUE(startRelay());
  logInBoth(2);
  takeControl(2);
}

TEST_F(RelayOutage, AStalledRelayCostsHoldControlNothingAndItsFailureComesAsAnEvent) {
  logInBoth(1);
  takeControl(1);

  ASSERT_EQ(count(*bob_, "bob", "event 8 code 2"), 0u);
  ASSERT_TRUE(relay_->suspend());
  ASSERT_TRUE(bob_->send("hold 1"));
  ASSERT_TRUE(waitFor(*bob_, "bob", ">> holdControl 1 -> 0 in "));
  for (const std::string& line : bob_->lines()) {
    long ms = 0;
    if (sscanf(line.c_str(), "[bob] >> holdControl 1 -> 0 in %ld ms", &ms) == 1)
      EXPECT_LT(ms, kPromptlyMs) << line;
  }
  EXPECT_TRUE(waitFor(*bob_, "bob", "event 8 code 2 timeout occurs when sending the peer-to-peer message"));
  EXPECT_TRUE(waitFor(*bob_, "bob", "event 7 code 1 initialized"));
}

}  // namespace
}  // namespace e2e
