// A file its sender offered while it controlled this side, whose download ends only after
// that control has: it lands nowhere, as any other input from that sender would not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "engine_fixture.h"
#include "received_files.h"
#include "temp_dir.h"

namespace enginetest {
namespace {

namespace hub = wexlo::kiv::hub;

// Adds carol as a third user, and a hook that copies alice's paste and download outcomes into
// outcomes_ as they arrive, so the test can wait on them.
class SessionFile : public AliceAndBob {
 protected:
  void SetUp() override {
    AliceAndBob::SetUp();
    ASSERT_TRUE(dir_.ok());
    carol_.reset(new PeerEnd("carol"));
    ASSERT_TRUE(carol_->login());
    // Alice's application hears of pastes and downloads here as they come.
    events_.setHook([this](const Event& e) {
      if (e.event == VEK_EVENT_REMOTE_PASTE || e.event == VEK_EVENT_DOWNLOAD_FILE) outcomes_.add(e);
    });
  }
  void TearDown() override {
    // The hook is cleared first, so events raised during teardown no longer reach outcomes_.
    events_.setHook(nullptr);
    // Stops holding alice's download results, so a case that failed midway does not leave later
    // tests waiting.
    hub::holdResults(hub::Op::Download, "alice", false);
    carol_.reset();
    AliceAndBob::TearDown();
    // Runs after the engine has gone, so no download is still writing when received files are
    // deleted.
    vektest::removeReceivedFiles();
  }

  vektest::TempDir dir_{"vek_session_file"};
  std::unique_ptr<PeerEnd> carol_;
  vektest::Recorder<Event> outcomes_;
};

TEST_F(SessionFile, AFileWhoseDownloadEndsAfterItsSendersControlLandsNowhere) {
  struct Case {
    const char* name;
    std::function<void(RemoteControlEngineImpl&, PeerEnd& bob)> endControl;
  };
  const Case cases[] = {
      {"alice quits", [](RemoteControlEngineImpl& e, PeerEnd&) { ASSERT_EQ(e.quitControl("bob"), 0); }},
      {"alice grants carol control instead",
       [](RemoteControlEngineImpl& e, PeerEnd&) { ASSERT_EQ(e.answerRequestControl("carol", true), 0); }},
      {"bob's quit answer", [this](RemoteControlEngineImpl& e, PeerEnd& bob) {
         // Bob's answer to alice's quit, built by hand with both answer and accept set.
         RCPacket quit = envelope();
         quit.set_hasquitreq(true);
         quit.mutable_quitreqres()->set_fromid("bob");
         quit.mutable_quitreqres()->set_toid("alice");
         quit.mutable_quitreqres()->set_answer(true);
         quit.mutable_quitreqres()->set_accept(true);
         settle(bob, events_, {quit});
         ASSERT_EQ(e.peerId(), "");
       }}};
  // The counter keeps each case's file name distinct, and the process id keeps names distinct
  // between processes running at the same time.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outcomes_.clear();
    desktop::clearJournal();
    desktop::setPasteboard({});
    // Bob gets control anew in each case, because the case before ended it.
    ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
    const std::string name = "late-" + std::to_string(++n) + "-" + std::to_string(getpid()) + ".txt";
    std::ofstream(dir_.file(name)) << "bob's file";

    // While held, alice's download results wait, so this download can only finish after endControl
    // has run.
    hub::holdResults(hub::Op::Download, "alice", true);
    ASSERT_TRUE(bob_->transport().sendFileToPeer("alice", dir_.file(name)));
    // One held result shows that the offer reached alice while bob still had control.
    ASSERT_TRUE(hub::waitForHeld(hub::Op::Download, "alice", 1, kDeadline)) << "offered while bob controls";
    c.endControl(*engine_, *bob_);
    // Releasing the hold lets the download finish only now, after control has ended.
    hub::holdResults(hub::Op::Download, "alice", false);

    // The refusal has to be the first outcome, with no paste recorded ahead of it.
    ASSERT_TRUE(outcomes_.waitForSize(1));
    EXPECT_EQ(outcomes_.snapshot()[0],
              (Event{VEK_EVENT_DOWNLOAD_FILE, 91, "file refused: the sender does not control this side"}));
    // Runs anything already queued on the main queue, so a paste that had been scheduled would
    // show up in the checks below.
    desktop::drainMainQueue();
    EXPECT_TRUE(desktop::pasteboard().empty());
    EXPECT_TRUE(desktop::journal().empty()) << "no paste key";
    EXPECT_NE(access(vektest::receivedFile(name).c_str(), F_OK), 0) << "not left on disk";
  }
}

}  // namespace
}  // namespace enginetest
