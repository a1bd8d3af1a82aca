// What the transport, its channel handler and the cipher write to the library's log, read
// back from the log file with the level word.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "qlog.h"
#include "transport/kiv_channel_handler.h"
#include "transport_fixture.h"
#include "utils/cipher.h"
#include "vek_test_support/log_files.h"
#include "vek_test_support/received_files.h"
#include "vek_test_support/temp_dir.h"

namespace transport_test {
namespace {

namespace hub = wexlo::kiv::hub;

// Logger 0 writes, quietly, into a directory of this suite's own.
class LogTexts : public vektest::SuiteLogTest<LogTexts, TransportFixture> {
 public:
  // The name of the log file this suite reads back through log_.
  static constexpr const char* kLogName = "transport.log";

 protected:
  // Each row: what to do, then the line it must leave ("<level word> <text>"), looked for
  // only in what the log gained since that action. A row without an action looks for a
  // further line of the action above it.
  struct Row {
    // An empty action marks a follow-up row: nothing is run, and the row is checked against the
    // span of the last action that did run.
    std::function<void()> act;
    // Matched as a substring, so a row may give only the start or an inner piece of a line.
    std::string line;
  };
  // Runs the rows in order and checks each expected line against the current mark. A miss is an
  // EXPECT, not an ASSERT, so the remaining rows still run.
  void expectLines(const std::vector<Row>& rows) {
    // Gives a leading row without an action something to search: everything logged from here on.
    vektest::LogMark since = log_->mark();
    for (const auto& row : rows) {
      if (row.act) {
        // The mark comes before the action, so a line left by an earlier row, even with the same
        // text, cannot satisfy this one; follow-up rows reuse this mark.
        since = log_->mark();
        row.act();
      }
      EXPECT_TRUE(log_->waitFor(row.line, since)) << row.line << "\nlog since the action:\n"
                                                  << log_->textSince(since);
    }
  }
};

// Each level word carries a trailing space, so the prefix plus text matches the level word
// directly followed by the text.
const char* const kError = "LOG_ERROR ";
const char* const kWarn = "LOG_WARN ";
const char* const kInfo = "LOG_INFO ";

TEST_F(LogTexts, ServiceSetUpLoginAndSends) {
  // Holds the transports whose service could not be made or initialised; each reset destroys the
  // previous one.
  std::unique_ptr<KIVTransport> broken;
  loginBoth();
  Delivered foreign(3, "x", 1);  // of a type the transport does not handle
  KIVTransport silent("app", nullptr);
  const std::vector<Row> rows = {
      {[&] {
         // The next service creation fails and leaves broken without a service, so the login in
         // the next row is refused with "kiv not init".
         hub::failNextCall(hub::Op::CreateService, 0);
         broken.reset(new KIVTransport("app", &aliceCb));
       },
       std::string(kError) + "KIVTransport: createKivService fail"},
      {[&] { broken->login("x", "y"); }, std::string(kError) + "kiv not init"},
      {[&] {
         // The code passed here, 4, is echoed in the logged line as ret = 4.
         hub::failNextCall(hub::Op::Initialize, 4);
         broken.reset(new KIVTransport("app", &aliceCb));
       },
       std::string(kError) + "kiv.initialize fail, ret = 4"},
      {[&] {
         // The login first logs the uid and the token's length, not the token itself:
         // "s3cret-token" has 12 characters, hence length=12. The failure with code 8 follows and
         // is checked by the next row under the same mark.
         hub::failNextCall(hub::Op::Login, 8);
         bob->login("bob", "s3cret-token");
       },
       std::string(kInfo) + "login: uid=bob, token length=12"},
      {nullptr, std::string(kError) + "login fail, ret = 8"},
      {[&] {
         hub::failNextCall(hub::Op::Logout, 1);
         bob->logout();
       },
       std::string(kError) + "logout fail, ret = 1"},
      {[&] {
         // A refused peer send is logged as a warning, while the refused channel calls below log
         // errors.
         hub::failNextCall(hub::Op::SendPeer, 5);
         alice->sendToPeer("bob", bytesOf("p"), 1);
       },
       std::string(kWarn) + "fail to send to peer:bob, ret = 5"},
      {[&] { alice->sendToChannel("room", bytesOf("p"), 1); }, std::string(kError) + "create channel first"},
      {[&] {
         // The line for a failed channel creation carries no code, so the 0 passed here appears
         // nowhere in it.
         hub::failNextCall(hub::Op::CreateChannel, 0);
         alice->joinChannel("room");
       },
       std::string(kError) + "fail to create channel"},
      {[&] {
         // Each failNextCall covers one call only: the join in the next row must succeed, as its
         // ASSERT_TRUE requires.
         hub::failNextCall(hub::Op::Join, 7);
         alice->joinChannel("room");
       },
       std::string(kError) + "fail to join channel, ret = 7"},
      {[&] {
         // Once joined to "room", the send reaches the service; the warning names "hall", the
         // channel given to the send.
         ASSERT_TRUE(alice->joinChannel("room"));
         hub::failNextCall(hub::Op::SendChannel, 3);
         alice->sendToChannel("hall", bytesOf("p"), 1);
       },
       std::string(kWarn) + "fail to send to channel:hall, ret = 3"},
      {[&] { alice->changeAppId("other"); }, std::string(kInfo) + "app id changed, app => other"},
      {[&] { alice->onSendMessageResult(7, 42); }, std::string(kWarn) + "onSendMessageResult: id=7, err=42"},
      {[&] { silent.onMessageReceivedFromPeer("bob", &foreign); },
       std::string(kError) + "trans_callback_ not initialized"},
      {[&] { alice->onMessageReceivedFromPeer("bob", &foreign); },
       std::string(kError) + "un-handled message type found: 3"},
      {[&] { alice->onRenewTokenResult("s3cret-renewed", 2); },
       std::string(kInfo) + "onRenewTokenResult: token length=14, err=2"},
      {[&] { alice->onTokenExpired(); }, std::string(kInfo) + "onTokenExpired"},
      {[&] { alice->onLogout(6); }, std::string(kInfo) + "onLogout: err=6"},
  };
  expectLines(rows);
  // Tokens are secrets: no line holds one, not even the fixture's own log-ins.
  EXPECT_EQ(log_->text().find("s3cret"), std::string::npos);
  // text() spans the whole log, unlike textSince. Of the fixture's tokens, only alice's is looked
  // for.
  EXPECT_EQ(log_->text().find("token-a"), std::string::npos);
}

TEST_F(LogTexts, ChannelHandler) {
  // Built with a null callback: the failure, leave and message events below log the callback's
  // absence instead of reporting.
  wexlo::vek::KIVChannelHandler orphan(nullptr);
  // Even with a callback present, join failure and leave log "never be here", and the foreign
  // message logs its type.
  wexlo::vek::KIVChannelHandler handler(&aliceCb);
  Delivered foreign(3, "x", 1);  // of a type the transport does not handle
  const std::vector<Row> rows = {
      {[&] { orphan.onJoinFailure(1); }, std::string(kError) + "callback_ is nil"},
      {[&] { orphan.onLeave(0); }, std::string(kError) + "callback_ is nil"},
      {[&] { orphan.onMessageReceived("bob", &foreign); }, std::string(kError) + "callback_ not initialized"},
      {[&] { orphan.onMessageReceived("bob", nullptr); }, std::string(kError) + "callback_ not initialized"},
      {[&] { handler.onJoinFailure(2); }, std::string(kError) + "never be here"},
      {[&] { handler.onLeave(4); }, std::string(kError) + "never be here"},
      {[&] { handler.onMessageReceived("bob", &foreign); },
       std::string(kError) + "un-handled message type found: 3"},
  };
  expectLines(rows);

  // Without a callback a join success says nothing at all: the leave after it leaves the
  // only line.
  vektest::LogMark since = log_->mark();
  // A join success without a callback logs nothing, so after the leave that follows, "callback_"
  // must occur exactly once in the span.
  orphan.onJoinSuccess();
  orphan.onLeave(0);
  ASSERT_TRUE(log_->waitFor("callback_ is nil", since));
  // "callback_" appears in both the "is nil" and the "not initialized" texts, so any line written
  // by the join would raise the count to 2.
  EXPECT_EQ(vektest::occurrences(log_->textSince(since), "callback_"), 1u) << log_->textSince(since);
  // aliceCb got nothing from handler's failure, leave or foreign message either.
  EXPECT_EQ(aliceCb.count(), 0u);
}

TEST_F(LogTexts, FileTransfer) {
  loginBoth();
  vektest::TempDir tmp("kivlog");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path();
  // The process id makes the name differ between processes running this test at once; bob's
  // received copy is looked up by this name.
  const std::string name = "log-" + std::to_string(getpid()) + ".bin";
  const std::string path = tmp.file(name);
  const std::string big = tmp.file("big.bin");
  const std::string empty = tmp.file("empty.bin");
  std::ofstream(path) << "abc";
  std::ofstream(empty) << "";
  std::ofstream(big) << "";
  // truncate grows big to 30,000,000 bytes without writing them, which is large enough for the
  // size-limit row.
  ASSERT_EQ(truncate(big.c_str(), 30000000), 0);

  const std::vector<Row> rows = {
      {[&] { alice->sendFileToPeer("bob", "bare.txt"); }, std::string(kInfo) + "sendFileToPeer: bare.txt"},
      {nullptr, std::string(kError) + "fail to get rawname of `bare.txt`"},
      {[&] { alice->sendFileToPeer("bob", big); },
       std::string(kError) + "file size out of limitation:" + big},
      {[&] {
         // With the upload refused, the info line mapping the full path to its last component is
         // logged first; the next row finds the error after it.
         hub::failNextCall(hub::Op::Upload, 2);
         alice->sendFileToPeer("bob", path);
       },
       std::string(kInfo) + path + " ==> " + name},
      {nullptr, std::string(kError) + "fail to createFileMessageByUploading"},
      {[&] { ASSERT_TRUE(alice->sendFileToPeer("bob", empty)); },
       std::string(kError) + "EMPTY FILE CONTENT DETECTED:empty.bin"},
      // A path ending in a separator names nothing: its upload result stops without a report.
      {[&] { ASSERT_TRUE(alice->sendFileToPeer("bob", dir + "/gone/")); },
       std::string(kError) + "rawname is null"},
      {[&] {
         // The upload succeeds, then the file message to bob fails with 102, which reappears as
         // the second upload report's code.
         hub::failNextCall(hub::Op::SendPeer, 102);
         ASSERT_TRUE(alice->sendFileToPeer("bob", path));
       },
       std::string(kError) + "fail to send file message to peer, " + name},
      {[&] {
         // The refused download is bob's, so alice still reports 0 for this upload and bob reports
         // no download.
         hub::failNextCall(hub::Op::Download, 3);
         ASSERT_TRUE(alice->sendFileToPeer("bob", path));
       },
       std::string(kError) + "fail to downloadMediaToFile, 3"},
      {[&] { ASSERT_TRUE(alice->sendFileToPeer("bob", path)); },
       std::string(kInfo) + "onFileMediaUploadResult: reqId:"},
      {nullptr, std::string(kInfo) + "onFileMessageReceivedFromPeer: peer:alice"},
      {nullptr, std::string(kInfo) + "download success, " + vektest::receivedFile(name)},
  };
  expectLines(rows);
  ASSERT_TRUE(aliceCb.waitFor("binary"));  // the confirmation went out
  auto uploads = aliceCb.of("upload");
  // Of the eight sends above, four leave an upload report.
  ASSERT_EQ(uploads.size(), 4u);
  EXPECT_EQ(uploads[0].code, 99);
  EXPECT_EQ(uploads[1].code, 102);
  EXPECT_EQ(uploads[2].code, 0);  // the peer could not start its download
  EXPECT_EQ(uploads[3].code, 0);
  EXPECT_TRUE(bobCb.of("download").empty()) << "a download that never started reports nothing";
  vektest::removeReceivedFiles();
}

TEST_F(LogTexts, Cipher) {
  using wexlo::vek::Cipher;
  unsigned char out[64];
  int n = 0;
  const std::vector<Row> rows = {
      {[] { Cipher c(Cipher::ENCRYPT, nullptr, "abcdefghijkl", 0); },
       std::string(kError) + "fail to copy key"},
      {[] { Cipher c(Cipher::ENCRYPT, "0123456789abcdef", nullptr, 0); },
       std::string(kError) + "fail to copy iv"},
      {[&] {
         // The last argument shows up as expired=1, while now= holds the current time, so this row
         // and its follow-up match the fixed pieces on either side of that time.
         Cipher c(Cipher::ENCRYPT, "0123456789abcdef", "abcdefghijkl", 1);
         c.process(bytesOf("x"), 1, wexlo::vek::MessageEnds::toPeer("alice", "bob"), out, sizeof(out), n);
       },
       std::string(kError) + "cipher key expired, now="},
      {nullptr, ", expired=1 "},
  };
  expectLines(rows);
}

// Each message dropped on arrival leaves one line that names its sender and why.
TEST_F(LogTexts, EncipheredMessagesDropped) {
  loginBoth();
  // Both ends use the same key and iv, so bob accepts alice's enciphered message.
  alice->enableCrypto("0123456789abcdef", "abcdefghijkl", 0);
  bob->enableCrypto("0123456789abcdef", "abcdefghijkl", 0);
  // One genuine message supplies the bytes that travelled, which are reused for the replay and
  // tamper cases; it is also the only binary report bob should make.
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("hello"), 5));
  ASSERT_TRUE(bobCb.waitFor("binary"));
  const std::string wire = lastWire("alice", "bob");
  std::string flipped = wire;
  // Flipping the lowest bit of the last byte keeps the length and the leading bytes but fails the
  // check.
  flipped.back() ^= 1;
  // In the made-up messages the first byte is read as the version: '\x07' gives 7, 'x' gives 120,
  // and 1 + 2000 bytes give the 2001 that exceeds 1053.
  const struct {
    std::function<void()> act;
    std::string line;
  } drops[] = {
      {[&] { deliver(*bob, "alice", wire); },
       std::string(kWarn) + "drop enciphered message from alice: replayed"},
      {[&] { deliver(*bob, "alice", flipped); },
       std::string(kError) + "drop enciphered message from alice: failed its check"},
      {[&] { deliver(*bob, "mallory", std::string(28, 'x')); },
       std::string(kError) + "drop enciphered message from mallory: too short (28 < 29)"},
      {[&] { deliver(*bob, "mallory", std::string(40, '\x07')); },
       std::string(kError) + "drop enciphered message from mallory: unknown version 7"},
      {[&] { deliver(*bob, "mallory", std::string(1, '\x01') + std::string(2000, 'x')); },
       std::string(kError) + "drop enciphered message from mallory: too long (2001 > 1053)"},
      {[&] { deliver(*bob, "a\nb", std::string(40, 'x')); },
       "drop enciphered message from a\\nb: unknown version 120"},
      {[&] {
         // With expectRaw false, bob's callback says it expects no raw message from mallory; the
         // flag is set back at once, so only this delivery sees it.
         bobCb.expectRaw = false;
         deliver(*bob, "mallory", wire);
         bobCb.expectRaw = true;
       },
       std::string(kWarn) + "drop enciphered message from mallory: not expected"},
      {[&] { alice->sendToPeer("bob", bytesOf(std::string(1025, 'x')), 1025); },
       std::string(kError) + "message too long to encipher (1025 > 1024)"},
  };
  // Waiting for this marker puts everything the setup logged before the first mark, so none of it
  // falls into the first drop's span.
  VLOG_INFO("drops begin");
  ASSERT_TRUE(log_->waitFor("drops begin"));
  // Numbers the end markers so each one differs; the trailing space keeps "end of drop 1 " from
  // matching inside a later "end of drop 1x".
  int marker = 0;
  for (const auto& drop : drops) {
    vektest::LogMark since = log_->mark();
    drop.act();
    // Everything the action logged is written before the marker that follows it.
    const std::string end = "end of drop " + std::to_string(++marker) + " ";
    // Passed through "%s" so the text is never read as a format.
    VLOGF_INFO("%s", end.c_str());
    ASSERT_TRUE(log_->waitFor(end, since));
    const std::string text = log_->textSince(since);
    // Exactly once: a drop logged twice fails, just like one not logged at all.
    EXPECT_EQ(vektest::occurrences(text, drop.line), 1u) << drop.line << "\n" << text;
    // One line plus the marker also requires the a\nb sender's newline to be written escaped, as a
    // backslash and n.
    EXPECT_EQ(vektest::occurrences(text, "\n"), 2u) << "one line and the marker:\n" << text;
  }
  // The genuine message is bob's only binary report; none of the dropped ones reached the
  // callback.
  EXPECT_EQ(bobCb.of("binary").size(), 1u);
}

}  // namespace
}  // namespace transport_test
