// Pasting into the current peer: texts up to the paste buffer, files through the upload,
// and the local pasteboard when the application gives nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine_fixture.h"
#include "transport/kiv_transport_testing.h"
#include "vek_test_support/received_files.h"
#include "vek_test_support/temp_dir.h"

namespace enginetest {
namespace {

using wexlo::kiv::hub::Op;

// A scratch directory of the test's own, removed with what it holds.
class PasteTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    startAsAlice();
    bob_.reset(new PeerEnd("bob"));
    ASSERT_TRUE(bob_->login());
    ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
    ASSERT_TRUE(bob_->waitForPackets(1));
  }
  void TearDown() override {
    bob_.reset();
    EngineTest::TearDown();
    vektest::removeReceivedFiles();
  }

  // A sparse file of that size.
  std::string makeFile(const std::string& name, off_t size) {
    std::string path = dir_.file(name);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
  }

  // The size of the paste packet the factory would build for a text of n bytes now.
  static size_t packetSize(size_t n) {
    RCPacket p = vektest::textPaste(std::string(n, 'x'));
    p.set_sno(g_serial_no.load());
    p.set_time(static_cast<uint64_t>(::time(nullptr)));
    return p.ByteSizeLong();
  }

  vektest::TempDir dir_{"vek_paste"};
  std::unique_ptr<PeerEnd> bob_;
};

TEST_F(PasteTest, TextUpToTheBufferIsSentAndOneByteMoreIsRefused) {
  size_t n = 16384 - 40;
  while (packetSize(n + 1) <= 16384) ++n;
  ASSERT_EQ(packetSize(n), 16384u);

  EXPECT_EQ(engine_->remotePasteOp(false, std::string(n + 1, 'x').c_str()), -5);
  ASSERT_EQ(engine_->remotePasteOp(false, std::string(n, 'x').c_str()), 0);
  Received r;
  ASSERT_TRUE(bob_->waitForPacket([](const RCPacket& p) { return p.haspastemsg(); }, &r));
  EXPECT_EQ(r.size, 16384u);
  EXPECT_EQ(r.packet.pastemsg().message(), std::string(n, 'x'));
  // A text over the limit is cut to 16384 bytes first, which still cannot fit.
  EXPECT_EQ(engine_->remotePasteOp(false, std::string(20000, 'x').c_str()), -5);
  EXPECT_EQ(bob_->packets().size(), 2u);
}

// The envelope of a paste packet takes at most 38 bytes, whatever its sequence number: a text
// of 16346 bytes always goes.
TEST_F(PasteTest, TheLongestTextThatAlwaysFitsGoesWithTheLargestSequenceNumber) {
  struct Restore {
    uint64_t sno = g_serial_no.load();
    ~Restore() { g_serial_no.store(sno); }
  } restore;
  g_serial_no.store(UINT64_MAX - 4);
  EXPECT_EQ(engine_->remotePasteOp(false, std::string(16347, 'x').c_str()), -5);
  ASSERT_EQ(engine_->remotePasteOp(false, std::string(16346, 'x').c_str()), 0);
  Received r;
  ASSERT_TRUE(bob_->waitForPacket([](const RCPacket& p) { return p.haspastemsg(); }, &r));
  EXPECT_EQ(r.size, 16384u);
}

// The peer's parser would refuse such a packet whole, so it is never sent.
TEST_F(PasteTest, TextThatIsNotUtf8IsRefused) {
  for (const char* text : {"\xff", "caf\xc3", "\xc0\xaf", "\xed\xa0\x80"})
    EXPECT_EQ(engine_->remotePasteOp(false, text), -5) << text;
  ASSERT_EQ(engine_->remotePasteOp(false, "caf\xc3\xa9 \xf0\x9d\x84\x9e"), 0);
  Received r;
  ASSERT_TRUE(bob_->waitForPacket([](const RCPacket& p) { return p.haspastemsg(); }, &r));
  EXPECT_EQ(r.packet.pastemsg().message(), "caf\xc3\xa9 \xf0\x9d\x84\x9e");
  EXPECT_EQ(bob_->packets().size(), 2u) << "the answer, then the one paste";
}

TEST_F(PasteTest, EmptyContentAndEmptyPasteboardAreRefused) {
  EXPECT_EQ(engine_->remotePasteOp(false, ""), -1);
  EXPECT_EQ(engine_->remotePasteOp(true, ""), -1);
  EXPECT_EQ(engine_->remotePasteOp(false, nullptr), -2);
  EXPECT_TRUE(events_.eventsOf(VEK_EVENT_UPLOAD_FILE).empty());
}

TEST_F(PasteTest, ThePasteboardDecidesBetweenTextAndFile) {
  // Text on the pasteboard: a text paste even when the caller said file.
  desktop::setPasteboard({{false, "from the board"}});
  ASSERT_EQ(engine_->remotePasteOp(true, nullptr), 0);
  Received r;
  ASSERT_TRUE(bob_->waitForPacket([](const RCPacket& p) { return p.haspastemsg(); }, &r));
  EXPECT_EQ(r.packet.pastemsg().message(), "from the board");

  // A directory on the pasteboard: a file paste, refused as not a file.
  desktop::setPasteboard({{true, dir_.path()}});
  EXPECT_EQ(engine_->remotePasteOp(false, nullptr), -3);
  EXPECT_EQ(events_.eventsOf(VEK_EVENT_UPLOAD_FILE),
            (std::vector<Event>{{VEK_EVENT_UPLOAD_FILE, 99, "source is not a file"}}));
}

TEST_F(PasteTest, PasteboardTextIsCutToItsBuffer) {
  desktop::setPasteboard({{false, std::string(20000, 'y')}});
  // 16383 bytes plus the envelope do not fit the packet buffer.
  EXPECT_EQ(engine_->remotePasteOp(false, nullptr), -5);
}

TEST_F(PasteTest, FileRefusalsRaiseTheirEvents) {
  std::string tooBig = makeFile("big.bin", 30000000);
  struct Case {
    const char* name;
    std::string path;
    int want;
    Event event;
  } cases[] = {
      {"directory", dir_.path(), -3, {VEK_EVENT_UPLOAD_FILE, 99, "source is not a file"}},
      {"missing", dir_.file("missing"), -3, {VEK_EVENT_UPLOAD_FILE, 99, "source is not a file"}},
      {"30 MB", tooBig, -4, {VEK_EVENT_UPLOAD_FILE, 4, "file size exceeds the 30 MB limit"}},
  };
  for (const auto& c : cases) {
    size_t before = events_.events().size();
    EXPECT_EQ(engine_->remotePasteOp(true, c.path.c_str()), c.want) << c.name;
    auto all = events_.events();
    ASSERT_EQ(all.size(), before + 1) << c.name;
    EXPECT_EQ(all.back(), c.event) << c.name;
  }
}

TEST_F(PasteTest, BareFileNameIsRefusedByTheTransport) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  makeFile("local.txt", 10);
  int r = engine_->remotePasteOp(true, "local.txt");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(r, -4);
  EXPECT_EQ(events_.eventsOf(VEK_EVENT_UPLOAD_FILE),
            (std::vector<Event>{{VEK_EVENT_UPLOAD_FILE, 4, "file size exceeds the 30 MB limit"}}));
}

TEST_F(PasteTest, FileJustUnderTheLimitIsUploaded) {
  // Addressed to a user who is not there, so the upload ends in a failed file message
  // rather than a 30 MB download.
  ASSERT_EQ(engine_->answerRequestControl("nobody", true), 0);
  std::string path = makeFile("almost.bin", 29999999);
  ASSERT_EQ(engine_->remotePasteOp(true, path.c_str()), 0);
  Event got;
  ASSERT_TRUE(events_.waitFor(VEK_EVENT_UPLOAD_FILE, &got));
  EXPECT_NE(got.code, 4) << got;
  EXPECT_NE(got.code, 99) << got;
}

TEST_F(PasteTest, FileReachesThePeer) {
  std::string path = makeFile("note.txt", 5);
  ASSERT_EQ(engine_->remotePasteOp(true, path.c_str()), 0);
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_UPLOAD_FILE, 0, "upload successfully"}));
  // Bob's side downloads it, pastes it and confirms.
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_REMOTE_INFO, 0, "{\"peer\":\"bob\"}"}));
}

TEST_F(PasteTest, OnlyTheCurrentPeersFilesAreDownloadedAndPasted) {
  PeerEnd carol("carol");
  ASSERT_TRUE(carol.login());
  const std::string tag = std::to_string(getpid());
  const std::string foreign = "from-carol-" + tag + ".txt";
  const std::string own = "from-bob-" + tag + ".txt";

  // Carol's upload succeeds, so its file message is queued for alice before bob's.
  ASSERT_TRUE(carol.transport().sendFileToPeer("alice", makeFile(foreign, 3)));
  ASSERT_TRUE(carol.waitForUpload(Event{VEK_EVENT_UPLOAD_FILE, 0, "upload successfully"}));
  ASSERT_TRUE(bob_->transport().sendFileToPeer("alice", makeFile(own, 4)));
  const std::string received = vektest::receivedFile(own);
  ASSERT_TRUE(events_.waitForEvent(Event{VEK_EVENT_REMOTE_PASTE, 0, received}));

  EXPECT_EQ(events_.eventsOf(VEK_EVENT_REMOTE_PASTE).size(), 1u);
  EXPECT_EQ(events_.eventsOf(VEK_EVENT_DOWNLOAD_FILE),
            (std::vector<Event>{
                {VEK_EVENT_DOWNLOAD_FILE, 91, "file refused: the sender does not control this side"}}));
  EXPECT_NE(access(vektest::receivedFile(foreign).c_str(), F_OK), 0) << "carol's file is never downloaded";
  auto board = desktop::pasteboard();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].value, received);
}

TEST_F(PasteTest, AFilePastedWhileAnotherIsBeingSentIsRefusedWithItsOwnEvent) {
  const std::string tag = std::to_string(getpid());
  const std::string first = "first-" + tag + ".txt", second = "second-" + tag + ".txt";
  const std::string firstPath = makeFile(first, 5), secondPath = makeFile(second, 7);
  wexlo::kiv::hub::holdResults(Op::Upload, "alice", true);
  ASSERT_EQ(engine_->remotePasteOp(true, firstPath.c_str()), 0);
  EXPECT_EQ(engine_->remotePasteOp(true, secondPath.c_str()), -4);
  EXPECT_EQ(events_.eventsOf(VEK_EVENT_UPLOAD_FILE),
            (std::vector<Event>{{VEK_EVENT_UPLOAD_FILE, 96, "a file is still being sent"}}));
  wexlo::kiv::hub::holdResults(Op::Upload, "alice", false);

  // The first arrives whole under its own name; after its result the second goes through.
  ASSERT_TRUE(events_.waitForEvent(Event{VEK_EVENT_UPLOAD_FILE, 0, "upload successfully"}));
  auto files = bob_->waitForFiles(1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], vektest::receivedFile(first));
  struct stat info;
  ASSERT_EQ(stat(files[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 5);
  ASSERT_EQ(engine_->remotePasteOp(true, secondPath.c_str()), 0);
  files = bob_->waitForFiles(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], vektest::receivedFile(second));
  ASSERT_EQ(stat(files[1].c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 7);
  ASSERT_TRUE(events_.waitForCount(VEK_EVENT_UPLOAD_FILE, 3));
  EXPECT_EQ(events_.eventsOf(VEK_EVENT_UPLOAD_FILE).back(),
            (Event{VEK_EVENT_UPLOAD_FILE, 0, "upload successfully"}));
}

// The download's result has come, its file never does: the peer's pointer input goes on
// reaching the desktop meanwhile, and the wait ends in a timeout.
TEST_F(PasteTest, PointerInputArrivesWhileAReceivedFileIsAwaited) {
  KIVTransportTesting::ScopedDownloadWait wait(std::chrono::seconds(2));
  namespace hub = wexlo::kiv::hub;
  hub::skipNextDownloadWrite();
  hub::holdResults(Op::Download, "alice", true);
  ASSERT_TRUE(bob_->transport().sendFileToPeer("alice", makeFile("never-" + std::to_string(getpid()), 3)));
  ASSERT_TRUE(hub::waitForHeld(Op::Download, "alice", 1, kDeadline));
  hub::holdResults(Op::Download, "alice", false);

  ASSERT_TRUE(bob_->send("alice", vektest::pointerInput({vektest::pointerEvent(MET_MOVE, 0.5f, 0.5f)})));
  ASSERT_TRUE(desktop::waitForJournal(1, kDeadline));
  EXPECT_TRUE(events_.eventsOf(VEK_EVENT_DOWNLOAD_FILE).empty()) << "the pointer waited for the download";

  Event download;
  ASSERT_TRUE(events_.waitFor(VEK_EVENT_DOWNLOAD_FILE, &download));
  EXPECT_EQ(download, (Event{VEK_EVENT_DOWNLOAD_FILE, 3, "timeout"}));
  EXPECT_TRUE(events_.eventsOf(VEK_EVENT_REMOTE_PASTE).empty());
}

// A received file is handed on by a thread of the transport's own; the application may
// release the engine from the handler that hears of it, on that very thread.
TEST_F(PasteTest, ReleaseFromTheHandlerOfAReceivedFileDoesNotWaitForItself) {
  vektest::Recorder<int> results;
  events_.setHook([&](const Event& e) {
    if (e.event == VEK_EVENT_REMOTE_PASTE) results.add(engine_->release());
  });
  ASSERT_TRUE(bob_->transport().sendFileToPeer("alice", makeFile("bye-" + std::to_string(getpid()), 3)));
  ASSERT_TRUE(results.waitForSize(1));
  EXPECT_EQ(results.snapshot()[0], 0);
  events_.setHook(nullptr);
  EXPECT_EQ(engine_->requestControl("bob"), -1) << "released: no transport any more";
  ASSERT_EQ(init(), 0);
}

}  // namespace
}  // namespace enginetest
